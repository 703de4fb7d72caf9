/*
 * Lets tests compare results with those of outside programs. A TempDir makes a unique folder, its
 * Write stores input bytes and returns their path, and Run executes a shell command over that path
 * and collects the raw output. Hex and RunText turn bytes into text that reads well in a failed
 * comparison. Problems with the folder, a written file or a command are recorded as googletest
 * failures and not thrown, so the caller carries on with whatever result it gets.
 */
#include "tool_runner.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include <gtest/gtest.h>

namespace kesta_test {

TempDir::TempDir() {
    const char *base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp writes the unique name over the six X characters,
    // so the pattern must be modifiable.
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/kesta-crypto-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp failed for " << pattern;
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The overload with an error code is used because a destructor must not throw when something
    // cannot be removed.
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::Write(const std::string &name, const Bytes &data) const {
    const std::string path = File(name);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
    EXPECT_TRUE(out.good()) << "cannot write " << path;
    return path;
}

std::string TempDir::Write(const std::string &name, const std::string &text) const {
    return Write(name, Bytes(text.begin(), text.end()));
}

Bytes Run(const std::string &command) {
    Bytes out;
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot run: " << command;
        return out;
    }
    unsigned char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof(chunk), pipe)) > 0) out.insert(out.end(), chunk, chunk + n);
    const int status = pclose(pipe);
    // The output has been read to its end by now, so the command cannot be stuck on a full pipe
    // while pclose waits for it.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "command failed (" << status << "): " << command;
    return out;
}

std::string RunText(const std::string &command) {
    const Bytes out = Run(command);
    return std::string(out.begin(), out.end());
}

Bytes ReadFile(const std::string &path) {
    // A file that cannot be opened gives an empty result and no test failure.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Hex(const Bytes &data) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char b : data) {
        hex += kDigits[b >> 4];
        hex += kDigits[b & 0x0f];
    }
    return hex;
}

Bytes RandomBytes(size_t n, unsigned seed) {
    // The same seed gives the same bytes on each run, so failures can be repeated. Two calls with
    // one seed and different lengths share their beginning.
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    Bytes out(n);
    for (auto &b : out) b = static_cast<unsigned char>(byte(gen));
    return out;
}

}  // namespace kesta_test
