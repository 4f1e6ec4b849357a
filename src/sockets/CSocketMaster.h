// An asynchronous socket (TCP client over IPv4 or IPv6, TCP server and UDP on
// IPv4) with properties, methods and events. Nothing blocks on the network
// except the synchronous look-ups of Bind with a local name and of LocalIP:
// resolution for Connect is asynchronous, connect is non-blocking, sends queue
// what the socket does not take, and reads come from a receive buffer filled
// on notification.
//
// A connected TCP stream is read and written through a stack of transports
// (Transport.h): plain TCP at the bottom, TLS over it when asked (StartTls),
// whose handshake runs on the same notifications; Connect, DataArrival,
// GetData, SendData, CloseSck and Error then carry the plain bytes.
//
// A name with several addresses is tried as ConnectAttempts.h says.
//
// The member functions live in three files: CSocketMaster.cpp (lifetime,
// properties, connecting, notifications, closing), CSocketMasterData.cpp
// (sending and reading the data) and CSocketMasterAccept.cpp (listening and
// accepting).
//
// Lifetime: objects exist only as std::shared_ptr (Create()); the owner holds
// the long-lived reference. The dispatcher keeps non-owning identities and
// holds a reference only while it routes one message, and every public call
// that may raise an event holds one too, so a listener may close or release
// the object from inside any event.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Net.h"
#include "platform/Resolver.h"
#include "platform/Timer.h"
#include "platform/Window.h"
#include "sockets/CSocketMasterEvents.h"
#include "sockets/ConnectAttempts.h"
#include "sockets/DataValue.h"
#include "sockets/SocketException.h"
#include "sockets/TlsClientContext.h"
#include "sockets/Transport.h"
#include "sockets/VariantArg.h"

namespace sockets {

enum class SocketState : std::int32_t {
    Closed = 0,
    Open = 1,
    Listening = 2,
    ResolvingHost = 4,
    HostResolved = 5,
    Connecting = 6,
    Connected = 7,
    Closing = 8,
    Error = 9,
};

enum class SocketProtocol : std::int32_t {
    TCP = 0,
    UDP = 1,
};

class CSocketMaster : public std::enable_shared_from_this<CSocketMaster>, private ConnectAttempts::Owner {
    // Only Create() can make one, so every object is owned by a shared_ptr.
    class Passkey {
        Passkey() = default;
        friend class CSocketMaster;
    };

public:
    static std::shared_ptr<CSocketMaster> Create();
    explicit CSocketMaster(Passkey);  // use Create()
    ~CSocketMaster();
    CSocketMaster(const CSocketMaster&) = delete;
    CSocketMaster& operator=(const CSocketMaster&) = delete;

    // The one listener (non-owning); nullptr for none. It must outlive its
    // attachment or be detached first.
    void SetListener(CSocketMasterEvents* listener) { listener_ = listener; }
    CSocketMasterEvents* Listener() const { return listener_; }

    // Properties. Setters raise SocketException (40020 outside Closed, 40014
    // for a port outside 0..65535) and leave the property unchanged then.
    SocketState State() const { return state_; }
    SocketProtocol Protocol() const { return protocol_; }
    void SetProtocol(SocketProtocol enmProtocol);
    std::int32_t SocketHandle() const { return socket_; }
    const std::string& RemoteHost() const { return remoteHost_; }
    void SetRemoteHost(const std::string& strHost);
    std::int32_t RemotePort() const { return remotePort_; }
    void SetRemotePort(std::int32_t lngPort);
    const std::string& RemoteHostIP() const { return remoteHostIP_; }
    std::int32_t LocalPort() const { return boundPort_ != 0 ? boundPort_ : localPort_; }
    void SetLocalPort(std::int32_t lngPort);
    std::string LocalIP() const;
    std::string LocalHostName() const;
    std::int32_t BytesReceived() const;
    const std::string& Tag() const { return tag_; }
    void SetTag(const std::string& strTag) { tag_ = strTag; }

    // Methods. Failures raise SocketException; asynchronous ones arrive as
    // the Error event.
    void Connect(std::optional<std::string> RemoteHost = std::nullopt,
                 std::optional<VariantArg> RemotePort = std::nullopt);
    void Bind(std::optional<VariantArg> LocalPort = std::nullopt,
              std::optional<std::string> LocalIP = std::nullopt);
    void Listen();
    void Accept(std::int32_t requestID);
    void SendData(DataValue Data);
    void SendData(std::string text) { SendData(DataValue::Text(std::move(text))); }
    // Fills Data from the receive buffer. An empty Data takes varType's kind,
    // or byte array when varType is not given. Taking the whole buffer into a
    // text or byte array moves the bytes, it does not copy them.
    void GetData(DataValue& Data, std::optional<int> varType = std::nullopt,
                 std::optional<VariantArg> maxLen = std::nullopt);
    void PeekData(DataValue& Data, std::optional<int> varType = std::nullopt,
                  std::optional<VariantArg> maxLen = std::nullopt);
    void CloseSck();

    // TLS on this connection, checked against serverName (a host name or an
    // IP literal). Before Connect: the handshake follows the TCP connect and
    // Connect is raised once it is done. On a connected socket (a tunnel
    // through a proxy): the handshake starts now, the state is Connecting
    // meanwhile, and Connect is raised again when it is done.
    void StartTls(std::shared_ptr<TlsClientContext> context, std::string serverName);
    bool TlsActive() const { return tlsContext_ != nullptr; }
    // A layer stacked over the TCP stream at the connect, under TLS (a
    // proxy's greeting): made from the transport below it and the socket,
    // opened before the object raises Connect. Before Connect only.
    using LayerMaker = std::function<std::unique_ptr<Transport>(std::unique_ptr<Transport> lower,
                                                                platform::net::Socket socket)>;
    void AddLayer(LayerMaker make);
    // Whether the handshake resumed an earlier session of the same context.
    bool TlsResumed() const;
    // Also under TLS, where the kernel holds only ciphertext: the layer then
    // decrypts into one buffer that every connection of the thread shares and
    // the file is written from there, a single copy with no buffer of the
    // connection's own.
    bool SupportsDirectReceive() const { return true; }

    // Direct receive, for a listener that stores what arrives in a file: while
    // on, DataArrival announces readiness (with 0 bytes) and the listener takes
    // the data with ReceiveToFile, which moves it from the kernel into the
    // file without a pass through user memory (under TLS: decrypted on the
    // way). Bytes already buffered are still taken with GetData first.
    void SetDirectReceive(bool enabled) { directReceive_ = enabled; }
    // While held, a read notification takes nothing from the kernel (or the
    // TLS layer) and raises nothing; releasing asks for the notification
    // again when one came meanwhile. A listener that must slow down (a rate
    // limit) holds the bytes where the sender feels it.
    void HoldReceive(bool held);
    // Up to maxLen bytes into the open file at offset; 0 at the end of the
    // stream. A receive failure raises SocketException; a write failure
    // returns -1 with the system's errno in *fileError.
    std::int64_t ReceiveToFile(platform::files::FileHandle file, std::int64_t offset, std::int64_t maxLen,
                               int* fileError);

    // Entry point for messages 0x8000 (resolution reply) and 0x8001 (socket
    // notification).
    void WndProc(platform::WindowHandle hwnd, std::uint32_t uMsg, platform::WParam wParam,
                 platform::LParam lParam);
    // The dispatcher's way in: identity is a live object from its tables. The
    // object is held only for the duration of the call; errors stay inside.
    static void RouteMessage(CSocketMaster* identity, platform::WindowHandle hwnd, std::uint32_t uMsg,
                             platform::WParam wParam, platform::LParam lParam);

    // True for the object that holds an accepted socket until Accept takes it.
    bool IsHolding() const { return holding_; }

private:
    // Holds the object for the duration of a call that may raise events, so that
    // a listener dropping its reference cannot free it under our feet. Counted,
    // so that the object can tell whether anyone but these calls still owns it.
    class KeepAlive {
    public:
        explicit KeepAlive(std::shared_ptr<CSocketMaster> self) : self_(std::move(self)) { ++self_->keepAlives_; }
        ~KeepAlive() { --self_->keepAlives_; }
        KeepAlive(const KeepAlive&) = delete;
        KeepAlive& operator=(const KeepAlive&) = delete;

    private:
        std::shared_ptr<CSocketMaster> self_;
    };

    void HandleMessage(std::uint32_t uMsg, platform::WParam wParam, platform::LParam lParam);
    // Raise an event; false when the listener released the object or closed
    // its socket meanwhile, so the handling in progress must stop.
    template <class Call>
    bool Fire(Call call) {
        const std::uint32_t generation = socketGeneration_;
        if (listener_ != nullptr) call(*listener_);
        return !Released() && socketGeneration_ == generation && socket_ != platform::net::InvalidSocket;
    }

    bool SocketExists();
    void ProcessOptions();
    bool BindInternal(std::optional<VariantArg> LocalPort = std::nullopt,
                      std::optional<std::string> LocalIP = std::nullopt);
    std::optional<std::uint32_t> ResolveIfHostname(const std::string& host);
    void CompleteResolution(platform::net::RequestHandle request, int error);
    void BeginAttempts(std::vector<platform::net::SocketAddress> candidates);
    void UsePrimaryFamily(int family);
    void AdoptWinner(platform::net::Socket winner);
    // ConnectAttempts::Owner
    platform::net::Socket PrimarySocket(int family) override;
    void RegisterAttempt(platform::net::Socket s) override;
    void ForgetAttempt(platform::net::Socket s) override;
    void AttemptsFailed(int error, const char* source) override;
    void NextAttemptDue() override;

    void PostSocket(platform::net::Socket s, int event, int error);
    void OnConnected();
    // The peer's FD_CLOSE, as the transport takes it.
    void OnPeerClose();
    // The stack over the connected stream, and its opening (a handshake).
    void BuildTransport();
    void OpenTransport();
    void ContinueOpening();
    // Calls read on the transport; a receive failure leaves the state Error
    // and names procedure as its source.
    template <class Read>
    auto ReadStream(const char* procedure, Read read);
    // What arrived goes into the receive buffer. True when the transport
    // stopped at its limit with more to give.
    bool ReceiveBuffered();
    void ReceiveDirect();
    // The peer closed the TCP stream under a transport that may still hold
    // data: the listener takes it (into the file with direct receive), then
    // the end without the transport's own is a truncation.
    void CloseDirect();
    void DrainAtPeerClose();
    void RaiseEnd(Transport::ReadEnd end);
    void ReportError(int code, const std::string& source, const std::string& description);
    void OnAccept();
    void SendBufferedData();
    void SendBufferedDataUDP();
    void ReadCall(DataValue& Data, bool peek, std::optional<int> varType, std::optional<VariantArg> maxLen);
    void RecvData(DataValue& Data, bool peek, std::optional<int> varType, std::optional<std::int64_t> maxLen);
    int ReceiveBytes(std::size_t size, bool peek, std::string& out);
    void DestroySocket();
    void CancelPendingResolutions();
    void ReadLocalAddress(platform::net::Socket s);
    void ReadPeerAddress(platform::net::Socket s);
    std::int32_t ReadBoundPort(platform::net::Socket s) const;
    std::int32_t PendingByteCount() const;
    void DiscardDatagram();
    void CheckReadState(const char* source) const;

    void ReportError(int code, const std::string& source);
    [[noreturn]] void RaiseLastError(const std::string& source) const;
    // Whether a listener released the object (only the calls in progress
    // still hold it): a handling that finds it so stops touching the network.
    bool Released() const;

    platform::net::Socket socket_ = platform::net::InvalidSocket;
    SocketState state_ = SocketState::Closed;
    std::string tag_;
    std::string remoteHost_;
    std::int32_t remotePort_ = 0;
    std::string remoteHostIP_;
    std::int32_t localPort_ = 0;
    std::int32_t boundPort_ = 0;
    std::string localIP_;
    SocketProtocol protocol_ = SocketProtocol::TCP;
    std::unique_ptr<platform::net::HostEntry> resolutionBuffer_;
    std::int32_t sendSize_ = 0;
    std::int32_t recvSize_ = 0;
    std::string sendBuffer_;
    std::size_t sendStart_ = 0;  // bytes at the front of sendBuffer_ already sent
    std::string recvBuffer_;
    bool directReceive_ = false;
    bool receiveHeld_ = false;
    bool readWhileHeld_ = false;
    bool holding_ = false;
    std::vector<std::pair<std::string, platform::net::RequestHandle>> pendingResolutions_;  // "R"+handle
    platform::net::RequestHandle activeRequest_ = 0;  // the resolution the current Connect waits for
    int datagramsRead_ = 0;
    CSocketMasterEvents* listener_ = nullptr;
    int keepAlives_ = 0;
    std::uint32_t socketGeneration_ = 0;  // changes whenever the socket handle does
    int socketFamily_ = 0;                // of socket_: AF_INET or AF_INET6

    ConnectAttempts attempts_{*this};

    std::shared_ptr<TlsClientContext> tlsContext_;  // set: TLS is wanted or on
    std::string tlsServerName_;
    std::vector<LayerMaker> layers_;                // stacked at the connect, in this order
    std::unique_ptr<Transport> transport_;          // from the connect on (TCP)
    bool opening_ = false;                          // the transport's opening is under way
    bool peerCloseLater_ = false;                   // the peer closed while the transport was busy
    // Met by a ReceiveToFile: raised once the listener's call has returned.
    std::optional<Transport::ReadEnd> end_;
    std::uint64_t directReads_ = 0;  // ReceiveToFile calls that took bytes or met the end
};

}  // namespace sockets
