// Handlers firing at once from the SDK's threads while owners come and go (run under TSan; the ASan tree runs it too).
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "WCallbackCenter.h"
#include "WSdkHandlers.h"
#include "nimbal_double.h"

namespace {

using namespace orvel::handlers;

// Something like a view's media render: it listens to play status and is destroyed while reports still arrive.
class Render : public WCallbackObject {
public:
    // The fields are all set before the registration in the body, because a report on another
    // thread may enter onStatus() as soon as the id is in the map.
    Render(int id, std::atomic<int> *lateCalls, std::mutex *goneMutex, std::set<int> *gone)
        : id_(id), frames_(new std::atomic<int>(0)), lateCalls_(lateCalls), goneMutex_(goneMutex), gone_(gone) {
        WCallbackCenter::instance()->addCallback<WMediaPlayStatusCallback>(
            id_, WCallbackInterface<WMediaPlayStatusCallback>(this, [this](WCallback<WMediaPlayStatusCallback> r) {
                onStatus(r.data);
            }));
    }
    ~Render() {
        // The order matters: once the removal has returned, no report may still be in onStatus(),
        // and only then is the id marked as gone and frames_ freed. Marking the id earlier would
        // count a report that was still allowed as late.
        removeCallback();
        {
            std::lock_guard<std::mutex> lock(*goneMutex_);
            gone_->insert(id_);
        }
        delete frames_;
        frames_ = nullptr;
    }

private:
    void onStatus(const WMediaPlayStatusCallback &status) {
        {
            std::lock_guard<std::mutex> lock(*goneMutex_);
            // A report that gets here after the destructor marked the id is counted and leaves
            // before it touches frames_, so the test can fail on the count rather than on freed
            // memory.
            if (gone_->count(id_) != 0) {
                ++*lateCalls_;
                return;
            }
        }
        *frames_ += status.status;  // both report threads count here; a use after free if the render were gone
    }

    int id_;
    std::atomic<int> *frames_;
    std::atomic<int> *lateCalls_;
    std::mutex *goneMutex_;
    std::set<int> *gone_;
};

TEST(HandlerRaces, ARemovedPlayStatusFunctionIsNeverCalledAfterRemovalReturns) {
    std::atomic<bool> stop{false};
    std::atomic<int> lateCalls{0};
    std::mutex goneMutex;
    std::set<int> gone;
    std::thread media([&] {
        nqd::fireOn("media", [&] {
            while (!stop.load()) {
                OnPlayStatus(1, 1, 0);
            }
        });
    });
    std::thread transport([&] {
        nqd::fireOn("transport", [&] {
            while (!stop.load()) {
                OnPlayStatus(2, 1, 0);  // snapshots report on the transport thread
            }
        });
    });
    // Ids keep rising, 1200 in all, and are not reused: gone keeps the old ones, so a new render
    // under an old id would have its reports counted as late.
    int next = 1 << 28;
    for (int round = 0; round < 300; ++round) {
        std::vector<std::unique_ptr<Render>> renders;
        for (int i = 0; i < 4; ++i) {
            renders.emplace_back(new Render(next++, &lateCalls, &goneMutex, &gone));
        }
        std::this_thread::yield();
        renders.clear();
    }
    stop.store(true);
    media.join();
    transport.join();
    EXPECT_EQ(lateCalls.load(), 0);
}

TEST(HandlerRaces, OneShotAnswersArriveOnceWhileOwnersComeAndGo) {
    constexpr int kIds = 2000;
    const int base = 1 << 27;
    std::vector<std::atomic<int>> counts(kIds);
    WCallbackCenter *centre = WCallbackCenter::instance();
    for (int i = 0; i < kIds; ++i) {
        centre->addCallback<int>(base + i, WCallbackInterface<int>([&counts, i](WCallback<int>) { ++counts[i]; }));
    }
    std::atomic<bool> stop{false};
    std::atomic<int> statusSeen{0};
    WCallbackObject monitorOwner;
    centre->addCallback<WSeverStateCallback>(
        WMONITOR_SERVER_STATUS,
        WCallbackInterface<WSeverStateCallback>(&monitorOwner, [&](WCallback<WSeverStateCallback>) { ++statusSeen; }));

    // Two threads answer every id (each id twice), a third reports status and play status.
    auto answer = [&](const char *name, int from) {
        // name and from are copied, as the thread outlives this call; the rest is captured by
        // reference and lives until the joins below.
        return std::thread([&, name, from] {
            nqd::fireOn(name, [&] {
                for (int k = 0; k < kIds; ++k) {
                    // Both threads walk the whole range from different starts: with from 1000, k 0
                    // gives id base + 1000 and k 1000 wraps to base + 0. The later of the two
                    // answers for an id must find the entry gone.
                    OnCommonAnswer(static_cast<uint32_t>(base + (from + k) % kIds), 0);
                }
            });
        });
    };
    std::thread command = answer("command", 0);
    std::thread transport = answer("transport", kIds / 2);
    std::thread media([&] {
        nqd::fireOn("media", [&] {
            // At least 200 rounds run even if the answers are done early, so statusSeen cannot
            // stay 0 just because of timing.
            for (int n = 0; n < 200 || !stop.load(); ++n) {
                OnServerStatus(2, 0);
                OnPlayStatus(3, 4, 5);
            }
        });
    });
    // Meanwhile owners register and are removed, and play-status listeners come and go.
    std::thread churn([&] {
        int id = 1 << 26;
        while (!stop.load()) {
            // The owner lives for one round and goes out of scope with both registrations under
            // it. The functions capture nothing, so a delivery that overlaps with that touches no
            // state of the round.
            WCallbackObject owner;
            centre->addCallback<WMediaPlayStatusCallback>(
                id, WCallbackInterface<WMediaPlayStatusCallback>(&owner, [](WCallback<WMediaPlayStatusCallback>) {}));
            centre->addCallback<int>(id, WCallbackInterface<int>(&owner, [](WCallback<int>) {}));
            ++id;
        }
    });
    command.join();
    transport.join();
    stop.store(true);
    media.join();
    churn.join();
    for (int i = 0; i < kIds; ++i) {
        ASSERT_EQ(counts[i].load(), 1) << "id " << base + i;
    }
    EXPECT_GT(statusSeen.load(), 0);
    monitorOwner.removeCallback();
}

}  // namespace
