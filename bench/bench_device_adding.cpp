// The licence import's reader and the tour device list, each beside its baseline in the same run (release tree, by
// hand: build/bench/bench_device_adding):
//   SheetReader: column A of a 100,000-row workbook of shared strings (a header and 99,999 codes), under 250 ms and
//   within 5x UnzipToNull
//   (`unzip -p codes.xlsx xl/sharedStrings.xml xl/worksheets/sheet1.xml > /dev/null` on the same file).
//   TourList* over a model of 10,000 devices: reload and show a page of 50 rows under 20 ms, change page under
//   10 ms, select-all on a page of 50 under 5 ms; BareListWidget gives a QListWidget 50 item widgets.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdlib>
#include <string>

#include "bench_qt_home.h"
#include "Manager/DeviceManager.h"
#include "Manager/GroupManager.h"
#include "Widget/IconButton.h"
#include "Widget/VideoTour/TourDeviceSelectionListWidget.h"
#include "nimbal_double.h"
#include "nimbal_double_device.h"
#include "nimbal_double_stores.h"
#include "orv_sheet.h"

namespace {
QString g_workbook;

void BM_SheetReader(benchmark::State &state) {
    for (auto _ : state) {
        const orv::sheet::ColumnResult result = orv::sheet::readFirstColumn(g_workbook);
        if (!result.ok() || result.texts.size() != 99999) state.SkipWithError("the workbook did not read");
        benchmark::DoNotOptimize(result.texts.size());
    }
}
BENCHMARK(BM_SheetReader)->Unit(benchmark::kMillisecond);

void BM_UnzipToNull(benchmark::State &state) {
    const std::string command =
        "unzip -p '" + g_workbook.toStdString() + "' xl/sharedStrings.xml xl/worksheets/sheet1.xml > /dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("unzip failed");
}
BENCHMARK(BM_UnzipToNull)->Unit(benchmark::kMillisecond);

// What the event loop does between two user actions, outside the timing: the posted layout and polish events, and
// the rows a page replaced (the view deletes them later). Without it the posted-event queue only grows.
void flushDeletes(benchmark::State &state) {
    state.PauseTiming();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
}

void loadCameras(int count) {
    nqd::reset();
    nqd::clearDevices();
    std::string error;
    nqd::setUserToken("TOKEN");
    nqd::setOwnerAccount(R"({"acUserId":"U"})", &error);
    std::string devices;
    for (int i = 0; i < count; ++i) {
        const std::string id = "D" + std::to_string(100000 + i);
        devices += (i ? "," : "") + std::string(R"({"uiUseFlag":1,"acDid":")") + id + "\"}";
        nqd::setCamera(id, 0, R"({"StreamCount":1})", &error);
    }
    nqd::setGroups(R"([{"uiUseFlag":1,"acGroupId":"g1","acOwnerId":"U","struDevList":[)" + devices + "]}]", &error);
    DeviceManager::release();
    GroupManager::release();
    DeviceManager::instance();
}

void BM_TourListReload(benchmark::State &state) {
    loadCameras(10000);
    TourDeviceSelectionListWidget list;
    list.pageSizeBox()->setCurrentIndex(3);  // 50 a page
    int filter = 0;
    for (auto _ : state) {
        // Every group and the default group hold the same 10,000 devices: each change reloads.
        list.setGroupFilter(filter);
        filter = filter == 0 ? 1000 : 0;
        if (list.rows().size() != 50) state.SkipWithError("no page of 50");
        flushDeletes(state);
    }
}
BENCHMARK(BM_TourListReload)->Unit(benchmark::kMillisecond);

void BM_TourListChangePage(benchmark::State &state) {
    loadCameras(10000);
    TourDeviceSelectionListWidget list;
    list.pageSizeBox()->setCurrentIndex(3);
    list.setGroupFilter(0);
    bool forward = true;
    for (auto _ : state) {
        if (forward)
            list.onNextPageBtnClicked();
        else
            list.onPrePageBtnClicked();
        forward = !forward;
        flushDeletes(state);
    }
}
BENCHMARK(BM_TourListChangePage)->Unit(benchmark::kMillisecond);

void BM_TourListSelectAll(benchmark::State &state) {
    loadCameras(10000);
    TourDeviceSelectionListWidget list;
    list.pageSizeBox()->setCurrentIndex(3);
    list.setGroupFilter(0);
    bool checked = true;
    for (auto _ : state) {
        list.onAllSelectBtnClicked(checked);
        checked = !checked;
        flushDeletes(state);
    }
}
BENCHMARK(BM_TourListSelectAll)->Unit(benchmark::kMillisecond);

void BM_BareListWidget(benchmark::State &state) {
    QListWidget list;
    for (auto _ : state) {
        list.clear();
        for (int i = 0; i < 50; ++i) {
            auto *row = new QWidget;
            auto *layout = new QHBoxLayout(row);
            layout->addWidget(new IconButton(row));
            for (int c = 0; c < 4; ++c) layout->addWidget(new QLabel(QString::number(i), row), 1);
            auto *item = new QListWidgetItem(&list);
            list.setItemWidget(item, row);
        }
        flushDeletes(state);
    }
}
BENCHMARK(BM_BareListWidget)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    benchqt::QuietApp app(argc, argv);
    g_workbook = app.filePath("codes.xlsx");
    if (QProcess::execute("/usr/bin/python3", {BENCH_MAKE_XLSX, "--codes", "99999", g_workbook}) != 0) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
