#include "sockets/TcpTransport.h"

#include <algorithm>

#include "platform/ErrorCodes.h"
#include "sockets/SocketException.h"
#include "sockets/modSocketMaster.h"

namespace sockets {

namespace net = platform::net;

namespace {

[[noreturn]] void ThrowReceiveFailure() {
    const int code = net::LastError();
    throw SocketException(code, "", modSocketMaster::WinsockErrorText(code));
}

}  // namespace

long TcpTransport::Receive(char* buffer, std::size_t length) {
    return offLoop_ ? net::RecvUnwatched(socket_, buffer, length) : net::RecvReadingOn(socket_, buffer, length);
}

// Never an end: the socket's own FD_CLOSE follows the last byte.
Transport::ReadEnd TcpTransport::ReadInto(std::string& out, std::size_t) {
    // Received straight into the buffer's own storage. Without a way to grow a
    // string uninitialised, the room is cut to what is waiting so that the
    // zero-filling stays as small as the data.
    std::size_t room = receiveSize_ > 0 ? static_cast<std::size_t>(receiveSize_) : 65536;
    const long waiting = net::PendingBytes(socket_);
    if (waiting >= 0) room = std::min(room, static_cast<std::size_t>(std::max(waiting, 1L)));
    const std::size_t old = out.size();
    out.resize(old + room);
    const long n = net::Recv(socket_, out.data() + old, room);
    if (n == net::SocketError) {
        out.resize(old);
        ThrowReceiveFailure();
    }
    out.resize(old + static_cast<std::size_t>(n));
    return ReadEnd::Waiting;
}

Transport::FileRead TcpTransport::ReadToFile(platform::files::FileHandle file, std::int64_t offset,
                                             std::int64_t maxLen) {
    FileRead result;
    const long n = net::RecvToFile(socket_, file, offset, static_cast<std::size_t>(maxLen), &result.fileError);
    if (n != net::SocketError) {
        result.bytes = n;
        return result;
    }
    if (result.fileError != 0 || net::LastError() == platform::WSAEWOULDBLOCK) return result;
    ThrowReceiveFailure();
}

long TcpTransport::Write(const char* data, std::size_t length) {
    const long n = offLoop_ ? net::SendUnwatched(socket_, data, length) : net::Send(socket_, data, length);
    if (n != net::SocketError) return n;
    const int code = net::LastError();
    if (code == platform::WSAEWOULDBLOCK) return 0;
    Fail(code, modSocketMaster::WinsockErrorText(code));
    return -1;
}

}  // namespace sockets
