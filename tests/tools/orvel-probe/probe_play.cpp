// The probe's live play step: a WPlayer of its own plays a device for a while, writing the MD5 of each picture's
// planes (packed at width bytes a row, as ffmpeg's framemd5 packs them) to DIR/<DID>.md5 and the decoded sound to
// DIR/<DID>.pcm, and printing every status and stream change.
//   play=DID,MS,DIR[,SOUND]   MS counted from the first picture (awaited up to 20 s); SOUND 1 plays unmuted (the
//                             default), 0 muted
#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/md5.h>
#include <libavutil/mem.h>
}

#include "WPlayer.h"
#include "WVideoFrame.h"

void ProbeLine(const std::string &line);

namespace {

int ThreadCount() {
    int n = 0;
    if (DIR *d = opendir("/proc/self/task")) {
        while (dirent *e = readdir(d)) n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

class ProbePlayer : public WPlayer {
public:
    ProbePlayer(const std::string &did, const std::string &dir)
        : WPlayer(did, win::PlayStreamLive),
          md5_(std::fopen((dir + "/" + did + ".md5").c_str(), "w")),
          pcm_(std::fopen((dir + "/" + did + ".pcm").c_str(), "wb")) {}
    ~ProbePlayer() override {
        stopPlay();
        if (md5_) std::fclose(md5_);
        if (pcm_) std::fclose(pcm_);
    }
    int pictures() {
        std::lock_guard<std::mutex> lock(mutex_);
        return pictures_;
    }

    void onVideoFrame(int cameraId, std::shared_ptr<WVideoFrame> &frame, nq_st_human_region &) override {
        std::string sum;
        frame->lock();
        const int w = frame->getWidth(), h = frame->getHeight();
        if (frame->getFormat() == 0 && w > 0 && h > 0) {
            AVMD5 *md5 = av_md5_alloc();
            av_md5_init(md5);
            av_md5_update(md5, reinterpret_cast<const uint8_t *>(frame->getYData()), w * h);
            av_md5_update(md5, reinterpret_cast<const uint8_t *>(frame->getUData()), (w / 2) * (h / 2));
            av_md5_update(md5, reinterpret_cast<const uint8_t *>(frame->getVData()), (w / 2) * (h / 2));
            uint8_t out[16];
            av_md5_final(md5, out);
            av_free(md5);
            char text[33];
            for (int i = 0; i < 16; ++i) std::snprintf(text + 2 * i, 3, "%02x", out[i]);
            sum = text;
        }
        frame->unlock();
        std::lock_guard<std::mutex> lock(mutex_);
        ++pictures_;
        if (md5_) std::fprintf(md5_, "%d %s\n", cameraId, sum.empty() ? "-" : sum.c_str());
    }
    void onAudioFrame(win::AudioFrame frame) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (pcm_ && frame.length > 0) std::fwrite(frame.pcm, 1, static_cast<size_t>(frame.length), pcm_);
    }
    void playStateChange(win::PlayStatus status) override {
        ProbeLine("{\"delivery\":\"play-state\",\"status\":" + std::to_string(int(status)) + "}");
    }
    void streamChange(win::CodeStreamType type) override {
        ProbeLine("{\"delivery\":\"stream-change\",\"type\":" + std::to_string(int(type)) + "}");
    }

private:
    std::mutex mutex_;
    std::FILE *md5_;
    std::FILE *pcm_;
    int pictures_ = 0;
};

}  // namespace

// Whether the step is the play step; *ok its result.
bool ProbePlayStep(const std::string &name, const std::vector<std::string> &v, bool *ok) {
    if (name != "play") return false;
    if (v.size() < 3) {
        std::fprintf(stderr, "orvel-probe: play takes DID,MS,DIR[,SOUND]\n");
        std::exit(2);
    }
    const bool sound = v.size() < 4 || v[3] != "0";
    const int before = ThreadCount();
    int pictures = 0;
    bool started = false;
    {
        ProbePlayer player(v[0], v[2]);
        started = player.startPlay(!sound);
        for (int i = 0; started && i < 200 && player.pictures() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::this_thread::sleep_for(std::chrono::milliseconds(std::stol(v[1])));
        pictures = player.pictures();
        player.stopPlay();
    }
    // The library's threads end after the stop returned.
    int after = ThreadCount();
    for (int i = 0; i < 50 && after > before; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        after = ThreadCount();
    }
    ProbeLine("{\"step\":\"play-end\",\"started\":" + std::string(started ? "true" : "false") +
              ",\"pictures\":" + std::to_string(pictures) + ",\"threadsBefore\":" + std::to_string(before) +
              ",\"threadsAfter\":" + std::to_string(after) + "}");
    *ok = started;
    return true;
}
