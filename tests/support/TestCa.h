// The private CA of this test run and its server certificates, made once per
// process with the openssl command (support/make-test-ca.sh) in a temporary
// folder that goes with the process.
#pragma once

#include <string>

namespace test {

// The folder with ca.pem and the pairs good, expired, wrongname, untrusted
// (NAME.pem, NAME.key); empty when openssl failed.
const std::string& TestCaFolder();
inline std::string TestCaFile(const std::string& name) { return TestCaFolder() + "/" + name; }

}  // namespace test
