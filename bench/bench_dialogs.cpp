// Toasts posted from a library thread: from postTip on a plain std::thread until the toast is shown on the GUI
// thread, beside a bare queued QMetaObject::invokeMethod round trip to the GUI thread measured the same way.
// Offscreen. The figure: the toast's p99 stays within twice the bare p99.
// Opening the group dialog on a model of 200 groups of 50 devices (constructor, first show and paint) over the SDK
// double: under 150 ms; the check-box icons come from ResUtils's cache, rendered once per name and state.
//
//   build/bench/bench_dialogs
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QMetaObject>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include <QTemporaryDir>
#include <string>

#include "Dialog/GroupDetailedDialog.h"
#include "Dialog/MsgTipToast.h"
#include "Dialog/TipToastTool.h"
#include "Info/GroupInfo.h"
#include "Manager/ConfigManager.h"
#include "Manager/DeviceManager.h"
#include "Manager/GroupManager.h"
#include "Utils/FileUtils.h"
#include "Utils/JsonUtils.h"
#include "nimbal_double.h"
#include "nimbal_double_device.h"
#include "nimbal_double_stores.h"

namespace {

QWidget *g_window = nullptr;

// Marks the moment a toast becomes visible.
class ShowWatch : public QObject {
public:
    std::atomic<qint64> shownAt{0};
    QElapsedTimer *clock = nullptr;
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Show && qobject_cast<MsgTipToast *>(watched)) shownAt = clock->nsecsElapsed();
        return false;
    }
};

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// One timed trip: `send` runs on a fresh library thread; the GUI thread waits until `arrived` says it is done.
template <typename Send, typename Arrived>
double trip(QElapsedTimer &clock, Send send, Arrived arrived) {
    const qint64 start = clock.nsecsElapsed();
    std::thread t(send);
    t.join();
    qint64 end = 0;
    while (!(end = arrived())) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    return double(end - start) / 1e3;  // microseconds
}

void report(benchmark::State &state, const std::vector<double> &us) {
    state.counters["p50_us"] = percentile(us, 0.50);
    state.counters["p99_us"] = percentile(us, 0.99);
}

void BM_BareQueuedRoundTrip(benchmark::State &state) {
    QElapsedTimer clock;
    clock.start();
    std::vector<double> us;
    std::atomic<qint64> handled{0};
    for (auto _ : state) {
        handled = 0;
        us.push_back(trip(
            clock,
            [&] {
                QMetaObject::invokeMethod(
                    g_window, [&] { handled = clock.nsecsElapsed(); }, Qt::QueuedConnection);
            },
            [&] { return handled.load(); }));
    }
    report(state, us);
}

void BM_PostTipUntilShown(benchmark::State &state) {
    QElapsedTimer clock;
    clock.start();
    ShowWatch watch;
    watch.clock = &clock;
    qApp->installEventFilter(&watch);
    std::vector<double> us;
    int n = 0;
    for (auto _ : state) {
        watch.shownAt = 0;
        us.push_back(trip(
            clock, [&] { TipToastTool::postTip(QStringLiteral("toast %1").arg(n++), g_window); },
            [&] { return watch.shownAt.load(); }));
        state.PauseTiming();
        qDeleteAll(g_window->findChildren<MsgTipToast *>());
        state.ResumeTiming();
    }
    qApp->removeEventFilter(&watch);
    report(state, us);
}

// 200 local groups (the default one and 1001 to 1199) of 50 cameras each, all of user U.
void loadGroupModel() {
    nqd::reset();
    nqd::clearDevices();
    std::string error;
    nqd::setUserToken("TOKEN");
    nqd::setOwnerAccount(R"({"acUserId":"U"})", &error);
    std::string devices;
    QMap<QString, int> assignments;
    for (int i = 0; i < 200 * 50; ++i) {
        const std::string id = "D" + std::to_string(100000 + i);
        devices += (i ? "," : "") + std::string(R"({"uiUseFlag":1,"acDid":")") + id + "\"}";
        nqd::setDeviceInfo(id, R"({"DevName":"Camera )" + std::to_string(i) + R"(","GroupId":"g1"})", &error);
        nqd::setCamera(id, 0, R"({"StreamCount":1})", &error);
        assignments.insert(QString::fromStdString(id), 1000 + i / 50);
    }
    nqd::setGroups(R"([{"uiUseFlag":1,"acGroupId":"g1","acOwnerId":"U","struDevList":[)" + devices + "]}]", &error);
    QList<GroupInfo> groups;
    for (int g = 0; g < 200; ++g) groups << GroupInfo{1000 + g, QStringLiteral("Group %1").arg(g)};
    GroupManager::release();
    DeviceManager::release();
    FileUtils::write(ConfigManager::instance()->getGroupDataFile(), JsonUtils::writeGroupData(groups));
    FileUtils::write(ConfigManager::instance()->getDeviceDataFile(), JsonUtils::writeDeviceData(assignments));
    DeviceManager::instance();
}

void BM_OpenGroupDialog(benchmark::State &state) {
    loadGroupModel();
    for (auto _ : state) {
        auto *dialog = new GroupDetailedDialog(1100);
        dialog->show();
        dialog->grab();  // the first paint of every visible child
        // Closing and freeing its 10,000 buttons is not part of opening it.
        state.PauseTiming();
        delete dialog;
        state.ResumeTiming();
    }
    state.counters["groups"] = GroupManager::instance()->getGroupList().size();
    state.counters["devices"] = DeviceManager::instance()->getDeviceList().size();
}

BENCHMARK(BM_BareQueuedRoundTrip)->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PostTipUntilShown)->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenGroupDialog)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The model's files go to a folder of the run's own.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toUtf8());
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Tamsa");
    QCoreApplication::setApplicationName("OrvelPro");
    TipToastTool::instance();
    QWidget window;
    window.resize(640, 480);
    window.show();
    g_window = &window;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
