// The splice road: received bytes move from the socket into the file
// through a pipe, without a pass through user memory.
#include "platform/Net.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>

#include <unistd.h>

#include "platform/ErrorCodes.h"
#include "platform/FileDescriptors.h"
#include "platform/NetInternal.h"
#include "platform/PositionedWrite.h"

namespace platform::net {

using namespace internal;

namespace {

// The pipe that received bytes cross on their way into a file; always left
// empty, so one serves every socket of the UI thread. After a failure it is
// made anew at the next receive: a pipe that could not be had once (no
// descriptor left) or that may hold stray bytes never breaks the receives
// that follow.
struct SplicePipe {
    int read = -1, write = -1;
    bool Open() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
        read = fds[0];
        write = fds[1];
        fcntl(write, F_SETPIPE_SZ, 1 << 20);
        return true;
    }
    void Reset() {
        if (read >= 0) close(read);
        if (write >= 0) close(write);
        read = write = -1;
    }
    ~SplicePipe() { Reset(); }
};

bool CopyPipeToFile(int pipeRead, int fileFd, loff_t at, ssize_t left, int* fileError) {
    char buffer[65536];
    while (left > 0) {
        const ssize_t r = ::read(pipeRead, buffer, std::min<std::size_t>(sizeof buffer, static_cast<std::size_t>(left)));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            *fileError = r < 0 ? errno : EIO;
            return false;
        }
        if (!WriteAllAt(fileFd, buffer, static_cast<std::size_t>(r), at, fileError)) return false;
        at += r;
        left -= r;
    }
    return true;
}

}  // namespace

long RecvToFile(Socket s, files::FileHandle file, std::int64_t offset, std::size_t length, int* fileError) {
    *fileError = 0;
    const int fileFd = files::DescriptorOf(file);
    if (fileFd < 0) {
        *fileError = EBADF;
        return SocketError;
    }
    static thread_local SplicePipe pipe;
    if (pipe.read < 0 && !pipe.Open()) return FailErrno();
    ssize_t n = splice(s, nullptr, pipe.write, nullptr, length, SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
    int err = errno;
    // A splice can stop short (the pipe holds a limited number of pieces)
    // with data still waiting, so a short count does not mean "all taken".
    AfterReceive(s, static_cast<long>(n), n > 0 ? static_cast<std::size_t>(n) : length, false, err);
    if (n < 0) return Fail(SocketErrorFromErrno(err));
    ssize_t left = n;
    loff_t at = offset;
    while (left > 0) {
        ssize_t w = splice(pipe.read, nullptr, fileFd, &at, static_cast<std::size_t>(left), SPLICE_F_MOVE);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
            // A file that cannot take spliced pages (an append-only file, some
            // file systems): the bytes already in the pipe leave it by copy.
            if (CopyPipeToFile(pipe.read, fileFd, at, left, fileError)) break;
            pipe.Reset();
            return SocketError;
        }
        if (w <= 0) {
            *fileError = w < 0 ? errno : ENOSPC;  // no progress at all: as a full disk, as every write here
            pipe.Reset();
            return SocketError;
        }
        left -= w;
    }
    return static_cast<long>(n);
}

}  // namespace platform::net
