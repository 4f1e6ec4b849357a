#include "engine/FileNames.h"

#include "engine/Ascii.h"
#include "engine/Url.h"
#include "platform/Files.h"

namespace engine {

namespace {

// Longest name the folder takes (NAME_MAX) less room for "(99999)".
constexpr std::size_t kMaxNameBytes = 255 - 7;

// Cuts text to at most max bytes without splitting a UTF-8 sequence.
std::string_view CutUtf8(std::string_view text, std::size_t max) {
    if (text.size() <= max) return text;
    std::size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return text.substr(0, n);
}

void SplitExtension(const std::string& name, std::string& base, std::string& ext) {
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot >= 1) {
        base = name.substr(0, dot);
        ext = name.substr(dot);
    } else {
        base = name;
        ext.clear();
    }
}

}  // namespace

std::string UrlToString(std::string_view text, bool force) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const int hi = c == '%' && i + 2 < text.size() ? HexDigit(text[i + 1]) : -1;
        const int lo = hi >= 0 ? HexDigit(text[i + 2]) : -1;
        if (lo >= 0) {
            bytes += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            // A "%" without two hexadecimal digits is a plain character of the name.
            bytes += c;
        }
    }
    // After decoding, as the name's own "+" and an encoded one are alike.
    if (force) {
        for (char& b : bytes) {
            if (b == '+') b = ' ';
        }
    }
    return UTF82Unicode(bytes);
}

std::string UTF82Unicode(std::string_view s) {
    static constexpr char kReplacement[] = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        if (b0 < 0x80) {
            out += static_cast<char>(b0);
            ++i;
            continue;
        }
        std::size_t len = 0;
        unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            len = 2;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            len = 3;
            if (b0 == 0xE0) lo = 0xA0;
            if (b0 == 0xED) hi = 0x9F;  // no surrogates
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            len = 4;
            if (b0 == 0xF0) lo = 0x90;
            if (b0 == 0xF4) hi = 0x8F;
        }
        std::size_t good = 0;  // bytes of a valid prefix of the sequence
        if (len) {
            good = 1;
            while (good < len && i + good < s.size()) {
                const auto b = static_cast<unsigned char>(s[i + good]);
                const unsigned char l = good == 1 ? lo : 0x80, h = good == 1 ? hi : 0xBF;
                if (b < l || b > h) break;
                ++good;
            }
        }
        if (len && good == len) {
            out.append(s.substr(i, len));
            i += len;
        } else {
            // A maximal invalid prefix gives one replacement character.
            out += kReplacement;
            i += good ? good : 1;
        }
    }
    return out;
}

std::string SafeFileName(std::string_view decoded) {
    const std::size_t sep = decoded.find_last_of("/\\");
    if (sep != std::string_view::npos) decoded.remove_prefix(sep + 1);
    const std::size_t question = decoded.find('?');
    if (question != std::string_view::npos && question >= 2) decoded = decoded.substr(0, question);

    std::string name(decoded);
    for (char& c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) c = '_';
    }
    if (name.size() > kMaxNameBytes) {
        std::string base, ext;
        SplitExtension(name, base, ext);
        // An extension too long to keep is cut with the rest of the name.
        if (ext.size() > 32) {
            base = name;
            ext.clear();
        }
        name = std::string(CutUtf8(base, kMaxNameBytes - ext.size())) + ext;
    }
    // After the cut, which could leave only dots.
    if (name.empty() || name == "." || name == "..") return kUnknownFileName;
    return name;
}

std::string NumberedFileName(const std::string& name, int i) {
    if (i == 0) return name;
    std::string base, ext;
    SplitExtension(name, base, ext);
    return base + "(" + std::to_string(i) + ")" + ext;
}

std::string GetUniqueFileName(const std::string& name, const std::string& destination) {
    for (int i = 0;; ++i) {
        std::string candidate = NumberedFileName(name, i);
        if (!platform::files::FileExists(destination + candidate)) return candidate;
    }
}

std::string FileNameFromUrl(std::string_view url) {
    // Without force: a "+" in a path is a plus ("libfoo_1.2+dfsg-1.deb").
    return SafeFileName(UrlToString(GetFileNameFromURL(url), false));
}

}  // namespace engine
