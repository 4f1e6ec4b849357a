// Qt's own texts (standard buttons, the text boxes' context menus) in the
// user's language when it is Spanish, the language of the window itself.
#pragma once

class QCoreApplication;

namespace mainwindow::qt {

// Installs Qt's Spanish translations into app for a Spanish locale; returns
// whether they were found. Other languages keep Qt's built-in English.
bool LoadQtTranslations(QCoreApplication& app);

}  // namespace mainwindow::qt
