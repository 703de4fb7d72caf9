#include "WVideoDownload.h"

#include <atomic>
#include <climits>
#include <memory>

#include "WCallbackCenter.h"
#include "WFileReports.h"
#include "WLibraryInfo.h"
#include "orvel_sdk_calls.h"

// The owner of the download's two registrations. The result functions reach the public object through owner, which
// the destructor clears; they hold a reference to this part, so a delivery still running on the destroying thread
// itself (an object destroyed from inside its own notification) ends on live memory.
class WVideoDownloadPrivate : public WCallbackObject {
public:
    std::atomic<WVideoDownload *> owner{nullptr};
    std::string deviceId;
    win::PlayStreamType streamType = win::PlayStreamLive;
    std::atomic<int> downloadId{0};
    std::atomic<int> progress{0};
    std::atomic<int> total{0};
    std::atomic<bool> finished{false};

    void onProgress(int id, const WMediaDownloadCallback &report) {
        if (downloadId.load() != id) {
            return;
        }
        progress = report.current;
        total = report.total;
        if (WVideoDownload *o = owner.load()) {
            o->onDownloadProgressChange();
        }
        // Only the progress registration ends here: file results may still follow the final progress.
        if (report.current >= report.total && !finished.exchange(true)) {
            WCallbackCenter::instance()->map<WMediaDownloadCallback>().remove(id);
            if (WVideoDownload *o = owner.load()) {
                o->onDownloadFinish();
            }
        }
    }

    void onFile(int id, const WCallback<std::string> &result) {
        if (downloadId.load() != id || result.code != 0 || result.data.empty()) {
            return;
        }
        if (WVideoDownload *o = owner.load()) {
            o->onDownloadFileFinish(result.data);
        }
    }

    // Stops a held download and drops its registrations (waiting for a delivery running on another thread).
    bool stop() {
        const int id = downloadId.load();
        if (id == 0) {
            return true;
        }
        const int rc = NQ_StopStream(static_cast<uint32_t>(id));
        removeCallback();
        downloadId = 0;
        return rc == 0;
    }
};

WVideoDownload::WVideoDownload(const std::string &deviceId, win::PlayStreamType type)
    : d_(std::make_shared<WVideoDownloadPrivate>()) {
    d_->owner = this;
    d_->deviceId = deviceId;
    d_->streamType = type;
}

WVideoDownload::~WVideoDownload() {
    d_->owner = nullptr;
    d_->stop();
    d_->removeCallback();
}

bool WVideoDownload::isDownloading() { return d_->downloadId.load() != 0; }

bool WVideoDownload::startDownloadStreamByTime(const std::string &startTime, const std::string &endTime,
                                               const std::string &savePath) {
    return startDownloadStreamByTime(0, startTime, endTime, savePath);
}

bool WVideoDownload::startDownloadStreamByTime(int cameraId, const std::string &startTime, const std::string &endTime,
                                               const std::string &savePath) {
    if (d_->downloadId.load() != 0) {
        return false;
    }
    const char *did = d_->deviceId.c_str();
    const uint32_t playId =
        d_->streamType == win::PlayStreamCloud
            ? ORV_SDK(NQ_DownCloudStreamByTime, did, cameraId, startTime.c_str(), endTime.c_str(), savePath.c_str())
            : ORV_SDK(NQ_DownRecordStreamByTime, did, cameraId, startTime.c_str(), endTime.c_str(), savePath.c_str());
    // Play ids run from 1 to 2^31 - 1; 0 is a refusal and a missing export gives all ones.
    if (playId == 0 || playId > static_cast<uint32_t>(INT_MAX)) {
        WLibraryInfo::instance()->writeLog(
            2, __LINE__, "WVideoDownload::startDownloadStreamByTime",
            "download refused for " + d_->deviceId + " from " + startTime + " to " + endTime);
        return false;
    }
    const int id = static_cast<int>(playId);
    d_->progress = 0;
    d_->total = 0;
    d_->finished = false;
    d_->downloadId = id;
    orvel::addFileReports(d_, id);
    return true;
}

bool WVideoDownload::stopDownload() { return d_->stop(); }

int WVideoDownload::getDownLoadProgress() { return d_->progress.load(); }

int WVideoDownload::getDownLoadTotal() { return d_->total.load(); }

bool WVideoDownload::isDownloadFinished() {
    const int progress = d_->progress.load();
    return progress > 0 && progress == d_->total.load();
}

void WVideoDownload::onDownloadProgressChange() {}

void WVideoDownload::onDownloadFileFinish(std::string) {}

void WVideoDownload::onDownloadFinish() {}
