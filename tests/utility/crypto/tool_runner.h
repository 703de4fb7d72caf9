// Runs the outside judges (openssl, coreutils) over files in a private temporary folder.
#ifndef KESTA_TESTS_CRYPTO_TOOL_RUNNER_H
#define KESTA_TESTS_CRYPTO_TOOL_RUNNER_H

#include <string>
#include <vector>

namespace kesta_test {

using Bytes = std::vector<unsigned char>;

// A folder of mode 0700 under $TMPDIR, removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    // Path of a file in the folder; name is a fixed test-chosen name.
    std::string File(const std::string &name) const { return path_ + "/" + name; }
    // Writes bytes to a file of the folder and returns its path.
    std::string Write(const std::string &name, const Bytes &data) const;
    std::string Write(const std::string &name, const std::string &text) const;

private:
    std::string path_;
};

// Runs a shell command built only from test-chosen words and paths; returns its standard output. A command that
// fails or exits non-zero fails the test (the result is then what it printed).
Bytes Run(const std::string &command);
std::string RunText(const std::string &command);

Bytes ReadFile(const std::string &path);
std::string Hex(const Bytes &data);
Bytes RandomBytes(size_t n, unsigned seed);

}  // namespace kesta_test

#endif  // KESTA_TESTS_CRYPTO_TOOL_RUNNER_H
