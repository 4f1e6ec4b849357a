// A SOCKS5 proxy's greeting as a layer over the TCP stream to the proxy
// (RFC 1928, with the user name and password of RFC 1929): its opening asks
// the proxy to connect to the server, and from then on the bytes pass
// through untouched, so TLS to the server can sit on top of it as on a
// direct stream.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/Net.h"
#include "platform/Resolver.h"
#include "platform/Window.h"
#include "sockets/Transport.h"

namespace sockets {

struct Socks5Target {
    std::string host;             // the server's name or IP literal (no brackets)
    int port = 0;
    bool proxyResolves = false;   // socks5h: the name goes to the proxy; socks5: resolved here
    std::string user;             // with a user, the proxy may ask for the login
    std::string password;         // never shown
};

class Socks5Layer final : public Transport {
public:
    Socks5Layer(std::unique_ptr<Transport> lower, platform::net::Socket socket, Socks5Target target);
    ~Socks5Layer() override;

    // Resolving (socks5), greeting, login, CONNECT and its reply; Failed
    // with ErrSocks and the proxy's reason, or ErrSocksUnresolved.
    Progress Open() override;
    long Receive(char* buffer, std::size_t length) override { return lower_->Receive(buffer, length); }
    void SetOffLoop(bool on) override { lower_->SetOffLoop(on); }
    ReadEnd ReadInto(std::string& out, std::size_t limit) override;
    FileRead ReadToFile(platform::files::FileHandle file, std::int64_t offset, std::int64_t maxLen) override {
        return lower_->ReadToFile(file, offset, maxLen);
    }
    long Write(const char* data, std::size_t length) override;
    PeerClose AtPeerClose() override { return lower_->AtPeerClose(); }
    void Shutdown() override { lower_->Shutdown(); }
    bool Resumed() const override { return lower_->Resumed(); }

    // The proxy's reply code in words (RFC 1928, section 6).
    static std::string ReplyText(int code);

private:
    enum class Step { Start, Resolving, Greeting, Method, Login, LoginReply, Request, Reply, ReplyAddress, Done };
    Progress Failed(std::int32_t number, std::string text);
    Progress FailLower();
    // Sends what is pending; Done when all of it went.
    Progress Flush();
    // Reads until in_ holds count bytes.
    Progress ReadUpTo(std::size_t count);
    void StartResolving();
    static platform::LResult ResolutionReply(platform::WindowHandle hwnd, std::uint32_t msg, platform::WParam wParam,
                                             platform::LParam lParam);
    void StopResolving();
    std::string AddressBytes() const;  // ATYP and address, the server's as the request carries it

    std::unique_ptr<Transport> lower_;
    platform::net::Socket socket_;
    Socks5Target target_;
    Step step_ = Step::Start;
    std::string out_;  // bytes of the greeting still to send
    std::string in_;   // bytes of the proxy's answer read so far
    // socks5: the server's address, looked up off the UI thread.
    platform::WindowHandle resolutionWindow_ = 0;
    platform::net::RequestHandle resolution_ = 0;
    std::unique_ptr<platform::net::HostEntry> resolved_;
    int resolutionError_ = -1;  // -1 while the look-up runs
    bool haveAddress_ = false;
    platform::net::HostAddress address_{};
};

}  // namespace sockets
