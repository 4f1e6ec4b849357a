// Qt's own texts follow a Spanish locale.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

#include "mainwindow/qt/QtTranslations.h"
#include "support/QtTestPlatform.h"

// The default locale is switched from English to Spanish, and each time both the loader's result
// and Qt's own "Cancel" are checked.
TEST(QtTranslations, ASpanishLocaleGetsQtsSpanishButtonsAndOthersKeepEnglish) {
    testsupport::QtTestPlatform();
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_FALSE(mainwindow::qt::LoadQtTranslations(*QCoreApplication::instance()));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Cancel");

    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
    ASSERT_TRUE(mainwindow::qt::LoadQtTranslations(*QCoreApplication::instance()));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Cancelar");
    // The translators are children of the application and would outlive this test. Removing them
    // and restoring the locale keeps Spanish texts out of later tests in the same process.
    for (QTranslator* t : QCoreApplication::instance()->findChildren<QTranslator*>()) {
        QCoreApplication::removeTranslator(t);
        delete t;
    }
    QLocale::setDefault(before);
}
