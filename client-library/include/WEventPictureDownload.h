// One picture request of a cloud event (an alarm snapshot or a recognised face) or of a PTZ preset: the SDK downloads
// the file into its cache, the library reads it, splits it into its JPEG pictures and hands them to the derived
// object's onRequestFinished.
#ifndef WEVENTPICTUREDOWNLOAD_H
#define WEVENTPICTUREDOWNLOAD_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "WExport.h"

namespace win {

// One picture handed to WEventPictureDownload::onRequestFinished: its JPEG bytes. The library owns them and frees
// them when onRequestFinished returns (the pictures of one answer share one buffer); the receiver copies what it
// keeps.
struct ImageDataInfo {
    const unsigned char *data = nullptr;
    int32_t length = 0;
};

}  // namespace win

class WEventPictureDownloadPrivate;

// An object carries one request at a time; a new request first cancels the pending one (which then notifies
// nothing). Each request ends with exactly one notification, or none once it is cancelled:
//   - onRequestFailed: the SDK refused the request (called from inside downAlarmPicture or downPtzPicture, on the
//     caller's thread) or the download failed (on the SDK's cloud thread);
//   - onRequestFinished: the file arrived, with the request's file id or picture name and its pictures, also when the
//     file held none or could not be read (an empty vector).
//
// Destruction: the base destructor is not virtual and runs after the derived part is gone, while a notification may
// be running on an SDK thread. A derived class calls cancelDown() first thing in its own destructor: once it returns
// no notification runs or starts. Notifications must not wait for another request's result, and hand the
// destruction of objects other than their own to another thread.
class WIN_EXPORT WEventPictureDownload {
public:
    WEventPictureDownload();
    ~WEventPictureDownload();
    // A request belongs to one object: objects are not copied.
    WEventPictureDownload(const WEventPictureDownload &) = delete;
    WEventPictureDownload &operator=(const WEventPictureDownload &) = delete;

    virtual void onRequestFailed();
    virtual void onRequestFinished(const std::string &fileId, std::vector<win::ImageDataInfo> pictures) = 0;

    // face: the picture of a recognised face by its file id; else the alarm snapshot of the event at time
    // ("yyyy-MM-dd HH:mm:ss"; the file id is only handed back with the answer).
    void downAlarmPicture(const std::string &deviceId, const std::string &fileId, const std::string &time, bool face);
    // The picture of a PTZ preset by its name.
    void downPtzPicture(const std::string &deviceId, const std::string &pictureName);
    // Ends the pending request without a notification (an alarm or face download is also cancelled in the SDK);
    // returns true.
    bool cancelDown();
    // Whether an alarm or face picture request is pending (PTZ picture requests do not count).
    bool isDowning();

private:
    std::shared_ptr<WEventPictureDownloadPrivate> d_;
};

#endif
