// --checksum ALGORITHM=HEX: the digest a finished file must have, computed
// with OpenSSL's EVP digests (sha-256, sha-512, sha-1, ... any fixed-size one).
#pragma once

#include <optional>
#include <string>

namespace cli {

struct ExpectedChecksum {
    std::string algorithm;  // as the user wrote it, "sha-256"
    std::string hex;        // expected digest, lower case
};

// Nullopt with *error set when the algorithm is unknown or the digest is not
// hexadecimal of that algorithm's length.
std::optional<ExpectedChecksum> ParseChecksum(const std::string& text, std::string* error);

// The digest of the file at path in lower-case hex; nullopt with *error set
// when it cannot be read.
std::optional<std::string> FileDigestHex(const std::string& path, const std::string& algorithm, std::string* error);

}  // namespace cli
