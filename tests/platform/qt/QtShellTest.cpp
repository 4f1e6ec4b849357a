/*
 * Checks that type names and small icons come from a file's name without the file existing, and
 * that the installed hooks route the platform's shell functions to the Qt ones until they are
 * removed.
 */
#include "platform/qt/QtShell.h"

#include <gtest/gtest.h>

#include "platform/Shell.h"
#include "support/QtTestApplication.h"

namespace {

class QtShellTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testsupport::QtTestApplication(); }
};

TEST_F(QtShellTest, TypeNameAndIconComeFromTheNameAlone) {
    // None of these files exists; the extension decides.
    const QString zip = platform::qt::FileTypeName("/nowhere/archivo.zip");
    const QString png = platform::qt::FileTypeName("foto.PNG");
    const QString none = platform::qt::FileTypeName("sin-extension");
    EXPECT_FALSE(zip.isEmpty());
    EXPECT_FALSE(png.isEmpty());
    EXPECT_NE(zip, png);
    EXPECT_NE(zip, none);
    // The empty name and the one without an extension must still give an icon that can be drawn.
    for (const char* name : {"archivo.zip", "foto.png", "sin-extension", ""})
        EXPECT_FALSE(platform::qt::FileSmallIcon(name).pixmap(16, 16).isNull()) << name;
}

TEST_F(QtShellTest, HooksReachTheQtFunctions) {
    platform::qt::InstallShellHooks();
    EXPECT_EQ(platform::FileTypeName("a.zip"), platform::qt::FileTypeName("a.zip").toStdString());
    EXPECT_FALSE(platform::OpenWithAssociatedProgram("/nonexistent/parvelio-test-file"));
    EXPECT_FALSE(platform::OpenWithAssociatedProgram(""));
    // The hooks are global; once they are removed the platform function answers with an empty
    // string.
    platform::qt::RemoveShellHooks();
    EXPECT_EQ(platform::FileTypeName("a.zip"), "");
}

}  // namespace
