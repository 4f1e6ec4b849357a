// parvelio: the download manager's window. It takes up the list of its last
// run; URLs given on the command line start at once, in the window already
// open when there is one.
#include <QApplication>
#include <QSessionManager>

#include <cstdio>

#include "mainwindow/CommandLineUrls.h"
#include "mainwindow/InfoOptions.h"
#include "mainwindow/SavedListFile.h"
#include "mainwindow/qt/Form1.h"
#include "mainwindow/qt/QtTranslations.h"
#include "mainwindow/qt/QuitSignals.h"
#include "mainwindow/qt/SingleInstance.h"
#include "platform/qt/QtPlatform.h"

int main(int argc, char** argv) {
    // Before QApplication, which needs a display and would take the options for itself.
    if (const auto info = mainwindow::FindInfoOption(std::vector<std::string>(argv + 1, argv + argc)); info != mainwindow::InfoOption::None) {
        std::fputs(mainwindow::InfoText(info).c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName("Parvelio");
    QApplication::setDesktopFileName("parvelio");
    mainwindow::qt::LoadQtTranslations(app);

    std::vector<std::string> args;
    const QStringList given = QApplication::arguments();  // what Qt left of argv
    for (qsizetype i = 1; i < given.size(); ++i) args.push_back(given[i].toStdString());
    QStringList urls;
    for (const std::string& url : mainwindow::CommandLineUrls(args)) urls << QString::fromStdString(url);
    if (mainwindow::qt::SingleInstance::HandOver(urls)) return 0;  // the open window took them

    platform::qt::QtPlatform platform;  // our loop inside Qt's, the desktop's services
    mainwindow::qt::Form1 form(nullptr, {}, mainwindow::UserStateFolder());
    form.Form_Load();
    mainwindow::qt::QuitSignals quitSignals([&form] { form.close(); });
    // A session manager may end the session without closing the window: the
    // list is saved when it asks (the engine keeps the control files itself).
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &form, [&form] { form.SaveListIfChanged(); });
    auto requests = [](const QStringList& list) {
        std::vector<mainwindow::AddRequest> all;
        for (const QString& url : list) all.push_back({url.toStdString(), {}, {}});
        return all;
    };
    const auto bringForward = [&form] {
        form.showNormal();
        form.raise();
        form.activateWindow();
    };
    mainwindow::qt::SingleInstance instance(
        [&form, &requests, &bringForward](const QStringList& more) {
            form.AddUrls(requests(more));
            bringForward();
        },
        QDBusConnection::sessionBus(),
        [&form, &bringForward](const mainwindow::AddRequest& handed) {
            // Only http(s): another program on the bus is not the URL box.
            const std::string& url = handed.url;
            if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) return false;
            const bool started = form.AddUrls({handed}) == 1;
            if (started) bringForward();
            return started;
        });
    form.AddUrls(requests(urls));
    return QApplication::exec();
}
