/*
 * Supplies the TLS session tests with peers to talk to and a way to read what those peers saw. A
 * server object first gets the certificates made, then runs openssl as a child whose output goes
 * to files in a private temporary folder; its port, output and record trace are all read back from
 * those files. The silent listener and the connect helper work on plain loopback sockets. Failures
 * of set-up are reported as test failures, while missing tools end the process with the skip code.
 */
#include "tls_peers.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <algorithm>
#include <sstream>
#include <thread>

extern char **environ;

namespace kesta_test {
namespace {

// A variable that is set but empty counts as unset and gives the fallback.
std::string Env(const char *name, const char *fallback) {
    const char *v = std::getenv(name);
    return v != nullptr && v[0] != '\0' ? v : fallback;
}

// A file that can't be opened gives an empty string, so callers may poll for a file before it has
// any content.
std::string Slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void Skip(const std::string &why) {
    std::fprintf(stderr, "skipped: %s\n", why.c_str());
    std::exit(77);
}

}  // namespace

const std::string &CertDir() {
    // The static initializer runs once, even with several threads calling; later calls return the
    // same path without running the script again.
    static const std::string dir = [] {
        if (std::system("openssl version >/dev/null 2>&1") != 0) {
            Skip("openssl is not installed");
        }
        const std::string out = Env("ORV_BUILD_DIR", ".") + "/test-certs";
        const std::string script = Env("ORV_SOURCE_DIR", ".") + "/tests/tools/make-test-certs.sh";
        const std::string command = "bash '" + script + "' '" + out + "'";
        if (std::system(command.c_str()) != 0) {
            Skip("the test certificates could not be made");
        }
        return out;
    }();
    return dir;
}

SServer::SServer(const std::string &stem, bool trace) {
    char tmpl[] = "/tmp/kesta-sserver-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) {
        // ASSERT macros return a value-less result and can't be used in a constructor, so failures
        // are added by hand and followed by a return. dir_ is still empty here, which makes the
        // destructor leave the file system alone.
        ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
        return;
    }
    dir_ = tmpl;
    const std::string certs = CertDir();
    std::vector<std::string> args = {"openssl",  "s_server",
                                     "-accept",  "127.0.0.1:0",
                                     "-naccept", "1",
                                     "-cert",    certs + "/" + stem + ".pem",
                                     "-key",     certs + "/" + stem + ".key"};
    if (trace) {
        args.insert(args.end(), {"-trace", "-msgfile", dir_ + "/trace.txt"});
    }
    // argv points into the strings of args, so args must be complete before this loop and stay
    // unchanged until the spawn.
    std::vector<char *> argv;
    for (auto &a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    int in_pipe[2];
    // Close-on-exec keeps the child from inheriting the write end; otherwise it would hold its own
    // input open and never see the end of it.
    if (pipe2(in_pipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicate on descriptor 0 does not carry close-on-exec, so it survives into openssl.
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    const std::string out_path = dir_ + "/out.txt";
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Must follow the open of descriptor 1: actions run in the order added, and this sends error
    // output to the same file.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int rc = posix_spawnp(&pid_, "openssl", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in_pipe[0]);
    stdin_fd_ = in_pipe[1];
    if (rc != 0) {
        // Marks that there is no child, so that Stop and WaitExit don't wait for one.
        pid_ = -1;
        ADD_FAILURE() << "posix_spawnp openssl: " << std::strerror(rc);
        return;
    }
    static const std::string kAccept = "ACCEPT 127.0.0.1:";
    // Polls for about 5 s at most, 500 tries of 10 ms, until the server has announced its port.
    for (int i = 0; i < 500 && port_ == 0; ++i) {
        const std::string out = Output();
        const size_t at = out.find(kAccept);
        if (at != std::string::npos && out.find('\n', at) != std::string::npos) {
            port_ = std::atoi(out.c_str() + at + kAccept.size());
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    if (port_ == 0) {
        ADD_FAILURE() << "s_server did not start: " << Output();
    }
}

SServer::~SServer() {
    // The child has to be gone before its files are removed, or it could still be writing to them.
    Stop();
    if (!dir_.empty()) {
        std::remove((dir_ + "/out.txt").c_str());
        std::remove((dir_ + "/trace.txt").c_str());
        rmdir(dir_.c_str());
    }
}

void SServer::Send(const std::string &text) {
    // A failed or short write fails the test, but the ASSERT returns only from Send; the calling
    // test goes on.
    ASSERT_EQ(write(stdin_fd_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

void SServer::Pause() { kill(pid_, SIGSTOP); }

void SServer::Resume() { kill(pid_, SIGCONT); }

void SServer::Stop() {
    if (pid_ > 0) {
        // A server stopped by Pause would leave SIGTERM pending and waitpid would block, so it is
        // continued first.
        kill(pid_, SIGCONT);
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        // Clearing the pid after reaping makes a second Stop harmless and keeps signals from
        // reaching an unrelated process that reuses the number.
        pid_ = -1;
    }
    if (stdin_fd_ >= 0) {
        close(stdin_fd_);
        stdin_fd_ = -1;
    }
}

bool SServer::WaitExit(int wait_ms) {
    // The child is checked before the time limit, so a wait_ms of 0 still checks once. With 25,
    // checks come at 0, 10, 20 and 30 ms before false is returned. Without a child the result is
    // true at once.
    for (int waited = 0; pid_ > 0; waited += 10) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            break;
        }
        if (waited >= wait_ms) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::string SServer::Output() const { return Slurp(dir_ + "/out.txt"); }

std::string SServer::Trace() const { return Slurp(dir_ + "/trace.txt"); }

SilentListener::SilentListener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    // The port in addr is zero at bind, so the kernel picks a free one; getsockname then
    // overwrites addr with the real number.
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0 || listen(fd_, 8) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
        ADD_FAILURE() << "listener: " << std::strerror(errno);
        return;
    }
    port_ = ntohs(addr.sin_port);
}

SilentListener::~SilentListener() {
    for (int fd : accepted_) {
        close(fd);
    }
    if (fd_ >= 0) {
        close(fd_);
    }
}

int SilentListener::Accept() {
    pollfd pfd{fd_, POLLIN, 0};
    // Waits up to 2 s for a connection, since accept4 on this blocking listener would otherwise
    // wait without limit.
    if (poll(&pfd, 1, 2000) != 1) {
        return -1;
    }
    const int fd = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd >= 0) {
        // The listener keeps ownership and closes the descriptor in its destructor; callers must
        // not close it themselves.
        accepted_.push_back(fd);
    }
    return fd;
}

// The caller owns the returned descriptor and closes it.
int ConnectTcp(int port, bool non_blocking, int send_buffer) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        ADD_FAILURE() << "socket: " << std::strerror(errno);
        return -1;
    }
    if (send_buffer > 0) {
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &send_buffer, sizeof(send_buffer));
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0) {
        ADD_FAILURE() << "connect to port " << port << ": " << std::strerror(errno);
        close(fd);
        return -1;
    }
    if (non_blocking) {
        // Set only after connect, which on a non-blocking socket could return before the
        // connection stands.
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    return fd;
}

std::vector<TraceRecord> ReceivedRecords(const std::string &trace) {
    // "Received Record\nHeader:\n  Version = ...\n  Content Type = ApplicationData (23)\n  Length = N\n" and, for
    // an alert, a line of what it said.
    static const std::string kStart = "Received Record\n";
    static const std::string kType = "Content Type = ";
    static const std::string kLength = "Length = ";
    std::vector<TraceRecord> records;
    for (size_t at = trace.find(kStart); at != std::string::npos; at = trace.find(kStart, at + 1)) {
        // An entry runs up to the next "Record" heading, sent or received; for the last one find
        // gives npos, which min clamps to the end of the trace.
        const size_t end = std::min(trace.find("Record\n", at + kStart.size()), trace.size());
        const std::string block = trace.substr(at, end - at);
        const size_t type = block.find(kType);
        const size_t length = block.find(kLength);
        // An entry without both fields, such as one cut off at the end of the trace, is left out.
        if (type == std::string::npos || length == std::string::npos) {
            continue;
        }
        TraceRecord record;
        // Takes the text between the label and the line end. With the 15-character label at 40 and
        // the newline at 75, 75 - 40 - 15 = 20 characters remain: "ApplicationData (23)".
        record.type = block.substr(type + kType.size(), block.find('\n', type) - type - kType.size());
        record.length = std::atoi(block.c_str() + length + kLength.size());
        record.text = block;
        records.push_back(record);
    }
    return records;
}

// The clock's starting point is arbitrary, so only differences between two calls mean anything.
double NowMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace kesta_test
