/*
 * Turns a socket object into a listener, offers each incoming connection to the event handler, and
 * lets an object adopt an offered handle by its number. OnAccept enters the new handle in the
 * accepted-socket registry before raising ConnectionRequest, and Accept takes it out again. A
 * handle still registered once the handler returns counts as refused and is closed, so a handler
 * has to call Accept before it returns.
 */
#include "sockets/CSocketMaster.h"

#include "sockets/CSocketMasterSource.h"
#include "sockets/TcpTransport.h"
#include "sockets/modSocketMaster.h"

namespace sockets {

namespace net = platform::net;
using namespace modSocketMaster;
using socket_master::Raise;
using socket_master::Src;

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
    // The listener's own remote fields are saved because they describe the caller while the
    // handler runs.
    const std::int32_t savedPort = remotePort_;
    const std::string savedIP = remoteHostIP_;
    const std::string savedHost = remoteHost_;
    ReadPeerAddress(s);
    auto settle = [&] {
        // A handler may close this object and accept the connection on it; the fields then belong
        // to the new connection and must not be restored.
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
    // A handle in neither registry makes this object its holder, which collects data until another
    // object accepts the same handle.
    if (!IsAcceptedSocketRegistered(requestID)) {
        if (!IsSocketRegistered(requestID)) {
            holding_ = true;
            state_ = SocketState::Connected;
            transport_ = std::make_unique<TcpTransport>(socket_, recvSize_);
            ReadLocalAddress(socket_);
            RegisterSocket(requestID, this, false);
            return;
        }
        socket_ = net::InvalidSocket;
        sendSize_ = recvSize_ = 0;
        Raise(ErrWrongState, "Accept", TextWrongState);
    }
    // Fetched before the registry entry goes; the shared pointer keeps the holder usable to the
    // end of this method.
    const std::shared_ptr<CSocketMaster> holder = GetAcceptedSocketObject(requestID);
    UnregisterAcceptedSocket(requestID);
    ReadLocalAddress(socket_);
    ReadPeerAddress(socket_);
    state_ = SocketState::Connected;
    transport_ = std::make_unique<TcpTransport>(socket_, recvSize_);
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
    // Closing is taken over only after DataArrival, since CheckReadState refuses GetData on a
    // Closing object that is not a holder.
    if (holder->State() == SocketState::Closing) {
        state_ = SocketState::Closing;
        Fire([](CSocketMasterEvents& l) { l.CloseSck(); });
    }
}

}  // namespace sockets
