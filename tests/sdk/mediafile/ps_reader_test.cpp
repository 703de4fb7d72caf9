// The private MPEG-PS reader and the PS scan on files the Python generator writes from ffmpeg-made streams, judged by
// the generator's record of what it wrote, the source streams and ffprobe; damaged and mutated files under ASan.
#include "media/file/md_ps_reader.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kesta.h"
#include "media_fixture.h"
#include "mediafile_support.h"
#include "nimbal.h"

using kesta_test::Bytes;
using kesta_test::ReadFile;
using kesta_test::RunText;
using kesta_test::TempDir;

namespace {

struct GenFrame {
    bool video;
    uint32_t pos, pes_pos, ts, len;
    bool key;
    std::vector<uint32_t> pes;
};

// What ps_gen.py wrote, from its JSON record.
struct GenRecord {
    std::vector<GenFrame> frames;
    std::vector<std::pair<uint32_t, uint32_t>> index; /* {position, time} */
    int64_t idex_pos = -1;
};

int Int(const ST_KESTA_JSON *o, const char *name) {
    int v = 0;
    Kesta_Json_GetIntegerEx(Kesta_Json_GetObjectItem(o, name), &v);
    return v;
}

GenRecord LoadRecord(const std::string &path) {
    Bytes text = ReadFile(path);
    ST_KESTA_JSON *root = Kesta_Json_ParseWithLength(reinterpret_cast<const char *>(text.data()), text.size());
    GenRecord r;
    EXPECT_NE(nullptr, root) << path;
    if (root == nullptr) return r;
    const ST_KESTA_JSON *frames = Kesta_Json_GetObjectItem(root, "frames");
    for (int i = 0; i < Kesta_Json_GetArraySize(frames); ++i) {
        const ST_KESTA_JSON *f = Kesta_Json_GetArrayItem(frames, i);
        const char *kind = "";
        Kesta_Json_GetString(Kesta_Json_GetObjectItem(f, "kind"), &kind);
        GenFrame g{std::strcmp(kind, "video") == 0,
                   static_cast<uint32_t>(Int(f, "pos")),
                   static_cast<uint32_t>(Int(f, "pes_pos")),
                   static_cast<uint32_t>(Int(f, "ts")),
                   static_cast<uint32_t>(Int(f, "len")),
                   Int(f, "key") != 0,
                   {}};
        const ST_KESTA_JSON *pes = Kesta_Json_GetObjectItem(f, "pes");
        for (int k = 0; k < Kesta_Json_GetArraySize(pes); ++k) {
            int v = 0;
            Kesta_Json_GetInteger(Kesta_Json_GetArrayItem(pes, k), &v);
            g.pes.push_back(static_cast<uint32_t>(v));
        }
        r.frames.push_back(g);
    }
    const ST_KESTA_JSON *index = Kesta_Json_GetObjectItem(root, "index");
    for (int i = 0; i < Kesta_Json_GetArraySize(index); ++i) {
        const ST_KESTA_JSON *e = Kesta_Json_GetArrayItem(index, i);
        int p = 0, t = 0;
        Kesta_Json_GetInteger(Kesta_Json_GetArrayItem(e, 0), &p);
        Kesta_Json_GetInteger(Kesta_Json_GetArrayItem(e, 1), &t);
        r.index.emplace_back(static_cast<uint32_t>(p), static_cast<uint32_t>(t));
    }
    const ST_KESTA_JSON *idex = Kesta_Json_GetObjectItem(root, "idex_pos");
    int v = 0;
    if (Kesta_Json_GetInteger(idex, &v) == 0) r.idex_pos = v;
    Kesta_Json_Delete(root);
    return r;
}

// Runs the generator: returns the output path; its record goes to *rec.
std::string Generate(const TempDir &dir, const std::string &name, const std::string &args, GenRecord *rec) {
    std::string out = dir.File(name), json = dir.File(name + ".json");
    RunText(std::string("python3 '") + PS_GEN + "' " + args + " -o '" + out + "' --record '" + json + "'");
    *rec = LoadRecord(json);
    return out;
}

struct Piece {
    uint32_t kind, ts, flags, frame_len;
    Bytes data;
};

struct Frame {
    uint32_t kind, ts, type, len;
    Bytes data;
};

// Every piece of a file read with buffers of buf_size bytes, until the end; the last result goes to *last.
std::vector<Piece> ReadPieces(stru_RD_MPEGPS_READER *r, uint32_t buf_size, int *last, size_t most = 1000000) {
    std::vector<Piece> out;
    Bytes buf(buf_size);
    for (size_t n = 0; n < most; ++n) {
        uint32_t len = buf_size, kind = 0, ts = 0, flags = 0, frame_len = 0;
        *last = Rd_MpegPs_Read(r, buf.data(), &len, &kind, &ts, &flags, &frame_len);
        if (*last != 0) break;
        out.push_back({kind, ts, flags, frame_len, Bytes(buf.begin(), buf.begin() + len)});
    }
    return out;
}

// Frames as a player assembles them: flag 8 begins one, flag 4 ends it.
std::vector<Frame> Assemble(const std::vector<Piece> &pieces) {
    std::vector<Frame> out;
    bool open = false;
    for (const Piece &p : pieces) {
        if (p.flags & RD_MPEGPS_FRAME_START) {
            EXPECT_FALSE(open) << "a frame begins inside another at " << p.ts;
            out.push_back({p.kind, p.ts, p.flags >> 4, p.frame_len, {}});
            open = true;
        }
        EXPECT_TRUE(open) << "a piece outside a frame at " << p.ts;
        if (!open) continue;
        out.back().data.insert(out.back().data.end(), p.data.begin(), p.data.end());
        if (p.flags & RD_MPEGPS_FRAME_END) open = false;
    }
    EXPECT_FALSE(open) << "the last frame did not end";
    return out;
}

Bytes Cat(const std::vector<Frame> &frames, uint32_t kind) {
    Bytes out;
    for (const Frame &f : frames) {
        if (f.kind == kind) out.insert(out.end(), f.data.begin(), f.data.end());
    }
    return out;
}

// An Annex-B stream of synthetic pictures of the given sizes (start code included), the first a key frame: bytes
// without zeros after the slice header, so no start code hides inside.
Bytes SyntheticH264(const std::vector<size_t> &sizes) {
    Bytes es;
    std::mt19937 gen(7);
    for (size_t i = 0; i < sizes.size(); ++i) {
        Bytes au = {0, 0, 0, 1, static_cast<uint8_t>(i == 0 ? 0x65 : 0x41), 0x88};
        while (au.size() < sizes[i]) au.push_back(static_cast<uint8_t>(1 + gen() % 255));
        es.insert(es.end(), au.begin(), au.end());
    }
    return es;
}

class PsReaderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir();
        const std::string src = "testsrc2=size=320x240:rate=25:duration=4";
        h264_ = kesta_test::MakeStream(*dir_, "v.h264", src, "-c:v libx264 -profile:v baseline -bf 0 -g 25 -f h264");
        h265_ = kesta_test::MakeStream(*dir_, "v.h265", src,
                                       "-c:v libx265 -x265-params log-level=error:bframes=0:keyint=25 -f hevc");
        alaw_ = kesta_test::MakeStream(*dir_, "a.alaw", "sine=frequency=440:sample_rate=8000:duration=4",
                                       "-c:a pcm_alaw -f alaw");
        aac_ = kesta_test::MakeStream(*dir_, "a.aac", "sine=frequency=440:sample_rate=16000:duration=4",
                                      "-c:a aac -f adts");
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    static std::string PrivateArgs(const std::string &codec, const std::string &extra = "") {
        const std::string &v = codec == "h265" ? h265_ : h264_;
        return "private --video '" + v + "' --codec " + codec + " --width 320 --height 240 --base 5000 " + extra;
    }

    static TempDir *dir_;
    static std::string h264_, h265_, alaw_, aac_;
};
TempDir *PsReaderTest::dir_ = nullptr;
std::string PsReaderTest::h264_, PsReaderTest::h265_, PsReaderTest::alaw_, PsReaderTest::aac_;

// Video pieces put together give the source stream byte for byte, audio frames are the source's frames, and every
// frame carries the time stamp, length and type the generator wrote; descriptions come from the descriptor texts.
TEST_F(PsReaderTest, ReadsTheWrittenFramesByteForByte) {
    struct Case {
        const char *codec, *acodec;
        uint32_t enc, aenc, rate;
        uint32_t buf;
    } cases[] = {
        {"h264", "alaw", 2, 2, 8000, 1500}, {"h265", "aac", 4, 8, 16000, 1500}, {"h264", "aac", 2, 8, 16000, 1 << 20}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.codec) + "+" + c.acodec + " buffer " + std::to_string(c.buf));
        const std::string &audio = std::string(c.acodec) == "alaw" ? alaw_ : aac_;
        GenRecord rec;
        std::string ps =
            Generate(*dir_, std::string("p_") + c.codec + c.acodec + ".ps",
                     PrivateArgs(c.codec, std::string("--audio '") + audio + "' --acodec " + c.acodec), &rec);
        stru_RD_MPEGPS_READER *r = Rd_MpegPs_OpenReader(ps.c_str());
        ASSERT_NE(nullptr, r);
        stru_MD_STREAM_INF v{};
        stru_NQ_AUDIO_PARAM a{};
        ASSERT_EQ(0, Rd_MpegPs_GetStreamDes(r, &v, &a));
        EXPECT_EQ(7u, v.struVideo.uiResolution);
        EXPECT_EQ(320u, v.struVideo.uiWidth);
        EXPECT_EQ(240u, v.struVideo.uiHeight);
        EXPECT_EQ(c.enc, v.struVideo.uiEncType);
        EXPECT_EQ(25u, v.struVideo.uiFrameRate);
        EXPECT_EQ(50u, v.struVideo.uiInterval);
        EXPECT_EQ(1u, v.struVideo.uiRateType);
        EXPECT_EQ(400u, v.struCircle.uiRadius);
        EXPECT_DOUBLE_EQ(12.5, v.struCircle.dAngle);
        EXPECT_EQ(14u, v.struCircle.uiC2Y);
        EXPECT_DOUBLE_EQ(-0.5, v.struDistortion.dFb);
        EXPECT_DOUBLE_EQ(2.0, v.struDistortion.dScale);
        EXPECT_EQ(c.aenc, a.uiEncType);
        EXPECT_EQ(c.rate, a.uiSampleRate);
        EXPECT_EQ(1u, a.uiChannel);
        EXPECT_EQ(16u, a.uiDepth);

        int last = 0;
        std::vector<Frame> frames = Assemble(ReadPieces(r, c.buf, &last));
        EXPECT_EQ(RD_MPEGPS_END, last);
        Rd_MpegPsCloseReader(r);

        EXPECT_EQ(ReadFile(std::string(c.codec) == "h265" ? h265_ : h264_), Cat(frames, RD_MPEGPS_VIDEO));
        Bytes src_audio = ReadFile(audio);
        Bytes got_audio = Cat(frames, RD_MPEGPS_AUDIO);
        ASSERT_LE(got_audio.size(), src_audio.size());
        EXPECT_TRUE(std::equal(got_audio.begin(), got_audio.end(), src_audio.begin()));
        ASSERT_EQ(rec.frames.size(), frames.size());
        for (size_t i = 0; i < frames.size(); ++i) {
            const GenFrame &g = rec.frames[i];
            EXPECT_EQ(g.video ? RD_MPEGPS_VIDEO : RD_MPEGPS_AUDIO, frames[i].kind) << i;
            EXPECT_EQ(g.ts, frames[i].ts) << i;
            EXPECT_EQ(g.len, frames[i].len) << i;
            EXPECT_EQ(g.len, frames[i].data.size()) << i;
            EXPECT_EQ(g.video ? (g.key ? 1u : 0u) : 1u, frames[i].type) << i;
        }
    }
}

// A frame above 60000 bytes goes over two PES: flag 8 on its first piece, 4 only on its last, and no PES flag (2 or
// 1) where the first PES ends inside the frame; frames of one PES keep their PES flags.
TEST_F(PsReaderTest, LargeFrameSpansTwoPesWithoutPesFlagsInside) {
    std::string es = dir_->Write("big.h264", SyntheticH264({70000, 1000}));
    GenRecord rec;
    std::string ps = Generate(*dir_, "big.ps", "private --video '" + es + "' --width 320 --height 240", &rec);
    ASSERT_EQ(2u, rec.frames.size());
    ASSERT_EQ((std::vector<uint32_t>{65000, 5000}), rec.frames[0].pes);
    const uint32_t F = RD_MPEGPS_FRAME_START, E = RD_MPEGPS_FRAME_END, S = RD_MPEGPS_PES_START, P = RD_MPEGPS_PES_END,
                   KEY = 1u << 4;
    struct Case {
        uint32_t buf;
        std::vector<std::pair<uint32_t, uint32_t>> pieces; /* {length, flags} */
    } cases[] = {
        {1u << 20, {{65000, KEY | F | S}, {5000, KEY | E | P}, {1000, F | E | S | P}}},
        {40000, {{40000, KEY | F | S}, {25000, KEY}, {5000, KEY | E | P}, {1000, F | E | S | P}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("buffer " + std::to_string(c.buf));
        stru_RD_MPEGPS_READER *r = Rd_MpegPs_OpenReader(ps.c_str());
        ASSERT_NE(nullptr, r);
        int last = 0;
        std::vector<Piece> pieces = ReadPieces(r, c.buf, &last);
        Rd_MpegPsCloseReader(r);
        EXPECT_EQ(RD_MPEGPS_END, last);
        ASSERT_EQ(c.pieces.size(), pieces.size());
        for (size_t i = 0; i < pieces.size(); ++i) {
            EXPECT_EQ(c.pieces[i].first, pieces[i].data.size()) << "piece " << i;
            EXPECT_EQ(c.pieces[i].second, pieces[i].flags) << "piece " << i;
            EXPECT_EQ(i < pieces.size() - 1 ? 70000u : 1000u, pieces[i].frame_len) << "piece " << i;
        }
    }
}

// Seeks land on the entry before the first one at or after the time: the first entry for a time before or equal to
// it, the last valid entry for a time after every entry (also when all 320 entries considered are earlier). The next
// read begins the key frame of that entry.
TEST_F(PsReaderTest, SeekTakesTheIndexEntryBeforeTheTime) {
    GenRecord rec;
    std::string ps = Generate(*dir_, "seek.ps", PrivateArgs("h264"), &rec);
    ASSERT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{rec.index[0].first, 5000},
                                                          {rec.index[1].first, 6000},
                                                          {rec.index[2].first, 7000},
                                                          {rec.index[3].first, 8000}}),
              rec.index);
    /* 14 s of key frames only at 25 fps: 350 key frames, the index keeps the first 320 */
    std::string all_keys = kesta_test::MakeStream(*dir_, "keys.h264", "testsrc2=size=160x120:rate=25:duration=14",
                                                  "-c:v libx264 -profile:v baseline -bf 0 -g 1 -f h264");
    GenRecord keys_rec;
    std::string keys = Generate(*dir_, "keys.ps", "private --video '" + all_keys + "' --codec h264", &keys_rec);
    ASSERT_EQ(320u, keys_rec.index.size());
    struct Case {
        const std::string *file;
        uint32_t time, found;
    } cases[] = {
        {&ps, 0, 5000},     {&ps, 4999, 5000},   {&ps, 5000, 5000},         {&ps, 5001, 5000},
        {&ps, 7000, 6000},  {&ps, 7500, 7000},   {&ps, 8000, 7000},         {&ps, 8001, 8000},
        {&ps, 99999, 8000}, {&keys, 2000, 1960}, {&keys, 100000, 319 * 40},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(*c.file + " at " + std::to_string(c.time));
        stru_RD_MPEGPS_READER *r = Rd_MpegPs_OpenReader(c.file->c_str());
        ASSERT_NE(nullptr, r);
        /* read a little first: a seek must reset a half-read frame */
        int last = 0;
        ReadPieces(r, 700, &last, 3);
        uint32_t found = 0;
        ASSERT_EQ(0, Rd_MpegPs_SeekByTime(r, c.time, &found));
        EXPECT_EQ(c.found, found);
        uint8_t buf[1500];
        uint32_t len = sizeof(buf), kind = 0, ts = 0, flags = 0, frame_len = 0;
        ASSERT_EQ(0, Rd_MpegPs_Read(r, buf, &len, &kind, &ts, &flags, &frame_len));
        EXPECT_EQ(RD_MPEGPS_VIDEO, kind);
        EXPECT_EQ(c.found, ts);
        EXPECT_EQ(RD_MPEGPS_FRAME_START | RD_MPEGPS_PES_START | (1u << 4),
                  flags & ~RD_MPEGPS_FRAME_END & ~RD_MPEGPS_PES_END);
        Rd_MpegPsCloseReader(r);
    }
    stru_RD_MPEGPS_READER *r = Rd_MpegPs_OpenReader(ps.c_str());
    uint32_t first = 1, last = 1;
    ASSERT_EQ(0, Rd_MpegPs_GetIndexTimes(r, &first, &last));
    EXPECT_EQ(5000u, first);
    EXPECT_EQ(8000u, last);
    Rd_MpegPsCloseReader(r);
}

// Damage: a file without a valid index (none, or one pointing past the file) opens and reads but can't seek and
// has no index times; a file shorter than the index block, or with a descriptor length below 2, doesn't open; a PES
// shorter than its 13 header bytes and a stray byte where a start code belongs stop the read with -1.
TEST_F(PsReaderTest, DamagedFilesOpenOrFailAsTheirDamageAllows) {
    GenRecord rec;
    std::string good = Generate(*dir_, "good.ps", PrivateArgs("h264"), &rec);
    for (const char *index : {"none", "past"}) {
        SCOPED_TRACE(index);
        GenRecord r2;
        std::string ps = Generate(*dir_, std::string("idx_") + index + ".ps",
                                  PrivateArgs("h264", std::string("--index ") + index), &r2);
        stru_RD_MPEGPS_READER *r = Rd_MpegPs_OpenReader(ps.c_str());
        ASSERT_NE(nullptr, r);
        uint32_t found = 77, first = 1, last = 1;
        EXPECT_EQ(-1, Rd_MpegPs_SeekByTime(r, 6000, &found));
        EXPECT_EQ(77u, found);
        EXPECT_EQ(0, Rd_MpegPs_GetIndexTimes(r, &first, &last));
        EXPECT_EQ(0u, first);
        EXPECT_EQ(0u, last);
        int end = 0;
        std::vector<Frame> frames = Assemble(ReadPieces(r, 1500, &end));
        /* without an index block the last bytes are frames; "past" leaves a block the reader can't tell from one */
        EXPECT_EQ(ReadFile(h264_), Cat(frames, RD_MPEGPS_VIDEO));
        Rd_MpegPsCloseReader(r);
    }

    Bytes bytes = ReadFile(good);
    std::string small = dir_->Write("small.ps", Bytes(bytes.begin(), bytes.begin() + RD_MPEGPS_INDEX_SIZE - 1));
    EXPECT_EQ(nullptr, Rd_MpegPs_OpenReader(small.c_str()));
    EXPECT_EQ(nullptr, Rd_MpegPs_OpenReader(dir_->File("missing.ps").c_str()));
    EXPECT_EQ(nullptr, Rd_MpegPs_OpenReader(nullptr));
    for (uint8_t n : {0, 1}) {
        Bytes m = bytes;
        m[8] = 0;
        m[9] = n; /* descriptor length */
        std::string p = dir_->Write("des.ps", m);
        EXPECT_EQ(nullptr, Rd_MpegPs_OpenReader(p.c_str())) << "descriptor length " << int(n);
    }

    {
        /* a frame header promising 100 bytes more than its PES carry: that frame never ends, the next one begins */
        Bytes m = bytes;
        uint32_t promised = rec.frames[1].len + 100;
        for (int k = 0; k < 4; ++k) m[rec.frames[1].pos + 16 + k] = static_cast<uint8_t>(promised >> (24 - 8 * k));
        std::string path = dir_->Write("cut.ps", m);
        stru_RD_MPEGPS_READER *r = Rd_MpegPs_OpenReader(path.c_str());
        ASSERT_NE(nullptr, r);
        int end = 0;
        std::vector<Piece> pieces = ReadPieces(r, 1 << 20, &end);
        Rd_MpegPsCloseReader(r);
        EXPECT_EQ(RD_MPEGPS_END, end);
        ASSERT_EQ(rec.frames.size(), pieces.size());
        for (size_t i = 0; i < pieces.size(); ++i) {
            EXPECT_TRUE(pieces[i].flags & RD_MPEGPS_FRAME_START) << i;
            EXPECT_EQ(i != 1, (pieces[i].flags & RD_MPEGPS_FRAME_END) != 0) << i;
        }
    }

    struct Patch {
        const char *what;
        size_t at;
        std::vector<uint8_t> bytes;
    } patches[] = {
        {"PES length 12", rec.frames[1].pos + 20 + 4, {0, 12}},
        {"stray byte at a frame header", rec.frames[1].pos, {0x47}},
        {"frame header promising less than its PES", rec.frames[1].pos + 16, {0, 0, 0, 1}},
    };
    for (const Patch &p : patches) {
        SCOPED_TRACE(p.what);
        Bytes m = bytes;
        std::copy(p.bytes.begin(), p.bytes.end(), m.begin() + p.at);
        std::string path = dir_->Write("patched.ps", m);
        stru_RD_MPEGPS_READER *r = Rd_MpegPs_OpenReader(path.c_str());
        ASSERT_NE(nullptr, r);
        int end = 0;
        std::vector<Piece> pieces = ReadPieces(r, 1500, &end);
        EXPECT_EQ(-1, end);
        /* only the first frame came out whole */
        uint64_t total = 0;
        for (const Piece &q : pieces) total += q.data.size();
        EXPECT_EQ(rec.frames[0].len, total);
        Rd_MpegPsCloseReader(r);
    }
}

// The scan of a standard PS: length within one frame interval of ffprobe's duration, ffprobe's picture size and
// codec, the codec from the stream map (or from the descriptor's EncType 130 or 132), a cloud index ending the scan,
// and the seek position at the last key point at or before the time.
TEST_F(PsReaderTest, ScanOfAStandardPsAgreesWithFfprobe) {
    struct Case {
        const char *codec, *extra;
        uint32_t enc;
    } cases[] = {{"h264", "", 2},
                 {"h265", "", 4},
                 {"h264", "--des-enctype 130 --no-map", 2},
                 {"h265", "--des-enctype 132 --no-map", 4},
                 {"h264", "--des-enctype 0 --no-map", 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.codec) + " " + c.extra);
        GenRecord rec;
        std::string ps = Generate(*dir_, std::string("s_") + c.codec + ".ps",
                                  std::string("standard --video '") + (std::string(c.codec) == "h265" ? h265_ : h264_) +
                                      "' --codec " + c.codec + " --base 1000 " + c.extra,
                                  &rec);
        /* without a stream map ffprobe can't tell the codec of stream E0: the size is judged on the source */
        bool map = std::strstr(c.extra, "--no-map") == nullptr;
        const std::string &src = std::string(c.codec) == "h265" ? h265_ : h264_;
        std::string probe = mediafile_test::Probe(map ? ps : src, "v:0", "stream=codec_name,width,height", false);
        uint32_t w = 0, h = 0, enc = 0;
        uint32_t ms = Md_Cloud_GetVideoDesPs(ps.c_str(), &w, &h, &enc, 0, nullptr);
        if (map) {
            EXPECT_EQ("", RunText("ffmpeg -nostdin -v error -i '" + ps + "' -f null - 2>&1")) << "not clean";
            std::string duration = mediafile_test::Probe(ps, "", "format=duration", false);
            EXPECT_LE(std::fabs(std::stod(duration) * 1000.0 - ms), 40.0) << duration << " against " << ms;
        } else {
            EXPECT_EQ(3960u, ms);
        }
        char line[64];
        std::snprintf(line, sizeof(line), "%s,%u,%u\n", std::string(c.codec) == "h265" ? "hevc" : "h264", w, h);
        EXPECT_EQ(probe, line);
        EXPECT_EQ(c.enc, enc);

        uint32_t secs = 0, nw = 0, nh = 0, nenc = 0;
        EXPECT_EQ(0, NQ_GetCloudVideoDesPs(ps.c_str(), &secs, &nw, &nh, &nenc));
        EXPECT_EQ((ms + 999) / 1000, secs);
        EXPECT_EQ(w, nw);
        EXPECT_EQ(enc, nenc);
    }

    GenRecord rec;
    std::string ps = Generate(*dir_, "s_seek.ps", "standard --video '" + h264_ + "' --codec h264 --base 1000", &rec);
    auto key_at = [&](uint32_t ms) {
        const GenFrame *k = nullptr;
        for (const GenFrame &f : rec.frames) {
            if (f.key && f.ts - 1000 <= ms) k = &f;
        }
        return k;
    };
    struct SeekCase {
        uint32_t time;
        uint32_t result; /* the key point's time when one lies past the seek time, else the length */
    } seeks[] = {{0, 0}, {999, 0}, {1000, 1000}, {1500, 1000}, {2999, 2000}, {3000, 3960}, {50000, 3960}};
    for (const SeekCase &s : seeks) {
        SCOPED_TRACE("seek " + std::to_string(s.time));
        uint32_t pos = 1;
        EXPECT_EQ(s.result, Md_Cloud_GetVideoDesPs(ps.c_str(), nullptr, nullptr, nullptr, s.time, &pos));
        EXPECT_EQ(key_at(s.time)->pes_pos, pos);
    }

    GenRecord idex;
    std::string cut =
        Generate(*dir_, "s_idex.ps", "standard --video '" + h264_ + "' --codec h264 --base 1000 --idex-at 2000", &idex);
    ASSERT_GT(idex.idex_pos, 0);
    EXPECT_EQ(1960u, Md_Cloud_GetVideoDesPs(cut.c_str(), nullptr, nullptr, nullptr, 0, nullptr));

    uint32_t secs = 9, w = 9, h = 9, enc = 9;
    EXPECT_EQ(0, NQ_GetCloudVideoDesPs(dir_->File("missing.ps").c_str(), &secs, &w, &h, &enc));
    EXPECT_EQ(0u, secs + w + h + enc);
    EXPECT_EQ(0, NQ_GetCloudVideoDesPs(nullptr, nullptr, nullptr, nullptr, nullptr));
}

// The scan walks the private layout too (its PES carry a PTS): length and codec from the descriptor-less view.
TEST_F(PsReaderTest, ScanReadsThePrivateLayout) {
    GenRecord rec;
    std::string ps = Generate(*dir_, "p_scan.ps", PrivateArgs("h264", "--audio '" + alaw_ + "'"), &rec);
    EXPECT_EQ(3960u, Md_Cloud_GetVideoDesPs(ps.c_str(), nullptr, nullptr, nullptr, 0, nullptr));
}

TEST(PsBits, ReadsMostSignificantFirstAndZerosPastTheEnd) {
    const uint8_t data[] = {0xA5, 0x0F};
    stru_RD_MPEGPS_BITS b = {data, sizeof(data), 0, 7};
    EXPECT_EQ(0x5u, Rd_MpegPs_GetBits(&b, 3));
    EXPECT_EQ(0x0u, Rd_MpegPs_GetBits(&b, 0));
    EXPECT_EQ(0x0u, Rd_MpegPs_GetBits(&b, -4));
    EXPECT_EQ(0xA1u, Rd_MpegPs_GetBits(&b, 10)); /* 0 0101, 0000 1 */
    EXPECT_EQ(0xE0000000u, Rd_MpegPs_GetBits(&b, 32));
}

// Random mutations of a private and a standard PS: the reader and the scan give only their own codes, hand out no
// more than the buffer, and stay inside their buffers (ASan builds).
TEST_F(PsReaderTest, MutatedFilesGiveOnlyTheirOwnCodes) {
    GenRecord rec;
    Bytes priv = ReadFile(Generate(*dir_, "m_p.ps", PrivateArgs("h264", "--audio '" + aac_ + "' --acodec aac"), &rec));
    Bytes stdps = ReadFile(Generate(*dir_, "m_s.ps", "standard --video '" + h265_ + "' --codec h265", &rec));
    std::mt19937 gen(119);
    int opened = 0;
    for (int round = 0; round < 2000; ++round) {
        const Bytes &seed = round % 2 == 0 ? priv : stdps;
        Bytes m = seed;
        int edits = 1 + gen() % 16;
        for (int k = 0; k < edits; ++k) {
            size_t at = gen() % 3 == 0 ? m.size() - 1 - gen() % std::min<size_t>(m.size(), 2700)
                                       : gen() % std::min<size_t>(m.size(), 4096 + gen() % m.size());
            m[at] = static_cast<uint8_t>(gen());
        }
        if (gen() % 8 == 0) m.resize(gen() % m.size());
        std::string p = dir_->Write("mut.ps", m);
        uint32_t w, h, enc, pos;
        Md_Cloud_GetVideoDesPs(p.c_str(), &w, &h, &enc, 0, nullptr);
        Md_Cloud_GetVideoDesPs(p.c_str(), nullptr, nullptr, nullptr, gen() % 5000, &pos);
        stru_RD_MPEGPS_READER *r = Rd_MpegPs_OpenReader(p.c_str());
        if (r == nullptr) continue;
        ++opened;
        stru_MD_STREAM_INF v;
        stru_NQ_AUDIO_PARAM a;
        Rd_MpegPs_GetStreamDes(r, &v, &a);
        for (int pass = 0; pass < 2; ++pass) {
            Bytes buf(1500);
            for (int n = 0; n < 20000; ++n) {
                uint32_t len = static_cast<uint32_t>(buf.size()), kind, ts, flags, flen;
                int res = Rd_MpegPs_Read(r, buf.data(), &len, &kind, &ts, &flags, &flen);
                ASSERT_TRUE(res == 0 || res == -1 || res == RD_MPEGPS_END) << res;
                if (res != 0) break;
                ASSERT_LE(len, buf.size());
                ASSERT_LE(len, flen);
            }
            uint32_t found;
            Rd_MpegPs_SeekByTime(r, gen() % 10000, &found);
        }
        Rd_MpegPsCloseReader(r);
    }
    EXPECT_GT(opened, 300);
}

}  // namespace
