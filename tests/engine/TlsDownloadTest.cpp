// https downloads against a TLS server of the tests with certificates of a
// CA made for this run: what is trusted, what is refused and why, what the
// client sends as its name, and how a stream may end.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "engine/CDownload.h"
#include "engine/EngineErrors.h"
#include "engine/EngineTestSupport.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempFolder.h"
#include "support/TestCa.h"
#include "support/TlsTestServer.h"

using namespace engine;
using namespace enginetest;
using test::TlsTestServer;

namespace {

// An answer that ends properly: the whole response, then a close_notify.
TlsTestServer::Answer Ok(const std::string& body) { return {test::HttpOk(body), true}; }

std::string HttpsUrl(const std::string& host, int port, const std::string& path) {
    return "https://" + host + ":" + std::to_string(port) + path;
}

struct Outcome {
    std::int32_t state = 0;
    std::int32_t error = 0;
    std::string description;
};

// Runs one download into the folder until it ends. A caller that wants to prepare the download, or
// to question it afterwards, passes its own; otherwise one is made here and dies on return.
// Whether the run ended in time is not checked here: it shows in the state returned.
Outcome Fetch(const std::string& url, const RequestOptions& options, const test::TempFolder& folder,
              CDownload* download = nullptr) {
    Recorder rec;
    std::unique_ptr<CDownload> own;
    if (!download) {
        own = std::make_unique<CDownload>();
        download = own.get();
    }
    download->SetListener(&rec);
    download->SetOptions(&options);
    download->Download(url, folder.path());
    RunUntil([&] { return Ended(download->State()); });
    download->CloseFile();
    // The recorder dies with this call, while a download passed in lives on and would be left with
    // a pointer to it.
    download->SetListener(nullptr);
    return {download->State(), rec.errorNumber, rec.errorDescription};
}

}  // namespace

TEST(TlsDownload, CertificatesAreTrustedOrRefusedWithTheirReason) {
    ASSERT_FALSE(test::TestCaFolder().empty()) << "openssl could not make the test CA";
    // trustCa and insecure are apart because they differ in effect. Without the CA even the "good"
    // certificate is refused, while insecure accepts the "untrusted" one with no CA given.
    struct Case {
        const char* certificate;
        const char* host;
        bool ipv6;
        bool trustCa;
        bool insecure;
        const char* refusal;  // nullptr: downloads
        // TLS defines this field of the client's hello for host names, not for addresses.
        const char* sni;      // what the server heard
    } cases[] = {
        {"good", "localhost", false, true, false, nullptr, "localhost"},
        {"good", "127.0.0.1", false, true, false, nullptr, ""},
        {"good", "[::1]", true, true, false, nullptr, ""},
        {"untrusted", "localhost", false, true, false, "unable to get local issuer certificate", "localhost"},
        {"good", "localhost", false, false, false, "unable to get local issuer certificate", "localhost"},
        {"expired", "localhost", false, true, false, "certificate has expired", "localhost"},
        {"wrongname", "localhost", false, true, false, "hostname mismatch", "localhost"},
        {"wrongname", "127.0.0.1", false, true, false, "IP address mismatch", ""},
        {"untrusted", "localhost", false, false, true, nullptr, "localhost"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.certificate) + " for " + c.host + (c.insecure ? " insecure" : ""));
        // A server takes its certificate and its address family when it is made, so each row needs
        // a new one.
        TlsTestServer server(c.certificate, [](const std::string&) { return Ok("secret bytes"); }, c.ipv6);
        test::TempFolder folder;
        RequestOptions options;
        if (c.trustCa) options.caFile = test::TestCaFile("ca.pem");
        options.insecure = c.insecure;
        const Outcome out = Fetch(HttpsUrl(c.host, server.port(), "/f.txt"), options, folder);
        if (!c.refusal) {
            EXPECT_EQ(out.state, StateComplete) << out.description;
            EXPECT_EQ(folder.Read("f.txt"), "secret bytes");
            // Asserted first, because the next line reads entry 0.
            ASSERT_EQ(server.Requests().size(), 1u);
            EXPECT_EQ(server.Requests()[0].serverName, c.sni);
        } else {
            EXPECT_EQ(out.state, StateError);
            // The refusals share one number, so it takes the text to tell them apart: "wrongname"
            // is a hostname mismatch when asked for as localhost, and an IP address mismatch when
            // asked for as 127.0.0.1.
            EXPECT_EQ(out.error, sockets::ErrTlsCertificate) << out.description;
            EXPECT_NE(out.description.find("certificate"), std::string::npos) << out.description;
            EXPECT_NE(out.description.find(c.refusal), std::string::npos) << out.description;
            EXPECT_EQ(folder.List(), "") << "a refused server leaves no file";
            // The client gives up during the handshake, before it has sent a request.
            EXPECT_TRUE(server.Requests().empty());
        }
    }
}

// A body is whole when its announced length has arrived, whatever the end of the stream looks
// like. Without a length the end itself is the only sign, so a close_notify is needed: a bare
// close could as well be a cut connection. The cases run at three sizes, each with and without
// workers.
TEST(TlsDownload, AStreamThatEndsEarlyOrWithoutCloseNotifyIsNeverComplete) {
    ASSERT_FALSE(test::TestCaFolder().empty());
    // The larger bodies outgrow the header's piece: their rest is decrypted
    // straight into the file, over several reads (with workers, the largest
    // over many passes), before the end shows.
    for (const bool workers : {false, true})
    for (const std::size_t size : {std::size_t{40000}, std::size_t{600000}, std::size_t{4} << 20}) {
        const std::string body(size, 'b');
        char hexSize[32];
        // A chunk's size is written in hexadecimal: 40000 becomes "9c40".
        std::snprintf(hexSize, sizeof hexSize, "%zx", size);
        const std::string whole = test::HttpOk(body);
        // In the chunked case the header announces the full size but 100 bytes follow. The cases
        // cut before the length send half of the response, header included, so Content-Length
        // promises more than arrives, and a close_notify does not make up for that.
        struct Case {
            const char* name;
            TlsTestServer::Answer answer;
            bool complete;
        } cases[] = {
            {"length reached", {whole, false}, true},
            {"cut before the length", {whole.substr(0, whole.size() / 2), false}, false},
            {"cut before the length, close_notify", {whole.substr(0, whole.size() / 2), true}, false},
            {"close-delimited, close_notify", {test::HttpResponse("200 OK", "", body), true}, true},
            {"close-delimited, bare close", {test::HttpResponse("200 OK", "", body), false}, false},
            {"chunked, cut", {test::HttpResponse("200 OK", "Transfer-Encoding: chunked\r\n", std::string(hexSize) + "\r\n" + body.substr(0, 100)), false}, false},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(size) + " bytes" + (workers ? ", workers" : ""));
            // The handler refers to the row itself, which is sound because the server is gone
            // before the loop moves on.
            TlsTestServer server("good", [&](const std::string&) { return c.answer; });
            test::TempFolder folder;
            RequestOptions options;
            options.caFile = test::TestCaFile("ca.pem");
            // The number of connections from which the workers are used: 1 brings them in for this
            // single connection, 0 leaves them out.
            options.tlsWorkersFrom = workers ? 1 : 0;
            const Outcome out = Fetch(HttpsUrl("localhost", server.port(), "/t.bin"), options, folder);
            if (c.complete) {
                EXPECT_EQ(out.state, StateComplete) << out.description;
                EXPECT_EQ(folder.Read("t.bin"), body);
            } else {
                EXPECT_EQ(out.state, StateError);
                EXPECT_NE(out.error, 0);
            }
        }
    }
}

TEST(TlsDownload, RedirectsCrossSchemesBothWays) {
    ASSERT_FALSE(test::TestCaFolder().empty());
    // Each server's handler uses the other server, so the order of the declarations matters.
    // secure is destroyed before plain, which suits its own handler; plain's handler needs the
    // stop below.
    test::ScriptedHttpServer plain;
    TlsTestServer secure("good", [&](const std::string& request) {
        // The space after the path makes it match as a whole, so "/started" would not be
        // redirected.
        if (request.starts_with("GET /start ")) {
            return TlsTestServer::Answer{test::HttpResponse("302 Found", "Location: " + plain.Url("/end.bin") +
                                                                           "\r\nContent-Length: 0\r\n"), true};
        }
        return Ok("over tls");
    });
    const test::StopsAtScopeEnd stop(plain);  // before the locals its handler uses go
    plain.SetHandler([&](const std::string& request) {
        if (request.starts_with("GET /up "))
            return test::Script().Send(test::HttpResponse(
                "301 Moved", "Location: " + HttpsUrl("localhost", secure.port(), "/secure.bin") + "\r\nContent-Length: 0\r\n"));
        return test::Script().Send(test::HttpOk("back to plain"));
    });
    RequestOptions options;
    options.caFile = test::TestCaFile("ca.pem");
    {
        test::TempFolder folder;
        // The file is named after the address the redirect led to, not after "/up".
        const Outcome out = Fetch(plain.Url("/up"), options, folder);
        EXPECT_EQ(out.state, StateComplete) << out.description;
        EXPECT_EQ(folder.Read("secure.bin"), "over tls");
    }
    {
        test::TempFolder folder;
        // The way back, from https to http: the request for "/start" ends as "end.bin" from the
        // plain server.
        const Outcome out = Fetch(HttpsUrl("localhost", secure.port(), "/start"), options, folder);
        EXPECT_EQ(out.state, StateComplete) << out.description;
        EXPECT_EQ(folder.Read("end.bin"), "back to plain");
    }
}

// The first download makes a full handshake and leaves its session in its TLS context. The other
// two are given that context and must resume.
TEST(TlsDownload, ALaterConnectionOfTheSameContextResumesTheSession) {
    ASSERT_FALSE(test::TestCaFolder().empty());
    // Both versions are tried because they hand over sessions differently: TLS 1.2 during the
    // handshake, TLS 1.3 in tickets sent after it.
    for (const bool tls12 : {false, true}) {
        SCOPED_TRACE(tls12 ? "TLS 1.2" : "TLS 1.3");
        TlsTestServer server("good", [](const std::string&) { return Ok("again"); }, false, tls12);
        RequestOptions options;
        options.caFile = test::TestCaFile("ca.pem");
        // Kept outside Fetch, since their contexts and TlsResumed() are needed after the runs.
        CDownload first, second, third;
        test::TempFolder a, b, c;
        EXPECT_EQ(Fetch(HttpsUrl("localhost", server.port(), "/r"), options, a, &first).state, StateComplete);
        EXPECT_FALSE(first.TlsResumed());
        // The context is passed on before the later downloads start. The third takes it from the
        // first as well, which shows that one context serves more than one later connection.
        second.SetTlsContext(first.TlsContext());
        third.SetTlsContext(first.TlsContext());
        EXPECT_EQ(Fetch(HttpsUrl("localhost", server.port(), "/r"), options, b, &second).state, StateComplete);
        EXPECT_EQ(Fetch(HttpsUrl("localhost", server.port(), "/r"), options, c, &third).state, StateComplete);
        EXPECT_TRUE(second.TlsResumed());
        EXPECT_TRUE(third.TlsResumed());
        // The server's view is checked next to the client's, in the order the requests came.
        ASSERT_EQ(server.Requests().size(), 3u);
        EXPECT_EQ(server.Requests()[0].version, tls12 ? "TLSv1.2" : "TLSv1.3");
        EXPECT_TRUE(server.Requests()[1].resumed);
        EXPECT_TRUE(server.Requests()[2].resumed);
    }
}
