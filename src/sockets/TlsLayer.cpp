#include "sockets/TlsLayer.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "platform/EventLoop.h"

#include "platform/ErrorCodes.h"
#include "sockets/TlsErrors.h"
#include "sockets/TlsWorkerPool.h"

namespace sockets {

namespace net = platform::net;

// The BIO that carries records over the platform's Recv and Send.
struct TlsLayer::Bio {
    static BIO_METHOD* Method() {
        static BIO_METHOD* method = [] {
            BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "parvelio socket");
            BIO_meth_set_write_ex(m, &Write);
            BIO_meth_set_read_ex(m, &Read);
            BIO_meth_set_ctrl(m, &Control);
            BIO_meth_set_create(m, [](BIO* b) {
                BIO_set_init(b, 1);
                return 1;
            });
            return m;
        }();
        return method;
    }

    static TlsLayer& Owner(BIO* b) { return *static_cast<TlsLayer*>(BIO_get_data(b)); }

    static int Read(BIO* b, char* buffer, std::size_t length, std::size_t* done) {
        BIO_clear_retry_flags(b);
        TlsLayer& layer = Owner(b);
        // OpenSSL reads on until it would block, or the layer's reader asks
        // for the next notification when it stops at its limit.
        const long n = layer.lower_->Receive(buffer, length);
        if (n > 0) {
            *done = static_cast<std::size_t>(n);
            return 1;
        }
        if (n == 0) {
            layer.endOfStream_ = true;
            return 0;
        }
        if (net::LastError() == platform::WSAEWOULDBLOCK) {
            BIO_set_retry_read(b);
        } else {
            layer.socketError_ = net::LastError();
        }
        return 0;
    }

    static int Write(BIO* b, const char* data, std::size_t length, std::size_t* done) {
        BIO_clear_retry_flags(b);
        TlsLayer& layer = Owner(b);
        const long n = layer.lower_->Write(data, length);
        if (n > 0) {
            *done = static_cast<std::size_t>(n);
            return 1;
        }
        if (n == 0) {
            BIO_set_retry_write(b);
        } else {
            layer.socketError_ = layer.lower_->FailureNumber();
        }
        return 0;
    }

    static long Control(BIO* b, int command, long, void*) {
        if (command == BIO_CTRL_FLUSH) return 1;
        if (command == BIO_CTRL_EOF) return Owner(b).endOfStream_ ? 1 : 0;
        return 0;
    }
};

namespace {

// Decrypted bytes written to the file per ReadToFile: many records per
// pwrite, in one buffer of the thread rather than one per connection.
constexpr std::size_t kDirectBytes = 128 * 1024;

// Decrypted ahead by one worker's pass: a few hundred records, so that the
// passes are few against what a hand-over to a worker costs (passes half
// this size took a tenth more CPU at five and ten connections).
constexpr std::size_t kAheadBytes = 512 * 1024;

// Passes hold at most this many buffers at once, all downloads together:
// the memory stays the same however many connections are open, and the
// loop thread, which writes every buffer, still always has one to write
// while the workers fill the others. A connection that finds none leaves its
// bytes in the kernel until one is given back.
constexpr std::size_t kAheadBuffers = 5;

struct AheadPool {
    std::vector<std::unique_ptr<char[]>> free;
    std::size_t made = 0;
    std::vector<std::uint64_t> waiting;  // the ids of the layers that found none
};

// UI thread only.
AheadPool& Pool() {
    static auto* pool = new AheadPool;
    return *pool;
}

constexpr const char* kTruncatedText =
    "The server ended the TLS stream without close_notify: the data may be cut short";

// The layers with passes, by id, so that a pass's end posted to the loop
// thread finds its layer or nothing. UI thread only.
std::unordered_map<std::uint64_t, TlsLayer*>& Passes() {
    static auto* passes = new std::unordered_map<std::uint64_t, TlsLayer*>;
    return *passes;
}

// The open layers whose context allows workers, all downloads together: the
// workers pay off only when there are several to share the cores. UI thread only.
int workerCandidates = 0;

int layerIndex() {
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

std::string NextOpenSslReason() {
    const unsigned long code = ERR_get_error();
    if (code == 0) return {};
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

bool IsIpLiteral(const std::string& host) {
    net::SocketAddress ignored;
    return net::ParseNumericAddress(host, 0, &ignored);
}

}  // namespace

TlsLayer::TlsLayer(std::unique_ptr<Transport> lower, net::Socket socket, std::shared_ptr<TlsClientContext> context,
                   std::string serverName, int port)
    : lower_(std::move(lower)), socket_(socket), context_(std::move(context)), serverName_(std::move(serverName)) {
    if (context_->WorkersFrom() > 0) ++workerCandidates;
    sessionKey_ = serverName_ + ":" + std::to_string(port);
    ssl_ = SSL_new(context_->Native());
    if (!ssl_) {
        Fail(ErrTlsSetup, "Cannot set up TLS: " + NextOpenSslReason());
        return;
    }
    SSL_set_ex_data(ssl_, layerIndex(), this);
    BIO* bio = BIO_new(Bio::Method());
    BIO_set_data(bio, this);
    SSL_set_bio(ssl_, bio, bio);
    SSL_CTX_sess_set_new_cb(context_->Native(), [](SSL* ssl, SSL_SESSION* session) {
        auto* layer = static_cast<TlsLayer*>(SSL_get_ex_data(ssl, layerIndex()));
        if (!layer) return 0;
        layer->context_->Remember(layer->sessionKey_, session);
        return 1;  // the reference is the context's now
    });
    if (IsIpLiteral(serverName_)) {
        // An address is checked against the certificate's IP entries, and never sent as SNI.
        std::string literal = serverName_;
        if (literal.size() > 2 && literal.front() == '[') literal = literal.substr(1, literal.size() - 2);
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), literal.c_str());
    } else {
        SSL_set_tlsext_host_name(ssl_, serverName_.c_str());
        SSL_set1_host(ssl_, serverName_.c_str());
    }
    if (SSL_SESSION* copy = context_->SessionCopyFor(sessionKey_)) {
        SSL_set_session(ssl_, copy);
        SSL_SESSION_free(copy);
    }
    SSL_set_connect_state(ssl_);
    ready_ = true;
}

TlsLayer::~TlsLayer() {
    if (context_->WorkersFrom() > 0) --workerCandidates;
    if (onWorkers_) {
        StopPass();
        Passes().erase(id_);
        GiveBackBuffer();
        if (Passes().empty()) {  // every buffer is back: none is kept between downloads
            Pool().free.clear();
            Pool().made = 0;
        }
        TlsWorkerPool::Instance().Leave();
    }
    if (ssl_) SSL_free(ssl_);
}

void TlsLayer::FailFromOpenSsl(int result, const char* doing) {
    const int error = SSL_get_error(ssl_, result);
    const std::string reason = NextOpenSslReason();
    ERR_clear_error();
    if (socketError_ != 0) {
        Fail(socketError_, platform::SocketErrorText(socketError_));
        return;
    }
    const long verify = SSL_get_verify_result(ssl_);
    if (error == SSL_ERROR_SSL && verify != X509_V_OK && !context_->Insecure()) {
        Fail(ErrTlsCertificate, "The server's certificate was not accepted for \"" + serverName_ +
                                    "\": " + X509_verify_cert_error_string(verify));
        return;
    }
    if (endOfStream_ || (error == SSL_ERROR_SYSCALL && reason.empty())) {
        Fail(ErrTlsHandshake, std::string("The server closed the connection ") + doing);
        return;
    }
    Fail(ErrTlsHandshake, std::string("TLS failed ") + doing + " with \"" + serverName_ + "\": " +
                              (reason.empty() ? "unknown reason" : reason));
}

Transport::Progress TlsLayer::Open() {
    if (!ready_) return Progress::Failed;
    if (!lowerOpen_) {  // the layers below open first (a proxy's greeting)
        const Progress below = lower_->Open();
        if (below == Progress::Failed) Fail(lower_->FailureNumber(), lower_->FailureText());
        if (below != Progress::Done) return below;
        lowerOpen_ = true;
    }
    const int result = SSL_do_handshake(ssl_);
    if (result == 1) {
        resumed_ = SSL_session_reused(ssl_) == 1;
        return Progress::Done;
    }
    const int error = SSL_get_error(ssl_, result);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) return Progress::Waiting;
    FailFromOpenSsl(result, "during the TLS handshake");
    return Progress::Failed;
}

Transport::ReadEnd TlsLayer::ReadInto(std::string& out, std::size_t limit) {
    // A pass served from the layer's own records makes no receive that would
    // clear the notification delivered: without this, the next could not be asked for.
    if (onWorkers_ && Busy()) return ReadEnd::Waiting;  // as in ReadToFile
    net::DeclineRead(socket_);
    const std::size_t start = out.size();
    if (onWorkers_) {
        // What a worker decrypted comes first; with none left, the loop
        // thread reads on itself, as without workers.
        if (aheadStart_ < aheadEnd_) {
            const std::size_t n = std::min(limit, aheadEnd_ - aheadStart_);
            out.append(ahead_.get() + aheadStart_, n);
            aheadStart_ += n;
            if (aheadStart_ == aheadEnd_) GiveBackBuffer();
            return ReadEnd::Full;
        }
        if (aheadStop_ != ReadEnd::Full && aheadStop_ != ReadEnd::Waiting) return aheadStop_;
    }
    constexpr std::size_t kRecord = 16384;  // the largest TLS record
    for (;;) {
        if (out.size() - start >= limit) return ReadEnd::Full;
        const std::size_t old = out.size();
        out.resize(old + kRecord);
        std::size_t got = 0;
        const int result = SSL_read_ex(ssl_, out.data() + old, kRecord, &got);
        out.resize(old + (result == 1 ? got : 0));
        if (result == 1) continue;
        return ReadFailed(result);
    }
}

Transport::ReadEnd TlsLayer::Read(char* buffer, std::size_t capacity, std::size_t* got) {
    *got = 0;
    while (*got < capacity) {
        std::size_t n = 0;
        const int result = SSL_read_ex(ssl_, buffer + *got, capacity - *got, &n);
        if (result != 1) return ReadFailed(result);
        *got += n;
    }
    return ReadEnd::Full;
}

long TlsLayer::Receive(char* buffer, std::size_t length) {
    StopPass();
    if (const std::size_t taken = TakeAhead(buffer, length); taken > 0) return static_cast<long>(taken);
    std::size_t got = 0;
    const int result = SSL_read_ex(ssl_, buffer, length, &got);
    if (result == 1) return static_cast<long>(got);
    switch (ReadFailed(result)) {
        case ReadEnd::Waiting:
            net::SetLastError(platform::WSAEWOULDBLOCK);
            return net::SocketError;
        case ReadEnd::Closed:
            return 0;
        default:
            net::SetLastError(FailureNumber());
            return net::SocketError;
    }
}

Transport::FileRead TlsLayer::ReadToFile(platform::files::FileHandle file, std::int64_t offset, std::int64_t maxLen) {
    FileRead result;
    if (maxLen <= 0) return result;
    // While a pass holds the stream the delivered notification stays
    // unanswered, so that the socket's further edges queue none: the pass's
    // end asks for the next one.
    if (onWorkers_ && Busy()) return result;
    net::DeclineRead(socket_);  // as in ReadInto
    // A connection goes to the workers once enough others are open, and
    // stays there; it may start its body on the loop thread meanwhile.
    const bool wanted = context_->WorkersFrom() > 0 && workerCandidates >= context_->WorkersFrom();
    if (onWorkers_ || (wanted && !peerClosed_)) {
        if (!onWorkers_) EnterWorkers();
        if (aheadStart_ < aheadEnd_) {
            const auto n = static_cast<std::size_t>(
                std::min<std::int64_t>(maxLen, static_cast<std::int64_t>(aheadEnd_ - aheadStart_)));
            // Written here, on the loop thread: workers writing one file at
            // once queue on its inode lock, where the kernel spins, and at ten
            // connections that cost more CPU than the decryption itself.
            if (!platform::files::WriteAt(file, ahead_.get() + aheadStart_, n, offset, &result.fileError)) {
                result.bytes = -1;
                return result;
            }
            aheadStart_ += n;
            result.bytes = static_cast<std::int64_t>(n);
            if (aheadStart_ < aheadEnd_) {
                result.end = ReadEnd::Full;
                return result;
            }
        }
        if (aheadStop_ != ReadEnd::Full && aheadStop_ != ReadEnd::Waiting) {
            GiveBackBuffer();
            result.end = aheadStop_;
            return result;
        }
        if (!peerClosed_) {
            if (result.bytes < maxLen) {
                // The listener wants more: decrypt it meanwhile, never past
                // what it asked for. Without a buffer, the call that hands
                // one back brings the next notification.
                if (TakeBuffer())
                    StartPass(static_cast<std::size_t>(std::min<std::int64_t>(kAheadBytes, maxLen - result.bytes)));
            } else {
                GiveBackBuffer();
                result.end = ReadEnd::Full;  // it has what it asked for; its next ask starts a pass
            }
            return result;
        }
        GiveBackBuffer();
        if (result.bytes > 0) {
            result.end = ReadEnd::Full;
            return result;
        }
        // After the peer's close what is left is read here, to its end.
    }
    const auto most = static_cast<std::size_t>(std::min<std::int64_t>(maxLen, kDirectBytes));
    static thread_local const std::unique_ptr<char[]> scratch = std::make_unique_for_overwrite<char[]>(kDirectBytes);
    std::size_t got = 0;
    result.end = Read(scratch.get(), most, &got);
    result.bytes = static_cast<std::int64_t>(got);
    if (got > 0 && !platform::files::WriteAt(file, scratch.get(), got, offset, &result.fileError)) result.bytes = -1;
    return result;
}

Transport::PeerClose TlsLayer::AtPeerClose() {
    // From now on the loop thread reads what is left; a pass under way ends first.
    peerClosed_ = true;
    if (onWorkers_ && Busy()) return PeerClose::Later;
    Fail(ErrTlsTruncated, kTruncatedText);
    return PeerClose::Drain;
}

// ---- decrypting ahead on a worker ----

void TlsLayer::EnterWorkers() {
    static std::uint64_t nextId = 0;
    onWorkers_ = true;
    id_ = ++nextId;
    Passes().emplace(id_, this);
    TlsWorkerPool::Instance().Join();
}

bool TlsLayer::Busy() {
    const std::lock_guard<std::mutex> guard(passLock_);
    return busy_;
}

void TlsLayer::StartPass(std::size_t budget) {
    aheadStart_ = aheadEnd_ = 0;
    passBudget_ = std::min(budget, kAheadBytes);
    {
        const std::lock_guard<std::mutex> guard(passLock_);
        busy_ = true;
        cancel_ = false;
    }
    TlsWorkerPool::Instance().Submit([this] { RunPass(); });
}

// On a worker: decrypts until the buffer is full, the socket has nothing
// more, the stream ends or the loop thread asks for the connection back.
void TlsLayer::RunPass() {
    lower_->SetOffLoop(true);
    std::size_t got = 0;
    ReadEnd stop = ReadEnd::Full;
    while (got < passBudget_) {
        if (cancel_) {
            stop = ReadEnd::Waiting;
            break;
        }
        std::size_t n = 0;
        const int result = SSL_read_ex(ssl_, ahead_.get() + got, passBudget_ - got, &n);
        if (result != 1) {
            stop = ReadFailed(result);
            break;
        }
        got += n;
    }
    lower_->SetOffLoop(false);
    const std::uint64_t id = id_;
    {
        const std::lock_guard<std::mutex> guard(passLock_);
        aheadEnd_ = got;
        aheadStop_ = stop;
        busy_ = false;
        // Under the lock: once it is released, the loop thread may see the
        // pass ended and destroy the layer, this condition with it.
        passDone_.notify_all();
    }
    // From here on the layer may be gone: only the id travels.
    platform::EventLoop::Posted item;
    item.task = [](platform::EventLoop::Posted& posted) { PassDone(posted.tag1); };
    item.tag1 = id;
    platform::EventLoop::Instance().Post(item);
}

void TlsLayer::PassDone(std::uint64_t id) {
    const auto it = Passes().find(id);
    if (it != Passes().end()) it->second->AfterPass();
}

// On the loop thread, after a pass: a notification for what it decrypted or
// met, or for bytes that came after its last read (their edge met a reader
// that could not take them).
void TlsLayer::AfterPass() {
    if (Busy()) return;  // a later pass is under way; its own end follows
    net::DeclineRead(socket_);  // a notification delivered during the pass went unanswered
    const bool due = aheadStart_ < aheadEnd_ || aheadStop_ != ReadEnd::Waiting || peerClosed_ ||
                     net::PendingBytes(socket_) > 0;
    if (due) {
        net::NotifyReadAgain(socket_);
    } else {
        GiveBackBuffer();  // nothing came: a connection waiting for its next bytes holds no buffer
    }
}

void TlsLayer::StopPass() {
    if (!onWorkers_) return;
    cancel_ = true;
    std::unique_lock<std::mutex> guard(passLock_);
    passDone_.wait(guard, [this] { return !busy_; });
}

std::size_t TlsLayer::TakeAhead(char* into, std::size_t most) {
    if (!onWorkers_ || aheadStart_ >= aheadEnd_) return 0;
    const std::size_t n = std::min(most, aheadEnd_ - aheadStart_);
    std::memcpy(into, ahead_.get() + aheadStart_, n);
    aheadStart_ += n;
    if (aheadStart_ == aheadEnd_) GiveBackBuffer();
    return n;
}

bool TlsLayer::TakeBuffer() {
    AheadPool& pool = Pool();
    if (ahead_) {
        if (pool.waiting.empty()) return true;
        // Others wait: this one goes behind them, so that no connection keeps
        // a buffer while another's bytes stay in the kernel.
        GiveBackBuffer();
    } else if (!pool.free.empty()) {
        ahead_ = std::move(pool.free.back());
        pool.free.pop_back();
        return true;
    } else if (pool.made < kAheadBuffers) {
        ++pool.made;
        ahead_ = std::make_unique_for_overwrite<char[]>(kAheadBytes);
        return true;
    }
    if (!waitingForBuffer_) {
        waitingForBuffer_ = true;
        pool.waiting.push_back(id_);
    }
    return false;
}

void TlsLayer::GiveBackBuffer() {
    if (!ahead_) return;
    AheadPool& pool = Pool();
    aheadStart_ = aheadEnd_ = 0;
    pool.free.push_back(std::move(ahead_));
    // Every waiter is called: the first to ask takes the buffer, the others
    // queue again. One called alone might not ask (its listener holds its
    // reads) and leave the buffer unused while others wait.
    std::vector<std::uint64_t> waiting;
    waiting.swap(pool.waiting);
    for (const std::uint64_t id : waiting) {
        const auto it = Passes().find(id);
        if (it == Passes().end()) continue;
        it->second->waitingForBuffer_ = false;
        net::NotifyReadAgain(it->second->socket_);
    }
}

Transport::ReadEnd TlsLayer::ReadFailed(int result) {
    const int error = SSL_get_error(ssl_, result);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) return ReadEnd::Waiting;
    if (error == SSL_ERROR_ZERO_RETURN) return ReadEnd::Closed;
    if (socketError_ != 0) {
        ERR_clear_error();
        Fail(socketError_, platform::SocketErrorText(socketError_));
        return ReadEnd::Failed;
    }
    const unsigned long code = ERR_peek_error();
    if (endOfStream_ || ERR_GET_REASON(code) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
        ERR_clear_error();
        Fail(ErrTlsTruncated, kTruncatedText);
        return ReadEnd::Truncated;
    }
    const std::string reason = NextOpenSslReason();
    ERR_clear_error();
    Fail(ErrTlsStream, "TLS record from \"" + serverName_ + "\" refused: " + reason);
    return ReadEnd::Failed;
}

long TlsLayer::Write(const char* data, std::size_t length) {
    StopPass();
    std::size_t written = 0;
    const int result = SSL_write_ex(ssl_, data, length, &written);
    if (result == 1) return static_cast<long>(written);
    const int error = SSL_get_error(ssl_, result);
    if (error == SSL_ERROR_WANT_WRITE || error == SSL_ERROR_WANT_READ) return 0;
    if (socketError_ != 0) {
        ERR_clear_error();
        Fail(socketError_, platform::SocketErrorText(socketError_));
        return -1;
    }
    const std::string reason = NextOpenSslReason();
    ERR_clear_error();
    Fail(ErrTlsStream, "TLS send to \"" + serverName_ + "\" failed: " + reason);
    return -1;
}

void TlsLayer::Shutdown() {
    StopPass();
    if (!ssl_ || !SSL_is_init_finished(ssl_)) return;
    SSL_shutdown(ssl_);
    ERR_clear_error();
}

bool TlsLayer::Resumed() const { return resumed_; }

}  // namespace sockets
