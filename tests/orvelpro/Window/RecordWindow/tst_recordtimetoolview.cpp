// The time tool row over the record data manager and the SDK double: the time-span menu and the page arrows, what
// it hands the axis (the day's segments, the events merged), which updates refresh it, and the event filter.
#include <QSignalSpy>
#include <QTranslator>

#include <time.h>

#include "Manager/AlarmEventManager.h"
#include "Widget/IconButton.h"
#include "Widget/MenuButton.h"
#include "Widget/MenuWidget.h"
#include "Window/RecordWindow/RecordTimeAxisWidget.h"
#include "Window/RecordWindow/RecordTimeToolView.h"
#include "orvtest.h"
#include "record_answers.h"

namespace {

const QDate kDay(2024, 5, 1);
const QString kDev = "R1_1";  // a recorder's channel: it has a memory card


}  // namespace

class TestRecordTimeToolView : public QObject {
    Q_OBJECT
    QTranslator m_english;
private slots:
    void initTestCase() {
        rec::pinTimeZone();
        QVERIFY(m_english.load(":/Trans/Translation/language_en.qm"));
        QCoreApplication::installTranslator(&m_english);
    }
    void init() { rec::freshAccount(); }
    void cleanup() { RecordPlayVideoManager::destroyInstance(); }

    // The span menu zooms to the page that holds the play position; the arrows follow the page.
    void spanAndArrows() {
        RecordTimeToolView row;
        row.resize(1200, 58);
        row.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        QCOMPARE(row.showDate(), QDate::currentDate());
        QCOMPARE(row.timeSpanButton()->checkedData().toInt(), 1440);
        QVERIFY(!row.previousPageButton()->isEnabled() && !row.nextPageButton()->isEnabled());
        QCOMPARE(row.previousPageButton()->toolTip(), QString("Previous Page"));
        row.setCurrentShowData(kDay);
        row.setCurrentTime(QDateTime(kDay, QTime(13, 30)));
        orvtest::shot(&row, "time_row_24h");
        row.timeSpanButton()->setCheckedData(120);
        QCOMPARE(row.axis()->minutesPerPage(), 120);
        QCOMPARE(row.axis()->pageStart(), QTime(12, 0));
        QVERIFY(row.previousPageButton()->isEnabled() && row.nextPageButton()->isEnabled());
        orvtest::shot(&row, "time_row_2h");
        row.setCurrentTime(QDateTime(kDay, QTime(23, 0)));  // the view follows to the last page
        QCOMPARE(row.axis()->pageIndex(), 11);
        QVERIFY(row.previousPageButton()->isEnabled() && !row.nextPageButton()->isEnabled());
        QTest::mouseClick(row.nextPageButton(), Qt::LeftButton);
        QCOMPARE(row.axis()->pageIndex(), 11);
        QTest::mouseClick(row.previousPageButton(), Qt::LeftButton);
        QCOMPARE(row.axis()->pageIndex(), 10);
        QVERIFY(row.nextPageButton()->isEnabled());
        row.timeSpanButton()->setCheckedData(1440);
        QVERIFY(!row.previousPageButton()->isEnabled() && !row.nextPageButton()->isEnabled());
        // The step of the playback page: back 30 s, and across midnight into the previous day.
        QSignalSpy day(&row, &RecordTimeToolView::sendPlayDateChange);
        QSignalSpy seek(&row, &RecordTimeToolView::sendSeekPlayTime);
        row.setCurrentTime(QDateTime(kDay, QTime(0, 0, 10)));
        row.stepCurrentTime(-30);
        QCOMPARE(day.count(), 1);
        QCOMPARE(seek.last().at(0).toDateTime(), QDateTime(kDay.addDays(-1), QTime(23, 59, 40)));
        QCOMPARE(row.axis()->showDate(), kDay.addDays(-1));
    }

    // The day's segments and merged events reach the axis; updates refresh only for this row's device and day; the
    // same event filter again refreshes nothing.
    void segmentsAndUpdates() {
        RecordPlayVideoManager *pm = RecordPlayVideoManager::instance();
        RecordTimeToolView row;
        row.resize(1200, 58);
        row.setCurrentShowData(kDay);
        row.setDeviceId(kDev);
        QVERIFY(row.axis()->recordSegments().isEmpty());
        rec::answerSlices(rec::lastRequestFor("NQ_GetPeerRecordSliceList", kDev),
                          "[" + rec::slice(kDay, "10:00:00", 600) + "," + rec::slice(kDay, "10:30:00", 600) + "]");
        rec::answerSlices(rec::lastRequestFor("NQ_GetCloudMediaSliceList", kDev), "[" + rec::slice(kDay, "09:59:00", 1260) + "]");
        rec::answerEvents(rec::lastRequestFor("NQ_GetCloudEventList", kDev),
                          "[" + rec::cloudEvent("e1", 100000, kDay, "10:02:00") + "," +
                              rec::cloudEvent("e2", 100001, kDay, "10:02:20") + "," +
                              rec::cloudEvent("e3", 100000, kDay, "11:00:00") + "]");
        rec::settle();
        QCOMPARE(rec::describe(row.axis()->recordSegments()),
                 QString("c 09:59:00-09:59:59, d 10:00:00-10:10:00, c 10:10:01-10:20:00, d 10:30:00-10:40:00"));
        QCOMPARE(rec::describe(row.axis()->eventSegments()), QString("c 10:02:00-10:02:50, c 11:00:00-11:00:30"));
        QCOMPARE(row.axis()->eventSegments(), RecordPlayVideoManager::mergeVideoSlices(pm->getEventVideoList(kDev, kDay, -1)));
        orvtest::shot(&row, "time_row_day");

        // The manager forgets the day's events without a signal: the row keeps what it shows until it refreshes.
        emit AlarmEventManager::instance()->sendDeleteEventFinished(kDev, kDay);
        emit pm->sendEventVideoUpdate("C1", kDay);
        emit pm->sendEventVideoUpdate(kDev, kDay.addDays(1));
        emit pm->sendRecordVideoUpdate(kDev, kDay.addDays(1));
        row.setEventType(-1);
        QCOMPARE(row.axis()->eventSegments().size(), 2);
        row.setEventType(100001);
        QVERIFY(row.axis()->eventSegments().isEmpty());
        rec::answerEvents(rec::lastRequestFor("NQ_GetCloudEventList", kDev),
                          "[" + rec::cloudEvent("e2", 100001, kDay, "10:02:20") + "]");
        rec::settle();
        QCOMPARE(rec::describe(row.axis()->eventSegments()), QString("c 10:02:20-10:02:50"));

        // Fed from elsewhere (the memory-card view): the axis shows what it is handed.
        RecordVideoInfo card;
        card.playType = win::PlayStreamTfCardFolder;
        card.startTime = QDateTime(kDay, QTime(14, 0));
        card.endTime = QDateTime(kDay, QTime(14, 5));
        row.setVideoSliceList({card}, {});
        QCOMPARE(rec::describe(row.axis()->recordSegments()), QString("m 14:00:00-14:05:00"));
    }
};

ORV_QTEST_MAIN(TestRecordTimeToolView)
#include "tst_recordtimetoolview.moc"
