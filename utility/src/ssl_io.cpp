// TLS client sessions: socket I/O under mbed TLS, reads and writes.
#include "ssl_internal.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include <mbedtls/net_sockets.h>
#include <poll.h>
#include <sys/socket.h>

namespace kesta {
namespace ssl {
namespace {

int RecvFlags(const ST_KESTA_SSL *s) { return s->no_wait ? MSG_DONTWAIT : 0; }

int RecvError() {
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
        return MBEDTLS_ERR_SSL_WANT_READ;  // also a blocking socket's SO_RCVTIMEO running out
    }
    if (errno == ECONNRESET || errno == EPIPE) {
        return MBEDTLS_ERR_NET_CONN_RESET;
    }
    return MBEDTLS_ERR_NET_RECV_FAILED;
}

int64_t NowS() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec;
}

// Writes one piece. After a want-write mbed TLS keeps the record it made and sends it on the next call, whatever
// that call passes, and reports that call's length; so the next piece is cut to the held record's length, and
// the caller resumes at the count it was given.
int WritePiece(ST_KESTA_SSL *s, const unsigned char *data, int len) {
    int piece = std::min(len, kMaxPiece);
    if (s->pending_piece > 0) {
        piece = std::min(piece, s->pending_piece);
    }
    const int rc = mbedtls_ssl_write(&s->ssl, data, static_cast<size_t>(piece));
    s->last_result = rc;
    s->pending_piece = rc == MBEDTLS_ERR_SSL_WANT_WRITE ? piece : 0;
    return rc;
}

}  // namespace

int SendCb(void *ctx, const unsigned char *buf, size_t len) {
    auto *s = static_cast<ST_KESTA_SSL *>(ctx);
    const int flags = MSG_NOSIGNAL | (s->no_wait ? MSG_DONTWAIT : 0);
    for (;;) {
        const ssize_t n = ::send(s->sock, buf, len, flags);
        if (n >= 0) {
            return static_cast<int>(n);
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return MBEDTLS_ERR_SSL_WANT_WRITE;
        }
        if (errno == EPIPE || errno == ECONNRESET) {
            return MBEDTLS_ERR_NET_CONN_RESET;
        }
        return MBEDTLS_ERR_NET_SEND_FAILED;
    }
}

int RecvCb(void *ctx, unsigned char *buf, size_t len) {
    auto *s = static_cast<ST_KESTA_SSL *>(ctx);
    for (;;) {
        const ssize_t n = ::recv(s->sock, buf, len, RecvFlags(s));
        if (n >= 0) {
            return static_cast<int>(n);  // 0: the peer closed; mbed TLS reports the end of the stream
        }
        if (errno != EINTR) {
            return RecvError();
        }
    }
}

int RecvTimeoutCb(void *ctx, unsigned char *buf, size_t len, uint32_t timeout_ms) {
    auto *s = static_cast<ST_KESTA_SSL *>(ctx);
    pollfd pfd{s->sock, POLLIN, 0};
    const int ready = ::poll(&pfd, 1, static_cast<int>(timeout_ms));
    if (ready == 0) {
        return MBEDTLS_ERR_SSL_TIMEOUT;
    }
    if (ready < 0) {
        return errno == EINTR ? MBEDTLS_ERR_SSL_WANT_READ : MBEDTLS_ERR_NET_RECV_FAILED;
    }
    for (;;) {
        const ssize_t n = ::recv(s->sock, buf, len, MSG_DONTWAIT);
        if (n >= 0) {
            return static_cast<int>(n);
        }
        if (errno != EINTR) {
            return RecvError();
        }
    }
}

void WaitSocket(int sock, bool want_write, int timeout_ms) {
    pollfd pfd{sock, static_cast<short>(want_write ? POLLOUT : POLLIN), 0};
    // An interrupted wait just ends early: the caller's next step looks again.
    (void)::poll(&pfd, 1, timeout_ms);
}

}  // namespace ssl
}  // namespace kesta

using namespace kesta::ssl;

extern "C" KESTA_API int Kesta_SSL_Read(ST_KESTA_SSL *handle, void *buf, int size, int *count) {
    ST_KESTA_SSL *s = Checked(handle, "Kesta_SSL_Read");
    if (s == nullptr || buf == nullptr || count == nullptr) {
        return 1;
    }
    *count = 0;
    if (size <= 0 || !s->connected) {
        return 1;
    }
    const int rc = mbedtls_ssl_read(&s->ssl, static_cast<unsigned char *>(buf), static_cast<size_t>(size));
    s->last_result = rc;
    if (rc <= 0) {
        return 1;
    }
    *count = rc;
    return 0;
}

extern "C" KESTA_API int Kesta_SSL_Write(ST_KESTA_SSL *handle, const void *buf, int len, int *count) {
    ST_KESTA_SSL *s = Checked(handle, "Kesta_SSL_Write");
    if (s == nullptr || buf == nullptr || count == nullptr || len < 0) {
        return 1;
    }
    *count = 0;
    if (len == 0) {
        return 0;
    }
    if (!s->connected) {
        return 1;
    }
    const auto *data = static_cast<const unsigned char *>(buf);
    const int64_t start_s = len > kOnePieceLimit ? NowS() : 0;
    int total = 0;
    while (total < len) {
        const int rc = WritePiece(s, data + total, len - total);
        if (rc < 0) {
            *count = total;
            return 1;
        }
        total += rc;
        if (len <= kOnePieceLimit || NowS() - start_s >= kWriteBudgetS) {
            break;
        }
    }
    *count = total;
    return 0;
}

extern "C" KESTA_API int Kesta_SSL_WriteAsync(ST_KESTA_SSL *handle, const void *buf, int len, int *count) {
    ST_KESTA_SSL *s = Checked(handle, "Kesta_SSL_WriteAsync");
    if (s == nullptr || buf == nullptr || count == nullptr || len <= 0) {
        return 1;
    }
    *count = 0;
    if (!s->connected) {
        return 1;
    }
    const int rc = WritePiece(s, static_cast<const unsigned char *>(buf), len);
    if (rc <= 0) {
        return 1;
    }
    *count = rc;
    return 0;
}
