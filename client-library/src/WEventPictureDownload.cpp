#include "WEventPictureDownload.h"

#include <atomic>
#include <mutex>

#include <nimbal.h>

#include "WCallbackCenter.h"
#include "WLibraryInfo.h"
#include "WPictureFile.h"

// The shared part of a picture request. Result functions hold a reference to it, so a delivery that had begun when
// the public object went away ends on live memory; the mutex keeps the owner pointer from being cleared while a
// notification runs through it (recursive: an owner may end itself from inside its notification).
class WEventPictureDownloadPrivate : public WCallbackObject {
public:
    std::atomic<int> reqId{0};
    std::atomic<bool> downloading{false};
    std::recursive_mutex mutex;
    WEventPictureDownload *owner = nullptr;

    // Ends the request of id, and its SDK download mark when it counts; false when it no longer is the pending one.
    // Called under the mutex; the registration goes separately.
    bool end(int id, bool counts) {
        int expected = id;
        if (id == 0 || !reqId.compare_exchange_strong(expected, 0)) {
            return false;
        }
        if (counts) {
            downloading = false;
        }
        return true;
    }

    // Runs under the mutex from before the request is taken, so a cancel that finds no pending request has waited
    // for its delivery.
    void deliver(int id, bool counts, const std::string &pictureId, const WCallback<std::string> &result) {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        if (!end(id, counts)) {
            return;
        }
        WCallbackCenter::instance()->map<std::string>().remove(id);
        if (owner == nullptr) {
            return;
        }
        if (result.code != 0) {
            owner->onRequestFailed();
            return;
        }
        orvel::PictureFile file;
        if (!orvel::readPictureFile(result.data, file)) {
            WLibraryInfo::instance()->writeLog(2, __LINE__, "WEventPictureDownload::deliver",
                                               "picture file not readable: " + result.data);
        }
        std::vector<win::ImageDataInfo> pictures;
        pictures.reserve(file.pictures.size());
        for (const auto &picture : file.pictures) {
            pictures.push_back({file.bytes.get() + picture.first, static_cast<int32_t>(picture.second)});
        }
        owner->onRequestFinished(pictureId, std::move(pictures));
    }

    // Ends the pending request without a notification; a running alarm or face download is cancelled in the SDK.
    // Returns once no delivery of it runs on another thread. The mutex is not held while the registration goes: a
    // delivery holds its map's lock before it takes the mutex.
    void cancel() {
        int id;
        bool counted;
        {
            std::lock_guard<std::recursive_mutex> lock(mutex);
            id = reqId.exchange(0);
            counted = downloading.exchange(false);
        }
        if (id == 0) {
            return;
        }
        if (counted) {
            NQ_CancleDownCloudJpgFile(static_cast<uint32_t>(id));
        }
        WCallbackCenter::instance()->map<std::string>().remove(id);
    }

    template <typename Send>
    void start(bool counts, const std::string &pictureId, Send send) {
        cancel();
        const int id = static_cast<int>(NQ_GetOneReqId());
        reqId = id;
        downloading = counts;
        // Registered before the SDK is called: a cached picture is answered from inside the call.
        std::shared_ptr<WEventPictureDownloadPrivate> self = selfRef.lock();
        WCallbackInterface<std::string> cb(
            this, [self, id, counts, pictureId](WCallback<std::string> r) { self->deliver(id, counts, pictureId, r); });
        WCallbackCenter::instance()->addCallback(id, cb);
        const int rc = send(static_cast<uint32_t>(id));
        if (rc == 0) {
            return;
        }
        WLibraryInfo::instance()->writeLog(2, __LINE__, "WEventPictureDownload::start",
                                           "picture request refused: " + std::to_string(rc));
        {
            std::lock_guard<std::recursive_mutex> lock(mutex);
            // An answer that came from inside the call has ended the request already.
            if (!end(id, counts)) {
                return;
            }
        }
        WCallbackCenter::instance()->map<std::string>().remove(id);
        std::lock_guard<std::recursive_mutex> lock(mutex);
        if (owner != nullptr) {
            owner->onRequestFailed();
        }
    }

    std::weak_ptr<WEventPictureDownloadPrivate> selfRef;
};

WEventPictureDownload::WEventPictureDownload() : d_(std::make_shared<WEventPictureDownloadPrivate>()) {
    d_->owner = this;
    d_->selfRef = d_;
}

WEventPictureDownload::~WEventPictureDownload() {
    {
        std::lock_guard<std::recursive_mutex> lock(d_->mutex);
        d_->owner = nullptr;
    }
    d_->cancel();
    d_->removeCallback();
}

void WEventPictureDownload::onRequestFailed() {}

void WEventPictureDownload::downAlarmPicture(const std::string &deviceId, const std::string &fileId,
                                             const std::string &time, bool face) {
    d_->start(true, fileId, [&](uint32_t reqId) {
        return face ? NQ_DownOneCloudFaceFile(reqId, deviceId.c_str(), fileId.c_str(), time.c_str())
                    : NQ_DownOneCloudJpgFile(reqId, deviceId.c_str(), "", time.c_str());
    });
}

void WEventPictureDownload::downPtzPicture(const std::string &deviceId, const std::string &pictureName) {
    d_->start(false, pictureName,
              [&](uint32_t reqId) { return NQ_DownOneCloudPtzJpgFile(reqId, deviceId.c_str(), pictureName.c_str()); });
}

bool WEventPictureDownload::cancelDown() {
    d_->cancel();
    return true;
}

bool WEventPictureDownload::isDowning() { return d_->downloading; }
