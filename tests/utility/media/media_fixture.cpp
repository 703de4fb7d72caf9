/*
 * Turns ffmpeg-made media into values a test can compare: files on disk, packets, NAL units,
 * picture hashes and noise ratios. Streams and reference hashes come from running the ffmpeg
 * program, while packet splitting and hashing of raw planes call the FFmpeg libraries in process.
 * A decoder's planes are packed tightly first, so that their hash can be set against the ones
 * ffmpeg prints for the same stream. The functions share no state; what passes between them is a
 * path or a byte buffer.
 */
#include "media_fixture.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/md5.h>
}

namespace kesta_test {

std::string MakeStream(const TempDir &dir, const std::string &name, const std::string &source,
                       const std::string &args) {
    std::string path = dir.File(name);
    // The source and the path are quoted to stay one shell word each; args is left bare so that it
    // splits into separate options.
    Run("ffmpeg -nostdin -v error -y -f lavfi -i '" + source + "' " + args + " '" + path + "'");
    return path;
}

std::vector<Bytes> SplitPackets(const Bytes &stream, const std::string &codec) {
    std::vector<Bytes> packets;
    // Only the codec id of this decoder picks the parser, and mp3float carries the MP3 id.
    const AVCodec *dec = avcodec_find_decoder_by_name(codec == "mp3" ? "mp3float" : codec.c_str());
    if (dec == nullptr) {
        ADD_FAILURE() << "no FFmpeg decoder " << codec;
        return packets;
    }
    AVCodecParserContext *parser = av_parser_init(dec->id);
    AVCodecContext *ctx = avcodec_alloc_context3(dec);
    if (parser == nullptr || ctx == nullptr) {
        ADD_FAILURE() << "no FFmpeg parser " << codec;
        return packets;
    }
    // The parser reads a little past its input: give it padded copies.
    Bytes padded(stream);
    padded.resize(stream.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    const uint8_t *data = padded.data();
    int left = static_cast<int>(stream.size());
    while (true) {
        uint8_t *out = nullptr;
        int out_size = 0;
        // Once the input is used up, a null pointer with size 0 makes the parser hand out the
        // packet it still holds. The loop therefore ends only when a call without input yields
        // nothing.
        int used = av_parser_parse2(parser, ctx, &out, &out_size, left > 0 ? data : nullptr, left, AV_NOPTS_VALUE,
                                    AV_NOPTS_VALUE, 0);
        if (out_size > 0) {
            packets.emplace_back(out, out + out_size);
        }
        if (left <= 0 && out_size == 0) {
            break;
        }
        data += used;
        left -= used;
        if (left < 0) {
            left = 0;
        }
    }
    av_parser_close(parser);
    avcodec_free_context(&ctx);
    return packets;
}

std::vector<std::string> FrameMd5s(const std::string &path) {
    std::vector<std::string> md5s;
    std::istringstream lines(RunText("ffmpeg -nostdin -v error -i '" + path + "' -map 0:v -f framemd5 -"));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        // The hash is the last column, after a comma and one space, hence the + 2.
        md5s.push_back(line.substr(line.rfind(',') + 2));
    }
    return md5s;
}

Bytes PackI420(unsigned char *const planes[3], const int lines[3], int width, int height) {
    Bytes out;
    for (int p = 0; p < 3; ++p) {
        // Chroma sizes round up: a 5x3 picture has 3x2 chroma planes and packs into 15 + 6 + 6 =
        // 27 bytes.
        int w = p == 0 ? width : (width + 1) / 2;
        int h = p == 0 ? height : (height + 1) / 2;
        for (int y = 0; y < h; ++y) {
            const unsigned char *row = planes[p] + static_cast<ptrdiff_t>(y) * lines[p];
            out.insert(out.end(), row, row + w);
        }
    }
    return out;
}

std::string PackedMd5(unsigned char *const planes[3], const int lines[3], int width, int height) {
    Bytes packed = PackI420(planes, lines, width, height);
    uint8_t sum[16];
    av_md5_sum(sum, packed.data(), static_cast<int>(packed.size()));
    char hex[33];
    for (int i = 0; i < 16; ++i) {
        // Each call writes two digits and a terminator that the next call overwrites; the last one
        // lands in hex[32].
        std::snprintf(hex + 2 * i, 3, "%02x", sum[i]);
    }
    return hex;
}

namespace {
template <typename T>
double Psnr(const T *a, const T *b, size_t n, double peak) {
    double sse = 0;
    for (size_t i = 0; i < n; ++i) {
        double d = static_cast<double>(a[i]) - static_cast<double>(b[i]);
        sse += d * d;
    }
    // Equal or empty buffers would otherwise divide by zero. For scale, 8-bit samples that all
    // differ by 1 give 10 * log10(65025), about 48.1 dB.
    if (sse == 0 || n == 0) {
        return std::numeric_limits<double>::infinity();
    }
    return 10 * std::log10(peak * peak / (sse / static_cast<double>(n)));
}
}  // namespace

double Psnr8(const unsigned char *a, const unsigned char *b, size_t n) { return Psnr(a, b, n, 255.0); }
double Psnr16(const short *a, const short *b, size_t n) { return Psnr(a, b, n, 32767.0); }

std::vector<Bytes> NalUnits(const Bytes &s) {
    std::vector<Bytes> units;
    // npos means that no start code was seen yet, so bytes before the first one are dropped. For
    // 00 00 00 01 67 42 00 00 01 68 the units are {67 42} and {68}. Two start codes in a row give
    // an empty unit, which callers must expect.
    size_t i = 0, start = std::string::npos;
    auto flush = [&](size_t end) {
        if (start != std::string::npos) {
            while (end > start && s[end - 1] == 0) {
                --end;  // trailing zeros belong to the next start code
            }
            units.emplace_back(s.begin() + static_cast<ptrdiff_t>(start), s.begin() + static_cast<ptrdiff_t>(end));
        }
    };
    while (i + 3 <= s.size()) {
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
            flush(i);
            i += 3;
            start = i;
        } else {
            ++i;
        }
    }
    flush(s.size());
    return units;
}

}  // namespace kesta_test
