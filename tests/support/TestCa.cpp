/*
 * Makes the certificate folder by running a shell script on first use and removes it when the
 * process exits normally.
 */
#include "support/TestCa.h"

#include <cstdlib>
#include <filesystem>

namespace test {

namespace {

struct Folder {
    std::string path;
    Folder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "parvelio-ca-XXXXXX").string();
        if (!mkdtemp(pattern.data())) return;
        const std::string command = std::string("sh '") + PARVELIO_TEST_CA_SCRIPT + "' '" + pattern + "'";
        // Set only when the script exits with 0, so a failure shows as an empty path.
        if (std::system(command.c_str()) == 0) path = pattern;
    }
    ~Folder() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
};

}  // namespace

const std::string& TestCaFolder() {
    // Initialised once, on the first call, even when several threads arrive together.
    static Folder folder;
    return folder.path;
}

}  // namespace test
