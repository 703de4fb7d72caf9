// The record and event data worker over the SDK double: what it asks (the journal), what it makes of the answers
// the library's handlers deliver on the double's "media" thread, and where it stores and announces them.
#include <QElapsedTimer>
#include <QSignalSpy>

#include <memory>

#include "GuiThreadRecorder.h"
#include "Manager/RecordVideoManager.h"
#include "orvtest.h"
#include "record_answers.h"

#include <time.h>

namespace {

const QDate kDay(2024, 5, 1);
const QDateTime kDayStart(kDay, QTime(0, 0));


}  // namespace

class TestRecordVideoManager : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        rec::pinTimeZone();
    }
    void init() { rec::freshAccount(); }
    void cleanup() { RecordPlayVideoManager::destroyInstance(); }

    // One day request at a time, asked once; a failure lets the next read ask again.
    void dayRequests() {
        RecordVideoManager cloud(win::PlayStreamCloud);
        const char *list = "NQ_GetCloudMediaSliceList";
        struct Step {
            const char *what;
            int answer;  // -1 none; else the code of the answer to the last request
            int asks;    // requests sent in all after the step's read
        };
        const Step steps[] = {{"first read asks", -1, 1},         {"in flight: nothing", -1, 1},
                              {"failure answer: asked again", 7, 2}, {"in flight again: nothing", -1, 2},
                              {"answered", 0, 2},                    {"answered: nothing", -1, 2}};
        for (const Step &step : steps) {
            if (step.answer >= 0) {
                rec::answerSlices(rec::lastRequestFor(list, "C1"), step.answer == 0 ? "[" + rec::slice(kDay, "10:00:00", 60) + "]" : "",
                                  step.answer);
                rec::settle();
            }
            cloud.getRecordVideoList("C1", kDay);
            QVERIFY2(rec::countOf(list) == step.asks, step.what);
        }
        QCOMPARE(rec::describe(cloud.getRecordVideoList("C1", kDay)), QString("c 10:00:00-10:01:00"));
        const auto args = nqd::calls(list).front().args;
        QCOMPARE(QString::fromStdString(args.at(3)), QString("\"2024-05-01\""));
    }

    // A worker of device records asks nothing of a device without a usable memory card.
    void noMemoryCardAsksNothing() {
        RecordVideoManager device(win::PlayStreamRecord);
        const int before = rec::countOf();
        QVERIFY(device.getRecordVideoList("C1", kDay).isEmpty());
        QVERIFY(device.getRecordCalender("C1", kDay, kDay).isEmpty());
        QVERIFY(device.getEventCalender("C1", kDay, kDay).isEmpty());
        QVERIFY(device.getEventInfoList("C1", kDay).isEmpty());
        RecordVideoInfo out;
        QVERIFY(!device.getRecordVideo("C1", QDateTime(kDay, QTime(10, 0)), out));
        QCOMPARE(rec::countOf(), before);
        // A recorder's channel has one: its day goes to the device with the day's start and the count 200.
        device.getRecordVideoList("R1_1", kDay);
        QCOMPARE(stack::calls("NQ_GetPeerRecordSliceList").size(), 1);
        QVERIFY(stack::calls("NQ_GetPeerRecordSliceList").first().endsWith(",\"R1_1\",0,\"2024-05-01 00:00:00\",200)"));
    }

    // Slices become segments in the library's order and merged; a start that can't be read is skipped.
    void sliceAnswers() {
        RecordVideoManager device(win::PlayStreamRecord);
        rec::LogCapture log;
        QSignalSpy update(&device, &RecordVideoManager::sendRecordVideoUpdate);
        device.getRecordVideoList("R1_1", kDay);
        rec::answerSlices(rec::lastRequestFor("NQ_GetPeerRecordSliceList", "R1_1"),
                          "[" + rec::slice(kDay, "10:30:00", 600) + "," + rec::slice(kDay, "10:00:00", 300) + "," +
                              R"({"StartTime":"2024/05/01 10:20:00","Duration":60},)" +
                              rec::slice(kDay, "10:05:01", 299) + "]");
        QCOMPARE(update.count(), 0);  // stored and announced on the GUI thread, not during the library's call
        rec::settle();
        QCOMPARE(update.count(), 1);
        QCOMPARE(update.at(0), (QVariantList{QVariant::fromValue(win::PlayStreamRecord), "R1_1", kDay}));
        QCOMPARE(rec::describe(device.getRecordVideoList("R1_1", kDay)),
                 QString("d 10:00:00-10:10:00, d 10:30:00-10:40:00"));
        QVERIFY(log.contains("2024/05/01 10:20:00"));
    }

    // Two answers for today (a refresh between): the later stays; the earlier is readable until then.
    void refreshOfToday() {
        RecordVideoManager cloud(win::PlayStreamCloud);
        const QDate today = QDate::currentDate();
        const QDateTime midnight(today, QTime(0, 0));
        const char *list = "NQ_GetCloudMediaSliceList";
        cloud.requestRecordList("C1", midnight);
        rec::answerSlices(rec::lastRequestFor(list, "C1"), "[" + rec::slice(today, "00:00:10", 10) + "]");
        rec::settle();
        cloud.requestRecordList("C1", midnight);  // an ordinary request for a cached day: nothing
        QCOMPARE(rec::countOf(list), 1);
        cloud.requestRecordList("C1", midnight, RecordVideoManager::Ask::TodayAgain);
        cloud.requestRecordList("C1", midnight, RecordVideoManager::Ask::TodayAgain);  // one in flight at a time
        QCOMPARE(rec::countOf(list), 2);
        QCOMPARE(cloud.getRecordVideoList("C1", today).size(), 1);  // the cached list stays meanwhile
        rec::answerSlices(rec::lastRequestFor(list, "C1"),
                          "[" + rec::slice(today, "00:00:10", 10) + "," + rec::slice(today, "00:01:00", 10) + "]");
        rec::settle();
        QCOMPARE(cloud.getRecordVideoList("C1", today).size(), 2);
        // A time within a second of now asks today again too (the live wall's instant replay passes now).
        cloud.requestRecordList("C1", QDateTime::currentDateTime());
        QCOMPARE(rec::countOf(list), 3);
        // Past days are asked once, whatever the request says.
        cloud.requestRecordList("C1", kDayStart, RecordVideoManager::Ask::TodayAgain);
        cloud.requestRecordList("C1", kDayStart, RecordVideoManager::Ask::TodayAgain);
        QCOMPARE(rec::countOf(list), 4);
    }

    // Calendars: both ends included, the days outside kept, each day once, texts that are not days skipped; a
    // refused record calendar fails after the library's 20 ms, is logged, and is asked again at the next read.
    void calendars() {
        RecordVideoManager cloud(win::PlayStreamCloud);
        QVERIFY(cloud.getRecordCalender("", kDay, kDay).isEmpty());
        QVERIFY(cloud.getRecordCalender("C1", kDay, kDay).isEmpty());
        QVERIFY(cloud.getRecordCalender("C1", kDay, kDay).isEmpty());  // in flight: not asked twice
        QCOMPARE(rec::countOf("NQ_GetCloudMediaCalender"), 1);
        QCOMPARE(QString::fromStdString(nqd::calls("NQ_GetCloudMediaCalender").front().args.at(3)),
                 QString("\"2024-01-01\""));
        rec::answerRecordCalendar(rec::lastRequestFor("NQ_GetCloudMediaCalender", "C1"),
                                  R"([{"acDay":"2024-04-30"},{"acDay":"2024-05-01"},{"acDay":"2024-05-01"},
                                      {"acDay":"2024/05/02"},{"acDay":"2024-05-03"}])");
        rec::settle();
        QCOMPARE(cloud.getRecordCalender("C1", kDay, kDay.addDays(2)), (QSet<QDate>{kDay, kDay.addDays(2)}));
        QCOMPARE(cloud.getRecordCalender("C1", kDay.addDays(-1), kDay.addDays(-1)), QSet<QDate>{kDay.addDays(-1)});
        QCOMPARE(cloud.getRecordCalender("C1", QDate(2000, 1, 1), kDay.addDays(9)).size(), 3);
        QCOMPARE(rec::countOf("NQ_GetCloudMediaCalender"), 1);

        // Events: the same over the event calendar, its own request.
        QVERIFY(cloud.getEventCalender("C1", kDay, kDay).isEmpty());
        rec::answerEventCalendar(rec::lastRequestFor("NQ_GetCloudEventCalender", "C1"),
                                 R"([{"acDay":"2024-05-01"},{"acDay":"x"}])");
        rec::settle();
        QCOMPARE(cloud.getEventCalender("C1", kDay, kDay), QSet<QDate>{kDay});

        rec::LogCapture log;
        QSignalSpy update(&cloud, &RecordVideoManager::sendRecordCalenderUpdate);
        nqd::scriptResult("NQ_GetCloudMediaCalender", -1);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(cloud.getRecordCalender("C2", kDay, kDay).isEmpty());
        QTRY_VERIFY(log.contains("获取录像日历失败："));
        QVERIFY2(clock.elapsed() >= 19, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(log.lines().filter("获取录像日历失败：").first().contains("-102"));
        QCOMPARE(update.count(), 0);
        QVERIFY(cloud.getRecordCalender("C2", kDay, kDay).isEmpty());
        QCOMPARE(rec::requestsFor("NQ_GetCloudMediaCalender", "C2").size(), 2);

        // A refused event calendar gets no answer at all; the next read asks again.
        QSignalSpy events(&cloud, &RecordVideoManager::sendEventCalenderUpdate);
        nqd::scriptResult("NQ_GetCloudEventCalender", -1);
        cloud.getEventCalender("C2", kDay, kDay);
        QTest::qWait(60);
        rec::settle();
        QCOMPARE(events.count(), 0);
        cloud.getEventCalender("C2", kDay, kDay);
        QCOMPARE(rec::requestsFor("NQ_GetCloudEventCalender", "C2").size(), 2);
    }

    // Events of a day: the fields a worker fills, and a failed day that is asked again.
    void eventAnswers() {
        RecordVideoManager cloud(win::PlayStreamCloud);
        QSignalSpy update(&cloud, &RecordVideoManager::sendEventVideoUpdate);
        const char *list = "NQ_GetCloudEventList";
        for (const char *id : {"C1", "C2"}) {
            QVERIFY(cloud.getEventInfoList(id, kDay).isEmpty());
            rec::answerEvents(rec::lastRequestFor(list, id), "[" + rec::cloudEvent("e1", 100000, kDay, "10:02:00") + "," +
                                                                 rec::cloudEvent("e2", 100001, kDay, "10:31:00") + "]");
        }
        rec::settle();
        QCOMPARE(update.count(), 2);
        const QList<EventInfo> c1 = cloud.getEventInfoList("C1", kDay), c2 = cloud.getEventInfoList("C2", kDay);
        QCOMPARE(c1.size(), 2);
        const EventInfo &e = c1.first();
        QCOMPARE(e.deviceId, QString("C1"));
        QCOMPARE(e.playType, 2);
        QCOMPARE(e.eventType, 100000);
        QCOMPARE(e.eventId, QString("e1"));
        QCOMPARE(e.startTime, QDateTime(kDay, QTime(10, 2)));
        QCOMPARE(e.endTime, QDateTime(kDay, QTime(10, 2, 30)));
        QCOMPARE(e.clipSeconds, 30);
        QVERIFY(e.personName.isEmpty() && e.faceFileId.isEmpty());
        QCOMPARE(c1.at(1).eventId, QString("e2"));  // the library's order
        QCOMPARE(c2.first().endTime, QDateTime(kDay, QTime(10, 2, 15)));  // a low-power camera's clips last 15 s

        // A failed day leaves no key: the next read asks again, not reading as a day without events.
        QVERIFY(cloud.getEventInfoList("C1", kDay.addDays(1)).isEmpty());
        rec::answerEvents(rec::lastRequestFor(list, "C1"), "", 1155);
        rec::settle();
        QCOMPARE(update.count(), 2);
        QVERIFY(cloud.getEventInfoList("C1", kDay.addDays(1)).isEmpty());
        QCOMPARE(rec::requestsFor(list, "C1").size(), 3);
        // A refused one is never answered: it is forgotten at once, and the next read asks again.
        nqd::scriptResult(list, -1);
        QVERIFY(cloud.getEventInfoList("C1", kDay.addDays(2)).isEmpty());
        QVERIFY(cloud.getEventInfoList("C1", kDay.addDays(2)).isEmpty());
        QCOMPARE(rec::requestsFor(list, "C1").size(), 5);
        QCOMPARE(update.count(), 2);
    }

    // Every answer is stored and announced on the GUI thread, the store first.
    void storedThenAnnouncedOnTheGuiThread() {
        RecordVideoManager cloud(win::PlayStreamCloud);
        GuiThreadRecorder recorder(&cloud);
        QList<int> seenInSlot;
        connect(&cloud, &RecordVideoManager::sendRecordVideoUpdate, &cloud,
                [&](win::PlayStreamType, const QString &id, const QDate &day) {
                    seenInSlot << cloud.getRecordVideoList(id, day).size();
                });
        cloud.getRecordVideoList("C1", kDay);
        cloud.getRecordCalender("C1", kDay, kDay);
        cloud.getEventInfoList("C1", kDay);
        cloud.getEventCalender("C1", kDay, kDay);
        const int asked = rec::countOf();
        rec::answerSlices(rec::lastRequestFor("NQ_GetCloudMediaSliceList", "C1"), "[" + rec::slice(kDay, "10:00:00", 5) + "]");
        rec::answerRecordCalendar(rec::lastRequestFor("NQ_GetCloudMediaCalender", "C1"), R"([{"acDay":"2024-05-01"}])");
        rec::answerEvents(rec::lastRequestFor("NQ_GetCloudEventList", "C1"), "[" + rec::cloudEvent("e", 1, kDay, "10:00:00") + "]");
        rec::answerEventCalendar(rec::lastRequestFor("NQ_GetCloudEventCalender", "C1"), R"([{"acDay":"2024-05-01"}])");
        rec::settle();
        QCOMPARE(recorder.emissions().size(), 4);
        for (const char *signal : {"sendRecordVideoUpdate", "sendRecordCalenderUpdate", "sendEventVideoUpdate",
                                      "sendEventCalenderUpdate"})
            QCOMPARE(recorder.offGuiThread(signal), 0);
        QCOMPARE(recorder.violations(), 0);
        QCOMPARE(seenInSlot, QList<int>{1});
        QCOMPARE(rec::countOf(), asked);  // reading in the slot asked nothing
    }

    // An answer whose worker is gone changes nothing and reaches nothing.
    void answerAfterTheWorkerIsGone() {
        auto cloud = std::make_unique<RecordVideoManager>(win::PlayStreamCloud);
        cloud->getRecordVideoList("C1", kDay);
        const int id = rec::lastRequestFor("NQ_GetCloudMediaSliceList", "C1");
        cloud.reset();
        rec::answerSlices(id, "[" + rec::slice(kDay, "10:00:00", 5) + "]");
        rec::settle();
        RecordVideoManager fresh(win::PlayStreamCloud);
        QVERIFY(fresh.getRecordVideoList("C1", kDay).isEmpty());
    }
};

ORV_QTEST_MAIN(TestRecordVideoManager)
#include "tst_recordvideomanager.moc"
