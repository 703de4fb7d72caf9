// Peers for the TLS session tests: the test certificates, `openssl s_server` as a child process, and plain TCP
// sockets on loopback.
#ifndef KESTA_TESTS_SSL_TLS_PEERS_H
#define KESTA_TESTS_SSL_TLS_PEERS_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace kesta_test {

// Folder of the test certificates (made once per process by tests/tools/make-test-certs.sh under the build tree).
// Exits 77, the skip code, when openssl or the script can't run.
const std::string &CertDir();

// `openssl s_server` on 127.0.0.1 and a free port, serving <stem>.pem / <stem>.key of the test certificates, for
// one connection. Standard input stays open (the server sends what is written to it); standard output (the data
// it received, and its remarks) goes to a file. With trace, the record trace goes to its own file.
class SServer {
public:
    SServer(const std::string &stem, bool trace);
    ~SServer();
    SServer(const SServer &) = delete;
    SServer &operator=(const SServer &) = delete;

    int port() const { return port_; }
    // Has the server send text to its client.
    void Send(const std::string &text);
    void Pause();   // SIGSTOP: it stops reading
    void Resume();  // SIGCONT
    void Stop();    // SIGTERM and reap; idempotent
    // Waits up to wait_ms for the server to end by itself (after its one connection closed). true when it did; its
    // trace file is complete only then.
    bool WaitExit(int wait_ms);
    std::string Output() const;
    std::string Trace() const;

private:
    pid_t pid_ = -1;
    int stdin_fd_ = -1;
    int port_ = 0;
    std::string dir_;
};

// A listening TCP socket on 127.0.0.1 and a free port that never answers: connections complete in its backlog.
class SilentListener {
public:
    SilentListener();
    ~SilentListener();
    int port() const { return port_; }
    // The accepted side of the first pending connection, or -1.
    int Accept();

private:
    int fd_ = -1;
    int port_ = 0;
    std::vector<int> accepted_;
};

// A TCP socket connected to 127.0.0.1:port (blocking until connected), then left non-blocking when asked;
// send_buffer above 0 sets SO_SNDBUF before connecting. Fails the test and gives -1 when it can't connect.
int ConnectTcp(int port, bool non_blocking, int send_buffer = 0);

// A record an `openssl s_server -trace` reports having received.
struct TraceRecord {
    std::string type;  // e.g. "ApplicationData (23)", "Alert (21)"
    int length = 0;    // bytes on the wire
    std::string text;  // the whole trace entry
};
std::vector<TraceRecord> ReceivedRecords(const std::string &trace);

// Milliseconds of the monotonic clock.
double NowMs();

}  // namespace kesta_test

#endif  // KESTA_TESTS_SSL_TLS_PEERS_H
