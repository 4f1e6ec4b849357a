// parvelio: the download manager's window.
#include <QApplication>

#include "mainwindow/qt/Form1.h"
#include "platform/qt/QtPlatform.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Parvelio");
    QApplication::setDesktopFileName("parvelio");
    platform::qt::QtPlatform platform;  // our loop inside Qt's, the desktop's services
    mainwindow::qt::Form1 form;
    form.Form_Load();
    return QApplication::exec();
}
