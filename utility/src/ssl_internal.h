// What the TLS session files of kesta share. Not installed; tests include it to reach internals.
#ifndef KESTA_SSL_INTERNAL_H
#define KESTA_SSL_INTERNAL_H

#include <cstdint>
#include <string>

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/ssl.h>
#include <mbedtls/x509_crt.h>

#include "handle_registry.h"
#include "kesta.h"

// One TLS session, zero-filled at creation. The socket is the caller's.
struct ST_KESTA_SSL {
    kesta::HandleHead head;  // self pointer while the handle lives
    int32_t last_result;     // raw result of the latest handshake, read or write step
    uint32_t magic;          // kesta::ssl::kMagic
    int sock;
    bool configured;    // SetClientMode ran
    bool client;        // ... with the client flag
    bool bound;         // configuration bound to the session, host name set
    bool connected;     // handshake completed and the server verified
    bool failed;        // a handshake step failed for good: only Destroy is left
    bool no_wait;       // socket I/O must not block (the bounded handshake loop, the closing alert)
    int pending_piece;  // length of a record mbed TLS still holds after a want-write, else 0
    mbedtls_ssl_context ssl;
    mbedtls_ssl_config conf;
    mbedtls_x509_crt trust;  // trust anchors, loaded by SetClientMode
    mbedtls_ctr_drbg_context drbg;
    mbedtls_entropy_context entropy;
};

namespace kesta {
namespace ssl {

constexpr uint32_t kMagic = 0x6d6c7373;  // the bytes s, s, l, m in memory
constexpr int kReadTimeoutMs = 100;      // the waiting receive of SetPeerHost
constexpr int kMaxWaitMs = 200;          // longest wait between two handshake steps
constexpr int kAttemptsPerSecond = 5;    // handshake steps per second of Connect's time-out
constexpr int kMaxPiece = 16000;         // below the 16384-byte record limit
constexpr int kOnePieceLimit = 8192;     // writes up to this length take a single piece
constexpr int kWriteBudgetS = 10;        // a longer write gives up after this
constexpr int kMaxCaPath = 4096;
constexpr const char kSystemBundle[] = "/etc/ssl/certs/ca-certificates.crt";

// The handle when it is a live session, else nullptr after printing "<function>: invalid handle".
ST_KESTA_SSL *Checked(ST_KESTA_SSL *handle, const char *function);

// The trust-anchor file in force: the Kesta_SSL_SetCaFile path, or the system bundle.
std::string CaFile();

// Socket I/O of mbed TLS over the caller's socket, never raising SIGPIPE. ctx is the session.
int SendCb(void *ctx, const unsigned char *buf, size_t len);
int RecvCb(void *ctx, unsigned char *buf, size_t len);
// Waits up to timeout_ms for the socket to become readable, then receives.
int RecvTimeoutCb(void *ctx, unsigned char *buf, size_t len, uint32_t timeout_ms);

// Waits until the socket is readable (want_write false) or writable, or timeout_ms passed, whichever comes first.
void WaitSocket(int sock, bool want_write, int timeout_ms);

// Records a completed handshake: checks the verification result and prints it. true when the server verified.
bool FinishHandshake(ST_KESTA_SSL *s);

}  // namespace ssl
}  // namespace kesta

#endif  // KESTA_SSL_INTERNAL_H
