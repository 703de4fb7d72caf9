// The alarm page over the SDK double: the event table's pager, selection, filters and removal; the rows' picture
// requests; the page's polling, device choice, search, deletion (also when the platform refuses it), the filter
// bar's two layouts and what leaving and entering the page reset.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTranslator>
#include <QVBoxLayout>

#include <memory>
#include <vector>

#include "Dialog/AlarmEventDetailDialog.h"
#include "Dialog/MsgTipToast.h"
#include "GuiThreadRecorder.h"
#include "Info/EventInfo.h"
#include "Manager/AlarmEventManager.h"
#include "Manager/DeviceManager.h"
#include "Manager/GroupManager.h"
#include "ModalDriver.h"
#include "Widget/BaseListWidget.h"
#include "Widget/DateSelectEdit.h"
#include "Widget/DeviceTree/AlarmLevelItemWidget.h"
#include "Widget/DeviceTree/DeviceTreeWidget.h"
#include "Widget/DeviceTree/TreeAlarmDeviceItemWidget.h"
#include "Widget/IconButton.h"
#include "Widget/LineEditFrame.h"
#include "Widget/SearchLineEdit.h"
#include "Window/AlarmWindow/AlarmDeviceEventItemWidget.h"
#include "Window/AlarmWindow/AlarmDeviceEventListWidget.h"
#include "Window/AlarmWindow/AlarmSidebarView.h"
#include "Window/AlarmWindow/AlarmWindow.h"
#include "double_stack.h"
#include "orvtest.h"

namespace {
using Events = std::vector<win::DeviceEventInfo>;
const char *kPicture = "NQ_DownOneCloudJpgFile";
const char *kList = "NQ_GetCloudEventList";

// Events made by the test: the table only points at them.
struct EventFixture {
    std::vector<std::unique_ptr<EventInfo>> events;
    QList<EventInfo *> make(int count, const QDateTime &newest = QDateTime(QDate(2026, 12, 17), QTime(12, 0))) {
        QList<EventInfo *> out;
        for (int i = 0; i < count; ++i) {
            auto e = std::make_unique<EventInfo>();
            e->deviceId = "C1";
            e->eventId = QString("e%1").arg(i);
            e->eventType = i % 2 ? 100002 : 100000;
            if (e->eventType == 100002) e->faceFileId = QString("face%1").arg(i);
            e->startTime = newest.addSecs(-60 * i);
            out << e.get();
            events.push_back(std::move(e));
        }
        return out;
    }
};

QStringList toastTexts() {
    QStringList out;
    for (QWidget *w : QApplication::allWidgets())
        if (auto *t = qobject_cast<MsgTipToast *>(w)) out << t->text();
    return out;
}

win::DeviceEventInfo record(const char *eid, int type, const QDateTime &time) {
    win::DeviceEventInfo e;
    e.eid = eid;
    e.eventId = type;
    e.createTime = time.toString("yyyy-MM-dd HH:mm:ss").toStdString();
    e.isCloudEvent = true;
    return e;
}

int listRequestOf(const QString &deviceId) {
    int id = -1;
    for (const auto &e : nqd::calls(kList))
        if (e.args.at(1) == "\"" + deviceId.toStdString() + "\"") id = std::stoi(e.args.at(0));
    return id;
}

QStringList shownIds(AlarmDeviceEventListWidget *table) {
    QStringList out;
    for (AlarmDeviceEventItemWidget *row : table->rows()) out << row->eventId();
    return out;
}
}  // namespace

class TestAlarmWindow : public QObject {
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
        AlarmEventManager::instance()->clearData();
        for (MsgTipToast *t : findToasts()) delete t;
    }
    void cleanup() {
        AlarmEventManager::instance()->clearData();
        DeviceManager::release();
    }

    // The pager over the shown list: total, page label, arrows and rows of each page.
    void pager_data() {
        QTest::addColumn<int>("events");
        QTest::addColumn<int>("pageSizeIndex");
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("prev");
        QTest::addColumn<bool>("next");
        QTest::newRow("empty") << 0 << 0 << 0 << 0 << false << false;
        QTest::newRow("25 by 10, first") << 25 << 0 << 0 << 10 << false << true;
        QTest::newRow("25 by 10, second") << 25 << 0 << 1 << 10 << true << true;
        QTest::newRow("25 by 10, last") << 25 << 0 << 2 << 5 << true << false;
        QTest::newRow("25 by 20, last") << 25 << 1 << 1 << 5 << true << false;
        QTest::newRow("25 by 30, one page") << 25 << 2 << 0 << 25 << false << false;
    }
    void pager() {
        QFETCH(int, events);
        QFETCH(int, pageSizeIndex);
        QFETCH(int, page);
        EventFixture fixture;
        AlarmDeviceEventListWidget table;
        table.setEventList(fixture.make(events));
        QTRY_COMPARE(table.shownCount(), events);
        table.pageSizeCombo()->setCurrentIndex(pageSizeIndex);
        for (int i = 0; i < page; ++i) table.nextButton()->click();
        QCOMPARE(table.currentPage(), page);
        QCOMPARE(table.totalLabel()->text(), QString("A total of %1 item").arg(events));
        QCOMPARE(table.pageLabel()->text(), QString::number(page + 1));
        QTEST(int(table.rows().size()), "rows");
        QTEST(table.prevButton()->isEnabled(), "prev");
        QTEST(table.nextButton()->isEnabled(), "next");
        // Newest first across pages.
        if (events) QCOMPARE(table.rows().first()->eventId(), QString("e%1").arg(page * table.pageSize()));
        orvtest::shot(&table, QString("pager_%1").arg(QTest::currentDataTag()).replace(' ', '_').remove(','));
        // A new page size goes back to the first page.
        table.pageSizeCombo()->setCurrentIndex((pageSizeIndex + 1) % 3);
        QCOMPARE(table.currentPage(), 0);
    }

    void selectionAndFilters() {
        EventFixture fixture;
        AlarmDeviceEventListWidget table;
        QList<EventInfo *> list = fixture.make(6);
        // Two events at one start time both show.
        list[5]->startTime = list[4]->startTime;
        table.setEventList(list);
        QTRY_COMPARE(table.shownCount(), 6);
        QVERIFY(!table.selectAllButton()->isChecked());
        for (AlarmDeviceEventItemWidget *row : table.rows()) {
            row->setChecked(true);
            table.onItemChecked(row->eventId(), true);
        }
        QVERIFY(table.selectAllButton()->isChecked());
        QCOMPARE(table.getCheckedEventIds().size(), 6);
        table.rows().at(2)->setChecked(false);
        table.onItemChecked("e2", false);
        QVERIFY(!table.selectAllButton()->isChecked());
        // A redraw clears the checks with the header box.
        table.onAllSelectBtnClicked(true);
        table.selectAllButton()->setChecked(true);
        table.filterEvents();
        QVERIFY(!table.selectAllButton()->isChecked());
        QVERIFY(table.getCheckedEventIds().isEmpty());

        table.setFaceId("face3");
        table.filterEvents();
        QCOMPARE(shownIds(&table), QStringList{"e3"});
        table.setFaceId("face");  // exact, not a part
        table.filterEvents();
        QCOMPARE(table.shownCount(), 0);
        table.setFaceId(QString());
        table.setEventType(100002);
        table.filterEvents();
        QCOMPARE(shownIds(&table), (QStringList{"e1", "e3", "e5"}));
        table.setEventType(-1);
        table.filterEvents();
        QCOMPARE(table.shownCount(), 6);
    }

    void removingTheLastPage() {
        EventFixture fixture;
        AlarmDeviceEventListWidget table;
        table.setEventList(fixture.make(12));
        QTRY_COMPARE(table.shownCount(), 12);
        table.nextButton()->click();
        QCOMPARE(shownIds(&table), (QStringList{"e10", "e11"}));
        table.removeEvents({"e10", "e11"});
        QCOMPARE(table.currentPage(), 1);
        QVERIFY(table.rows().isEmpty());
        QVERIFY(table.prevButton()->isEnabled());
        QCOMPARE(table.totalLabel()->text(), QString("A total of 10 item"));
    }

    // Rows ask for their picture on the next turn of the event loop, one each; a row gone by then asks nothing.
    void pictureRequests() {
        EventFixture fixture;
        QList<EventInfo *> list = fixture.make(3);
        {
            AlarmDeviceEventItemWidget row;
            row.setEventInfo(list[0]);
        }
        QCoreApplication::processEvents();
        QCOMPARE(int(nqd::calls(kPicture).size()), 0);
        {
            AlarmDeviceEventItemWidget row;
            row.setEventInfo(list[1]);
            QCOMPARE(int(nqd::calls(kPicture).size()), 0);  // not from inside setEventInfo
            QTRY_COMPARE(int(nqd::calls(kPicture).size()), 1);
        }

        nqd::reset();
        AlarmDeviceEventListWidget table;
        table.setEventList(fixture.make(25));
        QTRY_COMPARE(table.rows().size(), 10);
        QTRY_COMPARE(int(nqd::calls(kPicture).size()), 10);
        // A redraw asks for the new page's pictures only.
        table.nextButton()->click();
        QTRY_COMPARE(int(nqd::calls(kPicture).size()), 20);
        QTest::qWait(50);
        QCOMPARE(int(nqd::calls(kPicture).size()), 20);
    }

    // A request, a tick at 500 ms, then 1000 ms; five ticks in a row with nothing new stop it; a read restarts
    // the count.
    void polling() {
        AlarmWindow page;
        page.onShowPage();
        QCOMPARE(int(nqd::calls(kList).size()), 6);  // C1, the four channels of R1, C2 (L1 has no camera)
        QVERIFY(page.refreshTimer()->isActive());
        QCOMPARE(page.refreshTimer()->interval(), 500);
        const QDateTime today(QDate::currentDate(), QTime(8, 0));
        stack::deliver<Events>(listRequestOf("C1"), 0, Events{record("a", 100000, today), record("b", 100000, today.addSecs(60))});
        page.onDataUpdateUpdateTimeout();
        QCOMPARE(page.retryCount(), 0);
        QCOMPARE(page.refreshTimer()->interval(), 1000);
        QTRY_COMPARE(shownIds(page.eventList()), (QStringList{"b", "a"}));
        for (int tick = 1; tick <= 5; ++tick) {
            page.onDataUpdateUpdateTimeout();
            QCOMPARE(page.refreshTimer()->isActive(), tick < 5);
        }
        stack::deliver<Events>(listRequestOf("C2"), 0, Events{record("c", 100000, today.addSecs(120))});
        page.onDataUpdateUpdateTimeout();
        QCOMPARE(page.retryCount(), 0);
        QVERIFY(page.refreshTimer()->isActive());
        QTRY_COMPARE(page.eventList()->shownCount(), 3);
    }

    void devicesAndSearch() {
        GroupInfo yard;
        yard.Name = "Yard";
        QVERIFY(GroupManager::instance()->addGroup(yard));
        DeviceManager::instance()->switchGroup("C2", yard.Id);
        AlarmWindow page;
        page.onShowPage();
        const QDateTime today(QDate::currentDate(), QTime(8, 0));
        stack::deliver<Events>(listRequestOf("C1"), 0, Events{record("a", 100000, today)});
        stack::deliver<Events>(listRequestOf("R1_1"), 0, Events{record("r", 100000, today.addSecs(60))});
        stack::deliver<Events>(listRequestOf("C2"), 0, Events{record("c", 100000, today.addSecs(120))});
        page.onDataUpdateUpdateTimeout();
        QTRY_COMPARE(shownIds(page.eventList()), (QStringList{"c", "r", "a"}));
        AlarmSidebarView *side = page.sidebar();
        DeviceTreeWidget *tree = side->deviceTree();
        auto groupBox = [tree](int gId) {
            return qobject_cast<AlarmLevelItemWidget *>(tree->groupWidget(gId))->checkBox();
        };
        // The default group starts expanded, the others collapsed.
        QVERIFY(tree->findGroupItem(GroupManager::getDefaultGroupId())->isExpanded());
        QVERIFY(!tree->findGroupItem(yard.Id)->isExpanded());

        // Unchecking every device empties the table at once.
        side->allCheckBox()->click();
        QCOMPARE(page.eventList()->shownCount(), 0);
        QVERIFY(page.eventList()->rows().isEmpty());
        // A group's box shows only its devices' events.
        groupBox(yard.Id)->click();
        QVERIFY(!side->allCheckBox()->isChecked());
        QTRY_COMPARE(shownIds(page.eventList()), QStringList{"c"});
        // The default group's box checks the recorder with its channels, whose events come in; with every group
        // checked the all-equipment box follows.
        QSignalSpy changes(side, &AlarmSidebarView::sendDeviceCheckedChange);
        groupBox(GroupManager::getDefaultGroupId())->click();
        QCOMPARE(changes.count(), 1);
        QVERIFY(side->allCheckBox()->isChecked());
        for (const char *id : {"R1", "R1_1", "R1_4"}) QVERIFY(tree->deviceWidget(id)->isChecked());
        QTRY_COMPARE(shownIds(page.eventList()), (QStringList{"c", "r", "a"}));
        // One camera row unchecked: its events go, and the all-equipment box with them.
        tree->deviceWidget("C1")->checkBox()->click();
        QVERIFY(!side->allCheckBox()->isChecked());
        QTRY_COMPARE(shownIds(page.eventList()), (QStringList{"c", "r"}));

        // Typing swaps the tree for the search results without touching the table.
        side->searchEdit()->setText("Front");
        QVERIFY(tree->isHidden());
        QVERIFY(!side->searchList()->isHidden());
        QCOMPARE(side->searchList()->getItemDataList(), QList<QVariant>{"C1"});
        QCOMPARE(shownIds(page.eventList()), (QStringList{"c", "r"}));
        side->searchRow("C1")->checkBox()->click();
        QTRY_COMPARE(shownIds(page.eventList()), QStringList{"a"});
        // A recorder found by its id stands for its channels.
        side->searchEdit()->setText("R1");
        QVERIFY(side->searchRow("R1"));
        side->searchRow("R1")->checkBox()->click();
        QTRY_COMPARE(shownIds(page.eventList()), QStringList{"r"});
        // Clearing restores the tree and refreshes the table from its checks.
        side->searchEdit()->setText(QString());
        QVERIFY(!tree->isHidden());
        QVERIFY(side->searchList()->isHidden());
        QTRY_COMPARE(shownIds(page.eventList()), (QStringList{"c", "r"}));
        orvtest::shot(side, "alarm_sidebar_tree");

        // Entering again checks everything.
        page.onHidePage();
        page.onShowPage();
        QVERIFY(side->allCheckBox()->isChecked());
        QVERIFY(tree->deviceWidget("C1")->isChecked());
        QVERIFY(groupBox(yard.Id)->isChecked());
    }

    void searchAndDay() {
        AlarmWindow page;
        page.onShowPage();
        const int asked = int(nqd::calls(kList).size());
        page.onSearchBtnClicked();
        QCOMPARE(int(nqd::calls(kList).size()), asked);
        page.dateEdit()->setDate(QDate::currentDate().addDays(-1));
        page.onSearchBtnClicked();
        QCOMPARE(int(nqd::calls(kList).size()), asked * 2);
        QCOMPARE(page.currentDate(), QDate::currentDate().addDays(-1));
        QCOMPARE(nqd::calls(kList).back().args.at(2),
                 "\"" + QDate::currentDate().addDays(-1).toString("yyyy-MM-dd").toStdString() + "\"");
    }

    void deleting_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("toast");
        QTest::newRow("confirmed") << 0 << "Removed successfully";
        QTest::newRow("refused") << 7 << "Remove Failed";
    }
    void deleting() {
        QFETCH(int, code);
        AlarmWindow page;
        page.onShowPage();
        // Nothing checked: a toast and no dialog.
        page.deleteButton()->click();
        QCOMPARE(toastTexts(), QStringList{"No event selected"});
        QVERIFY(!orvtest::activeModal());

        const QDateTime today(QDate::currentDate(), QTime(8, 0));
        stack::deliver<Events>(listRequestOf("C1"), 0,
                               Events{record("a", 100000, today), record("b", 100000, today.addSecs(60)),
                                      record("c", 100000, today.addSecs(120))});
        page.onDataUpdateUpdateTimeout();
        QTRY_COMPARE(page.eventList()->shownCount(), 3);
        for (AlarmDeviceEventItemWidget *row : page.eventList()->rows())
            if (row->eventId() != "c") row->setChecked(true);
        const int asked = int(nqd::calls(kList).size());
        orvtest::clickInModal("okBtn");
        page.deleteButton()->click();
        QCOMPARE(shownIds(page.eventList()), QStringList{"c"});
        const auto deletes = nqd::calls("NQ_DelCloudEvent");
        QCOMPARE(int(deletes.size()), 1);
        QCOMPARE(deletes.front().args.at(1), std::string("\"C1\""));
        QCOMPARE(deletes.front().args.at(3), "\"" + QDate::currentDate().toString("yyyy-MM-dd").toStdString() + "\"");

        QFETCH(QString, toast);
        GuiThreadRecorder recorder(AlarmEventManager::instance());
        stack::deliver<int>(std::stoi(deletes.front().args.at(0)), code, 0);
        QTRY_VERIFY(toastTexts().contains(toast));
        QCOMPARE(toastTexts().count(toast), 1);
        // The answer is emitted on the library's thread and handled on this one.
        QCOMPARE(recorder.offGuiThread(code ? "sendDeleteEventFailed" : "sendDeleteEventFinished"), 1);
        QCOMPARE(recorder.violations(), 0);
        // A refusal reads the day again, so the rows come back; a confirmation asks nothing more.
        QCOMPARE(int(nqd::calls(kList).size()), code ? asked + 6 : asked);
        orvtest::shot(&page, QString("delete_%1").arg(QTest::currentDataTag()));
    }

    // Cancelling the question deletes nothing.
    void deleteCancelled() {
        AlarmWindow page;
        page.onShowPage();
        orvtest::clickInModal("cancelBtn");
        page.onEventDeletes({"a"});
        QVERIFY(nqd::calls("NQ_DelCloudEvent").empty());
    }

    void filterLayout() {
        AlarmWindow page;
        page.resize(1559, 800);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QVERIFY(page.isNarrowLayout());
        QTRY_VERIFY(page.buttonGroup()->y() > page.faceIdEdit()->y() + 20);
        orvtest::shot(&page, "layout_1559");
        page.resize(1560, 800);
        QTRY_VERIFY(!page.isNarrowLayout());
        QTRY_COMPARE(page.buttonGroup()->y(), page.faceIdEdit()->y());
        orvtest::shot(&page, "layout_1560");
        page.resize(1200, 800);
        QTRY_VERIFY(page.isNarrowLayout());
    }

    // A wide page in a window deleted while it shows (a sign-out with the page open): the window's hiding reaches the
    // page while the window is half destroyed, and the page must move no widgets between layouts then.
    void deletedWithItsWindow() {
        auto *window = new QWidget;
        auto *layout = new QVBoxLayout(window);
        auto *page = new AlarmWindow;
        layout->addWidget(page);
        window->resize(1700, 800);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_VERIFY(!page->isNarrowLayout());
        window->activateWindow();
        page->faceIdEdit()->getLineEdit()->setFocus();
        delete window;
    }

    void leavingAndEntering() {
        AlarmWindow page;
        page.onShowPage();
        stack::deliver<Events>(listRequestOf("C1"), 0,
                               Events{record("a", 100000, QDateTime(QDate::currentDate(), QTime(8, 0)))});
        page.onDataUpdateUpdateTimeout();
        QTRY_COMPARE(page.eventList()->shownCount(), 1);
        page.faceIdEdit()->setText("face9");
        page.dateEdit()->setDate(QDate::currentDate().addDays(-3));
        page.onHidePage();
        QVERIFY(!page.refreshTimer()->isActive());
        QCOMPARE(page.eventList()->shownCount(), 0);
        QVERIFY(AlarmEventManager::instance()->getEventList({"C1", "C2"}).isEmpty());
        page.onShowPage();
        QCOMPARE(page.faceIdEdit()->getText(), QString());
        QCOMPARE(page.eventTypeCombo()->currentText(), QString("All Activities"));
        QCOMPARE(page.eventTypeCombo()->currentData().toInt(), -1);
        QCOMPARE(page.dateEdit()->getDate(), QDate::currentDate());
    }

    // Names from the cloud show as text: markup in them is not rendered.
    void outsideTextIsPlain() {
        EventFixture fixture;
        AlarmDeviceEventItemWidget row;
        row.setEventInfo(fixture.make(1).first());
        for (int column = 0; column < 5; ++column) QCOMPARE(row.cell(column)->textFormat(), Qt::PlainText);
    }

    // The detail button opens the event's detail dialog modal over the row; a row deleted while its dialog runs
    // takes the dialog with it, once.
    void detailDialog() {
        EventFixture fixture;
        auto row = std::make_unique<AlarmDeviceEventItemWidget>();
        row->setEventInfo(fixture.make(1).first());
        row->show();
        auto *detail = row->findChild<IconButton *>("detailButton");
        QVERIFY(detail);
        QString opened;
        orvtest::onModal([&](QWidget *modal) {
            opened = modal->metaObject()->className();
            QTest::keyClick(modal, Qt::Key_Escape);
        });
        detail->click();
        QCOMPARE(opened, QString("AlarmEventDetailDialog"));
        QVERIFY(row->findChildren<AlarmEventDetailDialog *>().isEmpty());

        AlarmDeviceEventItemWidget *raw = row.release();
        orvtest::onModal([&](QWidget *) { delete raw; });
        detail->click();
        QVERIFY(QApplication::activeModalWidget() == nullptr);
    }

private:
    static QList<MsgTipToast *> findToasts() {
        QList<MsgTipToast *> out;
        for (QWidget *w : QApplication::allWidgets())
            if (auto *t = qobject_cast<MsgTipToast *>(w)) out << t;
        return out;
    }
    QTranslator m_translator;
};

ORV_QTEST_MAIN(TestAlarmWindow)
#include "tst_alarmwindow.moc"
