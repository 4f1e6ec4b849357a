// The body of a response into the file: the file named and created (or the
// open one written into), bytes written at their offsets from the received
// buffer or spliced from the socket, never past the response's length or
// the connection's count.
#include <algorithm>
#include <cerrno>

#include "engine/CDownload.h"
#include "engine/ControlFile.h"
#include "engine/EngineErrors.h"
#include "engine/FileNameChoice.h"
#include "engine/FileNames.h"

namespace engine {

namespace files = platform::files;

namespace {

// Numbered names tried before giving up on a folder.
constexpr int kMaxNameAttempts = 100000;

}  // namespace

void CDownload::OpenTargetFile() {
    const FileNameChoice choice = ChooseFileName(url_, headerText_, Options());
    if (ownedFile_ != 0) {
        files::Close(ownedFile_);
        ownedFile_ = 0;
    }
    const int attempts = choice.numbered ? kMaxNameAttempts : 1;
    for (int i = 0; i < attempts; ++i) {
        const std::string candidate = NumberedFileName(choice.name, i);
        const std::string path = destination_ + candidate;
        if (choice.numbered && files::FileExists(path)) continue;
        int error = 0;
        const auto alive = alive_;
        const files::FileHandle handle =
            listener_ ? listener_->CreateDataFile(*this, candidate, &error) : files::CreateNew(path, &error);
        if (!*alive) throw Failure(ErrInternal, "The download went away while its file was made");
        if (handle != 0) {
            fileName_ = candidate;
            ownedFile_ = fileNumber_ = fileHandler_ = handle;
            return;
        }
        if (!choice.numbered && (error == EEXIST || error == EISDIR)) {
            // The name may be free while the control file's beside it is not.
            if (error == EEXIST && !files::FileExists(path))
                throw Failure(ErrFileExists, "The file \"" + path + kControlSuffix +
                                                 "\", which is not a control file of ours, already exists");
            throw Failure(ErrFileExists, "The file \"" + path + "\" already exists");
        }
        // Taken by someone else since we looked, or a folder of that name.
        if (error == EEXIST || error == EISDIR) continue;
        throw Failure(ErrFileCreate, "Cannot create the file \"" + path + "\": " + files::ErrorText(error));
    }
    throw Failure(ErrFileCreate, "Cannot create the file: every numbered name is taken");
}

void CDownload::WriteBytes(std::string_view bytes) {
    if (fileSize_ > 0) {
        // Past its count a connection has nothing of its own to write.
        const std::int64_t room = fileSize_ - bitsDownload_;
        if (room <= 0) return;
        if (static_cast<std::int64_t>(bytes.size()) > room) bytes = bytes.substr(0, static_cast<std::size_t>(room));
    }
    if (stretch_.Left() > 0 && !bytes.empty()) {
        std::size_t taken = 0;
        switch (stretch_.Compare(bytes, &taken)) {
        case StretchCheck::Result::Same: break;
        case StretchCheck::Result::Differs:
            throw Failure(ErrFileChanged, "The file changed on the server: the bytes it sends again differ from those "
                                          "already on the disk at " + std::to_string(filePos_));
        case StretchCheck::Result::Unreadable:
            throw Failure(ErrFileWrite, "Cannot read the file back: " + files::ErrorText(errno));
        }
        const auto n = static_cast<std::int64_t>(taken);
        rateLimiter_.Take(n);
        filePos_ += n;
        bitsDownload_ += n;
        bytesSinceLastQuery_ += n;
        writtenThisPiece_ += n;
        bytes.remove_prefix(taken);
    }
    if (bytes.empty()) return;
    int error = 0;
    if (!files::WriteAt(fileNumber_, bytes.data(), bytes.size(), filePos_, &error))
        throw Failure(ErrFileWrite, "Cannot write the file: " + files::ErrorText(error));
    const auto n = static_cast<std::int64_t>(bytes.size());
    rateLimiter_.Take(n);
    filePos_ += n;
    bitsDownload_ += n;
    bytesSinceLastQuery_ += n;
    writtenThisPiece_ += n;
}

bool CDownload::WriteBody(std::string_view body) {
    writtenThisPiece_ = 0;
    bool responseDone = false;
    if (chunked_) {
        while (!body.empty() && !chunkedDecoder_.Done()) {
            std::string_view payload;
            body.remove_prefix(chunkedDecoder_.Consume(body, &payload));
            if (chunkedDecoder_.Failed()) throw Failure(ErrBadResponse, "Malformed chunked body from server");
            WriteBytes(payload);
        }
        responseDone = chunkedDecoder_.Done();
    } else if (bodyRemaining_ >= 0) {
        // Bytes beyond the announced length are not the file's; with a
        // piece asked ahead they begin its answer.
        if (static_cast<std::int64_t>(body.size()) > bodyRemaining_) {
            if (aheadPiece_) aheadBytes_.assign(body.substr(static_cast<std::size_t>(bodyRemaining_)));
            body = body.substr(0, static_cast<std::size_t>(bodyRemaining_));
        }
        bodyRemaining_ -= static_cast<std::int64_t>(body.size());
        WriteBytes(body);
        responseDone = bodyRemaining_ == 0;
    } else {
        WriteBytes(body);
    }
    return FinishPiece(responseDone);
}

void CDownload::ReceiveDirect(sockets::CSocketMaster& socket) {
    constexpr std::int64_t kPiece = 1 << 20;
    std::int64_t wanted = kPiece;
    if (bodyRemaining_ >= 0) wanted = std::min(wanted, bodyRemaining_);
    if (fileSize_ > 0) wanted = std::min(wanted, fileSize_ - bitsDownload_);
    writtenThisPiece_ = 0;
    if (wanted <= 0) {
        FinishPiece(bodyRemaining_ == 0);
        return;
    }
    if (rateLimiter_.Limited()) {
        const std::int64_t allowed = rateLimiter_.Allowance();
        // Cut short by the budget, a read may leave bytes in the kernel that
        // no new notification will announce: the throttle tick takes them.
        if (allowed < wanted) throttleTimer_.SetEnabled(true);
        if (allowed == 0) return;
        wanted = std::min(wanted, allowed);
    }
    int error = 0;
    const std::int64_t n = socket.ReceiveToFile(fileNumber_, filePos_, wanted, &error);
    if (n < 0) throw Failure(ErrFileWrite, "Cannot write the file: " + files::ErrorText(error));
    if (n == 0) return;  // nothing yet, or the end: the close follows
    rateLimiter_.Take(n);
    heardBytes_ += n;
    filePos_ += n;
    bitsDownload_ += n;
    bytesSinceLastQuery_ += n;
    writtenThisPiece_ = n;
    if (bodyRemaining_ >= 0) bodyRemaining_ -= n;
    FinishPiece(bodyRemaining_ == 0);
}

}  // namespace engine
