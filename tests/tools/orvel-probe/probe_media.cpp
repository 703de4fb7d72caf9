// orvel-probe's steps of the media classes: a download by time, a memory-card conversion, an event picture, the
// device's log files and an album day's deletion. Each prints its notifications as JSON lines while it waits, then
// its end state.
//   download=DEVICE,TYPE,FROM,TO,FOLDER,MS      WVideoDownload (type 1 device, 2 cloud) until the finish or MS, then
//                                               its state, stopDownload, and 300 ms for late notifications
//   transcode=FOLDER,MS,INPUT[,INPUT...]        WVideoTransCoding until the end or MS, then getFilePathList,
//                                               stopTrans, and 300 ms for late notifications
//   picture=KIND,DEVICE,ID,TIME,FOLDER,MS       WEventPictureDownload (KIND alarm, face or ptz; TIME unused for
//                                               ptz): each picture written to FOLDER/picture_N.jpg
//   tflog=DEVICE,FOLDER,MS                      WTFCard::downloadDeviceLogFile
//   albumdelete=DEVICE,DATE,MS                  WTimeAlbum::deleteAlbum
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "WEventPictureDownload.h"
#include "WTFCard.h"
#include "WTimeAlbum.h"
#include "WVideoDownload.h"
#include "WVideoTransCoding.h"

void ProbeLine(const std::string &line);
std::string ProbeText(const std::string &text);

namespace {

std::string Bool(bool b) { return b ? "true" : "false"; }

// Set once the object's work ended; waited for with a limit.
class Ending {
public:
    void end() {
        std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
        cv_.notify_all();
    }
    bool wait(int ms) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return ended_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool ended_ = false;
};

class ProbeDownload : public WVideoDownload {
public:
    using WVideoDownload::WVideoDownload;
    ~ProbeDownload() { stopDownload(); }
    void onDownloadProgressChange() override {
        ProbeLine("{\"delivery\":\"download-progress\",\"progress\":" + std::to_string(getDownLoadProgress()) +
                  ",\"total\":" + std::to_string(getDownLoadTotal()) + "}");
    }
    void onDownloadFileFinish(std::string path) override {
        ProbeLine("{\"delivery\":\"download-file\",\"path\":" + ProbeText(path) + "}");
    }
    void onDownloadFinish() override {
        ProbeLine("{\"delivery\":\"download-finish\"}");
        ending.end();
    }
    Ending ending;
};

class ProbeTrans : public WVideoTransCoding {
public:
    ~ProbeTrans() { stopTrans(); }
    void onProgressChange() override {
        ProbeLine("{\"delivery\":\"trans-progress\",\"progress\":" + std::to_string(getTransProgress()) +
                  ",\"total\":" + std::to_string(getTransTotal()) + "}");
    }
    void onFileFinish(std::string path) override {
        ProbeLine("{\"delivery\":\"trans-file\",\"path\":" + ProbeText(path) + "}");
    }
    void onFinished() override {
        ProbeLine("{\"delivery\":\"trans-finished\"}");
        ending.end();
    }
    void onTransFailed() override {
        ProbeLine("{\"delivery\":\"trans-failed\"}");
        ending.end();
    }
    Ending ending;
};

class ProbePicture : public WEventPictureDownload {
public:
    explicit ProbePicture(std::string folder) : folder_(std::move(folder)) {}
    ~ProbePicture() { cancelDown(); }
    void onRequestFailed() override {
        ProbeLine("{\"delivery\":\"picture-failed\"}");
        ending.end();
    }
    void onRequestFinished(const std::string &fileId, std::vector<win::ImageDataInfo> pictures) override {
        std::string files;
        for (size_t i = 0; i < pictures.size(); ++i) {
            const std::string path = folder_ + "/picture_" + std::to_string(i + 1) + ".jpg";
            FILE *out = std::fopen(path.c_str(), "wb");
            bool written = out != nullptr && std::fwrite(pictures[i].data, 1, static_cast<size_t>(pictures[i].length),
                                                         out) == static_cast<size_t>(pictures[i].length);
            if (out != nullptr) {
                written = std::fclose(out) == 0 && written;
            }
            files += (i ? "," : "") + (written ? ProbeText(path) : std::string("null"));
        }
        ProbeLine("{\"delivery\":\"picture-finished\",\"id\":" + ProbeText(fileId) + ",\"files\":[" + files + "]}");
        ending.end();
    }
    Ending ending;

private:
    std::string folder_;
};

class Owner : public WCallbackObject {};

// An int answer printed as {"delivery": name, "code": code}, waited for.
bool IntRequest(const std::string &name, int ms, const std::function<void(const WCallbackInterface<int> &)> &send) {
    Owner owner;
    Ending ending;
    send(WCallbackInterface<int>(ms, &owner, [&, name](WCallback<int> r) {
        ProbeLine("{\"delivery\":" + ProbeText(name) + ",\"code\":" + std::to_string(r.code) + "}");
        ending.end();
    }));
    const bool ended = ending.wait(ms + 1000);
    owner.removeCallback();
    return ended;
}

}  // namespace

// Runs a media step; false when the name is none of them. *ok is the step's result.
bool ProbeMediaStep(const std::string &name, const std::vector<std::string> &v, bool *ok) {
    auto need = [&](size_t n) {
        if (v.size() < n) {
            std::fprintf(stderr, "orvel-probe: %s takes %zu values\n", name.c_str(), n);
            std::exit(2);
        }
    };
    if (name == "download") {
        need(6);
        ProbeDownload download(v[0], static_cast<win::PlayStreamType>(std::atoi(v[1].c_str())));
        const bool started = download.startDownloadStreamByTime(v[2], v[3], v[4]);
        const bool ended = started && download.ending.wait(std::atoi(v[5].c_str()));
        ProbeLine("{\"step\":\"download\",\"started\":" + Bool(started) + ",\"ended\":" + Bool(ended) +
                  ",\"isDownloadFinished\":" + Bool(download.isDownloadFinished()) +
                  ",\"isDownloading\":" + Bool(download.isDownloading()) + "}");
        const bool stopped = download.stopDownload();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ProbeLine("{\"step\":\"download-stopped\",\"result\":" + Bool(stopped) +
                  ",\"isDownloading\":" + Bool(download.isDownloading()) + "}");
        *ok = ended;
        return true;
    }
    if (name == "transcode") {
        need(3);
        ProbeTrans trans;
        const std::vector<std::string> inputs(v.begin() + 2, v.end());
        const bool started = trans.videoTransCodingToMap4(inputs, v[0]);
        const bool ended = started && trans.ending.wait(std::atoi(v[1].c_str()));
        std::string paths;
        for (const std::string &path : trans.getFilePathList()) {
            paths += (paths.empty() ? "" : ",") + ProbeText(path);
        }
        ProbeLine("{\"step\":\"transcode\",\"started\":" + Bool(started) + ",\"ended\":" + Bool(ended) +
                  ",\"isTransFinished\":" + Bool(trans.isTransFinished()) +
                  ",\"isTransFailed\":" + Bool(trans.isTransFailed()) + ",\"paths\":[" + paths + "]}");
        trans.stopTrans();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ProbeLine("{\"step\":\"transcode-stopped\",\"isTransCoding\":" + Bool(trans.isTransCoding()) + "}");
        *ok = ended;
        return true;
    }
    if (name == "picture") {
        need(6);
        ProbePicture picture(v[4]);
        if (v[0] == "ptz") {
            picture.downPtzPicture(v[1], v[2]);
        } else {
            picture.downAlarmPicture(v[1], v[2], v[3], v[0] == "face");
        }
        *ok = picture.ending.wait(std::atoi(v[5].c_str()));
        return true;
    }
    if (name == "tflog") {
        need(3);
        WTFCard card(v[0]);
        bool accepted = false;
        *ok = IntRequest("tflog", std::atoi(v[2].c_str()),
                         [&](const WCallbackInterface<int> &cb) { accepted = card.downloadDeviceLogFile(v[1], cb); }) &&
              accepted;
        return true;
    }
    if (name == "albumdelete") {
        need(3);
        WTimeAlbum album(v[0]);
        *ok = IntRequest("album-delete", std::atoi(v[2].c_str()),
                         [&](const WCallbackInterface<int> &cb) { album.deleteAlbum(v[1], cb); });
        return true;
    }
    return false;
}
