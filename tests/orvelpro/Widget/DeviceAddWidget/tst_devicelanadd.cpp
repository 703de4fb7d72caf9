// The local-network page over the SDK double: which found devices are listed and how, the three states, the group
// checks, adding one or all with each result's toast and group, and the phone-app page's QR code.
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QMutex>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>

#include "Dialog/MsgTipToast.h"
#include "Manager/DeviceManager.h"
#include "Manager/GroupManager.h"
#include "Manager/SdkManager.h"
#include "Utils/ResUtils.h"
#include "Widget/BasicPushButton.h"
#include "Widget/DeviceAddWidget/DeviceAddItemCard.h"
#include "Widget/DeviceAddWidget/DeviceAddManuallyWidget.h"
#include "Widget/DeviceAddWidget/DeviceAddOtherWidget.h"
#include "Widget/DeviceAddWidget/DeviceLANAddSearchTimeoutWidget.h"
#include "Widget/DeviceAddWidget/DeviceLANAddWidget.h"
#include "Widget/DeviceAddWidget/DeviceLANSearchShow.h"
#include "Widget/IconLabel.h"
#include "Widget/LineEditFrame.h"
#include "double_stack.h"
#include "orvtest.h"

namespace {
// Guards g_log, since Qt runs the message handler on whichever thread logs. Both the handler and
// the tests take it before they touch the list.
QMutex g_logMutex;
QStringList g_log;
// While this is installed, messages go into g_log in place of Qt's usual output, so a test can
// search what was logged.
void captureLog(QtMsgType, const QMessageLogContext &, const QString &message) {
    QMutexLocker lock(&g_logMutex);
    g_log << message;
}
// Expected strings are looked up by the same kind of key and context as translated text, so the
// checks don't depend on a language. Without a matching translation Qt hands back the key itself.
QString text(const char *key) { return QCoreApplication::translate("DeviceLANSearchShow", key); }
QString cardText(const char *key) { return QCoreApplication::translate("DeviceAddItemCard", key); }
// Collects the toasts that still exist anywhere below the page, old ones included. A test that
// wants only the newest has to delete the earlier ones first.
QStringList toasts(QWidget *page) {
    QStringList out;
    for (MsgTipToast *toast : page->findChildren<MsgTipToast *>()) out << toast->text();
    return out;
}
// Counts all recorded calls of the function so far; tests that care about one click take the count
// before it and compare the difference.
int countOf(const std::string &function) { return int(nqd::calls(function).size()); }

// Emits the signal a search answer would cause, with no search or network involved. Tests check
// the page right after the call, so they rely on the slots running before emit returns.
void found(const char *deviceId, const char *ip) {
    WSearchDeviceCallback record;
    record.deviceId = deviceId;
    record.ipAddress = ip;
    emit SdkManager::instance()->sendFoundDevice(record);
}
// Where each card sits: "row,column".
QStringList places(DeviceLANSearchShow *show) {
    // Follows the order of the layout's items, which need not be their order on screen, so each
    // position is asked from the grid. Expects the grid to hold cards only.
    QStringList out;
    QGridLayout *grid = show->gridLayout();
    for (int i = 0; i < grid->count(); ++i) {
        int row, column, rs, cs;
        grid->getItemPosition(i, &row, &column, &rs, &cs);
        auto *card = qobject_cast<DeviceAddItemCard *>(grid->itemAt(i)->widget());
        // For example "A4@1,0#4" is device A4 in the second row, first column, with index property
        // 4.
        out << QString("%1@%2,%3#%4").arg(card->deviceId()).arg(row).arg(column).arg(card->property("index").toInt());
    }
    return out;
}
// The entry is chosen before the name is set, because choosing one in an editable combo box writes
// that entry's text into the edit field and could replace the typed name.
void typeGroup(DeviceLANSearchShow *show, const QString &name) {
    show->groupBox()->setCurrentIndex(0);
    show->groupBox()->setEditText(name);
}
// Answers the add of deviceId as the library's handlers would: the group token, then the add itself.
void answerAdd(const QString &deviceId, int code) {
    // The recorded arguments keep strings in quotes, so 1A2B has to be compared as "1A2B" with its
    // quotes.
    const std::string quoted = "\"" + deviceId.toStdString() + "\"";
    // Needs a group request already made by a click, as its id ties the token to that request.
    nqd::fireOn("transport", [&] {
        orvel::handlers::OnGroupTokenAnswer(uint32_t(stack::requestId("NQ_CreateNewGroup")), "g7", "tok", 0);
    });
    // The add is sent only once the token has been handled, so this waits for it. The empty check
    // comes first because back() needs at least one call.
    QTRY_VERIFY(!nqd::calls("NQ_AddDeviceinGroup").empty() &&
                nqd::calls("NQ_AddDeviceinGroup").back().args.at(2) == quoted);
    stack::answer(stack::requestId("NQ_AddDeviceinGroup"), code);
}
}  // namespace

// Each test builds its page as a local, so the page is gone before the next test emits on the
// shared SdkManager.
class TestDeviceLanAdd : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { qInstallMessageHandler(captureLog); }
    void cleanupTestCase() { qInstallMessageHandler(nullptr); }
    // Puts each test on an empty home, a reset double and the basic account. The managers are
    // dropped after the account is loaded, so no group, device or pending add is carried over.
    void init() {
        orvtest::clearHome();
        nqd::reset();
        stack::loadBasicAccount();
        GroupManager::release();
        DeviceManager::release();
        // Called for its effect alone: the manager has to exist before a page or a signal needs
        // it.
        DeviceManager::instance();
    }
    void cleanup() {
        DeviceManager::release();
        GroupManager::release();
    }

    // Five answers give three cards: C1 is in the account, the second L1X is a repeat, and L1X,
    // L2X and H1 remain.
    void listsNewDevicesOnce() {
        std::string error;
        nqd::setDeviceInfo("H1", R"({"DevName":"<b>Yard</b>"})", &error);  // named by the library, not in the account
        DeviceLANAddWidget page;
        page.resize(1280, 640);
        // The constructor starts the first search itself; the page hasn't been shown yet.
        QCOMPARE(countOf("NQ_StartLanSearch"), 1);
        QCOMPARE(page.stack()->currentIndex(), 0);
        QVERIFY(page.searchTimer()->isActive());
        orvtest::shot(&page, "searching");
        found("C1", "10.99.0.9");  // the account holds it
        QCOMPARE(page.stack()->currentIndex(), 0);
        found("L1X", "10.99.0.2");
        found("L1X", "10.99.0.2");  // the repeat search
        found("L2X", "10.99.0.3");
        found("H1", "10.99.0.4");
        QCOMPARE(page.stack()->currentIndex(), 2);
        // The first listed device stops the timer, so it can't later replace the results with the
        // nothing-found page.
        QVERIFY(!page.searchTimer()->isActive());
        DeviceLANSearchShow *show = page.resultPage();
        QCOMPARE(show->foundDevices().size(), 3);
        QCOMPARE(show->foundLabel()->text(), text("text_found_devices").arg(3));
        const QList<DeviceAddItemCard *> cards = show->cards();
        QCOMPARE(cards.at(0)->nameLabel()->text(),
                 cardText("form_item_label_device_name") + text("init_text_device").arg(1));
        QCOMPARE(cards.at(1)->nameLabel()->text(),
                 cardText("form_item_label_device_name") + text("init_text_device").arg(2));
        QCOMPARE(cards.at(1)->idLabel()->text(), cardText("form_item_label_device_id") + "L2X");
        QCOMPARE(cards.at(1)->ipLabel()->text(), cardText("form_item_label_ip_address") + "10.99.0.3");
        // A name from outside is shown as it is, never as markup.
        QCOMPARE(cards.at(2)->nameLabel()->text(), cardText("form_item_label_device_name") + "<b>Yard</b>");
        for (DeviceAddItemCard *card : cards)
            for (QLabel *label : {card->nameLabel(), card->idLabel(), card->ipLabel()})
                QCOMPARE(label->textFormat(), Qt::PlainText);
        orvtest::shot(&page, "results");
        // The total of 2 is the constructor's search plus one repeat, which still comes although
        // results are on show.
        QTRY_COMPARE_WITH_TIMEOUT(countOf("NQ_StartLanSearch"), 2, 5000);  // the repeat 1500 ms later
    }

    void nothingFoundThenSearchAgain() {
        DeviceLANAddWidget page;
        page.resize(1280, 640);
        QCOMPARE(page.searchTimer()->interval(), 6000);
        // The limit is twice the 6000 ms interval, which leaves room for a slow machine.
        QTRY_COMPARE_WITH_TIMEOUT(page.stack()->currentIndex(), 1, 12000);
        QVERIFY(!page.searchTimer()->isActive());
        orvtest::shot(&page, "nothing_found");
        // Repeat searches have already raised the count, so the click is measured from here.
        const int searches = countOf("NQ_StartLanSearch");
        QTest::mouseClick(page.timeoutPage()->searchAgainButton(), Qt::LeftButton);
        QCOMPARE(page.stack()->currentIndex(), 0);
        QVERIFY(page.searchTimer()->isActive());
        QCOMPARE(countOf("NQ_StartLanSearch"), searches + 1);
        // A device after the nothing-found page still lists and switches to the results.
        page.onSearchTimeout();
        // Calling onSearchTimeout() directly saves waiting for the timer a second time.
        found("L1X", "10.99.0.2");
        QCOMPARE(page.stack()->currentIndex(), 2);
        // Search again from the results: the list empties, the label keeps its text.
        QTest::mouseClick(page.resultPage()->searchAgainButton(), Qt::LeftButton);
        QCOMPARE(page.stack()->currentIndex(), 0);
        QVERIFY(page.resultPage()->foundDevices().isEmpty());
        QVERIFY(page.resultPage()->cards().isEmpty());
        QCOMPARE(page.resultPage()->foundLabel()->text(), text("text_found_devices").arg(1));
    }

    void gridRepacksAfterAnAdd() {
        DeviceLANAddWidget page;
        // All four share one address and still get a card each: devices are told apart by id.
        for (const char *id : {"A1", "A2", "A3", "A4"}) found(id, "10.99.0.2");
        DeviceLANSearchShow *show = page.resultPage();
        QCOMPARE(places(show), (QStringList{"A1@0,0#1", "A2@0,1#2", "A3@0,2#3", "A4@1,0#4"}));
        emit SdkManager::instance()->sendDeviceAddResult(0, "A2");
        // A3 and A4 each move up one place, A4 from the second row to the end of the first. The
        // index property counts from 1 as cards arrive and from 0 after this repack.
        QCOMPARE(places(show), (QStringList{"A1@0,0#0", "A3@0,1#1", "A4@0,2#2"}));
        // The label tells how many were found, so it stays at 4 with three cards left.
        QCOMPARE(show->foundLabel()->text(), text("text_found_devices").arg(4));
        QCOMPARE(toasts(show), QStringList{text("toast_added_successfully").arg("A2")});
    }

    void groupNameChecks() {
        DeviceLANAddWidget page;
        found("A1", "10.99.0.2");
        DeviceLANSearchShow *show = page.resultPage();
        // The limit is tested on both sides: 21 letters are refused and 20 accepted.
        const struct {
            QString name;
            QString hint;
            bool valid;
        } cases[] = {{QString(21, 'g'), text("toast_group_name_exceed").arg(20), false},
                     {"", text("toast_group_name_empty"), false},
                     {QString(20, 'g'), "", true}};
        for (const auto &c : cases) {
            typeGroup(show, c.name);
            QCOMPARE(show->hintLabel()->text(), c.hint);
            QCOMPARE(show->addAllButton()->isEnabled(), c.valid);
            // Deletes at once, so the toast check below sees only what this case's click produced.
            qDeleteAll(show->findChildren<MsgTipToast *>());
            const int adds = countOf("NQ_CreateNewGroup");
            // The card's button is clicked for bad names too: there the refusal is a toast and no
            // group request, while Add All is simply disabled.
            QTest::mouseClick(show->cards().first()->addButton(), Qt::LeftButton);
            QCOMPARE(countOf("NQ_CreateNewGroup"), adds + (c.valid ? 1 : 0));
            QCOMPARE(toasts(show), c.valid ? QStringList() : QStringList{text("toast_select_the_correct_group")});
        }
    }

    // Add All into a typed group: one add per device, one group made, both devices in it.
    void addAllIntoATypedGroup() {
        DeviceLANAddWidget page;
        found("L1X", "10.99.0.2");
        found("L2X", "10.99.0.3");
        DeviceLANSearchShow *show = page.resultPage();
        typeGroup(show, "Lab");
        QTest::mouseClick(show->addAllButton(), Qt::LeftButton);
        // Each device makes its own group request, even though both name the same group.
        QCOMPARE(countOf("NQ_CreateNewGroup"), 2);
        // The results are emitted by hand, so the group requests above stay unanswered.
        emit SdkManager::instance()->sendDeviceAddResult(0, "L1X");
        emit SdkManager::instance()->sendDeviceAddResult(0, "L2X");
        QCOMPARE(toasts(show), (QStringList{text("toast_added_successfully").arg("L1X"),
                                            text("toast_added_successfully").arg("L2X")}));
        int labs = 0;
        // The comparison binds before +=, so each group named "Lab" adds 1.
        for (const GroupInfo &g : GroupManager::instance()->getGroupList()) labs += g.Name == "Lab";
        QCOMPARE(labs, 1);
        const int lab = GroupManager::instance()->findGroupId("Lab");
        // Both ids map to the same group: the second result reuses the one made for the first.
        QCOMPARE(DeviceManager::instance()->pendingGroups(), (QMap<QString, int>{{"L1X", lab}, {"L2X", lab}}));
        QVERIFY(show->cards().isEmpty());
        QCOMPARE(show->foundLabel()->text(), text("text_found_devices").arg(2));
    }

    void failuresAndAddsStartedElsewhere() {
        DeviceLANAddWidget page;
        DeviceAddManuallyWidget manual;
        found("A1", "10.99.0.2");
        DeviceLANSearchShow *show = page.resultPage();
        {
            // The block ends the lock before the emit below. Handling that result logs a message,
            // and captureLog would wait forever on a mutex this thread still held.
            QMutexLocker lock(&g_logMutex);
            g_log.clear();
        }
        // A code other than 0 means the add failed.
        emit SdkManager::instance()->sendDeviceAddResult(-5, "A1");
        QCOMPARE(toasts(show), QStringList{text("toast_added_failed").arg("A1")});
        {
            QMutexLocker lock(&g_logMutex);
            QCOMPARE(g_log.filter(QString::fromUtf8("设备添加失败-")).size(), 1);
        }
        QCOMPARE(show->cards().size(), 1);  // a failure keeps the card

        // A device id typed on the manual page: its result is told here.
        qDeleteAll(show->findChildren<MsgTipToast *>());
        manual.licenseEdit()->setText("1A2B");
        // Both pages are alive here, and the toast is looked for on the local-network page
        // although the add began on the manual one.
        QTest::mouseClick(manual.addButton(), Qt::LeftButton);
        answerAdd("1A2B", 0);
        // This answer takes the way through the library's handlers, unlike the direct emits above,
        // so its toast may come a little later.
        QTRY_COMPARE(toasts(show), QStringList{text("toast_added_successfully").arg("1A2B")});
        QCOMPARE(DeviceManager::instance()->pendingGroups().value("1A2B"), 1000);
    }

    void phoneAppPageShowsTheDownloadAddress() {
        DeviceAddOtherWidget other;
        other.resize(720, 520);
        QCOMPARE(other.picture()->size(), QSize(320, 320));
        QVERIFY(!other.picture()->isIconNull());
        orvtest::shot(&other, "phone_app");
        QTemporaryDir dir;
        const QString png = dir.filePath("app_download.png");
        // Reads the resource image itself, not what the widget paints. The temporary folder is
        // removed with dir.
        QVERIFY(ResUtils::getImagePixmap("app_download").save(png));
        QProcess zbar;
        zbar.start("zbarimg", {"--raw", "-q", png});
        // Only the decoding depends on the tool; the size and icon checks have already run by now.
        if (!zbar.waitForStarted()) QSKIP("zbarimg (zbar-tools) is not installed");
        QVERIFY(zbar.waitForFinished(30000));
        QCOMPARE(zbar.exitCode(), 0);
        // With --raw the tool prints just the code's content, and trimmed() drops the line end.
        QCOMPARE(QString::fromUtf8(zbar.readAllStandardOutput()).trimmed(), QString(ORVELPRO_APP_DOWNLOAD_URL));
    }
};

ORV_QTEST_MAIN(TestDeviceLanAdd)
#include "tst_devicelanadd.moc"
