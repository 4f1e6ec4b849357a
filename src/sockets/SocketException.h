// The one error type the socket layer raises to its callers. Number is a
// socket error code or one of the object's own numbers (40006, 40014, 40018,
// 40020, 7, 6); Source names the class or module and the procedure, as in
// "CSocketMaster.Connect".
#pragma once

#include <stdexcept>
#include <string>

#include "platform/ErrorTable.h"

namespace sockets {

// The object's own error numbers and their fixed texts, from the one table.
using platform::ErrBadArgument;
using platform::ErrInvalidOperation;
using platform::ErrOutOfMemory;
using platform::ErrOverflow;
using platform::ErrUnsupportedVariant;
using platform::ErrWrongState;

inline constexpr const char* TextOverflow = platform::FindError(ErrOverflow)->english;
inline constexpr const char* TextOutOfMemory = platform::FindError(ErrOutOfMemory)->english;
inline constexpr const char* TextWrongState = platform::FindError(ErrWrongState)->english;
inline constexpr const char* TextBadArgument = platform::FindError(ErrBadArgument)->english;
inline constexpr const char* TextUnsupportedVariant = platform::FindError(ErrUnsupportedVariant)->english;
inline constexpr const char* TextInvalidOperation = platform::FindError(ErrInvalidOperation)->english;
// 40014 with a name that resolves to nothing, in the words of the socket code.
inline constexpr const char* TextInvalidArgument = "Invalid argument";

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
