// WPlayer's sound over the SDK double: decoding judged by ffmpeg and sox, the noise suppressor, the drop and pacing
// rules, talk encoding judged by Python's audioop, and frames too long for the record.
#include <cmath>
#include <cstdio>
#include <fstream>

#include "WNoiseSuppressor.h"
#include "player_test_util.h"

namespace {

using ptest::RecordingPlayer;

const char kDevice[] = "DEV0000031";

// A file that can't be opened gives an empty string rather than a failure, so callers check what
// they make of the content, as the corrupt AAC test does with its frame count.
std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A sound file made by ffmpeg, once per process and name.
std::string MakeAudio(const std::string &name, const std::string &args) {
    std::string path = rtest::TempDir() + "/" + name;
    // The args carry the input, its length and the output format. ffmpeg's -y overwrites a file
    // already at the path, where it would otherwise ask.
    std::string cmd = "ffmpeg -v error -y " + args + " " + path;
    if (std::system(cmd.c_str()) != 0) {
        // The failure is non-fatal and the path is still returned, so the caller's own asserts on
        // the file decide whether the test goes on.
        ADD_FAILURE() << cmd;
    }
    return path;
}

// sox's stat of 16-bit mono PCM at rate: the value of the line that starts with key.
double SoxStat(const std::string &raw, int rate, const std::string &key, const std::string &trim = "") {
    // sox prints its stat report on stderr, hence the 2>&1, and -n throws the sound itself away.
    // An effect such as trim has to stand after the output and before stat, so that stat sees only
    // the trimmed part.
    std::string out = rtest::Output("sox -t raw -r " + std::to_string(rate) + " -e signed -b 16 -c 1 " + raw +
                                    " -n " + trim + " stat 2>&1");
    // The key must match sox's column spacing exactly, which is why callers pass names with runs
    // of blanks such as "RMS     amplitude".
    size_t at = out.find(key);
    if (at == std::string::npos) {
        ADD_FAILURE() << "no " << key << " in: " << out;
        return 0;
    }
    // atof skips the blanks after the colon and stops at the end of the number, so the rest of the
    // report does no harm.
    return std::atof(out.c_str() + out.find(':', at) + 1);
}

class AudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        ptest::ResetDouble();
        ptest::SetTimeZone("UTC");
        // Suppression alters samples, so the comparisons with ffmpeg's PCM and with the raw input
        // hold only while it is off.
        orvel::player::setNoiseSuppression(false);
    }
    // The switch belongs to no single player, so it is turned on again for whatever runs next in
    // the process.
    void TearDown() override { orvel::player::setNoiseSuppression(true); }

    // The sample width is fixed at 16 bits; type, rate and channels are what the tests vary.
    static void Describe(uint32_t type, uint32_t rate, uint32_t channels = 1) {
        stru_NQ_AUDIO_PARAM a{type, rate, channels, 16};
        nqd::media::setAudioDescription(a);
    }
    // The PCM of every block the player's audio step gives for the source, pulled on this thread.
    static std::string Drain(WPlayerPrivate *d, std::vector<win::AudioFrame> *records = nullptr, int *refused = nullptr) {
        std::string pcm;
        while (nqd::audio::remaining() > 0) {
            int r = d->parseAudioStream();
            if (r == 0) {
                pcm.append(d->audioRecord().pcm, static_cast<size_t>(d->audioRecord().length));
                if (records != nullptr) {
                    records->push_back(d->audioRecord());
                }
            } else if (refused != nullptr) {
                ++*refused;
            }
        }
        return pcm;
    }

    rtest::TestWaits waits_;
    rtest::LogCapture log_;
};

TEST_F(AudioTest, G711DecodesAsFfmpegDoes) {
    struct Case {
        const char *format;
        // Type 2 is judged as A-law and type 4 as mu-law, here and in the talk encoding test.
        uint32_t type;
    } cases[] = {{"alaw", 2}, {"mulaw", 4}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        std::string file =
            MakeAudio(std::string("tone.") + c.format, "-f lavfi -i sine=f=1000:r=8000 -t 1 -f " + std::string(c.format));
        std::string reference = rtest::Output(std::string("ffmpeg -v error -f ") + c.format + " -ar 8000 -ac 1 -i " +
                                              file + " -f s16le -");
        // One second at 8000 Hz is 8000 samples of two bytes each. The check also stops the test
        // if ffmpeg gave nothing to compare with.
        ASSERT_EQ(16000u, reference.size());
        // Frames of 320 bytes last 40 ms at 8000 Hz, and the first is stamped 3600500 ms into the
        // day. The file's 8000 bytes make 25 frames, each decoded to 640 bytes.
        ASSERT_TRUE(nqd::audio::setSource(file, 320, 40, 3600500));
        Describe(c.type, 8000);
        RecordingPlayer p(kDevice, win::PlayStreamLive);
        ASSERT_TRUE(p.getPrivate()->render()->startRealTimeStream());
        // The day base is in seconds and the stamps are milliseconds within that day: 3600500 ms
        // becomes 3600 whole seconds on top of the base and 500 ms left over, and the next frame,
        // 40 ms later, has 540.
        p.getPrivate()->setDayBase(1781654400);
        std::vector<win::AudioFrame> records;
        EXPECT_EQ(reference, Drain(p.getPrivate(), &records));
        ASSERT_EQ(25u, records.size());
        for (const win::AudioFrame &r : records) {
            EXPECT_EQ(640, r.length);
            EXPECT_EQ(static_cast<int>(c.type), r.codecType);
            EXPECT_EQ(8000, r.sampleRate);
            EXPECT_EQ(1, r.channels);
            EXPECT_EQ(16, r.bitsPerSample);
        }
        EXPECT_EQ(1781654400 + 3600, records[0].seconds);
        EXPECT_EQ(500, records[0].milliseconds);
        EXPECT_EQ(540, records[1].milliseconds);
        EXPECT_EQ(1u, log_.count("Audio Param DEV0000031  Encode type:" + std::to_string(c.type) + " Sample Rate:8000"));
        // Cleared so that the count of the parameter line for the next codec starts from nothing.
        log_.clear();
    }
}

TEST_F(AudioTest, PcmIsCopiedAndUnknownCodecsAreRefused) {
    std::string pcm;
    for (int i = 0; i < 3200; ++i) {
        // Seven is odd, so the low byte runs through all 256 values before repeating, and a lost,
        // swapped or altered byte shows in the comparison.
        pcm.push_back(static_cast<char>(i * 7));
    }
    // The three frames are 640, 1280 and 1280 bytes long, so a copy that assumed one fixed block
    // size would fail.
    nqd::audio::setFrames({pcm.substr(0, 640), pcm.substr(640, 1280), pcm.substr(1920)}, 40);
    Describe(1, 8000);
    RecordingPlayer p(kDevice, win::PlayStreamLive);
    ASSERT_TRUE(p.getPrivate()->render()->startRealTimeStream());
    EXPECT_EQ(pcm, Drain(p.getPrivate()));

    // The same player goes on to another type within the same run, so the codec used for the first
    // half is let go before the new description.
    p.getPrivate()->releaseAudioCodec();
    nqd::audio::setFrames({std::string(320, 'x'), std::string(200, 'y')}, 40);
    Describe(3, 8000);
    int refused = 0;
    EXPECT_EQ("", Drain(p.getPrivate(), nullptr, &refused));
    // Both frames are refused one by one and still taken from the queue; otherwise Drain would
    // never return.
    EXPECT_EQ(2, refused);
    EXPECT_EQ(1u, log_.count("Audio Parse Err audio data size:320"));
    EXPECT_EQ(1u, log_.count("Audio Parse Err audio data size:200"));
}

TEST_F(AudioTest, AacIsResampledTo8000Mono) {
    struct Case {
        const char *name;
        const char *args;
    } cases[] = {
        {"stereo44100.aac", "-f lavfi -i sine=f=440:r=44100 -t 2 -ac 2 -c:a aac -f adts"},
        {"mono16000.aac", "-f lavfi -i sine=f=440:r=16000 -t 2 -ac 1 -c:a aac -f adts"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = MakeAudio(c.name, c.args);
        ASSERT_TRUE(nqd::audio::setAdtsSource(file));
        // Both files go with the same description of 44100 Hz stereo, though the second is 16000
        // Hz mono. The records must say 8000 Hz mono in either case.
        Describe(8, 44100, 2);
        RecordingPlayer p(kDevice, win::PlayStreamLive);
        ASSERT_TRUE(p.getPrivate()->render()->startRealTimeStream());
        std::vector<win::AudioFrame> records;
        std::string pcm = Drain(p.getPrivate(), &records);
        ASSERT_FALSE(records.empty());
        for (const win::AudioFrame &r : records) {
            EXPECT_EQ(8, r.codecType);
            EXPECT_EQ(8000, r.sampleRate);
            EXPECT_EQ(1, r.channels);
            EXPECT_EQ(16, r.bitsPerSample);
            // 4096 bytes is the most a block may hold; the test of overlong frames below checks
            // that limit for PCM and G.711.
            EXPECT_LE(r.length, 4096);
        }
        std::string raw = rtest::TempDir() + "/" + c.name + ".raw";
        WriteFile(raw, pcm);
        // ADTS carries no priming or padding information: ffmpeg's own decoding has the same extra samples.
        const std::string ref = raw + ".ffmpeg";
        ASSERT_EQ(0, std::system(("ffmpeg -v error -y -i " + file + " -ac 1 -ar 8000 -f s16le " + ref).c_str()));
        // The reference gets the wide tolerance because of the extra samples; the player's output
        // is then held to within 0.02 s of the reference, which is 160 samples at 8000 Hz.
        EXPECT_NEAR(2.0, SoxStat(ref, 8000, "Length (seconds)"), 0.15);
        EXPECT_NEAR(SoxStat(ref, 8000, "Length (seconds)"), SoxStat(raw, 8000, "Length (seconds)"), 0.02);
        // A wrong resampling ratio or channels taken for one another would shift the pitch, which
        // the length alone might not show.
        EXPECT_NEAR(440, SoxStat(raw, 8000, "Rough   frequency"), 15);
    }
}

TEST_F(AudioTest, ParametersAreReadAgainForEveryRunAndAfterANewDescription) {
    std::string alaw = MakeAudio("run.alaw", "-f lavfi -i sine=f=1000:r=8000 -t 0.4 -f alaw");
    std::string aac = MakeAudio("run.aac", "-f lavfi -i sine=f=440:r=16000 -t 1 -ac 1 -c:a aac -f adts");
    RecordingPlayer p(kDevice, win::PlayStreamLive);
    {
        SCOPED_TRACE("a G.711 run, then an AAC run");
        // No pictures, and reads slow enough that the video thread's time-out does not end the run first.
        ptest::ThrottlePulls throttle;
        // 0.4 s of A-law is 3200 bytes, so the run has exactly 10 frames of 320 bytes, the count
        // waited for below.
        ASSERT_TRUE(nqd::audio::setSource(alaw, 320, 40));
        Describe(2, 8000);
        ASSERT_TRUE(p.startPlay());
        ASSERT_TRUE(ptest::WaitUntil([&] { return p.blocks() == 10; }));
        p.stopPlay();
        ASSERT_TRUE(nqd::audio::setAdtsSource(aac));
        Describe(8, 16000);
        // Drops the blocks of the G.711 run, so that the loop at the end sees only what the second
        // run delivered.
        p.clear();
        ASSERT_TRUE(p.startPlay());
        // One second at 16000 Hz is about 16 AAC frames of 1024 samples, so more than 10 blocks
        // can be expected. The minimum also keeps the loop below from passing on an empty list.
        ASSERT_TRUE(ptest::WaitUntil([&] { return nqd::audio::remaining() == 0 && p.blocks() > 10; }));
        p.stopPlay();
        for (const win::AudioFrame &r : p.audio()) {
            EXPECT_EQ(8, r.codecType);
        }
    }
    {
        SCOPED_TRACE("-100");
        ASSERT_TRUE(p.getPrivate()->render()->startRealTimeStream());
        ASSERT_TRUE(nqd::audio::setSource(alaw, 320, 40));
        Describe(2, 8000);
        ASSERT_EQ(0, p.getPrivate()->parseAudioStream());
        EXPECT_EQ(2, p.getPrivate()->audioRecord().codecType);
        nqd::audio::announceNewParameters();
        Describe(4, 8000);
        // The first call after the announcement returns 4 and gives no block; only the next one
        // delivers, with the new type. The data is still A-law, so the type is checked and not the
        // samples.
        EXPECT_EQ(4, p.getPrivate()->parseAudioStream());
        ASSERT_EQ(0, p.getPrivate()->parseAudioStream());
        EXPECT_EQ(4, p.getPrivate()->audioRecord().codecType);
    }
}

TEST_F(AudioTest, AMutedPlayerDeliversNothingAndDrains) {
    std::string alaw = MakeAudio("mute.alaw", "-f lavfi -i sine=f=1000:r=8000 -t 1 -f alaw");
    ASSERT_TRUE(nqd::audio::setSource(alaw, 320, 40));
    Describe(2, 8000);
    RecordingPlayer p(kDevice, win::PlayStreamLive);
    // Declared after the player, so it is destroyed first.
    ptest::ThrottlePulls throttle;  // the video thread's time-out comes after the audio has drained
    ASSERT_TRUE(p.startPlay(true));
    EXPECT_TRUE(p.isMute());
    ASSERT_TRUE(ptest::WaitUntil([&] { return nqd::audio::remaining() == 0; }));
    // Stopped before counting, so that no block can still arrive after the check.
    p.stopPlay();
    EXPECT_EQ(0u, p.blocks());
}

// The limit is on the decoded size. PCM is copied byte for byte, so 4096 bytes just fit, while
// each G.711 byte becomes a 16-bit sample, so 2048 bytes fill the block and 2049 would need 4098.
TEST_F(AudioTest, FramesTooLongForTheBlockAreRefused) {
    struct Case {
        uint32_t type;
        size_t length;
        bool delivered;
    } cases[] = {{1, 4096, true}, {1, 4097, false}, {2, 2048, true}, {2, 2049, false}, {4, 2049, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.length));
        nqd::audio::setFrames({std::string(c.length, '\x11')}, 40);
        Describe(c.type, 8000);
        RecordingPlayer p(kDevice, win::PlayStreamLive);
        ASSERT_TRUE(p.getPrivate()->render()->startRealTimeStream());
        // Leaves out whatever starting the stream logged, so the count below belongs to the one
        // frame.
        log_.clear();
        const int r = p.getPrivate()->parseAudioStream();
        EXPECT_EQ(c.delivered ? 0 : 4, r);
        EXPECT_EQ(c.delivered ? 0u : 1u, log_.count("Audio Parse Err audio data size:" + std::to_string(c.length)));
        if (c.delivered) {
            // Both accepted lengths, 4096 of PCM and 2048 of A-law, fill the block to the last
            // byte.
            EXPECT_EQ(4096, p.getPrivate()->audioRecord().length);
        }
    }
    {
        SCOPED_TRACE("corrupt AAC packets between good ones");
        std::string aac = MakeAudio("corrupt.aac", "-f lavfi -i sine=f=440:r=16000 -t 1 -ac 1 -c:a aac -f adts");
        std::vector<std::string> frames = nqd::audio::splitAdts(ReadFile(aac));
        // Besides proving that the file was split, this keeps frames.size() - 3 below from
        // wrapping round, as the size is unsigned.
        ASSERT_GT(frames.size(), 10u);
        std::vector<std::string> mixed;
        for (size_t i = 0; i < frames.size(); ++i) {
            mixed.push_back(frames[i]);
            // After frames 1, 4, 7 and so on come two bad packets: a copy with a damaged payload
            // and nine bytes of 0xFF. The good frames stay complete and in order around them.
            if (i % 3 == 1) {
                std::string bad = frames[i];
                // The first seven bytes are the ADTS header without a checksum; they are kept, so
                // the damage is found only in the payload.
                for (size_t k = 7; k < bad.size(); ++k) {
                    bad[k] = static_cast<char>(bad[k] ^ 0x5A);
                }
                mixed.push_back(bad);
                mixed.push_back(std::string(9, '\xFF'));
            }
        }
        nqd::audio::setFrames(mixed, 64);
        Describe(8, 16000);
        RecordingPlayer p(kDevice, win::PlayStreamLive);
        ASSERT_TRUE(p.getPrivate()->render()->startRealTimeStream());
        std::vector<win::AudioFrame> records;
        Drain(p.getPrivate(), &records);
        // Every good packet after the first few still decodes.
        EXPECT_GE(records.size(), frames.size() - 3);
    }
}

TEST(AudioTables, CatchUpDrops) {
    struct Case {
        // The last row's position is a full date in milliseconds. Cut to a signed 32-bit number,
        // 1797465600005 would become -2125697019 and seem to lie behind the stamp, so the row
        // fails if the position is narrowed on the way.
        int64_t position;
        unsigned stamp;
        // With the position at 1000 and the stamp at 40, backlogs of 10, 22 and 24 drop the block,
        // while 8, 9 and 21 keep it. Even a backlog of 22 keeps it when the position is only 200
        // or the stamp is 0.
        int pending;
        bool dropped;
    } cases[] = {
        {1000, 40, 22, true},  {1000, 40, 24, true},  {1000, 40, 10, true},  {1000, 40, 21, false},
        {1000, 40, 9, false},  {1000, 40, 8, false},  {200, 40, 22, false},  {1000, 0, 22, false},
        {1797465600000LL + 5, 40, 24, true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.dropped, orvel::player::audioDrops(c.position, c.stamp, c.pending))
            << c.position << " " << c.stamp << " " << c.pending;
    }
}

// Blocks of 320 bytes (160 A-law bytes decoded) at 8000 Hz last 20 ms. The recording rows on 2026-12-17, whose milliseconds pass 2^32.
TEST_F(AudioTest, PacingAgainstThePictures) {
    const int32_t day = 1797465600;  // 2026-12-17 00:00 UTC
    const unsigned stamp = 36000000;  // 10:00
    // Widened before the multiplication, since the day in milliseconds does not fit 32 bits:
    // 1797465600 * 1000 + 36000000 is 1797501600000.
    const int64_t at = static_cast<int64_t>(day) * 1000 + stamp;
    struct Case {
        const char *name;
        win::PlayStreamType type;
        int64_t position;  // of the last picture; 0: none since the last block
        // For recordings the wait grows as the sound runs ahead, 60 for 100 ms and 100 for 300 ms,
        // and falls to 4 when it is 100 ms behind. The live row's position is unrelated to its
        // stamp and must not matter.
        int wait;
    } cases[] = {
        {"live", win::PlayStreamLive, 123456, 10},
        {"sound ahead by 100", win::PlayStreamRecord, at - 100, 60},
        {"ahead by 300", win::PlayStreamRecord, at - 300, 100},
        {"behind by 100", win::PlayStreamRecord, at + 100, 4},
        {"no picture since", win::PlayStreamRecord, 0, 15},
    };
    nqd::media::setDevice(kDevice, 0x03070000, 1, 1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        nqd::audio::setFrames({std::string(160, '\x22')}, 20, stamp);
        Describe(2, 8000);
        RecordingPlayer p(kDevice, c.type);
        WPlayerPrivate *d = p.getPrivate();
        ASSERT_TRUE(c.type == win::PlayStreamLive ? d->render()->startRealTimeStream()
                                                  : d->render()->startPlayRecordStream("2026-12-17 10:00:00"));
        d->setDayBase(day);
        // Set after the stream has started and just before the one block that is to be measured
        // against it.
        d->setPlayPosition(c.position);
        ASSERT_EQ(0, d->parseAudioStream());
        EXPECT_EQ(c.wait, d->audioWaitMs());
        // The step uses the position up by setting it back to 0. A second block without a new
        // picture in between is therefore treated as in the last row and not paced against an old
        // picture.
        EXPECT_EQ(0, d->playPosition());
    }
    // The block's duration can't be computed: the wait stays.
    EXPECT_EQ(15, orvel::player::audioWait(15, false, 100, 320, 0, 0, 1000));
    {
        SCOPED_TRACE("dropped while the pictures are far ahead");
        nqd::audio::setFrames({std::string(320, '\x22')}, 40, stamp);
        nqd::audio::setPending(22);
        RecordingPlayer p(kDevice, win::PlayStreamRecord);
        WPlayerPrivate *d = p.getPrivate();
        ASSERT_TRUE(d->render()->startPlayRecordStream("2026-12-17 10:00:00"));
        d->setDayBase(day);
        d->setPlayPosition(at);
        // 5 marks a dropped block, apart from 4 for a refused one and 0 for a delivered one.
        EXPECT_EQ(5, d->parseAudioStream());
    }
}

// A linear congruential generator whose uint32_t arithmetic wraps by definition, so the same seed
// gives the same samples on every machine.
std::vector<int16_t> Noise(size_t n, double amplitude, uint32_t seed = 12345) {
    std::vector<int16_t> out(n);
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // The upper 24 bits are divided by 2^24 to give 0 up to but not including 1, then
        // stretched to -1 up to 1. The amplitude is thus the peak and must stay within 16 bits for
        // the cast to hold.
        out[i] = static_cast<int16_t>(((seed >> 8) / 16777216.0 * 2 - 1) * amplitude);
    }
    return out;
}

// Looks at indexes from + offset up to but not including to, which neither vector may be shorter
// than. For interleaved stereo, step 2 with offset 0 looks at the left channel alone and offset 1
// at the right.
bool Changed(const std::vector<int16_t> &a, const std::vector<int16_t> &b, size_t from, size_t to, size_t step = 1,
             size_t offset = 0) {
    for (size_t i = from + offset; i < to; i += step) {
        if (a[i] != b[i]) {
            return true;
        }
    }
    return false;
}

TEST(NoiseSuppression, FramesRatesAndChannels) {
    {
        SCOPED_TRACE("16000 Hz mono, 320 samples: two frames of 160");
        std::vector<int16_t> in = Noise(320, 3000), out = in;
        EXPECT_EQ(1, orvel::suppressNoise(out.data(), 16000, 320, 1, 2));
        EXPECT_TRUE(Changed(in, out, 0, 160));
        EXPECT_TRUE(Changed(in, out, 160, 320));
    }
    {
        SCOPED_TRACE("8000 Hz, 170 samples: two frames of 80, the last 10 unchanged");
        // A frame is 10 ms, 80 samples at 8000 Hz. 170 samples hold two of them, and the 10 left
        // over must come back as they were while the call still reports success.
        std::vector<int16_t> in = Noise(170, 3000), out = in;
        EXPECT_EQ(1, orvel::suppressNoise(out.data(), 8000, 170, 1, 2));
        EXPECT_TRUE(Changed(in, out, 0, 80));
        EXPECT_TRUE(Changed(in, out, 80, 160));
        EXPECT_FALSE(Changed(in, out, 160, 170));
    }
    for (int rate : {44100, 32000, 48000}) {
        SCOPED_TRACE(rate);
        // 960 samples are whole 10 ms frames at 32000 and 48000 Hz, so there the refusal is due to
        // the rate and not to the length.
        std::vector<int16_t> in = Noise(960, 3000), out = in;
        testing::internal::CaptureStderr();
        EXPECT_EQ(-1, orvel::suppressNoise(out.data(), rate, 960, 1, 2));
        // Ends the capture as well as reading it; googletest allows one stderr capture at a time,
        // so each pass must close its own.
        EXPECT_EQ("WebRtcNs_Init fail\n", testing::internal::GetCapturedStderr());
        EXPECT_EQ(in, out);
    }
    {
        SCOPED_TRACE("stereo, a silent right channel");
        std::vector<int16_t> left = Noise(320, 3000), in(640, 0);
        for (size_t i = 0; i < 320; ++i) {
            in[2 * i] = left[i];
        }
        std::vector<int16_t> out = in;
        // The count covers both channels: 640 is 320 samples for each. The right channel starts as
        // zeros and must stay so, which shows that nothing leaks over from the left.
        EXPECT_EQ(1, orvel::suppressNoise(out.data(), 16000, 640, 2, 2));
        EXPECT_FALSE(Changed(in, out, 0, 640, 2, 1));
        EXPECT_TRUE(Changed(in, out, 0, 640, 2, 0));
    }
    int16_t one = 0;
    EXPECT_EQ(-1, orvel::suppressNoise(nullptr, 8000, 80, 1, 2));
    EXPECT_EQ(-1, orvel::suppressNoise(&one, 8000, 0, 1, 2));
}

// Steady noise with tone bursts, through one suppressor block after block as the audio thread uses it.
TEST(NoiseSuppression, SteadyNoiseIsLoweredAndTheToneKept) {
    const int rate = 8000;
    // Even noise has an RMS of its peak divided by the root of 3, so the factor makes 0.0316 of
    // full scale, about -30 dBFS, the RMS. The peak comes to about 1793.
    std::vector<int16_t> in = Noise(5 * rate, 0.0316 * 32768 * std::sqrt(3.0));
    // 1 kHz at -12 dBFS for the first half of each second after the first.
    std::vector<int16_t> tone(in.size(), 0);
    for (int s = 1; s < 5; ++s) {
        for (int i = 0; i < rate / 2; ++i) {
            tone[s * rate + i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 1000 * i / rate));
            // The sum can't overflow: at most about 1793 of noise and 8000 of tone.
            in[s * rate + i] += tone[s * rate + i];
        }
    }
    std::vector<int16_t> out = in;
    // One object for the whole signal, so what it learns of the noise carries over from block to
    // block.
    orvel::NoiseSuppressor ns;
    for (size_t at = 0; at + 160 <= out.size(); at += 160) {
        ASSERT_EQ(1, ns.process(out.data() + at, rate, 160, 1, 2));
    }
    const std::string dir = rtest::TempDir();
    WriteFile(dir + "/ns_in.raw", std::string(reinterpret_cast<char *>(in.data()), in.size() * 2));
    WriteFile(dir + "/ns_out.raw", std::string(reinterpret_cast<char *>(out.data()), out.size() * 2));
    WriteFile(dir + "/ns_tone.raw", std::string(reinterpret_cast<char *>(tone.data()), tone.size() * 2));
    // Each window lies in the half second without tone, 0.1 s after the burst has ended: 1.6 to
    // 1.9 follows the burst from 1.0 to 1.5. The first second is not judged, which leaves the
    // suppressor time to settle.
    for (double from : {1.6, 2.6, 3.6, 4.6}) {
        const std::string trim = "trim " + std::to_string(from) + " 0.3";
        const double rmsIn = SoxStat(dir + "/ns_in.raw", rate, "RMS     amplitude", trim);
        const double rmsOut = SoxStat(dir + "/ns_out.raw", rate, "RMS     amplitude", trim);
        // -6 dB means that the noise has at most about half its former amplitude.
        EXPECT_LE(20 * std::log10(rmsOut / rmsIn), -6.0) << "noise from " << from;
        // sox's rough estimate of a clean 1 kHz tone at 8000 Hz is itself some 25 Hz low: the burst is judged
        // against the clean tone's reading.
        const std::string burst = "trim " + std::to_string(from - 0.5) + " 0.4";
        EXPECT_NEAR(SoxStat(dir + "/ns_tone.raw", rate, "Rough   frequency", burst),
                    SoxStat(dir + "/ns_out.raw", rate, "Rough   frequency", burst), 20)
            << "burst from " << from - 0.5;
    }
}

TEST_F(AudioTest, TalkEncoding) {
    std::string pcm;
    for (int i = 0; i < 320; ++i) {
        int16_t v = static_cast<int16_t>(12000 * std::sin(2 * M_PI * 1000 * i / 8000));
        pcm.append(reinterpret_cast<char *>(&v), 2);
    }
    const std::string raw = rtest::TempDir() + "/talk.raw";
    WriteFile(raw, pcm);
    // fn names the audioop function. The result goes through stdout.buffer because it is binary,
    // and -W ignore silences the deprecation warning that audioop brings on some Python versions.
    auto judge = [&](const char *fn) {
        return rtest::Output("python3 -W ignore -c \"import audioop,sys; sys.stdout.buffer.write(audioop." +
                             std::string(fn) + "(open('" + raw + "','rb').read(), 2))\"");
    };
    const std::string alaw = judge("lin2alaw");
    const std::string ulaw = judge("lin2ulaw");
    // One byte for each of the 320 samples; an empty answer from a failed Python run is caught
    // here too.
    ASSERT_EQ(320u, alaw.size());
    struct Case {
        uint32_t type;
        // Type 6 is sent as A-law just like type 2, while 1, 3 and 0 pass the PCM through
        // unchanged.
        std::string want;
    } cases[] = {{2, alaw}, {4, ulaw}, {6, alaw}, {1, pcm}, {3, pcm}, {0, pcm}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        // Clears the calls and written frames of the previous type, so that index 0 below is this
        // pass's own.
        nqd::reset();
        nqd::audio::reset();
        stru_NQ_AUDIO_PARAM param{c.type, 8000, 1, 16};
        ASSERT_TRUE(WPlayer::setTalkAudioParameter(&param));
        // A fresh copy for each type, because the call takes a writable pointer and pcm must stay
        // as the reference.
        std::string block = pcm;
        ASSERT_TRUE(WPlayer::sendTalkAudioData(&block[0], static_cast<int>(block.size()), 77));
        ASSERT_EQ(1u, nqd::audio::written().size());
        EXPECT_EQ(c.want, nqd::audio::written()[0]);
        EXPECT_EQ("77", nqd::calls("NQ_WriteAudioFrame")[0].args[1]);
    }
    // The loop ended with type 0, which encodes nothing, so A-law is chosen again for the length
    // limit.
    stru_NQ_AUDIO_PARAM param{2, 8000, 1, 16};
    ASSERT_TRUE(WPlayer::setTalkAudioParameter(&param));
    {
        SCOPED_TRACE("the longest talk block, and one byte more");
        nqd::audio::reset();
        // 8192 bytes are 4096 samples and give 4096 bytes of A-law.
        std::string big(8192, '\x10');
        EXPECT_TRUE(WPlayer::sendTalkAudioData(&big[0], 8192, 1));
        ASSERT_EQ(1u, nqd::audio::written().size());
        EXPECT_EQ(4096u, nqd::audio::written()[0].size());
        std::string over(8193, '\x10');
        EXPECT_FALSE(WPlayer::sendTalkAudioData(&over[0], 8193, 1));
        // Still one: the overlong block is turned down whole, with no shortened frame written.
        EXPECT_EQ(1u, nqd::audio::written().size());
    }
    // From here the double's calls fail, and each failure must reach the caller as false.
    nqd::scriptResult("NQ_WriteAudioFrame", -1);
    std::string block = pcm;
    EXPECT_FALSE(WPlayer::sendTalkAudioData(&block[0], 640, 1));
    nqd::scriptResult("NQ_SetAudioParameter", -1);
    EXPECT_FALSE(WPlayer::setTalkAudioParameter(&param));
}

TEST_F(AudioTest, RingToneDecodeAbility) {
    RecordingPlayer p(kDevice, win::PlayStreamLive);
    EXPECT_EQ(-1, p.getRingToneDecAbility(kDevice)) << "no camera node";
    ASSERT_TRUE(nqd::setCamera(kDevice, 0, "{\"CamId\":0,\"StreamCount\":1,\"RingToneDecAbility\":6}"));
    EXPECT_EQ(6, p.getRingToneDecAbility(kDevice));
    // An ability of 0 counts as not stated. Once the stream runs, the answer is the type of the
    // described audio, here 4; the 6 above was returned as it stood.
    ASSERT_TRUE(nqd::setCamera(kDevice, 0, "{\"CamId\":0,\"StreamCount\":1,\"RingToneDecAbility\":0}"));
    Describe(4, 8000);
    ASSERT_TRUE(p.getPrivate()->render()->startRealTimeStream());
    EXPECT_EQ(4, p.getRingToneDecAbility(kDevice));
}

}  // namespace
