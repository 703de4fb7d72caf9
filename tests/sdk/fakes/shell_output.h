// What a shell command prints on its standard output, trailing newlines and spaces cut; empty when it can't run.
// For the tests that judge files with outside tools (jq, ffprobe, find).
#pragma once

#include <cstdio>
#include <string>

namespace sdktest {

inline std::string Sh(const std::string &cmd) {
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (p == nullptr) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
    pclose(p);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

}  // namespace sdktest
