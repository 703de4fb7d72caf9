// The live page's device list over accounts filled into the SDK double: the empty account's page and bar, search
// rows and count while typing, the card layout of the tree alone, and check mode's delete button, question and
// removal sent to the cloud.
#include <QLineEdit>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTranslator>

#include "../../Widget/DeviceTree/account_fixture.h"
#include "Manager/DeviceManager.h"
#include "Manager/ReviewPlayerManager.h"
#include "ModalDriver.h"
#include "Widget/BaseListWidget.h"
#include "Widget/BasicLabel.h"
#include "Widget/BasicPushButton.h"
#include "Widget/DeviceTree/DeviceTreeWidget.h"
#include "Widget/DeviceTree/TreeDeviceItemWidget.h"
#include "Widget/IconButton.h"
#include "Widget/SearchLineEdit.h"
#include "Window/ReviewWindow/ReviewDeviceListWidget.h"
#include "orvtest.h"

namespace {
// The cloud's group of the signed-in user now holds these devices; the model reads it on its next update.
void setCloudDevices(const QStringList &ids) {
    QStringList list;
    for (const QString &id : ids) list << QString(R"({"uiUseFlag":1,"acDid":"%1"})").arg(id);
    const QString groups =
        QString(R"([{"uiUseFlag":1,"acGroupId":"g0","acOwnerId":"U","struDevList":[%1]}])").arg(list.join(","));
    std::string error;
    QVERIFY2(nqd::setGroups(groups.toStdString(), &error), error.c_str());
    DeviceManager::instance()->onGroupUpdate();
}

QStringList resultIds(const ReviewDeviceListWidget &view) {
    QStringList ids;
    for (const QVariant &key : view.resultList()->getItemDataList()) ids << key.toString();
    return ids;
}

const QList<fixture::Device> kAccount{{"D1", "Front gate"}, {"D2", "Back gate"}, {"D3", "Garden"}, {"R1", "Yard", 2}};
}  // namespace

class TestReviewDeviceList : public QObject {
    Q_OBJECT
    QTranslator m_english;

private slots:
    void initTestCase() {
        QVERIFY(m_english.load(":/Trans/Translation/language_en.qm"));
        QCoreApplication::installTranslator(&m_english);
    }

    // No device: count 0, the empty page, the bar's two buttons disabled (adding goes through the page's button).
    // A device arriving hides the page and enables them.
    void emptyAccountShowsTheEmptyPage() {
        fixture::loadAccount({});
        ReviewDeviceListWidget view;
        view.resize(320, 700);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(view.countLabel()->text(), QString("0"));
        QVERIFY(view.emptyPage()->isVisible());
        QVERIFY(!view.removeButton()->isEnabled());
        QVERIFY(!view.addButton()->isEnabled());
        QVERIFY(view.emptyAddButton()->isEnabled());
        orvtest::shot(&view, "empty_account");

        std::string error;
        nqd::setDeviceInfo("N1", R"({"DevName":"New","GroupId":"g0"})", &error);
        nqd::setCamera("N1", 0, R"({"StreamCount":2})", &error);
        setCloudDevices({"N1"});
        QTRY_COMPARE(view.countLabel()->text(), QString("1"));
        QVERIFY(view.emptyPage()->isHidden());
        QVERIFY(view.removeButton()->isEnabled() && view.addButton()->isEnabled());
    }

    // Each typed or deleted character searches again: the result rows replace the tree and the count follows them;
    // an empty text brings the tree and the count of all devices back. The card layout changes tree rows only.
    void searchFollowsTyping() {
        fixture::loadAccount(kAccount);
        ReviewDeviceListWidget view;
        view.resize(320, 700);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(view.countLabel()->text(), QString("4"));
        QLineEdit *edit = view.searchEdit()->getLineEdit();
        edit->setFocus();
        const struct {
            const char *typed;  // "\b": Backspace
            const char *text;
            QStringList ids;
        } steps[] = {
            {"g", "g", {"D1", "D2"}},  // not "Garden": names match case-sensitively
            {"x", "gx", {}},
            {"\b", "g", {"D1", "D2"}},
            {"\b", "", {}},
        };
        for (const auto &step : steps) {
            if (QByteArray(step.typed) == "\b")
                QTest::keyClick(edit, Qt::Key_Backspace);
            else
                QTest::keyClicks(edit, step.typed);
            QCOMPARE(edit->text(), QString(step.text));
            const bool searching = !QString(step.text).isEmpty();
            QCOMPARE(view.resultList()->isVisible(), searching);
            QCOMPARE(view.tree()->isVisible(), !searching);
            QCOMPARE(resultIds(view), step.ids);
            QCOMPARE(view.countLabel()->text(), searching ? QString::number(step.ids.size()) : QString("4"));
        }
        QTest::keyClicks(edit, "gate");
        QCOMPARE(resultIds(view), (QStringList{"D1", "D2"}));
        orvtest::shot(&view, "search_gate");
        QSignalSpy play(ReviewPlayerManager::instance(), &ReviewPlayerManager::sendAddPlayDevice);
        QWidget *d2 = view.resultList()->findItemWidget(QVariant("D2"));
        QTest::mouseDClick(d2, Qt::LeftButton, Qt::NoModifier, d2->rect().center());
        QCOMPARE(play.count(), 1);  // a result row plays its device as a tree row does
        QCOMPARE(play.at(0).at(0).toString(), QString("D2"));
        QTest::keyClicks(edit, "x");
        QCOMPARE(resultIds(view), QStringList());
        edit->clear();
        QTest::keyClicks(edit, "Yard");
        QCOMPARE(resultIds(view), QStringList{"R1"});  // the recorder as a plain row, its channels do not match

        view.layoutButton()->click();
        QCOMPARE(view.tree()->viewMode(), 1);
        QCOMPARE(view.layoutButton()->toolTip(), QString("List Layout"));
        auto *resultRow = qobject_cast<TreeDeviceItemWidget *>(view.resultList()->findItemWidget(QVariant("R1")));
        QVERIFY(resultRow && !resultRow->viewMode());
        edit->clear();
        QVERIFY(view.tree()->deviceWidget("D1")->viewMode());
        orvtest::shot(&view, "card_layout");
        view.layoutButton()->click();
        QCOMPARE(view.tree()->viewMode(), 0);
        QCOMPARE(view.layoutButton()->toolTip(), QString("Card Layout"));
    }

    // Check mode: the delete button follows the checks (one row, select all, unselect all); declining the question
    // keeps the checks and check mode and sends nothing; confirming sends the removal, leaves check mode, and the
    // count drops once the cloud's list no longer holds the device.
    void checkModeRemovesTheCheckedDevices() {
        fixture::loadAccount(kAccount);
        ReviewDeviceListWidget view;
        view.resize(320, 700);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        DeviceTreeWidget *tree = view.tree();
        view.removeButton()->click();
        QVERIFY(view.checkBar()->isVisible() && view.bottomBar()->isHidden());
        QVERIFY(!view.deleteButton()->isEnabled());
        QVERIFY(tree->deviceWidget("D2")->checkBox()->isVisible());

        const struct {
            const char *action;
            bool deleteEnabled;
            QStringList checked;
            const char *selectText;
        } steps[] = {
            {"check D2", true, {"D2"}, "Select All"},
            {"uncheck D2", false, {}, "Select All"},
            {"select all", true, {"R1", "D1", "D2", "D3"}, "Unselect All"},
            {"unselect all", false, {}, "Select All"},
            {"check D2", true, {"D2"}, "Select All"},
        };
        for (const auto &step : steps) {
            const QString action = step.action;
            if (action.endsWith("D2"))
                tree->deviceWidget("D2")->checkBox()->click();
            else
                view.selectAllButton()->click();
            QVERIFY2(view.deleteButton()->isEnabled() == step.deleteEnabled, step.action);
            QCOMPARE(tree->getCheckedDeviceList(), step.checked);
            QCOMPARE(view.selectAllButton()->fullText(), QString(step.selectText));
        }
        orvtest::shot(&view, "check_mode");

        orvtest::clickInModal("cancelBtn");
        view.deleteButton()->click();
        QVERIFY(view.checkBar()->isVisible());
        QCOMPARE(tree->getCheckedDeviceList(), QStringList{"D2"});
        QVERIFY(stack::calls("NQ_RemoveDevice").isEmpty());

        orvtest::clickInModal("okBtn");
        view.deleteButton()->click();
        QCOMPARE(stack::calls("NQ_RemoveDevice").size(), 1);
        QVERIFY2(stack::calls("NQ_RemoveDevice").first().contains(QRegularExpression(R"(,"?g0"?,"?D2"?\)$)")),
                 qPrintable(stack::calls("NQ_RemoveDevice").first()));
        QVERIFY(view.checkBar()->isHidden() && view.bottomBar()->isVisible());
        QVERIFY(!tree->deviceWidget("D1")->checkBox()->isVisible());
        QVERIFY(!view.selectAllButton()->isChecked());

        setCloudDevices({"D1", "D3", "R1"});
        QTRY_COMPARE(view.countLabel()->text(), QString("3"));
        QVERIFY(!tree->findDeviceItem("D2"));
    }

    // The wall's play marks and its selected pane reach the tree's rows.
    void followsTheWall() {
        fixture::loadAccount(kAccount);
        ReviewDeviceListWidget view;
        view.show();
        DeviceManager::instance()->setDevicePlayState("D3", true);
        QTRY_VERIFY(view.tree()->deviceWidget("D3")->playState());
        emit ReviewPlayerManager::instance()->sendDeviceViewSelected("D1");
        QTRY_COMPARE(view.tree()->selectedRow(), view.tree()->deviceWidget("D1"));
        emit ReviewPlayerManager::instance()->sendDeviceViewSelected("");
        QTRY_VERIFY(!view.tree()->selectedRow());
    }

    // The create-group button and both add buttons run their dialogs, over this list.
    void buttonsOpenTheirDialogs() {
        fixture::loadAccount(kAccount);
        ReviewDeviceListWidget view;
        view.show();
        const struct {
            QAbstractButton *button;
            const char *dialog;
        } rows[] = {{view.addGroupButton(), "GroupDetailedDialog"},
                    {view.addButton(), "DeviceAddDialog"},
                    {view.emptyAddButton(), "DeviceAddDialog"}};
        for (const auto &row : rows) {
            QString opened;
            QWidget *parent = nullptr;
            orvtest::onModal([&](QWidget *modal) {
                opened = modal->metaObject()->className();
                parent = modal->parentWidget();
                QTest::mouseClick(modal->findChild<QWidget *>("closeBtn"), Qt::LeftButton);
            });
            emit row.button->clicked(false);
            QCOMPARE(opened, QString(row.dialog));
            QCOMPARE(parent, static_cast<QWidget *>(&view));
        }
    }

    // Closing check mode clears the checks; the select-all button starts over.
    void closingCheckModeClearsTheChecks() {
        fixture::loadAccount(kAccount);
        ReviewDeviceListWidget view;
        view.show();
        view.removeButton()->click();
        view.selectAllButton()->click();
        QVERIFY(view.selectAllButton()->isChecked());
        view.closeButton()->click();
        QVERIFY(view.checkBar()->isHidden() && view.bottomBar()->isVisible());
        QVERIFY(view.tree()->getCheckedDeviceList().isEmpty());
        QVERIFY(!view.selectAllButton()->isChecked());
        QCOMPARE(view.selectAllButton()->fullText(), QString("Select All"));
        view.removeButton()->click();
        QVERIFY(view.tree()->getCheckedDeviceList().isEmpty());
        QVERIFY(!view.deleteButton()->isEnabled());
    }
};

ORV_QTEST_MAIN(TestReviewDeviceList)
#include "tst_reviewdevicelist.moc"
