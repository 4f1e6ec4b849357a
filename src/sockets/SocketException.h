// The one error type the socket layer raises to its callers. Number is a
// socket error code or one of the object's own numbers (40006, 40014, 40018,
// 40020, 7, 6); Source names the class or module and the procedure, as in
// "CSocketMaster.Connect".
#pragma once

#include <stdexcept>
#include <string>

namespace sockets {

// The object's own error numbers and their fixed texts.
inline constexpr int ErrOverflow = 6;
inline constexpr int ErrOutOfMemory = 7;
inline constexpr int ErrWrongState = 40006;
inline constexpr int ErrBadArgument = 40014;
inline constexpr int ErrUnsupportedVariant = 40018;
inline constexpr int ErrInvalidOperation = 40020;

inline constexpr const char* TextOverflow = "Overflow";
inline constexpr const char* TextOutOfMemory = "Out of memory";
inline constexpr const char* TextWrongState =
    "Wrong protocol or connection state for the requested transaction or request";
inline constexpr const char* TextBadArgument =
    "The argument passed to a function was not in the correct format or in the specified range.";
inline constexpr const char* TextInvalidArgument = "Invalid argument";
inline constexpr const char* TextUnsupportedVariant = "Unsupported variant type.";
inline constexpr const char* TextInvalidOperation = "Invalid operation at current state";

class SocketException : public std::runtime_error {
public:
    SocketException(int number, std::string source, std::string description)
        : std::runtime_error(description),
          Number(number),
          Source(std::move(source)),
          Description(std::move(description)) {}

    int Number;
    std::string Source;
    std::string Description;
};

}  // namespace sockets
