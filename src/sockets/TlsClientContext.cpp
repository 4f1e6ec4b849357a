#include "sockets/TlsClientContext.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

namespace sockets {

namespace {

std::string OpenSslReason() {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return "unknown reason";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

}  // namespace

std::shared_ptr<TlsClientContext> TlsClientContext::Create(const TlsSettings& settings, std::string* error) {
    std::shared_ptr<TlsClientContext> context(new TlsClientContext);
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx) {
        *error = "Cannot set up TLS: " + OpenSslReason();
        return nullptr;
    }
    context->ctx_ = ctx;
    context->insecure_ = settings.insecure;
    context->workersFrom_ = settings.workersFrom;
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    // SSL_CERT_FILE and SSL_CERT_DIR are honoured here, as everywhere OpenSSL is used.
    SSL_CTX_set_default_verify_paths(ctx);
    if (!settings.caFile.empty() && SSL_CTX_load_verify_locations(ctx, settings.caFile.c_str(), nullptr) != 1) {
        *error = "Cannot read the CA certificate file \"" + settings.caFile + "\": " + OpenSslReason();
        return nullptr;
    }
    SSL_CTX_set_verify(ctx, settings.insecure ? SSL_VERIFY_NONE : SSL_VERIFY_PEER, nullptr);
    static const unsigned char kAlpn[] = "\x08http/1.1";
    SSL_CTX_set_alpn_protos(ctx, kAlpn, sizeof kAlpn - 1);
    SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // Several records per receive: fewer system calls on a fast link. At
    // 32 KiB two full records (16 KiB and their overhead) did not fit, and
    // every other receive fetched a few bytes; 64 KiB keeps ten connections
    // within the memory budget.
    SSL_CTX_set_read_ahead(ctx, 1);
    SSL_CTX_set_default_read_buffer_len(ctx, 64 * 1024);
    // Sessions are kept here, per server, not in OpenSSL's own cache.
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    return context;
}

TlsClientContext::~TlsClientContext() {
    for (auto& [server, session] : sessions_) SSL_SESSION_free(session);
    if (ctx_) SSL_CTX_free(ctx_);
}

SSL_SESSION* TlsClientContext::SessionCopyFor(const std::string& server) const {
    const std::lock_guard<std::mutex> guard(sessionsLock_);
    const auto it = sessions_.find(server);
    return it == sessions_.end() ? nullptr : SSL_SESSION_dup(it->second);
}

void TlsClientContext::Remember(const std::string& server, SSL_SESSION* session) {
    const std::lock_guard<std::mutex> guard(sessionsLock_);
    SSL_SESSION*& slot = sessions_[server];
    if (slot) SSL_SESSION_free(slot);
    slot = session;
}

}  // namespace sockets
