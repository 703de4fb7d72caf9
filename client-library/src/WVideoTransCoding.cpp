#include "WVideoTransCoding.h"

#include <atomic>
#include <mutex>

#include "WCallbackCenter.h"
#include "WFileReports.h"
#include "WConverters.h"
#include "WLibraryInfo.h"
#include "orvel_sdk_calls.h"

namespace {

// The SDK's path fields: 256 bytes with the terminating NUL. A longer path would be cut and name another file.
constexpr size_t kPathField = sizeof(orvel_media_file_node::acFileName);

}  // namespace

// The owner of a job's two registrations. The result functions reach the public object through owner, which the
// destructor clears, and hold a reference to this part. File results are delivered one at a time (their map's lock);
// the job's counters are guarded by mutex.
class WVideoTransCodingPrivate : public WCallbackObject {
public:
    std::atomic<WVideoTransCoding *> owner{nullptr};
    std::atomic<int> reqId{0};
    std::atomic<bool> failed{false};
    std::atomic<bool> finished{false};
    std::atomic<int> progress{0};
    std::atomic<int> total{0};
    std::mutex mutex;
    std::vector<std::string> files;
    size_t expected = 0;

    bool current(int id) const { return reqId.load() == id && !failed.load() && !finished.load(); }

    void onProgress(int id, const WMediaDownloadCallback &report) {
        if (!current(id)) {
            return;
        }
        progress = report.current;
        total = report.total;
        if (WVideoTransCoding *o = owner.load()) {
            o->onProgressChange();
        }
    }

    void onFile(int id, const WCallback<std::string> &result) {
        if (!current(id)) {
            return;
        }
        if (result.code == -1) {
            failed = true;
            if (WVideoTransCoding *o = owner.load()) {
                o->onTransFailed();
            }
            return;
        }
        if (result.code != 0 || result.data.empty()) {
            return;
        }
        bool last;
        {
            std::lock_guard<std::mutex> lock(mutex);
            files.push_back(result.data);
            last = files.size() >= expected;
        }
        if (WVideoTransCoding *o = owner.load()) {
            o->onFileFinish(result.data);
        }
        if (last) {
            finished = true;
            if (WVideoTransCoding *o = owner.load()) {
                o->onFinished();
            }
        }
    }

    // A job the SDK still converts (running or failed) is stopped there; in every case its registrations go (waiting
    // for a delivery running on another thread) and the id is forgotten.
    void stop() {
        const int id = reqId.load();
        if (id == 0) {
            return;
        }
        if (!finished.load()) {
            // The SDK gives -1 for a job it has already closed; nothing to do about that.
            ORV_SDK(NQ_StopFormat, static_cast<uint32_t>(id));
        }
        removeCallback();
        reqId = 0;
    }
};

WVideoTransCoding::WVideoTransCoding() : d_(std::make_shared<WVideoTransCodingPrivate>()) { d_->owner = this; }

WVideoTransCoding::~WVideoTransCoding() {
    d_->owner = nullptr;
    d_->stop();
    d_->removeCallback();
}

bool WVideoTransCoding::videoTransCodingToMap4(const std::vector<std::string> &filePaths,
                                               const std::string &outputDir) {
    if (d_->reqId.load() != 0 && !d_->failed.load()) {
        return false;
    }
    for (const std::string &path : filePaths) {
        if (path.size() >= kPathField) {
            WLibraryInfo::instance()->writeLog(
                2, __LINE__, "WVideoTransCoding::videoTransCodingToMap4",
                "input path of " + std::to_string(path.size()) + " bytes does not fit the SDK's field: " + path);
            return false;
        }
    }
    if (outputDir.size() >= kPathField) {
        WLibraryInfo::instance()->writeLog(2, __LINE__, "WVideoTransCoding::videoTransCodingToMap4",
                                           "output folder does not fit the SDK's field: " + outputDir);
        return false;
    }
    stru_QUIL_LIST *list = orvel::toQuilMediaFileList(filePaths);
    if (list == nullptr) {
        return false;
    }
    // A failed job may still be converting its other inputs.
    const bool wasFailed = d_->failed.load();
    d_->stop();

    const int id = static_cast<int>(NQ_GetOneReqId());
    {
        std::lock_guard<std::mutex> lock(d_->mutex);
        d_->files.clear();
        d_->expected = filePaths.size();
    }
    d_->progress = 0;
    d_->total = 0;
    d_->finished = false;
    d_->failed = false;
    d_->reqId = id;
    // Registered before the SDK is called: an input that does not open is reported from inside the call.
    orvel::addFileReports(d_, id);
    const int rc = ORV_SDK(NQ_FormatTfcardMediaListToMp4, static_cast<uint32_t>(id), list, outputDir.c_str());
    orvel::freeQuilList(list);
    if (rc == 0) {
        return true;
    }
    d_->removeCallback();
    d_->reqId = 0;
    d_->failed = wasFailed;
    WLibraryInfo::instance()->writeLog(2, __LINE__, "WVideoTransCoding::videoTransCodingToMap4",
                                       "conversion refused: " + std::to_string(rc));
    return false;
}

void WVideoTransCoding::stopTrans() { d_->stop(); }

bool WVideoTransCoding::isTransCoding() { return d_->reqId.load() != 0 && !d_->failed.load(); }

bool WVideoTransCoding::isTransFailed() { return d_->failed.load(); }

int WVideoTransCoding::getTransProgress() { return d_->progress.load(); }

int WVideoTransCoding::getTransTotal() { return d_->total.load(); }

bool WVideoTransCoding::isTransFinished() { return d_->finished.load(); }

std::vector<std::string> WVideoTransCoding::getFilePathList() {
    std::lock_guard<std::mutex> lock(d_->mutex);
    return d_->files;
}

void WVideoTransCoding::onProgressChange() {}

void WVideoTransCoding::onFileFinish(std::string) {}

void WVideoTransCoding::onFinished() {}

void WVideoTransCoding::onTransFailed() {}
