// The event download grid over the record data of the SDK double: pages of 20 tiles in 5 columns as the list is
// scrolled, picking order and its badges, the limit of 99, tiles without a recording, each tile's length, pictures
// asked only of shown tiles and cancelled when hidden, and the stored folder.
#include <QElapsedTimer>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>

#include "../Widget/kittest.h"
#include "Dialog/EventVideoDownItemWidget.h"
#include "Dialog/EventVideoDownloadDialog.h"
#include "Dialog/TipToastTool.h"
#include "Manager/ConfigManager.h"
#include "Manager/RecordPlayVideoManager.h"
#include "Utils/FileDialogs.h"
#include "Widget/LineEditFrame.h"
#include "dialog_helpers.h"
#include "orvtest.h"
// moc misreads the raw-string fixtures of these headers and would place the test class in their namespace.
#ifndef Q_MOC_RUN
#include "record_answers.h"
#endif

namespace {

const QDate kDay(2024, 5, 1);
const QString kDev = "R1_1";
const char *kPictureCall = "NQ_DownOneCloudJpgFile";
const char *kCancelCall = "NQ_CancleDownCloudJpgFile";

// The day's recording runs 08:00 to 18:00. Events: count - 2 from 09:00 a minute apart ("e0" ...), then one ten
// seconds before the recording ends ("late") and one after it ("none").
void cacheDay(int count, const QDate &kDay = ::kDay) {
    RecordPlayVideoManager *pm = RecordPlayVideoManager::instance();
    pm->getRecordVideoList(kDev, kDay);
    pm->getEventVideoList(kDev, kDay, -1);
    rec::answerSlices(rec::lastRequestFor("NQ_GetPeerRecordSliceList", kDev),
                      "[" + rec::slice(kDay, "08:00:00", 36000) + "]");
    rec::answerSlices(rec::lastRequestFor("NQ_GetCloudMediaSliceList", kDev), "[]");
    std::string events = "[";
    for (int i = 0; i < count - 2; ++i) {
        const QString time = QTime(9, 0).addSecs(60 * i).toString("HH:mm:ss");
        events += (i ? "," : "") + rec::cloudEvent(("e" + std::to_string(i)).c_str(), 100000, kDay, qPrintable(time));
    }
    events += "," + rec::cloudEvent("late", 100000, kDay, "17:59:50");
    events += "," + rec::cloudEvent("none", 100000, kDay, "19:00:00") + "]";
    rec::answerEvents(rec::lastRequestFor("NQ_GetCloudEventList", kDev), events);
    rec::settle();
}

EventVideoDownItemWidget *tile(EventVideoDownloadDialog &d, const QString &eventId) {
    for (EventVideoDownItemWidget *t : d.tiles())
        if (t->property("eventId").toString() == eventId) return t;
    return nullptr;
}

void scrollToBottom(EventVideoDownloadDialog &d) {
    QScrollBar *bar = d.scrollArea()->verticalScrollBar();
    // The new tiles' rows reach the bar once the layout has run.
    QTRY_VERIFY(bar->maximum() > bar->value());
    bar->setValue(bar->maximum());
}

int pictureRequests() { return int(nqd::calls(kPictureCall).size()); }

}  // namespace

class TestEventDownload : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        rec::pinTimeZone();
        kittest::setLanguage("en");
        TipToastTool::instance();
    }
    void init() { rec::freshAccount(); }
    void cleanup() {
        FileDialogs::clearScript();
        RecordPlayVideoManager::destroyInstance();
    }

    void pagesFollowTheScroll() {
        cacheDay(45);
        EventVideoDownloadDialog d(kDev, kDay);
        QCOMPARE(d.tiles().size(), 20);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        for (int i = 0; i < 20; ++i) {
            int row, column, rs, cs;
            d.grid()->getItemPosition(d.grid()->indexOf(d.tiles().at(i)), &row, &column, &rs, &cs);
            QCOMPARE(QPoint(column, row), QPoint(i % 5, i / 5));
        }
        scrollToBottom(d);
        QCOMPARE(d.tiles().size(), 40);
        int row, column, rs, cs;
        d.grid()->getItemPosition(d.grid()->indexOf(d.tiles().at(20)), &row, &column, &rs, &cs);
        QCOMPARE(QPoint(column, row), QPoint(0, 4));
        scrollToBottom(d);
        QCOMPARE(d.tiles().size(), 45);
        d.onScrollValueChange(d.scrollArea()->verticalScrollBar()->maximum());  // nothing left to load
        QCOMPARE(d.tiles().size(), 45);
    }

    // A tile's length: the clip, cut at its recording's end; none without a recording, and then it can't be picked.
    void tileLengths() {
        cacheDay(5);
        EventVideoDownloadDialog d(kDev, kDay);
        EventVideoDownItemWidget *first = tile(d, "e0");
        QVERIFY(first && first->isEnabled());
        QCOMPARE(first->lengthSeconds(), first->eventInfo().clipSeconds);
        QVERIFY(first->eventInfo().clipSeconds == 15 || first->eventInfo().clipSeconds == 30);
        QCOMPARE(first->lengthLabel()->text(), QString("%1 seconds").arg(first->eventInfo().clipSeconds));
        QCOMPARE(tile(d, "late")->lengthSeconds(), 10);
        EventVideoDownItemWidget *none = tile(d, "none");
        QVERIFY(!none->isEnabled());
        QCOMPARE(none->lengthLabel()->text(), QString("0 seconds"));
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QTest::mouseClick(none, Qt::LeftButton);
        QVERIFY(!none->isChecked());
        QVERIFY(d.getSelectedEventList().isEmpty());
    }

    void pickingOrderAndItsBadges() {
        cacheDay(5);
        EventVideoDownloadDialog d(kDev, kDay);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        for (const char *id : {"e0", "e1", "e2"}) QTest::mouseClick(tile(d, id), Qt::LeftButton);
        QCOMPARE(tile(d, "e0")->badge()->text(), QString("1"));
        QCOMPARE(tile(d, "e1")->badge()->text(), QString("2"));
        QCOMPARE(tile(d, "e2")->badge()->text(), QString("3"));
        QTest::mouseClick(tile(d, "e1"), Qt::LeftButton);
        QCOMPARE(tile(d, "e1")->badge()->text(), QString());
        QCOMPARE(tile(d, "e2")->badge()->text(), QString("2"));
        QTest::mouseClick(tile(d, "e1"), Qt::LeftButton);
        QStringList order;
        for (const EventInfo &e : d.getSelectedEventList()) order << e.eventId;
        QCOMPARE(order, (QStringList{"e0", "e2", "e1"}));
        orvtest::shot(&d, "event_grid_picks");
    }

    // With 99 picked, the hundredth stays unchecked with the limit toast over it.
    void theHundredthPickIsRefused() {
        cacheDay(102);
        EventVideoDownloadDialog d(kDev, kDay);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        while (d.tiles().size() < 100) {
            const int before = d.tiles().size();
            d.loadData();
            QVERIFY(d.tiles().size() > before);
        }
        for (int i = 0; i < 99; ++i) d.tiles().at(i)->click();
        QCOMPARE(d.getSelectedEventList().size(), 99);
        QCOMPARE(d.tiles().at(98)->badge()->text(), QString("99"));
        EventVideoDownItemWidget *hundredth = d.tiles().at(99);
        hundredth->click();
        QVERIFY(!hundredth->isChecked());
        QCOMPARE(hundredth->badge()->text(), QString());
        QCOMPARE(d.getSelectedEventList().size(), 99);
        QCOMPARE(dialogtest::lastToast(hundredth), QString("Up to 99 event videos can be selected for download"));
        orvtest::shot(&d, "event_grid_limit");
    }

    // Only shown tiles ask for their picture; hiding one cancels what it still waits for.
    void picturesOfShownTilesOnly() {
        cacheDay(45);
        const int before = pictureRequests();
        EventVideoDownloadDialog d(kDev, kDay);
        QCOMPARE(pictureRequests(), before);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QCOMPARE(pictureRequests() - before, 20);
        const int cancels = int(nqd::calls(kCancelCall).size());
        EventVideoDownItemWidget *first = tile(d, "e0");
        QVERIFY(first->pictureTask());
        first->hide();
        QVERIFY(int(nqd::calls(kCancelCall).size()) > cancels);
    }

    void chosenFolderIsStored() {
        cacheDay(5);
        ConfigManager::instance()->setRecordDownloadPath("/tmp/records");
        EventVideoDownloadDialog d(kDev, kDay);
        QCOMPARE(d.getFilePath(), QString("/tmp/records"));
        FileDialogs::setScript({{"/tmp/events"}});
        emit d.findChild<LineEditFrame *>("pathEdit")->sendIconClicked();
        QCOMPARE(d.getFilePath(), QString("/tmp/events"));
        QCOMPARE(ConfigManager::instance()->getRecordDownloadPath(), QString("/tmp/events"));
    }

    // Today's recordings are asked again and the grid filled a second later.
    void todayWaitsForTheRefresh() {
        const QDate today = QDate::currentDate();
        const int asked = rec::countOf("NQ_GetPeerRecordSliceList") + rec::countOf("NQ_GetCloudMediaSliceList");
        QElapsedTimer clock;
        clock.start();
        EventVideoDownloadDialog d(kDev, today);
        QVERIFY(rec::countOf("NQ_GetPeerRecordSliceList") + rec::countOf("NQ_GetCloudMediaSliceList") > asked);
        QVERIFY(d.tiles().isEmpty());
        cacheDay(5, today);  // the answers arrive within the second
        QVERIFY(d.tiles().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(d.tiles().size(), 5, 3000);
        QVERIFY2(clock.elapsed() >= 900, qPrintable(QString::number(clock.elapsed())));
    }
};

ORV_QTEST_MAIN(TestEventDownload)
#include "tst_eventdownload.moc"
