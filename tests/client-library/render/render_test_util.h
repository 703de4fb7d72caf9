// Helpers of the media-class tests: inputs made by ffmpeg, its framemd5 lines as the judge, the library's and the
// OS layer's log lines, and the wait seam on the OS layer's test clock.
#ifndef RENDER_TEST_UTIL_H
#define RENDER_TEST_UTIL_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <quil.h>
#include <quil_display.h>

#include "WMediaWait.h"
#include "WVideoFrame.h"
#include "WVideoFramePrivate.h"
#include "nimbal_double.h"
#include "nimbal_double_device.h"
#include "nimbal_double_media.h"
#include "orvel_log.h"

namespace rtest {

inline std::string Output(const std::string &command) {
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (p == nullptr) {
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) {
        out.append(buf, n);
    }
    pclose(p);
    return out;
}

inline std::string TempDir() {
    static std::string dir = [] {
        char tmpl[] = "/tmp/orvel-render-XXXXXX";
        return std::string(mkdtemp(tmpl) != nullptr ? tmpl : "/tmp");
    }();
    return dir;
}

// An elementary stream of testsrc2 made by ffmpeg, made once per process and name.
inline std::string Make(const std::string &name, const std::string &size, int frames, const std::string &codec,
                        const std::string &format, const std::string &extra = "") {
    std::string path = TempDir() + "/" + name;
    if (access(path.c_str(), R_OK) == 0) {
        return path;
    }
    std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc2=size=" + size + ":rate=25 -frames:v " +
                      std::to_string(frames) + " -c:v " + codec + " " + extra + " -f " + format + " " + path;
    if (std::system(cmd.c_str()) != 0) {
        ADD_FAILURE() << cmd;
    }
    return path;
}
inline std::string MakeH264(const std::string &name, const std::string &size, int frames, const std::string &extra = "") {
    return Make(name, size, frames, "libx264", "h264", "-bf 0 -g 25 -pix_fmt yuv420p " + extra);
}
inline std::string MakeHevc(const std::string &name, const std::string &size, int frames) {
    return Make(name, size, frames, "libx265", "hevc", "-bf 0 -g 25 -pix_fmt yuv420p -x265-params log-level=none");
}

// The MD5 column of ffmpeg's framemd5 of the input (ffmpeg's own decoder), one entry per picture.
inline std::vector<std::string> FrameMd5s(const std::string &input, const std::string &before = "") {
    std::istringstream lines(
        Output("ffmpeg -v error " + before + " -i " + input + " -pix_fmt yuv420p -f framemd5 - 2>/dev/null"));
    std::vector<std::string> out;
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        size_t comma = line.rfind(',');
        std::string md5 = line.substr(comma + 1);
        md5.erase(0, md5.find_first_not_of(' '));
        out.push_back(md5);
    }
    return out;
}

inline std::string Hex(const uint8_t digest[16]) {
    char hex[33];
    for (int i = 0; i < 16; ++i) {
        std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    }
    return hex;
}

// The MD5 of a planar frame as framemd5 hashes a yuv420p picture: Y, U, V packed.
inline std::string FrameMd5(WVideoFrame &frame) {
    frame.lock();
    std::string bytes;
    const int w = frame.getWidth();
    const int h = frame.getHeight();
    if (frame.getYData() != nullptr) {
        bytes.append(frame.getYData(), static_cast<size_t>(w) * h);
        bytes.append(frame.getUData(), static_cast<size_t>(w / 2) * (h / 2));
        bytes.append(frame.getVData(), static_cast<size_t>(w / 2) * (h / 2));
    }
    frame.unlock();
    uint8_t digest[16];
    Quil_MD5(bytes.data(), static_cast<uint32_t>(bytes.size()), digest);
    return Hex(digest);
}

// Lines of the library's log and of the OS layer's log while one lives.
class LogCapture {
public:
    LogCapture() {
        {
            std::lock_guard<std::mutex> lock(Mutex());
            Current() = this;
        }
        // Outside our mutex: the OS layer calls the sink with its own mutex held.
        orvel::setLogSink(&LogCapture::Library);
        Quil_LogSetSink(&LogCapture::Quil, nullptr);
    }
    ~LogCapture() {
        orvel::setLogSink(nullptr);
        Quil_LogSetSink(nullptr, nullptr);
        std::lock_guard<std::mutex> lock(Mutex());
        Current() = nullptr;
    }
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> lock(Mutex());
        return lines_;
    }
    // Lines that contain text.
    std::vector<std::string> with(const std::string &text) {
        std::vector<std::string> out;
        for (const std::string &l : lines()) {
            if (l.find(text) != std::string::npos) {
                out.push_back(l);
            }
        }
        return out;
    }
    size_t count(const std::string &text) { return with(text).size(); }
    void clear() {
        std::lock_guard<std::mutex> lock(Mutex());
        lines_.clear();
    }

private:
    static std::mutex &Mutex() {
        static std::mutex m;
        return m;
    }
    static LogCapture *&Current() {
        static LogCapture *c = nullptr;
        return c;
    }
    static void Add(const char *line) {
        std::lock_guard<std::mutex> lock(Mutex());
        if (Current() != nullptr) {
            std::string text(line);
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
                text.pop_back();
            }
            Current()->lines_.push_back(text);
        }
    }
    static void Library(const char *line) { Add(line); }
    static void Quil(void *, int, const char *line) { Add(line); }
    std::vector<std::string> lines_;
};

// Waits on the test clock: each is recorded and moves the OS layer's clock on by its length.
class TestWaits {
public:
    TestWaits() {
        Quil_TestClockSet(1700000000000LL);
        Waits().clear();
        orvel::setMediaSleeper(&TestWaits::Sleep);
    }
    ~TestWaits() {
        orvel::setMediaSleeper(nullptr);
        Quil_TestClockReset();
    }
    std::vector<unsigned> waits() {
        std::lock_guard<std::mutex> lock(Mutex());
        return Waits();
    }
    // The sleeper it installs, for a test's own sleeper to hand on to.
    static void Sleep(unsigned ms) {
        {
            std::lock_guard<std::mutex> lock(Mutex());
            Waits().push_back(ms);
        }
        Quil_TestClockAdvance(ms);
    }

private:
    static std::mutex &Mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<unsigned> &Waits() {
        static std::vector<unsigned> w;
        return w;
    }
};

inline stru_NQ_VIDEO_PARAM Describe(uint32_t encType, uint32_t width, uint32_t height = 0) {
    stru_NQ_VIDEO_PARAM p{};
    p.uiEncType = encType;
    p.uiWidth = width;
    p.uiHeight = height;
    p.uiFrameRate = 25;
    return p;
}

}  // namespace rtest

#endif
