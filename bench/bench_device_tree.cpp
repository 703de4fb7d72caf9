// The live device tree over the SDK double, beside a bare QTreeWidget of 10,000 text items in the same run (release
// tree, by hand: build/bench/bench_device_tree). A model of 10,000 devices in 200 groups, 100 of them recorders of
// 4 channels: building the live tree (every group, the default one expanded), filtering it (searchDevice for a
// fragment of 100 names, then revealing the first hit in a collapsed group) and 10,000 on-line changes each under
// 50 ms; expanding a group of 50 devices under 16 ms. ModelGroupLists and ModelSearch show the model's own share.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <memory>
#include <string>

#include "bench_qt_home.h"
#include "Info/DeviceInfo.h"
#include "Manager/DeviceManager.h"
#include "Manager/GroupManager.h"
#include "Widget/DeviceTree/DeviceTreeWidget.h"
#include "nimbal_double.h"
#include "nimbal_double_device.h"
#include "nimbal_double_stores.h"

namespace {

QString idOf(int i) { return QString("D%1").arg(100000 + i); }

// 10,000 devices; every 100th a recorder of 4 channels; every 100th from the 50th named with "porch".
void loadModel() {
    nqd::reset();
    nqd::clearDevices();
    std::string error;
    nqd::setUserToken("TOKEN");
    nqd::setOwnerAccount(R"({"acUserId":"U"})", &error);
    std::string devices;
    for (int i = 0; i < 10000; ++i) {
        const std::string id = idOf(i).toStdString();
        devices += (i ? "," : "") + std::string(R"({"uiUseFlag":1,"acDid":")") + id + "\"}";
        const std::string name = (i % 100 == 50 ? "porch " : "cam ") + std::to_string(i);
        if (i % 100 == 0) {
            nqd::setDeviceInfo(id, R"({"DevType":4,"DevName":")" + name + "\"}", &error);
            nqd::setSubDevices(id, R"([{"ChannelNum":1},{"ChannelNum":2},{"ChannelNum":3},{"ChannelNum":4}])", &error);
        } else {
            nqd::setDeviceInfo(id, R"({"DevName":")" + name + "\"}", &error);
            nqd::setCamera(id, 0, R"({"StreamCount":1})", &error);
        }
    }
    nqd::setGroups(R"([{"uiUseFlag":1,"acGroupId":"g1","acOwnerId":"U","struDevList":[)" + devices + "]}]", &error);
    GroupManager::release();
    DeviceManager::release();
    DeviceManager *dm = DeviceManager::instance();
    // 199 local groups beside the default one, 50 devices each.
    QList<int> groups{GroupManager::getDefaultGroupId()};
    for (int g = 1; g < 200; ++g) {
        GroupInfo info;
        info.Name = QString("group %1").arg(g);
        GroupManager::instance()->addGroup(info);
        groups << info.Id;
    }
    for (int i = 0; i < 10000; ++i)
        if (i / 50 > 0) dm->switchGroup(idOf(i), groups.at(i / 50));
}

std::unique_ptr<DeviceTreeWidget> buildTree() {
    auto tree = std::make_unique<DeviceTreeWidget>(ReviewTree);
    for (const GroupInfo &g : GroupManager::instance()->getGroupList()) tree->addGroup(g);
    tree->onGroupExpandedChange(GroupManager::getDefaultGroupId(), true);
    return tree;
}

// What the model's per-group lists cost the build: every group's devices and count, as addGroup asks for them.
void BM_ModelGroupLists(benchmark::State &state) {
    for (auto _ : state)
        for (const GroupInfo &g : GroupManager::instance()->getGroupList()) {
            benchmark::DoNotOptimize(DeviceManager::instance()->getGroupDevices(g.Id));
            benchmark::DoNotOptimize(DeviceManager::instance()->getGroupDeviceCount(g.Id));
        }
}
BENCHMARK(BM_ModelGroupLists)->Unit(benchmark::kMillisecond);

// The model's half of the filter alone.
void BM_ModelSearch(benchmark::State &state) {
    for (auto _ : state) benchmark::DoNotOptimize(DeviceManager::instance()->searchDevice("porch", 0));
}
BENCHMARK(BM_ModelSearch)->Unit(benchmark::kMillisecond);

void BM_BareTree(benchmark::State &state) {
    for (auto _ : state) {
        QTreeWidget tree;
        QList<QTreeWidgetItem *> items;
        for (int i = 0; i < 10000; ++i) items << new QTreeWidgetItem(QStringList{idOf(i)});
        tree.addTopLevelItems(items);
    }
}
BENCHMARK(BM_BareTree)->Unit(benchmark::kMillisecond);

void BM_BuildLiveTree(benchmark::State &state) {
    for (auto _ : state) {
        auto tree = buildTree();
        state.PauseTiming();
        tree.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BuildLiveTree)->Unit(benchmark::kMillisecond);

void BM_FilterAndReveal(benchmark::State &state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto tree = buildTree();
        state.ResumeTiming();
        const QList<DeviceInfo *> hits = DeviceManager::instance()->searchDevice("porch", 0);
        QString first;
        for (DeviceInfo *d : hits)  // the first hit outside the default group, which is expanded
            if (d->getGroupId() != GroupManager::getDefaultGroupId()) {
                first = d->getDeviceId();
                break;
            }
        tree->onDeviceViewSelected(first);
        benchmark::DoNotOptimize(tree->selectedRow());
        state.PauseTiming();
        tree.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FilterAndReveal)->Unit(benchmark::kMillisecond);

void BM_OnlineChanges(benchmark::State &state) {
    auto tree = buildTree();
    int round = 0;
    for (auto _ : state) {
        for (int i = 0; i < 10000; ++i) tree->onDeviceOnlineStateChange(idOf(i), (i + round) % 2 ? 1 : 2);
        ++round;
    }
}
BENCHMARK(BM_OnlineChanges)->Unit(benchmark::kMillisecond);

void BM_ExpandGroupOf50(benchmark::State &state) {
    const int gId = GroupManager::instance()->getGroupList().at(7).Id;
    for (auto _ : state) {
        state.PauseTiming();
        auto tree = buildTree();
        state.ResumeTiming();
        tree->onGroupExpandedChange(gId, true);
        state.PauseTiming();
        tree.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ExpandGroupOf50)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    benchqt::QuietApp app(argc, argv);
    loadModel();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
