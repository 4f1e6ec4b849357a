/*
 * Turns the user's ALGORITHM=HEX into a checked expected digest and computes a file's digest in
 * the same form, so a caller can compare the two as plain strings. Parsing and computing look the
 * algorithm up through one helper, so both refuse the same names. Failures come back as nullopt
 * with a sentence in *error.
 */
#include "cli/Checksum.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "engine/Ascii.h"

namespace cli {

namespace {

struct MdFree {
    void operator()(EVP_MD* md) const { EVP_MD_free(md); }
};
struct ContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using Digest = std::unique_ptr<EVP_MD, MdFree>;

// A digest of fixed size by the user's name for it; extendable-output ones
// have no single right answer to compare with.
Digest FetchDigest(const std::string& algorithm) {
    Digest md(EVP_MD_fetch(nullptr, algorithm.c_str(), nullptr));
    // An unfit digest becomes the same null as an unknown name, so callers have one case to test.
    if (md && ((EVP_MD_get_flags(md.get()) & EVP_MD_FLAG_XOF) != 0 || EVP_MD_get_size(md.get()) <= 0)) md.reset();
    return md;
}

}  // namespace

std::optional<ExpectedChecksum> ParseChecksum(const std::string& text, std::string* error) {
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0) {
        *error = "--checksum takes ALGORITHM=HEX, such as sha-256=<64 hex digits>, not \"" + text + "\"";
        return std::nullopt;
    }
    ExpectedChecksum expected{text.substr(0, equals), text.substr(equals + 1)};
    const Digest md = FetchDigest(expected.algorithm);
    if (!md) {
        *error = "unknown checksum algorithm \"" + expected.algorithm + "\" (sha-256, sha-512, sha-1 ...)";
        return std::nullopt;
    }
    expected.hex = engine::LowerAscii(expected.hex);
    // Two hex digits a byte: sha-256 has 32 bytes, so 64 digits. FetchDigest refused sizes of zero
    // or less, so the cast cannot wrap.
    const auto wanted = static_cast<std::size_t>(EVP_MD_get_size(md.get())) * 2;
    const bool hex = expected.hex.find_first_not_of("0123456789abcdef") == std::string::npos;
    if (!hex || expected.hex.size() != wanted) {
        *error = "a " + expected.algorithm + " checksum is " + std::to_string(wanted) + " hexadecimal digits, not \"" +
                 expected.hex + "\"";
        return std::nullopt;
    }
    return expected;
}

std::optional<std::string> FileDigestHex(const std::string& path, const std::string& algorithm, std::string* error) {
    const Digest md = FetchDigest(algorithm);
    std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
    if (!md || !context || EVP_DigestInit_ex2(context.get(), md.get(), nullptr) != 1) {
        *error = "cannot compute a " + algorithm + " digest";
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    std::vector<char> buffer(1 << 16);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        // The last read usually comes up short and sets the fail bit, yet its bytes count: 70000
        // bytes arrive as 65536 and then 4464. So gcount decides, not the stream's state.
        if (in.gcount() > 0) EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad()) {
        *error = "cannot read " + path;
        return std::nullopt;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(context.get(), digest, &size);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < size; ++i) {
        // High half first: byte 0x3f gives "3", then "f".
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    return hex;
}

}  // namespace cli
