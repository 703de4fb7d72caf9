// TLS client sessions judged by `openssl s_server` serving the test certificates.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <mbedtls/x509.h>

#include "kesta.h"
#include "tls_peers.h"

using kesta_test::CertDir;
using kesta_test::ConnectTcp;
using kesta_test::NowMs;
using kesta_test::SilentListener;
using kesta_test::SServer;

namespace {

class SslSessionTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(Kesta_SSL_SetCaFile((CertDir() + "/ca.pem").c_str()), 0); }
    void TearDown() override {
        if (ssl_ != nullptr) {
            EXPECT_EQ(Kesta_SSL_Destroy(ssl_), 0);
        }
        if (sock_ >= 0) {
            close(sock_);
        }
        Kesta_SSL_SetCaFile(nullptr);
    }

    // A client session over a fresh connection to port; 0 when the handshake completed.
    int Connect(int port, const char *host, bool non_blocking = true, int send_buffer = 0) {
        sock_ = ConnectTcp(port, non_blocking, send_buffer);
        if (sock_ < 0 || Kesta_SSL_Create(sock_, &ssl_) != 0 || Kesta_SSL_SetClientMode(ssl_, 1) != 0) {
            ADD_FAILURE() << "no session";
            return -1;
        }
        return Kesta_SSL_Connect(ssl_, host, 1);
    }

    // A client session over a fresh connection to port, bound to "localhost" with the waiting or the non-waiting
    // socket I/O, before its handshake.
    void Bind(int port, bool non_blocking, bool no_wait) {
        sock_ = ConnectTcp(port, non_blocking);
        ASSERT_EQ(Kesta_SSL_Create(sock_, &ssl_), 0);
        ASSERT_EQ(Kesta_SSL_SetClientMode(ssl_, 1), 0);
        ASSERT_EQ(no_wait ? Kesta_SSL_SetPeerHostNoWait(ssl_, "localhost") : Kesta_SSL_SetPeerHost(ssl_, "localhost"),
                  0);
    }

    // Reads until at least one byte came or the wait ran out; the result of the last read.
    int ReadSome(char *buf, int size, int *count, double wait_ms = 3000) {
        const double until = NowMs() + wait_ms;
        int rc = 1;
        while ((rc = Kesta_SSL_Read(ssl_, buf, size, count)) != 0 &&
               Kesta_SSL_GetLastError(ssl_) == KESTA_SSL_WANT_READ && NowMs() < until) {
            pollfd pfd{sock_, POLLIN, 0};
            poll(&pfd, 1, 50);
        }
        return rc;
    }

    ST_KESTA_SSL *ssl_ = nullptr;
    int sock_ = -1;
};

struct ConnectCase {
    const char *name;
    const char *served;  // certificate stem the server presents
    const char *host;
    bool system_bundle;  // trust the system bundle in place of the test CA
    int expected;
    int last_error;  // after Connect: 0, or the verification failure (not a time-out or a broken connection)
};

constexpr int kVerifyFailed = MBEDTLS_ERR_X509_CERT_VERIFY_FAILED;

class ConnectOutcomeTest : public SslSessionTest, public ::testing::WithParamInterface<ConnectCase> {};

TEST_P(ConnectOutcomeTest, HandshakeSucceedsOnlyForAVerifiedServerOfThatName) {
    const ConnectCase &c = GetParam();
    SServer server(c.served, false);
    ASSERT_GT(server.port(), 0);
    if (c.system_bundle) {
        ASSERT_EQ(Kesta_SSL_SetCaFile(""), 0);
    }
    EXPECT_EQ(Connect(server.port(), c.host), c.expected);
    EXPECT_EQ(Kesta_SSL_GetLastError(ssl_), c.last_error);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, ConnectOutcomeTest,
    ::testing::Values(ConnectCase{"RightCertificate", "server", "localhost", false, 0, 0},
                      ConnectCase{"SelfSigned", "self", "localhost", false, 1, kVerifyFailed},
                      ConnectCase{"CertificateForAnotherName", "other", "localhost", false, 1, kVerifyFailed},
                      ConnectCase{"NameNotInCertificate", "server", "other.invalid", false, 1, kVerifyFailed},
                      ConnectCase{"TestCaNotInSystemBundle", "server", "localhost", true, 1, kVerifyFailed}),
    [](const ::testing::TestParamInfo<ConnectCase> &info) { return std::string(info.param.name); });

TEST_F(SslSessionTest, EmptyHostIsRefusedBeforeAnyByteIsSent) {
    SilentListener listener;
    sock_ = ConnectTcp(listener.port(), true);
    ASSERT_EQ(Kesta_SSL_Create(sock_, &ssl_), 0);
    ASSERT_EQ(Kesta_SSL_SetClientMode(ssl_, 1), 0);
    const double start = NowMs();
    EXPECT_EQ(Kesta_SSL_SetPeerHost(ssl_, ""), 1);
    EXPECT_EQ(Kesta_SSL_SetPeerHost(ssl_, nullptr), 1);
    EXPECT_EQ(Kesta_SSL_Connect(ssl_, "", 1), 1);
    EXPECT_EQ(Kesta_SSL_Connect(ssl_, nullptr, 1), 1);
    EXPECT_EQ(Kesta_SSL_Handshake(ssl_), 1);
    EXPECT_LT(NowMs() - start, 100.0);
    const int peer = listener.Accept();
    ASSERT_GE(peer, 0);
    char byte;
    EXPECT_EQ(recv(peer, &byte, 1, MSG_DONTWAIT), -1) << "the peer received a byte";
}

class SilentPeerTest : public SslSessionTest, public ::testing::WithParamInterface<bool> {};

// The loop is bounded by its attempts on a non-blocking socket, and also on a socket left blocking.
TEST_P(SilentPeerTest, GivesUpAfterFiveAttemptsInAboutOneSecond) {
    SilentListener listener;
    sock_ = ConnectTcp(listener.port(), GetParam());
    ASSERT_EQ(Kesta_SSL_Create(sock_, &ssl_), 0);
    ASSERT_EQ(Kesta_SSL_SetClientMode(ssl_, 1), 0);
    testing::internal::CaptureStdout();
    const double start = NowMs();
    const int rc = Kesta_SSL_Connect(ssl_, "localhost", 1);
    const double took = NowMs() - start;
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, 1);
    EXPECT_GT(took, 900.0);
    EXPECT_LT(took, 1500.0);
    EXPECT_NE(printed.find("ssl handshake failed -26880\n"), std::string::npos) << printed;
    EXPECT_EQ(Kesta_SSL_GetLastError(ssl_), KESTA_SSL_WANT_READ);
}

INSTANTIATE_TEST_SUITE_P(SocketModes, SilentPeerTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "NonBlocking" : "Blocking");
                         });

TEST_F(SslSessionTest, WaitBetweenStepsEndsWhenTheSocketIsReady) {
    // A handshake takes at least two waits for the server's flights: fixed 200 ms pauses would make it 400 ms. The
    // quickest of three runs keeps a busy machine from failing the test.
    double quickest = 1e9;
    for (int run = 0; run < 3; ++run) {
        SServer server("server", false);
        ASSERT_GT(server.port(), 0);
        const double start = NowMs();
        ASSERT_EQ(Connect(server.port(), "localhost"), 0);
        quickest = std::min(quickest, NowMs() - start);
        EXPECT_EQ(Kesta_SSL_Destroy(ssl_), 0);
        ssl_ = nullptr;
        close(sock_);
        sock_ = -1;
    }
    EXPECT_LT(quickest, 300.0);
}

TEST_F(SslSessionTest, LastErrorTellsNoDataFromDataRead) {
    SServer server("server", false);
    ASSERT_EQ(Connect(server.port(), "localhost"), 0);
    char buf[64];
    int count = -1;
    EXPECT_EQ(Kesta_SSL_Read(ssl_, buf, sizeof(buf), &count), 1);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(Kesta_SSL_GetLastError(ssl_), KESTA_SSL_WANT_READ) << "a read that found no data";

    server.Send("hello");
    // A size of 0 neither reads nor changes the last result, so the bytes are still there afterwards.
    EXPECT_EQ(Kesta_SSL_Read(ssl_, buf, 0, &count), 1);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(Kesta_SSL_GetLastError(ssl_), KESTA_SSL_WANT_READ);
    ASSERT_EQ(ReadSome(buf, sizeof(buf), &count), 0);
    EXPECT_EQ(std::string(buf, count), "hello");
    EXPECT_EQ(Kesta_SSL_GetLastError(ssl_), 5) << "a read of 5 bytes";
}

TEST_F(SslSessionTest, WaitingReceiveTimesOutAsNoData) {
    SServer server("server", false);
    ASSERT_NO_FATAL_FAILURE(Bind(server.port(), true, false));
    int steps = 0;
    while (Kesta_SSL_Handshake(ssl_) != 0 && Kesta_SSL_GetLastError(ssl_) == KESTA_SSL_WANT_READ && steps < 50) {
        ++steps;
    }
    ASSERT_EQ(Kesta_SSL_Handshake(ssl_), 0);
    char buf[16];
    int count = -1;
    const double start = NowMs();
    EXPECT_EQ(Kesta_SSL_Read(ssl_, buf, sizeof(buf), &count), 1);
    const double took = NowMs() - start;
    EXPECT_EQ(count, 0);
    EXPECT_EQ(Kesta_SSL_GetLastError(ssl_), KESTA_SSL_WANT_READ);
    EXPECT_GT(took, 80.0);
    EXPECT_LT(took, 400.0);
}

// The non-waiting binding never holds its caller, even on a blocking socket: the caller's poll does the waiting.
TEST_F(SslSessionTest, NonWaitingSessionGivesNoDataAtOnceAndReadsOnceTheServerSends) {
    {
        // A server that never answers: the first step sends the hello and gives want-read without waiting.
        SilentListener listener;
        ASSERT_NO_FATAL_FAILURE(Bind(listener.port(), false, true));
        const double start = NowMs();
        EXPECT_EQ(Kesta_SSL_Handshake(ssl_), 1);
        EXPECT_LT(NowMs() - start, 50.0) << "the step waited for the server";
        EXPECT_EQ(Kesta_SSL_GetLastError(ssl_), KESTA_SSL_WANT_READ);
        EXPECT_EQ(Kesta_SSL_Destroy(ssl_), 0);
        ssl_ = nullptr;
        close(sock_);
    }
    SServer server("server", false);
    ASSERT_NO_FATAL_FAILURE(Bind(server.port(), false, true));
    const double until = NowMs() + 5000;
    while (Kesta_SSL_Handshake(ssl_) != 0 && Kesta_SSL_GetLastError(ssl_) == KESTA_SSL_WANT_READ && NowMs() < until) {
        pollfd pfd{sock_, POLLIN, 0};
        poll(&pfd, 1, 50);
    }
    ASSERT_EQ(Kesta_SSL_Handshake(ssl_), 0);
    char buf[16];
    int count = -1;
    const double start = NowMs();
    EXPECT_EQ(Kesta_SSL_Read(ssl_, buf, sizeof(buf), &count), 1);
    EXPECT_LT(NowMs() - start, 50.0) << "the read waited for data";
    EXPECT_EQ(Kesta_SSL_GetLastError(ssl_), KESTA_SSL_WANT_READ);
    server.Send("hello\n");
    ASSERT_EQ(ReadSome(buf, sizeof(buf), &count), 0);
    EXPECT_EQ(std::string(buf, count), "hello\n");
}

TEST_F(SslSessionTest, WritesGoOutInPiecesOfAtMost16000Bytes) {
    SServer server("server", true);
    ASSERT_EQ(Connect(server.port(), "localhost"), 0);
    const std::string small(8192, '~');
    const std::string large(40000, '~');
    int count = -1;
    ASSERT_EQ(Kesta_SSL_Write(ssl_, small.data(), static_cast<int>(small.size()), &count), 0);
    EXPECT_EQ(count, 8192);
    ASSERT_EQ(Kesta_SSL_Write(ssl_, large.data(), static_cast<int>(large.size()), &count), 0);
    EXPECT_EQ(count, 40000);

    // The closing alert ends the server's one connection; it then exits and its trace is complete.
    EXPECT_EQ(Kesta_SSL_Destroy(ssl_), 0);
    ssl_ = nullptr;
    close(sock_);
    sock_ = -1;
    ASSERT_TRUE(server.WaitExit(5000));
    std::vector<int> records;
    bool close_notify = false;
    for (const kesta_test::TraceRecord &r : kesta_test::ReceivedRecords(server.Trace())) {
        if (r.type == "ApplicationData (23)") {
            records.push_back(r.length);
        } else if (r.type == "Alert (21)") {
            close_notify = close_notify || r.text.find("description=close notify") != std::string::npos;
        }
    }
    ASSERT_EQ(records.size(), 4u) << server.Trace();
    // Each record carries the cipher's fixed overhead; the 8192-byte write tells how much.
    const int overhead = records[0] - 8192;
    ASSERT_GE(overhead, 0);
    ASSERT_LT(overhead, 100);
    EXPECT_EQ(records[1] - overhead, 16000);
    EXPECT_EQ(records[2] - overhead, 16000);
    EXPECT_EQ(records[3] - overhead, 8000);
    EXPECT_TRUE(close_notify) << "Destroy sends the closing alert";
}

// Writes data whole, waiting for the socket while the send buffer is full; the bytes written.
long long WriteAll(ST_KESTA_SSL *ssl, int sock, const std::string &data) {
    int done = 0;
    for (double until = NowMs() + 10000; done < static_cast<int>(data.size()) && NowMs() < until;) {
        int n = 0;
        const int rc = Kesta_SSL_Write(ssl, data.data() + done, static_cast<int>(data.size()) - done, &n);
        done += n;
        if (rc != 0) {
            EXPECT_EQ(Kesta_SSL_GetLastError(ssl), KESTA_SSL_WANT_WRITE);
            pollfd pfd{sock, POLLOUT, 0};
            poll(&pfd, 1, 100);
        }
    }
    EXPECT_EQ(done, static_cast<int>(data.size()));
    return done;
}

// A peer that stops reading: a write stops at the full send buffer with what went out so far and last error 259,
// and a caller that carries on from that count, with more bytes behind, loses and repeats nothing.
TEST_F(SslSessionTest, BlockedWriteReportsCountSoFarAndResumes) {
    SServer server("server", false);
    ASSERT_EQ(Connect(server.port(), "localhost", true, 32768), 0);
    long long sent = 0;
    for (int length : {1 << 20, 1000}) {
        SCOPED_TRACE("writes of " + std::to_string(length));
        const std::string chunk(length, '~');
        server.Pause();
        int count = -1;
        int rc = 0;
        for (int i = 0; i < (64 << 20) / length && rc == 0; ++i) {
            rc = Kesta_SSL_Write(ssl_, chunk.data(), length, &count);
            sent += count;
        }
        ASSERT_EQ(rc, 1) << "the send buffer never filled";
        EXPECT_LT(count, length);
        EXPECT_EQ(count % 16000, 0) << "only whole pieces count";
        EXPECT_EQ(Kesta_SSL_GetLastError(ssl_), KESTA_SSL_WANT_WRITE);
        server.Resume();
        sent += WriteAll(ssl_, sock_, chunk.substr(count) + std::string(5000, '~'));
    }

    size_t received = 0;
    for (double until = NowMs() + 10000; NowMs() < until; usleep(50000)) {
        const std::string out = server.Output();
        received = static_cast<size_t>(std::count(out.begin(), out.end(), '~'));
        if (received >= static_cast<size_t>(sent)) {
            break;
        }
    }
    EXPECT_EQ(received, static_cast<size_t>(sent));
}

TEST_F(SslSessionTest, PeerGoneGivesABrokenConnectionWithoutSigpipe) {
    SServer server("server", false);
    ASSERT_EQ(Connect(server.port(), "localhost"), 0);
    server.Stop();
    const std::string data(4096, 'x');
    int count = 0;
    int rc = 0;
    for (int i = 0; i < 200 && rc == 0; ++i) {
        rc = Kesta_SSL_Write(ssl_, data.data(), static_cast<int>(data.size()), &count);
        usleep(5000);
    }
    EXPECT_EQ(rc, 1);
    const int error = Kesta_SSL_GetLastError(ssl_);
    EXPECT_LT(error, 0);
    char buf[16];
    EXPECT_EQ(Kesta_SSL_Read(ssl_, buf, sizeof(buf), &count), 1);
    EXPECT_NE(Kesta_SSL_GetLastError(ssl_), KESTA_SSL_WANT_READ);
}

}  // namespace
