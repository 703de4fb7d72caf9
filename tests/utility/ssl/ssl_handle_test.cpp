// Handle checks of the TLS session calls: NULL, foreign and released handles are refused without being read
// (ASan reports any read of a released block).
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "handle_registry.h"
#include "kesta.h"
#include "ssl_internal.h"

namespace {

// Gives session calls with different parameters one shape, handle in and result out, so that one
// loop can try them all.
struct Call {
    const char *name;
    std::function<int(ST_KESTA_SSL *)> run;
};

// The other arguments are plausible ones, which leaves the handle as the reason for a refusal.
// Destroy stands last: should it wrongly accept a handle, the calls before it have already met the
// block intact. A new call that takes a handle needs a row here to be covered by the refusal
// tests.
const Call kCalls[] = {
    {"SetClientMode", [](ST_KESTA_SSL *h) { return Kesta_SSL_SetClientMode(h, 1); }},
    {"SetPeerHost", [](ST_KESTA_SSL *h) { return Kesta_SSL_SetPeerHost(h, "localhost"); }},
    {"SetPeerHostNoWait", [](ST_KESTA_SSL *h) { return Kesta_SSL_SetPeerHostNoWait(h, "localhost"); }},
    {"Connect", [](ST_KESTA_SSL *h) { return Kesta_SSL_Connect(h, "localhost", 1); }},
    {"Handshake", [](ST_KESTA_SSL *h) { return Kesta_SSL_Handshake(h); }},
    {"Read",
     [](ST_KESTA_SSL *h) {
         char buf[8];
         int n = 0;
         return Kesta_SSL_Read(h, buf, sizeof(buf), &n);
     }},
    {"Write",
     [](ST_KESTA_SSL *h) {
         int n = 0;
         return Kesta_SSL_Write(h, "abc", 3, &n);
     }},
    {"WriteAsync",
     [](ST_KESTA_SSL *h) {
         int n = 0;
         return Kesta_SSL_WriteAsync(h, "abc", 3, &n);
     }},
    {"GetLastError", [](ST_KESTA_SSL *h) { return Kesta_SSL_GetLastError(h); }},
    {"ShutDown", [](ST_KESTA_SSL *h) { return Kesta_SSL_ShutDown(h); }},
    {"Destroy", [](ST_KESTA_SSL *h) { return Kesta_SSL_Destroy(h); }},
};

// Expects the refusal value 1 from each row, GetLastError included. EXPECT rather than ASSERT lets
// the remaining calls run after a failure, and the message names the one that accepted the handle.
void ExpectEveryCallRefuses(ST_KESTA_SSL *handle, const char *what) {
    for (const Call &call : kCalls) {
        EXPECT_EQ(call.run(handle), 1) << call.name << " with " << what;
    }
}

// Gives each test a connected local socket pair, so sessions can be created without a server. The
// fixture owns both ends and closes them itself; the second end lets a test see whether anything
// was sent.
class SslHandleTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair_), 0); }
    void TearDown() override {
        close(pair_[0]);
        close(pair_[1]);
    }
    int pair_[2] = {-1, -1};
};

TEST_F(SslHandleTest, NullHandleIsRefusedByEveryCall) { ExpectEveryCallRefuses(nullptr, "NULL"); }

// A block that carries the right self pointer and magic but was never made by Create.
TEST_F(SslHandleTest, LookAlikeBlockIsRefusedByEveryCall) {
    // The contents match what a session would hold, so only the missing registration can tell this
    // block from a real handle.
    auto *fake = static_cast<ST_KESTA_SSL *>(std::calloc(1, sizeof(ST_KESTA_SSL)));
    fake->head.self = fake;
    fake->head.kind = kesta::HandleKind::kSsl;
    fake->magic = kesta::ssl::kMagic;
    fake->sock = pair_[0];
    ExpectEveryCallRefuses(fake, "a look-alike block");
    // Destroy was among the calls, so this also shows that it neither cleared nor freed the block,
    // which still belongs to the test.
    EXPECT_EQ(fake->head.self, fake) << "the block was changed";
    std::free(fake);
}

TEST_F(SslHandleTest, LiveHandleOfAnotherKindIsRefused) {
    auto *other = static_cast<ST_KESTA_SSL *>(std::calloc(1, sizeof(ST_KESTA_SSL)));
    // The block is registered, but as a decoder, and carries the session magic. The refusal must
    // therefore rest on the registered kind, not on the address being known.
    ASSERT_TRUE(kesta::HandleRegister(&other->head, kesta::HandleKind::kAvDecoder));
    other->magic = kesta::ssl::kMagic;
    ExpectEveryCallRefuses(other, "a decoder handle");
    EXPECT_TRUE(kesta::HandleIsLive(other, kesta::HandleKind::kAvDecoder)) << "the other handle was released";
    // Releasing works once: the first call ends the registration and the second finds none. The
    // memory stays with the test, which frees it afterwards.
    EXPECT_TRUE(kesta::HandleRelease(other, kesta::HandleKind::kAvDecoder));
    EXPECT_FALSE(kesta::HandleRelease(other, kesta::HandleKind::kAvDecoder));
    std::free(other);
}

TEST_F(SslHandleTest, DestroyedHandleIsRefusedWithoutBeingRead) {
    ST_KESTA_SSL *handle = nullptr;
    ASSERT_EQ(Kesta_SSL_Create(pair_[0], &handle), 0);
    ASSERT_NE(handle, nullptr);
    // ShutDown succeeds even though no handshake took place, and it leaves the handle live for
    // Destroy.
    EXPECT_EQ(Kesta_SSL_ShutDown(handle), 0);
    EXPECT_EQ(Kesta_SSL_Destroy(handle), 0);
    // The variable still holds the old address, and no session was created since that could have
    // taken it over.
    ExpectEveryCallRefuses(handle, "a destroyed handle");  // includes the second Destroy
}

TEST_F(SslHandleTest, CreateRefusesMissingOutputAndBadSocket) {
    EXPECT_EQ(Kesta_SSL_Create(pair_[0], nullptr), 1);
    // Any non-null value would do; its own address is at hand. It shows that a failed Create sets
    // the output to null instead of leaving it.
    ST_KESTA_SSL *handle = reinterpret_cast<ST_KESTA_SSL *>(&handle);
    EXPECT_EQ(Kesta_SSL_Create(-1, &handle), 1);
    EXPECT_EQ(handle, nullptr);
}

// The order is Create, SetClientMode, binding to a host, Handshake, then Read and Write. Each call
// made too early returns 1, and the handle must stay good enough for SetClientMode to succeed
// afterwards.
TEST_F(SslHandleTest, SessionIsUsableOnlyInTheOrderOfItsSteps) {
    ST_KESTA_SSL *handle = nullptr;
    ASSERT_EQ(Kesta_SSL_Create(pair_[0], &handle), 0);
    char buf[8];
    int n = -1;
    EXPECT_EQ(Kesta_SSL_Connect(handle, "localhost", 1), 1) << "before client mode";
    EXPECT_EQ(Kesta_SSL_Handshake(handle), 1) << "before binding";
    EXPECT_EQ(Kesta_SSL_Read(handle, buf, sizeof(buf), &n), 1) << "before a handshake";
    // n started at -1, so a refused read has to set the count to 0.
    EXPECT_EQ(n, 0);
    EXPECT_EQ(Kesta_SSL_Write(handle, "abc", 3, &n), 1) << "before a handshake";
    EXPECT_EQ(Kesta_SSL_Write(handle, "abc", -1, &n), 1);
    EXPECT_EQ(Kesta_SSL_Read(handle, nullptr, 8, &n), 1);
    EXPECT_EQ(Kesta_SSL_SetClientMode(handle, 1), 0);
    EXPECT_EQ(Kesta_SSL_SetClientMode(handle, 1), 1) << "a second configuration";
    char byte;
    // With MSG_DONTWAIT an empty but open socket gives -1 at once; a closed one would give 0. The
    // check comes before Destroy, so it covers only the steps above.
    EXPECT_EQ(recv(pair_[1], &byte, 1, MSG_DONTWAIT), -1) << "no step sent a byte";
    EXPECT_EQ(Kesta_SSL_Destroy(handle), 0);
}

// Two results are kept because a path is stored first and loaded later: a missing file is accepted
// by SetCaFile (0) and fails only in SetClientMode (1).
struct CaCase {
    const char *name;
    const char *path;  // nullptr: NULL
    int set_result;
    int client_mode_result;
};

class CaFileTest : public ::testing::TestWithParam<CaCase> {
protected:
    // The setting outlives the session and the test, so it goes back to the default here;
    // otherwise the next test would inherit a bad path.
    void TearDown() override { Kesta_SSL_SetCaFile(nullptr); }
};

TEST_P(CaFileTest, SettingDecidesWhichTrustAnchorsLoad) {
    const CaCase &c = GetParam();
    // Must come before SetClientMode, which is where the trust anchors are loaded.
    EXPECT_EQ(Kesta_SSL_SetCaFile(c.path), c.set_result);
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    ST_KESTA_SSL *handle = nullptr;
    ASSERT_EQ(Kesta_SSL_Create(pair[0], &handle), 0);
    EXPECT_EQ(Kesta_SSL_SetClientMode(handle, 1), c.client_mode_result);
    EXPECT_EQ(Kesta_SSL_Destroy(handle), 0);
    close(pair[0]);
    close(pair[1]);
}

// CaCase keeps only the pointer from c_str(), so the string needs static lifetime to be there when
// the tests run.
const std::string kLongPath(4096, 'a');

// The overlong path is the one case SetCaFile itself refuses; the earlier setting stays, so client
// mode still succeeds. The case names become part of the test names and may hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Paths, CaFileTest,
                         ::testing::Values(CaCase{"NullMeansSystemBundle", nullptr, 0, 0},
                                           CaCase{"EmptyMeansSystemBundle", "", 0, 0},
                                           CaCase{"MissingFileFailsClosed", "/nonexistent/ca.pem", 0, 1},
                                           CaCase{"NotACertificateFailsClosed", "/etc/hostname", 0, 1},
                                           CaCase{"OverlongPathKeepsTheSystemBundle", kLongPath.c_str(), 1, 0}),
                         [](const ::testing::TestParamInfo<CaCase> &info) { return std::string(info.param.name); });

}  // namespace
