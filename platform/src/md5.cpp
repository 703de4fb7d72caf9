// MD5 over mbed TLS. Used for names and file checks, never to protect anything.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <mbedtls/md5.h>

#include "quil_internal.h"

extern "C" {

// Produces 16-byte MD5 digests, from a memory range in one call or from a file fed piece by piece
// into a running context. Both entry points share no state and report 0 for success and -1 for
// failure.
int Quil_MD5(const void *pvData, uint32_t uiLen, uint8_t aucDigest[16]) {
    if ((pvData == nullptr && uiLen > 0) || aucDigest == nullptr) {
        quil::LogBadArg(__func__);
        return -1;
    }
    static const unsigned char kEmpty[1] = {0};
    // A null pointer with length 0 is valid input, so the hash call gets a real address and yields
    // the digest of no bytes.
    const auto *data = pvData != nullptr ? static_cast<const unsigned char *>(pvData) : kEmpty;
    return mbedtls_md5_ret(data, uiLen, aucDigest) == 0 ? 0 : -1;
}

int Quil_MD5File(const char *pcPath, uint8_t aucDigest[16]) {
    if (pcPath == nullptr || pcPath[0] == '\0' || aucDigest == nullptr) {
        quil::LogBadArg(__func__);
        return -1;
    }
    int fd = open(pcPath, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    mbedtls_md5_context ctx;
    mbedtls_md5_init(&ctx);
    bool ok = mbedtls_md5_starts_ret(&ctx) == 0;
    unsigned char chunk[65536];
    while (ok) {
        ssize_t n = read(fd, chunk, sizeof(chunk));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Zero means end of file, so the digest can be finished; a negative count is a read
            // error.
            ok = n == 0;
            break;
        }
        ok = mbedtls_md5_update_ret(&ctx, chunk, static_cast<size_t>(n)) == 0;
    }
    if (ok) ok = mbedtls_md5_finish_ret(&ctx, aucDigest) == 0;
    mbedtls_md5_free(&ctx);
    close(fd);
    return ok ? 0 : -1;
}

}  // extern "C"
