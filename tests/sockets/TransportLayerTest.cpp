#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/ErrorCodes.h"
#include "sockets/SocketTestSupport.h"
#include "sockets/Transport.h"

namespace sockets::test {
namespace {

// A layer with a greeting of its own, as a proxy's would be: it says HELLO,
// and the stream is the caller's once the peer answers OK; any other answer
// fails the connect. After that it passes bytes through.
class GreetingLayer final : public Transport {
public:
    GreetingLayer(std::unique_ptr<Transport> lower, platform::net::Socket socket)
        : lower_(std::move(lower)), socket_(socket) {}

    Progress Open() override {
        if (!said_) {
            if (lower_->Write("HELLO\n", 6) != 6) return Fail(1, "cannot greet"), Progress::Failed;
            said_ = true;
        }
        char c = 0;
        while (answer_.size() < 3) {
            const long n = lower_->Receive(&c, 1);
            if (n == 0) return Fail(2, "closed while greeting"), Progress::Failed;
            if (n < 0) return Progress::Waiting;
            answer_ += c;
        }
        if (answer_ != "OK\n") return Fail(77, "greeting refused"), Progress::Failed;
        platform::net::NotifyReadAgain(socket_);  // it stopped reading before the socket would block
        return Progress::Done;
    }
    long Receive(char* buffer, std::size_t length) override { return lower_->Receive(buffer, length); }
    void SetOffLoop(bool on) override { lower_->SetOffLoop(on); }
    ReadEnd ReadInto(std::string& out, std::size_t limit) override { return lower_->ReadInto(out, limit); }
    FileRead ReadToFile(platform::files::FileHandle file, std::int64_t offset, std::int64_t maxLen) override {
        return lower_->ReadToFile(file, offset, maxLen);
    }
    long Write(const char* data, std::size_t length) override { return lower_->Write(data, length); }
    PeerClose AtPeerClose() override { return lower_->AtPeerClose(); }
    void Shutdown() override { lower_->Shutdown(); }
    bool Resumed() const override { return false; }

private:
    std::unique_ptr<Transport> lower_;
    platform::net::Socket socket_;
    bool said_ = false;
    std::string answer_;
};

// A layer added before Connect opens over the TCP stream before the object
// raises Connect, and the bytes go through it both ways; a refused opening
// is the connect's Error, with the layer's number, and never a Connect.
TEST(TransportLayers, AnAddedLayerOpensBeforeConnectAndCarriesTheBytes) {
    for (const std::string answer : {"OK\n", "NO\n"}) {
        SCOPED_TRACE(answer);
        const int listenFd = PosixListen();
        Recorder events;
        const std::shared_ptr<CSocketMaster> client = CSocketMaster::Create();
        client->SetListener(&events);
        client->AddLayer([](std::unique_ptr<Transport> lower, platform::net::Socket socket) {
            return std::make_unique<GreetingLayer>(std::move(lower), socket);
        });
        client->Connect("127.0.0.1", static_cast<std::int32_t>(PortOf(listenFd)));
        const int peer = PosixAccept(listenFd);
        ASSERT_GE(peer, 0);
        EXPECT_EQ(PosixReadWhileLooping(peer, 6), "HELLO\n");
        EXPECT_FALSE(events.Has("Connect"));
        PosixWriteAll(peer, answer + "body");
        if (answer != "OK\n") {
            ASSERT_TRUE(WaitFor([&] { return !events.errors.empty(); }));
            EXPECT_EQ(events.errors[0].number, 77);
            EXPECT_EQ(events.errors[0].description, "greeting refused");
            EXPECT_FALSE(events.Has("Connect"));
        } else {
            ASSERT_TRUE(WaitFor([&] { return client->BytesReceived() == 4; }));
            EXPECT_EQ(events.log.front(), "Connect");
            DataValue d;
            client->GetData(d, vbString);
            EXPECT_EQ(d.Bytes(), "body");
            client->SendData("back");
            EXPECT_EQ(PosixReadWhileLooping(peer, 4), "back");
        }
        client->CloseSck();
        client->SetListener(nullptr);
        close(peer);
        close(listenFd);
    }
}

TEST(TransportLayers, LayersAreAddedOnlyBeforeConnect) {
    const int listenFd = PosixListen();
    Recorder events;
    const std::shared_ptr<CSocketMaster> client = CSocketMaster::Create();
    client->SetListener(&events);
    client->Connect("127.0.0.1", static_cast<std::int32_t>(PortOf(listenFd)));
    EXPECT_THROW(client->AddLayer([](std::unique_ptr<Transport> lower, platform::net::Socket) { return lower; }),
                 SocketException);
    EXPECT_THROW(CSocketMaster::Create()->AddLayer(nullptr), SocketException);
    client->CloseSck();
    client->SetListener(nullptr);
    close(listenFd);
}

}  // namespace
}  // namespace sockets::test
