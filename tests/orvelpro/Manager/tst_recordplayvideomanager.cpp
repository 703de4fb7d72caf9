// The record data manager and its reads over the SDK double: the combined day, reset, the refresh of today, a deleted
// event, the lifetime of the singleton and its workers, and the queries' paging, bounds and guards.
#include <QSignalSpy>

#include "Info/DeviceInfo.h"
#include "Manager/AlarmEventManager.h"
#include "Manager/RecordPlaybackConstants.h"
#include "Manager/RecordVideoManager.h"
#include "orvtest.h"
#include "record_answers.h"

#include <time.h>

namespace {

const QDate kDay(2024, 5, 1);
// The device with a memory card: a recorder's channel, which the model counts as having one.
const QString kDev = "R1_1";


void answerDeviceDay(const QString &id, const std::string &slices) {
    rec::answerSlices(rec::lastRequestFor("NQ_GetPeerRecordSliceList", id), slices);
}
void answerCloudDay(const QString &id, const std::string &slices) {
    rec::answerSlices(rec::lastRequestFor("NQ_GetCloudMediaSliceList", id), slices);
}
std::string dayEvents(const QDate &day, int count = 3) {
    const char *times[] = {"10:02:00", "10:31:00", "11:00:00"};
    const unsigned types[] = {100000, 100001, 100000};
    std::string out = "[";
    for (int i = 0; i < count; ++i)
        out += (i ? "," : "") + rec::cloudEvent(("ev" + std::to_string(i)).c_str(), types[i % 3], day, times[i % 3]);
    return out + "]";
}

// Gives C1 a cloud package, as the library's package answer would.
void giveCloudPackage(const QString &id) {
    DeviceInfo *device = DeviceManager::instance()->getDeviceInfo(id);
    device->updateDevice();
    QTRY_VERIFY(!rec::requestsFor("NQ_UsrGetDevPackages", id).isEmpty());
    WDevicePackagesInfoCallback packages;
    packages.hasStatus2Package = true;
    stack::deliver<WDevicePackagesInfoCallback>(rec::lastRequestFor("NQ_UsrGetDevPackages", id), 0, packages);
    rec::settle();
    QVERIFY(!device->hasNoStorage());
}

}  // namespace

class TestRecordPlayVideoManager : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        rec::pinTimeZone();
    }
    void init() { rec::freshAccount(); }
    void cleanup() {
        RecordPlayVideoManager::destroyInstance();
        RecordPlayback::setIntervalsForTest(180000, 2000);
    }

    // The day's list by what each source has: the cloud's, the device's, or the combination.
    void combinedDay_data() {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("cloud");
        QTest::addColumn<QString>("expected");
        QTest::newRow("cloud only") << "" << "09:59:00 1260" << "c 09:59:00-10:20:00";
        QTest::newRow("device only") << "10:00:00 600,10:30:00 600" << ""
                                     << "d 10:00:00-10:10:00, d 10:30:00-10:40:00";
        QTest::newRow("both") << "10:00:00 600,10:30:00 600" << "09:59:00 1260"
                              << "c 09:59:00-09:59:59, d 10:00:00-10:10:00, c 10:10:01-10:20:00, d 10:30:00-10:40:00";
    }
    void combinedDay() {
        QFETCH(QString, device);
        QFETCH(QString, cloud);
        QFETCH(QString, expected);
        auto slices = [](const QString &text) {
            std::string out = "[";
            for (const QString &item : text.split(',', Qt::SkipEmptyParts)) {
                const QStringList f = item.split(' ');
                out += (out.size() > 1 ? "," : "") + rec::slice(kDay, qPrintable(f[0]), f[1].toUInt());
            }
            return out + "]";
        };
        RecordPlayVideoManager *pm = RecordPlayVideoManager::instance();
        QSignalSpy update(pm, &RecordPlayVideoManager::sendRecordVideoUpdate);
        QVERIFY(pm->getRecordVideoList(kDev, kDay).isEmpty());
        answerDeviceDay(kDev, slices(device));
        answerCloudDay(kDev, slices(cloud));
        rec::settle();
        QCOMPARE(update.count(), 2);
        QCOMPARE(update.last(), (QVariantList{kDev, kDay}));
        QCOMPARE(rec::describe(pm->getRecordVideoList(kDev, kDay)), expected);
        QCOMPARE(rec::countOf("NQ_GetPeerRecordSliceList") + rec::countOf("NQ_GetCloudMediaSliceList"), 2);
    }

    // Calendars: asked of both workers once, the union kept by the manager.
    void calendars() {
        RecordPlayVideoManager *pm = RecordPlayVideoManager::instance();
        QSignalSpy update(pm, &RecordPlayVideoManager::sendRecordCalenderUpdate);
        const QDate from(2024, 4, 1), to(2024, 5, 31);
        QVERIFY(pm->getRecordCalender(kDev, from, to).isEmpty());
        QVERIFY(pm->getEventCalender(kDev, from, to).isEmpty());
        rec::answerRecordCalendar(rec::lastRequestFor("NQ_GetPeerRecordCalender", kDev),
                                  R"([{"acDay":"2024-04-30"},{"acDay":"2024-05-01"}])");
        rec::settle();
        QCOMPARE(update.count(), 1);
        rec::answerRecordCalendar(rec::lastRequestFor("NQ_GetCloudMediaCalender", kDev),
                                  R"([{"acDay":"2024-05-01"},{"acDay":"2024-05-02"}])");
        rec::answerEventCalendar(rec::lastRequestFor("NQ_GetCloudEventCalender", kDev), R"([{"acDay":"2024-05-01"}])");
        rec::settle();
        QCOMPARE(update.count(), 2);
        QCOMPARE(pm->getRecordCalender(kDev, from, to), (QSet<QDate>{kDay.addDays(-1), kDay, kDay.addDays(1)}));
        QCOMPARE(pm->getEventCalender(kDev, from, to), QSet<QDate>{kDay});
        QCOMPARE(pm->getRecordCalender(kDev, kDay, kDay), QSet<QDate>{kDay});
        QCOMPARE(rec::countOf("NQ_GetPeerRecordCalender"), 1);
        QCOMPARE(rec::countOf("NQ_GetCloudMediaCalender"), 1);
        QCOMPARE(rec::countOf("NQ_GetCloudEventCalender"), 1);
        // The cloud's event answer made the device worker, which had no event calendar yet, ask for one.
        QCOMPARE(rec::countOf("NQ_GetPeerEventCalender"), 1);
    }

    // reset empties the day caches of the manager and both workers and keeps the calendars.
    void resetKeepsCalendars() {
        RecordPlayVideoManager *pm = RecordPlayVideoManager::instance();
        pm->getRecordVideoList(kDev, kDay);
        pm->getEventVideoList(kDev, kDay, -1);
        pm->getRecordCalender(kDev, kDay, kDay);
        answerDeviceDay(kDev, "[" + rec::slice(kDay, "10:00:00", 600) + "]");
        answerCloudDay(kDev, "[]");
        rec::answerEvents(rec::lastRequestFor("NQ_GetCloudEventList", kDev), dayEvents(kDay));
        rec::answerRecordCalendar(rec::lastRequestFor("NQ_GetCloudMediaCalender", kDev), R"([{"acDay":"2024-05-01"}])");
        rec::settle();
        QVERIFY(pm->hasRecordVideo(kDev, kDay));
        QCOMPARE(pm->getEventVideoList(kDev, kDay, -1).size(), 3);
        const int asked = rec::countOf();
        pm->reset();
        QVERIFY(!pm->hasRecordVideo(kDev, kDay));
        QVERIFY(RecordPlayVideoManager::deviceRecordWorker()->getRecordVideoList(kDev, kDay).isEmpty());
        QCOMPARE(pm->getRecordCalender(kDev, kDay, kDay), QSet<QDate>{kDay});
        QVERIFY(pm->getEventVideoList(kDev, kDay, -1).isEmpty());
        pm->getRecordVideoList(kDev, kDay);
        // The device worker's read above asked again, the calendar did not.
        QCOMPARE(rec::countOf("NQ_GetPeerRecordSliceList"), 2);
        QCOMPARE(rec::countOf("NQ_GetCloudMediaSliceList"), 2);
        QCOMPARE(rec::countOf("NQ_GetCloudEventList"), 2);
        QCOMPARE(rec::countOf() - asked, 3);
    }

    // The refresh asks today's data of the devices with storage, at once and at every interval, until switched off;
    // a cached today is asked again, the old list readable until the new answer, and reads in between ask nothing.
    void refreshOfToday() {
        giveCloudPackage("C1");
        RecordPlayback::setIntervalsForTest(300, 2000);
        RecordPlayVideoManager *pm = RecordPlayVideoManager::instance();
        const QDate today = QDate::currentDate();
        QSignalSpy update(pm, &RecordPlayVideoManager::sendRecordVideoUpdate);
        auto asked = [](const char *function) {
            QStringList ids;
            for (const nqd::Entry &e : nqd::calls(function)) ids << QString::fromStdString(e.args.at(1));
            return ids;
        };
        pm->setVideoAutoUpdateState(true);
        QVERIFY(pm->isVideoAutoUpdating());
        QCOMPARE(asked("NQ_GetCloudMediaSliceList"), QStringList{"\"C1\""});
        QCOMPARE(asked("NQ_GetCloudEventList"), QStringList{"\"C1\""});
        QCOMPARE(rec::countOf("NQ_GetPeerRecordSliceList"), 0);  // C1 has no memory card
        answerCloudDay("C1", "[" + rec::slice(today, "00:00:01", 30) + "]");
        rec::settle();
        QCOMPARE(pm->getRecordVideoList("C1", today).size(), 1);
        pm->getRecordVideoList("C1", today);
        pm->getEventVideoList("C1", today, -1);
        QCOMPARE(rec::countOf("NQ_GetCloudMediaSliceList"), 1);  // reads between refreshes send nothing
        QTRY_COMPARE_WITH_TIMEOUT(rec::countOf("NQ_GetCloudMediaSliceList"), 2, 5000);
        QCOMPARE(pm->getRecordVideoList("C1", today).size(), 1);  // the old list, until the answer
        answerCloudDay("C1", "[" + rec::slice(today, "00:00:01", 30) + "," + rec::slice(today, "00:05:00", 30) + "]");
        rec::settle();
        QCOMPARE(update.count(), 2);
        QCOMPARE(pm->getRecordVideoList("C1", today).size(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(rec::countOf("NQ_GetCloudMediaSliceList"), 3, 5000);
        pm->setVideoAutoUpdateState(false);
        QVERIFY(!pm->isVideoAutoUpdating());
        const int slices = rec::countOf("NQ_GetCloudMediaSliceList");
        QTest::qWait(700);
        QCOMPARE(rec::countOf("NQ_GetCloudMediaSliceList"), slices);
        // Devices without storage were never asked.
        for (const char *function : {"NQ_GetCloudMediaSliceList", "NQ_GetCloudEventList"})
            QCOMPARE(asked(function).filter("\"C1\"").size(), asked(function).size());
    }

    // A deleted event: the day is gone from the manager and the cloud worker, the next read asks once and brings the
    // other events back.
    void deletedEvent() {
        RecordPlayVideoManager *pm = RecordPlayVideoManager::instance();
        QSignalSpy update(pm, &RecordPlayVideoManager::sendEventVideoUpdate);
        pm->getEventVideoList(kDev, kDay, -1);
        rec::answerEvents(rec::lastRequestFor("NQ_GetCloudEventList", kDev), dayEvents(kDay));
        rec::settle();
        QCOMPARE(pm->getEventVideoList(kDev, kDay, -1).size(), 3);
        emit AlarmEventManager::instance()->sendDeleteEventFinished(kDev, kDay);
        QVERIFY(pm->getEventVideoList(kDev, kDay, -1).isEmpty());
        QVERIFY(pm->getEventVideoList(kDev, kDay, -1).isEmpty());
        QCOMPARE(rec::countOf("NQ_GetCloudEventList"), 2);
        rec::answerEvents(rec::lastRequestFor("NQ_GetCloudEventList", kDev), dayEvents(kDay, 2));
        rec::settle();
        QCOMPARE(update.count(), 2);
        QCOMPARE(pm->getEventVideoList(kDev, kDay, -1).size(), 2);
        QCOMPARE(pm->getEventVideoList(kDev, kDay, 100001).size(), 1);
    }

    // destroyInstance twice is harmless; the next use builds fresh workers without the old caches.
    void destroyAndRebuild() {
        RecordPlayVideoManager *pm = RecordPlayVideoManager::instance();
        pm->getRecordVideoList(kDev, kDay);
        answerDeviceDay(kDev, "[" + rec::slice(kDay, "10:00:00", 600) + "]");
        rec::settle();
        QVERIFY(pm->hasRecordVideo(kDev, kDay));
        RecordPlayVideoManager::destroyInstance();
        RecordPlayVideoManager::destroyInstance();
        pm = RecordPlayVideoManager::instance();
        QVERIFY(!pm->hasRecordVideo(kDev, kDay));
        QVERIFY(RecordPlayVideoManager::deviceRecordWorker()->getRecordVideoList(kDev, kDay).isEmpty());
        QCOMPARE(rec::countOf("NQ_GetPeerRecordSliceList"), 2);
        // The fresh workers report to the fresh manager.
        answerDeviceDay(kDev, "[" + rec::slice(kDay, "10:00:00", 600) + "]");
        rec::settle();
        QVERIFY(pm->hasRecordVideo(kDev, kDay));
    }

    // The reads: paging, bounds, look-ups and the empty id.
    void queries() {
        RecordPlayVideoManager *pm = RecordPlayVideoManager::instance();
        // 20 events of which 3 and 12 have type 7.
        std::string events = "[";
        for (int i = 0; i < 20; ++i)
            events += (i ? "," : "") + rec::cloudEvent(("e" + std::to_string(i)).c_str(), i == 3 || i == 12 ? 7 : 100000,
                                                       kDay, qPrintable(QTime(10, i).toString("HH:mm:ss")));
        events += "]";
        QVERIFY(pm->getEventInfoList(kDev, kDay, 0, 10, 7).isEmpty());  // not cached: nothing, nothing asked
        QCOMPARE(rec::countOf("NQ_GetCloudEventList"), 0);
        pm->getEventVideoList(kDev, kDay, -1);
        rec::answerEvents(rec::lastRequestFor("NQ_GetCloudEventList", kDev), events);
        pm->getRecordVideoList(kDev, kDay);
        answerDeviceDay(kDev, "[" + rec::slice(kDay, "10:00:00", 600) + "," + rec::slice(kDay, "10:30:00", 600) + "]");
        answerCloudDay(kDev, "[" + rec::slice(kDay, "10:10:01", 599) + "]");
        rec::settle();
        auto ids = [](const QList<EventInfo> &list) {
            QStringList out;
            for (const EventInfo &e : list) out << e.eventId;
            return out;
        };
        QCOMPARE(ids(pm->getEventInfoList(kDev, kDay, 0, 10, 7)), QStringList{"e3"});
        QCOMPARE(ids(pm->getEventInfoList(kDev, kDay, 10, 10, 7)), QStringList{"e12"});
        QCOMPARE(pm->getEventInfoList(kDev, kDay, 15, 10, -1).size(), 5);
        QCOMPARE(pm->getEventInfoList(kDev, kDay, 25, 10, -1).size(), 0);
        QCOMPARE(pm->getEventVideoList(kDev, kDay, 7).size(), 2);
        const RecordVideoInfo e3 = pm->getEventVideoList(kDev, kDay, 7).first();
        QCOMPARE(e3.eventFlag, 1);
        QCOMPARE(e3.eventType, 7);
        QCOMPARE(e3.startTime, QDateTime(kDay, QTime(10, 3)));
        QCOMPARE(e3.endTime, QDateTime(kDay, QTime(10, 3, 30)));

        // Bounds of a day with and without segments.
        QCOMPARE(pm->getRecordStartTime(kDev, kDay), QDateTime(kDay, QTime(10, 0)));
        QCOMPARE(pm->getRecordEndTime(kDev, kDay), QDateTime(kDay, QTime(10, 40)));
        QVERIFY(!pm->getRecordStartTime(kDev, kDay.addDays(1)).isValid());
        QVERIFY(!pm->getRecordEndTime(kDev, kDay.addDays(1)).isValid());
        QVERIFY(!pm->hasRecordVideo(kDev, kDay.addDays(1)));

        // Look-ups and download ranges; a cached past day asks nothing more.
        const int asked = rec::countOf();
        RecordVideoInfo out;
        QVERIFY(pm->getRecordVideo(kDev, QDateTime(kDay, QTime(10, 25)), out));
        QCOMPARE(rec::describe({out}), QString("d 10:30:00-10:40:00"));
        QVERIFY(!pm->getRecordVideo(kDev, QDateTime(kDay, QTime(10, 45)), out));
        QCOMPARE(rec::describe(pm->getRecordVideoList(kDev, QDateTime(kDay, QTime(10, 5)), QDateTime(kDay, QTime(10, 35)))),
                 QString("d 10:05:00-10:10:00, c 10:10:01-10:20:00, d 10:30:00-10:35:00"));
        QCOMPARE(pm->getRecordVideoList(kDev, kDay).size(), 3);
        QCOMPARE(rec::countOf(), asked);

        // An empty id asks nothing anywhere and reads empty.
        QVERIFY(pm->getRecordCalender("", kDay, kDay).isEmpty());
        QVERIFY(pm->getEventCalender("", kDay, kDay).isEmpty());
        QVERIFY(pm->getRecordVideoList("", kDay).isEmpty());
        QVERIFY(pm->getRecordVideoList("", QDateTime(kDay, QTime(0, 0)), QDateTime(kDay, QTime(23, 0))).isEmpty());
        QVERIFY(pm->getEventInfoList("", kDay, 0, 10, -1).isEmpty());
        QVERIFY(pm->getEventVideoList("", kDay, -1).isEmpty());
        QVERIFY(!pm->getRecordVideo("", QDateTime(kDay, QTime(10, 5)), out));
        pm->updateRecordVideo("", QDateTime(kDay, QTime(0, 0)));
        pm->updateEventVideo("", QDateTime(kDay, QTime(0, 0)));
        QCOMPARE(rec::countOf(), asked);
        // A device without storage is not asked either.
        QVERIFY(pm->getRecordVideoList("C2", kDay).isEmpty());
        QVERIFY(pm->getEventVideoList("C2", kDay, -1).isEmpty());
        QCOMPARE(rec::countOf(), asked);
    }
};

ORV_QTEST_MAIN(TestRecordPlayVideoManager)
#include "tst_recordplayvideomanager.moc"
