/*
 * Loads Qt's own message catalogue for a Spanish default locale and installs it in the
 * application, which owns the translator.
 */
#include "mainwindow/qt/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace mainwindow::qt {

bool LoadQtTranslations(QCoreApplication& app) {
    const QLocale locale;
    if (locale.language() != QLocale::Spanish) return false;
    auto* translator = new QTranslator(&app);  // lives as long as the application
    // load tries the full locale name before shorter ones, so es_MX can fall back to qtbase_es.
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

}  // namespace mainwindow::qt
