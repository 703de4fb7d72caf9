// The sharing dialog over the device model of the SDK double: recipients found, refused and removed, the share
// requests one per device and recipient in order, and what a group share hands out. Account names are shown as
// plain characters; a device without a group is never shared as part of a group.
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QSignalSpy>

#include "../Widget/kittest.h"
#include "Dialog/AccountSharingItemWidget.h"
#include "Dialog/DeviceSharingDialog.h"
#include "Dialog/MsgTipToast.h"
#include "Dialog/TipToastTool.h"
#include "Info/DeviceInfo.h"
#include "Manager/DeviceManager.h"
#include "Manager/GroupManager.h"
#include "Manager/SdkManager.h"
#include "ModalDriver.h"
#include "dialog_helpers.h"
#include "Widget/BaseListWidget.h"
#include "Widget/SearchLineEdit.h"
// moc misreads the raw-string fixtures of this header and would place the test class in its namespace.
#ifndef Q_MOC_RUN
#include "double_stack.h"
#endif

namespace {

using dialogtest::lastToast;

// User U owns C1 (cloud group g1) and C3 (g3); C2 is shared to U by O2. C1 and C3 sit in the local group 1001.
void loadAccount() {
    // The double's setters below need a string for their error text; it is not looked at, so a
    // mistake in the JSON shows up only as failing tests.
    std::string error;
    stack::signIn("U");
    const char *groups =
        "[{\"uiUseFlag\":1,\"acGroupId\":\"g1\",\"acOwnerId\":\"U\",\"struDevList\":[{\"uiUseFlag\":1,\"acDid\":\"C1\"}"
        "]},"
        " {\"uiUseFlag\":1,\"acGroupId\":\"g3\",\"acOwnerId\":\"U\",\"struDevList\":[{\"uiUseFlag\":1,\"acDid\":\"C3\"}"
        "]},"
        " {\"uiUseFlag\":1,\"acGroupId\":\"g2\",\"acOwnerId\":\"O2\",\"struDevList\":[{\"uiUseFlag\":1,\"acDid\":"
        "\"C2\"}]}]";
    nqd::setGroups(groups, &error);
    // The cloud group is stated twice, in the group list above and in each device's own record
    // here, and the two have to agree. C1 becomes "Cam C1" with group g1.
    for (const auto &d : {std::make_pair("C1", "g1"), std::make_pair("C2", "g2"), std::make_pair("C3", "g3")}) {
        const char *id = d.first;
        nqd::setDeviceInfo(id, QString("{\"DevName\":\"Cam %1\",\"GroupId\":\"%2\"}").arg(id, d.second).toStdString(),
                           &error);
        nqd::setCamera(id, 0, "{\"StreamCount\":1}", &error);
    }
}

// The group and user of every share request the library sent, in order.
QStringList shares() {
    // The first argument of each call is skipped and the quotes are stripped, so a request reads
    // like "g1,U3,3".
    QStringList out;
    for (const nqd::Entry &e : nqd::calls("NQ_AddUserToGroupByUserId")) {
        QStringList args;
        for (size_t i = 1; i < e.args.size(); ++i) args << QString::fromStdString(e.args[i]).remove('"');
        out << args.join(',');
    }
    return out;
}

// A running total, not the number since the last call, so a test compares it step by step.
int lookUps() { return int(nqd::calls("NQ_GetAccountInfoByEmail").size()); }

// Plays the cloud's answer by emitting the manager's signal directly; no look-up request is made,
// so lookUps() does not change.
void found(const QString &name, const QString &userId) { emit SdkManager::instance()->sendFindUserInfo(name, userId); }

// Finds the dialog's children by object name. The pointers are not owned and are valid only while
// the dialog lives; a name that is not found gives null.
struct Parts {
    explicit Parts(DeviceSharingDialog &d)
        : list(d.findChild<BaseListWidget *>("accountList")),
          empty(d.findChild<QLabel *>("emptyLabel")),
          share(d.findChild<QWidget *>("okBtn")),
          search(d.findChild<SearchLineEdit *>("searchEdit")) {}
    BaseListWidget *list;
    QLabel *empty;
    QWidget *share;
    SearchLineEdit *search;
};

}  // namespace

class TestDeviceSharing : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        kittest::setLanguage("en");
        TipToastTool::instance();
    }
    void init() {
        orvtest::clearHome();
        nqd::reset();
        nqd::clearDevices();
        loadAccount();
        // The managers are singletons that outlive a test. They are released after the account is
        // loaded, so the instances fetched below start from this account and not from the previous
        // test's state.
        GroupManager::release();
        DeviceManager::release();
        GroupInfo shared;
        shared.Name = "Shared";
        // addGroup() writes the new id back into the struct. The tests use 1001 literally, so the
        // id is checked here first.
        QVERIFY(GroupManager::instance()->addGroup(shared));
        QCOMPARE(shared.Id, 1001);
        DeviceManager *dm = DeviceManager::instance();
        for (DeviceInfo *d : dm->getDeviceList()) d->updateDevice();  // reads the owners
        // Only C1 and C3 are moved; C2 stays outside 1001, which lets the tests tell the group's
        // members from the rest.
        QVERIFY(dm->switchGroup("C1", 1001));
        QVERIFY(dm->switchGroup("C3", 1001));
    }
    void cleanup() {
        DeviceManager::release();
        GroupManager::release();
    }

    void recipientsFoundRefusedAndRemoved() {
        DeviceSharingDialog dialog;
        const QRect a = QGuiApplication::primaryScreen()->availableGeometry();
        // The same ninety percent limit as in the dialog base, with a wanted size of 900 x 626. A
        // 1280 x 720 area allows 1152 x 648, so the size is kept there.
        QCOMPARE(dialog.size(), QSize(qMin(900, int(a.width() * 0.9)), qMin(626, int(a.height() * 0.9))));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        Parts p(dialog);
        QCOMPARE(dialog.findChildren<QLabel *>().first()->text(), QString("Share Device"));
        QCOMPARE(p.empty->text(), QString("No account information"));
        // Label, list and Share button switch together: with no recipient the label shows, the
        // list is hidden and nothing can be shared. The same three are checked again after the
        // last row goes.
        QVERIFY(p.empty->isVisible() && !p.list->isVisible() && !p.share->isEnabled());
        kittest::shot(&dialog, "empty");

        emit SdkManager::instance()->sendFindUserInfoFailed(0, "x@y.z");
        QTRY_COMPARE(lastToast(&dialog), QString("Account information for (x@y.z) not found"));
        kittest::shot(&dialog, "not-found-toast");
        QCOMPARE(p.list->count(), 0);

        // A null toast means the account is accepted, and `rows` is the list's length after the
        // step. U is the signed-in user, and the last step repeats U3, so neither adds a row.
        const struct {
            const char *name, *userId, *toast;
            int rows;
        } steps[] = {
            {"a@b.c", "U", "The device cannot be shared with myself", 0},
            {"b@c.d", "U3", nullptr, 1},
            {"c@d.e", "U4", nullptr, 2},
            {"b@c.d", "U3", "Duplicate lookup (b@c.d)", 2},
        };
        for (const auto &s : steps) {
            // Counted before each step, so that a toast left over from an earlier step cannot pass
            // for the new one.
            const int toasts = dialogtest::toastCount(&dialog);
            found(s.name, s.userId);
            if (s.toast) {
                QTRY_COMPARE(dialogtest::toastCount(&dialog), toasts + 1);
                QCOMPARE(lastToast(&dialog), QString(s.toast));
            } else {
                QTRY_COMPARE(p.list->count(), s.rows);
            }
            // For a refused account this is the real check: the toast has appeared and the list
            // has not grown.
            QCOMPARE(p.list->count(), s.rows);
        }
        // A row's data is the user id, not the account name, in the order the recipients were
        // added.
        QCOMPARE(p.list->getItemDataList(), (QList<QVariant>{"U3", "U4"}));
        QVERIFY(!p.empty->isVisible() && p.list->isVisible() && p.share->isEnabled());
        kittest::shot(&dialog, "two-recipients");

        // Rows go by their own close buttons; the last one brings the empty state back.
        for (const char *userId : {"U3", "U4"}) {
            QWidget *row = p.list->findItemWidget(QString(userId));
            QVERIFY(row);
            QTest::mouseClick(row->findChild<QWidget *>("closeSharingBtn"), Qt::LeftButton);
        }
        // Checked without waiting, so a row has to be gone from the count as soon as its close
        // button was clicked.
        QCOMPARE(p.list->count(), 0);
        QVERIFY(p.empty->isVisible() && !p.list->isVisible() && !p.share->isEnabled());
    }

    void shareSendsOneRequestPerDeviceAndRecipient() {
        DeviceSharingDialog dialog;
        dialog.setShareGroup(1001);
        QCOMPARE(dialog.getShareDeviceList(), (QStringList{"C1", "C3"}));
        Parts p(dialog);
        for (const char *u : {"U3", "U4", "U5"}) found(QString(u).toLower() + "@x.y", u);
        // All three recipients have to be listed before Share is clicked, or the expected requests
        // would be incomplete.
        QTRY_COMPARE(p.list->count(), 3);
        QSignalSpy results(SdkManager::instance(), &SdkManager::sendShearDeviceResult);
        orvtest::clickInModal("okBtn");
        QCOMPARE(dialog.exec(), 1);
        // Devices form the outer loop and recipients the inner one: 2 x 3 = 6 requests. Each
        // carries the device's cloud group, g1 or g3, not the local group 1001.
        QCOMPARE(shares(), (QStringList{"g1,U3,3", "g1,U4,3", "g1,U5,3", "g3,U3,3", "g3,U4,3", "g3,U5,3"}));
        QCOMPARE(results.count(), 0);  // sent without waiting for the answers

        // One device and a group without a device of the user's own.
        const struct {
            const char *tag;
            std::function<void(DeviceSharingDialog &)> choose;
            QStringList expected;
        } cases[] = {
            {"device", [](DeviceSharingDialog &d) { d.setShareDevice("C2"); }, {"g2,U3,3"}},
            {"group without own devices", [](DeviceSharingDialog &d) { d.setShareGroup(1000); }, {}},
        };
        for (const auto &c : cases) {
            // The double keeps the requests of the earlier dialogs, so only those after this
            // position belong to the current case.
            const int before = shares().size();
            DeviceSharingDialog d;
            c.choose(d);
            found("b@c.d", "U3");
            QTRY_COMPARE(Parts(d).list->count(), 1);
            orvtest::clickInModal("okBtn");
            QVERIFY2(d.exec() == 1, c.tag);
            const QStringList sent = shares().mid(before);
            QVERIFY2(sent == c.expected, qPrintable(QString(c.tag) + ": " + sent.join(' ')));
        }
    }

    void enterOnlySearchesAndEmptyTextAsksNothing() {
        DeviceSharingDialog dialog;
        Parts p(dialog);
        bool openAfterEnter = false;
        int afterEmpty = -1, afterSpaces = -1, afterAccount = -1;
        // Enter is pressed in the search field with empty text, with spaces and with an account.
        // In the dialog base Enter accepts, so the field has to keep the key from closing the
        // dialog.
        orvtest::onModal([&](QWidget *modal) {
            QLineEdit *edit = p.search->getLineEdit();
            edit->setFocus();
            QTest::keyClick(edit, Qt::Key_Return);
            afterEmpty = lookUps();
            // Three spaces count as no text: the total of look-ups stays at 0.
            QTest::keyClicks(edit, "   ");
            QTest::keyClick(edit, Qt::Key_Return);
            afterSpaces = lookUps();
            // Removes the spaces typed before, so the request can be compared with exactly the
            // account typed next.
            edit->clear();
            QTest::keyClicks(edit, "b@c.d");
            QTest::keyClick(edit, Qt::Key_Return);
            afterAccount = lookUps();
            openAfterEnter = modal->isVisible();
            QTest::keyClick(modal, Qt::Key_Escape);
        });
        // Escape gives the 0. Had one of the Enter presses accepted the dialog, this would be 1.
        QCOMPARE(dialog.exec(), 0);
        QCOMPARE(afterEmpty, 0);
        QCOMPARE(afterSpaces, 0);
        QCOMPARE(afterAccount, 1);
        QCOMPARE(QString::fromStdString(nqd::calls("NQ_GetAccountInfoByEmail").back().args.at(0)).remove('"'),
                 QString("b@c.d"));
        QVERIFY(openAfterEnter);
        QCOMPARE(shares(), QStringList());
    }

    void accountNamesArePlainCharacters() {
        DeviceSharingDialog dialog;
        // By default a QLabel detects rich text by its tags, so this name would show as a bold
        // "Ann" if the format were not set to plain.
        const QString hostile = "<b>Ann</b><img src=x>";
        found(hostile, "U9");
        Parts p(dialog);
        QTRY_COMPARE(p.list->count(), 1);
        auto *label = p.list->findItemWidget(QString("U9"))->findChild<QLabel *>("accountNameLabel");
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(label->text(), hostile);
        QVERIFY(label->textInteractionFlags() & Qt::TextSelectableByMouse);
        // Drawn as characters: the plain text is wider than the one bold word markup would leave.
        QVERIFY(label->sizeHint().width() > label->fontMetrics().horizontalAdvance("Ann") * 3);
        found(hostile, "U9");
        // The second find of U9 is refused, and the message carries the name unchanged, tags
        // included.
        QTRY_COMPARE(lastToast(&dialog), "Duplicate lookup (" + hostile + ")");
    }

    void deviceWithoutGroupIsNotSharedWithTheGroup() {
        DeviceManager *dm = DeviceManager::instance();
        // Group id 0 stands for no group; C3 still belongs to U, so only its missing membership
        // can keep it out of the share.
        QVERIFY(dm->switchGroup("C3", 0));
        QCOMPARE(dm->getDeviceInfo("C3")->getGroupId(), 0);
        // The model's query counts it in every group; the dialog takes only the group's own members.
        QVERIFY(dm->getDeviceListByOwner(true, 1001).contains("C3"));
        DeviceSharingDialog dialog;
        dialog.setShareGroup(1001);
        QCOMPARE(dialog.getShareDeviceList(), QStringList{"C1"});
        // The group-less C3 must not turn up under another group either, and C2 is not U's own, so
        // the list is empty.
        dialog.setShareGroup(1000);
        QCOMPARE(dialog.getShareDeviceList(), QStringList());
    }
};

ORV_KIT_TEST_MAIN(TestDeviceSharing)
#include "tst_devicesharing.moc"
