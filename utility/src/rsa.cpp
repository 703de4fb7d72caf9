// RSA public-key calls over mbed TLS. The padding's random bytes come from CTR_DRBG seeded by mbed TLS's entropy
// collector, which reads the kernel's random source (getrandom).
#include "crypto_internal.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/md.h>
#include <mbedtls/pk.h>

namespace {

// Parses a NUL-terminated PEM text (the parser wants the NUL counted) and prints the outcome, as callers expect.
bool ImportPublicKey(mbedtls_pk_context *pk, const std::string &pem) {
    const int rc =
        mbedtls_pk_parse_public_key(pk, reinterpret_cast<const unsigned char *>(pem.c_str()), pem.size() + 1);
    if (rc != 0) {
        std::printf("Can't import public key!\n");
        return false;
    }
    std::printf("Import public key successfully!\n");
    return true;
}

}  // namespace

extern "C" KESTA_API int Kesta_RsaPublic_Enc(const char *msg, unsigned char *out, const char *pem) {
    if (msg == nullptr || out == nullptr || pem == nullptr) {
        kesta::crypto::ReportBadArgument("Kesta_RsaPublic_Enc");
        return 0;
    }
    mbedtls_pk_context pk;
    mbedtls_entropy_context entropy;
    mbedtls_ctr_drbg_context drbg;
    mbedtls_pk_init(&pk);
    mbedtls_entropy_init(&entropy);
    mbedtls_ctr_drbg_init(&drbg);

    int result = 0;
    if (ImportPublicKey(&pk, pem) && mbedtls_pk_can_do(&pk, MBEDTLS_PK_RSA)) {
        static const char kPersonal[] = "rsa_encrypt";
        const int seeded =
            mbedtls_ctr_drbg_seed(&drbg, mbedtls_entropy_func, &entropy,
                                  reinterpret_cast<const unsigned char *>(kPersonal), sizeof(kPersonal) - 1);
        if (seeded != 0) {
            std::printf("mbedtls_ctr_drbg_seed result:%d\n", seeded);
        } else {
            const size_t block = mbedtls_pk_get_len(&pk);
            size_t written = 0;
            if (mbedtls_pk_encrypt(&pk, reinterpret_cast<const unsigned char *>(msg), std::strlen(msg), out, &written,
                                   block, mbedtls_ctr_drbg_random, &drbg) == 0) {
                result = static_cast<int>(written);
            }
        }
    }
    mbedtls_ctr_drbg_free(&drbg);
    mbedtls_entropy_free(&entropy);
    mbedtls_pk_free(&pk);
    return result;
}

// The signature is checked against the MD5 of the message the caller passes; nothing is reported valid without it.
extern "C" KESTA_API int Kesta_Public_Verify(const unsigned char *msg, int msg_len, const unsigned char *sig,
                                             int sig_len, const char *pem, int pem_len) {
    if (msg == nullptr || msg_len < 0 || sig == nullptr || sig_len <= 0 || pem == nullptr || pem_len <= 0) {
        kesta::crypto::ReportBadArgument("Kesta_Public_Verify");
        return 0;
    }
    // Never read past pem_len, whether or not the caller counted a terminating NUL.
    const std::string text(pem, strnlen(pem, static_cast<size_t>(pem_len)));
    mbedtls_pk_context pk;
    mbedtls_pk_init(&pk);
    int result = 0;
    if (ImportPublicKey(&pk, text)) {
        unsigned char digest[16];
        int rc = MBEDTLS_ERR_PK_TYPE_MISMATCH;
        if (mbedtls_pk_can_do(&pk, MBEDTLS_PK_RSA)) {
            rc = mbedtls_md(mbedtls_md_info_from_type(MBEDTLS_MD_MD5), msg, static_cast<size_t>(msg_len), digest);
            if (rc == 0) {
                rc = mbedtls_pk_verify(&pk, MBEDTLS_MD_MD5, digest, sizeof(digest), sig, static_cast<size_t>(sig_len));
            }
        }
        result = rc == 0 ? 1 : 0;
        std::printf(rc == 0 ? "verify OK!, ret:%d,result:%d\n" : "verify Error!, ret:%d,result:%d\n", rc, result);
    }
    mbedtls_pk_free(&pk);
    return result;
}
