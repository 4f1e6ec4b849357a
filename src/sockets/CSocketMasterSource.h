// What the files of the socket object share: the source texts of its errors.
#pragma once

#include <string>

#include "sockets/SocketException.h"

namespace sockets::socket_master {

inline std::string Src(const char* procedure) { return std::string("CSocketMaster.") + procedure; }

[[noreturn]] inline void Raise(int number, const char* procedure, const char* description) {
    throw SocketException(number, Src(procedure), description);
}

}  // namespace sockets::socket_master
