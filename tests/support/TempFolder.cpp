/*
 * Gives a test a private folder made by mkdtemp and writes, reads and lists files there by name.
 * File paths are path_ and the name simply joined, so they rely on the slash the constructor puts
 * at the end.
 */
#include "support/TempFolder.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace test {

TempFolder::TempFolder() {
    // mkdtemp replaces the six X in place, so it needs the string's own writable buffer.
    std::string pattern = (std::filesystem::temp_directory_path() / "parvelio-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern + "/";
}

TempFolder::~TempFolder() {
    std::error_code ec;
    // The error_code overload reports failure without a filesystem_error, which must not leave a
    // destructor.
    std::filesystem::remove_all(path_, ec);
}

void TempFolder::Write(const std::string& name, const std::string& bytes) const {
    std::ofstream out(path_ + name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void TempFolder::MakeFolder(const std::string& name) const { std::filesystem::create_directory(path_ + name); }

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string TempFolder::Read(const std::string& name, bool* exists) const {
    std::ifstream in(path_ + name, std::ios::binary);
    // Opening decides: an empty file gives true and "", a missing one false and "".
    if (exists) *exists = static_cast<bool>(in);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool TempFolder::Exists(const std::string& name) const { return std::filesystem::exists(path_ + name); }

std::string TempFolder::List() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(path_)) names.push_back(e.path().filename().string());
    // A directory is iterated in no particular order; sorting makes the result comparable, "a,b"
    // for files b and a, "" for none.
    std::sort(names.begin(), names.end());
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : ",") + n;
    return out;
}

}  // namespace test
