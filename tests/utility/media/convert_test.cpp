// Media conversion: G.711 against audioop and spandsp, AAC and H.264 judged by ffprobe and ffmpeg's decoders.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kesta.h"
#include "media_fixture.h"

#ifndef G711_JUDGE_SCRIPT
#error G711_JUDGE_SCRIPT must name tests/utility/media/g711_judge.py
#endif

namespace kesta_test {
namespace {

// Runs one mode of the judge script and returns what it prints. The input goes through a file in
// the test's temporary directory and a shell redirect, because the runner is given only a command
// line. The path is wrapped in single quotes, so it must not contain one itself.
Bytes Judge(const TempDir &dir, const std::string &mode, const Bytes &in) {
    std::string path = dir.Write("judge_in_" + mode, in);
    return kesta_test::Run(std::string("python3 '") + G711_JUDGE_SCRIPT + "' " + mode + " < '" + path + "'");
}

// Copies the samples in the host's own byte order. The results are compared with s16le output from
// ffmpeg and sox, so these tests expect a little-endian host.
Bytes AsBytes(const std::vector<short> &s) {
    Bytes b(s.size() * 2);
    std::memcpy(b.data(), s.data(), b.size());
    return b;
}

std::vector<short> AsShorts(const Bytes &b) {
    // Integer division drops an odd last byte, so 5 bytes give 2 samples.
    std::vector<short> s(b.size() / 2);
    std::memcpy(s.data(), b.data(), s.size() * 2);
    return s;
}

// Asks ffprobe for stream entries as key=value lines and returns them as a map. Callers read it
// with operator[], so a field ffprobe did not print compares as an empty string and fails the
// expectation.
std::map<std::string, std::string> ProbeStream(const std::string &path, const std::string &entries) {
    std::map<std::string, std::string> fields;
    std::istringstream lines(kesta_test::RunText("ffprobe -v error -show_entries stream=" + entries +
                                                 " -of default=nw=1 '" + path + "'"));
    std::string line;
    while (std::getline(lines, line)) {
        size_t eq = line.find('=');
        // The first value of a key wins, so a file with several streams is described by its first
        // one. Lines without '=' are ignored.
        if (eq != std::string::npos && fields.count(line.substr(0, eq)) == 0) {
            fields[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    return fields;
}

TEST(G711, MatchesReferenceOverEveryValue) {
    TempDir dir;
    std::vector<short> all(65536);
    for (int i = 0; i < 65536; ++i) {
        // Covers the whole 16-bit range in order: i = 0 gives -32768 and i = 65535 gives 32767.
        all[i] = static_cast<short>(i - 32768);
    }
    Bytes codes(256);
    for (int c = 0; c < 256; ++c) {
        codes[c] = static_cast<unsigned char>(c);
    }
    const char *raw = reinterpret_cast<const char *>(codes.data());
    // One row for each companding law, so that both go through the same checks. The last two
    // fields are the names ffmpeg and sox use for the same raw format.
    struct Law {
        const char *name;
        int (*enc)(const short *, unsigned, char *);
        int (*dec)(const char *, unsigned, short *);
        int (*conv)(const char *, unsigned, char *);
        const char *ffmpeg_fmt;
        const char *sox_type;
    };
    const Law laws[] = {
        {"alaw", Kesta_G711_EncAlaw, Kesta_G711_DecAlaw, Kesta_G711_Alaw2Ulaw, "alaw", "al"},
        {"ulaw", Kesta_G711_EncUlaw, Kesta_G711_DecUlaw, Kesta_G711_Ulaw2Alaw, "mulaw", "ul"},
    };
    for (const Law &law : laws) {
        SCOPED_TRACE(law.name);
        Bytes enc(65536);
        // Lengths passed in are bytes, not samples: 131072 bytes of PCM become 65536 codes of one
        // byte each.
        EXPECT_EQ(law.enc(all.data(), 65536 * 2, reinterpret_cast<char *>(enc.data())), 65536);
        EXPECT_EQ(enc, Judge(dir, std::string("lin2") + law.name, AsBytes(all)));

        std::vector<short> dec(256);
        // Decoding doubles the size, so 256 codes return 512, again counted in bytes.
        EXPECT_EQ(law.dec(raw, 256, dec.data()), 512);
        Bytes dec_bytes = AsBytes(dec);
        EXPECT_EQ(dec_bytes, Judge(dir, std::string(law.name) + "2lin", codes));
        std::string codes_path = dir.Write(std::string("codes.") + law.name, codes);
        // The same 256 decoded values must also match ffmpeg and sox, so an error in the script
        // alone cannot decide the result. Both tools are told to write little-endian 16-bit
        // samples without a header, which allows a plain byte comparison.
        EXPECT_EQ(dec_bytes, kesta_test::Run(std::string("ffmpeg -nostdin -v error -f ") + law.ffmpeg_fmt +
                                             " -ar 8000 -ac 1 -i '" + codes_path + "' -f s16le -"));
        EXPECT_EQ(dec_bytes, kesta_test::Run(std::string("sox -t ") + law.sox_type + " -r 8000 -c 1 '" + codes_path +
                                             "' -t s16 -L -"));

        Bytes conv(256);
        EXPECT_EQ(law.conv(raw, 256, reinterpret_cast<char *>(conv.data())), 256);
        // The script names the direct conversions by direction, so the A-law row is checked with
        // a2u and the mu-law row with u2a.
        EXPECT_EQ(conv, Judge(dir, std::string(law.name) == "alaw" ? "a2u" : "u2a", codes));
    }
    // The small cases callers lean on.
    std::vector<short> zeros(320, 0);
    std::vector<char> out(320);
    // 320 zero samples are 640 bytes of input and give 320 codes. Silence is 0xD5 in A-law and
    // 0xFF in mu-law.
    EXPECT_EQ(Kesta_G711_EncAlaw(zeros.data(), 640, out.data()), 320);
    EXPECT_EQ(static_cast<unsigned char>(out[0]), 0xD5);
    EXPECT_EQ(Kesta_G711_EncUlaw(zeros.data(), 640, out.data()), 320);
    EXPECT_EQ(static_cast<unsigned char>(out[0]), 0xFF);
    std::vector<short> back(320);
    // Decodes the mu-law codes left in the buffer by the encode just above, so this must stay
    // after that call. Mu-law has an exact zero, and silence survives the round trip.
    EXPECT_EQ(Kesta_G711_DecUlaw(out.data(), 320, back.data()), 640);
    EXPECT_EQ(back[0], 0);
    const char a0 = static_cast<char>(0xD5);
    EXPECT_EQ(Kesta_G711_DecAlaw(&a0, 1, back.data()), 2);
    // A-law has no code for zero. The smallest positive step decodes to 8, so encoded silence
    // comes back as 8 and not 0.
    EXPECT_EQ(back[0], 8);
}

// Energy of one frequency (Goertzel) relative to the signal's total energy.
double ToneShare(const std::vector<short> &s, double freq, double rate) {
    // w is the phase step per sample and c the filter coefficient. For 440 Hz at 8000 Hz, w is
    // about 0.346 and c about 1.88.
    double w = 2 * M_PI * freq / rate, c = 2 * std::cos(w), s1 = 0, s2 = 0, total = 0;
    for (short v : s) {
        double s0 = v + c * s1 - s2;
        s2 = s1;
        s1 = s0;
        total += static_cast<double>(v) * v;
    }
    // Squared magnitude at the chosen frequency, taken from the last two filter states without
    // computing a phase.
    double power = s1 * s1 + s2 * s2 - c * s1 * s2;
    // Scaled so that a pure tone gives about 1. With amplitude A over N samples, power is near
    // (A*N/2)^2 and total is near A^2*N/2, so total*N/2 equals power. An empty or silent signal
    // returns 0 instead of dividing by zero.
    return total > 0 ? power / (total * static_cast<double>(s.size()) / 2) : 0;
}

// ADTS frame lengths of an AAC stream, or an empty list at the first header that is not one.
std::vector<unsigned> AdtsLengths(const Bytes &b) {
    std::vector<unsigned> lengths;
    // Seven bytes is the shortest ADTS header. A shorter tail ends the walk and is not reported.
    for (size_t at = 0; at + 7 <= b.size();) {
        // A header starts with twelve set bits. Since each step lands where the previous length
        // points, one wrong length usually shows up here as a missing sync word.
        if (b[at] != 0xFF || (b[at + 1] & 0xF0) != 0xF0) {
            return {};
        }
        // The 13-bit frame length is spread over three bytes: two low bits, then eight, then the
        // three high bits of the last. With 0 in the two low bits, 0x20 and 0x7F, it is 256 + 3 =
        // 259. It counts the header as well, so adding it to the position reaches the next frame.
        unsigned len = ((b[at + 3] & 3u) << 11) | (b[at + 4] << 3u) | (b[at + 5] >> 5u);
        lengths.push_back(len);
        at += len;
    }
    return lengths;
}

// Feeds a two-second 440 Hz tone to the converter as PCM, A-law and mu-law, at three output rates
// and two block sizes, then decodes the AAC with ffmpeg and measures the tone. A wrong rate would
// move the pitch: 8000 Hz samples passed off as 16000 Hz would play at 880 Hz and fail the 440 Hz
// check.
TEST(G711ToAac, PlaysBackAsTheToneAtEveryRate) {
    TempDir dir;
    Bytes pcm = kesta_test::Run(
        "ffmpeg -nostdin -v error -f lavfi -i sine=frequency=440:sample_rate=8000:duration=2 -f s16le -ac 1 -");
    // Two seconds at 8000 Hz are 16000 samples of two bytes. The length check below relies on this
    // duration.
    ASSERT_EQ(pcm.size(), 32000u);
    std::vector<short> samples = AsShorts(pcm);
    // One code byte per sample, so these hold half as many bytes as the PCM.
    Bytes alaw(samples.size()), ulaw(samples.size());
    Kesta_G711_EncAlaw(samples.data(), static_cast<unsigned>(pcm.size()), reinterpret_cast<char *>(alaw.data()));
    Kesta_G711_EncUlaw(samples.data(), static_cast<unsigned>(pcm.size()), reinterpret_cast<char *>(ulaw.data()));
    struct Input {
        // Input type as the converter numbers it: 1 is 16-bit PCM, 2 is A-law and 4 is mu-law.
        unsigned type;
        const Bytes *data;
    };
    for (Input in : {Input{1, &pcm}, Input{2, &alaw}, Input{4, &ulaw}}) {
        for (unsigned rate : {8000u, 11025u, 16000u}) {
            // Block sizes are in bytes, so 2048 is 1024 samples of PCM but 2048 samples of A-law
            // or mu-law.
            for (unsigned block : {1024u, 2048u}) {
                SCOPED_TRACE("type " + std::to_string(in.type) + " rate " + std::to_string(rate) + " block " +
                             std::to_string(block));
                // The allocation's printed text is the evidence for whether a resampler was made.
                // Capture ends before the handle is asserted, so a failure there does not leave
                // stdout captured.
                testing::internal::CaptureStdout();
                ST_KESTA_G711_AAC *h = Kesta_Format_G711ToAacAlloc(in.type, 8000, rate, 1, 16);
                std::string printed = testing::internal::GetCapturedStdout();
                ASSERT_NE(h, nullptr);
                // Only differing rates make a resampler.
                EXPECT_EQ(printed.find("AS task[") != std::string::npos, rate != 8000);
                Bytes aac;
                std::vector<unsigned char> out(16384);
                for (size_t at = 0; at < in.data->size(); at += block) {
                    // The last block is usually short: 16000 A-law bytes in blocks of 1024 end
                    // with one of 640.
                    unsigned n = static_cast<unsigned>(std::min<size_t>(block, in.data->size() - at));
                    // Starts at a value the check below rejects, so a call that returns 0 without
                    // setting the length is caught. A length of 0 is accepted, as a block need not
                    // complete a frame.
                    int len = -2;
                    ASSERT_EQ(Kesta_Format_G711ToAac(h, in.data->data() + at, n, out.data(),
                                                     static_cast<unsigned>(out.size()), &len),
                              0);
                    ASSERT_GE(len, 0);
                    aac.insert(aac.end(), out.begin(), out.begin() + len);
                }
                EXPECT_EQ(Kesta_Format_G711ToAacFree(h), 0);
                // Checks the framing before ffmpeg sees the stream, since a decoder may skip over
                // bad bytes and hide them.
                ASSERT_FALSE(AdtsLengths(aac).empty());
                std::string path = dir.Write("out.aac", aac);
                std::map<std::string, std::string> probe =
                    ProbeStream(path, "codec_name,profile,sample_rate,channels");
                EXPECT_EQ(probe["codec_name"], "aac");
                EXPECT_EQ(probe["profile"], "LC");
                EXPECT_EQ(probe["sample_rate"], std::to_string(rate));
                EXPECT_EQ(probe["channels"], "1");
                std::string err = dir.File("err.txt");
                // With only errors logged, an empty stderr file means ffmpeg decoded the stream
                // without complaint.
                Bytes decoded = kesta_test::Run("ffmpeg -nostdin -v error -i '" + path + "' -f s16le - 2>'" + err + "'");
                EXPECT_TRUE(ReadFile(err).empty()) << std::string(ReadFile(err).begin(), ReadFile(err).end());
                std::vector<short> back = AsShorts(decoded);
                // Two seconds at the output rate, give or take two AAC frames of 1024 samples. The
                // margin covers the encoder's delay and the samples not flushed at the end, as the
                // loop stops after the last block.
                EXPECT_NEAR(static_cast<double>(back.size()), 2.0 * rate, 2048.0);
                // The encoder's first frame (its priming) is silence; the rest is the tone.
                EXPECT_GT(ToneShare(back, 440, rate), 0.8);
                // A second frequency as a control: the energy must sit at 440 Hz and not be spread
                // over the spectrum.
                EXPECT_LT(ToneShare(back, 1000, rate), 0.01);
            }
        }
    }
}

// Covers an unknown type, a sample size other than 16 bits, an oversized block, a missing length
// pointer and a handle that was already freed.
TEST(G711ToAac, RefusedInput) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(Kesta_Format_G711ToAacAlloc(3, 8000, 8000, 1, 16), nullptr);
    EXPECT_EQ(Kesta_Format_G711ToAacAlloc(2, 8000, 8000, 1, 8), nullptr);
    ST_KESTA_G711_AAC *h = Kesta_Format_G711ToAacAlloc(2, 8000, 16000, 1, 16);
    testing::internal::GetCapturedStdout();
    ASSERT_NE(h, nullptr);
    Bytes in(2049, 0xD5), out(8192);
    int len = 0;
    // One byte more than the largest block the playback test sends successfully.
    EXPECT_EQ(Kesta_Format_G711ToAac(h, in.data(), 2049, out.data(), 8192, &len), -1);
    // 2048 bytes is an accepted size, so the -1 here comes from the null length pointer.
    EXPECT_EQ(Kesta_Format_G711ToAac(h, in.data(), 2048, out.data(), 8192, nullptr), -1);
    EXPECT_EQ(Kesta_Format_G711ToAacFree(h), 0);
    // The freed handle is passed on purpose: both encoding and a second free must report -1.
    EXPECT_EQ(Kesta_Format_G711ToAac(h, in.data(), 100, out.data(), 8192, &len), -1);
    EXPECT_EQ(Kesta_Format_G711ToAacFree(h), -1);
}

// Encodes one second of a tone in a single call and compares the sizes the encoder reports with
// the lengths in the ADTS headers it wrote.
TEST(Voaac, ReportedFrameSizesAreTheAdtsFrames) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(Kesta_Voaac_EncoderAlloc(1, 16000, 8, 32000), nullptr);
    ST_KESTA_VOAAC *enc = Kesta_Voaac_EncoderAlloc(1, 16000, 16, 32000);
    testing::internal::GetCapturedStdout();
    ASSERT_NE(enc, nullptr);
    std::vector<short> pcm(16000);
    for (size_t i = 0; i < pcm.size(); ++i) {
        pcm[i] = static_cast<short>(8000 * std::sin(2 * M_PI * 440 * static_cast<double>(i) / 16000));
    }
    Bytes out(65536);
    // Zeroed first, so a frame whose size was not reported compares as 0 against its real length.
    unsigned sizes[KESTA_VOAAC_MAX_FRAMES] = {};
    int total = Kesta_Voaac_EncodeFrame(enc, reinterpret_cast<const unsigned char *>(pcm.data()),
                                        static_cast<unsigned>(pcm.size() * 2), out.data(),
                                        static_cast<unsigned>(out.size()), sizes);
    ASSERT_GT(total, 0);
    std::vector<unsigned> adts = AdtsLengths(Bytes(out.begin(), out.begin() + total));
    ASSERT_GE(adts.size(), 14u);  // 16000 samples are 15 frames of 1024, one may be held back
    unsigned sum = 0;
    for (size_t i = 0; i < adts.size(); ++i) {
        EXPECT_EQ(sizes[i], adts[i]) << "frame " << i;
        sum += sizes[i];
    }
    // The sizes add up to the returned total, so no byte of the output lies outside a reported
    // frame.
    EXPECT_EQ(sum, static_cast<unsigned>(total));
    EXPECT_EQ(Kesta_Voaac_EncoderFree(enc), 0);
    EXPECT_EQ(Kesta_Voaac_EncoderFree(enc), -1);
    EXPECT_EQ(Kesta_Voaac_EncodeFrame(enc, out.data(), 100, out.data(), 100, nullptr), -1);
}

// Raw 4:2:0 pictures of testsrc, one buffer each.
std::vector<Bytes> Pictures(int w, int h, int n) {
    Bytes raw = kesta_test::Run("ffmpeg -nostdin -v error -f lavfi -i testsrc=size=" + std::to_string(w) + "x" +
                                std::to_string(h) + ":rate=25 -frames:v " + std::to_string(n) +
                                " -pix_fmt yuv420p -f rawvideo -");
    // A full-size luma plane plus two quarter-size chroma planes: 320x240 takes 76800 + 2 * 19200
    // = 115200 bytes.
    size_t frame = static_cast<size_t>(w) * h * 3 / 2;
    std::vector<Bytes> pics;
    // Only whole pictures are returned. If ffmpeg fails or stops early the list is shorter, so its
    // size is worth asserting before use.
    for (size_t at = 0; at + frame <= raw.size(); at += frame) {
        pics.emplace_back(raw.begin() + static_cast<ptrdiff_t>(at), raw.begin() + static_cast<ptrdiff_t>(at + frame));
    }
    return pics;
}

// Joined output of one encoding run. A position in the flag list equals the input picture's index
// only while each picture comes out of the call that took it in.
struct Encoded {
    Bytes stream;
    std::vector<int> key_flags;  // one per picture that came out
};

// Encodes the pictures in order, asking for a key frame at the indices in force. The encoder stays
// open, so a second call continues the same stream, as the bitrate test needs.
Encoded Encode(ST_KESTA_X264_ENCODER *enc, const std::vector<Bytes> &pics, const std::set<size_t> &force = {}) {
    Encoded out;
    for (size_t i = 0; i < pics.size(); ++i) {
        unsigned char *nals[KESTA_X264_NAL_CAP];
        int sizes[KESTA_X264_NAL_CAP];
        // -1 is neither a yes nor a no, so a flag the encoder did not write cannot pass for
        // either.
        int count = 0, key = -1;
        int rc = Kesta_X264EncodeFrame(enc, force.count(i) != 0 ? 1 : 0, pics[i].data(), nals, sizes, &count, &key);
        // No output and an error are both skipped here. They show up later as missing pictures or
        // wrong key frame positions.
        if (rc <= 0) {
            continue;
        }
        int sum = 0;
        for (int k = 0; k < count; ++k) {
            // The NAL units are copied out at once, because the pointers come from the encoder and
            // are not kept past the next call.
            out.stream.insert(out.stream.end(), nals[k], nals[k] + sizes[k]);
            sum += sizes[k];
        }
        // The return value must be the byte total of the NAL units, not their number.
        EXPECT_EQ(sum, rc);
        out.key_flags.push_back(key);
    }
    return out;
}

// 0-based indices of the IDR pictures ffprobe finds.
std::vector<int> IdrPictures(const std::string &path) {
    std::string text = kesta_test::RunText("ffprobe -v error -show_frames -show_entries frame=key_frame,pict_type "
                                           "-of csv=p=0 '" + path + "'");
    std::vector<int> idr;
    std::istringstream lines(text);
    std::string line;
    int i = 0;
    while (std::getline(lines, line)) {
        if (line.rfind("0,", 0) != 0 && line.rfind("1,", 0) != 0) {
            continue;  // side data (x264's SEI) prints lines of its own
        }
        // Matches by prefix, so further fields on the line do no harm. The counter moves only for
        // real picture lines, which keeps the indices in step with the pictures.
        if (line.rfind("1,I", 0) == 0) {
            idr.push_back(i);
        }
        ++i;
    }
    return idr;
}

// Checks the stream as ffprobe sees it, the key frame positions, the effect of a lower bitrate on
// the same encoder, and the results after it is freed.
TEST(X264, BaselineStreamWithKeyFramesEveryIntervalPlusOne) {
    TempDir dir;
    std::vector<Bytes> pics = Pictures(320, 240, 100);
    ASSERT_EQ(pics.size(), 100u);
    testing::internal::CaptureStdout();
    int cap = 0;
    ST_KESTA_X264_ENCODER *enc = Kesta_X264EncoderAlloc(320, 240, 1, 25, 512000, 20, &cap);
    ASSERT_NE(enc, nullptr);
    EXPECT_EQ(cap, KESTA_X264_NAL_CAP);
    Encoded e = Encode(enc, pics);
    testing::internal::GetCapturedStdout();
    std::string path = dir.Write("out.h264", e.stream);
    std::map<std::string, std::string> probe = ProbeStream(path, "codec_name,profile,level,width,height");
    EXPECT_EQ(probe["codec_name"], "h264");
    EXPECT_EQ(probe["profile"], "Constrained Baseline");
    // ffprobe prints the level times ten, so 21 is level 2.1.
    EXPECT_EQ(probe["level"], "21");
    EXPECT_EQ(probe["width"], "320");
    EXPECT_EQ(probe["height"], "240");
    // With an interval of 20 the first gap is 20 pictures and each later one 21: 20 + 21 = 41,
    // then 62 and 83. The next would be 104, past the 100 pictures.
    std::vector<int> want = {0, 20, 41, 62, 83};
    EXPECT_EQ(IdrPictures(path), want);
    std::vector<int> flagged;
    for (size_t i = 0; i < e.key_flags.size(); ++i) {
        if (e.key_flags[i] == 1) {
            flagged.push_back(static_cast<int>(i));
        }
    }
    // The encoder's own flags must name the same pictures ffprobe found in the stream.
    EXPECT_EQ(flagged, want);

    // A quarter of the rate for the next 100 pictures: at most half the bytes.
    EXPECT_EQ(Kesta_X264EncoderReSet(enc, 128000, 20), 1);
    EXPECT_EQ(Kesta_X264EncoderReSet(enc, 64000, 20), 0);
    testing::internal::CaptureStdout();
    // The same pictures again, so the smaller size comes from the bitrate and not from easier
    // content.
    Encoded slower = Encode(enc, pics);
    testing::internal::GetCapturedStdout();
    EXPECT_LE(slower.stream.size() * 2, e.stream.size());
    // A successful free returns 1 for this encoder, where the AAC ones return 0. A freed handle
    // gives -1 in both.
    EXPECT_EQ(Kesta_X264EncoderFree(enc), 1);
    EXPECT_EQ(Kesta_X264EncoderFree(enc), -1);
    EXPECT_EQ(Kesta_X264EncoderReSet(enc, 1, 1), -1);
}

TEST(X264, ForcedKeyFrameRestartsTheCount) {
    TempDir dir;
    std::vector<Bytes> pics = Pictures(320, 240, 40);
    testing::internal::CaptureStdout();
    ST_KESTA_X264_ENCODER *enc = Kesta_X264EncoderAlloc(320, 240, 1, 25, 512000, 20, nullptr);
    Encoded e = Encode(enc, pics, {5});
    testing::internal::GetCapturedStdout();
    // Picture 5 is forced, and the next key frame follows 21 pictures later at 26 instead of at
    // 20. The one after that would be 47, beyond the 40 pictures.
    EXPECT_EQ(IdrPictures(dir.Write("f.h264", e.stream)), (std::vector<int>{0, 5, 26}));
    Kesta_X264EncoderFree(enc);
}

// The same picture in YV12, NV12 and NV21 encodes like I420.
TEST(X264, OtherInputLayoutsEncodeTheSamePicture) {
    TempDir dir;
    const int w = 320, h = 240;
    std::vector<Bytes> pics = Pictures(w, h, 10);
    const size_t luma = w * h, quarter = luma / 4;
    // Rearranges an I420 picture without changing a sample. Luma stays in place; format 2 stores V
    // before U as planes, 3 interleaves U then V, and 4 interleaves V then U.
    auto relayout = [&](const Bytes &p, unsigned fmt) {
        Bytes out(p.size());
        std::memcpy(out.data(), p.data(), luma);
        const unsigned char *u = p.data() + luma, *v = u + quarter;
        for (size_t i = 0; i < quarter; ++i) {
            if (fmt == 2) {
                out[luma + i] = v[i];
                out[luma + quarter + i] = u[i];
            } else {
                out[luma + 2 * i] = fmt == 3 ? u[i] : v[i];
                out[luma + 2 * i + 1] = fmt == 3 ? v[i] : u[i];
            }
        }
        return out;
    };
    testing::internal::CaptureStdout();
    // Encodes all pictures in one layout with a new encoder and returns the decoded I420 bytes, so
    // the runs share no encoder state and can be compared directly.
    auto decode = [&](unsigned fmt) {
        std::vector<Bytes> in;
        for (const Bytes &p : pics) {
            in.push_back(fmt == 1 ? p : relayout(p, fmt));
        }
        ST_KESTA_X264_ENCODER *enc = Kesta_X264EncoderAlloc(w, h, fmt, 25, 512000, 20, nullptr);
        EXPECT_NE(enc, nullptr);
        Encoded e = Encode(enc, in);
        Kesta_X264EncoderFree(enc);
        std::string path = dir.Write("fmt" + std::to_string(fmt) + ".h264", e.stream);
        return kesta_test::Run("ffmpeg -nostdin -v error -i '" + path + "' -pix_fmt yuv420p -f rawvideo -");
    };
    Bytes i420 = decode(1);
    ASSERT_FALSE(i420.empty());
    for (unsigned fmt : {2u, 3u, 4u}) {
        Bytes other = decode(fmt);
        ASSERT_EQ(other.size(), i420.size()) << fmt;
        // The decoded pictures must be nearly identical. Swapped or misplaced chroma would pull
        // the figure well below this limit.
        EXPECT_GT(Psnr8(other.data(), i420.data(), other.size()), 50.0) << fmt;
    }
    EXPECT_EQ(Kesta_X264EncoderAlloc(w, h, 5, 25, 512000, 20, nullptr), nullptr);
    testing::internal::GetCapturedStdout();
}

// One source stream to transcode. The size text serves both the ffmpeg filter and the parsed width
// and height, so it must keep the form WIDTHxHEIGHT.
struct TranscodeCase {
    const char *name;
    int type;
    const char *parser;
    const char *size;
    const char *args;
    const char *ref_fmt;
};

TEST(Mp4Format, TranscodesToH264CloseToTheSource) {
    // The MJPEG references use yuvj420p so that ffmpeg keeps their full sample range, and the
    // 4:2:2 source is reduced to 4:2:0 like the output. The H.264 and HEVC sources have no
    // B-frames, so packet order is also picture order. A width of 854 is not a multiple of 16, so
    // row padding taken for picture data would show.
    const TranscodeCase cases[] = {
        {"in422.mjpeg", 2, "mjpeg", "854x480", "-c:v mjpeg -pix_fmt yuvj422p -f mjpeg", "yuvj420p"},
        {"in420.mjpeg", 2, "mjpeg", "640x480", "-c:v mjpeg -pix_fmt yuvj420p -f mjpeg", "yuvj420p"},
        {"in.h264", 3, "h264", "640x480", "-c:v libx264 -bf 0 -f h264", "yuv420p"},
        {"in.hevc", 4, "hevc", "640x480", "-c:v libx265 -x265-params bframes=0:log-level=error -f hevc", "yuv420p"},
    };
    for (const TranscodeCase &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string in = MakeStream(dir, c.name, std::string("testsrc2=size=") + c.size + ":rate=25",
                                    std::string("-frames:v 12 ") + c.args);
        // atoi stops at the 'x', so "854x480" gives 854, and the text after the 'x' gives 480.
        int w = std::atoi(c.size), h = std::atoi(std::strchr(c.size, 'x') + 1);
        Bytes ref = kesta_test::Run("ffmpeg -nostdin -v error -i '" + in + "' -pix_fmt " + c.ref_fmt +
                                    " -f rawvideo -");
        testing::internal::CaptureStdout();
        ST_KESTA_MP4_FORMAT *t = Kesta_Mp4FormatInit(c.type, 0, w, h);
        ASSERT_NE(t, nullptr);
        unsigned char *buf = nullptr;  // a NULL buffer of capacity 0 grows to hold the result
        unsigned cap = 0;
        Bytes out;
        for (const Bytes &p : SplitPackets(ReadFile(in), c.parser)) {
            // Takes one packet per call for all three codecs; the type given at init selects the
            // decoder, despite the function's name. The buffer's address is passed because the
            // call may replace it, so buf is read only afterwards.
            int n = Kesta_Mp4MjpegToH264(t, p.data(), static_cast<unsigned>(p.size()), &buf, &cap);
            if (n > 0) {
                ASSERT_GE(cap, static_cast<unsigned>(n));
                out.insert(out.end(), buf, buf + n);
            }
        }
        // The grown buffer belongs to the caller and is released with free, separately from the
        // handle.
        std::free(buf);
        EXPECT_EQ(Kesta_Mp4FormatRelease(t), 0);
        EXPECT_EQ(Kesta_Mp4FormatRelease(t), -1);
        testing::internal::GetCapturedStdout();
        Bytes got = kesta_test::Run("ffmpeg -nostdin -v error -i '" + dir.Write("out.h264", out) +
                                    "' -pix_fmt yuv420p -f rawvideo -");
        // For 640x480 this is 307200 + 2 * 76800 = 460800 bytes per picture.
        const size_t luma = static_cast<size_t>(w) * h, chroma = luma / 4, frame = luma + 2 * chroma;
        ASSERT_GE(got.size() / frame, 10u);  // the encoder's frame threads keep the last picture
        // Output picture i is compared with source picture i, so a picture lost at the start would
        // shift the rest and fail.
        for (size_t i = 0; i < got.size() / frame; ++i) {
            const unsigned char *g = got.data() + i * frame, *r = ref.data() + i * frame;
            // Each plane is judged alone, since a damaged chroma plane could be hidden in an
            // average dominated by luma.
            EXPECT_GT(Psnr8(g, r, luma), 35.0) << "Y of picture " << i;
            EXPECT_GT(Psnr8(g + luma, r + luma, chroma), 35.0) << "U of picture " << i;
            EXPECT_GT(Psnr8(g + luma + chroma, r + luma + chroma, chroma), 35.0) << "V of picture " << i;
        }
    }
}

// 640x480 then 480x640 (the same number of pixels) is a new size: the output switches with it.
TEST(Mp4Format, SizeChangeMakesANewEncoder) {
    TempDir dir;
    std::string a = MakeStream(dir, "a.mjpeg", "testsrc2=size=640x480:rate=25", "-frames:v 4 -c:v mjpeg -f mjpeg");
    std::string b = MakeStream(dir, "b.mjpeg", "testsrc2=size=480x640:rate=25", "-frames:v 4 -c:v mjpeg -f mjpeg");
    testing::internal::CaptureStdout();
    ST_KESTA_MP4_FORMAT *t = Kesta_Mp4FormatInit(2, 0, 640, 480);
    ASSERT_NE(t, nullptr);
    unsigned cap = 0;
    auto *buf = static_cast<unsigned char *>(std::malloc(1));  // a buffer that claims capacity 0
    Bytes second;
    // Both streams go through the same handle, which was set up for 640x480. Only the size of the
    // decoded pictures tells it to switch.
    for (const std::string &path : {a, b}) {
        for (const Bytes &p : SplitPackets(ReadFile(path), "mjpeg")) {
            int n = Kesta_Mp4MjpegToH264(t, p.data(), static_cast<unsigned>(p.size()), &buf, &cap);
            // Keeps only what comes out while the second stream is fed, so the probe below reports
            // the size after the switch.
            if (n > 0 && path == b) {
                second.insert(second.end(), buf, buf + n);
            }
        }
    }
    // Lengths past the decoder's limit, up to the largest 32-bit one, are refused before FFmpeg sees them.
    std::vector<unsigned char> big(16);
    // The buffer has just 16 bytes, so the length must be refused before any data is read. As
    // signed 32-bit values the last two would be negative, which a check made after such a
    // conversion could miss.
    for (unsigned len : {2048001u, 0x80000000u, 0xFFFFFFFFu}) {
        EXPECT_EQ(Kesta_Mp4MjpegToH264(t, big.data(), len, &buf, &cap), -1) << len;
    }
    std::free(buf);
    Kesta_Mp4FormatRelease(t);
    testing::internal::GetCapturedStdout();
    std::map<std::string, std::string> probe = ProbeStream(dir.Write("second.h264", second), "width,height");
    EXPECT_EQ(probe["width"], "480");
    EXPECT_EQ(probe["height"], "640");
    // Type 1 is not among the accepted types 2, 3 and 4, so no handle is made.
    EXPECT_EQ(Kesta_Mp4FormatInit(1, 0, 640, 480), nullptr);
}

// These calls only have to return fixed values, even with null handles and data: 1 from the init
// and 0 from the rest.
TEST(Mp4Compat, DoesNothing) {
    TempDir dir;
    std::string path = dir.File("never.mp4");
    EXPECT_EQ(Kesta_Mp4MuxerInit(), 1);
    EXPECT_EQ(Kesta_Mp4FileOpen(path.c_str()), 0);
    EXPECT_EQ(Kesta_Mp4WriteVideo(nullptr, nullptr, 0, 1), 0);
    EXPECT_EQ(Kesta_Mp4WriteAudio(nullptr, nullptr, 0), 0);
    EXPECT_EQ(Kesta_Mp4SetAudioParm(nullptr, 8000, 1, 16), 0);
    EXPECT_EQ(Kesta_Mp4FileClose(nullptr), 0);
    EXPECT_EQ(Kesta_Mp4MuxerDeInit(), 0);
    // Opening the path for reading must fail, which shows that the open call did not create a
    // file.
    EXPECT_FALSE(std::ifstream(path).good());
}

}  // namespace
}  // namespace kesta_test
