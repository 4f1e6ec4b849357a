// The value that SendData takes and GetData/PeekData fill: empty, or one of a
// fixed set of kinds, each known by its kind code. Text and byte array both
// carry their bytes in a std::string (one character is one byte); numbers go
// on the wire little-endian.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace sockets {

// Kind codes; also the values of GetData's varType argument.
enum DataKind : int {
    vbEmpty = 0,
    vbInteger = 2,    // 16-bit signed
    vbLong = 3,       // 32-bit signed
    vbSingle = 4,     // IEEE single
    vbDouble = 5,     // IEEE double
    vbCurrency = 6,   // 64-bit amount times 10000
    vbDate = 7,       // days since 30 December 1899, as a double
    vbString = 8,     // text
    vbBoolean = 11,   // 2 bytes on the wire: -1 true, 0 false
    vbByte = 17,
    vbByteArray = 8209,
};

struct CurrencyValue {
    std::int64_t scaled = 0;  // the amount times 10000
    bool operator==(const CurrencyValue&) const = default;
};
struct DateValue {
    double days = 0;
    bool operator==(const DateValue&) const = default;
};
struct TextValue {
    std::string bytes;
    bool operator==(const TextValue&) const = default;
};
struct ByteArrayValue {
    std::string bytes;
    bool operator==(const ByteArrayValue&) const = default;
};

class DataValue {
public:
    DataValue() = default;

    static DataValue Integer(std::int16_t v) { return DataValue(Storage(v)); }
    static DataValue Long(std::int32_t v) { return DataValue(Storage(v)); }
    static DataValue Single(float v) { return DataValue(Storage(v)); }
    static DataValue Double(double v) { return DataValue(Storage(v)); }
    static DataValue Currency(std::int64_t scaled) { return DataValue(Storage(CurrencyValue{scaled})); }
    static DataValue Date(double days) { return DataValue(Storage(DateValue{days})); }
    static DataValue Text(std::string bytes) { return DataValue(Storage(TextValue{std::move(bytes)})); }
    static DataValue Boolean(bool v) { return DataValue(Storage(v)); }
    static DataValue Byte(std::uint8_t v) { return DataValue(Storage(v)); }
    static DataValue ByteArray(std::string bytes) { return DataValue(Storage(ByteArrayValue{std::move(bytes)})); }

    // The kind code; vbEmpty when empty.
    int Kind() const;
    bool IsEmpty() const { return Kind() == vbEmpty; }

    // The held value when it is of that type (nullptr otherwise), e.g.
    // Get<std::int32_t>() for vbLong, Get<TextValue>() for vbString.
    template <class T>
    const T* Get() const { return std::get_if<T>(&value_); }

    // The bytes of a text or byte array; empty for any other kind.
    std::string_view Bytes() const;
    // Moves the bytes of a text or byte array out (the value keeps its kind,
    // now empty); empty string for any other kind.
    std::string TakeBytes();

    // The wire form of the value; nullopt for an empty value.
    std::optional<std::string> Encode() const;
    // Appends the wire form to out; false (nothing appended) for an empty value.
    bool EncodeTo(std::string& out) const;
    // Bytes a fixed-size kind takes on the wire; 0 for text, byte array and
    // any code outside the table.
    static int Width(int kind);
    // The value of a fixed-size kind from its Width(kind) bytes; nullopt when
    // the kind is not fixed-size or too few bytes are given.
    static std::optional<DataValue> Decode(int kind, std::string_view bytes);
    // Whether the code is one of the table's kinds (vbEmpty excluded).
    static bool IsKnownKind(int kind);

    bool operator==(const DataValue&) const = default;

private:
    using Storage = std::variant<std::monostate, std::int16_t, std::int32_t, float, double, CurrencyValue,
                                 DateValue, TextValue, bool, std::uint8_t, ByteArrayValue>;
    explicit DataValue(Storage v) : value_(std::move(v)) {}
    Storage value_;
};

}  // namespace sockets
