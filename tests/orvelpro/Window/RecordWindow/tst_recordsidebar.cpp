// The playback sidebar over the SDK double's basic account: search results and the count, the calendar marks of
// the chosen device, the calendar's collapse and expand, and the slide in and out (reversed mid-way).
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTimer>
#include <QTranslator>

#include "Manager/DeviceManager.h"
#include "Widget/BaseListWidget.h"
#include "Widget/CalenderWidget.h"
#include "Widget/DeviceTree/DeviceTreeWidget.h"
#include "Widget/IconButton.h"
#include "Widget/SearchLineEdit.h"
#include "Window/RecordWindow/RecordSidebarView.h"
#include "orvtest.h"
#include "record_answers.h"

namespace {
const QString kDev = "R1_1";  // a recorder's channel: it has a memory card
}

class TestRecordSidebar : public QObject {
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

    // Name and id matches list with their count; clearing brings the tree and the count of all devices back. A
    // result row's double click asks to play its device.
    void search() {
        RecordSidebarView bar;
        bar.resize(300, 800);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        const QString all = QString::number(DeviceManager::instance()->getDeviceList().size());
        QCOMPARE(bar.countLabel()->text(), all);
        QSignalSpy play(&bar, &RecordSidebarView::sendDeviceClickPlay);

        const struct {
            const char *text;
            QStringList ids;
        } rows[] = {
            {"door", {"C1"}},      // part of "Front door"
            {"C2", {"C2"}},        // the id itself
            {"nothing", {}},
        };
        for (const auto &row : rows) {
            bar.searchEdit()->getLineEdit()->setText(row.text);
            QVERIFY2(bar.tree()->isHidden() && bar.resultList()->isVisible(), row.text);
            QStringList ids;
            for (const QVariant &key : bar.resultList()->getItemDataList()) ids << key.toString();
            QCOMPARE(ids, row.ids);
            QCOMPARE(bar.countLabel()->text(), QString::number(row.ids.size()));
        }
        bar.searchEdit()->getLineEdit()->setText("door");
        orvtest::shot(&bar, "sidebar_search");
        auto *rowWidget = bar.resultList()->findItemWidget(QVariant(QString("C1")));
        QVERIFY(rowWidget);
        QTest::mouseDClick(rowWidget, Qt::LeftButton, Qt::NoModifier, rowWidget->rect().center());
        QCOMPARE(play.count(), 1);
        QCOMPARE(play.last().at(0).toString(), QString("C1"));

        bar.searchEdit()->getLineEdit()->clear();
        QVERIFY(bar.tree()->isVisible() && bar.resultList()->isHidden());
        QCOMPARE(bar.resultList()->count(), 0);
        QCOMPARE(bar.countLabel()->text(), all);
    }

    // The chosen device's record and event days mark the calendar once the answers come; another device's update
    // leaves them, and a device without recordings shows none.
    void calendarMarks() {
        RecordSidebarView bar;
        const QDate today = QDate::currentDate();
        bar.setDeviceId(kDev);
        QVERIFY(bar.calendar()->state().recordDays.isEmpty());
        rec::answerRecordCalendar(rec::lastRequestFor("NQ_GetPeerRecordCalender", kDev),
                                  "[{\"acDay\":\"" + today.addDays(-1).toString(Qt::ISODate).toStdString() + "\"}]");
        rec::answerRecordCalendar(rec::lastRequestFor("NQ_GetCloudMediaCalender", kDev),
                                  "[{\"acDay\":\"" + today.toString(Qt::ISODate).toStdString() + "\"}]");
        rec::answerEventCalendar(rec::lastRequestFor("NQ_GetCloudEventCalender", kDev),
                                 "[{\"acDay\":\"" + today.toString(Qt::ISODate).toStdString() + "\"}]");
        rec::settle();
        QCOMPARE(bar.calendar()->state().recordDays, (QSet<QDate>{today.addDays(-1), today}));
        QCOMPARE(bar.calendar()->state().eventDays, QSet<QDate>{today});
        bar.setDeviceId("C1");
        QVERIFY(bar.calendar()->state().recordDays.isEmpty());
        QVERIFY(bar.calendar()->state().eventDays.isEmpty());
    }

    // Collapse hides the calendar at once behind the expand bar; expand hides the bar and shows the calendar when
    // the 130-ms flight is over.
    void collapseAndExpand() {
        RecordSidebarView bar;
        bar.resize(300, 800);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        bar.setSelectDate(QDate::currentDate());
        emit bar.calendar()->sendHide();
        QVERIFY(bar.calendar()->isHidden());
        QVERIFY(bar.expandBar()->isVisible());
        orvtest::shot(&bar, "sidebar_collapsed");
        bar.expandButton()->click();
        QVERIFY(bar.expandBar()->isHidden());
        QVERIFY(bar.calendar()->isHidden());
        QTest::qWait(60);
        QVERIFY(bar.calendar()->isHidden());
        QTRY_VERIFY_WITH_TIMEOUT(bar.calendar()->isVisible(), 1000);
    }

    // Closing takes 7 ticks to width 0 and hides the bar; opening mid-way reverses from the width reached.
    void slide() {
        RecordSidebarView bar;
        bar.setFixedWidth(RecordSidebarView::kWidth);
        bar.show();
        bar.slideTimer()->stop();
        bar.hideSidebar();
        bar.slideTimer()->stop();  // ticks by hand
        QList<int> widths;
        for (int i = 0; i < 7; ++i) {
            bar.onTimeout();
            widths << bar.width();
        }
        QCOMPARE(widths, (QList<int>{255, 210, 165, 120, 75, 30, 0}));
        QVERIFY(bar.isHidden());

        bar.showSidebar();
        QVERIFY(bar.isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(bar.width(), RecordSidebarView::kWidth, 1000);
        QVERIFY(!bar.slideTimer()->isActive());

        bar.hideSidebar();
        bar.slideTimer()->stop();
        bar.onTimeout();
        bar.onTimeout();
        QCOMPARE(bar.width(), 210);
        bar.showSidebar();  // pressed again mid-way
        bar.slideTimer()->stop();
        bar.onTimeout();
        QCOMPARE(bar.width(), 255);
        bar.onTimeout();
        QCOMPARE(bar.width(), RecordSidebarView::kWidth);
        QVERIFY(bar.isVisible());
    }
};

QTEST_MAIN(TestRecordSidebar)
#include "tst_recordsidebar.moc"
