// Helpers of the media benchmarks: CPU time of this process and of an outside tool run beside it, and elementary
// streams split into the packets a demuxer would give, with FFmpeg's own parsers.
#ifndef BENCH_AV_UTIL_H
#define BENCH_AV_UTIL_H

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace benchav {

using Bytes = std::vector<unsigned char>;

inline double CpuSeconds(const rusage &u) {
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

inline double SelfCpu() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return CpuSeconds(u);
}

// CPU and wall seconds of a shell command; the benchmark ends when the command fails, since its figure would be
// meaningless.
inline std::pair<double, double> Child(const std::string &command) {
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage u{};
    if (pid < 0 || wait4(pid, &status, 0, &u) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
    return {CpuSeconds(u), std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()};
}

inline Bytes Read(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::vector<Bytes> Split(const Bytes &stream, AVCodecID id) {
    std::vector<Bytes> units;
    AVCodecParserContext *parser = av_parser_init(id);
    AVCodecContext *ctx = avcodec_alloc_context3(avcodec_find_decoder(id));
    Bytes padded(stream);
    padded.resize(stream.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    const uint8_t *data = padded.data();
    int left = static_cast<int>(stream.size());
    while (parser != nullptr && ctx != nullptr) {
        uint8_t *out = nullptr;
        int size = 0;
        int used = av_parser_parse2(parser, ctx, &out, &size, left > 0 ? data : nullptr, left, AV_NOPTS_VALUE,
                                    AV_NOPTS_VALUE, 0);
        if (size > 0) {
            units.emplace_back(out, out + size);
        }
        if (left <= 0 && size == 0) {
            break;
        }
        data += used;
        left = left > used ? left - used : 0;
    }
    av_parser_close(parser);
    avcodec_free_context(&ctx);
    return units;
}

}  // namespace benchav

#endif
