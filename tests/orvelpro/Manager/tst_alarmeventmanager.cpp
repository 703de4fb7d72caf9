// The alarm page's model over the SDK double: one cloud list request per device and channel, the conversion of an
// answer, answers for another day or from before a clear, pointer lifetime, deletion grouping and type names.
#include <QMutex>
#include <QSemaphore>
#include <QSignalSpy>

#include <thread>

#include "Info/DeviceInfo.h"
#include "Manager/AlarmEventManager.h"
#include "Manager/DeviceManager.h"
#include "Manager/GroupManager.h"
#include "double_stack.h"
#include "orvtest.h"

namespace {
using Events = std::vector<win::DeviceEventInfo>;

// The time is passed on as raw text, so a test can hand in one that does not parse. `type` goes
// into eventId and the event's own identifier into eid.
win::DeviceEventInfo record(const char *eid, int type, const char *time, std::vector<win::EventPictureNode> faces = {}) {
    win::DeviceEventInfo e;
    e.eid = eid;
    e.eventId = type;
    e.createTime = time;
    e.isCloudEvent = true;
    e.pictureList = std::move(faces);
    return e;
}
// The request id of the last cloud list request for a device.
int listRequestOf(const QString &deviceId) {
    // -1 is left when the device was never asked for. A later match overwrites an earlier one, so
    // the newest request wins; the double records text arguments with their quotes, hence the
    // quoted comparison.
    int id = -1;
    for (const auto &e : nqd::calls("NQ_GetCloudEventList"))
        if (e.args.at(1) == "\"" + deviceId.toStdString() + "\"") id = std::stoi(e.args.at(0));
    return id;
}
// Keeps the list's order, so comparing the result checks the sequence as well as the content.
QStringList eventIds(const QList<EventInfo *> &list) {
    QStringList out;
    for (EventInfo *e : list) out << e->eventId;
    return out;
}

// The message handler runs on whichever thread logs, so the captured lines are guarded.
QMutex g_logMutex;
QStringList g_log;
// While installed, this swallows the messages instead of passing them on.
void captureLog(QtMsgType, const QMessageLogContext &, const QString &message) {
    QMutexLocker lock(&g_logMutex);
    g_log << message;
}
}  // namespace

// Each test asks the model for a day, looks up the request id in the double's journal and delivers
// an answer under that id. The model is one instance shared by all the tests, so init() and
// cleanup() both clear it.
class TestAlarmEventManager : public QObject {
    Q_OBJECT
private slots:
    void init() {
        orvtest::clearHome();
        nqd::reset();
        nqd::clearDevices();
        stack::loadBasicAccount();
        std::string error;
        // Gives C2 the 15 s clips that answerConversion expects, against 30 s for C1.
        nqd::setDeviceInfo("C2", R"({"DevName":"Porch","AwakeAbility":1})", &error);  // a low-power camera
        GroupManager::release();
        DeviceManager::release();
        AlarmEventManager::instance()->clearData();
    }
    // A failed check returns from its test early, possibly with the hook still set. That hook
    // refers to the test's local semaphores, so it has to come off here.
    void cleanup() {
        AlarmEventManager::setAnswerHook(nullptr);
        AlarmEventManager::instance()->clearData();
        DeviceManager::release();
    }

    void oneRequestPerDeviceAndChannel() {
        AlarmEventManager *am = AlarmEventManager::instance();
        // Reading the list takes the ready flag down, which gives the request below a known
        // starting state.
        am->getEventList({});
        QVERIFY(!am->isDataReady());
        am->requestEventList(QDate(2026, 12, 17));
        QVERIFY(am->isDataReady());
        QStringList asked;
        for (const auto &e : nqd::calls("NQ_GetCloudEventList"))
            asked << QString::fromStdString(e.args.at(1) + " " + e.args.at(2));
        // The recorder R1 gets no request of its own, just one for each of its four channels. The
        // order of the calls is compared too.
        QCOMPARE(asked, (QStringList{"\"C1\" \"2026-12-17\"", "\"C2\" \"2026-12-17\"", "\"R1_1\" \"2026-12-17\"",
                                     "\"R1_2\" \"2026-12-17\"", "\"R1_3\" \"2026-12-17\"", "\"R1_4\" \"2026-12-17\""}));
        // Nothing has been answered yet, so the list is empty, and reading it lowers the flag
        // again.
        QVERIFY(am->getEventList({"C1", "R1_1"}).isEmpty());
        QVERIFY(!am->isDataReady());
    }

    void answerConversion() {
        AlarmEventManager *am = AlarmEventManager::instance();
        const QDate day(2026, 12, 17);
        am->requestEventList(day);
        const int c1 = listRequestOf("C1"), c2 = listRequestOf("C2");
        // The sign-out releases the device model while the answers are on their way: the clip lengths were taken
        // with the request.
        DeviceManager::release();
        win::EventPictureNode face;
        face.fileId = "F1";
        face.labelName = "Ann";
        win::EventPictureNode other;
        other.fileId = "F2";
        other.labelName = "Bob";
        // Sent out of time order and with e2 twice: first at 10:00:05 with two faces, then at
        // 10:00:06 with one.
        stack::deliver<Events>(c1, 0, Events{record("e2", 100002, "2026-12-17 10:00:05", {face, other}),
                                             record("e1", 100000, "2026-12-17 09:00:00"),
                                             record("e3", 100002, "2026-12-17 11:00:00"),
                                             record("e2", 100002, "2026-12-17 10:00:06", {face})});
        // None of these times is valid: no date at all, a 30 February, and an hour with a letter
        // in it. The events must still be kept, with an invalid start time.
        stack::deliver<Events>(c2, 0, Events{record("e9", 100001, "bad time"), record("e8", 1, "2026-02-30 10:00:00"),
                                             record("e7", 1, "2026-12-17 1a:00:00")});
        QVERIFY(am->isDataReady());
        const QList<EventInfo *> list = am->getEventList({"C2", "C1", "NONE"});
        // Not the order of delivery: C1 sent e2, e1, e3 and C2 sent e9, e8, e7. The unknown device
        // NONE adds nothing.
        QCOMPARE(eventIds(list), (QStringList{"e7", "e8", "e9", "e1", "e2", "e3"}));
        QVERIFY(!am->findEventById("e8")->startTime.isValid());
        QVERIFY(!am->findEventById("e7")->startTime.isValid());
        // Looked up instead of spelled out, so the comparison does not depend on the language
        // loaded.
        const QString stranger = QCoreApplication::translate("AlarmEventManager", "init_text_stranger");
        EventInfo *e2 = am->findEventById("e2");
        QVERIFY(e2);
        QCOMPARE(e2->faceFileId, QString("F1"));
        QCOMPARE(e2->personName, QString("Ann"));
        QCOMPARE(int(e2->faceList.size()), 1);  // the later record of an id replaces the earlier
        QCOMPARE(e2->startTime, QDateTime(day, QTime(10, 0, 6)));
        QCOMPARE(e2->clipSeconds, 30);
        // The end is the start plus the clip length: 10:00:06 + 30 s = 10:00:36.
        QCOMPARE(e2->endTime, QDateTime(day, QTime(10, 0, 36)));
        QCOMPARE(e2->playType, 2);
        QCOMPARE(am->findEventById("e3")->personName, stranger);  // a face event without faces
        QCOMPARE(am->findEventById("e3")->faceFileId, QString());
        QCOMPARE(am->findEventById("e1")->personName, stranger);
        EventInfo *e9 = am->findEventById("e9");
        QCOMPARE(e9->clipSeconds, 15);
        QVERIFY(!e9->startTime.isValid());
        QVERIFY(!am->findEventById(""));
        QVERIFY(!am->findEventById("nope"));
        // An answer with an error is dropped.
        stack::deliver<Events>(listRequestOf("R1_1"), 7, Events{record("x", 1, "2026-12-17 00:00:00")});
        // R1_1 really was asked, so it is the code 7 that keeps x out.
        QVERIFY(!am->findEventById("x"));
    }

    void answersOfAnotherDayOrBeforeAClear() {
        AlarmEventManager *am = AlarmEventManager::instance();
        am->requestEventList(QDate(2026, 12, 16));
        const int old = listRequestOf("C1");
        // The id of the first request was noted before this call, so its answer now arrives for a
        // day that is no longer wanted.
        am->requestEventList(QDate(2026, 12, 17));
        stack::deliver<Events>(old, 0, Events{record("old", 100000, "2026-12-16 08:00:00")});
        QVERIFY(!am->findEventById("old"));

        // An answer held between its day check and the store while another day is asked for. Its work runs on a
        // thread of its own here: a delivery through the library would hold the library's lock that the next
        // request needs.
        am->requestEventList(QDate(2026, 12, 16));
        const quint64 generation16 = am->generation();
        // Both start at zero: `reached` tells the test that the worker is inside the hook,
        // `release` holds the worker there.
        QSemaphore reached, release;
        AlarmEventManager::setAnswerHook([&] {
            reached.release();
            release.acquire();
        });
        std::thread library([&] {
            am->storeAnswer("C1", QDate(2026, 12, 16), generation16, 30, QString(),
                            Events{record("held", 100000, "2026-12-16 08:00:00")});
        });
        // The day may change only once the worker is in the hook, otherwise the day check itself
        // would drop the answer. The 10 s limit turns a hook that is never called into a failure
        // instead of a hang.
        QVERIFY(reached.tryAcquire(1, 10000));
        am->requestEventList(QDate(2026, 12, 17));
        release.release();
        // Joined before the lookup, so that the store has had its chance to go wrong.
        library.join();
        // Taken off before the next answers, which could otherwise block in it with nobody left to
        // release them.
        AlarmEventManager::setAnswerHook(nullptr);
        QVERIFY(!am->findEventById("held"));

        // clearData cancels what is pending; an answer already on its way is dropped by its generation.
        const int fresh = listRequestOf("C1");
        // Read before the clear, so it is out of date by the time storeAnswer gets it. That direct
        // call covers an answer already past the request lookup, where cancelling the request no
        // longer helps.
        const quint64 generation = am->generation();
        am->clearData();
        stack::deliver<Events>(fresh, 0, Events{record("cancelled", 100000, "2026-12-17 08:00:00")});
        am->storeAnswer("C1", QDate(2026, 12, 17), generation, 30, QString(), Events{record("late", 1, "")});
        QVERIFY(!am->findEventById("cancelled"));
        QVERIFY(!am->findEventById("late"));
    }

    void pointersLiveUntilTheClear() {
        AlarmEventManager *am = AlarmEventManager::instance();
        const QDate day(2026, 12, 17);
        am->requestEventList(day);
        const int first = listRequestOf("C1");
        // A second request for the same day does not make the first one stale: both answers are
        // accepted, and the later one replaces the device's list.
        am->requestEventList(day);
        const int second = listRequestOf("C1");
        stack::deliver<Events>(first, 0, Events{record("a", 100000, "2026-12-17 08:00:00")});
        // value(0) gives null on an empty list, so the check below fails cleanly.
        EventInfo *a = am->getEventList({"C1"}).value(0);
        QVERIFY(a);
        stack::deliver<Events>(second, 0, Events{record("b", 100000, "2026-12-17 09:00:00")});
        QCOMPARE(eventIds(am->getEventList({"C1"})), QStringList{"b"});
        QCOMPARE(a->eventId, QString("a"));  // still readable (ASan would tell otherwise)
        am->clearEventList();
        // Ready does not mean that there are events: the flag is up here although the list is
        // empty.
        QVERIFY(am->isDataReady());
        QVERIFY(am->getEventList({"C1"}).isEmpty());
    }

    void deletionGroupsByDeviceAndDay() {
        AlarmEventManager *am = AlarmEventManager::instance();
        const QDate day(2026, 12, 17);
        am->requestEventList(day);
        stack::deliver<Events>(listRequestOf("R1_1"), 0, Events{record("r1", 100000, "2026-12-17 08:00:00"),
                                                                   record("r3", 100000, "2026-12-17 09:00:00")});
        stack::deliver<Events>(listRequestOf("R1_2"), 0, Events{record("r2", 100000, "2026-12-17 08:30:00")});
        {
            QMutexLocker lock(&g_logMutex);
            g_log.clear();
        }
        qInstallMessageHandler(captureLog);
        // r1 and r3 belong to R1_1 with r2 of R1_2 between them, so grouping must give two
        // deletions, not three. The blank and the unknown id are skipped.
        am->deleteAlarmEventList({"r1", "", "r2", "unknown", "r3"});
        qInstallMessageHandler(nullptr);
        QStringList deletions;
        // The grouping is observed through the log alone, so rewording that message in the manager
        // breaks this test. The handler is already off, so the lines are read without the lock.
        for (const QString &line : g_log)
            if (line.startsWith(QString::fromUtf8("删除事件"))) deletions << line;
        QCOMPARE(deletions, (QStringList{QString::fromUtf8("删除事件 \"R1_1\" \"2026-12-17\""),
                                         QString::fromUtf8("删除事件 \"R1_2\" \"2026-12-17\"")}));
    }

    void eventTypeNames() {
        std::string error;
        nqd::setAlgorithmEvents("C1", R"({"struEventList":[{"uiUsed":1,"EventID":100000,"Name":"Motion A"},
            {"uiUsed":1,"EventID":100001,"Name":"Person"},{"uiUsed":0,"EventID":7,"Name":"off"}]})",
                                &error);
        nqd::setAlgorithmEvents("C2", R"({"struEventList":[{"uiUsed":1,"EventID":100000,"Name":"Motion B"},
            {"uiUsed":1,"EventID":100005,"Name":""}]})",
                                &error);
        {
            QMutexLocker lock(&g_logMutex);
            g_log.clear();
        }
        qInstallMessageHandler(captureLog);
        AlarmEventManager::instance()->updateAllEventType();
        qInstallMessageHandler(nullptr);
        const QMap<int, QString> map = AlarmEventManager::instance()->getEventTypeMap();
        // Two of the five entries remain: 100000 is named by both cameras and C2's name stands, 7
        // is marked unused, and 100005 has no name.
        QCOMPARE(map, (QMap<int, QString>{{100000, "Motion B"}, {100001, "Person"}}));
        QCOMPARE(AlarmEventManager::instance()->getEventTypeName(7), QString());
        QVERIFY(!g_log.filter(QString::fromUtf8("获取事件类型异常")).isEmpty());
    }
};

ORV_QTEST_MAIN(TestAlarmEventManager)
#include "tst_alarmeventmanager.moc"
