// An nginx of a test's own on loopback, in a fresh folder (www/ is its
// root): started on fresh ports, and started again on other ones when nginx
// cannot bind them, since a test running beside may take a port between our
// look and nginx's bind. Stopped and its folder removed with the object.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class ChildProcess;

class PrivateNginx {
public:
    PrivateNginx();
    ~PrivateNginx();
    PrivateNginx(const PrivateNginx&) = delete;
    PrivateNginx& operator=(const PrivateNginx&) = delete;

    // nginx found on this machine; empty when it is not installed.
    static std::string Find();

    const std::filesystem::path& dir() const { return dir_; }
    std::string www() const { return (dir_ / "www").string(); }

    // servers gives what goes inside http { } beside the temporary paths,
    // for the ports it is handed (portCount of them). False when nginx would
    // not start; ErrorLog() tells why.
    bool Start(int portCount, const std::function<std::string(const std::vector<std::uint16_t>&)>& servers,
               int workers = 1);
    std::uint16_t port(std::size_t i) const { return ports_.at(i); }
    std::string ErrorLog() const;

private:
    std::filesystem::path dir_;
    std::vector<std::uint16_t> ports_;
    std::unique_ptr<ChildProcess> process_;
};
