// Shared fixture of the download, conversion, picture and media-facade tests: a fresh double per test with the SDK
// slots the centre installed kept, every request id of the test removed afterwards, and a recorder of notifications.
#ifndef MEDIA_TEST_UTIL_H
#define MEDIA_TEST_UTIL_H

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "WCallbackCenter.h"
#include "nimbal_double.h"
#include "nimbal_double_downloads.h"
#include "nimbal_double_media.h"
#include "nimbal_double_stores.h"
#include "../client_test_util.h"
#include "../orvel_test_util.h"

namespace orvtest {

// The journal's calls of the given functions, in order.
inline std::vector<std::string> CallsOf(const std::vector<std::string> &functions) {
    std::vector<std::string> out;
    for (const nqd::Entry &e : nqd::journal()) {
        for (const std::string &f : functions) {
            if (e.function == f) {
                out.push_back(Text(e));
            }
        }
    }
    return out;
}

// One report of a script: a progress (done, total) or a file result (path, code; null path as nullptr), fired on
// the double's "media" thread.
struct Report {
    bool progress;
    uint32_t done;
    uint32_t total;
    const char *path;
    int code;
};
inline Report P(uint32_t done, uint32_t total) { return {true, done, total, nullptr, 0}; }
inline Report F(const char *path, int code) { return {false, 0, 0, path, code}; }

inline void Fire(uint32_t id, const std::vector<Report> &script) {
    for (const Report &r : script) {
        if (r.progress) {
            nqd::downloads::fireProgress(id, r.done, r.total);
        } else {
            nqd::downloads::fireFile(id, r.path, r.code);
        }
    }
}

// Whether any map holds a registration under id.
inline bool Registered(int id) {
    for (WCallbackMapBase *map : WCallbackCenter::instance()->registry()) {
        if (map->contains(id)) {
            return true;
        }
    }
    return false;
}

class MediaTest : public ::testing::Test {
protected:
    // The slots the centre installs once per process, which nqd::reset() forgets.
    static std::map<std::pair<std::string, int>, void *> &Slots() {
        static auto *slots = new std::map<std::pair<std::string, int>, void *>();
        return *slots;
    }

    void SetUp() override {
        WCallbackCenter::instance();
        if (Slots().empty()) {
            for (const char *setter :
                 {"NQ_SetDownFileCbFunc", "NQ_SetDownMediaProgressCallBackFun", "NQ_SetGetTfcardInfCbFunc",
                  "NQ_SetDeviceCommonRspFun", "NQ_AI_SetStartDeployRspCBFun", "NQ_AI_SetAddPicToLableRspCBFun",
                  "NQ_AI_SetGetFaceLabelRspCBFun", "NQ_AI_SetFaceLabelCreateRspCBFun", "NQ_SetUploadFileRspFunc",
                  "NQ_SetGetPeerSoundFilesRspFuncs", "NQ_SetAIBumFuncbs"}) {
                for (int i = 0; i < 4; ++i) {
                    if (void *fn = nqd::slot(setter, i)) {
                        Slots()[{setter, i}] = fn;
                    }
                }
            }
        }
        nqd::reset();
        nqd::media::reset();
        nqd::downloads::reset();
        for (const auto &entry : Slots()) {
            nqd::storeSlot(entry.first.first, entry.first.second, entry.second);
        }
    }

    void TearDown() override {
        owner.removeCallback();
        // Ids (request and play ids) start at 1 again after the next reset: nothing of this test may wait under them.
        for (WCallbackMapBase *map : WCallbackCenter::instance()->registry()) {
            for (int id = 1; id <= 200; ++id) {
                map->remove(id);
            }
        }
        nqd::setCallHook("NQ_FormatTfcardMediaListToMp4", nullptr);
    }

    WCallbackObject owner;
};

// Notifications as texts, with the names of the threads they ran on.
class Events {
public:
    void add(const std::string &event) {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(event);
        threads_.push_back(ThreadName());
        cv_.notify_all();
    }
    std::vector<std::string> events() {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    std::vector<std::string> threads() {
        std::lock_guard<std::mutex> lock(mutex_);
        return threads_;
    }
    bool waitFor(size_t n, std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, limit, [&] { return events_.size() >= n; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::string> events_;
    std::vector<std::string> threads_;
};

}  // namespace orvtest

#endif
