// The host's judgement of the extension's messages, without a browser: what
// it acts on, what it refuses and that a refusal quotes nothing of them.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "nativehost/qt/HostMessage.h"

using nativehost::qt::MessageKind;
using nativehost::qt::ReadHostMessage;

// Single messages go into ReadHostMessage, without the length prefix they have on the host's
// stdin, and its verdict is checked: the kind, the exact refusal text and, for a download, the
// request built from it. The table pairs each malformed message with the one refusal it must get.
// The other tests follow accepted downloads into their header lines and parse the reply builders'
// output back.
TEST(HostMessage, ActsOnHelloAndWellFormedDownloadsOnlyAndRefusesTheRestWithoutQuotingThem) {
    struct Case {
        const char* what;
        QByteArray frame;
        MessageKind kind;
        // Empty for the accepted rows. QString treats null and empty as equal, so a refusal that
        // was never set passes too.
        QString refusal;
    };
    // In the raw strings \r\n stays an escape that only the JSON parser turns into a line end.
    // Those rows are therefore valid JSON and get as far as the header check. The word "secret" is
    // planted in several refused rows for the search in the loop below.
    const Case cases[] = {
        {"hello", R"({"kind":"hello"})", MessageKind::Hello, ""},
        {"download", R"({"kind":"download","url":"http://127.0.0.1:8/a.iso"})", MessageKind::Download, ""},
        {"unknown fields are ignored", R"({"kind":"hello","extra":[1,2]})", MessageKind::Hello, ""},
        {"not JSON", "kind=download&url=http://h/secret", MessageKind::Refused, "not JSON"},
        {"cut JSON", R"({"kind":"download","url":"http://h/a")", MessageKind::Refused, "not JSON"},
        {"empty", "", MessageKind::Refused, "not JSON"},
        {"an array", R"(["download","http://h/a"])", MessageKind::Refused, "not a JSON object"},
        {"no kind", R"({"url":"http://h/a"})", MessageKind::Refused, "no kind"},
        {"kind not text", R"({"kind":1})", MessageKind::Refused, "no kind"},
        {"unknown kind", R"({"kind":"run","command":"rm -rf /"})", MessageKind::Refused, "unknown kind"},
        {"no URL", R"({"kind":"download"})", MessageKind::Refused, "no URL"},
        {"URL not text", R"({"kind":"download","url":["http://h/a"]})", MessageKind::Refused, "no URL"},
        {"file URL", R"({"kind":"download","url":"file:///etc/shadow"})", MessageKind::Refused,
         "the URL is not an http or https URL"},
        {"javascript URL", R"({"kind":"download","url":"javascript:void%200"})", MessageKind::Refused,
         "the URL is not an http or https URL"},
        {"blob URL", R"({"kind":"download","url":"blob:http://h/1"})", MessageKind::Refused,
         "the URL is not an http or https URL"},
        {"cookie not text", R"({"kind":"download","url":"http://h/a","cookies":{"s":"secret-cookie"}})",
         MessageKind::Refused, "a field is not text"},
        {"cookie ending the line", R"({"kind":"download","url":"http://h/a","cookies":"s=secret-cookie\r\nX: 1"})",
         MessageKind::Refused, "a header field is malformed"},
        {"user agent ending the line", R"({"kind":"download","url":"http://h/a","userAgent":"U\nHost: evil"})",
         MessageKind::Refused, "a header field is malformed"},
        {"name with a folder", R"({"kind":"download","url":"http://h/a","name":"../../.bashrc"})", MessageKind::Refused,
         "the file name is not a plain name"},
    };
    for (const Case& c : cases) {
        const nativehost::qt::HostMessage message = ReadHostMessage(c.frame);
        // EXPECT and not ASSERT, so that one wrong row does not hide the rows after it; the row's
        // label says which one failed.
        EXPECT_EQ(message.kind, c.kind) << c.what;
        EXPECT_EQ(message.refusal, c.refusal) << c.what;
        EXPECT_FALSE(message.refusal.contains("secret")) << c.what;
        // The text in the reply goes out to the browser, so it is searched as well as the refusal
        // it is built from.
        EXPECT_FALSE(nativehost::qt::RefusalReply(message.refusal).contains("secret")) << c.what;
    }
}

TEST(HostMessage, ADownloadCarriesTheBrowsersFieldsAsHeadersAndItsName) {
    const nativehost::qt::HostMessage message = ReadHostMessage(
        R"({"kind":"download","url":"https://127.0.0.1:9/f?id=1","referrer":"https://127.0.0.1:9/page",)"
        R"("userAgent":"Mozilla/5.0 Test","cookies":"s=1; t=2","name":"informe.pdf"})");
    // Fatal, because the fields of the download mean something only when the message was accepted.
    ASSERT_EQ(message.kind, MessageKind::Download) << message.refusal.toStdString();
    // The query has to survive: without ?id=1 the server could send something else.
    EXPECT_EQ(message.download.url, "https://127.0.0.1:9/f?id=1");
    EXPECT_EQ(message.download.fileName, "informe.pdf");
    // Vectors compare in order, so this also fixes the sequence Referer, User-Agent, Cookie,
    // whatever the order of the JSON fields. The referrer changes its spelling on the way, from
    // "referrer" in the message to "Referer" in HTTP.
    EXPECT_EQ(message.download.headers, (std::vector<std::string>{"Referer: https://127.0.0.1:9/page",
                                                                  "User-Agent: Mozilla/5.0 Test", "Cookie: s=1; t=2"}));

    // Empty fields add nothing; a referrer of another scheme means nothing to the server.
    const nativehost::qt::HostMessage bare = ReadHostMessage(
        R"({"kind":"download","url":"http://h/a","referrer":"about:blank","userAgent":"","cookies":null})");
    // A null cookies value counts as absent, whereas the object in the table above is refused as
    // not being text.
    ASSERT_EQ(bare.kind, MessageKind::Download);
    EXPECT_TRUE(bare.download.headers.empty());
}

TEST(HostMessage, RepliesAreTheJsonTheExtensionReads) {
    // Parsing the reply back and asking for single fields leaves spacing and field order free to
    // change.
    const QJsonObject hello = QJsonDocument::fromJson(nativehost::qt::HelloReply(true)).object();
    EXPECT_EQ(hello.value("kind").toString(), "hello");
    EXPECT_TRUE(hello.value("ok").toBool());
    EXPECT_TRUE(hello.value("window").toBool());
    const QJsonObject refused = QJsonDocument::fromJson(nativehost::qt::DownloadReply(false, "why")).object();
    EXPECT_EQ(refused.value("kind").toString(), "download");
    EXPECT_FALSE(refused.value("ok").toBool());
    // The second argument of DownloadReply comes out under "error", where the extension finds the
    // reason.
    EXPECT_EQ(refused.value("error").toString(), "why");
    EXPECT_EQ(QJsonDocument::fromJson(nativehost::qt::StartingReply()).object().value("kind").toString(), "starting");
}
