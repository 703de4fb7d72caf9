// The tour device list over the device model and the SDK double: paging, a selection that survives paging, filters
// and reloads, the select-all box of the shown page, and what each row reads.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "Info/DeviceInfo.h"
#include "Manager/DeviceManager.h"
#include "Manager/GroupManager.h"
#include "Widget/IconButton.h"
#include "Widget/SpinLineEdit.h"
#include "Widget/VideoTour/TourDeviceSelectionItemWidget.h"
#include "Widget/VideoTour/TourDeviceSelectionListWidget.h"
#include "double_stack.h"
#include "orvtest.h"

namespace {
// Pads the number to two digits, so 1 becomes "D01". Up to 99 the ids therefore sort as text in
// the same order as by number.
QString cameraId(int i) { return QString("D%1").arg(i, 2, 10, QChar('0')); }

// count cameras D01.. in one group of user U, and recorder R1 with channels 1 and 2 when asked.
void loadCameras(int count, bool recorder = false) {
    std::string error;
    nqd::clearDevices();
    // The signed-in user has to match the acOwnerId of the group set below.
    stack::signIn("U");
    QString list;
    for (int i = 1; i <= count; ++i)
        list += QString("%1{\"uiUseFlag\":1,\"acDid\":\"%2\"}").arg(i > 1 ? "," : "", cameraId(i));
    // The comma depends on count, so that the recorder can also be the only device in the list.
    if (recorder) list += QString("%1{\"uiUseFlag\":1,\"acDid\":\"R1\"}").arg(count ? "," : "");
    nqd::setGroups(QString("[{\"uiUseFlag\":1,\"acGroupId\":\"g1\",\"acOwnerId\":\"U\",\"struDevList\":[%1]}]")
                       .arg(list)
                       .toStdString(),
                   &error);
    for (int i = 1; i <= count; ++i) {
        const std::string id = cameraId(i).toStdString();
        // The name is not padded as the id is: D02 is called "Cam 2". A search for that name
        // therefore also finds "Cam 20" and those after it.
        nqd::setDeviceInfo(id, QString("{\"DevName\":\"Cam %1\",\"GroupId\":\"g1\"}").arg(i).toStdString(), &error);
        nqd::setCamera(id, 0, R"({"StreamCount":1})", &error);
    }
    if (recorder) {
        nqd::setDeviceInfo("R1", R"({"DevName":"Recorder","DevType":4,"GroupId":"g1"})", &error);
        // The recorder brings two rows to the list, R1_1 and R1_2, and none of its own.
        nqd::setSubDevices("R1", R"([{"ChannelNum":1,"State":1},{"ChannelNum":2,"State":1}])", &error);
    }
}

// Covers the shown page only, in display order.
QStringList rowIds(const TourDeviceSelectionListWidget &w) {
    QStringList ids;
    for (TourDeviceSelectionItemWidget *row : w.rows()) ids << row->deviceId();
    return ids;
}
// Reads the check marks of the shown rows. Compare getSelectedDeviceList(), which also holds ids
// that are on other pages or filtered out.
QStringList checkedIds(const TourDeviceSelectionListWidget &w) {
    QStringList ids;
    for (TourDeviceSelectionItemWidget *row : w.rows())
        if (row->isChecked()) ids << row->deviceId();
    return ids;
}
// Returns null when the device is not on the shown page. Look the row up again after a page or
// filter change, since the rows may have been rebuilt.
TourDeviceSelectionItemWidget *row(const TourDeviceSelectionListWidget &w, const QString &id) {
    for (TourDeviceSelectionItemWidget *r : w.rows())
        if (r->deviceId() == id) return r;
    return nullptr;
}
QString listText(const char *key) { return QCoreApplication::translate("TourDeviceSelectionListWidget", key); }
QString rowText(const char *key) { return QCoreApplication::translate("TourDeviceSelectionItemWidget", key); }
// Setting the text alone doesn't turn the page; the Return key sent to the inner line edit does.
void acceptPage(TourDeviceSelectionListWidget &w, const QString &text) {
    w.pageEdit()->setText(text);
    QTest::keyClick(w.pageEdit()->getLineEdit(), Qt::Key_Return);
}
// The tests don't depend on the order in which the widget returns its selection, so they sort it
// before comparing.
QStringList sorted(QStringList list) {
    list.sort();
    return list;
}
}  // namespace

class TestTourDeviceList : public QObject {
    Q_OBJECT
private slots:
    // The managers are singletons and would carry devices from one test into the next. They are
    // released after the SDK double is reset, so the next use starts from an empty state.
    void init() {
        orvtest::clearHome();
        nqd::reset();
        GroupManager::release();
        DeviceManager::release();
    }
    void cleanup() {
        DeviceManager::release();
        GroupManager::release();
    }

    void pagingCases_data() {
        QTest::addColumn<int>("devices");
        QTest::addColumn<int>("sizeIndex");  // 0: 10, 1: 20, 2: 30, 3: 50 a page
        QTest::addColumn<int>("nextClicks");
        QTest::addColumn<int>("pageLabel");
        QTest::addColumn<QString>("firstRow");
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("previous");
        QTest::addColumn<bool>("next");
        QTest::newRow("empty") << 0 << 0 << 0 << 1 << "" << 0 << false << false;
        QTest::newRow("25 by 10, page 1") << 25 << 0 << 0 << 1 << "D01" << 10 << false << true;
        QTest::newRow("25 by 10, page 2") << 25 << 0 << 1 << 2 << "D11" << 10 << true << true;
        QTest::newRow("25 by 10, page 3") << 25 << 0 << 2 << 3 << "D21" << 5 << true << false;
        // Five steps on a list of three pages stop at page 3, with the same rows as two steps.
        QTest::newRow("25 by 10, past the end") << 25 << 0 << 5 << 3 << "D21" << 5 << true << false;
        QTest::newRow("25 by 30") << 25 << 2 << 0 << 1 << "D01" << 25 << false << false;
    }
    void pagingCases() {
        QFETCH(int, devices);
        QFETCH(int, sizeIndex);
        QFETCH(int, nextClicks);
        QFETCH(int, pageLabel);
        QFETCH(QString, firstRow);
        QFETCH(int, rows);
        QFETCH(bool, previous);
        QFETCH(bool, next);
        loadCameras(devices);
        TourDeviceSelectionListWidget w;
        QCOMPARE(w.pageLabel()->text(), QString("1"));  // the empty list before any filter
        w.setGroupFilter(0);
        QCOMPARE(w.totalLabel()->text(), listText("pagination_total_item").arg(devices));
        if (devices > 0) QTest::mouseClick(w.nextButton(), Qt::LeftButton);  // page 2 first: the size resets
        w.pageSizeBox()->setCurrentIndex(sizeIndex);
        // Choosing the index that is already current emits no change signal, so the list would
        // stay on page 2. The other sizes go back to page 1 by themselves.
        if (sizeIndex == 0) acceptPage(w, "1");
        // The slot is called directly because a click on a disabled button does nothing, and the
        // row that goes past the end has to reach the handler's own limit.
        for (int i = 0; i < nextClicks; ++i) w.onNextPageBtnClicked();
        QCOMPARE(w.pageLabel()->text(), QString::number(pageLabel));
        QCOMPARE(w.rows().size(), rows);
        // first() must not be called on an empty list, hence the guard for the row without
        // devices.
        if (rows) QCOMPARE(rowIds(w).first(), firstRow);
        QCOMPARE(w.previousButton()->isEnabled(), previous);
        QCOMPARE(w.nextButton()->isEnabled(), next);
        if (devices == 25 && nextClicks == 2) orvtest::shot(&w, "last_page");
    }

    void selectionSurvivesPagingFiltersAndReloads() {
        loadCameras(25);
        TourDeviceSelectionListWidget w;
        w.resize(900, 660);
        w.setGroupFilter(0);
        QTest::mouseClick(row(w, "D01")->checkButton(), Qt::LeftButton);
        QTest::mouseClick(row(w, "D03")->checkButton(), Qt::LeftButton);
        orvtest::shot(&w, "checked_rows");
        // Page 2 shows no check marks and page 1 gets its two back, so the choice is kept by
        // device id and not by row position.
        QTest::mouseClick(w.nextButton(), Qt::LeftButton);
        QVERIFY(checkedIds(w).isEmpty());
        QTest::mouseClick(w.previousButton(), Qt::LeftButton);
        QCOMPARE(checkedIds(w), (QStringList{"D01", "D03"}));

        w.setSearchText("D03");
        QCOMPARE(rowIds(w), QStringList{"D03"});
        QCOMPARE(checkedIds(w), QStringList{"D03"});
        QVERIFY(w.selectAllButton()->isChecked());  // its only row is checked
        w.setSearchText("Cam 2");                   // names hold it: Cam 2 and Cam 20 to 25
        // Cam 2 and Cam 20 to 25 make seven rows, fewer than the ten of a page, so the whole
        // result is in view.
        QCOMPARE(rowIds(w).size(), 7);
        QVERIFY(checkedIds(w).isEmpty());
        QCOMPARE(sorted(w.getSelectedDeviceList()), (QStringList{"D01", "D03"}));  // out of view, still chosen
        w.setGroupFilter(1001);                                                    // a group without devices
        QVERIFY(w.rows().isEmpty());
        QCOMPARE(sorted(w.getSelectedDeviceList()), (QStringList{"D01", "D03"}));

        w.setSearchText("");
        w.setGroupFilter(0);
        // This replaces the earlier choice of D01 and D03 and does not add to it. D12 is on page
        // 2, so page 1 shows only D02 checked although both are chosen.
        w.setSelectedDeviceList({"D02", "D12"});
        QCOMPARE(checkedIds(w), QStringList{"D02"});
        QCOMPARE(sorted(w.getSelectedDeviceList()), (QStringList{"D02", "D12"}));
        w.onNextPageBtnClicked();
        QCOMPARE(checkedIds(w), QStringList{"D12"});
    }

    void pageEditAndSelectAll() {
        loadCameras(25);
        TourDeviceSelectionListWidget w;
        w.setGroupFilter(0);
        w.onNextPageBtnClicked();
        // Kept to compare by address: if the same row object is still first later on, the page was
        // not rebuilt.
        TourDeviceSelectionItemWidget *first = w.rows().first();
        // With 25 devices there are three pages. The texts are the page already shown, nothing, a
        // number below the first page and one beyond the last; each leaves page 2 in place.
        for (const QString &text : {QString("2"), QString(), QString("0"), QString("9")}) {
            acceptPage(w, text);
            QCOMPARE(w.pageLabel()->text(), QString("2"));
            QCOMPARE(w.rows().first(), first);  // the page was not rebuilt
        }
        acceptPage(w, "3");
        QCOMPARE(w.pageLabel()->text(), QString("3"));

        // Select all checks the shown page only; unchecking a row unchecks the box.
        acceptPage(w, "1");
        QTest::mouseClick(w.selectAllButton(), Qt::LeftButton);
        QCOMPARE(checkedIds(w).size(), 10);
        QCOMPARE(w.getSelectedDeviceList().size(), 10);
        QTest::mouseClick(row(w, "D10")->checkButton(), Qt::LeftButton);
        QVERIFY(!w.selectAllButton()->isChecked());
        w.onNextPageBtnClicked();
        QVERIFY(checkedIds(w).isEmpty());
        QVERIFY(!w.selectAllButton()->isChecked());
        w.onPrePageBtnClicked();
        QCOMPARE(checkedIds(w).size(), 9);
        QVERIFY(!w.selectAllButton()->isChecked());  // its last row is not chosen
        // Checking the tenth row by hand completes the page, and the select-all box follows
        // without being clicked.
        QTest::mouseClick(row(w, "D10")->checkButton(), Qt::LeftButton);
        QVERIFY(w.selectAllButton()->isChecked());
        // Clicking the checked box clears the shown page. The whole selection is empty afterwards
        // because page 1 was the only page with chosen rows.
        QTest::mouseClick(w.selectAllButton(), Qt::LeftButton);
        QVERIFY(checkedIds(w).isEmpty());
        QVERIFY(w.getSelectedDeviceList().isEmpty());
        // No upper limit: every page of a 50-a-page list chosen.
        w.pageSizeBox()->setCurrentIndex(3);
        QTest::mouseClick(w.selectAllButton(), Qt::LeftButton);
        QCOMPARE(w.getSelectedDeviceList().size(), 25);
    }

    void rowsReadStatusGroupAndChannels() {
        loadCameras(2, true);
        DeviceManager *dm = DeviceManager::instance();
        TourDeviceSelectionListWidget w;
        w.setGroupFilter(0);
        QCOMPARE(rowIds(w), (QStringList{"D01", "D02", "R1_1", "R1_2"}));
        const struct {
            int status;
            const char *key;
        } cases[] = {{3, "status_text_dormant"}, {1, "btn_text_tooltip_online"}, {0, "btn_text_tooltip_offline"}};
        for (const auto &c : cases) {
            dm->onDeviceStateChange("D01", c.status);
            // No name or id here contains an "x", so the list empties and is then filled again.
            // The new D01 row reads the status that was set just before.
            w.setSearchText("x");
            w.setSearchText("");
            QCOMPARE(row(w, "D01")->statusLabel()->text(), rowText(c.key));
        }
        QCOMPARE(row(w, "D02")->nameLabel()->text(), QString("Cam 2"));
        // 1000 is the number under which the one loaded group is found. The row has to show that
        // group's name and not its id "g1".
        QCOMPARE(row(w, "D02")->groupLabel()->text(), GroupManager::instance()->getGroupInfo(1000).Name);
        QCOMPARE(row(w, "D02")->property("deviceId").toString(), QString("D02"));

        // A double click on the row toggles it like its button.
        QTest::mouseDClick(row(w, "D02"), Qt::LeftButton);
        QCOMPARE(checkedIds(w), QStringList{"D02"});

        // A removed device reloads the list; its id stays chosen.
        std::string error;
        // D02 is left out of the group. The device details set earlier stay in the double, so D01
        // and the recorder's channels can still be listed.
        nqd::setGroups(R"([{"uiUseFlag":1,"acGroupId":"g1","acOwnerId":"U","struDevList":[
            {"uiUseFlag":1,"acDid":"D01"},{"uiUseFlag":1,"acDid":"R1"}]}])",
                       &error);
        dm->updateDevice();
        // The list may reload only once the event loop runs, so this check is retried until the
        // rows match or it times out.
        QTRY_COMPARE(rowIds(w), (QStringList{"D01", "R1_1", "R1_2"}));
        QCOMPARE(w.totalLabel()->text(), listText("pagination_total_item").arg(3));
        // D02 has no row any more but is still returned, so the selection may hold ids that the
        // model no longer knows.
        QCOMPARE(w.getSelectedDeviceList(), QStringList{"D02"});
    }
};

ORV_QTEST_MAIN(TestTourDeviceList)
#include "tst_tourdevicelist.moc"
