// Where the window saves: beside a program run from its user's own folder,
// in the user's download folder for an installed one.
#include "mainwindow/DownloadsFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "support/TempFolder.h"

using mainwindow::DownloadsFolder;

namespace {

TEST(DownloadsFolder, BesideOnlyAProgramInAFolderOfItsUsersOwn) {
    test::TempFolder home;
    const std::string userFolder = home.path() + "Descargas/";
    {
        test::TempFolder program;  // a build tree or an unpacked copy
        EXPECT_EQ(DownloadsFolder(program.path(), home.path()).Path(), program.path() + "Descargas/");
    }
    // Installed: root owns and can write /usr/bin, which is still not the place.
    for (const char* installed : {"/usr/bin/", "/usr/local/bin/", "/opt/parvelio/bin/"}) {
        SCOPED_TRACE(installed);
        EXPECT_EQ(DownloadsFolder(installed, home.path()).Path(), userFolder);
    }
    test::TempFolder notOurs;
    if (geteuid() == 0) {
        ASSERT_EQ(::chown(notOurs.path().c_str(), 65534, 65534), 0);  // nobody's
    } else {
        ASSERT_EQ(::chmod(notOurs.path().c_str(), 0555), 0);
    }
    EXPECT_EQ(DownloadsFolder(notOurs.path(), home.path()).Path(), userFolder);
    EXPECT_EQ(::chown(notOurs.path().c_str(), geteuid(), getegid()), 0);  // its own again, to be removed
    EXPECT_EQ(::chmod(notOurs.path().c_str(), 0755), 0);
}

TEST(DownloadsFolder, TheUserFolderIsTheOneTheDesktopNames) {
    test::TempFolder home, config;
    const std::string h = home.path();
    const struct {
        const char* dirs;  // user-dirs.dirs; nullptr: no such file
        std::string expected;
    } cases[] = {
        {nullptr, h + "Descargas/"},
        {"XDG_DESKTOP_DIR=\"$HOME/Escritorio\"\nXDG_DOWNLOAD_DIR=\"$HOME/Descargas\"\n", h + "Descargas/"},
        {"# written by xdg-user-dirs-update\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads/\"\n", h + "Downloads/"},
        {"XDG_DOWNLOAD_DIR=\"/srv/bajadas\"\n", "/srv/bajadas/"},
        {"XDG_DOWNLOAD_DIR=\"$HOME\"\n", h + "Descargas/"},  // downloads have no folder of their own
        {"XDG_DOWNLOAD_DIR=\"$HOMEx/d\"\n", h + "Descargas/"},
        {"XDG_DOWNLOAD_DIR=\"relative/d\"\n", h + "Descargas/"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/unclosed\n", h + "Descargas/"},
        {"XDG_DOWNLOAD_DIRS=\"$HOME/other\"\n", h + "Descargas/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dirs ? c.dirs : "(none)");
        ::unlink((config.path() + "user-dirs.dirs").c_str());
        if (c.dirs) config.Write("user-dirs.dirs", c.dirs);
        EXPECT_EQ(DownloadsFolder::UserFolder(h, config.path()), c.expected);
        EXPECT_EQ(DownloadsFolder("/usr/bin/", h, config.path()).Path(), c.expected);
    }
    EXPECT_EQ(DownloadsFolder::UserFolder(h, ""), h + "Descargas/");
}

}  // namespace
