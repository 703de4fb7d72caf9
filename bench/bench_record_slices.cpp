// The list rules of a device's day and one record-list answer, each beside its baseline in the same run (release
// tree, by hand, one core: taskset -c 2 build/bench/bench_record_slices):
//   DayRules: for one day of 10,000 segments per source, merging both lists, combining them, clipping to a 6-hour
//   range and 1,000 at-or-after look-ups: at most 10 ms together and at most 4x BareSort, a std::sort by start of
//   the same 20,000 records. DayRulesShuffled is the same from lists out of order.
//   SliceAnswerLibrary and SliceAnswerGui: one answer of 200 slice nodes turned into segments and merged (the
//   library thread's half), then stored, combined and announced (the GUI thread's half): at most 0.5 ms each.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <time.h>

#include "bench_qt_home.h"
#include "Manager/DeviceManager.h"
#include "Manager/GroupManager.h"
#include "Manager/RecordPlayVideoManager.h"
#include "Manager/RecordSliceRules.h"
#include "Manager/RecordVideoManager.h"
#include "record_answers.h"

namespace {

const QDate kDay(2024, 5, 1);

// 10,000 segments of a source over the day, in order: 6-s recordings 8.64 s apart, the cloud's shifted by 3 s so
// that the two overlap everywhere and every rule has work.
QList<RecordVideoInfo> daySource(win::PlayStreamType type, int offset_s) {
    QList<RecordVideoInfo> list;
    const QDateTime midnight(kDay, QTime(0, 0));
    for (int i = 0; i < 10000; ++i) {
        RecordVideoInfo s;
        s.deviceId = "D1";
        s.playType = type;
        s.startTime = midnight.addSecs(i * 864 / 100 + offset_s);
        s.endTime = s.startTime.addSecs(6);
        list << s;
    }
    return list;
}

void runRules(benchmark::State &state, bool shuffled) {
    QList<RecordVideoInfo> device = daySource(win::PlayStreamRecord, 0), cloud = daySource(win::PlayStreamCloud, 3);
    if (shuffled) {
        std::mt19937 random(7);
        std::shuffle(device.begin(), device.end(), random);
        std::shuffle(cloud.begin(), cloud.end(), random);
    }
    const QDateTime from(kDay, QTime(6, 0)), to(kDay, QTime(12, 0));
    std::vector<QDateTime> moments;
    for (int i = 0; i < 1000; ++i) moments.push_back(QDateTime(kDay, QTime(0, 0)).addSecs(i * 86));
    for (auto _ : state) {
        const QList<RecordVideoInfo> d = RecordSliceRules::merge(device), c = RecordSliceRules::merge(cloud);
        const QList<RecordVideoInfo> both = RecordSliceRules::combine(d, c);
        benchmark::DoNotOptimize(RecordSliceRules::clip(both, from, to).size());
        RecordVideoInfo out;
        int found = 0;
        for (const QDateTime &m : moments) found += RecordSliceRules::findAtOrAfter(both, m, &out);
        benchmark::DoNotOptimize(found);
    }
}

void BM_BareSort(benchmark::State &state) {
    std::vector<RecordVideoInfo> records;
    for (const auto &list : {daySource(win::PlayStreamRecord, 0), daySource(win::PlayStreamCloud, 3)})
        for (const RecordVideoInfo &s : list) records.push_back(s);
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<RecordVideoInfo> copy = records;
        state.ResumeTiming();
        std::sort(copy.begin(), copy.end(),
                  [](const RecordVideoInfo &a, const RecordVideoInfo &b) { return a.startTime < b.startTime; });
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_BareSort)->Unit(benchmark::kMillisecond);

void BM_DayRules(benchmark::State &state) { runRules(state, false); }
BENCHMARK(BM_DayRules)->Unit(benchmark::kMillisecond);
void BM_DayRulesShuffled(benchmark::State &state) { runRules(state, true); }
BENCHMARK(BM_DayRulesShuffled)->Unit(benchmark::kMillisecond);

// ---- one answer of 200 slices through a worker of the record data manager ----


stru_QUIL_LIST *twoHundredSlices() {
    std::string json = "[";
    for (int i = 0; i < 200; ++i) {
        const QString start = QDateTime(kDay, QTime(0, 0)).addSecs(i * 400).toString("yyyy-MM-dd HH:mm:ss");
        json += (i ? "," : "") + std::string("{\"StartTime\":\"") + start.toStdString() + "\",\"Duration\":" +
                std::to_string(i % 3 == 0 ? 399 : 300) + "}";
    }
    std::string error;
    return nqd::fillList(rec::sliceType(), json + "]", &error);
}

void loadAccount() {
    nqd::reset();
    nqd::setJournalling(false);
    std::string error;
    nqd::setUserToken("TOKEN");
    nqd::setOwnerAccount(R"({"acUserId":"U"})", &error);
    nqd::setGroups(R"([{"uiUseFlag":1,"acGroupId":"g1","acOwnerId":"U","struDevList":[{"uiUseFlag":1,"acDid":"R1"}]}])",
                   &error);
    nqd::setDeviceInfo("R1", R"({"DevName":"Recorder","DevType":4,"GroupId":"g1"})", &error);
    nqd::setSubDevices("R1", R"([{"ChannelNum":1,"State":1}])", &error);
    GroupManager::release();
    DeviceManager::release();
    DeviceManager::instance();
}

// A fresh request of the day on the manager's device worker; its request id. The journal is off while measuring,
// so the first call finds, with it on, how far past the counter's next id the request's own id lies; the path
// draws the same ids every time.
uint32_t askDay() {
    static int offset = -1;
    RecordPlayVideoManager *pm = RecordPlayVideoManager::instance();
    pm->reset();
    if (offset < 0) nqd::setJournalling(true);
    const uint32_t base = nqd::NextId();
    pm->getRecordVideoList("R1_1", kDay);
    if (offset < 0) {
        offset = rec::lastRequestFor("NQ_GetPeerRecordSliceList", "R1_1") - int(base);
        nqd::setJournalling(false);
    }
    return base + uint32_t(offset);
}

void BM_SliceAnswerLibrary(benchmark::State &state) {
    loadAccount();
    stru_QUIL_LIST *slices = twoHundredSlices();
    for (auto _ : state) {
        state.PauseTiming();
        const uint32_t id = askDay();
        state.ResumeTiming();
        orvel::handlers::OnSliceAnswer(id, slices, 0);
        state.PauseTiming();
        QCoreApplication::sendPostedEvents();
        state.ResumeTiming();
    }
    if (RecordPlayVideoManager::deviceRecordWorker()->getRecordVideoList("R1_1", kDay).isEmpty())
        state.SkipWithError("the answer was not stored");
    nqd::freeList(rec::sliceType(), slices);
    RecordPlayVideoManager::destroyInstance();
}
BENCHMARK(BM_SliceAnswerLibrary)->Unit(benchmark::kMicrosecond);

void BM_SliceAnswerGui(benchmark::State &state) {
    loadAccount();
    stru_QUIL_LIST *slices = twoHundredSlices();
    int stored = 0;
    QObject receiver;
    QObject::connect(RecordPlayVideoManager::instance(), &RecordPlayVideoManager::sendRecordVideoUpdate, &receiver,
                     [&] { ++stored; });
    for (auto _ : state) {
        state.PauseTiming();
        const uint32_t id = askDay();
        orvel::handlers::OnSliceAnswer(id, slices, 0);
        state.ResumeTiming();
        QCoreApplication::sendPostedEvents();
    }
    if (stored != int(state.iterations())) state.SkipWithError("an answer was not announced");
    if (RecordPlayVideoManager::instance()->getRecordVideoList("R1_1", kDay).isEmpty())
        state.SkipWithError("the day holds no segment");
    nqd::freeList(rec::sliceType(), slices);
    RecordPlayVideoManager::destroyInstance();
}
BENCHMARK(BM_SliceAnswerGui)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) {
    rec::pinTimeZone();
    benchqt::QuietApp app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
