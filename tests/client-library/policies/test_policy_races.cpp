// The two-step requests (a preset with its picture upload, a sound file with its download notice) while their
// answers come on two SDK threads and the caller's owner is destroyed on a third: at most one result per request,
// nothing after the owner is gone, and no data race (run under TSan).
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "WDevice.h"
#include "WPtzOption.h"
#include "policy_test_util.h"

namespace {

using ptest::kDev;

class PolicyRaces : public ptest::PolicyTest {};

TEST_F(PolicyRaces, AnswersOnTwoThreadsOwnerGoneOnAThird) {
    Ptz(R"({"SetPresetAbility": 1, "struPresetList": []})");
    WPtzOption ptz(kDev, 0);
    WDevice device(kDev);
    for (int round = 0; round < 200; ++round) {
        nqd::reset();
        auto gone = std::make_unique<WCallbackObject>();
        std::atomic<int> presetResults{0};
        std::atomic<int> soundResults{0};
        std::atomic<bool> ownerGone{false};
        std::atomic<int> afterGone{0};
        auto count = [&](std::atomic<int> &n) {
            return [&](WCallback<int>) {
                ++n;
                if (ownerGone.load()) ++afterGone;
            };
        };
        // Preset: A 1, upload B 2. Sound: its notice 3, upload 4.
        ptz.addPtzPresetPoint("door", "/tmp/pic.jpg", WCallbackInterface<int>(gone.get(), count(presetResults)));
        device.uploadSound2Device("/tmp/ring.wav", WCallbackInterface<int>(gone.get(), count(soundResults)));
        std::thread ptzAnswers([] {
            UploadEnd(2, 0, "pic");
            Answer(1, 0);
        });
        std::thread soundAnswers([] {
            UploadEnd(4, 0, "file");
            Answer(3, 0);
        });
        std::thread owner([&] {
            // The library guarantees nothing is delivered once removeCallback has returned.
            gone->removeCallback();
            ownerGone = true;
            gone.reset();
        });
        ptzAnswers.join();
        soundAnswers.join();
        owner.join();
        EXPECT_LE(presetResults.load(), 1) << round;
        EXPECT_LE(soundResults.load(), 1) << round;
        EXPECT_EQ(afterGone.load(), 0) << round;
        EXPECT_LE(nqd::calls("NQ_AddPeerPtzPresetPoint").size(), 1u);
        EXPECT_LE(nqd::calls("NQ_NoticeDevDownloadSound").size(), 1u);
        for (int id = 1; id <= 4; ++id) {
            WCallbackCenter::instance()->map<int>().remove(id);
            WCallbackCenter::instance()->map<std::string>().remove(id);
        }
    }
}

}  // namespace
