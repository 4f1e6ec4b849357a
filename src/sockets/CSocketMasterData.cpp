/*
 * Moves bytes between the caller's values and the socket. SendData encodes into sendBuffer_, which
 * SendBufferedData drains through the TCP transport piece by piece and SendBufferedDataUDP sends
 * as one datagram. GetData and PeekData share ReadCall, which checks state and length, then
 * RecvData, which settles the kind, then ReceiveBytes. TCP reads are served from recvBuffer_,
 * while UDP reads go straight to the socket.
 */
#include "sockets/CSocketMaster.h"

#include <algorithm>
#include <string_view>

#include "platform/ErrorCodes.h"
#include "sockets/CSocketMasterSource.h"
#include "sockets/modSocketMaster.h"

namespace sockets {

namespace net = platform::net;
using namespace modSocketMaster;
using socket_master::Raise;
using socket_master::Src;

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
    // Text and byte arrays have width 0 as well, so they are tested by name; what remains with
    // width 0, such as an empty value, cannot be sent.
    if (kind != vbString && kind != vbByteArray && DataValue::Width(kind) == 0) {
        Raise(ErrUnsupportedVariant, "SendData", TextUnsupportedVariant);
    }
    if ((kind == vbString || kind == vbByteArray) && Data.Bytes().empty()) return;

    // Bytes before sendStart_ are already sent, so the buffer holds nothing pending when the two
    // are equal.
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
        // Drops the sent prefix before appending, so the buffer does not keep growing: 10 bytes
        // with 4 sent plus 3 new ones become 9, starting at 0.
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
        // A sendSize_ of 0 or less means no limit. With 20000 bytes and a limit of 8192 the writes
        // are 8192, 8192 and 3616, followed by one SendProgress(20000, 0).
        const std::size_t piece = sendSize_ > 0 ? std::min<std::size_t>(left, sendSize_) : left;
        const long n = transport_->Write(sendBuffer_.data() + sendStart_, piece);
        if (n < 0) {
            ReportError(transport_->FailureNumber(), Src("SendBufferedData"), transport_->FailureText());
            return;
        }
        if (n == 0) {  // no room now: FD_WRITE brings the rest
            // left was computed before the refused write, so it is exactly what remains: if only
            // the first 8192 of 20000 bytes fitted, the event reports 8192 and 11808.
            if (sent > 0) {
                const auto remaining = static_cast<std::int32_t>(left);
                Fire([sent, remaining](CSocketMasterEvents& l) { l.SendProgress(sent, remaining); });
            }
            return;
        }
        sent += static_cast<std::int32_t>(n);
        if (static_cast<std::size_t>(n) < left) {
            sendStart_ += static_cast<std::size_t>(n);
            continue;
        }
        // Emptied before the events, because a handler may call SendData again and must find
        // nothing pending for its data to go out. The loop condition then looks at whatever that
        // call left behind.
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
        // Leftover bytes would make the next SendData believe a send is already waiting, and it
        // would return without sending.
        sendBuffer_.clear();
        sendStart_ = 0;
        if (code == platform::WSAEAFNOSUPPORT) {
            Raise(platform::WSAEAFNOSUPPORT, "SendBufferedDataUDP", "Address family not supported by protocol family.");
        }
        Raise(ErrBadArgument, "SendBufferedDataUDP", TextInvalidArgument);
    }
    std::string datagram;
    // The buffer is emptied before the send, so a datagram that fails is reported and dropped, not
    // retried.
    datagram.swap(sendBuffer_);
    if (sendStart_ > 0) datagram.erase(0, sendStart_);
    sendStart_ = 0;
    const net::Endpoint to{address, static_cast<std::uint16_t>(remotePort_)};
    if (net::SendTo(socket_, datagram.data(), datagram.size(), to) == net::SocketError) {
        ReportError(net::LastError(), Src("SendBufferedDataUDP"));
    }
}

// ---- receiving ----

void CSocketMaster::CheckReadState(const char* procedure) const {
    // A holder may still call GetData in another state, which lets Accept collect its bytes after
    // the peer has closed. PeekData gets no such exception.
    const bool ok = protocol_ == SocketProtocol::TCP
                        ? state_ == SocketState::Connected || (holding_ && std::string_view(procedure) == "GetData")
                        : state_ == SocketState::Open;
    if (!ok) Raise(ErrWrongState, procedure, TextWrongState);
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
    // With no datagram waiting, the caller's value stays untouched; an empty TCP buffer goes on to
    // RecvData and gives an empty text or byte array.
    if (protocol_ == SocketProtocol::UDP && available == 0) return;
    std::optional<std::int64_t> length;
    if (maxLen) {
        const auto number = maxLen->Numeric();
        if (!number) {
            // A length that is not a number means no limit, as does one for which Whole() gives
            // nothing; a negative one is an error.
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
    // The kind the caller's value already has wins over varType, which counts only for an empty
    // value; with neither, the result is a byte array.
    const int kind = !Data.IsEmpty() ? Data.Kind() : varType.value_or(vbByteArray);
    const auto make = [kind](std::string bytes) {
        return kind == vbString ? DataValue::Text(std::move(bytes)) : DataValue::ByteArray(std::move(bytes));
    };

    int error = 0;
    if (kind == vbString || kind == vbByteArray) {
        std::size_t size = available;
        if (maxLen) {
            // A zero length on UDP still uses up the waiting datagram and ends in an exception,
            // while on TCP it just gives an empty value.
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
        // The error is kept until Data is filled, so a caller who catches the exception for a
        // datagram cut short still has the part that fitted.
        error = ReceiveBytes(size, peek, bytes);
        Data = make(std::move(bytes));
    } else if (const int width = DataValue::Width(kind); width > 0) {
        // A fixed-size value is read whole or not at all: with 3 bytes waiting for a vbLong, both
        // Data and the buffer stay as they are.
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
        // Taking everything is a swap without copying; a shorter read or a peek copies, and only a
        // real read removes the bytes.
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
        // After WSAEMSGSIZE the buffer holds the start of the datagram, which is kept; after other
        // errors its contents mean nothing.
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
    // A failed query counts as nothing waiting, so a UDP read then returns quietly.
    return n < 0 ? 0 : static_cast<std::int32_t>(n);
}

void CSocketMaster::DiscardDatagram() {
    char byte = 0;
    // Reading one byte is enough, since a datagram socket discards the rest of a datagram that
    // does not fit.
    net::Recv(socket_, &byte, 1);
    ++datagramsRead_;
}

}  // namespace sockets
