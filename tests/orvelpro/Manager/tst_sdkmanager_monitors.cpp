// The library's pushed events as the windows see them: which SdkManager signal each gives, on which thread, the
// group-update debounce, and the log levels.
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>

#include <atomic>
#include <thread>
#include <vector>

#include "GuiThreadRecorder.h"
#include "Manager/DeviceManager.h"
#include "Manager/NetworkManager.h"
#include "Manager/SdkManager.h"
#include "double_stack.h"
#include "orvtest.h"

using namespace orvel::handlers;

namespace {
// Runs fn on the double's thread named transport. The tests compare counts straight after it, so
// they rely on fn having finished when this returns.
void onTransport(const std::function<void()> &fn) { nqd::fireOn("transport", fn); }
}  // namespace

// The tests call the library's handler functions from the transport thread and watch the signals
// of the one shared SdkManager. GuiThreadRecorder tells on which thread each signal was emitted,
// while QSignalSpy keeps the arguments. State such as the last server status lives on from test to
// test.
class TestSdkManagerMonitors : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        nqd::reset();
        SdkManager::instance()->initSdk();
    }

    void serverStatusTable() {
        struct Case {
            int status, code;
            int finished, logout, statusAfter;
        };
        // Columns are status, code, finished, logout and the status kept. Status 4 with code 0
        // gives the finish signal, again when repeated. Code 2008 gives the logout signal whatever
        // the status, even 4. Row {3, 1169} gives no signal, yet 3 is still stored.
        const Case cases[] = {{4, 0, 1, 0, 4}, {4, 0, 1, 0, 4}, {4, 2008, 0, 1, 4}, {3, 2008, 0, 1, 3},
                              {0, 2008, 0, 1, 0}, {3, 1169, 0, 0, 3}, {1, 0, 0, 0, 1}};
        for (const Case &c : cases) {
            GuiThreadRecorder rec(SdkManager::instance());
            onTransport([&] { OnServerStatus(c.status, c.code); });
            QCOMPARE(rec.count("sendThirdLoginFinished"), c.finished);
            QCOMPARE(rec.count("sendThirdLogout"), c.logout);
            // The total rules out any signal of the manager beyond the two counted above.
            QCOMPARE(rec.emissions().size(), c.finished + c.logout);
            QCOMPARE(SdkManager::instance()->lastServerStatus(), c.statusAfter);
            // Every finish signal is emitted on the pushing thread, so a receiver living on the
            // GUI thread needs a queued connection.
            QCOMPARE(rec.offGuiThread("sendThirdLoginFinished"), c.finished);
        }
        // The table ends on status 1, so the manager must not count as signed in, although earlier
        // rows passed through 4.
        QVERIFY(!SdkManager::instance()->isLogin());
    }

    void devicePushesArriveWhole() {
        // QSignalSpy keeps arguments as QVariant, so the struct's metatype has to be registered
        // before the spy on sendFoundDevice is used.
        qRegisterMetaType<WSearchDeviceCallback>();
        GuiThreadRecorder rec(SdkManager::instance());
        QSignalSpy status(SdkManager::instance(), &SdkManager::sendDeviceStatueChange);
        QSignalSpy notice(SdkManager::instance(), &SdkManager::sendDeviceEventNotice);
        QSignalSpy found(SdkManager::instance(), &SdkManager::sendFoundDevice);
        onTransport([] { OnDeviceStatus("g1", "C1", 5); });
        onTransport([] { OnChannelStatus("R1", 3, 2); });
        QCOMPARE(status.count(), 2);
        QCOMPARE(status.at(0), (QVariantList{"C1", 5}));
        // A channel is reported as a device of its own: recorder R1 and channel 3 become the id
        // R1_3, with the status 2 passed on unchanged.
        QCOMPARE(status.at(1), (QVariantList{"R1_3", 2}));

        WEventNoticeCallback n;
        n.deviceId = "C1";
        n.event.eventId = 100002;
        n.event.eid = "E1";
        n.event.createTime = "2026-12-17 10:00:00";
        win::EventPictureNode face;
        face.fileId = "F1";
        face.labelName = "Ann";
        // Two pictures rather than one show that the whole list survives the trip through the
        // signal's QVariant, not just its first node.
        n.event.pictureList = {face, face};
        onTransport([&] { WCallbackCenter::instance()->map<WEventNoticeCallback>().invoke(WMONITOR_EVENT_NOTICE, n, false); });
        QCOMPARE(notice.count(), 1);
        QCOMPARE(notice.at(0).at(0).toString(), QString("C1"));
        const auto ev = notice.at(0).at(1).value<win::DeviceEventInfo>();
        QCOMPARE(ev.eid, std::string("E1"));
        QCOMPARE(ev.pictureList.size(), size_t(2));
        QCOMPARE(ev.pictureList[1].labelName, std::string("Ann"));

        onTransport([] { OnLanSearch("G", "CTEI9", "D9", "192.168.1.9", 2, 4); });
        QCOMPARE(found.count(), 1);
        const auto lan = found.at(0).at(0).value<WSearchDeviceCallback>();
        // Joining four fields checks them in one go; two handler arguments swapped on the way
        // would change the joined text.
        QCOMPARE(lan.deviceId + lan.licenseCode + lan.ipAddress + lan.groupId, std::string("D9CTEI9192.168.1.9G"));
        QCOMPARE(lan.deviceType, 4);
        QCOMPARE(rec.count("sendDeviceStatueChange"), 2);
        QCOMPARE(rec.offGuiThread("sendDeviceStatueChange"), 2);
        QCOMPARE(rec.offGuiThread("sendFoundDevice"), 1);
    }

    void configMaskOrder() {
        GuiThreadRecorder rec(SdkManager::instance());
        // Mask 0x5 holds both bits and gives two signals, the PTZ one first although its bit is
        // the higher. Mask 0x1 then gives the plain config signal alone, which makes three in all.
        onTransport([] { OnConfigChange("C1", 0x4 | 0x1); });
        onTransport([] { OnConfigChange("C2", 0x1); });
        QStringList order;
        for (const auto &e : rec.emissions()) order << e.signal;
        QCOMPARE(order, (QStringList{"sendDevicePtzConfigChange", "sendDeviceConfigChange", "sendDeviceConfigChange"}));
    }

    void groupUpdatesDebounced() {
        GuiThreadRecorder rec(SdkManager::instance());
        QSignalSpy spy(SdkManager::instance(), &SdkManager::sendGroupUpdate);
        QElapsedTimer clock;
        clock.start();
        // Ten pushes 50 ms apart put the last one at about 450 ms. The single signal must come 900
        // to 1300 ms after the start, which is some 450 to 850 ms after that last push.
        for (int i = 0; i < 10; ++i) {
            onTransport([] { OnGroupUpdate(); });
            QTest::qWait(50);
        }
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 3000);
        const qint64 at = clock.elapsed();
        QVERIFY2(at >= 900 && at <= 1300, QByteArray::number(at));
        // Waiting on past the first signal gives a second, wrongly scheduled one the time to show
        // itself.
        QTest::qWait(1200);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(rec.count("sendUserGroupUpdate"), 10);
        // The undebounced signal leaves on the pushing thread, once for each push, while the
        // debounced one below must be emitted on the GUI thread.
        QCOMPARE(rec.offGuiThread("sendUserGroupUpdate"), 10);
        QCOMPARE(rec.offGuiThread("sendGroupUpdate"), 0);
        QCOMPARE(rec.violations(), 0);
    }

    void libraryLogLevels() {
        QCOMPARE(SdkManager::libraryLogType(0), int(QtDebugMsg));
        QCOMPARE(SdkManager::libraryLogType(1), int(QtInfoMsg));
        QCOMPARE(SdkManager::libraryLogType(2), int(QtWarningMsg));
        // A level outside the known ones is logged as information instead of being dropped.
        QCOMPARE(SdkManager::libraryLogType(7), int(QtInfoMsg));
    }

    void networkAlwaysOnline() {
        QVERIFY(NetworkManager::instance()->isOnline());
        QSignalSpy spy(NetworkManager::instance(), &NetworkManager::sendNetOnlineStateChange);
        // The signature is checked through the meta object, without the signal having to be
        // emitted: exactly one parameter, a bool.
        QCOMPARE(QMetaMethod::fromSignal(&NetworkManager::sendNetOnlineStateChange).parameterCount(), 1);
        QCOMPARE(QMetaMethod::fromSignal(&NetworkManager::sendNetOnlineStateChange).parameterType(0), int(QMetaType::Bool));
    }

    void signalCountIsTheWindowsContract() {
        const QMetaObject *meta = SdkManager::instance()->metaObject();
        int signalCount = 0;
        // Starting at methodOffset leaves out what QObject declares, so only SdkManager's own
        // signals count. Adding or removing one means changing the number below.
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
            if (meta->method(i).methodType() == QMetaMethod::Signal) ++signalCount;
        QCOMPARE(signalCount, 26);
        // moc lists signals in order of declaration, so this also pins which one is declared
        // first.
        QCOMPARE(QString(meta->method(meta->methodOffset()).name()), QString("sendUserGroupUpdate"));
    }

    // Four library threads push statuses while the GUI thread reads the sign-in state and the model (TSan).
    void manyThreadsAgainstTheGuiThread() {
        stack::signIn();
        std::string error;
        nqd::setGroups(R"([{"uiUseFlag":1,"acGroupId":"g1","acOwnerId":"U","struDevList":[{"uiUseFlag":1,"acDid":"C1"}]}])",
                       &error);
        nqd::setCamera("C1", 0, R"({"StreamCount":2})", &error);
        // The old model is released so that instance() builds a new one after the group and the
        // camera are in place.
        DeviceManager::release();
        DeviceManager *dm = DeviceManager::instance();
        // Starts at the number of threads; each takes one off as its last act, and the GUI loop
        // below runs until it reaches 0.
        std::atomic<int> running{4};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&running, t] {
                QThread::currentThread()->setObjectName("transport");
                for (int i = 0; i < 10000; ++i) {
                    // The thread number shifts the parity, so at the same i neighbouring threads
                    // push opposite statuses for the one device.
                    OnDeviceStatus("g1", "C1", uint32_t((i + t) % 2 ? 1 : 0));
                    // Every hundredth round also flips the server status: i = 0 gives 1, i = 100
                    // gives 4, i = 200 gives 1 again, so isLogin is read while it changes.
                    if (i % 100 == 0) OnServerStatus(i % 200 ? 4 : 1, 0);
                }
                --running;
            });
        }
        int reads = 0;
        while (running.load() > 0) {
            reads += SdkManager::instance()->isLogin() ? 1 : 0;
            reads += dm->getDeviceList().size();
            // Delivers what the threads queued for the GUI thread, so the model is changed between
            // the reads instead of only at the end.
            QCoreApplication::processEvents();
        }
        // All threads are joined before the last processEvents; only then is everything they
        // posted in the queue, to be delivered before the model is released.
        for (auto &t : threads) t.join();
        QCoreApplication::processEvents();
        QVERIFY(reads >= 0);
        DeviceManager::release();
        nqd::clearGroups();
    }
};

ORV_QTEST_MAIN(TestSdkManagerMonitors)
#include "tst_sdkmanager_monitors.moc"
