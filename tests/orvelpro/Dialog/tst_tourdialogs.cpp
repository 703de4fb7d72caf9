// The video tour's settings dialog and device picker, and the add-device dialog's tabs, over the device model of the
// SDK double: what a confirmation refuses and what it hands VideoTourManager, the interval's bounds, the picker's
// filters, and the add dialog's pages keeping their state across tabs.
#include <QButtonGroup>
#include <QComboBox>
#include <QLineEdit>
#include <QStackedWidget>

#include "../Widget/kittest.h"
#include "Dialog/DeviceAddDialog.h"
#include "Dialog/TipToastTool.h"
#include "Dialog/VideoTourDeviceSelectionDialog.h"
#include "Dialog/VideoTourSiteDialog.h"
#include "Info/GroupInfo.h"
#include "Manager/ConfigManager.h"
#include "Manager/DeviceManager.h"
#include "Manager/GroupManager.h"
#include "Manager/VideoTourManager.h"
#include "Widget/BasicPushButton.h"
#include "Widget/DeviceAddWidget/DeviceAddManuallyWidget.h"
#include "Widget/LineEditFrame.h"
#include "Widget/PushTabBar.h"
#include "Widget/SlidingButton.h"
#include "Widget/SpinLineEdit.h"
#include "Widget/VideoTour/TourDeviceSelectionItemWidget.h"
#include "Widget/VideoTour/TourDeviceSelectionListWidget.h"
#include "Widget/VideoTour/TourWindowCardWidget.h"
#include "Widget/VideoTour/TourWindowSelectionWidget.h"
#include "ModalDriver.h"
#include "dialog_helpers.h"
#include "orvtest.h"
// moc misreads the raw-string fixtures of this header and would place the test class in its namespace.
#ifndef Q_MOC_RUN
#include "double_stack.h"
#endif

namespace {

using dialogtest::lastToast;

// Looks the key up in the dialog's own translation context, so an expected text follows the
// language set in initTestCase. A key without a translation comes back unchanged.
QString siteText(const char *key) { return QCoreApplication::translate("VideoTourSiteDialog", key); }

// Cameras D1..D<count> in group g1 of user U.
void loadCameras(int count) {
    std::string error;
    nqd::clearDevices();
    stack::signIn("U");
    QString list;
    // The separator goes in front of each entry but the first, which keeps the array valid JSON: a
    // count of 2 gives the entries D1 and D2 with one comma between them.
    for (int i = 1; i <= count; ++i)
        list += QString("%1{\"uiUseFlag\":1,\"acDid\":\"D%2\"}").arg(i > 1 ? "," : "").arg(i);
    nqd::setGroups(QString("[{\"uiUseFlag\":1,\"acGroupId\":\"g1\",\"acOwnerId\":\"U\",\"struDevList\":[%1]}]")
                       .arg(list)
                       .toStdString(),
                   &error);
    // The names run "Cam 1", "Cam 2" and so on. The picker test searches for them, so a changed
    // pattern has to be changed there too.
    for (int i = 1; i <= count; ++i) {
        const std::string id = QString("D%1").arg(i).toStdString();
        nqd::setDeviceInfo(id, QString("{\"DevName\":\"Cam %1\",\"GroupId\":\"g1\"}").arg(i).toStdString(), &error);
        nqd::setCamera(id, 0, R"({"StreamCount":1})", &error);
    }
}

// Answers the device picker that the settings dialog opens with these ids checked.
void pickDevices(VideoTourSiteDialog &d, const QStringList &ids, bool confirm = true) {
    // Armed before the button slot runs, because that slot blocks in the picker's exec() until
    // this action ends it. The ids and the flag are captured by value, since the action runs
    // later, from inside that nested event loop.
    orvtest::onModal([ids, confirm](QWidget *w) {
        auto *picker = qobject_cast<VideoTourDeviceSelectionDialog *>(w);
        QVERIFY(picker);
        picker->setSelectedDeviceList(ids);
        confirm ? picker->accept() : picker->reject();
    });
    d.onDeviceBtnClicked();
}

// Sets each card both ways: with {0, 1} the cards whose "index" property is 0 or 1 are checked and
// the others unchecked, and an empty list clears them all. The tests call setSplitNum(4)
// beforehand.
void checkPanes(VideoTourSiteDialog &d, const QList<int> &panes) {
    for (auto *card : d.findChildren<TourWindowCardWidget *>())
        card->setChecked(panes.contains(card->property("index").toInt()));
}

}  // namespace

// Each test gets four fresh cameras and its own link to the tour manager. The class plays the part
// of the window that owns the play cards: it notes which panes the manager asks for and hands back
// no cards.
class TestTourDialogs : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // Must come before a dialog is built: the tab test compares with English literals.
        kittest::setLanguage("en");
        TipToastTool::instance();
    }
    void init() {
        orvtest::clearHome();
        // The double is reset before the cameras are loaded, so the four cameras stand on an empty
        // state.
        nqd::reset();
        loadCameras(4);
        // This signal returns a value. The direct connection runs the lambda inside the emit, so
        // the panes are already noted when onOkBtnClicked() returns. Passing this as the context
        // is what lets cleanup() remove the link by receiver.
        connect(VideoTourManager::instance(), &VideoTourManager::sendGetPlayCardList, this, [this](QList<int> panes) {
            m_askedPanes = panes;
            return QList<ReviewPlayCardWidget *>();
        });
    }
    void cleanup() {
        // The manager is a singleton that outlives the test, so without this each init() would add
        // one more recorder. It goes before stopTour(), so that nothing emitted while stopping can
        // fill the list cleared next.
        VideoTourManager::instance()->disconnect(this);
        VideoTourManager::instance()->stopTour();
        m_askedPanes.clear();
        // The picker test adds a group of its own; the managers are released so that such data
        // does not reach the next test.
        DeviceManager::release();
        GroupManager::release();
    }

    // Switched on, the input is checked pane first, devices next, then their count; a refusal stays open with its
    // toast and leaves the tour as it was.
    void refusals_data() {
        QTest::addColumn<QList<int>>("panes");
        QTest::addColumn<QStringList>("devices");
        QTest::addColumn<QString>("toastKey");
        QTest::newRow("no pane") << QList<int>{} << QStringList{"D1"} << "toast_no_position_selected";
        // With both inputs missing, the pane toast has to win. This row pins the order of the
        // checks, which the row above alone would not.
        QTest::newRow("no pane, no device") << QList<int>{} << QStringList{} << "toast_no_position_selected";
        QTest::newRow("no device") << QList<int>{0} << QStringList{} << "toast_equipment_not_selected";
        QTest::newRow("fewer devices than panes")
            << QList<int>{0, 1} << QStringList{"D1"} << "toast_number_devices_cannot_less";
    }
    void refusals() {
        QFETCH(QList<int>, panes);
        QFETCH(QStringList, devices);
        QFETCH(QString, toastKey);
        VideoTourSiteDialog d;
        d.setSplitNum(4);
        d.findChild<SlidingButton *>("tourSwitch")->setChecked(true);
        checkPanes(d, panes);
        // An empty list stands for a picker that was never opened, not for one confirmed with
        // nothing checked.
        if (!devices.isEmpty()) pickDevices(d, devices);
        // Shown first, since the later isVisible() check proves that the dialog stayed open only
        // if it was visible before the confirmation.
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        d.onOkBtnClicked();
        QCOMPARE(lastToast(&d), siteText(toastKey.toLatin1()));
        QVERIFY(d.isVisible());
        QVERIFY(!VideoTourManager::instance()->isTouring());
        // No panes were asked for, so the refusal came before the tour reached for its play cards.
        QVERIFY(m_askedPanes.isEmpty());
        if (QByteArray(QTest::currentDataTag()) == "fewer devices than panes") orvtest::shot(&d, "tour_site_refused");
    }

    void switchedOnStartsTheTourWithPanesAndDevices() {
        VideoTourSiteDialog d;
        d.setSplitNum(4);
        d.findChild<SlidingButton *>("tourSwitch")->setChecked(true);
        checkPanes(d, {0, 1});
        // Three devices for two panes: more devices than panes is accepted, and only fewer is
        // refused.
        pickDevices(d, {"D1", "D2", "D3"});
        QCOMPARE(d.findChild<BasicPushButton *>("deviceBtn")->text(), siteText("text_have_selected").arg(3));
        // Cancelling the picker keeps the list and the button text.
        pickDevices(d, {"D4"}, false);
        QCOMPARE(d.findChild<BasicPushButton *>("deviceBtn")->text(), siteText("text_have_selected").arg(3));
        QSignalSpy accepted(&d, &QDialog::accepted);
        d.onOkBtnClicked();
        QCOMPARE(accepted.count(), 1);
        QCOMPARE(m_askedPanes, (QList<int>{0, 1}));
        // Sorted because the test fixes which devices are handed over, not their order.
        QStringList devices = VideoTourManager::instance()->tourDevices();
        devices.sort();
        QCOMPARE(devices, (QStringList{"D1", "D2", "D3"}));
        QVERIFY(VideoTourManager::instance()->isTouring());
    }

    void switchedOffStopsTheTourAndStoresTheInterval() {
        VideoTourManager *tour = VideoTourManager::instance();
        // The tour has to run before the dialog is constructed, as the dialog takes the state of
        // its switch from the manager when it opens.
        tour->setTourDeviceList({"D1"});
        tour->startTour();
        QVERIFY(tour->isTouring());
        VideoTourSiteDialog d;
        QVERIFY(d.findChild<SlidingButton *>("tourSwitch")->isChecked());
        d.findChild<SlidingButton *>("tourSwitch")->setChecked(false);
        d.findChild<SpinLineEdit *>("intervalEdit")->setValue(30);
        d.onOkBtnClicked();
        QVERIFY(!tour->isTouring());
        // The interval is kept in two places, the running manager and the stored configuration,
        // and the confirmation has to update both even with the switch off.
        QCOMPARE(tour->getTourInterval(), 30);
        QCOMPARE(ConfigManager::instance()->getVideoTourInterval(), 30);
    }

    // Half-typed text stands in the edit; the confirmation still keeps the interval within 5 to 1800 s.
    void typedIntervalIsClampedToItsRange_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("used");
        QTest::newRow("0") << "0" << 5;
        QTest::newRow("2") << "2" << 5;
        QTest::newRow("5") << "5" << 5;
        QTest::newRow("600") << "600" << 600;
        QTest::newRow("9999") << "9999" << 1800;
    }
    void typedIntervalIsClampedToItsRange() {
        QFETCH(QString, typed);
        QFETCH(int, used);
        VideoTourSiteDialog d;
        // With the switch off, the pane and device checks do not apply, so the confirmation gets
        // through with nothing selected and only the interval matters.
        d.findChild<SlidingButton *>("tourSwitch")->setChecked(false);
        // The text goes straight into the inner line edit, not through setValue(), which leaves it
        // as a half-finished entry would. On confirmation "2" becomes 5 and "9999" becomes 1800,
        // while "600" stays.
        d.findChild<SpinLineEdit *>("intervalEdit")->getLineEdit()->setText(typed);
        d.onOkBtnClicked();
        QCOMPARE(VideoTourManager::instance()->getTourInterval(), used);
    }

    void pickerFiltersAndReset() {
        GroupInfo garageInfo;
        garageInfo.Name = "Garage";
        QVERIFY(GroupManager::instance()->addGroup(garageInfo));
        // Read only after addGroup(), because the last entry of the group box is later compared
        // with this id.
        const int garage = garageInfo.Id;
        VideoTourDeviceSelectionDialog picker;
        auto *groups = picker.findChild<QComboBox *>("groupBox");
        QVERIFY(groups->count() >= 2);
        QCOMPARE(groups->itemText(0),
                 QCoreApplication::translate("VideoTourDeviceSelectionDialog", "form_item_value_select_group_all"));
        // Data 0 marks the entry for all groups, so a real group's id must differ from it.
        QCOMPARE(groups->itemData(0).toInt(), 0);
        QCOMPARE(groups->itemData(groups->count() - 1).toInt(), garage);
        auto *table = picker.findChild<TourDeviceSelectionListWidget *>("deviceTable");
        QCOMPARE(table->deviceCount(), 4);
        // Selected before any filter is applied, so the end of the reset check can show that
        // hiding rows does not drop their selection.
        picker.setSelectedDeviceList({"D2", "D3"});
        auto *search = picker.findChild<LineEditFrame *>("searchEdit");

        search->setText("Cam 2");
        // The slot is called with the text itself. An empty text is ignored here, whereas the
        // search button with an empty field brings the full list back, as the last steps show.
        picker.onSearchEditAccept("Cam 2");
        QCOMPARE(table->deviceCount(), 1);
        picker.onSearchEditAccept("");  // an empty accept changes nothing
        QCOMPARE(table->deviceCount(), 1);
        groups->setCurrentIndex(groups->count() - 1);  // the empty "Garage"
        QCOMPARE(table->deviceCount(), 0);

        // Reset clears the search text and the group but leaves the selection: D2 and D3 are still
        // there although the table was empty just before.
        QTest::mouseClick(picker.findChild<QWidget *>("resetBtn"), Qt::LeftButton);
        QCOMPARE(search->getText(), QString());
        QCOMPARE(groups->currentIndex(), 0);
        QCOMPARE(table->deviceCount(), 4);
        QStringList kept = picker.getSelectedDeviceList();
        kept.sort();
        QCOMPARE(kept, (QStringList{"D2", "D3"}));

        // This time only the field is filled; the button has to read the text from it.
        search->setText("Cam 4");
        QTest::mouseClick(picker.findChild<QWidget *>("searchBtn"), Qt::LeftButton);
        QCOMPARE(table->deviceCount(), 1);
        search->setText("");
        QTest::mouseClick(picker.findChild<QWidget *>("searchBtn"), Qt::LeftButton);
        QCOMPARE(table->deviceCount(), 4);
        picker.show();
        QVERIFY(QTest::qWaitForWindowExposed(&picker));
        orvtest::shot(&picker, "tour_device_picker");
    }

    void addDialogTabsKeepTheirPages() {
        DeviceAddDialog d;
        const QStringList texts{"Search Devices in Lan", "Manually Add Devices", "Other Ways to Add Devices"};
        QButtonGroup *tabs = d.tabBar()->buttonGroup();
        // The button ids double as page indexes, so the order of these texts is also the order of
        // the pages in the stack.
        for (int id = 0; id < 3; ++id) QCOMPARE(tabs->button(id)->text(), texts.at(id));
        QVERIFY(tabs->button(0)->isChecked());
        QCOMPARE(d.pageStack()->currentIndex(), 0);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        // Checked after show(), because a child of a hidden dialog is never visible and the check
        // would pass for nothing. okBtn has to exist, while cancelBtn may be absent or hidden.
        QVERIFY(!d.findChild<QWidget *>("okBtn")->isVisible());
        QVERIFY(!d.findChild<QWidget *>("cancelBtn") || !d.findChild<QWidget *>("cancelBtn")->isVisible());
        orvtest::shot(&d, "device_add_tab0");

        tabs->button(1)->click();
        QCOMPARE(d.pageStack()->currentIndex(), 1);
        auto *manual = qobject_cast<DeviceAddManuallyWidget *>(d.pageStack()->widget(1));
        QVERIFY(manual);
        // The text is the probe: after visits to tabs 0 and 2 it must still be in the same widget,
        // which a page rebuilt on each switch would have lost.
        manual->licenseEdit()->setText("LIC-1234");
        orvtest::shot(&d, "device_add_tab1");
        tabs->button(0)->click();
        QCOMPARE(d.pageStack()->currentIndex(), 0);
        tabs->button(2)->click();
        QCOMPARE(d.pageStack()->currentIndex(), 2);
        orvtest::shot(&d, "device_add_tab2");
        tabs->button(1)->click();
        QCOMPARE(manual->licenseEdit()->getText(), QString("LIC-1234"));
    }

private:
    // The panes of the latest request from the manager. It is cleared after each test, so in the
    // refusal test an empty list means that nothing was asked.
    QList<int> m_askedPanes;
};

ORV_QTEST_MAIN(TestTourDialogs)
#include "tst_tourdialogs.moc"
