/*
 * Runs nginx as a foreground child whose configuration, pid file and error log all sit in one
 * temporary folder, dir_. The constructor makes that folder; Start passes StartOnFreeLoopbackPorts
 * a callback that writes nginx.conf and launches nginx, and keeps the process and ports that come
 * of it. The destructor ends the process before it removes the folder nginx works in.
 */
#include "PrivateNginx.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "ChildProcess.h"
#include "PrivateDaemon.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

PrivateNginx::PrivateNginx() {
    std::string pattern = (fs::temp_directory_path() / "parvelio-nginx-XXXXXX").string();
    // mkdtemp overwrites the six X in place, so pattern has to be a writable buffer and names the
    // real folder afterwards.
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
    process_ = StartOnFreeLoopbackPorts(
        portCount, dir_ / "nginx.pid",
        [&](const std::vector<std::uint16_t>& ports) {
            // Runs once per attempt: truncating drops the configuration of the last one, and
            // servers is asked again because the ports have changed. With "daemon off" nginx stays
            // the launched child; if it went to the background, that child would exit and the
            // attempt would count as failed.
            std::ofstream(dir_ / "nginx.conf", std::ios::trunc)
                << "daemon off;\nworker_processes " << workers << ";\npid " << d << "/nginx.pid;\nerror_log " << d
                << "/error.log;\nevents { worker_connections 64; }\nhttp {\n  client_body_temp_path " << d
                << "/tmp;\n  proxy_temp_path " << d << "/tmp;\n  fastcgi_temp_path " << d
                << "/tmp;\n  uwsgi_temp_path " << d << "/tmp;\n  scgi_temp_path " << d << "/tmp;\n"
                << servers(ports) << "}\n";
            return std::make_unique<ChildProcess>(
                Find(), std::vector<std::string>{"-p", d, "-e", d + "/error.log", "-c", d + "/nginx.conf"}, d);
        },
        &ports_);
    return process_ != nullptr;
}

std::string PrivateNginx::ErrorLog() const {
    std::ifstream in(dir_ / "error.log");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
