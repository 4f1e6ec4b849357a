// A fresh folder under the system's temporary folder, removed with its
// contents when the test ends.
#pragma once

#include <string>

namespace test {

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // Ends in "/".
    const std::string& path() const { return path_; }
    void Write(const std::string& name, const std::string& bytes) const;
    void MakeFolder(const std::string& name) const;
    // The file's bytes; nullopt-like empty with exists false when missing.
    std::string Read(const std::string& name, bool* exists = nullptr) const;
    bool Exists(const std::string& name) const;
    // Names of the entries, sorted.
    std::string List() const;

private:
    std::string path_;
};

// The whole of a file's bytes; empty when it cannot be read.
std::string ReadWholeFile(const std::string& path);

}  // namespace test
