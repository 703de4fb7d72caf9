// Protection of stored secrets (tokens, link keys, device and group secrets). A value is sealed with AES-256-GCM
// under a random 32-byte key kept in its own file of mode 0600 in the work folder and stored as
// "qp1:" + Base64(nonce | ciphertext | tag). The tag makes any change to a stored value an error rather than a
// wrong secret. Values without the prefix were written in clear by older files and read as they are.
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <mbedtls/base64.h>
#include <mbedtls/gcm.h>
#include <mbedtls/platform_util.h>

#include "fs_internal.h"
#include "quil_internal.h"

namespace {

constexpr size_t kKeyLen = 32;
constexpr size_t kNonceLen = 12;
constexpr size_t kTagLen = 16;
constexpr char kPrefix[] = QUIL_SECRET_PREFIX;
constexpr size_t kPrefixLen = sizeof(kPrefix) - 1;
constexpr char kKeyName[] = "/.secret.key";

// The key of the work folder last used, so the file is read once per folder.
std::mutex g_key_lock;
std::string g_key_path;
unsigned char g_key[kKeyLen];
bool g_have_key = false;

// Zeroes a buffer when it goes out of scope.
struct Wiper {
    void *data;
    size_t len;
    ~Wiper() { mbedtls_platform_zeroize(data, len); }
};

bool RandomBytes(unsigned char *out, size_t len) {
    while (len > 0) {
        ssize_t n = getrandom(out, len, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        out += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

enum class KeyFile { kRead, kMissing, kBad };

// Reads the key file: a regular file of the user's with exactly 32 bytes. Wider permissions are narrowed to 0600.
KeyFile ReadKey(const std::string &path, unsigned char key[kKeyLen]) {
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? KeyFile::kMissing : KeyFile::kBad;
    struct stat st {};
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
              st.st_size == static_cast<off_t>(kKeyLen);
    if (ok && (st.st_mode & 077) != 0) fchmod(fd, 0600);
    size_t got = 0;
    while (ok && got < kKeyLen) {
        ssize_t n = read(fd, key + got, kKeyLen - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            ok = false;
        else
            got += static_cast<size_t>(n);
    }
    close(fd);
    if (!ok) mbedtls_platform_zeroize(key, kKeyLen);
    return ok ? KeyFile::kRead : KeyFile::kBad;
}

// Makes the key file: written whole under a temporary name, then linked into place, so a concurrent maker or a cut
// never leaves a short key; when another process won the race, its key is read.
bool MakeKey(const std::string &folder, const std::string &path, unsigned char key[kKeyLen]) {
    if (!RandomBytes(key, kKeyLen)) return false;
    std::string temp = path + ".XXXXXX";
    int fd = mkostemp(&temp[0], O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = quil::fs::WriteAll(fd, key, kKeyLen) && fsync(fd) == 0;
    if (close(fd) != 0) ok = false;
    bool linked = ok && link(temp.c_str(), path.c_str()) == 0;
    bool raced = ok && !linked && errno == EEXIST;
    unlink(temp.c_str());
    if (linked) {
        quil::fs::SyncFolder(folder);
        return true;
    }
    mbedtls_platform_zeroize(key, kKeyLen);
    return raced && ReadKey(path, key) == KeyFile::kRead;
}

// The key of the current work folder, made on first use; false when there is no work folder or no key.
bool GetKey(unsigned char key[kKeyLen]) {
    std::string folder = Quil_GetWorkPath();
    if (folder.empty()) {
        Quil_LogPrintf(__func__, __LINE__, "quil", QUIL_LOG_ERR, "no work folder for the secret key");
        return false;
    }
    std::string path = folder + kKeyName;
    std::lock_guard<std::mutex> guard(g_key_lock);
    if (!g_have_key || g_key_path != path) {
        g_have_key = false;
        mbedtls_platform_zeroize(g_key, kKeyLen);
        KeyFile state = ReadKey(path, g_key);
        if (state == KeyFile::kBad || (state == KeyFile::kMissing && !MakeKey(folder, path, g_key))) {
            Quil_LogPrintf(__func__, __LINE__, "quil", QUIL_LOG_ERR, "secret key unusable: %s", path.c_str());
            return false;
        }
        g_key_path = path;
        g_have_key = true;
    }
    std::memcpy(key, g_key, kKeyLen);
    return true;
}

char *CopyText(const char *text, size_t len) {
    char *out = static_cast<char *>(std::malloc(len + 1));
    if (out == nullptr) return nullptr;
    std::memcpy(out, text, len);
    out[len] = '\0';
    return out;
}

}  // namespace

extern "C" {

int Quil_SecretIsProtected(const char *pcStored) {
    return pcStored != nullptr && std::strncmp(pcStored, kPrefix, kPrefixLen) == 0 ? 1 : 0;
}

int Quil_SecretProtect(const char *pcClear, char **ppcOut) {
    if (ppcOut != nullptr) *ppcOut = nullptr;
    if (pcClear == nullptr || ppcOut == nullptr) {
        quil::LogBadArg(__func__);
        return -1;
    }
    unsigned char key[kKeyLen];
    Wiper key_wiper{key, sizeof(key)};
    if (!GetKey(key)) return -1;

    size_t clear_len = std::strlen(pcClear);
    std::vector<unsigned char> sealed(kNonceLen + clear_len + kTagLen);
    if (!RandomBytes(sealed.data(), kNonceLen)) return -1;
    mbedtls_gcm_context gcm;
    mbedtls_gcm_init(&gcm);
    bool ok = mbedtls_gcm_setkey(&gcm, MBEDTLS_CIPHER_ID_AES, key, kKeyLen * 8) == 0 &&
              mbedtls_gcm_crypt_and_tag(&gcm, MBEDTLS_GCM_ENCRYPT, clear_len, sealed.data(), kNonceLen,
                                        reinterpret_cast<const unsigned char *>(kPrefix), kPrefixLen,
                                        reinterpret_cast<const unsigned char *>(pcClear), sealed.data() + kNonceLen,
                                        kTagLen, sealed.data() + kNonceLen + clear_len) == 0;
    mbedtls_gcm_free(&gcm);
    if (!ok) return -1;

    size_t b64_len = 0;
    mbedtls_base64_encode(nullptr, 0, &b64_len, sealed.data(), sealed.size());  // the size, with the NUL
    char *out = static_cast<char *>(std::malloc(kPrefixLen + b64_len));
    if (out == nullptr) return -1;
    std::memcpy(out, kPrefix, kPrefixLen);
    size_t written = 0;
    if (mbedtls_base64_encode(reinterpret_cast<unsigned char *>(out + kPrefixLen), b64_len, &written, sealed.data(),
                              sealed.size()) != 0) {
        std::free(out);
        return -1;
    }
    out[kPrefixLen + written] = '\0';
    *ppcOut = out;
    return 0;
}

int Quil_SecretUnprotect(const char *pcStored, char **ppcOut) {
    if (ppcOut != nullptr) *ppcOut = nullptr;
    if (pcStored == nullptr || ppcOut == nullptr) {
        quil::LogBadArg(__func__);
        return -1;
    }
    if (!Quil_SecretIsProtected(pcStored)) {
        // Written in clear by an older file: read as it stands (the caller protects it at its next save).
        *ppcOut = CopyText(pcStored, std::strlen(pcStored));
        return *ppcOut != nullptr ? 0 : -1;
    }
    const char *b64 = pcStored + kPrefixLen;
    size_t sealed_len = 0;
    std::vector<unsigned char> sealed(std::strlen(b64) / 4 * 3 + 1);
    if (mbedtls_base64_decode(sealed.data(), sealed.size(), &sealed_len, reinterpret_cast<const unsigned char *>(b64),
                              std::strlen(b64)) != 0 ||
        sealed_len < kNonceLen + kTagLen) {
        return -1;
    }
    // Only the one canonical spelling is accepted (no line breaks, spaces or varied unused low bits), so no two stored
    // texts read as the same value.
    std::vector<unsigned char> again(std::strlen(b64) + 1);
    size_t again_len = 0;
    if (mbedtls_base64_encode(again.data(), again.size(), &again_len, sealed.data(), sealed_len) != 0 ||
        again_len != std::strlen(b64) || std::memcmp(again.data(), b64, again_len) != 0) {
        return -1;
    }
    unsigned char key[kKeyLen];
    Wiper key_wiper{key, sizeof(key)};
    if (!GetKey(key)) return -1;

    size_t clear_len = sealed_len - kNonceLen - kTagLen;
    std::vector<unsigned char> clear(clear_len + 1);
    Wiper clear_wiper{clear.data(), clear.size()};
    mbedtls_gcm_context gcm;
    mbedtls_gcm_init(&gcm);
    bool ok = mbedtls_gcm_setkey(&gcm, MBEDTLS_CIPHER_ID_AES, key, kKeyLen * 8) == 0 &&
              mbedtls_gcm_auth_decrypt(&gcm, clear_len, sealed.data(), kNonceLen,
                                       reinterpret_cast<const unsigned char *>(kPrefix), kPrefixLen,
                                       sealed.data() + kNonceLen + clear_len, kTagLen, sealed.data() + kNonceLen,
                                       clear.data()) == 0;
    mbedtls_gcm_free(&gcm);
    if (!ok) {
        Quil_LogPrintf(__func__, __LINE__, "quil", QUIL_LOG_ERR, "a protected value failed its check");
        return -1;
    }
    if (std::memchr(clear.data(), '\0', clear_len) != nullptr) return -1;
    *ppcOut = CopyText(reinterpret_cast<const char *>(clear.data()), clear_len);
    return *ppcOut != nullptr ? 0 : -1;
}

}  // extern "C"
