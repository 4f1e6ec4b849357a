// The socket object fetching a page from a real HTTP server on 127.0.0.1
// through Connect, SendData, DataArrival and GetData.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "SocketTestSupport.h"
#include "sockets/CSocketMaster.h"

// Runs python3's http.server as a child process and lets a socket object download a 300000-byte
// file from it. The fetcher is the socket's listener: Connect sends the request, DataArrival
// collects the bytes, and CloseSck or Error ends the test's wait. The server must be Ready before
// the fetch connects, because the fetch is tried only once.
extern char** environ;

namespace sockets::test {
namespace {

namespace fs = std::filesystem;

class PythonHttpServer {
public:
    explicit PythonHttpServer(const fs::path& root) : port_(UnusedPort()) {
        const std::string portText = std::to_string(port_);
        const std::string rootText = root.string();
        // The array borrows its text from portText and rootText, so both must live until the spawn
        // is done.
        const char* argv[] = {"python3", "-m", "http.server", portText.c_str(), "--bind", "127.0.0.1",
                              "--directory", rootText.c_str(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // A failed spawn leaves pid_ unspecified; -1 makes Ready give up and the destructor signal
        // nobody.
        if (posix_spawnp(&pid_, "python3", &actions, nullptr, const_cast<char* const*>(argv), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~PythonHttpServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            // Reaps the child, so no zombie stays and the server is gone before its directory is
            // removed.
            waitpid(pid_, nullptr, 0);
        }
    }
    // Waits until the server takes connections; false after ten seconds.
    bool Ready() const {
        if (pid_ <= 0) return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            // Each try takes a new socket, as one whose connect failed cannot portably be used
            // again.
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a = Loopback(port_);
            const bool up = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
            close(fd);
            if (up) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    std::uint16_t Port() const { return port_; }

private:
    std::uint16_t port_;
    pid_t pid_ = -1;
};

class PageFetcher : public CSocketMasterEvents {
public:
    std::shared_ptr<CSocketMaster> socket = CSocketMaster::Create();
    std::string request;
    std::string response;
    bool closed = false;
    int error = 0;

    PageFetcher() { socket->SetListener(this); }
    // Sends whatever request holds now, so it must be filled before the socket connects.
    void Connect() override { socket->SendData(request); }
    void DataArrival(std::int32_t) override {
        DataValue piece = DataValue::Text("");
        socket->GetData(piece);
        response.append(piece.Bytes());
    }
    void CloseSck() override {
        // Closes this side first, so a test that sees closed finds the socket already shut.
        socket->CloseSck();
        closed = true;
    }
    void Error(std::int32_t Number, std::string&, std::int32_t, const std::string&, const std::string&, std::int32_t,
               bool&) override {
        error = Number;
    }
};

TEST(HttpFetch, FetchesAPageFromALocalServer) {
    const fs::path root = fs::temp_directory_path() / ("parvelio-http-" + std::to_string(getpid()));
    fs::create_directories(root);
    std::string page(300000, '\0');
    // 7919 is odd, so each run of 256 bytes holds every value once (0, 239, 222, ...), zeros and
    // line ends included.
    for (std::size_t i = 0; i < page.size(); ++i) page[i] = static_cast<char>((i * 7919) % 256);
    // The temporary stream closes at the end of the statement, which flushes the file before the
    // server starts.
    std::ofstream(root / "page.bin", std::ios::binary).write(page.data(), static_cast<std::streamsize>(page.size()));

    {
        PythonHttpServer server(root);
        ASSERT_TRUE(server.Ready()) << "python3 -m http.server did not start";
        PageFetcher fetch;
        // Under HTTP/1.0 without keep-alive the server closes after the reply, which marks the end
        // of the body.
        fetch.request = "GET /page.bin HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        fetch.socket->Connect("127.0.0.1", static_cast<std::int32_t>(server.Port()));
        ASSERT_TRUE(WaitFor([&] { return fetch.closed || fetch.error != 0; }, std::chrono::seconds(10)));
        EXPECT_EQ(fetch.error, 0);

        // The body may hold the same four bytes, but the first match is the header's end.
        const std::size_t headerEnd = fetch.response.find("\r\n\r\n");
        ASSERT_NE(headerEnd, std::string::npos);
        const std::string header = fetch.response.substr(0, headerEnd);
        EXPECT_EQ(header.rfind("HTTP/1.0 200", 0), 0u) << header;
        EXPECT_NE(header.find("Content-Length: 300000"), std::string::npos) << header;
        const std::string body = fetch.response.substr(headerEnd + 4);
        EXPECT_EQ(body.size(), page.size());
        EXPECT_TRUE(body == page);
    }
    fs::remove_all(root);
}

}  // namespace
}  // namespace sockets::test
