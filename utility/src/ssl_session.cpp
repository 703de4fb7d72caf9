// TLS client sessions over mbed TLS: life of a handle, configuration, trust anchors and the handshake.
#include "ssl_internal.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <mbedtls/platform_util.h>

using kesta::HandleKind;

namespace kesta {
namespace ssl {
namespace {

struct CaSetting {
    std::mutex mutex;
    std::string path;  // empty: the system bundle
};

CaSetting &TheCaSetting() {
    static CaSetting *setting = new CaSetting;  // never destroyed, like the handle registry
    return *setting;
}

// Results after which a step may be tried again; the time-out is that of SetPeerHost's waiting receive.
bool IsWant(int result) {
    return result == MBEDTLS_ERR_SSL_WANT_READ || result == MBEDTLS_ERR_SSL_WANT_WRITE ||
           result == MBEDTLS_ERR_SSL_TIMEOUT;
}

// Binds the configuration once and sets the host name; false after printing why.
bool Bind(ST_KESTA_SSL *s, const char *host) {
    if (!s->bound) {
        const int rc = mbedtls_ssl_setup(&s->ssl, &s->conf);
        if (rc != 0) {
            std::printf("ssl setup failed %d\n", rc);
            return false;
        }
        s->bound = true;
    }
    const int rc = mbedtls_ssl_set_hostname(&s->ssl, host);
    if (rc != 0) {
        std::printf("ssl set hostname failed %d\n", rc);
        return false;
    }
    return true;
}

// What binding needs: a client configuration, a session not yet handshaking, and a host name. mbed TLS 2.28 would
// complete a handshake without a name and so skip the name check, hence the refusal of an empty one.
bool CanBind(ST_KESTA_SSL *s, const char *host, const char *function) {
    if (host == nullptr || host[0] == '\0') {
        std::printf("%s: empty host name\n", function);
        return false;
    }
    if (!s->configured || !s->client) {
        std::printf("%s: not in client mode\n", function);
        return false;
    }
    if (s->connected || s->failed || (s->bound && s->ssl.state != MBEDTLS_SSL_HELLO_REQUEST)) {
        std::printf("%s: handshake already started\n", function);
        return false;
    }
    return true;
}

// One handshake step; on completion the verification is checked once more.
int Step(ST_KESTA_SSL *s) {
    const int rc = mbedtls_ssl_handshake(&s->ssl);
    s->last_result = rc;
    if (rc == 0) {
        if (!FinishHandshake(s)) {
            s->failed = true;
            return 1;
        }
        return 0;
    }
    if (!IsWant(rc)) {
        s->failed = true;
    }
    return 1;
}

}  // namespace

ST_KESTA_SSL *Checked(ST_KESTA_SSL *handle, const char *function) {
    if (!HandleIsLive(handle, HandleKind::kSsl) || handle->magic != kMagic) {
        std::printf("%s: invalid handle\n", function);
        return nullptr;
    }
    return handle;
}

std::string CaFile() {
    CaSetting &setting = TheCaSetting();
    std::lock_guard<std::mutex> lock(setting.mutex);
    return setting.path.empty() ? std::string(kSystemBundle) : setting.path;
}

bool FinishHandshake(ST_KESTA_SSL *s) {
    const uint32_t flags = mbedtls_ssl_get_verify_result(&s->ssl);
    if (flags != 0) {
        // Verification is required, so this means a completed handshake that did not check the server: refuse it.
        char why[512];
        mbedtls_x509_crt_verify_info(why, sizeof(why), "  ! ", flags);
        std::printf("  ! ssl get verify result failed %s \n", why);
        return false;
    }
    std::printf("  ! ssl get verify result success\n");
    s->connected = true;
    return true;
}

}  // namespace ssl
}  // namespace kesta

using namespace kesta::ssl;

extern "C" KESTA_API int Kesta_SSL_Init(void) { return 0; }

extern "C" KESTA_API int Kesta_SSL_DeInit(void) { return 0; }

extern "C" KESTA_API int Kesta_SSL_SetCaFile(const char *path) {
    const size_t len = path == nullptr ? 0 : std::strlen(path);
    if (len >= static_cast<size_t>(kMaxCaPath)) {
        std::printf("Kesta_SSL_SetCaFile: path too long\n");
        return 1;
    }
    CaSetting &setting = TheCaSetting();
    std::lock_guard<std::mutex> lock(setting.mutex);
    setting.path.assign(path == nullptr ? "" : path, len);
    return 0;
}

namespace {

void FreeSession(ST_KESTA_SSL *s) {
    mbedtls_ssl_free(&s->ssl);
    mbedtls_ssl_config_free(&s->conf);
    mbedtls_x509_crt_free(&s->trust);
    mbedtls_ctr_drbg_free(&s->drbg);
    mbedtls_entropy_free(&s->entropy);
    mbedtls_platform_zeroize(s, sizeof(*s));
    std::free(s);
}

}  // namespace

extern "C" KESTA_API int Kesta_SSL_Create(int sock, ST_KESTA_SSL **handle) {
    if (handle == nullptr) {
        std::printf("Kesta_SSL_Create: invalid argument\n");
        return 1;
    }
    *handle = nullptr;
    if (sock < 0) {
        std::printf("Kesta_SSL_Create: invalid socket\n");
        return 1;
    }
    auto *s = static_cast<ST_KESTA_SSL *>(std::calloc(1, sizeof(ST_KESTA_SSL)));
    if (s == nullptr) {
        return 1;
    }
    s->magic = kMagic;
    s->sock = sock;
    mbedtls_ssl_init(&s->ssl);
    mbedtls_ssl_config_init(&s->conf);
    mbedtls_x509_crt_init(&s->trust);
    mbedtls_ctr_drbg_init(&s->drbg);
    mbedtls_entropy_init(&s->entropy);
    static const char kPersonal[] = "Client_identity";
    const int rc = mbedtls_ctr_drbg_seed(&s->drbg, mbedtls_entropy_func, &s->entropy,
                                         reinterpret_cast<const unsigned char *>(kPersonal), sizeof(kPersonal) - 1);
    if (rc != 0) {
        std::printf("ssl seed failed %d\n", rc);
        FreeSession(s);
        return 1;
    }
    if (!kesta::HandleRegister(&s->head, HandleKind::kSsl)) {
        FreeSession(s);
        return 1;
    }
    *handle = s;
    return 0;
}

extern "C" KESTA_API int Kesta_SSL_SetClientMode(ST_KESTA_SSL *handle, int client) {
    ST_KESTA_SSL *s = Checked(handle, "Kesta_SSL_SetClientMode");
    if (s == nullptr) {
        return 1;
    }
    if (s->configured) {
        std::printf("Kesta_SSL_SetClientMode: already configured\n");
        return 1;
    }
    if (client == 0) {
        const int rc = mbedtls_ssl_config_defaults(&s->conf, MBEDTLS_SSL_IS_SERVER, MBEDTLS_SSL_TRANSPORT_STREAM,
                                                   MBEDTLS_SSL_PRESET_DEFAULT);
        s->configured = rc == 0;
        return rc == 0 ? 0 : 1;
    }
    const std::string ca = CaFile();
    const int parsed = mbedtls_x509_crt_parse_file(&s->trust, ca.c_str());
    // A bundle may hold a few certificates this library can't read (a positive count); those are skipped.
    if (parsed < 0 || s->trust.version == 0) {
        std::printf("ssl load trust anchors from %s failed %d\n", ca.c_str(), parsed);
        mbedtls_x509_crt_free(&s->trust);
        mbedtls_x509_crt_init(&s->trust);
        return 1;
    }
    int rc = mbedtls_ssl_config_defaults(&s->conf, MBEDTLS_SSL_IS_CLIENT, MBEDTLS_SSL_TRANSPORT_STREAM,
                                         MBEDTLS_SSL_PRESET_DEFAULT);
    if (rc != 0) {
        std::printf("ssl config defaults failed %d\n", rc);
        return 1;
    }
    mbedtls_ssl_conf_min_version(&s->conf, MBEDTLS_SSL_MAJOR_VERSION_3, MBEDTLS_SSL_MINOR_VERSION_3);
    mbedtls_ssl_conf_authmode(&s->conf, MBEDTLS_SSL_VERIFY_REQUIRED);
    mbedtls_ssl_conf_ca_chain(&s->conf, &s->trust, nullptr);
    mbedtls_ssl_conf_rng(&s->conf, mbedtls_ctr_drbg_random, &s->drbg);
    mbedtls_ssl_conf_read_timeout(&s->conf, kReadTimeoutMs);
    s->configured = true;
    s->client = true;
    return 0;
}

extern "C" KESTA_API int Kesta_SSL_SetPeerHost(ST_KESTA_SSL *handle, const char *host) {
    ST_KESTA_SSL *s = Checked(handle, "Kesta_SSL_SetPeerHost");
    if (s == nullptr || !CanBind(s, host, "Kesta_SSL_SetPeerHost") || !Bind(s, host)) {
        return 1;
    }
    mbedtls_ssl_set_bio(&s->ssl, s, SendCb, nullptr, RecvTimeoutCb);
    return 0;
}

extern "C" KESTA_API int Kesta_SSL_SetPeerHostNoWait(ST_KESTA_SSL *handle, const char *host) {
    ST_KESTA_SSL *s = Checked(handle, "Kesta_SSL_SetPeerHostNoWait");
    if (s == nullptr || !CanBind(s, host, "Kesta_SSL_SetPeerHostNoWait") || !Bind(s, host)) {
        return 1;
    }
    // mbed TLS calls the receive again until a record is whole; a waiting receive would let a peer that sends one
    // byte at a time hold the caller for the whole record. This one gives want-read at once and mbed TLS keeps
    // the part it got, so the caller's own select does all the waiting.
    mbedtls_ssl_set_bio(&s->ssl, s, SendCb, RecvCb, nullptr);
    s->no_wait = true;
    return 0;
}

extern "C" KESTA_API int Kesta_SSL_Connect(ST_KESTA_SSL *handle, const char *host, int timeout_s) {
    ST_KESTA_SSL *s = Checked(handle, "Kesta_SSL_Connect");
    if (s == nullptr || !CanBind(s, host, "Kesta_SSL_Connect") || !Bind(s, host)) {
        return 1;
    }
    mbedtls_ssl_set_bio(&s->ssl, s, SendCb, RecvCb, nullptr);
    const int attempts = kAttemptsPerSecond * std::min(std::max(timeout_s, 1), 3600);
    // The steps never block, whatever mode the caller left the socket in, so the loop stays bounded; the waits
    // between them end as soon as the socket is ready.
    s->no_wait = true;
    int result = 1;
    for (int i = 0; i < attempts; ++i) {
        result = Step(s);
        if (result == 0 || s->failed) {
            break;
        }
        WaitSocket(s->sock, s->last_result == MBEDTLS_ERR_SSL_WANT_WRITE, kMaxWaitMs);
    }
    s->no_wait = false;
    if (result != 0) {
        s->failed = true;
        if (s->last_result < 0) {
            std::printf("ssl handshake failed %d\n", s->last_result);
        }
        return 1;
    }
    return 0;
}

extern "C" KESTA_API int Kesta_SSL_Handshake(ST_KESTA_SSL *handle) {
    ST_KESTA_SSL *s = Checked(handle, "Kesta_SSL_Handshake");
    if (s == nullptr) {
        return 1;
    }
    if (s->connected) {
        return 0;
    }
    if (!s->bound || s->failed) {
        return 1;
    }
    return Step(s);
}

extern "C" KESTA_API int Kesta_SSL_GetLastError(ST_KESTA_SSL *handle) {
    ST_KESTA_SSL *s = Checked(handle, "Kesta_SSL_GetLastError");
    if (s == nullptr) {
        return 1;
    }
    switch (s->last_result) {
        case MBEDTLS_ERR_SSL_WANT_READ:
        case MBEDTLS_ERR_SSL_TIMEOUT:
            return KESTA_SSL_WANT_READ;
        case MBEDTLS_ERR_SSL_WANT_WRITE:
            return KESTA_SSL_WANT_WRITE;
        default:
            return s->last_result;
    }
}

extern "C" KESTA_API int Kesta_SSL_ShutDown(ST_KESTA_SSL *handle) {
    return Checked(handle, "Kesta_SSL_ShutDown") == nullptr ? 1 : 0;
}

extern "C" KESTA_API int Kesta_SSL_Destroy(ST_KESTA_SSL *handle) {
    // Claiming the handle first makes a second or concurrent Destroy a refusal that never reads the block.
    if (!kesta::HandleRelease(handle, HandleKind::kSsl)) {
        std::printf("Kesta_SSL_Destroy: invalid handle\n");
        return 1;
    }
    if (handle->connected) {
        handle->no_wait = true;  // best effort: a full send buffer or a gone peer never holds up the release
        mbedtls_ssl_close_notify(&handle->ssl);
    }
    FreeSession(handle);
    return 0;
}
