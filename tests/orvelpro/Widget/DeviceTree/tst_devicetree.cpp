// The device tree over an account in the SDK double: building order, following the models, check propagation,
// the rows' clicks and layouts, drags and their payload, the menus and renaming in place.
#include <QAction>
#include <QApplication>
#include <QDataStream>
#include <QDropEvent>
#include <QLabel>
#include <QLayout>
#include <QMimeData>
#include <QSignalSpy>
#include <QTranslator>

#include "Dialog/DeviceSharingDialog.h"
#include "Dialog/GroupDetailedDialog.h"
#include "DragRecorder.h"
#include "GlobalMessage.h"
#include "Info/DeviceInfo.h"
#include "Manager/ReviewPlayerManager.h"
#include "ModalDriver.h"
#include "Widget/BasicLabel.h"
#include "Widget/DeviceTree/AlarmLevelItemWidget.h"
#include "Widget/DeviceTree/DeviceDragData.h"
#include "Widget/DeviceTree/DeviceTreeWidget.h"
#include "Widget/DeviceTree/TopLevelItemWidget.h"
#include "Widget/DeviceTree/TreeRecordDeviceItemWidget.h"
#include "Widget/DeviceTree/TreeReviewDeviceItemWidget.h"
#include "Widget/IconButton.h"
#include "Widget/IconLabel.h"
#include "Widget/LineEditFrame.h"
#include "Widget/MenuWidget.h"
#include "account_fixture.h"

namespace {

// Read during static initialisation, before init() has loaded an account, so the call has to work
// without one. The tests also rely on its value: the expected drag bytes 000003e8 and the warning
// pattern ending in 1000 spell it out as a number.
const int kDefault = GroupManager::getDefaultGroupId();

// Reads the key in column 0's Qt::UserRole of each direct child, in row order. A null item gives
// an empty list, so a group or recorder missing from the tree shows up as a failed comparison
// instead of a crash.
QStringList childKeys(QTreeWidgetItem *item) {
    QStringList keys;
    for (int i = 0; item && i < item->childCount(); ++i) keys << item->child(i)->data(0, Qt::UserRole).toString();
    return keys;
}

// A tree as the pages build it: every group, the default one expanded.
void fill(DeviceTreeWidget &tree) {
    // Groups are added in the model's order, which also decides the order of
    // getCheckedDeviceList() across groups.
    for (const GroupInfo &g : GroupManager::instance()->getGroupList()) tree.addGroup(g);
    // Only the default group is opened. Device rows in other groups do not exist until their group
    // expands, so deviceWidget() returns null for them; a test that needs such a row has to expand
    // its group or select the device first.
    tree.onGroupExpandedChange(kDefault, true);
}


// Press and move past the start distance with the button held: the row's drag start.
void dragFrom(QWidget *row, Qt::MouseButton button = Qt::LeftButton) {
    // The move is built by hand because it must report the button as still held. With Qt's usual
    // start distance of 10 px it goes from (20, 10) to (32, 10), two pixels past the threshold.
    // sendEvent() delivers it synchronously, so a drag has been started and recorded by the time
    // the release is sent.
    const QPoint start(20, 10);
    QTest::mousePress(row, button, Qt::NoModifier, start);
    QMouseEvent move(QEvent::MouseMove, start + QPoint(QApplication::startDragDistance() + 2, 0), Qt::NoButton,
                     button, Qt::NoModifier);
    QApplication::sendEvent(row, &move);
    // Ends the press, so the next drag in the same test starts from a row with no button down.
    QTest::mouseRelease(row, button, Qt::NoModifier, start);
}

}  // namespace

// Runs the device tree in its three kinds, review, record and alarm, against a small account that
// init() rebuilds before each test. Some steps change DeviceManager and check that the tree
// follows, others call the tree's slots directly, and others send mouse events to its rows. Trees
// are locals of the test functions, so they are destroyed before cleanup() releases the managers
// they follow. Modal menus and dialogs run inside the call that opens them, which is why their
// handlers are armed beforehand.
class TestDeviceTree : public QObject {
    Q_OBJECT
private slots:
    // Tool tip text is compared in English further down, so the translation has to be installed
    // before any tree is built.
    void initTestCase() {
        QVERIFY(m_english.load(":/Trans/Translation/language_en.qm"));
        QCoreApplication::installTranslator(&m_english);
    }
    // Gives each test the same start: six devices in the default group and an empty second group.
    // Tests move, rename and delete freely because nothing here carries over.
    void init() {
        // The devices are listed out of key order on purpose: B before A shows that the tree sorts
        // cameras itself. The number is the channel count, so R1 gets R1_1 to R1_10 and R2 gets
        // two channels. A_B has an underscore like a channel id but is a camera of its own.
        fixture::loadAccount({{"B", "Cam B"},
                              {"A", "Cam A"},
                              {"R1", "Rec 1", 10},
                              {"R2", "Rec 2", 2},
                              {"S", "Shared", 0, "V"},
                              {"A_B", "Under score"}});
        // Starts empty; the tests that need devices in it move them there with switchGroup().
        m_other = fixture::addGroup("other");
        // Ownership is learnt by the model's first refresh; run it now rather than after its 2 s delay.
        for (const char *id : {"A", "B", "R1", "R2", "S", "A_B"}) {
            DeviceManager::instance()->getDeviceInfo(id)->updateDevice();
            // State 1 leaves an own camera renameable, which the rename button and menu checks
            // start from; those tests then set B to state 2 to see renaming withdrawn.
            DeviceManager::instance()->onDeviceStateChange(id, 1);
        }
        // The markup in the name is there for the tool tip check in rowsClickAndLayOut(), which
        // expects it escaped.
        DeviceManager::instance()->getDeviceInfo("S")->setOwnerName("<b>Ann</b>");
    }
    // Drops both singletons so that the next init() builds them anew, without the groups, play
    // states and names the last test left behind.
    void cleanup() {
        DeviceManager::release();
        GroupManager::release();
    }

    // Checks the order rows are built in, then that four invalid requests are logged and leave the
    // tree as it was.
    void buildsRecordersFirstAndRefusesBadAdds() {
        DeviceTreeWidget tree(ReviewTree);
        fill(tree);
        QTreeWidgetItem *def = tree.findGroupItem(kDefault);
        // Recorders come before cameras, and a recorder that joins goes to the top, so R2, added
        // after R1, stands first. The cameras follow in key order.
        QCOMPARE(childKeys(def), (QStringList{"R2", "R1", "A", "A_B", "B", "S"}));
        // Channels are sorted as text when the recorder is built, so R1_10 falls between R1_1 and
        // R1_2.
        QCOMPARE(childKeys(tree.findDeviceItem("R1")).mid(0, 3), (QStringList{"R1_1", "R1_10", "R1_2"}));
        QVERIFY(def->isExpanded());
        QVERIFY(!tree.findGroupItem(m_other)->isExpanded());
        // Recorders start open inside an expanded group, and the arrow button has to agree with
        // the item's state.
        for (const char *r : {"R1", "R2"}) {
            QVERIFY(tree.findDeviceItem(r)->isExpanded());
            QVERIFY(tree.deviceWidget(r)->arrowButton()->isChecked());
        }
        auto *top = qobject_cast<TopLevelItemWidget *>(tree.groupWidget(kDefault));
        // The group counts devices, not rows: two recorders and four cameras make 6, and the
        // twelve channels are left out.
        QCOMPARE(top->countLabel()->text(), QString("6"));

        // ignoreMessage() also fails the test if the message does not appear, so each refusal must
        // be logged as well as harmless. The pattern expects 1000, the group A is already in, not
        // the group that was asked for.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("已存在该设备.*A.*1000"));
        tree.addDevice("A", m_other);
        // ZZ is unknown as well, yet the warning must be about group 4242: the group is checked
        // before the device.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("未找到该分组.*ZZ.*4242"));
        tree.addDevice("ZZ", 4242);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("未找到该设备.*ZZ"));
        tree.addDevice("ZZ", m_other);
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("移除分组失败-不存在该分组.*4242"));
        tree.removeGroup(4242);
        QCOMPARE(childKeys(def).size(), 6);
        QCOMPARE(tree.findGroupItem(m_other)->childCount(), 0);
        orvtest::shot(&tree, "list");
    }

    // Covers what the tree does when the model or the active pane changes: moving rows, recounting
    // groups, revealing and clearing the selection, and adding or removing channels.
    void followsSwitchesAndSelections() {
        DeviceTreeWidget tree(ReviewTree);
        fill(tree);
        tree.resize(320, 600);
        DeviceManager *dm = DeviceManager::instance();
        // B moves first and R1 second, so R1 ending up above B comes from the recorder rule and
        // not from arrival order. The tree is compared straight after the calls, so it has to
        // follow each switch within the call.
        QVERIFY(dm->switchGroup("B", m_other));
        QVERIFY(dm->switchGroup("R1", m_other));
        QTreeWidgetItem *other = tree.findGroupItem(m_other);
        QCOMPARE(childKeys(other), (QStringList{"R1", "B"}));  // a recorder at the top, with its channels
        QCOMPARE(tree.findDeviceItem("R1")->childCount(), 10);
        auto count = [&](int gId) { return qobject_cast<TopLevelItemWidget *>(tree.groupWidget(gId))->countLabel()->text(); };
        QCOMPARE(count(kDefault), QString("4"));
        QCOMPARE(count(m_other), QString("2"));

        // The active pane's device: selected, its recorder and group opened.
        tree.onDeviceViewSelected("R1_2");
        QCOMPARE(tree.selectedRow(), tree.deviceWidget("R1_2"));
        QVERIFY(tree.selectedRow()->isSelected());
        QVERIFY(other->isExpanded());
        QVERIFY(tree.groupWidget(m_other)->arrowButton()->isChecked());
        // Removing the device whose channel is selected leaves no selection.
        QVERIFY(dm->switchGroup("R1", kDefault));
        QVERIFY(!tree.selectedRow());
        // Back in its old group R1 now precedes R2, the reverse of the order after building,
        // because a recorder that joins is placed at the top.
        QCOMPARE(childKeys(tree.findGroupItem(kDefault)).first(), QString("R1"));

        tree.onDeviceViewSelected("B");
        // The row is kept in b so that its own mark can be checked after the tree has dropped the
        // selection; clearing selectedRow() alone would leave the old row highlighted.
        TreeDeviceItemWidget *b = tree.selectedRow();
        QVERIFY(b && b->isSelected());
        tree.onDeviceViewSelected("");
        QVERIFY(!tree.selectedRow());
        QVERIFY(!b->isSelected());

        // Channels announced later go after the others; a known one or one without its recorder changes nothing.
        tree.onInsertSubDevice("R2_7");
        tree.onInsertSubDevice("R2_7");
        tree.onInsertSubDevice("R9_1");
        QCOMPARE(childKeys(tree.findDeviceItem("R2")), (QStringList{"R2_1", "R2_2", "R2_7"}));
        QVERIFY(!tree.findDeviceItem("R9_1"));
        tree.onDeviceViewSelected("R2_7");
        // The channel is selected before it is removed, so the tree has to drop its selection
        // together with the row.
        tree.onRemoveSubDevice("R2_7");
        QCOMPARE(childKeys(tree.findDeviceItem("R2")), (QStringList{"R2_1", "R2_2"}));
        QVERIFY(!tree.selectedRow());

        // An id holding "_" that is no channel is the device itself.
        tree.onDeviceOnlineStateChange("A_B", 2);
        // Splitting this id at the underscore would point at A, which also exists here, so a
        // mix-up would leave A_B's icon unchanged and fail. State 2 shows the offline icon and 5
        // the online one.
        QCOMPARE(tree.deviceWidget("A_B")->statusIconName(), QString("device_offline"));
        tree.onDeviceOnlineStateChange("A_B", 5);
        QCOMPARE(tree.deviceWidget("A_B")->statusIconName(), QString("device_online"));
        tree.onDeviceViewSelected("A_B");
        QCOMPARE(tree.selectedRow(), tree.deviceWidget("A_B"));
        // The group passed is -1, although A_B sits in the default group, so the row must be found
        // by its device id. It is the selected row, and the selection has to go with it.
        tree.removeDevice("A_B", -1);
        QVERIFY(!tree.findDeviceItem("A_B"));
        QVERIFY(!tree.selectedRow());
    }

    // Follows check marks up from channels to recorders and down from recorders and groups, and
    // counts the signals this raises. The alarm tree lists channels as well; the review tree lists
    // only devices.
    void checksPropagate() {
        DeviceTreeWidget alarm(AlarmTree);
        fill(alarm);
        QSignalSpy has(&alarm, &DeviceTreeWidget::sendHasCheckedDevice);
        QSignalSpy all(&alarm, &DeviceTreeWidget::sendCheckedAll);
        QSignalSpy group(&alarm, &DeviceTreeWidget::sendGroupChecked);
        TreeDeviceItemWidget *r2 = alarm.deviceWidget("R2");
        // One click, the complete checked list expected after it, and the values
        // sendHasCheckedDevice must carry during it. An empty has list means that no signal may
        // come.
        struct Step {
            const char *click;
            QStringList checked;
            QList<bool> has;
        };
        // The steps build on each other, so their order matters. Each click that checks something
        // sends true, and false comes only when the last mark goes. A click sends one signal even
        // when it changes several boxes: unchecking R2 also clears R2_1 and R2_2 but gives a
        // single false.
        const QList<Step> steps{
            {"R2_1", {"R2_1"}, {true}},              // one channel of two: recorder stays unchecked
            {"R2_2", {"R2_1", "R2_2", "R2"}, {true}}, // both: the recorder follows, after its channels
            {"R2", {}, {false}},                      // unchecking the recorder clears its channels: none left
            {"A", {"A"}, {true}},
            {"B", {"A", "B"}, {true}},
            {"B", {"A"}, {}},                          // one of two unchecked: nothing
            {"A", {}, {false}},                        // the last: false
        };
        for (const Step &s : steps) {
            has.clear();
            // Clicks the box itself, because setting a row's state from code is silent and would
            // send nothing to count.
            alarm.deviceWidget(s.click)->checkBox()->click();
            QCOMPARE(alarm.getCheckedDeviceList(), s.checked);
            QList<bool> got;
            for (const auto &args : has) got << args.at(0).toBool();
            QCOMPARE(got, s.has);
        }
        Q_UNUSED(r2);
        // The alarm group box checks every device row of its group.
        auto *box = qobject_cast<AlarmLevelItemWidget *>(alarm.groupWidget(m_other));
        QVERIFY(box);
        // The clicks above may already have sent sendCheckedAll, so the spy is emptied before the
        // group box is tried.
        all.clear();
        qobject_cast<AlarmLevelItemWidget *>(alarm.groupWidget(kDefault))->checkBox()->click();
        for (const char *id : {"R2", "R1", "A", "A_B", "B", "S"}) QVERIFY(alarm.deviceWidget(id)->isChecked());
        // This spy has been running since the tree was built, so a count of 1 also shows that the
        // device clicks above did not raise the group signal.
        QCOMPARE(group.count(), 1);
        QCOMPARE(group.first().at(0).toInt(), kDefault);
        QCOMPARE(all.last().at(0).toBool(), false);  // the other group is still unchecked
        box->checkBox()->click();                     // an empty group counts as all checked
        QCOMPARE(all.last().at(0).toBool(), true);

        // The live tree: check mode, group rows never report checked, channels never listed, code sets silently.
        DeviceTreeWidget live(ReviewTree);
        fill(live);
        QSignalSpy liveAll(&live, &DeviceTreeWidget::sendCheckedAll);
        QSignalSpy liveDevice(&live, &DeviceTreeWidget::sendDeviceChecked);
        live.setCheckBoxVisible(true);
        // Checks R1 through its box, outside any group box. The list then holds R1 alone, where
        // the alarm tree would list its channels too.
        live.deviceWidget("R1")->checkBox()->click();
        QCOMPARE(live.getCheckedDeviceList(), QStringList{"R1"});
        QCOMPARE(liveAll.last().at(0).toBool(), false);
        live.deviceWidget("A")->setChecked(false);
        live.deviceWidget("B")->setChecked(true);
        // The 1 is the click on R1; the two setChecked() calls after it add nothing, though B's
        // mark does appear in the list.
        QCOMPARE(liveDevice.count(), 1);
        QCOMPARE(live.getCheckedDeviceList(), (QStringList{"R1", "B"}));
        // Leaving check mode forgets the marks, and entering it again must not bring them back.
        live.setCheckBoxVisible(false);
        QVERIFY(live.getCheckedDeviceList().isEmpty());
        live.setCheckBoxVisible(true);
        QVERIFY(live.getCheckedDeviceList().isEmpty());
    }

    // Marks and play states belong to the tree, not to the row widgets, so they can be set for
    // devices whose rows have not been made and are applied when the group expands.
    void collapsedGroupsKeepTheirMarks() {
        // Rows of a group are made when it first expands; marks set before then show on them.
        DeviceManager::instance()->switchGroup("B", m_other);
        // Both moves happen before the tree is built, so the second group is filled from the model
        // at once and stays collapsed.
        DeviceManager::instance()->switchGroup("R2", m_other);
        DeviceTreeWidget live(ReviewTree);
        fill(live);
        QVERIFY(!live.deviceWidget("B"));
        live.setCheckBoxVisible(true);
        live.setAllChecked(true);
        // The list includes B and R2, which have no widgets yet, and runs group by group. R1 and
        // R2 stand without their channels.
        QCOMPARE(live.getCheckedDeviceList(), (QStringList{"R1", "A", "A_B", "S", "R2", "B"}));
        live.onDevicePlayStateChange("B", true);
        live.onDeviceOnlineStateChange("B", 2);  // nothing to show yet; the row reads the model when made
        live.onGroupExpandedChange(m_other, true);
        TreeDeviceItemWidget *b = live.deviceWidget("B");
        // isHidden() is used rather than isVisible() because this tree is never shown, and
        // isVisible() would be false for every row in it. The new row must take up check mode as
        // well as its mark.
        QVERIFY(b && b->isChecked() && !b->checkBox()->isHidden());
        QVERIFY(b->playState());
        QVERIFY(live.findDeviceItem("R2")->isExpanded());
        QVERIFY(live.deviceWidget("R2")->arrowButton()->isChecked());
        live.setCheckBoxVisible(false);
        QVERIFY(live.getCheckedDeviceList().isEmpty());

        // The alarm group box reaches rows not made yet; they show it when made.
        DeviceTreeWidget alarm(AlarmTree);
        fill(alarm);
        // Calls the slot that the group box leads to, while the group is still collapsed.
        alarm.onGroupChecked(m_other, true);
        QCOMPARE(alarm.getCheckedDeviceList(), (QStringList{"R2", "B"}));
        alarm.onDeviceViewSelected("B");  // reveals a collapsed group
        QVERIFY(alarm.deviceWidget("B")->isChecked());
        QCOMPARE(alarm.selectedRow(), alarm.deviceWidget("B"));
        QVERIFY(alarm.findGroupItem(m_other)->isExpanded());
        // A double click on an alarm camera toggles its box; on a recorder it does nothing.
        alarm.deviceWidget("B")->onDoubleClicked();
        QVERIFY(!alarm.deviceWidget("B")->isChecked());
        alarm.deviceWidget("R2")->onDoubleClicked();
        QVERIFY(alarm.deviceWidget("R2")->isChecked());  // as the group box left it
    }

    // Sends clicks and double clicks to the rows, then switches the same rows between list and
    // card layout.
    void rowsClickAndLayOut() {
        DeviceTreeWidget tree(ReviewTree);
        fill(tree);
        tree.resize(340, 700);
        tree.show();
        // Layout sizes and the mouse clicks below need a window that is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&tree));
        auto *a = qobject_cast<TreeReviewDeviceItemWidget *>(tree.deviceWidget("A"));
        TreeDeviceItemWidget *r1 = tree.deviceWidget("R1");

        // Outside check mode: a recorder click toggles its channels, a camera click changes nothing.
        QTest::mouseClick(r1, Qt::LeftButton, Qt::NoModifier, QPoint(200, 15));
        QVERIFY(!tree.findDeviceItem("R1")->isExpanded());
        QTest::mouseClick(a, Qt::LeftButton, Qt::NoModifier, QPoint(200, 15));
        QVERIFY(!a->checkBox()->isChecked());
        // Check mode: a click toggles the box, a double click plays nothing.
        QSignalSpy add(ReviewPlayerManager::instance(), &ReviewPlayerManager::sendAddPlayDevice);
        tree.setCheckBoxVisible(true);
        QTest::mouseClick(a, Qt::LeftButton, Qt::NoModifier, QPoint(200, 15));
        QVERIFY(a->isChecked());
        orvtest::shot(&tree, "check_mode");
        // The add spy is not cleared, so its counts form a running total: 0 because check mode
        // blocks playing, 1 after the first double click outside it, and still 1 once A is marked
        // as playing.
        a->onDoubleClicked();
        QCOMPARE(add.count(), 0);
        tree.setCheckBoxVisible(false);
        a->onDoubleClicked();
        QCOMPARE(add.count(), 1);
        DeviceManager::instance()->setDevicePlayState("A", true);  // playing already: nothing more
        a->onDoubleClicked();
        QCOMPARE(add.count(), 1);

        // Playback rows: a double click selects, then plays.
        DeviceTreeWidget record(RecordTree);
        fill(record);
        QSignalSpy play(&record, &DeviceTreeWidget::sendPlay);
        // The first double click on a playback row has to make it the selected row as well as send
        // one play request.
        record.deviceWidget("B")->onDoubleClicked();
        QCOMPARE(play.count(), 1);
        QCOMPARE(record.selectedRow(), record.deviceWidget("B"));

        // Cards: devices 260 x 160 at 18, channels 240 x 92 at 38, recorders stay list rows.
        tree.setViewMode(1);
        // Rows fetched before the switch, such as r1, are still used after it, and b is used again
        // after switching back. Changing the view mode must therefore restyle the existing
        // widgets; rebuilding them would leave these pointers dangling.
        TreeDeviceItemWidget *b = tree.deviceWidget("B");
        TreeDeviceItemWidget *channel = tree.deviceWidget("R1_1");
        QCOMPARE(b->pictureLabel()->size(), QSize(260, 160));
        QCOMPARE(b->layout()->contentsMargins().left(), 18);
        QCOMPARE(channel->pictureLabel()->size(), QSize(240, 92));
        QCOMPARE(channel->layout()->contentsMargins().left(), 38);
        QVERIFY(!r1->viewMode());
        QVERIFY(r1->pictureLabel()->isHidden());
        auto *bReview = qobject_cast<TreeReviewDeviceItemWidget *>(b);
        QVERIFY(!bReview->renameButton()->isHidden());
        // The button was visible a line earlier, so it is the change to state 2 that hides it. The
        // card falls back to the default picture at the same time.
        tree.onDeviceOnlineStateChange("B", 2);
        QVERIFY(bReview->renameButton()->isHidden());
        QVERIFY(b->showsDefaultPicture());
        QVERIFY(!b->pictureLabel()->iconPixmap().isNull());  // "review_default"
        auto *s = qobject_cast<TreeReviewDeviceItemWidget *>(tree.deviceWidget("S"));
        QVERIFY(s->isShared());
        QVERIFY(!s->sharedIcon()->isHidden());
        QVERIFY(s->renameButton()->isHidden());
        orvtest::shot(&tree, "cards");
        // Another account's nickname is text in the tool tip, never markup.
        QVERIFY(s->sharedIcon()->toolTip().contains("&lt;b&gt;Ann&lt;/b&gt;"));
        QVERIFY(!s->sharedIcon()->toolTip().contains("<b>"));
        // Sets a plain name directly so the whole sentence can be compared, which depends on the
        // English translation from initTestCase().
        s->setSharedState(true, "Ann");
        QCOMPARE(s->sharedIcon()->toolTip(), QString("From a device shared by Ann"));
        r1->setHoverState(true);
        QCOMPARE(r1->nameLabel()->font().pixelSize(), 16);
        tree.setViewMode(0);
        QVERIFY(!r1->viewMode());
        QVERIFY(b->pictureLabel()->isHidden());
        orvtest::shot(&tree, "cards_back_to_list");
    }

    // Checks which rows may be dragged, then the bytes each kind of drag carries, and last what
    // the reader refuses.
    void dragsFollowThePermissionsAndReadBack() {
        // Must exist before the first drag. QDrag::exec() normally runs until the user drops; here
        // each drag ends up in recorder.drags, where its payload, picture and hot spot can be
        // read.
        orvtest::DragRecorder recorder;
        DeviceTreeWidget live(ReviewTree);
        fill(live);
        live.resize(340, 700);
        live.show();
        QVERIFY(QTest::qWaitForWindowExposed(&live));
        DeviceManager::instance()->setDevicePlayState("B", true);

        struct Case {
            DeviceTreeWidget *tree;
            QString id;
            bool drags;
        };
        DeviceTreeWidget record(RecordTree);
        fill(record);
        // The playback tree is told about A directly, because its play state is separate from the
        // live one that the model holds.
        record.onDevicePlayStateChange("A", true);
        DeviceTreeWidget alarm(AlarmTree);
        fill(alarm);
        // In the review tree a recorder and an idle camera drag, but a playing camera does not. In
        // the playback tree B drags even though it is playing live, while A, playing there, and
        // the recorder R2 do not. The alarm camera does not drag.
        const QList<Case> cases{{&live, "R1", true},  {&live, "A", true},    {&live, "B", false},
                                {&record, "B", true}, {&record, "A", false}, {&record, "R2", false},
                                {&alarm, "A", false}};
        for (const Case &c : cases) {
            recorder.drags.clear();
            dragFrom(c.tree->deviceWidget(c.id));
            QCOMPARE(recorder.drags.size(), c.drags ? 1 : 0);
        }
        // A press and a move shorter than the start distance is no drag.
        recorder.drags.clear();
        QWidget *rowA = live.deviceWidget("A");
        QTest::mousePress(rowA, Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
        // One pixel of movement, well below the start distance, so it has to count as part of a
        // click.
        QMouseEvent nudge(QEvent::MouseMove, QPoint(21, 10), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(rowA, &nudge);
        QTest::mouseRelease(rowA, Qt::LeftButton, Qt::NoModifier, QPoint(21, 10));
        QVERIFY(recorder.drags.isEmpty());

        // The three forms, byte for byte, and the reader.
        dragFrom(live.groupWidget(kDefault), Qt::RightButton);
        // The order of these three drags fixes the indexes used below: 0 is the group, 1 a device
        // from the review tree, 2 a device from the playback tree. The group is dragged with the
        // right button, which must start a drag there too.
        dragFrom(live.deviceWidget("R1"));
        dragFrom(record.deviceWidget("B"));
        QCOMPARE(recorder.drags.size(), 3);
        const QByteArray group = recorder.drags[0].formats.value(DeviceDragData::mimeType());
        // QDataStream writes integers big-endian: 00000002 is the kind for a group and 000003e8 is
        // 1000, the default group's id.
        QCOMPARE(group.left(8), QByteArray::fromHex("00000002000003e8"));
        QVERIFY(!recorder.drags[0].pixmap.isNull());
        QCOMPARE(recorder.drags[0].hotSpot,
                 QPoint(recorder.drags[0].pixmap.width() / 2, recorder.drags[0].pixmap.height() / 2));
        DeviceDragData read;
        // The second argument tells the reader which form to expect: false for the one that starts
        // with a kind, true for the bare playback id.
        QVERIFY(DeviceDragData::decode(group, false, &read));
        QCOMPARE(read.kind, 2);
        QCOMPARE(read.groupId, kDefault);
        const QByteArray device = recorder.drags[1].formats.value(DeviceDragData::mimeType());
        QCOMPARE(device.left(4), QByteArray::fromHex("00000001"));
        QVERIFY(DeviceDragData::decode(device, false, &read));
        QCOMPARE(read.kind, 1);
        QCOMPARE(read.deviceId, QString("R1"));
        QVERIFY(!read.pixmap.isNull());
        QByteArray expected;
        {
            // A playback drag holds just the id. QDataStream writes "B" as a byte length and
            // UTF-16, 00000002 0042, so it opens with the same four bytes as a group drag. The
            // bytes alone cannot tell the two forms apart, which is why the reader needs its flag.
            QDataStream out(&expected, QIODevice::WriteOnly);
            out << QString("B");
        }
        const QByteArray playback = recorder.drags[2].formats.value(DeviceDragData::mimeType());
        QCOMPARE(playback, expected);
        QVERIFY(DeviceDragData::decode(playback, true, &read));
        QCOMPARE(read.deviceId, QString("B"));

        // Damaged, padded or foreign payloads are refused.
        QVERIFY(!DeviceDragData::decode(device.left(10), false, &read));
        QVERIFY(!DeviceDragData::decode(device.left(device.size() / 2), false, &read));
        // The char literal appends exactly one zero byte. The reader must use up the whole
        // payload, so one byte too many is refused just like a shortened one.
        QVERIFY(!DeviceDragData::decode(device + '\0', false, &read));
        QVERIFY(!DeviceDragData::decode(playback + '\0', true, &read));
        QVERIFY(!DeviceDragData::decode(QByteArray::fromHex("00000007"), false, &read));
        QMimeData mime;
        mime.setData(DeviceDragData::mimeType(), device);
        // The payload is the valid one decoded above; only the source is absent, since the event
        // was made without a drag running in this process. read() must refuse it for that reason
        // alone.
        QDropEvent foreign(QPointF(1, 1), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QVERIFY(!DeviceDragData::read(&foreign, false, &read));  // no source in this process
    }

    // Goes through the group and device menus, first their entries and then the commands, and ends
    // with renaming, where the SDK double records what would be sent.
    void menusAndRenaming() {
        DeviceTreeWidget tree(ReviewTree);
        fill(tree);
        tree.resize(340, 700);
        tree.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tree));

        // Entries are compared by their data numbers, so translated titles do not matter. In this
        // test 21 is rename, 23 playback, 24 share, 26 edit and 27 delete; the entry holding the
        // group submenu reads as 0.
        auto dataOf = [](QMenu *menu) {
            QList<int> data;
            for (QAction *a : menu->actions()) data << a->data().toInt();
            return data;
        };
        auto *def = qobject_cast<TopLevelItemWidget *>(tree.groupWidget(kDefault));
        auto *other = qobject_cast<TopLevelItemWidget *>(tree.groupWidget(m_other));
        // The default group offers neither edit nor delete, only the entry 25 that it shares with
        // the other groups.
        QCOMPARE(dataOf(def->menu()), QList<int>{25});
        QCOMPARE(dataOf(other->menu()), (QList<int>{26, 25, 27}));
        DeviceTreeWidget record(RecordTree);
        fill(record);
        QVERIFY(qobject_cast<TopLevelItemWidget *>(record.groupWidget(kDefault))->menuButton()->isHidden());

        // Added before the deletion, so a second group remains as a target for moves and for
        // editing.
        const int spare = fixture::addGroup("spare");
        // Deleting asks first; declining keeps the group.
        QAction *remove = other->menu()->actions().last();
        // Armed before the command runs: onMenuClicked() opens a modal question and does not
        // return until a button has been pressed.
        orvtest::clickInModal("cancelBtn");
        other->onMenuClicked(remove);
        QVERIFY(GroupManager::instance()->isGroupExist(m_other));
        orvtest::clickInModal("okBtn");
        other->onMenuClicked(remove);
        QVERIFY(!GroupManager::instance()->isGroupExist(m_other));

        // Enabling per device.
        struct Case {
            QString id;
            bool rename, playback, share;
        };
        tree.onDeviceOnlineStateChange("B", 2);
        // Each device stands for one reason: A has no limits, S is shared and loses rename and
        // share, R1 is a recorder and has no playback, and B is offline and loses only rename.
        for (const Case &c : QList<Case>{{"A", true, true, true},
                                         {"S", false, true, false},
                                         {"R1", true, false, true},
                                         {"B", false, true, true}}) {
            auto *row = qobject_cast<TreeReviewDeviceItemWidget *>(tree.deviceWidget(c.id));
            // buildDeviceMenu() hands the menu over to the caller, so the test has to delete it.
            std::unique_ptr<MenuWidget> menu(row->buildDeviceMenu());
            const QList<QAction *> actions = menu->actions();
            QCOMPARE(dataOf(menu.get()), (QList<int>{21, 0, 23, 24}));
            QMenu *groups = actions[1]->menu();
            QVERIFY(groups);
            QList<int> ids;
            for (const GroupInfo &g : GroupManager::instance()->getGroupList()) ids << g.Id;
            QCOMPARE(dataOf(groups), ids);
            QVERIFY(ids.contains(spare) && !ids.contains(m_other));
            // The four devices are all in the default group, which heads the list, so the entry
            // marked as default is the device's current group.
            QCOMPARE(groups->defaultAction(), groups->actions().first());
            QCOMPARE(actions[0]->isEnabled(), c.rename);
            QVERIFY(actions[1]->isEnabled());
            QCOMPARE(actions[2]->isEnabled(), c.playback);
            QCOMPARE(actions[3]->isEnabled(), c.share);
        }
        // A right press opens the menu on a device row, never on a channel or in check mode.
        bool opened = false;
        // The press below does not return while the menu is open, so this handler has to be set
        // first and has to close the menu itself.
        orvtest::onModal([&](QWidget *w) {
            opened = qobject_cast<QMenu *>(w) != nullptr;
            orvtest::shot(w, "device_menu");
            w->close();
        });
        QTest::mousePress(tree.deviceWidget("A"), Qt::RightButton, Qt::NoModifier, QPoint(20, 10));
        QVERIFY(opened);
        QTest::mouseRelease(tree.deviceWidget("A"), Qt::RightButton, Qt::NoModifier, QPoint(20, 10));
        QTest::mousePress(tree.deviceWidget("R1_1"), Qt::RightButton, Qt::NoModifier, QPoint(20, 10));
        QVERIFY(!orvtest::activeModal());
        tree.setCheckBoxVisible(true);
        QTest::mousePress(tree.deviceWidget("A"), Qt::RightButton, Qt::NoModifier, QPoint(20, 10));
        QVERIFY(!orvtest::activeModal());
        tree.setCheckBoxVisible(false);
        // A command chosen in the menu runs after the menu is gone (its actions with it): Rename from a click on
        // its entry, a move from the group submenu.
        auto chooseInMenu = [](int data, int groupId) {
            // The values are captured by copy because the handler runs after chooseInMenu() has
            // returned.
            orvtest::onModal([=](QWidget *w) {
                auto *menu = qobject_cast<QMenu *>(w);
                for (QAction *a : menu->actions()) {
                    if (a->data().toInt() != data) continue;
                    if (!a->menu()) {
                        // A real click on the entry closes the menu by itself, hence the return. A
                        // group entry is triggered in code instead, since its submenu has not been
                        // opened, and the menu is then closed below.
                        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(a).center());
                        return;
                    }
                    for (QAction *g : a->menu()->actions())
                        if (g->data().toInt() == groupId) g->trigger();
                }
                menu->close();
            });
        };
        auto *aRow = qobject_cast<TreeReviewDeviceItemWidget *>(tree.deviceWidget("A"));
        chooseInMenu(21, -1);
        QTest::mousePress(aRow, Qt::RightButton, Qt::NoModifier, QPoint(20, 10));
        // Waits because the command runs after the press has returned. The editor is created on
        // first use, so the pointer is checked before its visibility.
        QTRY_VERIFY(aRow->nameEditor() && !aRow->nameEditor()->isHidden());
        // Puts the current name back so that finishing the edit sends no rename.
        aRow->nameEditor()->setText(aRow->nameLabel()->text());
        aRow->onEditFinish();
        chooseInMenu(0, spare);
        QTest::mousePress(aRow, Qt::RightButton, Qt::NoModifier, QPoint(20, 10));
        QTRY_COMPARE(DeviceManager::instance()->getDeviceInfo("A")->getGroupId(), spare);
        QVERIFY(DeviceManager::instance()->switchGroup("A", kDefault));
        // Moving A to another group and back replaces its row, so aRow must not be used past this
        // point; the row is looked up again below.
        QTRY_VERIFY(tree.deviceWidget("A") && tree.findDeviceItem("A")->parent() == tree.findGroupItem(kDefault));

        // Menu commands: playback asks the main window; the own group changes nothing.
        auto *a = qobject_cast<TreeReviewDeviceItemWidget *>(tree.deviceWidget("A"));
        QSignalSpy playback(GlobalMessage::instance(), &GlobalMessage::sendRecordVideo);
        QAction act23("x");
        act23.setData(23);
        a->onMenuClicked(&act23);
        QCOMPARE(playback.count(), 1);
        QCOMPARE(playback.first().at(0).toString(), QString("A"));
        QSignalSpy switched(DeviceManager::instance(), &DeviceManager::sendSwitchedGroup);
        QAction own("own");
        // A number that is a group id means a move to that group. A is already in the default
        // group, so no switch may be announced.
        own.setData(kDefault);
        a->onMenuClicked(&own);
        QCOMPARE(switched.count(), 0);

        // Sharing and editing open their dialogs over the row with what they act on.
        auto closeModal = [](QStringList *shared, int *groupId) {
            orvtest::onModal([=](QWidget *w) {
                if (auto *d = qobject_cast<DeviceSharingDialog *>(w)) *shared = d->getShareDeviceList();
                if (auto *d = qobject_cast<GroupDetailedDialog *>(w)) *groupId = d->getGroupId();
                w->close();
            });
        };
        QStringList shared;
        int edited = -1;
        QAction act24("share");
        act24.setData(24);
        closeModal(&shared, &edited);
        a->onMenuClicked(&act24);
        QCOMPARE(shared, QStringList{"A"});
        QAction act26("edit");
        act26.setData(26);
        auto *spareRow = qobject_cast<TopLevelItemWidget *>(tree.groupWidget(spare));
        // The single equals sign is intended: each retry looks the row up again and stores it,
        // until the tree has made a row for the new group.
        QTRY_VERIFY(spareRow = qobject_cast<TopLevelItemWidget *>(tree.groupWidget(spare)));
        closeModal(&shared, &edited);
        spareRow->onMenuClicked(&act26);
        QCOMPARE(edited, spare);

        // Renaming: empty and unchanged names send nothing, a long one its last 30 characters.
        nqd::reset();
        a->onEditBtnClicked();
        QVERIFY(!a->nameEditor()->isHidden());
        QVERIFY(a->nameLabel()->isHidden());
        a->nameEditor()->setText("");
        a->onEditFinish();
        a->onEditBtnClicked();
        a->onEditFinish();  // unchanged
        QVERIFY(nqd::calls("NQ_SetPeerDevName").empty());
        a->onEditBtnClicked();
        // The parts have 5, 9 and 21 characters, 35 in all. Keeping the last 30 drops exactly the
        // five x, so the name sent starts at "Garage" and still contains the non-ASCII characters.
        const QString longName = QString("x").repeated(5) + QString::fromUtf8("Garage 门口") + QString("y").repeated(21);
        QCOMPARE(longName.size(), 35);
        a->nameEditor()->setText(longName);
        orvtest::shot(&tree, "renaming");
        a->onEditFinish();
        QVERIFY(a->nameEditor()->isHidden());
        QCOMPARE(a->nameLabel()->text(), QString("Cam A"));  // until the model reloads
        const auto calls = nqd::calls("NQ_SetPeerDevName");
        QCOMPARE(int(calls.size()), 1);
        // The recorded argument is the name in quotation marks, so they are added to the expected
        // text.
        QCOMPARE(QString::fromStdString(calls.back().args.at(2)), "\"" + longName.right(30) + "\"");
        // Answers the pending request with 0. The label changes only after this, once the model
        // has reloaded, so the next check waits for it.
        stack::answer(stack::requestId("NQ_SetPeerDevName"), 0);
        QTRY_COMPARE(a->nameLabel()->text(), longName.right(30));
        // A shared device cannot be renamed.
        auto *s = qobject_cast<TreeReviewDeviceItemWidget *>(tree.deviceWidget("S"));
        // The edit request must be ignored before an editor is even created, so the pointer is
        // still null and the name label stays in view.
        s->onEditBtnClicked();
        QVERIFY(!s->nameEditor() && !s->nameLabel()->isHidden());
    }

private:
    // Qt keeps only a pointer to an installed translator, so it is a member and lives through all
    // the tests.
    QTranslator m_english;
    // Set anew by each init(), as the groups are rebuilt for every test.
    int m_other = -1;
};

ORV_QTEST_MAIN(TestDeviceTree)
#include "tst_devicetree.moc"
