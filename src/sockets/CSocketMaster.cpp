#include "sockets/CSocketMaster.h"

#include <algorithm>
#include <new>
#include <string_view>

#include "platform/ErrorCodes.h"
#include "platform/MessageBox.h"
#include "sockets/TlsErrors.h"
#include "sockets/TlsLayer.h"
#include "sockets/modSocketMaster.h"

namespace sockets {

namespace net = platform::net;
using namespace modSocketMaster;

namespace {

constexpr const char* Cls = "CSocketMaster.";

std::string Src(const char* procedure) { return std::string(Cls) + procedure; }

[[noreturn]] void Raise(int number, const char* procedure, const char* description) {
    throw SocketException(number, Src(procedure), description);
}

}  // namespace

// Holds the object for the duration of a call that may raise events, so that
// a listener dropping its reference cannot free it under our feet. Counted,
// so that the object can tell whether anyone but these calls still owns it.
class CSocketMaster::KeepAlive {
public:
    explicit KeepAlive(std::shared_ptr<CSocketMaster> self) : self_(std::move(self)) { ++self_->keepAlives_; }
    ~KeepAlive() { --self_->keepAlives_; }
    KeepAlive(const KeepAlive&) = delete;
    KeepAlive& operator=(const KeepAlive&) = delete;

private:
    std::shared_ptr<CSocketMaster> self_;
};

std::shared_ptr<CSocketMaster> CSocketMaster::Create() { return std::make_shared<CSocketMaster>(Passkey{}); }

// Decrypted bytes handed on per DataArrival: two records' worth keeps the
// events few, and ten connections' buffers within about a MiB.
constexpr std::size_t kTlsPieceBytes = 32 * 1024;

// Decrypted bytes written to the file per ReceiveToFile: many records per
// pwrite, in one buffer of the thread rather than one per connection.
constexpr std::size_t kTlsDirectBytes = 128 * 1024;

// Delay before the next address is tried while an earlier attempt is still under way (RFC 8305).
constexpr int kNextAttemptMilliseconds = 250;

CSocketMaster::CSocketMaster(Passkey) {
    attemptTimer_.SetCallback([this] {
        const std::shared_ptr<CSocketMaster> self = weak_from_this().lock();
        if (!self) return;
        KeepAlive keep(self);
        attemptTimer_.SetEnabled(false);
        try {
            if (state_ == SocketState::Connecting) LaunchAttempts("ConnectToIP");
        } catch (...) {
        }
    });
    InitiateProcesses();
}

CSocketMaster::~CSocketMaster() {
    tls_.reset();
    try {
        CancelPendingResolutions();
    } catch (...) {
    }
    for (const auto& [key, request] : pendingResolutions_) UnregisterResolution(request);
    for (const net::Socket s : racing_) {
        net::CloseSocket(s);
        UnregisterSocket(s);
    }
    if (!holding_ && socket_ != net::InvalidSocket) {
        net::CloseSocket(socket_);
        UnregisterSocket(socket_);
    }
    ForgetObject(this);
    try {
        FinalizeProcesses();
    } catch (...) {
    }
}

bool CSocketMaster::Released() const { return weak_from_this().use_count() <= keepAlives_; }

template <class Call>
bool CSocketMaster::Fire(Call call) {
    const std::uint32_t generation = socketGeneration_;
    if (listener_ != nullptr) call(*listener_);
    return !Released() && socketGeneration_ == generation && socket_ != net::InvalidSocket;
}

void CSocketMaster::ReportError(int code, const std::string& source) { ReportError(code, source, WinsockErrorText(code)); }

void CSocketMaster::ReportError(int code, const std::string& source, const std::string& text) {
    state_ = SocketState::Error;
    std::string description = text;
    bool cancelDisplay = true;
    if (listener_ != nullptr) listener_->Error(code, description, 0, source, "", 0, cancelDisplay);
    if (!cancelDisplay) platform::ShowMessageBox(text, source);
}

void CSocketMaster::RaiseLastError(const std::string& source) const {
    const int code = net::LastError();
    throw SocketException(code, source, WinsockErrorText(code));
}

// ---- properties ----

void CSocketMaster::SetProtocol(SocketProtocol enmProtocol) {
    if (state_ != SocketState::Closed) Raise(ErrInvalidOperation, "Protocol", TextInvalidOperation);
    protocol_ = enmProtocol;
}

void CSocketMaster::SetRemoteHost(const std::string& strHost) {
    if (protocol_ == SocketProtocol::TCP && state_ != SocketState::Closed) {
        Raise(ErrInvalidOperation, "RemoteHost", TextInvalidOperation);
    }
    remoteHost_ = strHost;
}

void CSocketMaster::SetRemotePort(std::int32_t lngPort) {
    if (protocol_ == SocketProtocol::TCP && state_ != SocketState::Closed) {
        Raise(ErrInvalidOperation, "RemotePort", TextInvalidOperation);
    }
    if (lngPort < 0 || lngPort > 65535) Raise(ErrBadArgument, "RemotePort", TextBadArgument);
    remotePort_ = lngPort;
}

void CSocketMaster::SetLocalPort(std::int32_t lngPort) {
    if (state_ != SocketState::Closed) Raise(ErrInvalidOperation, "LocalPort", TextInvalidOperation);
    if (lngPort < 0 || lngPort > 65535) Raise(ErrBadArgument, "LocalPort", TextBadArgument);
    localPort_ = lngPort;
}

std::string CSocketMaster::LocalIP() const {
    if (state_ == SocketState::Connected) return localIP_;
    std::uint32_t address = 0;
    if (!net::LookupHost(LocalHostName(), &address)) RaiseLastError(Src("GetLocalIP"));
    return net::DottedText(address);
}

std::string CSocketMaster::LocalHostName() const {
    bool ok = false;
    std::string name = net::LocalHostName(&ok);
    if (!ok) RaiseLastError(Src("GetLocalHostName"));
    return name.substr(0, name.find('\0'));
}

std::int32_t CSocketMaster::BytesReceived() const {
    if (protocol_ == SocketProtocol::TCP) return static_cast<std::int32_t>(recvBuffer_.size());
    return PendingByteCount();
}

// ---- creating, binding, connecting ----

void CSocketMaster::Connect(std::optional<std::string> RemoteHost, std::optional<VariantArg> RemotePort) {
    KeepAlive keep(shared_from_this());
    if (state_ != SocketState::Closed) Raise(ErrInvalidOperation, "Connect", TextInvalidOperation);
    if (RemoteHost) remoteHost_ = std::move(*RemoteHost);
    if (RemotePort) {
        if (!RemotePort->Numeric()) Raise(ErrUnsupportedVariant, "Connect", TextUnsupportedVariant);
        const auto port = RemotePort->Whole();
        if (!port || *port < 1 || *port > 65535) Raise(ErrBadArgument, "Connect", TextBadArgument);
        remotePort_ = static_cast<std::int32_t>(*port);
    }
    if (!SocketExists()) return;
    if (!BindInternal()) return;
    if (protocol_ == SocketProtocol::UDP) {
        state_ = SocketState::Open;
        return;
    }
    net::SocketAddress numeric;
    if (net::ParseNumericAddress(remoteHost_, static_cast<std::uint16_t>(remotePort_), &numeric)) {
        candidates_.assign(1, numeric);
        BeginAttempts();
        return;
    }
    ResolveIfHostname(remoteHost_);
}

bool CSocketMaster::SocketExists() {
    if (socket_ != net::InvalidSocket) return true;
    const net::Socket s = net::CreateSocket(protocol_ == SocketProtocol::TCP ? net::Stream : net::Datagram);
    if (s == net::InvalidSocket) {
        ReportError(net::LastError(), Src("SocketExists"));
        return false;
    }
    socket_ = s;
    socketFamily_ = AF_INET;
    ++socketGeneration_;
    ProcessOptions();
    return RegisterSocket(s, this, true);
}

void CSocketMaster::ProcessOptions() {
    if (protocol_ == SocketProtocol::TCP) {
        // Linux reports twice the size asked for; what it reports is what it holds.
        if (net::GetReceiveBufferSize(socket_, &recvSize_) == net::SocketError) RaiseLastError(Src("ProcessOptions"));
        if (net::GetSendBufferSize(socket_, &sendSize_) == net::SocketError) RaiseLastError(Src("ProcessOptions"));
        return;
    }
    net::SetBroadcast(socket_, true);
    int size = 0;
    if (net::GetMaxMessageSize(socket_, &size) == net::SocketError) RaiseLastError(Src("ProcessOptions"));
    sendSize_ = size;
    recvSize_ = size;
}

void CSocketMaster::Bind(std::optional<VariantArg> LocalPort, std::optional<std::string> LocalIP) {
    KeepAlive keep(shared_from_this());
    if (state_ != SocketState::Closed) Raise(ErrInvalidOperation, "Bind", TextInvalidOperation);
    if (BindInternal(std::move(LocalPort), std::move(LocalIP))) state_ = SocketState::Open;
}

bool CSocketMaster::BindInternal(std::optional<VariantArg> LocalPort, std::optional<std::string> LocalIP) {
    if (state_ == SocketState::Open) return true;
    std::int32_t port = localPort_;
    if (LocalPort) {
        if (!LocalPort->Numeric()) Raise(ErrUnsupportedVariant, "BindInternal", TextUnsupportedVariant);
        const auto whole = LocalPort->Whole();
        if (!whole || *whole < 0 || *whole > 65535) Raise(ErrBadArgument, "BindInternal", TextBadArgument);
        port = static_cast<std::int32_t>(*whole);
    }
    // No local address means the wildcard address, not a look-up of the empty name.
    std::uint32_t address = 0;
    if (LocalIP && !LocalIP->empty()) {
        bool dotted = false;
        address = net::ParseDottedAddress(*LocalIP, &dotted);
        if (!dotted && !net::LookupHost(*LocalIP, &address)) {
            Raise(ErrBadArgument, "BindInternal", TextInvalidArgument);
        }
    }
    if (!SocketExists()) return false;
    if (net::Bind(socket_, net::Endpoint{address, static_cast<std::uint16_t>(port)}) == net::SocketError) {
        RaiseLastError(Src("BindInternal"));
    }
    if (port != 0) {
        localPort_ = port;
    } else {
        const std::int32_t bound = ReadBoundPort(socket_);
        if (bound == -1) RaiseLastError(Src("BindInternal"));
        boundPort_ = bound;
    }
    return true;
}

std::optional<std::uint32_t> CSocketMaster::ResolveIfHostname(const std::string& host) {
    bool dotted = false;
    const std::uint32_t address = net::ParseDottedAddress(host, &dotted);
    if (dotted) return address;
    state_ = SocketState::ResolvingHost;
    resolutionBuffer_.reset(new (std::nothrow) net::HostEntry{});
    if (!resolutionBuffer_) {
        state_ = SocketState::Error;
        Raise(ErrOutOfMemory, "ResolveIfHostname", TextOutOfMemory);
    }
    const net::RequestHandle request = StartHostResolution(host, resolutionBuffer_.get(), this);
    if (request != 0) {
        pendingResolutions_.emplace_back("R" + std::to_string(request), request);
        activeRequest_ = request;
    } else {
        const int code = net::LastError();
        resolutionBuffer_.reset();
        ReportError(code, Src("ResolveIfHostname"));
    }
    return std::nullopt;
}

void CSocketMaster::CompleteResolution(net::RequestHandle request, int error) {
    const std::string key = "R" + std::to_string(request);
    std::erase_if(pendingResolutions_, [&](const auto& entry) { return entry.first == key; });
    UnregisterResolution(request);
    // A late reply to a request cancelled too late must not drive a newer connection.
    if (state_ != SocketState::ResolvingHost || request != activeRequest_) return;
    activeRequest_ = 0;
    if (error == 0 && resolutionBuffer_->addressCount == 0) error = platform::WSANO_DATA;
    if (error != 0) {
        resolutionBuffer_.reset();
        ConnectToIP(std::nullopt, error);
        return;
    }
    state_ = SocketState::HostResolved;
    candidates_.clear();
    for (std::uint32_t i = 0; i < resolutionBuffer_->addressCount; ++i) {
        candidates_.push_back(resolutionBuffer_->addresses[i].WithPort(static_cast<std::uint16_t>(remotePort_)));
    }
    resolutionBuffer_.reset();
    BeginAttempts();
}

void CSocketMaster::BeginAttempts() {
    state_ = SocketState::Connecting;
    nextCandidate_ = 0;
    primaryUsed_ = false;
    attemptsUnderWay_ = 0;
    lastConnectError_ = platform::WSAEHOSTUNREACH;
    LaunchAttempts("ConnectToIP");
}

// The first attempt uses the object's own socket, made again when the
// address is of the other family; later ones get sockets of their own.
void CSocketMaster::LaunchAttempts(const char* sourceOnFailure) {
    while (nextCandidate_ < candidates_.size()) {
        const net::SocketAddress& address = candidates_[nextCandidate_++];
        net::Socket s = net::InvalidSocket;
        if (!primaryUsed_) {
            primaryUsed_ = true;
            UsePrimaryFamily(address.Family());
            s = socket_;
        } else {
            s = OpenAttemptSocket(address.Family());
            if (s == net::InvalidSocket) {
                lastConnectError_ = net::LastError();
                continue;
            }
        }
        if (net::Connect(s, address) == net::SocketError && net::LastError() != platform::WSAEWOULDBLOCK) {
            lastConnectError_ = net::LastError();
            if (s != socket_) {
                std::erase(racing_, s);
                net::CloseSocket(s);
                UnregisterSocket(s);
            }
            continue;
        }
        ++attemptsUnderWay_;
        if (nextCandidate_ < candidates_.size()) {
            attemptTimer_.SetInterval(kNextAttemptMilliseconds);
            attemptTimer_.SetEnabled(true);
        }
        return;
    }
    if (attemptsUnderWay_ == 0) {
        candidates_.clear();
        ReportError(lastConnectError_, Src(sourceOnFailure));
    }
}

void CSocketMaster::UsePrimaryFamily(int family) {
    if (family == socketFamily_) return;
    const net::Socket s = net::CreateSocket(net::Stream, family);
    if (s == net::InvalidSocket) RaiseLastError(Src("ConnectToIP"));
    // Registered before the old one goes, so the dispatcher's window stays.
    RegisterSocket(s, this, true);
    net::CloseSocket(socket_);
    UnregisterSocket(socket_);
    socket_ = s;
    socketFamily_ = family;
    ++socketGeneration_;
    ProcessOptions();
    net::SocketAddress local;
    if (family == AF_INET6) {
        net::ParseNumericAddress("::", static_cast<std::uint16_t>(localPort_), &local);
        if (net::BindAddress(s, local) == net::SocketError) RaiseLastError(Src("BindInternal"));
    }
    boundPort_ = ReadBoundPort(s);
}

net::Socket CSocketMaster::OpenAttemptSocket(int family) {
    const net::Socket s = net::CreateSocket(net::Stream, family);
    if (s == net::InvalidSocket) return s;
    try {
        RegisterSocket(s, this, true);
    } catch (...) {
        net::CloseSocket(s);
        UnregisterSocket(s);
        return net::InvalidSocket;
    }
    if (localPort_ != 0) {
        net::SocketAddress local;
        net::ParseNumericAddress(family == AF_INET6 ? "::" : "0.0.0.0", static_cast<std::uint16_t>(localPort_), &local);
        net::BindAddress(s, local);
    }
    racing_.push_back(s);
    return s;
}

// An attempt's FD_CONNECT; false when the object's own handling must stop.
bool CSocketMaster::OnAttemptConnect(net::Socket s, int error) {
    if (error != 0) {
        --attemptsUnderWay_;
        lastConnectError_ = error;
        if (s != socket_) {
            std::erase(racing_, s);
            net::CloseSocket(s);
            UnregisterSocket(s);
        }
        // A failure starts the next address at once.
        attemptTimer_.SetEnabled(false);
        LaunchAttempts("PostSocket");
        return false;
    }
    CloseAttemptsExcept(s);
    return true;
}

void CSocketMaster::CloseAttemptsExcept(net::Socket winner) {
    attemptTimer_.SetEnabled(false);
    candidates_.clear();
    attemptsUnderWay_ = 0;
    for (const net::Socket other : racing_) {
        if (other == winner) continue;
        net::CloseSocket(other);
        UnregisterSocket(other);
    }
    racing_.clear();
    if (winner != socket_ && winner != net::InvalidSocket) {
        net::CloseSocket(socket_);
        UnregisterSocket(socket_);
        socket_ = winner;
        ++socketGeneration_;
        ProcessOptions();
    }
}

void CSocketMaster::ConnectToIP(std::optional<std::uint32_t> address, int error) {
    if (error != 0) {
        ReportError(error, Src("ConnectToIP"));
        return;
    }
    state_ = SocketState::Connecting;
    if (net::Connect(socket_, net::Endpoint{*address, static_cast<std::uint16_t>(remotePort_)}) == net::SocketError) {
        const int code = net::LastError();
        if (code == platform::WSAEWOULDBLOCK) return;
        if (code == platform::WSAEADDRNOTAVAIL) {
            Raise(platform::WSAEADDRNOTAVAIL, "ConnectToIP", "Cannot assign requested address.");
        }
        ReportError(code, Src("ConnectToIP"));
    }
}

// ---- notifications ----

void CSocketMaster::WndProc(platform::WindowHandle, std::uint32_t uMsg, platform::WParam wParam,
                            platform::LParam lParam) {
    KeepAlive keep(shared_from_this());
    HandleMessage(uMsg, wParam, lParam);
}

void CSocketMaster::RouteMessage(CSocketMaster* identity, platform::WindowHandle, std::uint32_t uMsg,
                                 platform::WParam wParam, platform::LParam lParam) {
    std::shared_ptr<CSocketMaster> self = identity->weak_from_this().lock();
    if (!self) return;
    CSocketMaster& object = *self;
    KeepAlive keep(std::move(self));
    try {
        object.HandleMessage(uMsg, wParam, lParam);
    } catch (...) {
        // A failure while handling a notification ends that handling only.
    }
}

void CSocketMaster::HandleMessage(std::uint32_t uMsg, platform::WParam wParam, platform::LParam lParam) {
    const auto bits = static_cast<std::int32_t>(static_cast<std::uint32_t>(lParam));
    if (uMsg == ResolutionMessage) {
        CompleteResolution(static_cast<net::RequestHandle>(wParam), HiWord(bits));
    } else if (uMsg == SocketMessage) {
        PostSocket(static_cast<net::Socket>(wParam), LoWord(bits), HiWord(bits));
    }
}

void CSocketMaster::PostSocket(net::Socket s, int event, int error) {
    const bool attempt = s != socket_ || (state_ == SocketState::Connecting && !candidates_.empty());
    if (event == net::FD_CONNECT && state_ == SocketState::Connecting && attempt) {
        if (!OnAttemptConnect(s, error)) return;
        error = 0;
    } else if (s != socket_) {
        return;  // a losing attempt's late news
    }
    if (error != 0) {
        ReportError(error, Src("PostSocket"));
        return;
    }
    switch (event) {
        case net::FD_CONNECT:
            if (state_ != SocketState::Connecting || tlsHandshaking_) return;
            ReadLocalAddress(socket_);
            ReadPeerAddress(socket_);
            if (tlsContext_) {
                BeginTlsHandshake();
                return;
            }
            OnConnected();
            return;
        case net::FD_WRITE:
            if (tlsHandshaking_) {
                ContinueTlsHandshake();
                return;
            }
            if (state_ != SocketState::Connected || sendStart_ == sendBuffer_.size()) return;
            if (protocol_ == SocketProtocol::TCP) {
                SendBufferedData();
            } else {
                SendBufferedDataUDP();
            }
            return;
        case net::FD_READ:
            if (tlsHandshaking_) {
                ContinueTlsHandshake();
                return;
            }
            if (protocol_ == SocketProtocol::TCP) {
                if (state_ != SocketState::Connected) return;
                if (receiveHeld_) {
                    readWhileHeld_ = true;
                    net::DeclineRead(socket_);
                    return;
                }
                if (tls_ && directReceive_ && recvBuffer_.empty()) {
                    ReceiveTlsDirect();
                } else if (tls_) {
                    ReceiveTls();
                } else if (directReceive_ && recvBuffer_.empty()) {
                    Fire([](CSocketMasterEvents& l) { l.DataArrival(0); });
                } else if (RecvDataToBuffer() > 0) {
                    const auto total = static_cast<std::int32_t>(recvBuffer_.size());
                    Fire([total](CSocketMasterEvents& l) { l.DataArrival(total); });
                }
            } else {
                if (state_ != SocketState::Open) return;
                const std::int32_t size = PendingByteCount();
                const int readBefore = datagramsRead_;
                bool goOn = true;
                if (size > 0) goOn = Fire([size](CSocketMasterEvents& l) { l.DataArrival(size); });
                // Drop the announced datagram only when the listener left it unread;
                // otherwise the drop would eat the next one.
                if (goOn && datagramsRead_ == readBefore) DiscardDatagram();
            }
            return;
        case net::FD_ACCEPT:
            if (state_ == SocketState::Listening) OnAccept();
            return;
        case net::FD_CLOSE:
            if (tlsHandshaking_) {
                ContinueTlsHandshake();  // reads the end and fails
                return;
            }
            if (state_ != SocketState::Connected) return;
            if (tls_ && directReceive_ && recvBuffer_.empty()) {
                CloseTlsDirect();
                return;
            }
            if (tls_) {
                EndTlsAtPeerClose();
                return;
            }
            state_ = SocketState::Closing;
            Fire([](CSocketMasterEvents& l) { l.CloseSck(); });
            return;
        default:
            return;
    }
}

void CSocketMaster::OnConnected() {
    state_ = SocketState::Connected;
    Fire([](CSocketMasterEvents& l) { l.Connect(); });
}

// ---- TLS ----

void CSocketMaster::StartTls(std::shared_ptr<TlsClientContext> context, std::string serverName) {
    KeepAlive keep(shared_from_this());
    if (!context) Raise(ErrBadArgument, "StartTls", TextBadArgument);
    if (protocol_ != SocketProtocol::TCP || tls_ ||
        (state_ != SocketState::Closed && state_ != SocketState::Connected)) {
        Raise(ErrInvalidOperation, "StartTls", TextInvalidOperation);
    }
    tlsContext_ = std::move(context);
    tlsServerName_ = std::move(serverName);
    if (state_ == SocketState::Connected) {
        state_ = SocketState::Connecting;
        BeginTlsHandshake();
    }
}

bool CSocketMaster::TlsResumed() const { return tls_ && tls_->Resumed(); }

void CSocketMaster::BeginTlsHandshake() {
    tlsEnd_.reset();
    tls_ = std::make_unique<TlsLayer>(tlsContext_, socket_, tlsServerName_, remotePort_);
    tlsHandshaking_ = true;
    ContinueTlsHandshake();
}

void CSocketMaster::ContinueTlsHandshake() {
    switch (tls_->Handshake()) {
        case TlsLayer::Progress::Waiting:
            return;
        case TlsLayer::Progress::Failed:
            tlsHandshaking_ = false;
            ReportError(tls_->FailureNumber(), Src("PostSocket"), tls_->FailureText());
            return;
        case TlsLayer::Progress::Done:
            tlsHandshaking_ = false;
            OnConnected();
            return;
    }
}

// Decrypted bytes go into the receive buffer, as received bytes do without
// TLS. True when the layer stopped at its limit with more to give.
bool CSocketMaster::ReceiveTls() {
    // A pass served from the layer's own records makes no receive that would
    // clear the notification delivered: without this, the next could not be asked for.
    net::DeclineRead(socket_);
    const std::size_t before = recvBuffer_.size();
    const std::size_t limit = kTlsPieceBytes;
    const TlsLayer::ReadEnd end = tls_->ReadInto(recvBuffer_, limit);
    if (recvBuffer_.size() > before) {
        const auto total = static_cast<std::int32_t>(recvBuffer_.size());
        if (!Fire([total](CSocketMasterEvents& l) { l.DataArrival(total); })) return false;
    }
    switch (end) {
        case TlsLayer::ReadEnd::Full:
            net::NotifyReadAgain(socket_);  // the layer may hold records the socket no longer shows
            return true;
        case TlsLayer::ReadEnd::Waiting:
            return false;
        default:
            RaiseTlsEnd(end);
            return false;
    }
}

void CSocketMaster::RaiseTlsEnd(TlsLayer::ReadEnd end) {
    tlsEnd_.reset();
    if (end == TlsLayer::ReadEnd::Closed) {
        state_ = SocketState::Closing;
        Fire([](CSocketMasterEvents& l) { l.CloseSck(); });
        return;
    }
    ReportError(tls_->FailureNumber(), Src("PostSocket"), tls_->FailureText());
}

// Direct receive under TLS: the listener decrypts with ReceiveToFile, and an
// end the layer met meanwhile is raised once the listener's call returned.
void CSocketMaster::ReceiveTlsDirect() {
    if (!tlsEnd_ && !Fire([](CSocketMasterEvents& l) { l.DataArrival(0); })) return;
    if (tlsEnd_ && tls_ && state_ == SocketState::Connected) RaiseTlsEnd(*tlsEnd_);
}

// The kernel holds nothing more: the listener takes what the layer still
// holds until the end shows. When it takes nothing (it wants no more), the
// rest is read as without direct receive, which tells a close_notify from a cut.
void CSocketMaster::CloseTlsDirect() {
    const std::uint32_t generation = socketGeneration_;
    for (;;) {
        if (tlsEnd_) {
            RaiseTlsEnd(*tlsEnd_);
            return;
        }
        const std::uint64_t readsBefore = tlsDirectReads_;
        if (!Fire([](CSocketMasterEvents& l) { l.DataArrival(0); })) return;
        if (Released() || generation != socketGeneration_ || state_ != SocketState::Connected || !tls_) return;
        if (tlsEnd_) continue;
        if (tlsDirectReads_ == readsBefore) break;
    }
    EndTlsAtPeerClose();
}

void CSocketMaster::EndTlsAtPeerClose() {
    const std::uint32_t generation = socketGeneration_;
    bool more = true;
    while (more) {
        more = ReceiveTls();
        if (Released() || generation != socketGeneration_ || state_ != SocketState::Connected) return;
    }
    ReportError(ErrTlsTruncated, Src("PostSocket"),
                "The server ended the TLS stream without close_notify: the data may be cut short");
}

std::int64_t CSocketMaster::ReceiveTlsToFile(platform::files::FileHandle file, std::int64_t offset, std::int64_t maxLen,
                                             int* fileError) {
    *fileError = 0;
    if (tlsEnd_ || maxLen <= 0) return 0;
    static thread_local const std::unique_ptr<char[]> scratch = std::make_unique_for_overwrite<char[]>(kTlsDirectBytes);
    net::DeclineRead(socket_);  // as in ReceiveTls
    std::size_t got = 0;
    const TlsLayer::ReadEnd end =
        tls_->Read(scratch.get(), std::min(kTlsDirectBytes, static_cast<std::size_t>(maxLen)), &got);
    if (end != TlsLayer::ReadEnd::Waiting) {
        // More in the layer, or an end to raise: either way a notification must come.
        if (end != TlsLayer::ReadEnd::Full) tlsEnd_ = end;
        net::NotifyReadAgain(socket_);
    }
    if (got > 0 || tlsEnd_) ++tlsDirectReads_;
    if (got > 0 && !platform::files::WriteAt(file, scratch.get(), got, offset, fileError)) return -1;
    return static_cast<std::int64_t>(got);
}

// ---- sending ----

void CSocketMaster::SendData(DataValue Data) {
    KeepAlive keep(shared_from_this());
    if (protocol_ == SocketProtocol::TCP) {
        if (state_ != SocketState::Connected) Raise(ErrWrongState, "SendData", TextWrongState);
    } else {
        if (!SocketExists() || !BindInternal()) return;
        state_ = SocketState::Open;
    }
    const int kind = Data.Kind();
    if (kind != vbString && kind != vbByteArray && DataValue::Width(kind) == 0) {
        Raise(ErrUnsupportedVariant, "SendData", TextUnsupportedVariant);
    }
    if ((kind == vbString || kind == vbByteArray) && Data.Bytes().empty()) return;

    const bool wasEmpty = sendStart_ == sendBuffer_.size();
    if (wasEmpty) {
        sendStart_ = 0;
        if (kind == vbString || kind == vbByteArray) {
            sendBuffer_ = Data.TakeBytes();
        } else {
            sendBuffer_.clear();
            Data.EncodeTo(sendBuffer_);
        }
    } else {
        if (sendStart_ > 0) {
            sendBuffer_.erase(0, sendStart_);
            sendStart_ = 0;
        }
        Data.EncodeTo(sendBuffer_);
    }
    if (!wasEmpty) return;  // a send already waits for room; FD_WRITE flushes it all
    if (protocol_ == SocketProtocol::TCP) {
        SendBufferedData();
    } else {
        SendBufferedDataUDP();
    }
}

void CSocketMaster::SendBufferedData() {
    std::int32_t sent = 0;
    while (sendStart_ < sendBuffer_.size()) {
        const std::size_t left = sendBuffer_.size() - sendStart_;
        const std::size_t piece = sendSize_ > 0 ? std::min<std::size_t>(left, sendSize_) : left;
        long n = 0;
        if (tls_) {
            n = tls_->Write(sendBuffer_.data() + sendStart_, piece);
            if (n < 0) {
                ReportError(tls_->FailureNumber(), Src("SendBufferedData"), tls_->FailureText());
                return;
            }
            if (n == 0) {
                n = net::SocketError;
                net::SetLastError(platform::WSAEWOULDBLOCK);
            }
        } else {
            n = net::Send(socket_, sendBuffer_.data() + sendStart_, piece);
        }
        if (n == net::SocketError) {
            const int code = net::LastError();
            if (code == platform::WSAEWOULDBLOCK) {
                if (sent > 0) {
                    const auto remaining = static_cast<std::int32_t>(left);
                    Fire([sent, remaining](CSocketMasterEvents& l) { l.SendProgress(sent, remaining); });
                }
                return;
            }
            ReportError(code, Src("SendBufferedData"));
            return;
        }
        sent += static_cast<std::int32_t>(n);
        if (static_cast<std::size_t>(n) < left) {
            sendStart_ += static_cast<std::size_t>(n);
            continue;
        }
        sendBuffer_.clear();
        sendStart_ = 0;
        if (!Fire([sent](CSocketMasterEvents& l) { l.SendProgress(sent, 0); })) return;
        if (!Fire([](CSocketMasterEvents& l) { l.SendComplete(); })) return;
        sent = 0;
    }
}

void CSocketMaster::SendBufferedDataUDP() {
    std::uint32_t address = 0;
    bool dotted = false;
    address = net::ParseDottedAddress(remoteHost_, &dotted);
    if (!dotted && !net::LookupHost(remoteHost_, &address)) {
        const int code = net::LastError();
        sendBuffer_.clear();
        sendStart_ = 0;
        if (code == platform::WSAEAFNOSUPPORT) {
            Raise(platform::WSAEAFNOSUPPORT, "SendBufferedDataUDP", "Address family not supported by protocol family.");
        }
        Raise(ErrBadArgument, "SendBufferedDataUDP", TextInvalidArgument);
    }
    std::string datagram;
    datagram.swap(sendBuffer_);
    if (sendStart_ > 0) datagram.erase(0, sendStart_);
    sendStart_ = 0;
    const net::Endpoint to{address, static_cast<std::uint16_t>(remotePort_)};
    if (net::SendTo(socket_, datagram.data(), datagram.size(), to) == net::SocketError) {
        ReportError(net::LastError(), Src("SendBufferedDataUDP"));
    }
}

// ---- receiving ----

long CSocketMaster::RecvDataToBuffer() {
    // Received straight into the buffer's own storage. Without a way to grow a
    // string uninitialised, the room is cut to what is waiting so that the
    // zero-filling stays as small as the data.
    std::size_t room = recvSize_ > 0 ? static_cast<std::size_t>(recvSize_) : 65536;
    const long waiting = net::PendingBytes(socket_);
    if (waiting >= 0) room = std::min(room, static_cast<std::size_t>(std::max(waiting, 1L)));
    const std::size_t old = recvBuffer_.size();
    recvBuffer_.resize(old + room);
    const long n = net::Recv(socket_, recvBuffer_.data() + old, room);
    if (n == net::SocketError) {
        const int code = net::LastError();
        recvBuffer_.resize(old);
        state_ = SocketState::Error;
        throw SocketException(code, Src("RecvDataToBuffer"), WinsockErrorText(code));
    }
    recvBuffer_.resize(old + static_cast<std::size_t>(n));
    return n;
}

void CSocketMaster::CheckReadState(const char* procedure) const {
    const bool ok = protocol_ == SocketProtocol::TCP
                        ? state_ == SocketState::Connected || (holding_ && std::string_view(procedure) == "GetData")
                        : state_ == SocketState::Open;
    if (!ok) Raise(ErrWrongState, procedure, TextWrongState);
}

void CSocketMaster::HoldReceive(bool held) {
    receiveHeld_ = held;
    if (held || !readWhileHeld_) return;
    readWhileHeld_ = false;
    if (socket_ != net::InvalidSocket) net::NotifyReadAgain(socket_);
}

std::int64_t CSocketMaster::ReceiveToFile(platform::files::FileHandle file, std::int64_t offset, std::int64_t maxLen,
                                          int* fileError) {
    CheckReadState("ReceiveToFile");
    if (tls_) return ReceiveTlsToFile(file, offset, maxLen, fileError);
    const long n = net::RecvToFile(socket_, file, offset, static_cast<std::size_t>(maxLen), fileError);
    if (n == net::SocketError) {
        if (*fileError != 0) return -1;
        const int code = net::LastError();
        if (code == platform::WSAEWOULDBLOCK) return 0;
        state_ = SocketState::Error;
        throw SocketException(code, Src("ReceiveToFile"), WinsockErrorText(code));
    }
    return n;
}

void CSocketMaster::GetData(DataValue& Data, std::optional<int> varType, std::optional<VariantArg> maxLen) {
    ReadCall(Data, false, varType, std::move(maxLen));
}

void CSocketMaster::PeekData(DataValue& Data, std::optional<int> varType, std::optional<VariantArg> maxLen) {
    ReadCall(Data, true, varType, std::move(maxLen));
}

void CSocketMaster::ReadCall(DataValue& Data, bool peek, std::optional<int> varType,
                             std::optional<VariantArg> maxLen) {
    const char* procedure = peek ? "PeekData" : "GetData";
    CheckReadState(procedure);
    const std::int32_t available = protocol_ == SocketProtocol::TCP ? static_cast<std::int32_t>(recvBuffer_.size())
                                                                    : PendingByteCount();
    if (protocol_ == SocketProtocol::UDP && available == 0) return;
    std::optional<std::int64_t> length;
    if (maxLen) {
        const auto number = maxLen->Numeric();
        if (!number) {
            length = available;
        } else {
            if (*number < 0) Raise(ErrBadArgument, procedure, TextBadArgument);
            length = maxLen->Whole().value_or(available);
        }
    }
    RecvData(Data, peek, varType, length);
}

void CSocketMaster::RecvData(DataValue& Data, bool peek, std::optional<int> varType, std::optional<std::int64_t> maxLen) {
    const bool tcp = protocol_ == SocketProtocol::TCP;
    const std::size_t available = tcp ? recvBuffer_.size() : static_cast<std::size_t>(PendingByteCount());
    const int kind = !Data.IsEmpty() ? Data.Kind() : varType.value_or(vbByteArray);
    const auto make = [kind](std::string bytes) {
        return kind == vbString ? DataValue::Text(std::move(bytes)) : DataValue::ByteArray(std::move(bytes));
    };

    int error = 0;
    if (kind == vbString || kind == vbByteArray) {
        std::size_t size = available;
        if (maxLen) {
            if (!tcp && *maxLen == 0) {
                Data = DataValue::ByteArray({});
                DiscardDatagram();
                Raise(platform::WSAEMSGSIZE, "RecvData", "Message too long.");
            }
            if (*maxLen == 0) size = 0;
            else size = std::min<std::size_t>(available, static_cast<std::size_t>(*maxLen));
        }
        if (size == 0) {
            Data = make({});
            return;
        }
        std::string bytes = Data.TakeBytes();  // its storage is reused
        error = ReceiveBytes(size, peek, bytes);
        Data = make(std::move(bytes));
    } else if (const int width = DataValue::Width(kind); width > 0) {
        if (available < static_cast<std::size_t>(width)) return;
        std::string bytes;
        error = ReceiveBytes(static_cast<std::size_t>(width), peek, bytes);
        if (auto value = DataValue::Decode(kind, bytes)) Data = std::move(*value);
    } else {
        Raise(ErrUnsupportedVariant, "RecvData", TextUnsupportedVariant);
    }
    if (error != 0) throw SocketException(error, Src("RecvData"), WinsockErrorText(error));
}

int CSocketMaster::ReceiveBytes(std::size_t size, bool peek, std::string& out) {
    if (protocol_ == SocketProtocol::TCP) {
        if (!peek && size >= recvBuffer_.size()) {
            // The whole buffer changes hands; the caller's old storage becomes ours.
            out.swap(recvBuffer_);
            recvBuffer_.clear();
        } else {
            out.assign(recvBuffer_, 0, size);
            if (!peek) recvBuffer_.erase(0, size);
        }
        return 0;
    }
    out.resize(size);
    net::Endpoint from;
    const long n = net::RecvFrom(socket_, out.data(), size, peek, &from);
    int error = 0;
    if (n == net::SocketError) {
        error = net::LastError();
        if (error != platform::WSAEMSGSIZE) out.clear();
    } else {
        out.resize(static_cast<std::size_t>(n));
    }
    if (!peek) ++datagramsRead_;
    remotePort_ = from.port;
    remoteHostIP_ = net::DottedText(from.address);
    remoteHost_.clear();
    return error;
}

std::int32_t CSocketMaster::PendingByteCount() const {
    const long n = net::PendingBytes(socket_);
    return n < 0 ? 0 : static_cast<std::int32_t>(n);
}

void CSocketMaster::DiscardDatagram() {
    char byte = 0;
    net::Recv(socket_, &byte, 1);
    ++datagramsRead_;
}

// ---- listening and accepting ----

void CSocketMaster::Listen() {
    KeepAlive keep(shared_from_this());
    if (state_ != SocketState::Closed && state_ != SocketState::Open) {
        Raise(ErrInvalidOperation, "Listen", TextInvalidOperation);
    }
    if (!SocketExists() || !BindInternal()) return;
    if (net::Listen(socket_, 5) == net::SocketError) RaiseLastError(Src("Listen"));
    state_ = SocketState::Listening;
}

void CSocketMaster::OnAccept() {
    net::Endpoint peer;
    const net::Socket s = net::Accept(socket_, &peer);
    if (s == net::InvalidSocket) {
        ReportError(net::LastError(), Src("PostSocket"));
        return;
    }
    try {
        RegisterAcceptedSocket(s);
    } catch (...) {
        net::CloseSocket(s);
        UnregisterSocket(s);
        throw;
    }
    const std::int32_t savedPort = remotePort_;
    const std::string savedIP = remoteHostIP_;
    const std::string savedHost = remoteHost_;
    ReadPeerAddress(s);
    auto settle = [&] {
        if (state_ == SocketState::Listening) {
            remotePort_ = savedPort;
            remoteHostIP_ = savedIP;
            remoteHost_ = savedHost;
        }
        if (IsAcceptedSocketRegistered(s)) {  // nobody took it: reject
            net::CloseSocket(s);
            UnregisterSocket(s);
            UnregisterAcceptedSocket(s);
        }
    };
    try {
        if (listener_ != nullptr) listener_->ConnectionRequest(s);
    } catch (...) {
        // A handler that failed took nothing over: the connection is
        // rejected and its holding object released all the same.
        settle();
        throw;
    }
    settle();
}

void CSocketMaster::Accept(std::int32_t requestID) {
    KeepAlive keep(shared_from_this());
    if (state_ != SocketState::Closed) Raise(ErrInvalidOperation, "Accept", TextInvalidOperation);
    socket_ = requestID;
    ++socketGeneration_;
    protocol_ = SocketProtocol::TCP;
    try {
        ProcessOptions();
    } catch (...) {
        // Not a socket we may keep: never close a handle that is not ours.
        socket_ = net::InvalidSocket;
        sendSize_ = recvSize_ = 0;
        throw;
    }
    if (!IsAcceptedSocketRegistered(requestID)) {
        if (!IsSocketRegistered(requestID)) {
            holding_ = true;
            state_ = SocketState::Connected;
            ReadLocalAddress(socket_);
            RegisterSocket(requestID, this, false);
            return;
        }
        socket_ = net::InvalidSocket;
        sendSize_ = recvSize_ = 0;
        Raise(ErrWrongState, "Accept", TextWrongState);
    }
    const std::shared_ptr<CSocketMaster> holder = GetAcceptedSocketObject(requestID);
    UnregisterAcceptedSocket(requestID);
    ReadLocalAddress(socket_);
    ReadPeerAddress(socket_);
    state_ = SocketState::Connected;
    if (holder->BytesReceived() > 0) {
        DataValue taken = DataValue::ByteArray({});
        holder->GetData(taken);
        recvBuffer_ = taken.TakeBytes();
    }
    ReassignSocket(requestID, this);
    if (!recvBuffer_.empty()) {
        const auto total = static_cast<std::int32_t>(recvBuffer_.size());
        if (!Fire([total](CSocketMasterEvents& l) { l.DataArrival(total); })) return;
    }
    if (holder->State() == SocketState::Closing) {
        state_ = SocketState::Closing;
        Fire([](CSocketMasterEvents& l) { l.CloseSck(); });
    }
}

// ---- closing ----

void CSocketMaster::CloseSck() {
    if (socket_ == net::InvalidSocket) return;
    if (tls_ && state_ == SocketState::Connected) tls_->Shutdown();
    tls_.reset();
    tlsContext_.reset();
    tlsHandshaking_ = false;
    tlsEnd_.reset();
    state_ = SocketState::Closing;
    CancelPendingResolutions();
    DestroySocket();
    boundPort_ = 0;
    remoteHostIP_.clear();
    CloseAttemptsExcept(net::InvalidSocket);
    std::string().swap(recvBuffer_);
    std::string().swap(sendBuffer_);
    sendStart_ = 0;
    sendSize_ = 0;
    recvSize_ = 0;
    state_ = SocketState::Closed;
}

void CSocketMaster::DestroySocket() {
    directReceive_ = false;  // a new connection starts with its header
    receiveHeld_ = readWhileHeld_ = false;
    if (net::CloseSocket(socket_) == net::SocketError) {
        state_ = SocketState::Error;
        RaiseLastError(Src("DestroySocket"));
    }
    UnregisterSocket(socket_);
    socket_ = net::InvalidSocket;
    ++socketGeneration_;
}

void CSocketMaster::CancelPendingResolutions() {
    activeRequest_ = 0;
    // A request whose cancel fails has its reply on the way; its entry stays
    // and CompleteResolution consumes the reply.
    std::erase_if(pendingResolutions_, [](const auto& entry) {
        if (net::CancelAsyncRequest(entry.second) != 0) return false;
        UnregisterResolution(entry.second);
        return true;
    });
    if (pendingResolutions_.empty()) resolutionBuffer_.reset();
}

// ---- addresses ----

void CSocketMaster::ReadLocalAddress(net::Socket s) {
    net::SocketAddress local;
    if (net::GetLocalAddress(s, &local) == net::SocketError) {
        boundPort_ = 0;
        localIP_.clear();
        return;
    }
    boundPort_ = local.Port();
    localIP_ = net::AddressText(local);
}

void CSocketMaster::ReadPeerAddress(net::Socket s) {
    net::SocketAddress peer;
    remoteHost_.clear();
    if (net::GetPeerAddress(s, &peer) == net::SocketError) {
        remotePort_ = 0;
        remoteHostIP_.clear();
        return;
    }
    remotePort_ = peer.Port();
    remoteHostIP_ = net::AddressText(peer);
}

std::int32_t CSocketMaster::ReadBoundPort(net::Socket s) const {
    net::SocketAddress local;
    if (net::GetLocalAddress(s, &local) == net::SocketError) return -1;
    return local.Port();
}

}  // namespace sockets
