// URLs in a dropped or pasted text, the menu's captions, and the notices.
#include <gtest/gtest.h>

#include "mainwindow/EndedNotice.h"
#include "mainwindow/ListCommands.h"

using namespace mainwindow;
using V = std::vector<std::string>;

TEST(UrlsInText, OneALineWithoutBlanksCommentsOrEmptyLines) {
    const struct {
        std::string text;
        V urls;
    } cases[] = {
        {"http://127.0.0.1/a", {"http://127.0.0.1/a"}},
        {"  http://127.0.0.1/a \r\n", {"http://127.0.0.1/a"}},
        {"# a link list\r\nhttp://127.0.0.1/a\r\nhttp://127.0.0.1/b\r\n", {"http://127.0.0.1/a", "http://127.0.0.1/b"}},
        {"\n\n", {}},
        {"esto no es una url", {}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(UrlsInText(c.text), c.urls) << c.text;
}

TEST(MenuCaption, DropsTheBlanksThatSizeTheButtons) {
    EXPECT_EQ(MenuCaption("Pausar      "), "Pausar");
    EXPECT_EQ(MenuCaption("Reanudar  "), "Reanudar");
    EXPECT_EQ(MenuCaption("Limpiar erróneos y completos"), "Limpiar erróneos y completos");
}

TEST(NoticeFor, TellsTheNameAndWhyAndNeverAPassword) {
    const EndedNotice done = NoticeFor("a.iso", "http://127.0.0.1/a.iso", "");
    EXPECT_EQ(done.summary, "Descarga completa");
    EXPECT_EQ(done.body, "a.iso");
    const EndedNotice failed = NoticeFor("", "http://ana:clave@127.0.0.1:9/x", "Error: Connection refused (127.0.0.1:9)");
    EXPECT_EQ(failed.summary, "Descarga fallida");
    EXPECT_EQ(failed.body, "http://ana:***@127.0.0.1:9/x\nError: Connection refused (127.0.0.1:9)");
}
