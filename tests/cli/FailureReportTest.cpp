/*
 * Checks how a failure's number and description, together with the URL and the file's path, become
 * an exit status and one line for the user. The first test runs a table through DescribeFailure
 * and compares both results exactly, so a change of wording there has to be made here as well. The
 * second looks only for what must be absent: parts of a password, in well-formed URLs and in ones
 * that ParseUrl rejects. No download runs and no file is touched, so the cases do not depend on
 * each other.
 */
#include "cli/FailureReport.h"

#include <gtest/gtest.h>

#include "cli/ExitCodes.h"
#include "engine/EngineErrors.h"
#include "engine/Url.h"

namespace cli {

namespace {

// Every kind of failure the engine reports, its exit status and the line the
// user reads; no socket number ever reaches the line.
TEST(FailureReport, EachFailureHasItsStatusAndPlainWords) {
    // The port is written out so that the expected lines can show it; the connection messages are
    // built from this URL's host and port, not from the description.
    const std::string url = "http://example.test:8080/dir/f.bin";
    const struct {
        // HTTP statuses, socket and resolver errors, and the engine's and TLS layer's own
        // constants share this one number, so their values must not overlap.
        std::int32_t number;
        // The text as the failing layer words it, often with a capital and a full stop.
        // "Connection refused." ends up as "cannot connect to example.test port 8080: Connection
        // refused", without the stop.
        const char* description;
        // Follows the kind of failure, not the layer it came from: a reset connection and a
        // stalled one both give kExitConnect. An existing file gives kExitFailed, while failing to
        // create or write one gives kExitWrite.
        int status;
        // What is added depends on what the description lacks. A write error gets the file's path,
        // while a create error already quotes it and gets only a small first letter. HTTP errors
        // get the URL, and TLS errors the host and port in brackets. Of the resolver errors only
        // 11002 is called temporary, as trying again may help there.
        const char* message;
    } cases[] = {
        {404, "HTTP 404 Not Found", kExitHttpStatus, "HTTP 404 Not Found for http://example.test:8080/dir/f.bin"},
        {503, "HTTP 503 Service Unavailable", kExitHttpStatus,
         "HTTP 503 Service Unavailable for http://example.test:8080/dir/f.bin"},
        {11001, "Authoritative answer: Host not found.", kExitResolve, "cannot resolve host example.test"},
        {11004, "Valid name, no data record of requested type.", kExitResolve, "cannot resolve host example.test"},
        {11002, "Non-authoritative answer: Host not found.", kExitResolve,
         "cannot resolve host example.test: temporary failure in name resolution"},
        {10061, "Connection refused.", kExitConnect, "cannot connect to example.test port 8080: Connection refused"},
        {10060, "Connection timed out.", kExitConnect, "cannot connect to example.test port 8080: Connection timed out"},
        {10065, "No route to host.", kExitConnect, "cannot connect to example.test port 8080: No route to host"},
        {10054, "Connection reset by peer.", kExitConnect,
         "connection to example.test port 8080 lost: Connection reset by peer"},
        {engine::ErrClosedEarly, "Connection closed before the end of the data", kExitConnect,
         "connection to example.test port 8080 lost: connection closed before the end of the data"},
        {engine::ErrStalled, "No data from the server for 60 seconds", kExitConnect,
         "no data from the server for 60 seconds (example.test port 8080)"},
        {engine::ErrFileCreate, "Cannot create the file \"/d/f.bin\": Permission denied", kExitWrite,
         "cannot create the file \"/d/f.bin\": Permission denied"},
        {engine::ErrFileWrite, "Cannot write the file: No space left on device", kExitWrite,
         "cannot write /d/f.bin: No space left on device"},
        {engine::ErrFileExists, "The file \"/d/f.bin\" already exists", kExitFailed,
         "the file \"/d/f.bin\" already exists; not overwriting it"},
        {engine::ErrEmptyReply, "Empty reply from server", kExitProtocol,
         "empty reply from server for http://example.test:8080/dir/f.bin"},
        {engine::ErrTooManyRedirects, "Too many redirections (more than 20)", kExitProtocol,
         "too many redirections (more than 20) for http://example.test:8080/dir/f.bin"},
        {engine::ErrUnsupportedScheme, "Unsupported protocol \"ftp\": only http is supported", kExitProtocol,
         "unsupported protocol \"ftp\": only http is supported for http://example.test:8080/dir/f.bin"},
        {sockets::ErrTlsCertificate, "The server's certificate was not accepted for \"example.test\": certificate has expired",
         kExitTls,
         "the server's certificate was not accepted for \"example.test\": certificate has expired (example.test port 8080)"},
        {sockets::ErrTlsTruncated, "The server ended the TLS stream without close_notify: the data may be cut short",
         kExitTls,
         "the server ended the TLS stream without close_notify: the data may be cut short (example.test port 8080)"},
        {engine::ErrProxy, "The proxy 127.0.0.1:3128 refused the tunnel to example.test:8080: HTTP 407", kExitProxy,
         "the proxy 127.0.0.1:3128 refused the tunnel to example.test:8080: HTTP 407"},
        {engine::ErrInternal, "The file changed on the server", kExitFailed,
         "the file changed on the server (http://example.test:8080/dir/f.bin)"},
    };
    for (const auto& c : cases) {
        const FailureReport report = DescribeFailure(c.number, c.description, url, "/d/f.bin");
        // The number goes with each check because it is what tells the table's rows apart in a
        // failure.
        EXPECT_EQ(report.exitStatus, c.status) << c.number;
        EXPECT_EQ(report.message, c.message) << c.number;
    }
}

TEST(FailureReport, PasswordsAreNeverShown) {
    // Three routes to a message: an HTTP status, an engine error that shows the URL, and number 0
    // with no description at all, where little but the URL is left to report. The reports are
    // temporaries of the braced list and live until the loop ends.
    for (const FailureReport& report : {DescribeFailure(404, "HTTP 404 Not Found", "http://u:pw@h/x", ""),
                                        DescribeFailure(engine::ErrEmptyReply, "Empty reply from server",
                                                        "http://u:pw@h/x", ""),
                                        DescribeFailure(0, "", "http://u:pw@h/x", "")}) {
        EXPECT_EQ(report.message.find("pw"), std::string::npos) << report.message;
    }
    // A password with an unencoded "/", "?" or "#" makes the URL malformed:
    // neither the error nor the URL shown with it repeats any of it.
    for (const char* url : {"http://u:pw/secret@h/x", "http://u:pw?secret@h/x", "http://u:pw#secret@h:81/x"}) {
        const engine::ParsedUrl parsed = engine::ParseUrl(url);
        ASSERT_FALSE(parsed.ok) << url;
        // The parser's own error is passed on as the description, so the checks below cover that
        // text as well as the URL.
        const FailureReport report = DescribeFailure(engine::ErrBadUrl, parsed.error, url, "");
        EXPECT_EQ(report.exitStatus, 2) << url;
        EXPECT_EQ(report.message.find("pw"), std::string::npos) << report.message;
        // "pw" stands before the odd character and "secret" after it, so both halves need a search
        // of their own.
        EXPECT_EQ(report.message.find("secret"), std::string::npos) << report.message;
    }
}

}  // namespace

}  // namespace cli
