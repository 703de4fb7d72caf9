// The group dialog over the device and group model of the SDK double: the name rules with their toasts, the group
// limit, titles and the starting name, the search completions, the select-all button, and what a save moves in
// which order.
#include <QCompleter>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QSignalSpy>
#include <QStringListModel>

#include "../Widget/kittest.h"
#include "Dialog/GroupDetailedDialog.h"
#include "Dialog/TipToastTool.h"
#include "Info/DeviceInfo.h"
#include "Manager/ConfigManager.h"
#include "Utils/FileUtils.h"
#include "Utils/JsonUtils.h"
#include "Widget/DeviceTree/DeviceSelectItemWidget.h"
#include "Widget/DeviceTree/DeviceSelectListWidget.h"
#include "Widget/IconButton.h"
#include "Widget/LineEditFrame.h"
#include "Widget/SearchLineEdit.h"
#include "ModalDriver.h"
#include "dialog_helpers.h"
// moc misreads the raw-string fixtures of these headers and would place the test class in their namespace.
#ifndef Q_MOC_RUN
#include "../Widget/DeviceTree/account_fixture.h"
#endif

namespace {

using dialogtest::lastToast;

// Looks up the dialog's widgets by object name. findChild gives null for a name that doesn't
// match, and the tests use most of these pointers unchecked, so a renamed widget shows up as a
// crash. The dialog owns the widgets, so a temporary Parts is enough for a single access.
struct Parts {
    explicit Parts(GroupDetailedDialog &d)
        : name(d.findChild<LineEditFrame *>("nameEdit")),
          search(d.findChild<SearchLineEdit *>("searchEdit")),
          selectAll(d.findChild<IconButton *>("selectAllBtn")),
          list(d.findChild<DeviceSelectListWidget *>("deviceList")),
          ok(d.findChild<QWidget *>("okBtn")) {}
    LineEditFrame *name;
    SearchLineEdit *search;
    IconButton *selectAll;
    DeviceSelectListWidget *list;
    QWidget *ok;
};

// Searches block by block and returns the first button carrying the id, or null if there is none.
// Callers click the result directly, so the id must be in the list.
QAbstractButton *deviceButton(DeviceSelectListWidget *list, const QString &id) {
    for (DeviceSelectItemWidget *block : list->blocks())
        for (QAbstractButton *b : block->deviceButtons())
            if (b->property("deviceId").toString() == id) return b;
    return nullptr;
}

// Reads the group back from the device model, so a check doesn't rest on the signal's arguments
// alone.
int groupOf(const QString &deviceId) { return DeviceManager::instance()->getDeviceInfo(deviceId)->getGroupId(); }

}  // namespace

// Every test opens its dialogs on the state init() leaves. A group id of -1 opens the dialog to
// create a group, any other id to edit one.
class TestGroupDetailed : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // Toasts, titles and placeholders are compared with English literals, so the language must
        // be set before the first dialog is built.
        kittest::setLanguage("en");
        TipToastTool::instance();
    }
    // D1 and D2 in the default group, D3 in "Garage" (1001).
    void init() {
        fixture::loadAccount({{"D1", "Cam one"}, {"D2", "Cam two"}, {"D3", "Cam three"}});
        m_garage = fixture::addGroup("Garage");
        // The data rows and title cases write this id as the literal 1001, so a different id has
        // to stop the test here.
        QCOMPARE(m_garage, 1001);
        QVERIFY(DeviceManager::instance()->switchGroup("D3", m_garage));
    }
    // Runs after each data row as well, so a group created by one row is not there to shift the
    // ids or counts of the next.
    void cleanup() {
        DeviceManager::release();
        GroupManager::release();
    }

    // Qt Test calls this before the first init(), while m_garage is still -1, which would mean a
    // new group. Rows that edit Garage therefore spell out 1001.
    void nameRules_data() {
        QTest::addColumn<int>("groupId");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("toast");  // empty: saved
        QTest::newRow("20 characters") << -1 << QString(20, 'g') << "";
        QTest::newRow("21 characters") << -1 << QString(21, 'g') << "The group name cannot exceed 20 characters";
        QTest::newRow("spaces only") << -1 << "    "
                                     << "Please enter group name";
        QTest::newRow("another group's name") << -1 << "Garage"
                                              << "The group name already exists";
        QTest::newRow("default group's name")
            << 1001 << QCoreApplication::translate("GroupManager", "form_item_value_select_default_grouping")
            << "The group name already exists";
        // The duplicate check has to leave out the edited group itself, or saving without a change
        // of name would be refused.
        QTest::newRow("own name") << 1001 << "Garage"
                                  << "";
        QTest::newRow("trimmed rename") << 1001 << "  Shed  "
                                        << "";
    }
    void nameRules() {
        QFETCH(int, groupId);
        QFETCH(QString, typed);
        QFETCH(QString, toast);
        const int groups = GroupManager::instance()->getGroupList().size();
        GroupDetailedDialog dialog(groupId);
        Parts p(dialog);
        p.name->getLineEdit()->setText(typed);
        // Shown rather than run with exec(), so the click returns here and a refused dialog can be
        // examined while it is still open.
        dialog.show();
        QTest::mouseClick(p.ok, Qt::LeftButton);
        if (toast.isEmpty()) {
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            QVERIFY(!dialog.isVisible());
            // The id is read after the save: for a new group it is no longer the -1 passed in but
            // the one the manager assigned.
            const GroupInfo saved = GroupManager::instance()->getGroupInfo(dialog.getGroupId());
            QCOMPARE(saved.Name, typed.trimmed());
            QCOMPARE(GroupManager::instance()->getGroupList().size(), groups + (groupId == -1 ? 1 : 0));
        } else {
            QCOMPARE(lastToast(&dialog), toast);
            QVERIFY(dialog.isVisible());
            // Rejected is also the result of a dialog that was never closed, so only together with
            // the visibility check does this show that the save did not go through.
            QCOMPARE(dialog.result(), int(QDialog::Rejected));
            QCOMPARE(GroupManager::instance()->getGroupList().size(), groups);
            // For the row that edits Garage, this proves the refused name was not stored either.
            QCOMPARE(GroupManager::instance()->getGroupInfo(m_garage).Name, QString("Garage"));
        }
    }

    void groupLimitAndRefusedAdd() {
        // 20 groups: creating is refused, renaming still works.
        for (int i = GroupManager::instance()->getGroupList().size(); i < 20; ++i)
            QVERIFY(fixture::addGroup(QString("g%1").arg(i)) > 0);
        // The loop started at the current count, so the groups made by init() are part of the 20.
        QVERIFY(GroupManager::instance()->isGroupFull());
        {
            GroupDetailedDialog create(-1);
            Parts(create).name->setText("Twenty-first");
            create.show();
            QTest::mouseClick(Parts(create).ok, Qt::LeftButton);
            QCOMPARE(lastToast(&create), QString("Failed to add group (up to 20 groups can be created)"));
            QVERIFY(create.isVisible());
            // Opened with the list still full: the limit must apply to new groups only.
            GroupDetailedDialog rename(m_garage);
            Parts(rename).name->setText("Carport");
            rename.show();
            QTest::mouseClick(Parts(rename).ok, Qt::LeftButton);
            QCOMPARE(rename.result(), int(QDialog::Accepted));
            QCOMPARE(GroupManager::instance()->getGroupInfo(m_garage).Name, QString("Carport"));
        }
        // The manager refusing the add (a stored record already holds the id a new group asks for, while the
        // dialog edits a group that is gone): a toast and the dialog stays open.
        FileUtils::write(ConfigManager::instance()->getGroupDataFile(),
                         JsonUtils::writeGroupData({{1000, "default"}, {-1, "broken"}}));
        // Both managers are dropped after the file is written, so that their next use loads the
        // two records from it. The dialogs above went out of scope before this.
        GroupManager::release();
        DeviceManager::release();
        GroupDetailedDialog gone(1005);
        Parts(gone).name->setText("Fresh");
        gone.show();
        QTest::mouseClick(Parts(gone).ok, Qt::LeftButton);
        // Two records are far below 20, so the refusal can't come from the limit, and the toast is
        // the one without the limit text.
        QCOMPARE(lastToast(&gone), QString("Failed to add group"));
        QVERIFY(gone.isVisible());
    }

    void titlesNamesAndCompletions() {
        const struct {
            int groupId;
            const char *title, *name;
        } cases[] = {{-1, "Create Group", ""}, {1000, "Edit Group", ""}, {1001, "Edit Group", "Garage"}};
        for (const auto &c : cases) {
            GroupDetailedDialog dialog(c.groupId);
            // Takes the first label among the dialog's children as the title, so a label created
            // ahead of it would break this check.
            QCOMPARE(dialog.findChildren<QLabel *>().first()->text(), QString(c.title));
            QCOMPARE(Parts(dialog).name->getText(), QString(c.name));
            QCOMPARE(Parts(dialog).name->getLineEdit()->placeholderText(), QString("Please enter group name"));
        }
        GroupDetailedDialog dialog(-1);
        Parts p(dialog);
        auto *model = qobject_cast<QStringListModel *>(p.search->completer()->model());
        QVERIFY(model);
        // Each device adds two entries, its id and then its name, with the devices in reverse of
        // the order they were loaded.
        QCOMPARE(model->stringList(), (QStringList{"D3", "Cam three", "D2", "Cam two", "D1", "Cam one"}));
        QCOMPARE(p.search->getLineEdit()->placeholderText(), QString("Device name or ID"));
        // The whole content where the screen has room for it, else within 90 % of the screen with the buttons in
        // reach (the content scrolls).
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QRect a = QGuiApplication::primaryScreen()->availableGeometry();
        // On an available area of 1024 x 768, 90 % is 921 x 691, so the dialog is expected at 921
        // x 618: width cut, height in full.
        QCOMPARE(dialog.size(), QSize(qMin(940, int(a.width() * 0.9)), qMin(618, int(a.height() * 0.9))));
        // The button's geometry is relative to its parent, so it is shifted by the parent's origin
        // within the dialog before the two are compared.
        QVERIFY(dialog.rect().contains(p.ok->geometry().translated(p.ok->parentWidget()->mapTo(&dialog, QPoint()))));
    }

    void selectAllFollowsTheListAndChecksEveryBox() {
        GroupDetailedDialog dialog(m_garage);
        Parts p(dialog);
        QVERIFY(p.selectAll->isCheckable());
        QCOMPARE(p.selectAll->text(), QString("Select All"));
        const QStringList before = p.list->getSelectedDeviceList();
        QCOMPARE(before, QStringList{"D3"});
        // Emitted by hand to stand for the list's report. The button may only show the state: if
        // it acted on it, all three devices would become selected instead of just D3.
        emit p.list->sendAllSelectStateChange(true);
        QVERIFY(p.selectAll->isChecked());
        QCOMPARE(p.list->getSelectedDeviceList(), before);  // the list is not acted on
        emit p.list->sendAllSelectStateChange(false);
        QVERIFY(!p.selectAll->isChecked());
        dialog.show();
        // A real click works the other way round and sets the list: D1 and D2 join although they
        // belong to the default group, and the second click clears D3 too.
        QTest::mouseClick(p.selectAll, Qt::LeftButton);
        QVERIFY(p.selectAll->isChecked());
        QCOMPARE(p.list->getSelectedDeviceList().size(), 3);
        QTest::mouseClick(p.selectAll, Qt::LeftButton);
        QCOMPARE(p.list->getSelectedDeviceList(), QStringList());
    }

    void saveMovesUncheckedFirstThenChecked() {
        DeviceManager *dm = DeviceManager::instance();
        QSignalSpy switched(dm, &DeviceManager::sendSwitchedGroup);
        QList<bool> visibleAtSwitch;
        GroupDetailedDialog edit(m_garage);
        // Notes whether the dialog is still visible at each move. With the dialog as context, the
        // connection ends when it is destroyed.
        connect(dm, &DeviceManager::sendSwitchedGroup, &edit, [&] { visibleAtSwitch << edit.isVisible(); });
        Parts p(edit);
        // A click toggles: D3 starts checked as a member of Garage, D1 unchecked. D2 is left alone
        // and must cause no switch.
        deviceButton(p.list, "D3")->click();  // unchecked
        deviceButton(p.list, "D1")->click();  // checked
        // Has to be set up before exec(), which doesn't return until the dialog is closed.
        orvtest::onModal([&](QWidget *modal) {
            kittest::shot(modal, "editing");
            QTest::mouseClick(p.ok, Qt::LeftButton);
        });
        QCOMPARE(edit.exec(), 1);
        QCOMPARE(switched.count(), 2);
        // The arguments are device, new group, old group: D3 leaves Garage for the default group
        // 1000 before D1 comes in from there.
        QCOMPARE(switched.at(0), (QVariantList{"D3", 1000, m_garage}));
        QCOMPARE(switched.at(1), (QVariantList{"D1", m_garage, 1000}));
        // Both moves happen once the dialog is already hidden.
        QCOMPARE(visibleAtSwitch, (QList<bool>{false, false}));

        // A new group gets the checked devices under the id the manager gave it.
        switched.clear();
        GroupDetailedDialog create(-1);
        Parts c(create);
        c.name->setText("Porch");
        deviceButton(c.list, "D2")->click();
        orvtest::onModal([&](QWidget *modal) {
            kittest::shot(modal, "creating");
            QTest::mouseClick(c.ok, Qt::LeftButton);
        });
        QCOMPARE(create.exec(), 1);
        QCOMPARE(create.getGroupId(), 1002);
        QCOMPARE(GroupManager::instance()->getGroupInfo(1002).Name, QString("Porch"));
        QCOMPARE(switched.count(), 1);
        QCOMPARE(switched.at(0), (QVariantList{"D2", 1002, 1000}));
        // The second save must not disturb the first: D1 is still in Garage and D3 still in the
        // default group.
        QCOMPARE(groupOf("D1"), m_garage);
        QCOMPARE(groupOf("D2"), 1002);
        QCOMPARE(groupOf("D3"), 1000);
    }

private:
    int m_garage = -1;
};

ORV_KIT_TEST_MAIN(TestGroupDetailed)
#include "tst_groupdetailed.moc"
