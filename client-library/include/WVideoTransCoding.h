// A conversion of recording files copied from a device's memory card (".data" and ".ps" pieces) into MP4 files in
// an output folder. The SDK converts the files one after the other; this class hands it the list, keeps the last
// progress, the failure and the files made, and turns the SDK's reports into four notifications of the derived
// object.
#ifndef WVIDEOTRANSCODING_H
#define WVIDEOTRANSCODING_H

#include <memory>
#include <string>
#include <vector>

#include "WExport.h"

class WVideoTransCodingPrivate;

// A job expects one result for each input file, in list order. Notifications run on the SDK's media thread:
//   - onProgressChange after every progress report (bytes of the current input file and its size, as the SDK
//     reports them; a file's report of (size, size) ends nothing);
//   - onFileFinish with the MP4 path of every input converted ("<folder>/<seconds>_<number>.mp4");
//   - onFinished once, after the last input's file;
//   - onTransFailed once, when an input could not be converted: the job ends there (isTransCoding false,
//     isTransFailed true) and later reports of it notify nothing.
// A finished job keeps its id (a new start is refused) until stopTrans; a failed one may be started again, which
// first stops what the SDK still converts of it.
//
// Destruction: the base destructor is not virtual and runs after the derived part is gone, while a notification may
// be running. A derived class calls stopTrans() first thing in its own destructor: once it returns no notification
// runs or starts. Notifications hand stopTrans and destruction to another thread.
class WIN_EXPORT WVideoTransCoding {
public:
    WVideoTransCoding();
    // Stops a job still converting.
    ~WVideoTransCoding();
    // A job belongs to one object: objects are not copied.
    WVideoTransCoding(const WVideoTransCoding &) = delete;
    WVideoTransCoding &operator=(const WVideoTransCoding &) = delete;

    // Paths are UTF-8; each input path and the output folder must fit the SDK's 256-byte fields with their NUL (at
    // most 255 bytes), else the start is refused and nothing is sent. false while a job runs or is finished and not
    // stopped, or when the SDK refuses (an empty list, say).
    virtual bool videoTransCodingToMap4(const std::vector<std::string> &filePaths, const std::string &outputDir);
    // Stops a job the SDK still converts (also a failed one) and forgets it; a finished job is only forgotten.
    virtual void stopTrans();
    virtual bool isTransCoding();
    virtual bool isTransFailed();
    virtual int getTransProgress();
    virtual int getTransTotal();
    // Every input was converted.
    virtual bool isTransFinished();
    // The MP4 files of the job, in the order they were reported.
    virtual std::vector<std::string> getFilePathList();
    virtual void onProgressChange();
    virtual void onFileFinish(std::string path);
    virtual void onFinished();
    virtual void onTransFailed();

private:
    std::shared_ptr<WVideoTransCodingPrivate> d_;
};

#endif
