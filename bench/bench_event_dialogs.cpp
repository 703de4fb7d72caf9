// The event download grid over 2000 cached events of the SDK double, offscreen: opening it (constructor, first
// show and paint of its first 20 tiles) and adding each further page of 20 (built and painted), beside a bare
// QGridLayout of 20 QPushButtons built and painted the same way. Figures: opening under 50 ms, a page under 20 ms,
// each within 3x the bare grid; only shown tiles ask for their picture ("pictures" per open, from the double's
// journal). And a progress notice refreshing its row of a 200-task download details list: under 0.2 ms.
//
//   build/bench/bench_event_dialogs
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QGridLayout>
#include <QPushButton>
#include <QTemporaryDir>

#include "bench_qt_home.h"
#include "Dialog/DownloadDetailsDialog.h"
#include "Dialog/EventVideoDownloadDialog.h"
#include "Info/MediaDownloadInfo.h"
#include "Info/RecordVideoInfo.h"
#include "Manager/MediaVideoDownloadManager.h"
#include "Manager/RecordPlayVideoManager.h"
#include "record_answers.h"

namespace {

const QDate kDay(2024, 5, 1);
const QString kDev = "R1_1";

int pictureRequests() { return int(nqd::calls("NQ_DownOneCloudJpgFile").size()); }

// A recording over the whole day and 2000 events 20 s apart from 00:10.
void cacheDay() {
    rec::freshAccount();
    RecordPlayVideoManager *pm = RecordPlayVideoManager::instance();
    pm->getRecordVideoList(kDev, kDay);
    pm->getEventVideoList(kDev, kDay, -1);
    rec::answerSlices(rec::lastRequestFor("NQ_GetPeerRecordSliceList", kDev),
                      "[" + rec::slice(kDay, "00:00:00", 86399) + "]");
    rec::answerSlices(rec::lastRequestFor("NQ_GetCloudMediaSliceList", kDev), "[]");
    std::string events = "[";
    for (int i = 0; i < 2000; ++i) {
        const QString time = QTime(0, 10).addSecs(20 * i).toString("HH:mm:ss");
        events += (i ? "," : "") + rec::cloudEvent(("e" + std::to_string(i)).c_str(), 100000, kDay, qPrintable(time));
    }
    rec::answerEvents(rec::lastRequestFor("NQ_GetCloudEventList", kDev), events + "]");
    rec::settle();
}

void BM_BareGrid20(benchmark::State &state) {
    for (auto _ : state) {
        QWidget host;
        host.resize(1350, 700);
        auto *grid = new QGridLayout(&host);
        for (int i = 0; i < 20; ++i) grid->addWidget(new QPushButton(QString::number(i)), i / 5, i % 5);
        host.show();
        host.grab();
    }
}

void BM_OpenEventDialog(benchmark::State &state) {
    cacheDay();
    int asked = 0, opened = 0;
    for (auto _ : state) {
        const int before = pictureRequests();
        auto *dialog = new EventVideoDownloadDialog(kDev, kDay);
        dialog->show();
        dialog->grab();
        state.PauseTiming();
        asked += pictureRequests() - before;
        ++opened;
        delete dialog;
        state.ResumeTiming();
    }
    state.counters["pictures"] = double(asked) / opened;
}

void BM_NextEventPage(benchmark::State &state) {
    cacheDay();
    auto *dialog = new EventVideoDownloadDialog(kDev, kDay);
    dialog->show();
    dialog->grab();
    // A page as the user gets it: built, laid out and the dialog's window repainted (a grab() would walk every
    // tile, shown or scrolled away, on each call).
    for (auto _ : state) {
        dialog->loadData();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        dialog->repaint();
    }
    state.counters["tiles"] = dialog->tiles().size();
    delete dialog;
}

void BM_DetailsRowRefresh(benchmark::State &state) {
    rec::freshAccount();
    MediaVideoDownloadManager *manager = MediaVideoDownloadManager::instance();
    for (int n = 0; n < 200; ++n) {
        RecordVideoInfo r;
        r.deviceId = "C1";
        r.playType = win::PlayStreamRecord;
        r.startTime = QDateTime(kDay, QTime(0, 0)).addSecs(300 * n);
        r.endTime = r.startTime.addSecs(60);
        manager->addDownloadItem("C1", r, "/tmp/out");
    }
    DownloadDetailsDialog dialog;
    dialog.show();
    const QList<MediaDownloadInfo *> tasks = manager->getTaskList();
    int i = 0;
    for (auto _ : state) dialog.onDownloadProgressChange(tasks.at(i++ % tasks.size())->getId());
    state.counters["rows"] = tasks.size();
    for (MediaDownloadInfo *task : manager->getTaskList()) manager->removeTask(task->getId());
}

BENCHMARK(BM_BareGrid20)->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenEventDialog)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NextEventPage)->Iterations(90)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetailsRowRefresh)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) {
    rec::pinTimeZone();
    benchqt::QuietApp app(argc, argv);
    QCoreApplication::setOrganizationName("Tamsa");
    QCoreApplication::setApplicationName("OrvelPro");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
