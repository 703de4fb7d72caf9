// The media classes across threads: a video thread pulling and decoding, readers under the frame lock, the open
// switch from another thread, status reports from the double's media thread and from inside the pull, and renders
// destroyed while reports run. Raced under TSan; ASan reads the same runs for use after free.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "WGPUDecoder.h"
#include "WMediaRender.h"
#include "WMediaRenderPrivate.h"
#include "WSdkHandlers.h"
#include "WVideoDecoder.h"
#include "render_test_util.h"

namespace {

using Codec = nqd::FrameSource::Codec;

const char kDevice[] = "DEV0000004";

TEST(RenderThreads, PullDecodeReadToggleAndReportTogether) {
    nqd::reset();
    nqd::media::reset();
    nqd::media::setStatusFunction(&orvel::handlers::OnPlayStatus);
    nqd::media::setDevice(kDevice, 0, 1, 2);
    Quil_TestSetPciPaths((rtest::TempDir() + "/no-adapters").c_str(), "");
    WGPUDecoder::instance()->closeHwDecode();
    std::string file = rtest::MakeH264("threads.h264", "320x180", 100);
    for (int idx : {0, 1}) {
        nqd::media::setSource(idx, file, Codec::H264, 25);
        nqd::media::setDescription(idx, rtest::Describe(2, 320, 180));
    }
    std::atomic<int> hookCalls{0};
    nqd::media::setPullHook([&](uint32_t playId) {
        int n = ++hookCalls;
        if (n % 37 == 0) {
            nqd::media::fireStatusHere(static_cast<int>(playId), 20, 0);
        } else if (n % 53 == 0) {
            nqd::media::fireStatusHere(static_cast<int>(playId), 10, -84);
        }
    });

    WMediaRender render(kDevice, win::PlayStreamLive);
    render.getPrivate()->setCodeStream(win::CodeStreamAuto);
    ASSERT_TRUE(render.startRealTimeStream());
    WVideoDecoder decoder(0);
    std::atomic<bool> stop{false};
    std::atomic<int> pictures{0};

    std::thread video([&] {
        for (int i = 0; i < 400 && !stop; ++i) {
            int pending = 0;
            int rc = decoder.parseVideoStream(render.getPrivate(), &pending, false);
            if (rc == 0) {
                ++pictures;
            } else if (rc == 3 || rc == 7) {
                render.getPrivate()->startRealTimeStream();  // as the player reopens a stalled stream
            }
            if (rc == 4 || rc == 3) {
                // The source ran dry or the stream is gone: start the file again.
                nqd::media::setSource(0, file, Codec::H264, 25);
            }
        }
        stop = true;
    });
    std::thread reader([&] {
        bool open = true;
        for (int i = 0; !stop; ++i) {
            std::shared_ptr<WVideoFrame> f = decoder.frame();
            f->lock();
            volatile char sum = 0;
            if (f->getYData() != nullptr) {
                sum = static_cast<char>(sum + f->getYData()[0] + f->getUData()[0]);
            }
            f->unlock();
            if (i % 50 == 0) {
                open = !open;
                decoder.setOpen(open);
            }
            std::this_thread::yield();
        }
        decoder.setOpen(true);
    });
    std::thread media([&] {
        while (!stop) {
            int id = render.getPrivate()->playId();
            nqd::media::fireStatus(id, 20, 0);
            nqd::media::fireStatus(id, 10, -84);
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    });
    video.join();
    reader.join();
    media.join();
    EXPECT_GT(hookCalls.load(), 0);
    render.stopStream();
    nqd::media::setPullHook(nullptr);
    Quil_TestSetPciPaths(nullptr, nullptr);
}

TEST(RenderThreads, ARenderDestroyedDuringABroadcastIsNotCalledAfterwards) {
    nqd::reset();
    nqd::media::reset();
    nqd::media::setStatusFunction(&orvel::handlers::OnPlayStatus);
    std::atomic<bool> stop{false};
    std::atomic<int> reports{0};
    std::thread media([&] {
        while (!stop) {
            // Every render's handler runs for every report; play id 1 is the first render's.
            nqd::media::fireStatusHere(1, 10, 0);
            ++reports;
        }
    });
    // Reports flow before the first render goes, so destructions meet running broadcasts.
    while (reports.load() == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (int i = 0; i < 200; ++i) {
        auto render = std::make_unique<WMediaRender>(kDevice, win::PlayStreamLive);
        render->startRealTimeStream();
        std::this_thread::yield();
        render.reset();
    }
    stop = true;
    media.join();
    EXPECT_GT(reports.load(), 0);
}

}  // namespace
