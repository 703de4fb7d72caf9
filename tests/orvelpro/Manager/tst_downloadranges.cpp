// What the download queue makes of a time range or a list of events: the ranges the record data has cached for the
// day of the start, clipped to the request, one task each; nothing for a range without recordings or a day not read.
#include <QSignalSpy>

#include "Info/MediaDownloadInfo.h"
#include "Manager/MediaVideoDownloadManager.h"
#include "media_tasks.h"
#include "orvtest.h"
#include "record_answers.h"

namespace {

const QDate kDay(2024, 5, 1);
const QString kDev = "R1_1";  // a recorder channel: the model counts it as having a memory card

MediaVideoDownloadManager *manager() { return MediaVideoDownloadManager::instance(); }

QDateTime at(const char *time, const QDate &day = kDay) { return QDateTime(day, QTime::fromString(time, "HH:mm:ss")); }

// The tasks as "10:00:00-10:10:00, ..." in id order.
QString tasks() {
    QStringList out;
    for (MediaDownloadInfo *t : manager()->getTaskList())
        out << t->getStartTime().toString("HH:mm:ss") + "-" + t->getEndTime().toString("HH:mm:ss");
    return out.join(", ");
}

}  // namespace

class TestDownloadRanges : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { rec::pinTimeZone(); }
    void init() {
        media::keepSlots();
        rec::freshAccount();
        media::restoreSlots();
        // The day, cached: the device's 10:00 to 10:10 and 10:30 to 10:40, the cloud's 10:15 to 10:20.
        RecordPlayVideoManager *pm = RecordPlayVideoManager::instance();
        pm->getRecordVideoList(kDev, kDay);
        rec::answerSlices(rec::lastRequestFor("NQ_GetPeerRecordSliceList", kDev),
                          "[" + rec::slice(kDay, "10:00:00", 600) + "," + rec::slice(kDay, "10:30:00", 600) + "]");
        rec::answerSlices(rec::lastRequestFor("NQ_GetCloudMediaSliceList", kDev),
                          "[" + rec::slice(kDay, "10:15:00", 300) + "]");
        rec::settle();
        QVERIFY(pm->hasRecordVideo(kDev, kDay));
    }
    void cleanup() {
        for (MediaDownloadInfo *task : manager()->getTaskList()) manager()->removeTask(task->getId());
        media::settle();
        RecordPlayVideoManager::destroyInstance();
    }

    void aRangeGivesOneTaskPerCachedSegment_data() {
        QTest::addColumn<QDateTime>("from");
        QTest::addColumn<QDateTime>("to");
        QTest::addColumn<QString>("expected");
        QTest::newRow("the whole morning")
            << at("09:00:00") << at("11:00:00") << "10:00:00-10:10:00, 10:15:00-10:20:00, 10:30:00-10:40:00";
        QTest::newRow("clipped at both ends")
            << at("10:05:00") << at("10:35:00") << "10:05:00-10:10:00, 10:15:00-10:20:00, 10:30:00-10:35:00";
        QTest::newRow("no recording in the range") << at("12:00:00") << at("13:00:00") << "";
        QTest::newRow("a day not read") << at("10:00:00", kDay.addDays(1)) << at("11:00:00", kDay.addDays(1)) << "";
    }
    void aRangeGivesOneTaskPerCachedSegment() {
        QFETCH(QDateTime, from);
        QFETCH(QDateTime, to);
        QFETCH(QString, expected);
        rec::LogCapture log;
        const int opened = int(nqd::calls("NQ_DownRecordStreamByTime").size());
        manager()->addDownloadGeneral(kDev, from, to, "/tmp/out");
        QCOMPARE(tasks(), expected);
        QVERIFY(log.contains("开始下载时间段"));
        QVERIFY(log.contains("设备Id"));
        const auto calls = nqd::calls("NQ_DownRecordStreamByTime");
        // The cloud's segment is downloaded from the cloud, the others from the device.
        const int cloud = expected.contains("10:15:00") ? 1 : 0;
        QCOMPARE(int(calls.size()) - opened, manager()->getTaskCount() - cloud);
        QCOMPARE(int(nqd::calls("NQ_DownCloudStreamByTime").size()), cloud);
        if (!expected.isEmpty()) {
            QCOMPARE(media::arg(calls.at(opened), 2),
                     manager()->getTaskList().first()->getStartTime().toString("yyyy-MM-dd HH:mm:ss"));
            QCOMPARE(media::arg(calls.at(opened), 4), QString("/tmp/out"));
        } else {
            QVERIFY(log.lines().filter("添加下载任务").isEmpty());
        }
    }

    // Events: each event's clip within the cached segments, one task per piece.
    void eventsGiveTheirClips() {
        auto event = [](const char *start, int seconds) {
            EventInfo e;
            e.deviceId = kDev;
            e.startTime = at(start);
            e.clipSeconds = seconds;
            e.endTime = e.startTime.addSecs(seconds);
            return e;
        };
        QSignalSpy started(manager(), &MediaVideoDownloadManager::sendStartTask);
        manager()->addDownloadList({event("10:02:10", 30), event("10:31:00", 30), event("11:00:00", 30)}, "/tmp/out");
        QCOMPARE(tasks(), QString("10:02:10-10:02:40, 10:31:00-10:31:30"));
        QCOMPARE(started.size(), 2);
        QCOMPARE(manager()->getTask(100)->getTitle(), QString("2024-05-01 10:02:10~2024-05-01 10:02:40"));
    }
};

ORV_QTEST_MAIN(TestDownloadRanges)
#include "tst_downloadranges.moc"
