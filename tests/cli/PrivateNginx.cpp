#include "PrivateNginx.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "ChildProcess.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::uint16_t FreePort() {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    close(s);
    return ntohs(address.sin_port);
}

bool Accepts(std::uint16_t port) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool ok = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(s);
    return ok;
}

}  // namespace

PrivateNginx::PrivateNginx() {
    std::string pattern = (fs::temp_directory_path() / "parvelio-nginx-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = fs::canonical(pattern);
    // The workers may run as nobody.
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    fs::create_directories(dir_ / "www");
    fs::create_directories(dir_ / "tmp");
}

PrivateNginx::~PrivateNginx() {
    if (process_) {
        process_->Signal(SIGTERM);
        process_->Wait(10s);
    }
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
}

std::string PrivateNginx::Find() {
    for (const char* candidate : {"/usr/sbin/nginx", "/usr/bin/nginx", "/usr/local/sbin/nginx"}) {
        if (access(candidate, X_OK) == 0) return candidate;
    }
    return {};
}

bool PrivateNginx::Start(int portCount, const std::function<std::string(const std::vector<std::uint16_t>&)>& servers,
                         int workers) {
    const std::string d = dir_.string();
    for (int attempt = 0; attempt < 5; ++attempt) {
        ports_.clear();
        for (int i = 0; i < portCount; ++i) ports_.push_back(FreePort());
        std::ofstream(dir_ / "nginx.conf", std::ios::trunc)
            << "daemon off;\nworker_processes " << workers << ";\npid " << d << "/nginx.pid;\nerror_log " << d
            << "/error.log;\nevents { worker_connections 64; }\nhttp {\n  client_body_temp_path " << d
            << "/tmp;\n  proxy_temp_path " << d << "/tmp;\n  fastcgi_temp_path " << d << "/tmp;\n  uwsgi_temp_path "
            << d << "/tmp;\n  scgi_temp_path " << d << "/tmp;\n"
            << servers(ports_) << "}\n";
        // nginx writes its pid file only once it holds every port, so a port
        // that answers for another server before nginx gives up never counts.
        std::error_code e;
        fs::remove(dir_ / "nginx.pid", e);
        process_ = std::make_unique<ChildProcess>(Find(), std::vector<std::string>{"-p", d, "-e", d + "/error.log",
                                                                                    "-c", d + "/nginx.conf"},
                                                  d);
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        auto allAccept = [&] {
            if (!fs::exists(dir_ / "nginx.pid")) return false;
            for (const std::uint16_t p : ports_)
                if (!Accepts(p)) return false;
            return true;
        };
        while (process_->Running() && !allAccept() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        if (process_->Running() && allAccept()) return true;
        process_.reset();  // a port was taken meanwhile, or nginx failed: its error log says which
    }
    return false;
}

std::string PrivateNginx::ErrorLog() const {
    std::ifstream in(dir_ / "error.log");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
