// The alarm notification popup over the SDK double: the badge, the expanded list loaded twenty rows at a time,
// collapsing, the slide-in numbers, emptying by the close and view buttons, the rows' texts and picture requests;
// and its place in the main window, a tool window of its own while the window is hidden.
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTranslator>

#include "Info/EventInfo.h"
#include "Manager/DeviceManager.h"
#include "Manager/GroupManager.h"
#include "Manager/SdkManager.h"
#include "Widget/BaseListWidget.h"
#include "Widget/BasicLabel.h"
#include "Widget/BasicPushButton.h"
#include "Widget/IconButton.h"
#include "Widget/TitleButton.h"
#include "Window/MainWindow.h"
#include "Window/NoticeEventItemWidget.h"
#include "Window/NotificationMessagePopup.h"
#include "double_stack.h"
#include "orvtest.h"

namespace {
EventInfo makeEvent(int i, int type = 100000) {
    EventInfo e;
    e.deviceId = "C1";
    e.eventId = QString("n%1").arg(i);
    e.eventType = type;
    e.startTime = QDateTime(QDate(2026, 12, 17), QTime(9, 0)).addSecs(i);
    return e;
}

void fill(NotificationMessagePopup &popup, int count) {
    for (int i = 0; i < count; ++i) popup.addEventInfo(makeEvent(i));
}

QString rowId(NotificationMessagePopup &popup, int row) {
    return popup.listWidget()->item(row)->data(Qt::UserRole).toString();
}
}  // namespace

class TestNotificationPopup : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QVERIFY(m_translator.load(":/Trans/Translation/language_en.qm"));
        QCoreApplication::installTranslator(&m_translator);
    }
    void init() {
        orvtest::clearHome();
        nqd::reset();
        nqd::clearDevices();
        stack::loadBasicAccount();
        GroupManager::release();
        DeviceManager::release();
    }

    void badge_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("side");
        QTest::addColumn<bool>("expandShown");
        QTest::newRow("1") << 1 << false << QString() << 20 << false;
        QTest::newRow("2") << 2 << true << "2" << 20 << true;
        QTest::newRow("99") << 99 << true << "99" << 20 << true;
        QTest::newRow("100") << 100 << true << "99+" << 24 << true;
    }
    void badge() {
        QFETCH(int, count);
        NotificationMessagePopup popup;
        fill(popup, count);
        QCOMPARE(popup.isVisible(), true);
        QTEST(!popup.badge()->isHidden(), "shown");
        QTEST(popup.badge()->text(), "text");
        QTEST(popup.badge()->width(), "side");
        QTEST(popup.badge()->height(), "side");
        QTEST(!popup.expandButton()->isHidden(), "expandShown");
        QCOMPARE(popup.singleItem()->eventInfo().eventId, QString("n%1").arg(count - 1));
        orvtest::shot(&popup, QString("badge_%1").arg(count));
    }

    void expandedList() {
        NotificationMessagePopup popup;
        fill(popup, 45);
        popup.expandButton()->click();
        QCOMPARE(popup.loadedRows(), 20);
        QCOMPARE(popup.listWidget()->count(), 20);
        QCOMPARE(rowId(popup, 0), QString("n44"));
        QCOMPARE(popup.targetSize(), QSize(418, 20 * 110 + 70));
        popup.onListWidgetScroll(popup.listWidget()->verticalScrollBar()->maximum());
        QCOMPARE(popup.listWidget()->count(), 40);
        popup.onListWidgetScroll(popup.listWidget()->verticalScrollBar()->maximum());
        QCOMPARE(popup.listWidget()->count(), 45);
        QCOMPARE(rowId(popup, 44), QString("n0"));
        popup.onListWidgetScroll(popup.listWidget()->verticalScrollBar()->maximum());
        QCOMPARE(popup.listWidget()->count(), 45);

        // One arriving while expanded goes on top and the popup grows by a row.
        popup.addEventInfo(makeEvent(100));
        QCOMPARE(rowId(popup, 0), QString("n100"));
        QCOMPARE(popup.targetSize(), QSize(418, 46 * 110 + 70));

        popup.expandButton()->click();
        QCOMPARE(popup.listWidget()->count(), 0);
        QCOMPARE(popup.loadedRows(), 0);
        QCOMPARE(popup.targetSize(), QSize(418, 150));
        QCOMPARE(popup.singleItem()->eventInfo().eventId, QString("n100"));
        QTRY_COMPARE(popup.size(), QSize(418, 150));
        QTest::qWait(200);
        QCOMPARE(popup.size(), QSize(418, 150));
    }

    // Collapsing while the popup is still growing toward the expanded height stops at the collapsed size.
    void collapseDuringGrowth() {
        NotificationMessagePopup popup;
        fill(popup, 5);
        popup.expandButton()->click();
        popup.expandButton()->click();
        QTest::qWait(400);
        QCOMPARE(popup.size(), QSize(418, 150));
    }

    // From x 1400 to 900: a quarter of the distance, then half within 20 px, the last 5 px in one jump; the tick
    // after arrival sets full opacity and stops.
    void slideNumbers() {
        NotificationMessagePopup popup;
        popup.move(1400, 40);
        popup.moveToPosition(QPoint(900, 100));
        QList<int> xs;
        for (int tick = 1; tick <= 14; ++tick) {
            popup.onOpacityTimeout();
            xs << popup.x();
        }
        QCOMPARE(xs, (QList<int>{1275, 1181, 1110, 1057, 1017, 987, 965, 948, 936, 927, 920, 910, 905, 900}));
        QCOMPARE(popup.y(), 100);
        QVERIFY(popup.opacity() < 1.0);
        popup.onOpacityTimeout();
        QCOMPARE(popup.opacity(), 1.0);
        QVERIFY(!popup.slideTimer()->isActive());
    }

    void emptiedByCloseAndView_data() {
        QTest::addColumn<bool>("byView");
        QTest::newRow("close") << false;
        QTest::newRow("view") << true;
    }
    void emptiedByCloseAndView() {
        QFETCH(bool, byView);
        NotificationMessagePopup popup;
        QSignalSpy showAlarm(&popup, &NotificationMessagePopup::sendShowAlarmEvent);
        fill(popup, 3);
        popup.expandButton()->click();
        QPointer<QWidget> row = popup.listWidget()->itemWidget(popup.listWidget()->item(1));
        if (byView)
            qobject_cast<NoticeEventItemWidget *>(row.data())->viewButton()->click();
        else
            popup.closeButton()->click();
        QVERIFY(!popup.isVisible());
        QVERIFY(!popup.hasMessages());
        QCOMPARE(popup.listWidget()->count(), 0);
        QCOMPARE(showAlarm.size(), byView ? 1 : 0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(row.isNull());
        popup.addEventInfo(makeEvent(7));
        QVERIFY(popup.isVisible());
        QCOMPARE(popup.messageCount(), 1);
        QVERIFY(popup.badge()->isHidden());
        QVERIFY(popup.expandButton()->isHidden());
    }

    // A face event from the device: the type text, the device name, the time, and the picture asked for a second
    // later; names from outside show as plain text.
    void rowFromDeviceEvent() {
        NotificationMessagePopup popup;
        win::DeviceEventInfo e;
        e.eventId = 100002;
        e.eid = "f1";
        e.createTime = "2026-12-17 09:30:00";
        win::EventPictureNode face;
        face.fileId = "faceA";
        face.labelName = "Ann";
        e.pictureList = {face};
        popup.addDeviceEvent("C1", e);
        NoticeEventItemWidget *row = popup.singleItem();
        QCOMPARE(row->eventInfo().faceFileId, QString("faceA"));
        QCOMPARE(row->eventInfo().endTime, row->eventInfo().startTime.addSecs(30));
        QCOMPARE(row->typeLabel()->text(), SdkManager::getDeviceEventTypeText("C1", 100002));
        QCOMPARE(row->deviceLabel()->text(), QString("Front door"));
        QCOMPARE(row->timeLabel()->text(), QString("2026-12-17 09:30:00"));
        for (QLabel *label : {row->typeLabel(), row->deviceLabel(), row->timeLabel()})
            QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(int(nqd::calls("NQ_DownOneCloudJpgFile").size()), 0);
        QTRY_COMPARE_WITH_TIMEOUT(int(nqd::calls("NQ_DownOneCloudJpgFile").size()), 1, 3000);
        orvtest::shot(&popup, "face_event");
    }

    // In the main window: hover tips feed the popup; hidden, it becomes a tool window on top, and a child again.
    void inTheMainWindow() {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(window.isReady());
        window.onPopupTimeout();
        NotificationMessagePopup *popup = window.notificationPopup();
        QVERIFY(popup);
        QCOMPARE(popup->parentWidget(), &window);
        win::DeviceEventInfo e;
        e.eventId = 100000;
        e.eid = "m1";
        e.createTime = "2026-12-17 09:30:00";
        window.onDeviceEventNotice("C1", e);
        QVERIFY(popup->isVisible());
        QCOMPARE(popup->targetPosition(), QPoint(window.width() - popup->width() - 20, 100));
        window.hide();
        QVERIFY(popup->isWindow());
        QVERIFY(popup->windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(popup->isVisible());
        window.show();
        QVERIFY(!popup->isWindow());
        QCOMPARE(popup->parentWidget(), &window);
        QVERIFY(popup->isVisible());
        // The view button leads to the alarm tab.
        popup->singleItem()->viewButton()->click();
        QVERIFY(!popup->isVisible());
        QVERIFY(window.tabButton(MainWindow::AlarmTab)->isChecked());
    }

private:
    QTranslator m_translator;
};

ORV_QTEST_MAIN(TestNotificationPopup)
#include "tst_notificationpopup.moc"
