// A failing step of a download: the number and text its listener is told.
// Thrown from inside a connection's work, or from a listener's Starting or
// DataArrival, it ends that connection with its own number.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace engine {

class DownloadFailure : public std::exception {
public:
    DownloadFailure(std::int32_t number, std::string description)
        : number(number), description(std::move(description)) {}
    const char* what() const noexcept override { return description.c_str(); }
    std::int32_t number;
    std::string description;
};

}  // namespace engine
