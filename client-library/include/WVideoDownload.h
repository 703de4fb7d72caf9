// A download of one device camera's recordings between two times into MP4 files: the device's own recordings or
// the cloud's. The SDK fetches the stream and writes the files; this class starts and stops that work, keeps the
// last progress and turns the SDK's reports into three notifications of the derived object.
#ifndef WVIDEODOWNLOAD_H
#define WVIDEODOWNLOAD_H

#include <memory>
#include <string>

#include "WExport.h"
#include "WMediaTypes.h"

class WVideoDownloadPrivate;

// Notifications run on the SDK's media thread, never inside a call of the caller:
//   - onDownloadProgressChange after every progress report (progress and total are milliseconds of media, as the
//     SDK reports them);
//   - onDownloadFileFinish once for every file the download wrote (a range may give several files, named by the
//     SDK "YYYYMMDD_hhmmss.mp4" in the save folder), whether it comes before or after the final progress;
//   - onDownloadFinish once, when the progress reaches the total (a download of nothing ends as 0 of 0).
// After the finish the download id stays held (isDownloading true, a new start refused) until stopDownload.
//
// Destruction: the base destructor is not virtual and runs after the derived part is gone, while a notification may
// be running. A derived class calls stopDownload() first thing in its own destructor: once it returns no
// notification runs or starts. Notifications hand stopDownload and destruction to another thread (the result maps'
// lock order forbids them inside a notification).
class WIN_EXPORT WVideoDownload {
public:
    // type 2 downloads the cloud recordings; every other type the device's recordings.
    WVideoDownload(const std::string &deviceId, win::PlayStreamType type);
    // Stops a download still held.
    ~WVideoDownload();
    // A download belongs to one object: objects are not copied.
    WVideoDownload(const WVideoDownload &) = delete;
    WVideoDownload &operator=(const WVideoDownload &) = delete;

    virtual bool isDownloading();
    // Camera 0.
    virtual bool startDownloadStreamByTime(const std::string &startTime, const std::string &endTime,
                                           const std::string &savePath);
    // Times "yyyy-MM-dd HH:mm:ss", the save path a folder. false while a download id is held (also a finished one)
    // or when the SDK refuses.
    virtual bool startDownloadStreamByTime(int cameraId, const std::string &startTime, const std::string &endTime,
                                           const std::string &savePath);
    // true when nothing was held or the SDK stopped the download; the id is forgotten in either case.
    virtual bool stopDownload();
    virtual int getDownLoadProgress();
    virtual int getDownLoadTotal();
    // The last report had a progress above 0 equal to its total.
    virtual bool isDownloadFinished();
    virtual void onDownloadProgressChange();
    virtual void onDownloadFileFinish(std::string path);
    virtual void onDownloadFinish();

private:
    std::shared_ptr<WVideoDownloadPrivate> d_;
};

#endif
