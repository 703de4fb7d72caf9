// Protection of stored secrets: round trip, the stored form judged by python3-cryptography, no clear value on disk,
// legacy clear values, tampering and the key file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "io_test_util.h"
#include "quil.h"

namespace {

using quil_test::ModeOf;
using quil_test::Quote;
using quil_test::ReadFile;
using quil_test::RunShell;
using quil_test::TempDir;

std::string Protect(const std::string &clear) {
    char *out = nullptr;
    if (Quil_SecretProtect(clear.c_str(), &out) != 0) return "";
    std::string s = out;
    std::free(out);
    return s;
}

// 0 with the clear text in *clear, or -1 (then the call must also have left its output NULL).
int Unprotect(const std::string &stored, std::string *clear) {
    char *out = reinterpret_cast<char *>(1);
    int rc = Quil_SecretUnprotect(stored.c_str(), &out);
    if (rc != 0) return out == nullptr ? -1 : -2;
    *clear = out;
    std::free(out);
    return 0;
}

class QuilSecret : public ::testing::Test {
protected:
    void SetUp() override {
        old_mask_ = umask(0);
        work_ = base_ / "work";
        ASSERT_EQ(Quil_SysInit(work_.c_str()), 0);
    }
    void TearDown() override {
        Quil_SysDestroy();
        umask(old_mask_);
    }
    std::string KeyPath() const { return work_ + "/.secret.key"; }

    TempDir base_;
    std::string work_;
    mode_t old_mask_ = 0;
};

TEST_F(QuilSecret, ProtectedValuesReadBackAndNeverShowTheClearText) {
    const std::string texts[] = {"", "a", "6ba7b810-9dad-11d1-80b4-00c04fd430c8", "p\xC3\xA4sswort \"{}\\",
                                 std::string(10000, 'k')};
    for (const std::string &clear : texts) {
        std::string stored = Protect(clear);
        ASSERT_EQ(stored.rfind(QUIL_SECRET_PREFIX, 0), 0u) << clear;
        EXPECT_EQ(Quil_SecretIsProtected(stored.c_str()), 1);
        if (clear.size() >= 4) {
            EXPECT_EQ(stored.find(clear), std::string::npos);
        }
        EXPECT_NE(Protect(clear), stored) << "each protection draws a new nonce";
        std::string back;
        ASSERT_EQ(Unprotect(stored, &back), 0) << clear;
        EXPECT_EQ(back, clear);
    }
    char *out = reinterpret_cast<char *>(1);
    EXPECT_EQ(Quil_SecretProtect(nullptr, &out), -1);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(Quil_SecretProtect("x", nullptr), -1);
    EXPECT_EQ(Quil_SecretUnprotect(nullptr, &out), -1);
}

// The stored form is AES-256-GCM under the key file's 32 bytes: python3-cryptography opens it on its own.
TEST_F(QuilSecret, StoredFormOpensWithTheKeyFileOutsideTheLayer) {
    std::string stored = Protect("token-3f9a1c");
    ASSERT_FALSE(stored.empty());
    const char *script =
        "import sys, base64\n"
        "from cryptography.hazmat.primitives.ciphers.aead import AESGCM\n"
        "key = open(sys.argv[1], 'rb').read()\n"
        "assert len(key) == 32\n"
        "prefix, b64 = sys.argv[2][:4], sys.argv[2][4:]\n"
        "raw = base64.b64decode(b64, validate=True)\n"
        "print(AESGCM(key).decrypt(raw[:12], raw[12:], prefix.encode()).decode(), end='')\n";
    std::string out;
    int rc =
        RunShell("/usr/bin/python3 -c " + Quote(script) + " " + Quote(KeyPath()) + " " + Quote(stored) + " 2>&1", &out);
    if (rc != 0 && out.find("No module named") != std::string::npos) GTEST_SKIP() << "python3-cryptography missing";
    ASSERT_EQ(rc, 0) << out;
    EXPECT_EQ(out, "token-3f9a1c");
}

TEST_F(QuilSecret, ASavedFileHoldsNoClearValue) {
    std::string token = Protect("UT-8d3c0a1b77e2"), pwd = Protect("hunter2-pwd");
    std::string json = "{\"UserToken\":\"" + token + "\",\"Pwd\":\"" + pwd + "\"}";
    std::string path = work_ + "/ownercfg.db";
    ASSERT_EQ(Quil_FileSave(path.c_str(), json.data(), static_cast<uint32_t>(json.size())), 0);
    // grep exits 1 when nothing matches, anywhere in the work folder (key file included).
    EXPECT_EQ(RunShell("grep -r -F -e UT-8d3c0a1b77e2 -e hunter2-pwd " + Quote(work_)), 1);
    EXPECT_EQ(RunShell("grep -q -F " + Quote(token) + " " + Quote(path)), 0) << "the protected form is what is stored";
}

TEST_F(QuilSecret, AClearValueFromAnOlderFileReadsAsItself) {
    for (const std::string legacy : {"plain-token-1234", "", "qp:1", "QP1:abc", "qp2:AAAA"}) {
        EXPECT_EQ(Quil_SecretIsProtected(legacy.c_str()), 0) << legacy;
        std::string back;
        ASSERT_EQ(Unprotect(legacy, &back), 0) << legacy;
        EXPECT_EQ(back, legacy);
    }
}

TEST_F(QuilSecret, AnyChangedByteIsRefused) {
    std::string stored = Protect("device-secret-0042");
    ASSERT_FALSE(stored.empty());
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string back;
    for (size_t i = 4; i < stored.size(); ++i) {
        for (char other : {alphabet[(alphabet.find(stored[i]) + 1) % 64], '*'}) {
            std::string altered = stored;
            altered[i] = other;
            EXPECT_EQ(Unprotect(altered, &back), -1) << "position " << i << " as '" << other << "'";
        }
    }
    const std::string broken[] = {
        stored.substr(0, stored.size() - 4),
        stored + "AAAA",
        stored.substr(0, 20) + "\n" + stored.substr(20),
        QUIL_SECRET_PREFIX,
        std::string(QUIL_SECRET_PREFIX) + "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA",  // 27 bytes: below nonce and tag
    };
    for (const std::string &value : broken) EXPECT_EQ(Unprotect(value, &back), -1) << value;
    EXPECT_EQ(Unprotect(stored, &back), 0);
    EXPECT_EQ(back, "device-secret-0042");
}

TEST_F(QuilSecret, KeyFileIsTheUsersOnlyAndKept) {
    ASSERT_FALSE(Protect("x").empty());
    EXPECT_EQ(ModeOf(KeyPath()), 0600);
    EXPECT_EQ(ModeOf(work_), 0700);
    std::string key = ReadFile(KeyPath());
    EXPECT_EQ(key.size(), 32u);
    std::string stored = Protect("kept-secret");
    EXPECT_EQ(ReadFile(KeyPath()), key) << "made once, then reused";

    // Another work folder has another key: the value is refused there, and read again back home.
    std::string other = base_ / "other";
    ASSERT_EQ(Quil_SysInit(other.c_str()), 0);
    std::string back;
    EXPECT_EQ(Unprotect(stored, &back), -1);
    EXPECT_NE(ReadFile(other + "/.secret.key"), key);
    ASSERT_EQ(Quil_SysInit(work_.c_str()), 0);
    ASSERT_EQ(Unprotect(stored, &back), 0);
    EXPECT_EQ(back, "kept-secret");
}

TEST_F(QuilSecret, AnUnusableKeyIsNeverReplaced) {
    // A key file of the wrong size is an error, not a reason to make a new key (that would lose every secret).
    std::string bad = base_ / "bad";
    ASSERT_EQ(Quil_SysInit(bad.c_str()), 0);
    quil_test::WriteFile(bad + "/.secret.key", "short");
    char *out = nullptr;
    EXPECT_EQ(Quil_SecretProtect("x", &out), -1);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(ReadFile(bad + "/.secret.key"), "short");

    // A key left readable by others is narrowed to 0600 when it is read.
    std::string wide = base_ / "wide";
    ASSERT_EQ(Quil_SysInit(wide.c_str()), 0);
    quil_test::WriteFile(wide + "/.secret.key", std::string(32, 'K'));
    chmod((wide + "/.secret.key").c_str(), 0644);
    EXPECT_FALSE(Protect("x").empty());
    EXPECT_EQ(ModeOf(wide + "/.secret.key"), 0600);

    // Without a work folder nothing is protected, and protected values can't be read; clear ones still can.
    Quil_SysDestroy();
    EXPECT_EQ(Quil_SecretProtect("x", &out), -1);
    std::string back;
    ASSERT_EQ(Unprotect("legacy-value", &back), 0);
    EXPECT_EQ(back, "legacy-value");
    ASSERT_EQ(Quil_SysInit(work_.c_str()), 0);
    std::string stored = Protect("z");
    Quil_SysDestroy();
    EXPECT_EQ(Unprotect(stored, &back), -1);
}

}  // namespace
