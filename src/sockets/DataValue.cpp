/*
 * Converts typed values to and from their little-endian wire form. The variant's active
 * alternative gives the kind code through a table, and EncodeTo, Width and Decode switch on that
 * code. A new kind has to be added to the storage, the table and these switches together, or sizes
 * and contents disagree.
 */
#include "sockets/DataValue.h"

#include <bit>
#include <cstring>

namespace sockets {
namespace {

// Kind codes in the order of the variant's alternatives.
constexpr int KindByIndex[] = {vbEmpty, vbInteger, vbLong,   vbSingle,  vbDouble,   vbCurrency,
                               vbDate,  vbString,  vbBoolean, vbByte,   vbByteArray};

// Copies the bit pattern, so floating-point values pass unchanged; the 16-bit value 258 is
// appended as bytes 2 and 1 on either byte order.
template <class T>
void AppendLittleEndian(std::string& out, T value) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    if constexpr (std::endian::native == std::endian::big) {
        for (std::size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(bytes[i], bytes[sizeof(T) - 1 - i]);
    }
    out.append(bytes, sizeof(T));
}

// The input must hold at least sizeof(T) bytes; Decode checks this beforehand.
template <class T>
T ReadLittleEndian(std::string_view in) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, in.data(), sizeof(T));
    if constexpr (std::endian::native == std::endian::big) {
        for (std::size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(bytes[i], bytes[sizeof(T) - 1 - i]);
    }
    T value;
    std::memcpy(&value, bytes, sizeof(T));
    return value;
}

}  // namespace

// A bool, for example, is alternative 8, and entry 8 of the table is vbBoolean, code 11.
int DataValue::Kind() const { return KindByIndex[value_.index()]; }

// The view points into this value, so it must not be used after the value changes or ends.
std::string_view DataValue::Bytes() const {
    if (const auto* text = std::get_if<TextValue>(&value_)) return text->bytes;
    if (const auto* array = std::get_if<ByteArrayValue>(&value_)) return array->bytes;
    return {};
}

std::string DataValue::TakeBytes() {
    std::string out;
    // Swapping with an empty string guarantees that the value is left empty, which a plain move
    // does not promise.
    if (auto* text = std::get_if<TextValue>(&value_)) out.swap(text->bytes);
    if (auto* array = std::get_if<ByteArrayValue>(&value_)) out.swap(array->bytes);
    return out;
}

std::optional<std::string> DataValue::Encode() const {
    std::string out;
    // An empty value gives nullopt, whereas an empty text gives an empty string.
    if (!EncodeTo(out)) return std::nullopt;
    return out;
}

bool DataValue::EncodeTo(std::string& out) const {
    switch (Kind()) {
        case vbInteger: AppendLittleEndian(out, std::get<std::int16_t>(value_)); return true;
        case vbLong: AppendLittleEndian(out, std::get<std::int32_t>(value_)); return true;
        case vbSingle: AppendLittleEndian(out, std::get<float>(value_)); return true;
        case vbDouble: AppendLittleEndian(out, std::get<double>(value_)); return true;
        // The scaled integer goes out as it is: an amount of 12.5 is sent as 125000.
        case vbCurrency: AppendLittleEndian(out, std::get<CurrencyValue>(value_).scaled); return true;
        case vbDate: AppendLittleEndian(out, std::get<DateValue>(value_).days); return true;
        case vbBoolean:
            AppendLittleEndian(out, static_cast<std::int16_t>(std::get<bool>(value_) ? -1 : 0));
            return true;
        case vbByte: out.push_back(static_cast<char>(std::get<std::uint8_t>(value_))); return true;
        case vbString:
        // Only the bytes are written, without length or terminator, so the receiver has to know
        // where they end.
        case vbByteArray: out.append(Bytes()); return true;
        default: return false;
    }
}

// These sizes must match what EncodeTo appends, because RecvData takes exactly this many bytes off
// the stream. SendData and RecvData read 0 as not fixed-size.
int DataValue::Width(int kind) {
    switch (kind) {
        case vbInteger: return 2;
        case vbLong: return 4;
        case vbSingle: return 4;
        case vbDouble: return 8;
        case vbCurrency: return 8;
        case vbDate: return 8;
        case vbBoolean: return 2;
        case vbByte: return 1;
        default: return 0;
    }
}

std::optional<DataValue> DataValue::Decode(int kind, std::string_view bytes) {
    const int width = Width(kind);
    // Surplus bytes are ignored; only the first width bytes are decoded.
    if (width == 0 || bytes.size() < static_cast<std::size_t>(width)) return std::nullopt;
    switch (kind) {
        case vbInteger: return Integer(ReadLittleEndian<std::int16_t>(bytes));
        case vbLong: return Long(ReadLittleEndian<std::int32_t>(bytes));
        case vbSingle: return Single(ReadLittleEndian<float>(bytes));
        case vbDouble: return Double(ReadLittleEndian<double>(bytes));
        case vbCurrency: return Currency(ReadLittleEndian<std::int64_t>(bytes));
        case vbDate: return Date(ReadLittleEndian<double>(bytes));
        // Any non-zero number counts as true, so a received 1 would be encoded again as -1.
        case vbBoolean: return Boolean(ReadLittleEndian<std::int16_t>(bytes) != 0);
        case vbByte: return Byte(static_cast<std::uint8_t>(bytes[0]));
        default: return std::nullopt;
    }
}

bool DataValue::IsKnownKind(int kind) { return kind == vbString || kind == vbByteArray || Width(kind) != 0; }

}  // namespace sockets
