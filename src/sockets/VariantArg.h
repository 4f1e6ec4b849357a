// An argument that may be a number or a text, such as a port given as 80 or
// as "80". A text counts as a number when, blanks around it aside, it reads
// whole as a decimal number.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace sockets {

class VariantArg {
public:
    VariantArg(int value) : value_(static_cast<double>(value)) {}
    VariantArg(long value) : value_(static_cast<double>(value)) {}
    VariantArg(long long value) : value_(static_cast<double>(value)) {}
    VariantArg(double value) : value_(value) {}
    VariantArg(const char* text) : value_(std::string(text)) {}
    VariantArg(std::string text) : value_(std::move(text)) {}

    // The number it holds or reads as; nullopt for a text that is no number.
    std::optional<double> Numeric() const;
    // Numeric() made whole (a half to the even neighbour); nullopt as above or
    // when it does not fit 64 bits.
    std::optional<std::int64_t> Whole() const;

    bool IsText() const { return std::holds_alternative<std::string>(value_); }

private:
    std::variant<double, std::string> value_;
};

}  // namespace sockets
