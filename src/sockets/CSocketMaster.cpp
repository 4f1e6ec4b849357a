/*
 * Drives one TCP or UDP socket by notifications. Connect binds the socket, resolves a host name if
 * need be and hands the candidate addresses to attempts_; the socket's events come back through
 * HandleMessage to PostSocket. The socket that wins gets a stack of transports, which must finish
 * opening before the listener hears Connect; after that, data goes through recvBuffer_ or straight
 * into a file. state_ decides which calls and events count, and socketGeneration_ tells code
 * returning from a listener whether its socket is still the current one. CloseSck clears the
 * connection so that the object can connect again.
 */
#include "sockets/CSocketMaster.h"

#include <algorithm>
#include <new>

#include "platform/ErrorCodes.h"
#include "platform/MessageBox.h"
#include "sockets/CSocketMasterSource.h"
#include "sockets/TcpTransport.h"
#include "sockets/TlsLayer.h"
#include "sockets/modSocketMaster.h"

namespace sockets {

namespace net = platform::net;
using namespace modSocketMaster;
using socket_master::Raise;
using socket_master::Src;

// The object must be owned by a shared_ptr, because Connect, Bind and others call
// shared_from_this, which throws without one.
std::shared_ptr<CSocketMaster> CSocketMaster::Create() { return std::make_shared<CSocketMaster>(Passkey{}); }

// Bytes handed on per DataArrival by a transport that holds more than the
// socket shows (decrypted ones): two records' worth keeps the events few,
// and ten connections' buffers within about a MiB.
constexpr std::size_t kPieceBytes = 32 * 1024;

CSocketMaster::CSocketMaster(Passkey) { InitiateProcesses(); }

// The transport goes before the socket it works on. Both calls that can throw are wrapped, since
// an exception leaving a destructor ends the program.
CSocketMaster::~CSocketMaster() {
    transport_.reset();
    try {
        CancelPendingResolutions();
    } catch (...) {
    }
    // What is left here are requests whose cancel failed; unregistering them keeps a late reply
    // from being routed to a destroyed object.
    for (const auto& [key, request] : pendingResolutions_) UnregisterResolution(request);
    attempts_.CloseExcept(net::InvalidSocket);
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

// Compares the number of shared owners with keepAlives_: with one guard in place, a count of 1
// means that nobody outside holds the object any more, while 2 means that somebody still does.
bool CSocketMaster::Released() const { return weak_from_this().use_count() <= keepAlives_; }

void CSocketMaster::ReportError(int code, const std::string& source) { ReportError(code, source, WinsockErrorText(code)); }

// The state is set before the event, so the listener sees Error and may close from inside the
// call. cancelDisplay starts true, so a box appears only if the listener turns it off, and it
// shows the original text, not the copy handed to the listener.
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
    // For UDP the peer may be changed while the socket is open, as no connection is tied to it.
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
    // When connected, this is the address ReadLocalAddress took from the socket; otherwise the
    // machine's own name is looked up.
    if (state_ == SocketState::Connected) return localIP_;
    std::uint32_t address = 0;
    if (!net::LookupHost(LocalHostName(), &address)) RaiseLastError(Src("GetLocalIP"));
    return net::DottedText(address);
}

std::string CSocketMaster::LocalHostName() const {
    bool ok = false;
    std::string name = net::LocalHostName(&ok);
    if (!ok) RaiseLastError(Src("GetLocalHostName"));
    // Cuts at the first NUL; when there is none, find returns npos and the whole name is kept.
    return name.substr(0, name.find('\0'));
}

std::int32_t CSocketMaster::BytesReceived() const {
    // TCP counts what has already been moved into recvBuffer_; bytes still in the kernel or the
    // transport are not included.
    if (protocol_ == SocketProtocol::TCP) return static_cast<std::int32_t>(recvBuffer_.size());
    return PendingByteCount();
}

// ---- creating, binding, connecting ----

void CSocketMaster::Connect(std::optional<std::string> RemoteHost, std::optional<VariantArg> RemotePort) {
    // Holds the object until the method returns, even if a listener called on the way drops the
    // last outside owner.
    KeepAlive keep(shared_from_this());
    if (state_ != SocketState::Closed) Raise(ErrInvalidOperation, "Connect", TextInvalidOperation);
    if (RemoteHost) remoteHost_ = std::move(*RemoteHost);
    if (RemotePort) {
        if (!RemotePort->Numeric()) Raise(ErrUnsupportedVariant, "Connect", TextUnsupportedVariant);
        const auto port = RemotePort->Whole();
        // Port 0 is refused here, although SetRemotePort accepts it.
        if (!port || *port < 1 || *port > 65535) Raise(ErrBadArgument, "Connect", TextBadArgument);
        remotePort_ = static_cast<std::int32_t>(*port);
    }
    if (!SocketExists()) return;
    if (!BindInternal()) return;
    if (protocol_ == SocketProtocol::UDP) {
        // UDP has no handshake to wait for, so the socket is usable at once and no Connect event
        // follows.
        state_ = SocketState::Open;
        return;
    }
    net::SocketAddress numeric;
    // A numeric address needs no look-up and becomes the only candidate.
    if (net::ParseNumericAddress(remoteHost_, static_cast<std::uint16_t>(remotePort_), &numeric)) {
        BeginAttempts({numeric});
        return;
    }
    ResolveIfHostname(remoteHost_);
}

// Creates the socket on first need. It starts as IPv4; UsePrimaryFamily swaps it when a candidate
// is of another family. A failure to create is reported to the listener, while a failure to read
// the options throws.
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
    // One datagram is the unit for UDP, so its largest size serves as both the send and the
    // receive size.
    if (net::GetMaxMessageSize(socket_, &size) == net::SocketError) RaiseLastError(Src("ProcessOptions"));
    sendSize_ = size;
    recvSize_ = size;
}

void CSocketMaster::Bind(std::optional<VariantArg> LocalPort, std::optional<std::string> LocalIP) {
    KeepAlive keep(shared_from_this());
    if (state_ != SocketState::Closed) Raise(ErrInvalidOperation, "Bind", TextInvalidOperation);
    // Only Bind moves on to Open; Connect calls BindInternal too but sets its own state
    // afterwards.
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
    // A port asked for is remembered in localPort_. With 0 the system picks one, say 50123, which
    // goes into boundPort_ only, so localPort_ stays 0 and the next connection can get a different
    // port.
    if (port != 0) {
        localPort_ = port;
    } else {
        const std::int32_t bound = ReadBoundPort(socket_);
        if (bound == -1) RaiseLastError(Src("BindInternal"));
        boundPort_ = bound;
    }
    return true;
}

// Returns the address at once for dotted text. Otherwise it starts a look-up and returns nothing;
// CompleteResolution carries on when the reply comes. Nothing is also returned when the look-up
// cannot start, which the listener has then been told through ReportError.
std::optional<std::uint32_t> CSocketMaster::ResolveIfHostname(const std::string& host) {
    bool dotted = false;
    const std::uint32_t address = net::ParseDottedAddress(host, &dotted);
    if (dotted) return address;
    state_ = SocketState::ResolvingHost;
    // Asked for without throwing, so that a lack of memory sets the Error state and raises the
    // socket's own error.
    resolutionBuffer_.reset(new (std::nothrow) net::HostEntry{});
    if (!resolutionBuffer_) {
        state_ = SocketState::Error;
        Raise(ErrOutOfMemory, "ResolveIfHostname", TextOutOfMemory);
    }
    // The resolver is given a pointer into resolutionBuffer_, so the buffer must stay allocated
    // until the reply or a successful cancel.
    const net::RequestHandle request = StartHostResolution(host, resolutionBuffer_.get(), this);
    if (request != 0) {
        pendingResolutions_.emplace_back("R" + std::to_string(request), request);
        activeRequest_ = request;
    } else {
        // Read before the buffer is freed, in case freeing changes the last error.
        const int code = net::LastError();
        resolutionBuffer_.reset();
        ReportError(code, Src("ResolveIfHostname"));
    }
    return std::nullopt;
}

// The request is crossed off first, even when its reply turns out to be stale, so that no entry
// outlives its reply.
void CSocketMaster::CompleteResolution(net::RequestHandle request, int error) {
    const std::string key = "R" + std::to_string(request);
    std::erase_if(pendingResolutions_, [&](const auto& entry) { return entry.first == key; });
    UnregisterResolution(request);
    // A late reply to a request cancelled too late must not drive a newer connection.
    if (state_ != SocketState::ResolvingHost || request != activeRequest_) return;
    activeRequest_ = 0;
    // A look-up that succeeds without a single address is treated as a failure; there would be
    // nothing to try.
    if (error == 0 && resolutionBuffer_->addressCount == 0) error = platform::WSANO_DATA;
    if (error != 0) {
        resolutionBuffer_.reset();
        ReportError(error, Src("ConnectToIP"));
        return;
    }
    state_ = SocketState::HostResolved;
    std::vector<net::SocketAddress> candidates;
    for (std::uint32_t i = 0; i < resolutionBuffer_->addressCount; ++i) {
        // The resolver's addresses carry no useful port, so each candidate gets the remote one;
        // their order is kept.
        candidates.push_back(resolutionBuffer_->addresses[i].WithPort(static_cast<std::uint16_t>(remotePort_)));
    }
    resolutionBuffer_.reset();
    BeginAttempts(std::move(candidates));
}

void CSocketMaster::BeginAttempts(std::vector<net::SocketAddress> candidates) {
    // Set before Launch, so that an Error state set through AttemptsFailed is not overwritten.
    state_ = SocketState::Connecting;
    attempts_.Begin(std::move(candidates), localPort_);
    attempts_.Launch("ConnectToIP");
}

// Lends the object's own socket to an attempt, replacing it first if it is of the wrong family.
net::Socket CSocketMaster::PrimarySocket(int family) {
    UsePrimaryFamily(family);
    return socket_;
}

void CSocketMaster::RegisterAttempt(net::Socket s) { RegisterSocket(s, this, true); }

void CSocketMaster::ForgetAttempt(net::Socket s) { UnregisterSocket(s); }

void CSocketMaster::AttemptsFailed(int error, const char* source) { ReportError(error, Src(source)); }

void CSocketMaster::NextAttemptDue() {
    // lock gives null once the last owner is gone, where shared_from_this would throw.
    const std::shared_ptr<CSocketMaster> self = weak_from_this().lock();
    if (!self) return;
    KeepAlive keep(self);
    try {
        // An attempt that falls due after a success, a failure or a close is dropped by this
        // check.
        if (state_ == SocketState::Connecting) attempts_.Launch("ConnectToIP");
    } catch (...) {
    }
}

// A socket cannot change its family, so a new one takes the old one's place, and with it the
// registration, the generation and the buffer sizes.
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
    // The new socket does not inherit the bind made on the old one, so an IPv6 one is bound again
    // to the wildcard address and the same local port, 0 still meaning any.
    if (family == AF_INET6) {
        net::ParseNumericAddress("::", static_cast<std::uint16_t>(localPort_), &local);
        if (net::BindAddress(s, local) == net::SocketError) RaiseLastError(Src("BindInternal"));
    }
    boundPort_ = ReadBoundPort(s);
}

// The winner of the attempts becomes the object's socket.
void CSocketMaster::AdoptWinner(net::Socket winner) {
    // If the object's own socket won, there is nothing to swap.
    if (winner == socket_ || winner == net::InvalidSocket) return;
    net::CloseSocket(socket_);
    UnregisterSocket(socket_);
    socket_ = winner;
    ++socketGeneration_;
    // The sizes stored so far belong to the closed socket; BuildTransport needs those of the
    // winner.
    ProcessOptions();
}

// ---- notifications ----

void CSocketMaster::WndProc(platform::WindowHandle, std::uint32_t uMsg, platform::WParam wParam,
                            platform::LParam lParam) {
    KeepAlive keep(shared_from_this());
    HandleMessage(uMsg, wParam, lParam);
}

// Turns the raw pointer back into an owner and drops the message if the object is already going
// away. Unlike WndProc, it lets no exception through to its caller.
void CSocketMaster::RouteMessage(CSocketMaster* identity, platform::WindowHandle, std::uint32_t uMsg,
                                 platform::WParam wParam, platform::LParam lParam) {
    std::shared_ptr<CSocketMaster> self = identity->weak_from_this().lock();
    if (!self) return;
    // Taken before self is moved into the guard, which leaves self null.
    CSocketMaster& object = *self;
    KeepAlive keep(std::move(self));
    try {
        object.HandleMessage(uMsg, wParam, lParam);
    } catch (...) {
        // A failure while handling a notification ends that handling only.
    }
}

void CSocketMaster::HandleMessage(std::uint32_t uMsg, platform::WParam wParam, platform::LParam lParam) {
    // The low word carries the event and the high word the error. With Winsock's numbers,
    // 0x274D0010 means event 0x10, a connect, that failed with 0x274D = 10061, connection refused.
    const auto bits = static_cast<std::int32_t>(static_cast<std::uint32_t>(lParam));
    if (uMsg == ResolutionMessage) {
        CompleteResolution(static_cast<net::RequestHandle>(wParam), HiWord(bits));
    } else if (uMsg == SocketMessage) {
        PostSocket(static_cast<net::Socket>(wParam), LoWord(bits), HiWord(bits));
    }
}


// Connect results during the attempts are settled first, then errors, then the event itself. Any
// other event from a socket that is not the current one is dropped.
void CSocketMaster::PostSocket(net::Socket s, int event, int error) {
    // While attempts run, the object's own socket can be one of the candidates, so its result goes
    // to attempts_ as well.
    const bool attempt = s != socket_ || (state_ == SocketState::Connecting && attempts_.Active());
    if (event == net::FD_CONNECT && state_ == SocketState::Connecting && attempt) {
        // False means that this result does not yield a connection to adopt, so the object's state
        // is left to attempts_.
        if (!attempts_.OnConnect(s, socket_, error)) return;
        AdoptWinner(s);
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
            // A repeated connect event while the layers are still opening must not build a second
            // transport.
            if (state_ != SocketState::Connecting || opening_) return;
            ReadLocalAddress(socket_);
            ReadPeerAddress(socket_);
            BuildTransport();
            OpenTransport();
            return;
        case net::FD_WRITE:
            // During opening the transport may be waiting to read or to write, so both events push
            // it on, and no data reaches the listener yet.
            if (opening_) {
                ContinueOpening();
                return;
            }
            // sendStart_ marks the first unsent byte; when it equals the buffer's size, nothing is
            // waiting.
            if (state_ != SocketState::Connected || sendStart_ == sendBuffer_.size()) return;
            if (protocol_ == SocketProtocol::TCP) {
                SendBufferedData();
            } else {
                SendBufferedDataUDP();
            }
            return;
        case net::FD_READ:
            if (opening_) {
                ContinueOpening();
                return;
            }
            if (protocol_ == SocketProtocol::TCP) {
                if (state_ != SocketState::Connected) return;
                // The data stays where it is, and the flag makes HoldReceive ask for the
                // notification again on release.
                if (receiveHeld_) {
                    readWhileHeld_ = true;
                    net::DeclineRead(socket_);
                    return;
                }
                // The listener may close or reconnect inside DataArrival; a changed number shows
                // that the rest no longer concerns this socket.
                const std::uint32_t generation = socketGeneration_;
                // Bytes already in recvBuffer_ came earlier, so direct receive waits until the
                // listener has emptied it; otherwise data would be taken out of order.
                if (directReceive_ && recvBuffer_.empty()) {
                    ReceiveDirect();
                } else {
                    ReceiveBuffered();
                }
                // A close the transport could not take then is handled after the data before it.
                if (peerCloseLater_ && !Released() && generation == socketGeneration_ &&
                    state_ == SocketState::Connected) {
                    peerCloseLater_ = false;
                    OnPeerClose();
                }
            } else {
                if (state_ != SocketState::Open) return;
                const std::int32_t size = PendingByteCount();
                // The counter shows whether the listener read a datagram during the event. A size
                // of 0 raises no event, so an empty datagram goes straight to the discard.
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
            if (opening_) {
                ContinueOpening();  // reads the end and fails
                return;
            }
            if (state_ != SocketState::Connected) return;
            OnPeerClose();
            return;
        default:
            return;
    }
}

void CSocketMaster::OnPeerClose() {
    // Held reads wait for the listener's budget: what the peer sent before
    // its close is read then, at the pace the listener asked for.
    if (receiveHeld_) {
        // Both flags are needed: readWhileHeld_ brings a read notification on release, and
        // peerCloseLater_ makes that read handle the close afterwards.
        peerCloseLater_ = true;
        readWhileHeld_ = true;
        return;
    }
    // The transport knows whether data can still be inside it. Final ends at once, Drain first
    // hands over what is left, and Later puts the close off until after the next read.
    switch (transport_->AtPeerClose()) {
        case Transport::PeerClose::Final:
            state_ = SocketState::Closing;
            Fire([](CSocketMasterEvents& l) { l.CloseSck(); });
            return;
        case Transport::PeerClose::Drain:
            if (directReceive_ && recvBuffer_.empty()) {
                CloseDirect();
            } else {
                DrainAtPeerClose();
            }
            return;
        case Transport::PeerClose::Later:
            peerCloseLater_ = true;  // a read notification follows
            return;
    }
}

void CSocketMaster::OnConnected() {
    // Set before the event, so that the listener finds a connected socket when it sends from
    // inside it.
    state_ = SocketState::Connected;
    Fire([](CSocketMasterEvents& l) { l.Connect(); });
}

// ---- the transport ----

void CSocketMaster::StartTls(std::shared_ptr<TlsClientContext> context, std::string serverName) {
    KeepAlive keep(shared_from_this());
    if (!context) Raise(ErrBadArgument, "StartTls", TextBadArgument);
    // Allowed while closed, when TLS starts with the next connection, or while connected, when the
    // running connection is upgraded. TLS cannot be put on top of TLS.
    if (protocol_ != SocketProtocol::TCP || (tlsContext_ && transport_) ||
        (state_ != SocketState::Closed && state_ != SocketState::Connected)) {
        Raise(ErrInvalidOperation, "StartTls", TextInvalidOperation);
    }
    tlsContext_ = std::move(context);
    tlsServerName_ = std::move(serverName);
    if (state_ == SocketState::Connected) {
        // Back to Connecting until the handshake is done, so the listener gets a second Connect
        // event when the upgrade succeeds.
        state_ = SocketState::Connecting;
        transport_ = std::make_unique<TlsLayer>(std::move(transport_), socket_, tlsContext_, tlsServerName_, remotePort_);
        OpenTransport();
    }
}

bool CSocketMaster::TlsResumed() const { return transport_ && transport_->Resumed(); }

void CSocketMaster::AddLayer(LayerMaker make) {
    if (!make) Raise(ErrBadArgument, "AddLayer", TextBadArgument);
    if (state_ != SocketState::Closed) Raise(ErrInvalidOperation, "AddLayer", TextInvalidOperation);
    layers_.push_back(std::move(make));
}

// Each layer wraps the one before it: with layers A and B added in that order, the result is TLS
// around B around A around TCP. Outgoing data thus passes TLS first and TCP last.
void CSocketMaster::BuildTransport() {
    transport_ = std::make_unique<TcpTransport>(socket_, recvSize_);
    for (const LayerMaker& make : layers_) transport_ = make(std::move(transport_), socket_);
    if (tlsContext_) {
        transport_ = std::make_unique<TlsLayer>(std::move(transport_), socket_, tlsContext_, tlsServerName_, remotePort_);
    }
}

void CSocketMaster::OpenTransport() {
    end_.reset();
    opening_ = true;
    ContinueOpening();
}

// Called again on each read, write or close event until the transport reports Done or Failed.
// opening_ is cleared before the listener is called, so that later events are treated as ordinary
// traffic.
void CSocketMaster::ContinueOpening() {
    switch (transport_->Open()) {
        case Transport::Progress::Waiting:
            return;
        case Transport::Progress::Failed:
            opening_ = false;
            ReportError(transport_->FailureNumber(), Src("PostSocket"), transport_->FailureText());
            return;
        case Transport::Progress::Done:
            opening_ = false;
            OnConnected();
            return;
    }
}

template <class Read>
auto CSocketMaster::ReadStream(const char* procedure, Read read) {
    // Runs a read and, if it throws, marks the socket as failed and names the procedure as the
    // source. The exception is caught by reference, so the plain throw passes on the changed one.
    try {
        return read();
    } catch (SocketException& e) {
        state_ = SocketState::Error;
        e.Source = Src(procedure);
        throw;
    }
}

// Returns true when another read may bring more at once, which is what DrainAtPeerClose loops on.
// False covers a transport that waits, an end already raised and a listener call after which
// reading must stop.
bool CSocketMaster::ReceiveBuffered() {
    const std::size_t before = recvBuffer_.size();
    const Transport::ReadEnd end =
        ReadStream("RecvDataToBuffer", [this] { return transport_->ReadInto(recvBuffer_, kPieceBytes); });
    if (recvBuffer_.size() > before) {
        // The event carries the buffer's whole content, not just the new part: 100 bytes left
        // unread and 50 new ones are announced as 150.
        const auto total = static_cast<std::int32_t>(recvBuffer_.size());
        if (!Fire([total](CSocketMasterEvents& l) { l.DataArrival(total); })) return false;
    }
    switch (end) {
        case Transport::ReadEnd::Full:
            net::NotifyReadAgain(socket_);  // the transport may hold data the socket no longer shows
            return true;
        case Transport::ReadEnd::Waiting:
            return false;
        default:
            RaiseEnd(end);
            return false;
    }
}

// A proper close becomes a CloseSck event, while any other end becomes an error with the
// transport's own text. end is passed by value, so clearing end_ first does not disturb it and the
// same end is not raised twice.
void CSocketMaster::RaiseEnd(Transport::ReadEnd end) {
    end_.reset();
    if (end == Transport::ReadEnd::Closed) {
        state_ = SocketState::Closing;
        Fire([](CSocketMasterEvents& l) { l.CloseSck(); });
        return;
    }
    ReportError(transport_->FailureNumber(), Src("PostSocket"), transport_->FailureText());
}

// Direct receive: the listener takes the data with ReceiveToFile, and an end
// the transport met meanwhile is raised once the listener's call returned.
void CSocketMaster::ReceiveDirect() {
    // The size is given as 0 because nothing has been read yet; the listener is expected to call
    // ReceiveToFile. With an end already stored there is nothing more to offer.
    if (!end_ && !Fire([](CSocketMasterEvents& l) { l.DataArrival(0); })) return;
    // Checked again, as the listener may have closed the socket or released the transport
    // meanwhile.
    if (end_ && transport_ && state_ == SocketState::Connected) RaiseEnd(*end_);
}

// The kernel holds nothing more: the listener takes what the transport still
// holds until the end shows. When it takes nothing (it wants no more), the
// rest is read as without direct receive, which tells a proper end from a cut.
void CSocketMaster::CloseDirect() {
    const std::uint32_t generation = socketGeneration_;
    for (;;) {
        if (end_) {
            RaiseEnd(*end_);
            return;
        }
        // If the counter stands still over a DataArrival, the listener took nothing; without this
        // test the loop would offer the same data forever.
        const std::uint64_t readsBefore = directReads_;
        if (!Fire([](CSocketMasterEvents& l) { l.DataArrival(0); })) return;
        if (Released() || generation != socketGeneration_ || state_ != SocketState::Connected || !transport_) return;
        if (end_) continue;
        if (directReads_ == readsBefore) break;
    }
    DrainAtPeerClose();
}

// Each round reads at most 32 KiB, so 100 KiB still held take at least four rounds. An end met on
// the way changes the state, which stops the loop before the error below.
void CSocketMaster::DrainAtPeerClose() {
    const std::uint32_t generation = socketGeneration_;
    bool more = true;
    while (more) {
        more = ReceiveBuffered();
        if (Released() || generation != socketGeneration_ || state_ != SocketState::Connected) return;
    }
    // Still connected: no end of the transport's own came before the TCP end.
    ReportError(transport_->FailureNumber(), Src("PostSocket"), transport_->FailureText());
}

// On release, a new notification is requested only if a read was turned away during the hold;
// otherwise the next data announces itself.
void CSocketMaster::HoldReceive(bool held) {
    receiveHeld_ = held;
    if (held || !readWhileHeld_) return;
    readWhileHeld_ = false;
    if (socket_ != net::InvalidSocket) net::NotifyReadAgain(socket_);
}

std::int64_t CSocketMaster::ReceiveToFile(platform::files::FileHandle file, std::int64_t offset, std::int64_t maxLen,
                                          int* fileError) {
    CheckReadState("ReceiveToFile");
    *fileError = 0;
    // The end is already known and is raised by ReceiveDirect or CloseDirect, so the listener just
    // gets no bytes.
    if (end_) return 0;
    const Transport::FileRead read =
        ReadStream("ReceiveToFile", [&] { return transport_->ReadToFile(file, offset, maxLen); });
    if (read.end != Transport::ReadEnd::Waiting) {
        // More in the transport, or an end to raise: either way a notification must come.
        if (read.end != Transport::ReadEnd::Full) end_ = read.end;
        net::NotifyReadAgain(socket_);
    }
    // An end counts as progress too, so that CloseDirect goes round once more and raises it.
    if (read.bytes != 0 || end_) ++directReads_;
    // A failed write to the file gives -1 and its code through fileError, while a failed read from
    // the connection throws. The connection's state is left as it is.
    if (read.fileError != 0) {
        *fileError = read.fileError;
        return -1;
    }
    return read.bytes;
}

// ---- closing ----

void CSocketMaster::CloseSck() {
    if (socket_ == net::InvalidSocket) return;
    // Done while the socket is still open, so that the transport can send its own farewell.
    if (transport_ && state_ == SocketState::Connected) transport_->Shutdown();
    transport_.reset();
    // TLS and the layers apply to one connection; StartTls and AddLayer must be called again
    // before the next.
    tlsContext_.reset();
    layers_.clear();
    opening_ = false;
    peerCloseLater_ = false;
    end_.reset();
    state_ = SocketState::Closing;
    CancelPendingResolutions();
    DestroySocket();
    boundPort_ = 0;
    remoteHostIP_.clear();
    attempts_.CloseExcept(net::InvalidSocket);
    // Swapping with a fresh string gives the memory back, whereas clear would normally keep the
    // capacity.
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
    // Tells methods further up the call stack that their socket is gone when the listener closed
    // it from inside an event.
    ++socketGeneration_;
}

void CSocketMaster::CancelPendingResolutions() {
    // No reply matches 0, so one that still arrives is ignored by CompleteResolution.
    activeRequest_ = 0;
    // A request whose cancel fails has its reply on the way; its entry stays
    // and CompleteResolution consumes the reply.
    std::erase_if(pendingResolutions_, [](const auto& entry) {
        if (net::CancelAsyncRequest(entry.second) != 0) return false;
        UnregisterResolution(entry.second);
        return true;
    });
    // Kept while a reply is still due, because the resolver may yet write into it.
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

// Replaces the requested port with that of the peer reached and clears the host name, so a later
// Connect must be given its host again. The TLS server name is stored separately and stays.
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

// Fails with -1 because 0 is a valid answer, that of a socket not yet bound.
std::int32_t CSocketMaster::ReadBoundPort(net::Socket s) const {
    net::SocketAddress local;
    if (net::GetLocalAddress(s, &local) == net::SocketError) return -1;
    return local.Port();
}

}  // namespace sockets
