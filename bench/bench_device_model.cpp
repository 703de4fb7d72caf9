// The device model over the SDK double, each figure beside its baseline in the same run (release tree, by hand:
// build/bench/bench_device_model):
//   InitData/10000 (100 recorders of 8 channels) against BareObjects/10000 (QObjects with two single-shot timers
//   each): within 3x. Search and GroupIds on that model: under 5 ms each. ConvertEvents/10000: one answer of 10,000
//   events converted within 100 ms. GetEventList over 100 devices: within 5 ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <string>

#include "bench_qt_home.h"
#include "Info/DeviceInfo.h"
#include "Manager/AlarmEventManager.h"
#include "Manager/DeviceManager.h"
#include "Manager/GroupManager.h"
#include "nimbal_double.h"
#include "nimbal_double_device.h"
#include "nimbal_double_stores.h"

namespace {

// Fills the SDK double with one group of 10,000 devices, D100000 to D109999. Every hundredth, from
// i = 0 to 9900, is given a device record and eight channels, which makes 100 recorders; the other
// 9,900 each get a camera at index 0. The managers are not touched, so a caller that needs them to
// start from this account must release them itself.
void loadLargeAccount() {
    nqd::reset();
    nqd::clearDevices();
    std::string error;
    nqd::setUserToken("TOKEN");
    nqd::setOwnerAccount(R"({"acUserId":"U"})", &error);
    std::string devices;
    for (int i = 0; i < 10000; ++i) {
        const std::string id = "D" + std::to_string(100000 + i);
        // The raw string stops inside the acDid value, and the id and the closing quote and brace
        // finish it, as in {"uiUseFlag":1,"acDid":"D100000"}. The comma goes before each entry
        // except the first, so the joined text fits between the array brackets below.
        devices += (i ? "," : "") + std::string(R"({"uiUseFlag":1,"acDid":")") + id + "\"}";
        if (i % 100 == 0) {
            nqd::setDeviceInfo(id, R"({"DevType":4})", &error);
            nqd::setSubDevices(id, R"([{"ChannelNum":1},{"ChannelNum":2},{"ChannelNum":3},{"ChannelNum":4},
                {"ChannelNum":5},{"ChannelNum":6},{"ChannelNum":7},{"ChannelNum":8}])",
                               &error);
        } else {
            nqd::setCamera(id, 0, R"({"StreamCount":1})", &error);
        }
    }
    nqd::setGroups(R"([{"uiUseFlag":1,"acGroupId":"g1","acOwnerId":"U","struDevList":[)" + devices + "]}]", &error);
}

void BM_BareObjects(benchmark::State &state) {
    for (auto _ : state) {
        std::vector<QObject *> objects;
        objects.reserve(size_t(state.range(0)));
        for (int i = 0; i < state.range(0); ++i) {
            auto *o = new QObject;
            QTimer::singleShot(2000, o, [] {});
            QTimer::singleShot(7000, o, [] {});
            objects.push_back(o);
        }
        // Only creating the objects and starting their timers is measured. Deleting them each
        // round, with the clock stopped, keeps one round's objects from adding to the next.
        state.PauseTiming();
        qDeleteAll(objects);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BareObjects)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_InitData(benchmark::State &state) {
    loadLargeAccount();
    for (auto _ : state) {
        state.PauseTiming();
        // Both managers go before each timed step, so instance() has to build the model anew
        // instead of returning the one from the last round.
        DeviceManager::release();
        GroupManager::release();
        state.ResumeTiming();
        benchmark::DoNotOptimize(DeviceManager::instance()->getDeviceList().size());
    }
    DeviceManager::release();
}
// The argument only gives the row the same /10000 label as its baseline. The function never reads
// it, and the device count is fixed in loadLargeAccount.
BENCHMARK(BM_InitData)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_SearchAndGroupIds(benchmark::State &state) {
    loadLargeAccount();
    // Drops a model that may be left from an earlier benchmark, so the searches run on the account
    // just loaded. Building the new one happens before the loop and is not timed.
    DeviceManager::release();
    DeviceManager *dm = DeviceManager::instance();
    for (auto _ : state) {
        // One iteration makes both calls, so the reported time is their sum, to be held against
        // two limits of 5 ms.
        benchmark::DoNotOptimize(dm->searchDevice("7", 0).size());
        benchmark::DoNotOptimize(dm->getGroupDeviceIdList(1000).size());
    }
    DeviceManager::release();
}
BENCHMARK(BM_SearchAndGroupIds)->Unit(benchmark::kMillisecond);

void BM_ConvertEvents(benchmark::State &state) {
    std::vector<win::DeviceEventInfo> records(size_t(state.range(0)));
    for (size_t i = 0; i < records.size(); ++i) {
        // The ids run from E0 to E9999, so no two records of the answer share one.
        records[i].eid = "E" + std::to_string(i);
        records[i].eventId = 100000;
        records[i].createTime = "2026-12-17 08:00:00";
    }
    AlarmEventManager *am = AlarmEventManager::instance();
    const QDate day(2026, 12, 17);
    for (auto _ : state) {
        state.PauseTiming();
        // The previous round's events are cleared and the day is requested again before the clock
        // restarts, so each round stores the whole answer afresh. The generation is read only in
        // the storeAnswer call, after these steps, and is therefore the current one.
        am->clearData();
        DeviceManager::release();
        am->requestEventList(day);  // no devices: only the day is chosen
        state.ResumeTiming();
        am->storeAnswer("D1", day, am->generation(), 30, "Stranger", records);
    }
}
BENCHMARK(BM_ConvertEvents)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_GetEventList(benchmark::State &state) {
    AlarmEventManager *am = AlarmEventManager::instance();
    const QDate day(2026, 12, 17);
    am->clearData();
    am->requestEventList(day);
    QStringList ids;
    for (int d = 0; d < 100; ++d) {
        std::vector<win::DeviceEventInfo> records(50);
        for (size_t i = 0; i < records.size(); ++i) {
            // Steps of 100 with 50 records per device keep the ids apart: device 3 has E300 to
            // E349 and device 4 starts at E400. More than 100 records per device would make them
            // overlap.
            records[i].eid = "E" + std::to_string(d * 100 + int(i));
            records[i].createTime = "2026-12-17 08:00:00";
        }
        const QString id = QString("D%1").arg(d);
        ids << id;
        am->storeAnswer(id, day, am->generation(), 30, "Stranger", records);
    }
    // All 5,000 events are stored before the loop, so only the lookup over the 100 ids is timed.
    for (auto _ : state) benchmark::DoNotOptimize(am->getEventList(ids).size());
}
BENCHMARK(BM_GetEventList)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) {
    // Made before the benchmarks run and kept until main returns, since the single-shot timers
    // depend on Qt's event dispatcher in this thread.
    benchqt::QuietApp app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
