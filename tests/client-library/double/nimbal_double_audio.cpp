/*
 * Feeds scripted audio to the double's play tasks and keeps their pause and speed state, the audio
 * written back and the file times. One process-wide State holds a single source of frames and
 * stamps shared by the tasks, while pause and speed are kept per play id. A test loads the source
 * from a file or from given frames, then pull() hands out one frame per call and moves a cursor on
 * until none is left. Functions that touch the State lock its mutex themselves, so none of them
 * may be called with it held.
 */
#include "nimbal_double_audio.h"

#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

#include "nimbal_double.h"
#include "nimbal_double_media.h"

namespace nqd {
namespace audio {

namespace {

// frames and stamps run in parallel and have equal length; next indexes the frame to hand out and
// stops at that length. A negative pending means the real count of frames left is reported.
struct State {
    std::mutex mutex;
    std::vector<std::string> frames;
    std::vector<unsigned> stamps;
    size_t next = 0;
    unsigned frameMs = 20;
    bool announce = false;
    int pending = -1;
    int pulls = 0;
    std::map<uint32_t, bool> paused;
    std::map<uint32_t, double> speed;
    std::vector<std::string> written;
    bool haveTimes = false;
    uint32_t first = 0;
    uint32_t last = 0;
};

// The State is never deleted, so a call made while static objects are destroyed at exit still
// finds a live mutex.
State &S() {
    static State *state = new State();
    return *state;
}

bool Read(const std::string &path, std::string *bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

const unsigned kAdtsRates[16] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                                 16000, 12000, 11025, 8000,  7350,  0,     0,     0};

}  // namespace

void reset() {
    State &s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.frames.clear();
    s.stamps.clear();
    s.next = 0;
    s.announce = false;
    s.pending = -1;
    s.pulls = 0;
    s.paused.clear();
    s.speed.clear();
    s.haveTimes = false;
    s.written.clear();
}

std::vector<std::string> splitAdts(const std::string &b) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i + 7 <= b.size()) {
        const auto *p = reinterpret_cast<const unsigned char *>(b.data() + i);
        // The mask checks the sync bits and the two layer bits, which must be 0, and ignores the
        // MPEG version and CRC bits, so 0xF1 and 0xF9 both pass.
        if (p[0] != 0xFF || (p[1] & 0xF6) != 0xF0) {
            break;
        }
        // The 13-bit frame length is spread over three bytes: p[4] = 0x20 and p[5] = 0x5F with the
        // low bits of p[3] clear give 256 + 2 = 258.
        const size_t length = (static_cast<size_t>(p[3] & 0x03) << 11) | (static_cast<size_t>(p[4]) << 3) | (p[5] >> 5);
        // The length includes the 7 header bytes; a length of 0 would keep the loop on the same
        // spot. A frame cut short by the end of the data is dropped.
        if (length < 7 || i + length > b.size()) {
            break;
        }
        out.push_back(b.substr(i, length));
        i += length;
    }
    return out;
}

// A file of 1000 bytes with frameBytes 320 gives pieces of 320, 320, 320 and 40. An empty file
// succeeds with no frames, while a frameBytes of 0 is refused because the loop would not advance.
bool setSource(const std::string &path, size_t frameBytes, unsigned frameMs, unsigned startMs) {
    std::string bytes;
    if (frameBytes == 0 || !Read(path, &bytes)) {
        return false;
    }
    std::vector<std::string> frames;
    for (size_t i = 0; i < bytes.size(); i += frameBytes) {
        frames.push_back(bytes.substr(i, frameBytes));
    }
    setFrames(frames, frameMs, startMs);
    return true;
}

bool setAdtsSource(const std::string &path, unsigned startMs) {
    std::string bytes;
    if (!Read(path, &bytes)) {
        return false;
    }
    std::vector<std::string> frames = splitAdts(bytes);
    if (frames.empty()) {
        return false;
    }
    State &s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.frames = frames;
    s.stamps.clear();
    s.next = 0;
    uint64_t samples = 0;
    for (const std::string &f : frames) {
        const unsigned rate = kAdtsRates[(static_cast<unsigned char>(f[2]) >> 2) & 0x0F];
        // Stamps come from the running sample total, so rounding does not add up: at 48000 Hz they
        // are 0, 21, 42, 64. A reserved rate index gives startMs.
        s.stamps.push_back(startMs + static_cast<unsigned>(rate != 0 ? samples * 1000 / rate : 0));
        samples += 1024;
    }
    return true;
}

void setFrames(const std::vector<std::string> &frames, unsigned frameMs, unsigned startMs) {
    State &s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.frames = frames;
    s.stamps.clear();
    s.next = 0;
    s.frameMs = frameMs;
    for (size_t n = 0; n < frames.size(); ++n) {
        s.stamps.push_back(startMs + static_cast<unsigned>(n) * frameMs);
    }
}

void appendFrames(const std::vector<std::string> &frames) {
    State &s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (const std::string &f : frames) {
        s.stamps.push_back(s.stamps.empty() ? 0 : s.stamps.back() + s.frameMs);
        s.frames.push_back(f);
    }
}

void announceNewParameters() {
    State &s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.announce = true;
}

void setPending(int pending) {
    State &s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.pending = pending;
}

int pulls() {
    State &s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.pulls;
}

size_t remaining() {
    State &s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.frames.size() - s.next;
}

int pull(uint32_t playId, bool known, uint8_t **data, uint32_t *length, uint32_t *timeStamp, uint32_t *pending,
         uint32_t *srcTimeStamp) {
    State &s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    *length = 0;
    if (!known) {
        return -1;
    }
    // Pulls of a known task count even when they end in -1, -100 or no data.
    ++s.pulls;
    auto p = s.paused.find(playId);
    if (p != s.paused.end() && p->second) {
        return -1;
    }
    // Checked after the pause, so a paused task does not use up the one-time announcement.
    if (s.announce) {
        s.announce = false;
        return -100;
    }
    if (s.next >= s.frames.size()) {
        return 0;
    }
    // The caller gets a pointer into the stored frame, not a copy, so it must be done with it
    // before the source is changed or reset.
    std::string &f = s.frames[s.next];
    *data = reinterpret_cast<uint8_t *>(&f[0]);
    *length = static_cast<uint32_t>(f.size());
    if (timeStamp != nullptr) {
        *timeStamp = s.stamps[s.next];
    }
    if (srcTimeStamp != nullptr) {
        *srcTimeStamp = s.stamps[s.next];
    }
    ++s.next;
    // next has already moved, so the first pull of three frames reports 2.
    if (pending != nullptr) {
        *pending = s.pending >= 0 ? static_cast<uint32_t>(s.pending) : static_cast<uint32_t>(s.frames.size() - s.next);
    }
    return 0;
}

void setPaused(uint32_t playId, bool paused) {
    State &s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.paused[playId] = paused;
}

bool paused(uint32_t playId) {
    State &s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.paused.find(playId);
    return it != s.paused.end() && it->second;
}

void setSpeed(uint32_t playId, double speed) {
    State &s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.speed[playId] = speed;
}

double speed(uint32_t playId) {
    State &s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.speed.find(playId);
    return it != s.speed.end() && it->second > 0 ? it->second : 1.0;
}

void noteWritten(const char *data, size_t length) {
    State &s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.written.emplace_back(data, length);
}

std::vector<std::string> written() {
    State &s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.written;
}

void setFileTimes(uint32_t first, uint32_t last) {
    State &s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.haveTimes = true;
    s.first = first;
    s.last = last;
}

}  // namespace audio
}  // namespace nqd

extern "C" int NQ_GetFileTimeDes(uint32_t uiPlayId, uint32_t *puiFirst, uint32_t *puiLast) {
    nqd::record(__func__, {nqd::jsonNumber(uiPlayId)});
    if (!nqd::media::isOpen(uiPlayId) || puiFirst == nullptr || puiLast == nullptr) {
        return -1;
    }
    auto &s = nqd::audio::S();
    std::lock_guard<std::mutex> lock(s.mutex);
    *puiFirst = s.haveTimes ? s.first : 0;
    *puiLast = s.haveTimes ? s.last : 0;
    return 0;
}
