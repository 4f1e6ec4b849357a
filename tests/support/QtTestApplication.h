// The one QApplication of a Qt test program, created on first use, offscreen
// unless the environment says otherwise. Kept for the whole run.
#pragma once

#include <QApplication>
#include <QByteArray>
#include <QtGlobal>

#include "support/LeakSuppressions.h"

namespace testsupport {

inline QApplication& QtTestApplication() {
    static QApplication* app = [] {
        ++leakSuppressionsLinked;  // fonts of the offscreen platform leak in fontconfig
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "parvelio-test";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return *app;
}

}  // namespace testsupport
