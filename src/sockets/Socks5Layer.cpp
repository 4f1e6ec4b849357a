/*
 * Drives a SOCKS5 opening as a resumable state machine over another Transport. Open() runs from
 * step to step until it finishes, fails or would block; step_, out_ and in_ keep the position, the
 * unsent bytes and the partial answer, so the next call goes on where the last one stopped. A name
 * to be looked up locally is resolved asynchronously through a window message, which asks the
 * socket for a read notification so that Open() is called again. Once the CONNECT reply has been
 * read to its last byte, reads and writes go straight to the lower transport.
 */
#include "sockets/Socks5Layer.h"

#include <arpa/inet.h>

#include <cstring>
#include <new>

#include "platform/ErrorCodes.h"
#include "sockets/SocketException.h"
#include "sockets/modSocketMaster.h"

namespace sockets {

namespace net = platform::net;

namespace {

constexpr unsigned char kVersion = 5;
constexpr unsigned char kNoLogin = 0x00;
constexpr unsigned char kUserPassword = 0x02;
// The proxy's answer when it takes none of the offered ways to log in.
constexpr unsigned char kNoAcceptable = 0xFF;
constexpr unsigned char kLoginVersion = 1;
constexpr unsigned char kConnect = 1;
constexpr unsigned char kIpv4 = 1, kName = 3, kIpv6 = 4;
// The reply of the look-up, to the layer's own window.
constexpr std::uint32_t kResolvedMessage = platform::WM_USER + 0x51;

// The mask keeps the low eight bits, so callers must check lengths before they pass them here.
std::string Byte(unsigned value) { return std::string(1, static_cast<char>(value & 0xFF)); }

// High byte first, as the protocol wants it: 8080 (0x1F90) becomes 1F 90.
std::string Port(int port) { return Byte(static_cast<unsigned>(port) >> 8) + Byte(static_cast<unsigned>(port)); }

}  // namespace

// All bytes go through lower; socket serves only to ask for another read notification when a
// look-up ends.
Socks5Layer::Socks5Layer(std::unique_ptr<Transport> lower, net::Socket socket, Socks5Target target)
    : lower_(std::move(lower)), socket_(socket), target_(std::move(target)) {}

// The look-up holds pointers to this object and to resolved_, so it must be ended before the
// members are destroyed.
Socks5Layer::~Socks5Layer() { StopResolving(); }

// Open() asks only for codes other than 0, since 0 is success. A code outside 1 to 8 keeps its
// number, as in "unknown reply 9".
std::string Socks5Layer::ReplyText(int code) {
    switch (code) {
        case 1: return "general SOCKS server failure";
        case 2: return "connection not allowed by ruleset";
        case 3: return "network unreachable";
        case 4: return "host unreachable";
        case 5: return "connection refused";
        case 6: return "TTL expired";
        case 7: return "command not supported";
        case 8: return "address type not supported";
        default: return "unknown reply " + std::to_string(code);
    }
}

// Moving to Done makes a failure final: a later Open() reports Failed again instead of resuming a
// half-finished exchange.
Transport::Progress Socks5Layer::Failed(std::int32_t number, std::string text) {
    step_ = Step::Done;
    Fail(number, std::move(text));
    return Progress::Failed;
}

// Takes the lower layer's own number and text first; the last socket error and its standard text
// fill in only what that layer left unset.
Transport::Progress Socks5Layer::FailLower() {
    const std::int32_t number = lower_->FailureNumber() != 0 ? lower_->FailureNumber() : net::LastError();
    std::string text = lower_->FailureText();
    if (text.empty()) text = modSocketMaster::WinsockErrorText(number);
    return Failed(number, text);
}

// out_ loses just the bytes the lower layer accepted, so a call after Waiting sends the rest
// without repeating any.
Transport::Progress Socks5Layer::Flush() {
    while (!out_.empty()) {
        const long n = lower_->Write(out_.data(), out_.size());
        if (n < 0) return FailLower();
        if (n == 0) return Progress::Waiting;  // the socket's next write readiness goes on
        out_.erase(0, static_cast<std::size_t>(n));
    }
    return Progress::Done;
}

// count is the total length wanted in in_, not the number of further bytes. What has arrived stays
// in in_ across Waiting, so the same call can be repeated until it returns Done.
Transport::Progress Socks5Layer::ReadUpTo(std::size_t count) {
    while (in_.size() < count) {
        // Larger than the longest answer, 4 + 1 + 255 + 2 = 262 bytes, though the loop would also
        // cope with a smaller buffer.
        char buffer[300];
        // Exactly what the answer still holds: what follows it is the server's.
        const std::size_t want = std::min(sizeof buffer, count - in_.size());
        long n = 0;
        // A lower layer may throw instead of returning an error; here that becomes an ordinary
        // Failed result.
        try {
            n = lower_->Receive(buffer, want);
        } catch (const SocketException& e) {
            return Failed(e.Number, e.Description);
        }
        if (n == 0) return Failed(platform::ErrSocks, "closed the connection during the SOCKS5 greeting");
        if (n < 0) {
            if (net::LastError() == platform::WSAEWOULDBLOCK) return Progress::Waiting;
            return Failed(net::LastError(), modSocketMaster::WinsockErrorText(net::LastError()));
        }
        in_.append(buffer, static_cast<std::size_t>(n));
    }
    return Progress::Done;
}

// Ends in one of three ways: the address is known at once, the name is left to the proxy, or a
// look-up is running. A look-up that could not start leaves its error in resolutionError_, where
// the Resolving step finds it.
void Socks5Layer::StartResolving() {
    unsigned char bytes[16];
    // Literals are tried first, whoever is to resolve names, so they need no look-up and travel as
    // binary addresses.
    if (inet_pton(AF_INET, target_.host.c_str(), bytes) == 1) {
        address_.family = AF_INET;
        std::memcpy(address_.bytes, bytes, 4);
        haveAddress_ = true;
        return;
    }
    if (inet_pton(AF_INET6, target_.host.c_str(), bytes) == 1) {
        address_.family = AF_INET6;
        std::memcpy(address_.bytes, bytes, 16);
        haveAddress_ = true;
        return;
    }
    if (target_.proxyResolves) return;
    // Without memory for the entry no window is made either, and the failure shows up below as
    // WSAENOBUFS.
    resolved_.reset(new (std::nothrow) net::HostEntry{});
    resolutionWindow_ = resolved_ ? platform::CreateWindow("STATIC", "SOCKS5_RESOLVE") : 0;
    if (resolutionWindow_ != 0) {
        platform::SetWindowUserData(resolutionWindow_, this);
        platform::SetWindowProc(resolutionWindow_, &Socks5Layer::ResolutionReply);
        resolution_ = net::AsyncGetHostByName(resolutionWindow_, kResolvedMessage, target_.host, resolved_.get());
    }
    // -1 means still running; otherwise the error is set already and Open() fails in the same call
    // instead of waiting for a message that will not come.
    resolutionError_ = resolution_ != 0 ? -1 : (resolutionWindow_ != 0 ? net::LastError() : platform::WSAENOBUFS);
}

// Window procedure for the look-up's reply. wParam must match the pending request, so a message
// from a cancelled or earlier one changes nothing.
platform::LResult Socks5Layer::ResolutionReply(platform::WindowHandle hwnd, std::uint32_t msg, platform::WParam wParam,
                                               platform::LParam lParam) {
    auto* layer = static_cast<Socks5Layer*>(platform::GetWindowUserData(hwnd));
    if (msg != kResolvedMessage || !layer || wParam != layer->resolution_) return 0;
    layer->resolution_ = 0;
    // The error is in the upper 16 bits of lParam: 0x2AF90000 gives 11001, and 0 means success.
    const int error = static_cast<int>((lParam >> 16) & 0xFFFF);
    // A successful look-up without addresses counts as an error, so addresses[0] below is read
    // only when it exists.
    layer->resolutionError_ = error != 0 ? error : (layer->resolved_->addressCount == 0 ? platform::WSANO_DATA : 0);
    if (layer->resolutionError_ == 0) {
        layer->address_ = layer->resolved_->addresses[0];
        layer->haveAddress_ = true;
    }
    // The socket object drives the opening on its notifications: ask for one.
    net::NotifyReadAgain(layer->socket_);
    return 0;
}

// May be called repeatedly, as each handle is zeroed once released. The request is cancelled
// before the window goes, and the user data is cleared first so that a late message finds no
// layer.
void Socks5Layer::StopResolving() {
    if (resolution_ != 0) net::CancelAsyncRequest(resolution_);
    resolution_ = 0;
    if (resolutionWindow_ != 0) {
        platform::SetWindowUserData(resolutionWindow_, nullptr);
        platform::DestroyWindow(resolutionWindow_);
    }
    resolutionWindow_ = 0;
}

// An address that is known goes out as 4 or 16 raw bytes, otherwise the name with a length byte
// before it. That byte suffices because Open() has refused names over 255 bytes.
std::string Socks5Layer::AddressBytes() const {
    if (haveAddress_ && address_.family == AF_INET)
        return Byte(kIpv4) + std::string(reinterpret_cast<const char*>(address_.bytes), 4);
    if (haveAddress_ && address_.family == AF_INET6)
        return Byte(kIpv6) + std::string(reinterpret_cast<const char*>(address_.bytes), 16);
    return Byte(kName) + Byte(static_cast<unsigned>(target_.host.size())) + target_.host;
}

// Call it again on each notification until it returns Done or Failed. A break leaves only the
// switch, so the loop enters the next step at once; the function returns only to wait or at the
// end.
Transport::Progress Socks5Layer::Open() {
    for (;;) {
        switch (step_) {
            case Step::Start:
                // The stream below must be open before any SOCKS byte is sent. While it waits the
                // step stays Start, so the next call asks it again.
                if (const Progress below = lower_->Open(); below != Progress::Done) {
                    if (below == Progress::Failed) return Failed(lower_->FailureNumber(), lower_->FailureText());
                    return below;
                }
                // Host, user and password each travel behind a one-byte length, so they are
                // checked before the greeting starts.
                if (target_.host.empty() || target_.host.size() > 255)
                    return Failed(platform::ErrSocks, "cannot name the server \"" + target_.host + "\" to the proxy");
                if (target_.user.size() > 255 || target_.password.size() > 255)
                    return Failed(platform::ErrSocks, "a SOCKS5 user name or password is at most 255 bytes");
                StartResolving();
                step_ = Step::Resolving;
                break;
            case Step::Resolving:
                // Passes at once for a literal or when the proxy resolves; otherwise it waits for
                // ResolutionReply to set the address or an error.
                if (!haveAddress_ && !target_.proxyResolves) {
                    if (resolutionError_ < 0) return Progress::Waiting;
                    StopResolving();
                    return Failed(platform::ErrSocksUnresolved,
                                  "Cannot resolve host " + target_.host + " for the SOCKS5 proxy: " +
                                      modSocketMaster::WinsockErrorText(resolutionError_));
                }
                // The result was copied into address_, so the window is no longer needed.
                StopResolving();
                out_ = Byte(kVersion);
                // A count, then the methods offered: 05 01 00 without a user, 05 02 00 02 with
                // one. The proxy chooses.
                out_ += target_.user.empty() ? Byte(1) + Byte(kNoLogin) : Byte(2) + Byte(kNoLogin) + Byte(kUserPassword);
                step_ = Step::Greeting;
                break;
            case Step::Greeting:
                if (const Progress p = Flush(); p != Progress::Done) return p;
                step_ = Step::Method;
                break;
            case Step::Method: {
                if (const Progress p = ReadUpTo(2); p != Progress::Done) return p;
                const auto version = static_cast<unsigned char>(in_[0]);
                const auto method = static_cast<unsigned char>(in_[1]);
                // Emptied after each complete answer, because ReadUpTo counts from the start of
                // in_.
                in_.clear();
                if (version != kVersion) return Failed(platform::ErrSocks, "is not a SOCKS5 proxy");
                // The login is sent only if it was offered; a proxy that demands it without a user
                // being set ends in the failure below.
                if (method == kUserPassword && !target_.user.empty()) {
                    // User "ab" with password "xyz" becomes 01 02 61 62 03 78 79 7A.
                    out_ = Byte(kLoginVersion) + Byte(static_cast<unsigned>(target_.user.size())) + target_.user +
                           Byte(static_cast<unsigned>(target_.password.size())) + target_.password;
                    step_ = Step::Login;
                } else if (method == kNoLogin) {
                    step_ = Step::Request;
                } else if (method == kUserPassword || method == kNoAcceptable) {
                    return Failed(platform::ErrSocks, target_.user.empty()
                                                          ? "asks for a user name and password (none was given)"
                                                          : "accepts none of the ways to log in offered");
                } else {
                    return Failed(platform::ErrSocks, "chose a way to log in that was not offered");
                }
                break;
            }
            case Step::Login:
                if (const Progress p = Flush(); p != Progress::Done) return p;
                step_ = Step::LoginReply;
                break;
            case Step::LoginReply: {
                if (const Progress p = ReadUpTo(2); p != Progress::Done) return p;
                const bool accepted = in_[1] == 0;
                in_.clear();
                if (!accepted) return Failed(platform::ErrSocks, "refused the user name and password");
                step_ = Step::Request;
                break;
            }
            case Step::Request:
                // Built only when nothing is pending: after a partial send this step runs again,
                // and a rebuilt request would start over in the middle of the first.
                if (out_.empty())
                    out_ = Byte(kVersion) + Byte(kConnect) + Byte(0) + AddressBytes() + Port(target_.port);
                if (const Progress p = Flush(); p != Progress::Done) return p;
                step_ = Step::Reply;
                break;
            case Step::Reply: {
                // Version, reply, reserved, address type and the address's first byte.
                if (const Progress p = ReadUpTo(5); p != Progress::Done) return p;
                if (static_cast<unsigned char>(in_[0]) != kVersion)
                    return Failed(platform::ErrSocks, "answered CONNECT in another protocol");
                // Checked before the address is read, so a refusal is reported even if the proxy
                // sends no more than these five bytes.
                if (const int code = static_cast<unsigned char>(in_[1]); code != 0) {
                    return Failed(platform::ErrSocks, "refused the connection to " + target_.host + ":" +
                                                          std::to_string(target_.port) + ": " + ReplyText(code));
                }
                // in_ is kept here, since the next step needs the address type and first address
                // byte already read.
                step_ = Step::ReplyAddress;
                break;
            }
            case Step::ReplyAddress: {
                // Full reply length, including the five bytes held: 10 for IPv4, 22 for IPv6, and
                // 4 + 1 + 9 + 2 = 16 for a nine-letter name. The address itself is not used, but
                // it must be consumed to the last byte, or the rest would be taken for the
                // server's data.
                std::size_t whole = 0;
                switch (static_cast<unsigned char>(in_[3])) {
                    case kIpv4: whole = 4 + 4 + 2; break;
                    case kIpv6: whole = 4 + 16 + 2; break;
                    case kName: whole = 4 + 1 + static_cast<unsigned char>(in_[4]) + 2; break;
                    default: return Failed(platform::ErrSocks, "answered CONNECT with an unknown address type");
                }
                if (const Progress p = ReadUpTo(whole); p != Progress::Done) return p;
                in_.clear();
                // The layer stays for the whole connection, and in_ is not needed again.
                in_.shrink_to_fit();
                step_ = Step::Done;
                return Progress::Done;
            }
            case Step::Done:
                // Reached by calls after the end; the recorded failure number tells the two
                // outcomes apart.
                return FailureNumber() != 0 ? Progress::Failed : Progress::Done;
        }
    }
}

Transport::ReadEnd Socks5Layer::ReadInto(std::string& out, std::size_t limit) { return lower_->ReadInto(out, limit); }

// The lower layer's failure is copied up, because the layer above asks this one for the number and
// text.
long Socks5Layer::Write(const char* data, std::size_t length) {
    const long n = lower_->Write(data, length);
    if (n < 0) Fail(lower_->FailureNumber(), lower_->FailureText());
    return n;
}

}  // namespace sockets
