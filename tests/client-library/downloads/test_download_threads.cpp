// Downloads, conversions and picture requests whose reports come from SDK threads while other threads stop and
// destroy them (label tsan too): nothing starts after a stop or a destructor has returned, nothing reads freed
// memory.
#include <pthread.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <thread>

#include "WEventPictureDownload.h"
#include "WVideoDownload.h"
#include "WVideoTransCoding.h"
#include "media_test_util.h"

namespace {

// Counts notifications, and those that began after the object said it had stopped.
struct Watch {
    // Atomic because the reporting threads, the control thread and the test all touch these
    // counters.
    std::atomic<int> heard{0};
    std::atomic<int> late{0};
    std::atomic<bool> stopped{false};
    // The flag is set only after a stop has returned, so a notification that finds it true began
    // too late. One that was already running during the stop is not counted as late.
    void note() {
        if (stopped.load()) {
            ++late;
        }
        ++heard;
    }
};

// Holds its Watch by reference, since the counters are read after the object is gone; the Watch
// must outlive it.
class WatchedDownload : public WVideoDownload {
public:
    explicit WatchedDownload(Watch &w) : WVideoDownload("D1", win::PlayStreamRecord), watch(w) {}
    ~WatchedDownload() {
        // Stops while the overrides and the reference still exist. Once this destructor's body is
        // over, a report could no longer reach this class's overrides.
        stopDownload();
        watch.stopped = true;
    }
    void onDownloadProgressChange() override { watch.note(); }
    void onDownloadFileFinish(std::string) override { watch.note(); }
    void onDownloadFinish() override { watch.note(); }
    Watch &watch;
};

// Follows the same stop-then-flag order as WatchedDownload, and counts a failed conversion as a
// notification too.
class WatchedTrans : public WVideoTransCoding {
public:
    explicit WatchedTrans(Watch &w) : watch(w) {}
    ~WatchedTrans() {
        stopTrans();
        watch.stopped = true;
    }
    void onProgressChange() override { watch.note(); }
    void onFileFinish(std::string) override { watch.note(); }
    void onFinished() override { watch.note(); }
    void onTransFailed() override { watch.note(); }
    Watch &watch;
};

// The thread names itself before it runs the body, so whatever the body fires already sees the
// name. The pointer is read on the new thread and must stay valid until then; the callers pass
// literals.
std::thread Named(const char *name, std::function<void()> body) {
    return std::thread([name, body] {
        pthread_setname_np(pthread_self(), name);
        body();
    });
}

using DownloadThreads = orvtest::MediaTest;

// Two threads report under every id without pause while a third stops the objects with an even
// index and destroys those with an odd one.
TEST_F(DownloadThreads, ReportsFromTwoThreadsNeverReachAStoppedOrDestroyedObject) {
    constexpr int kDownloads = 25;
    constexpr int kTrans = 4;
    // Sized once and never grown, because atomics can't be moved and the objects hold references
    // to the elements. Declared before the objects, so the watches are destroyed after them.
    std::vector<Watch> downloadWatches(kDownloads);
    std::vector<Watch> transWatches(kTrans);
    std::vector<std::unique_ptr<WatchedDownload>> downloads;
    std::vector<std::unique_ptr<WatchedTrans>> trans;
    for (int i = 0; i < kDownloads; ++i) {
        downloads.push_back(std::make_unique<WatchedDownload>(downloadWatches[i]));
        ASSERT_TRUE(downloads.back()->startDownloadStreamByTime("2024-05-01 10:00:00", "2024-05-01 10:05:00", "out"));
    }
    for (int i = 0; i < kTrans; ++i) {
        trans.push_back(std::make_unique<WatchedTrans>(transWatches[i]));
        ASSERT_TRUE(trans.back()->videoTransCodingToMap4({"a.data", "b.ps", "c.data"}, "o"));
    }
    // Play ids and request ids come from one counter: 1 to 29 in the order made.
    const uint32_t last = kDownloads + kTrans;
    std::atomic<bool> done{false};
    auto report = [&](uint32_t seed) {
        for (uint32_t round = 0; !done.load(); ++round) {
            for (uint32_t id = 1; id <= last; ++id) {
                // With seed 1 the progress runs 1, 8, 15 and so on up to 995, then starts again at
                // 1; with seed 2 it runs from 2 to 996. Neither reaches the total of 1000.
                nqd::downloads::fireProgressHere(id, (round * 7 + seed) % 1001, 1000);
                // Gives each id a file report every fifth round: ids 5, 10, 15 and so on in round
                // 0, ids 4, 9, 14 and so on in round 1.
                if ((round + id) % 5 == 0) {
                    nqd::downloads::fireFileHere(id, "o/x.mp4", 0);
                }
            }
        }
    };
    std::thread a = Named("media", [&] { report(1); });
    std::thread b = Named("md_mng", [&] { report(2); });
    std::thread control = Named("control", [&] {
        // Lets reports flow first, so that the stops fall among running notifications.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (int i = 0; i < kDownloads; ++i) {
            if (i % 2 == 0) {
                downloads[i]->stopDownload();
                // Must follow the stop: set earlier, it would count notifications that the stop is
                // still allowed to wait for.
                downloadWatches[i].stopped = true;
            } else {
                downloads[i].reset();
            }
        }
        for (int i = 0; i < kTrans; ++i) {
            if (i % 2 == 0) {
                trans[i]->stopTrans();
                transWatches[i].stopped = true;
            } else {
                trans[i].reset();
            }
        }
        // Keeps the reports coming after the last stop, which is when a late notification would
        // show.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        done = true;
    });
    // Control is joined first because it sets done, without which the reporting loops never end.
    control.join();
    a.join();
    b.join();
    for (int i = 0; i < kDownloads; ++i) {
        EXPECT_EQ(downloadWatches[i].late.load(), 0) << "download " << i;
    }
    for (int i = 0; i < kTrans; ++i) {
        EXPECT_EQ(transWatches[i].late.load(), 0) << "conversion " << i;
    }
    int heard = 0;
    for (const Watch &w : downloadWatches) {
        heard += w.heard.load();
    }
    // Without this, the zero late counts would also hold if no report had ever arrived.
    EXPECT_GT(heard, 0);
}

// A picture request whose notification blocks until released; what it saw lands in the test's own flags.
struct Gate {
    std::atomic<bool> entered{false};
    std::atomic<bool> release{false};
    std::atomic<bool> gone{false};
    std::atomic<bool> sawGone{false};
    // Starts at -1 to tell a notification that never got this far from one that brought no
    // pictures.
    std::atomic<int> count{-1};
};

// Its flags live in the Gate, outside the object, so the test can read them after the destruction.
class BlockingPictures : public WEventPictureDownload {
public:
    explicit BlockingPictures(Gate &g) : gate(g) {}
    ~BlockingPictures() {
        // Has to wait for a running notification; only then may gone be set and the members below
        // be destroyed.
        cancelDown();
        gate.gone = true;
    }
    void onRequestFinished(const std::string &, std::vector<win::ImageDataInfo> pictures) override {
        gate.entered = true;
        while (!gate.release.load()) {
            std::this_thread::yield();
        }
        // The pictures and the object's own members are alive until it returns.
        gate.count = static_cast<int>(pictures.size());
        gate.sawGone = gate.gone.load();
        // Writes to a member of the derived class after the wait, so the object's memory is really
        // used at that point.
        seen = pictures.empty() ? 0 : pictures[0].data[0];
    }
    Gate &gate;
    int seen = 0;
};

TEST_F(DownloadThreads, APictureObjectDestroyedDuringItsNotificationWaitsForIt) {
    const std::string path = std::string(::testing::TempDir()) + "/blocking.jpg";
    {
        // The inner block closes the file, so its bytes are on disk before the report names it.
        // The text lies between the JPEG start and end markers and counts as one picture.
        std::ofstream out(path, std::ios::binary);
        out << "\xff\xd8 not much of a picture \xff\xd9";
    }
    Gate gate;
    auto request = std::make_unique<BlockingPictures>(gate);
    request->downAlarmPicture("D1", "f1", "2024-05-01 10:00:00", false);
    const uint32_t id = static_cast<uint32_t>(orvtest::LastId());
    std::thread media = Named("media", [&] { nqd::downloads::fireFileHere(id, path.c_str(), 0); });
    // Makes sure the destruction begins during the notification and not before it.
    while (!gate.entered.load()) {
        std::this_thread::yield();
    }
    std::atomic<bool> destroyed{false};
    // Runs on its own thread because the destruction blocks until release is set, which the test
    // thread does below.
    std::thread control = Named("control", [&] {
        request.reset();
        destroyed = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(destroyed.load()) << "the destructor returned while the notification ran";
    // Must come before the joins: the media thread spins on this flag and the control thread waits
    // for the media thread.
    gate.release = true;
    control.join();
    media.join();
    EXPECT_TRUE(destroyed.load());
    EXPECT_EQ(gate.count.load(), 1);
    EXPECT_FALSE(gate.sawGone.load()) << "the derived part went while its notification ran";
}

}  // namespace
