// The bottom of every stack: the connected TCP socket itself. Bytes into a
// file take the splice road (no pass through user memory).
#pragma once

#include <cstdint>

#include "platform/Net.h"
#include "sockets/Transport.h"

namespace sockets {

class TcpTransport final : public Transport {
public:
    // receiveSize: the socket's receive buffer, the most one read takes.
    TcpTransport(platform::net::Socket socket, std::int32_t receiveSize) : socket_(socket), receiveSize_(receiveSize) {}

    Progress Open() override { return Progress::Done; }
    long Receive(char* buffer, std::size_t length) override;
    void SetOffLoop(bool on) override { offLoop_ = on; }
    ReadEnd ReadInto(std::string& out, std::size_t limit) override;
    FileRead ReadToFile(platform::files::FileHandle file, std::int64_t offset, std::int64_t maxLen) override;
    long Write(const char* data, std::size_t length) override;
    PeerClose AtPeerClose() override { return PeerClose::Final; }
    void Shutdown() override {}
    bool Resumed() const override { return false; }

private:
    platform::net::Socket socket_;
    std::int32_t receiveSize_;
    bool offLoop_ = false;
};

}  // namespace sockets
