/*
 * Exercises the file layer on real files in a fresh temporary folder per test: exclusive creation
 * with a lock, writes at given offsets, folder and existence queries, and the errno reported on
 * failure. A handle from CreateNew is positive, with 0 for failure, and goes through WriteAt to
 * Close. Results are checked from outside the layer, by reading the file back or by taking a lock
 * on a second descriptor.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Files.h"

using namespace platform::files;

namespace {

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/parvelio-files-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        // The closing slash lets the tests append a name directly.
        dir = std::string(pattern) + "/";
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string dir;
};

}  // namespace

TEST_F(FilesTest, CreateNewNeverOpensAnExistingFileAndLocksWhileOpen) {
    int err = 0;
    FileHandle f = CreateNew(dir + "a.bin", &err);
    ASSERT_GT(f, 0);
    EXPECT_TRUE(IsOpen(f));
    EXPECT_EQ(CreateNew(dir + "a.bin", &err), 0);
    EXPECT_EQ(err, EEXIST);

    // A second open has its own open file description, so its flock conflicts with the first one
    // even inside one process.
    int other = open((dir + "a.bin").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), -1);
    EXPECT_EQ(errno, EWOULDBLOCK);
    EXPECT_TRUE(Close(f));
    EXPECT_FALSE(IsOpen(f));
    EXPECT_FALSE(Close(f));
    EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);  // released with the close
    close(other);

    EXPECT_EQ(CreateNew(dir + "missing/a.bin", &err), 0);
    EXPECT_EQ(err, ENOENT);
}

TEST_F(FilesTest, PositionedWritesLandAtTheirOffsetsAndPastTheEnd) {
    FileHandle f = CreateNew(dir + "r.bin");
    ASSERT_GT(f, 0);
    ASSERT_TRUE(WriteAt(f, "CCCC", 4, 8));
    ASSERT_TRUE(WriteAt(f, "AAAA", 4, 0));
    ASSERT_TRUE(WriteAt(f, "BB", 2, 4));
    std::string big(1 << 20, 'x');
    // Written last, this leaves bytes 6 to 7 and 12 to 19 unwritten; the system reads such gaps
    // back as zeros, and the file ends at 20 + 1048576.
    ASSERT_TRUE(WriteAt(f, big.data(), big.size(), 20));
    Close(f);
    std::string content = Read(dir + "r.bin");
    ASSERT_EQ(content.size(), 20u + big.size());
    // The explicit length is needed because the expected text holds two zero bytes, at which a
    // plain literal would be cut to "AAAABB".
    EXPECT_EQ(content.substr(0, 12), std::string("AAAABB\0\0CCCC", 12));
    EXPECT_EQ(content.substr(20), big);
}

TEST_F(FilesTest, WriteErrorsAreReportedNotSwallowed) {
    int err = 0;
    // Handle 0 is what a failed CreateNew returns, so it must give EBADF and not reach descriptor
    // 0.
    EXPECT_FALSE(WriteAt(0, "x", 1, 0, &err));
    EXPECT_EQ(err, EBADF);
    FileHandle f = CreateNew(dir + "e.bin");
    EXPECT_FALSE(WriteAt(f, "x", 1, -1, &err));
    EXPECT_EQ(err, EINVAL);
    Close(f);

    // A file size limit stands in for a full disk: the first part is written,
    // then the failure is reported, not lost in the retry loop.
    f = CreateNew(dir + "limit.bin");
    rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    // SIGXFSZ would end the process by default; when it is ignored, the write past the limit fails
    // with EFBIG instead.
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Just the soft limit drops, so the old one can be set again. Of 8192 bytes the first 4096 fit
    // and the next attempt fails.
    small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &small);
    std::string data(8192, 'z');
    bool ok = WriteAt(f, data.data(), data.size(), 0, &err);
    // The limit holds for the whole process, so it is lifted before anything else writes a file.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);
    Close(f);
    EXPECT_FALSE(ok);
    EXPECT_EQ(err, EFBIG);
    EXPECT_EQ(Read(dir + "limit.bin"), std::string(4096, 'z'));
}

TEST_F(FilesTest, FoldersAndExistence) {
    EXPECT_TRUE(FolderExists(dir));
    EXPECT_FALSE(FileExists(dir));
    EXPECT_TRUE(CreateFolder(dir + "Descargas"));
    EXPECT_TRUE(CreateFolder(dir + "Descargas"));  // already there is fine
    EXPECT_FALSE(CreateFolder(dir + "no/such/levels"));
    EXPECT_TRUE(FolderIsWritable(dir + "Descargas"));
    EXPECT_FALSE(FolderIsWritable(dir + "nothing"));
    FileHandle f = CreateNew(dir + "Descargas/f.txt");
    Close(f);
    EXPECT_TRUE(FileExists(dir + "Descargas/f.txt"));
    EXPECT_FALSE(FolderExists(dir + "Descargas/f.txt"));
    EXPECT_FALSE(DeleteFile(dir + "Descargas"));  // not a regular file
    EXPECT_TRUE(FolderExists(dir + "Descargas"));
    EXPECT_TRUE(DeleteFile(dir + "Descargas/f.txt"));
    EXPECT_FALSE(FileExists(dir + "Descargas/f.txt"));
    EXPECT_FALSE(DeleteFile(dir + "Descargas/f.txt"));
    EXPECT_FALSE(CreateFolder(""));
}

TEST_F(FilesTest, ProgramAndHomeFoldersEndInSlash) {
    std::string program = ProgramFolder();
    // Stops here when empty, since back() on an empty string is undefined.
    ASSERT_FALSE(program.empty());
    EXPECT_EQ(program.back(), '/');
    EXPECT_TRUE(FolderExists(program));
    EXPECT_EQ(HomeFolder().back(), '/');
    EXPECT_EQ(ErrorText(ENOENT), "No such file or directory");
}
