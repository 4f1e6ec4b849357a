/*
 * Gets a usable file name out of a raw Content-Disposition value in three steps: the text is split
 * into name and value pairs, the extended form is percent-decoded to UTF-8, and the result is
 * stripped to a bare name. Decoding comes before stripping, so a separator sent as %2F is cut like
 * a literal one. The functions share no state, and a field that yields no name ends in nullopt.
 */
#include "engine/ContentDisposition.h"

#include <vector>

#include "engine/Ascii.h"
#include "engine/FileNames.h"
#include "engine/Url.h"

namespace engine {

namespace {

struct Parameter {
    std::string name;  // lower case
    // Quotes and backslashes are already resolved here; percent escapes are not.
    std::string value;
};

// The longest name a folder takes (NAME_MAX), less room for "(99999)".
constexpr std::size_t kMaxPlainNameBytes = 255 - 7;

void SkipBlanks(std::string_view text, std::size_t& i) {
    while (i < text.size() && IsBlank(text[i])) ++i;
}

// The parameters after the disposition type. A quoted string keeps what its
// backslashes escape; a bare value runs to the next ";".
std::vector<Parameter> ReadParameters(std::string_view text) {
    std::vector<Parameter> parameters;
    std::size_t i = text.find(';');
    // Each pass starts with i on a ";", which is why the valueless case below can continue without
    // moving it. Without any ";" the list stays empty.
    while (i != std::string_view::npos && i < text.size()) {
        ++i;  // past ";"
        SkipBlanks(text, i);
        const std::size_t nameStart = i;
        while (i < text.size() && text[i] != '=' && text[i] != ';') ++i;
        std::string_view name = TrimSpaces(text.substr(nameStart, i - nameStart));
        if (i >= text.size() || text[i] == ';') continue;  // a parameter without a value
        ++i;  // past "="
        SkipBlanks(text, i);
        std::string value;
        if (i < text.size() && text[i] == '"') {
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                // An escaped quote does not end the string. A backslash that is the very last
                // character is kept as it is.
                if (text[i] == '\\' && i + 1 < text.size()) ++i;
                value += text[i];
            }
            if (i < text.size()) ++i;  // past the closing quote
            while (i < text.size() && text[i] != ';') ++i;
        } else {
            const std::size_t start = i;
            while (i < text.size() && text[i] != ';') ++i;
            value = std::string(TrimSpaces(text.substr(start, i - start)));
        }
        parameters.push_back({LowerAscii(name), std::move(value)});
    }
    return parameters;
}

// charset'language'percent-encoded-bytes; nullopt for another charset or a
// value of the wrong shape.
std::optional<std::string> DecodeExtendedValue(std::string_view value) {
    const std::size_t first = value.find('\'');
    if (first == std::string_view::npos) return std::nullopt;
    const std::size_t second = value.find('\'', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    // Only the charset decides the decoding; what stands between the two apostrophes is skipped
    // unread.
    const std::string charset = LowerAscii(value.substr(0, first));
    const bool latin1 = charset == "iso-8859-1";
    if (charset != "utf-8" && !latin1) return std::nullopt;
    std::string bytes;
    for (std::size_t i = second + 1; i < value.size(); ++i) {
        if (value[i] != '%') {
            bytes += value[i];
            continue;
        }
        // Two digits must follow the "%". One damaged escape rejects the whole value, so the
        // caller can fall back to another parameter.
        if (i + 2 >= value.size()) return std::nullopt;
        const int hi = HexDigit(value[i + 1]), lo = HexDigit(value[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        bytes += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    if (!latin1) return bytes;
    std::string utf8;
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x80) {
            utf8 += c;
        } else {
            // A Latin-1 byte is its own code point, and from 0x80 up it takes two UTF-8 bytes:
            // 0xE9 becomes 0xC3 0xA9.
            utf8 += static_cast<char>(0xC0 | (u >> 6));
            utf8 += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return utf8;
}

}  // namespace

std::string PlainFileName(std::string_view proposed) {
    const std::size_t sep = proposed.find_last_of("/\\");
    if (sep != std::string_view::npos) proposed.remove_prefix(sep + 1);
    // A leading dot would hide the file, and "." or ".." would leave the folder.
    while (!proposed.empty() && (proposed.front() == '.' || IsBlank(proposed.front()))) proposed.remove_prefix(1);
    while (!proposed.empty() && IsBlank(proposed.back())) proposed.remove_suffix(1);
    std::string name = UTF82Unicode(proposed);
    for (char& c : name) {
        const auto u = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass untouched, so multi-byte characters survive this bytewise loop.
        if (u < 0x20 || u == 0x7F) c = '_';
    }
    if (name.size() <= kMaxPlainNameBytes) return name;
    // Too long for the folder: the end of the base goes, a short extension stays.
    const std::size_t dot = name.rfind('.');
    // The 32 bytes include the dot; a longer tail counts as part of the base and is cut with it.
    std::string ext = dot != std::string::npos && dot >= 1 && name.size() - dot <= 32 ? name.substr(dot) : "";
    // name[keep] is the first byte dropped. While it is a continuation byte the cut moves back, so
    // no character is split. A 300-byte name ending in ".txt" keeps at most 244 bytes plus those
    // 4.
    std::size_t keep = kMaxPlainNameBytes - ext.size();
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    return name.substr(0, keep) + ext;
}

std::optional<std::string> FileNameFromContentDisposition(std::string_view value) {
    const std::vector<Parameter> parameters = ReadParameters(value);
    // The outer loop ranks the two forms, so filename* wins even when it is written last. A
    // candidate that cannot be decoded, or is empty once made plain, gives way to the next one.
    for (const char* wanted : {"filename*", "filename"}) {
        for (const Parameter& p : parameters) {
            if (p.name != wanted) continue;
            std::optional<std::string> proposed =
                p.name == "filename*" ? DecodeExtendedValue(p.value) : std::optional<std::string>(p.value);
            if (!proposed) continue;
            std::string name = PlainFileName(*proposed);
            if (!name.empty()) return name;
        }
    }
    return std::nullopt;
}

}  // namespace engine
