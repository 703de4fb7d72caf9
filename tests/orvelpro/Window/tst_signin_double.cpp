// The sign-in window and its account, registration and retrieval pages over the SDK double: what a sign-in sends,
// how each refusal shows, the password rules, the code answers, the hand-over between pages; and the live page's
// device tree following the model.
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

#include <functional>

#include "Dialog/MsgTipToast.h"
#include "Info/DeviceInfo.h"
#include "Manager/ConfigManager.h"
#include "Manager/DeviceManager.h"
#include "Manager/GroupManager.h"
#include "Manager/SdkManager.h"
#include "Manager/UserManager.h"
#include "Widget/AccountLineEditFrame.h"
#include "Widget/AreaCodeButton.h"
#include "Widget/BasicPushButton.h"
#include "Widget/CheckCodeLineEdit.h"
#include "Widget/DeviceTree/DeviceTreeWidget.h"
#include "Widget/IconButton.h"
#include "Widget/PwdLineEditFrame.h"
#include "Window/LoginWindow/AccountLoginWidget.h"
#include "Window/LoginWindow/LoginWindow.h"
#include "Window/LoginWindow/UserRegisterWidget.h"
#include "Window/LoginWindow/UserRetrievePwdWidget.h"
#include "Window/ReviewWindow/ReviewSidebarView.h"
#include "double_stack.h"
#include "orvtest.h"

namespace {
// The last sign-in the library was asked for, as "account,password"; "" when none.
QString lastLogin() {
    QString last;
    for (const QString &call : stack::calls()) {
        if (!call.startsWith("NQ_LoginBy")) continue;
        const QStringList parts = call.mid(call.indexOf('(') + 1).chopped(1).split(',');
        // At least one argument has to stand before the account and password, so a shorter call is
        // passed over.
        if (parts.size() >= 3) last = parts.mid(parts.size() - 2).join(',').remove('"');
    }
    return last;
}

// Looks through all widgets of the application, so it finds every toast that still exists, an
// older one included. A test that needs to know which step raised a toast calls clearToasts()
// first.
QStringList toastTexts() {
    QStringList out;
    for (QWidget *w : QApplication::allWidgets())
        if (auto *t = qobject_cast<MsgTipToast *>(w)) out << t->text();
    return out;
}

// Deletes the toasts at once, though through deleteLater(), so no widget vanishes while the list
// is being walked.
void clearToasts() {
    for (QWidget *w : QApplication::allWidgets())
        if (qobject_cast<MsgTipToast *>(w)) w->deleteLater();
    // Without this the toasts would live until the event loop next ran, and toastTexts() would
    // still find them. With no receiver named, it also carries out other deferred deletions that
    // are waiting.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// These texts belong to the shared "tips_text" context and not to the page's class, so a look-up
// under the class name would not find them.
QString tipsText(const char *key) { return QCoreApplication::translate("tips_text", key); }

// The sidebar's tree as text, one line a row (name | id, and owner | state for devices), children indented by two
// spaces.
QString treeText(const ReviewSidebarView &sidebar) {
    // Takes only the order, nesting and keys from the tree, and the names and states from the
    // managers. The result thus shows where the tree puts a device, not what its row paints. A
    // device comes out as, for example, "  Front door | C1 | owner | online".
    DeviceTreeWidget *tree = sidebar.deviceTree();
    if (!tree || !DeviceManager::exists()) return QString();
    QStringList lines;
    // A std::function, because the lambda has to call itself for the children.
    std::function<void(QTreeWidgetItem *, int)> walk = [&](QTreeWidgetItem *item, int depth) {
        // The same role holds a group's number on the top level and a device's id below it, so the
        // depth decides which manager is asked.
        const QString key = item->data(0, Qt::UserRole).toString();
        QStringList cells;
        if (depth == 0) {
            cells << GroupManager::instance()->getGroupInfo(key.toInt()).Name << key;
        } else if (DeviceInfo *device = DeviceManager::instance()->getDeviceInfo(key)) {
            cells << device->getDeviceName() << key << device->getOwnerName()
                  << (device->isOnline() ? "online" : "offline");
        }
        // A key that DeviceManager does not know leaves a line of bare indentation, so the row
        // still counts in the text.
        lines << QString(depth * 2, ' ') + cells.join(" | ");
        for (int i = 0; i < item->childCount(); ++i) walk(item->child(i), depth + 1);
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i) walk(tree->topLevelItem(i), 0);
    return lines.join('\n');
}
}  // namespace

// Drives the pages in two ways: by typing and clicking, after which the calls recorded by the SDK
// double are read, and by emitting SdkManager's signals by hand, after which the page's errors,
// toasts and page changes are read. Configuration, managers and toasts are shared by the whole
// process, so init() clears what it can before each test and each data row.
class TestSignInDouble : public QObject {
    Q_OBJECT
private slots:
    void init() {
        orvtest::clearHome();
        nqd::reset();
        clearToasts();
        // The UserManager outlives each test, so an account left by an earlier sign-in would
        // otherwise still be there.
        UserManager::instance()->setAccount(QString());
        UserManager::instance()->setPassword(QString());
    }

    void typedSignIn() {
        LoginWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *account = window.findChild<QLineEdit *>("accountEdit");
        auto *password = window.findChild<QLineEdit *>("passwordEdit");
        QVERIFY(account && password);
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        QTest::keyClicks(account, "a@b.c");
        QTest::keyClick(account, Qt::Key_Return);  // Return from the account field signs in too
        // The password is still empty here, so Return is answered by the field's own error and
        // nothing is sent.
        QCOMPARE(window.accountPage()->passwordError(),
                 QCoreApplication::translate("AccountLoginWidget", "placeholder_enter_password"));
        QTest::keyClicks(password, "PW");
        QTest::keyClick(password, Qt::Key_Return);
        // Exactly one call: the first Return, with no password, must not have reached the library.
        QCOMPARE(stack::calls("NQ_LoginByEmail").size(), 1);
        QCOMPARE(lastLogin(), QString("a@b.c,PW"));
        // Answers the recorded request by its id, so the refusal takes the whole way from the
        // library through SdkManager to the toast. The check below waits, because the toast need
        // not be there when this returns.
        stack::answer(stack::requestId("NQ_LoginByEmail"), 2207);
        const QString text = QCoreApplication::translate("SdkManager", "toast_verification_code_wrong");
        QTRY_VERIFY(toastTexts().contains(text));
        orvtest::shot(&window, "sign-in-refused");
    }

    // Turns off the move by the window system, so the window has to follow the mouse by itself.
    // The switch is static and is put back at the end for the windows of later tests.
    void dragsWithoutWindowManager() {
        LoginWindow::setSystemMoveAllowed(false);
        LoginWindow window;
        window.move(100, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The press point below relies on this size: x = 240 is the middle of the 480 pixels, and
        // y = 8 lies in the top margin.
        QCOMPARE(window.size(), QSize(480, 657));
        const QPoint start = window.pos();
        const QPoint local(240, 8);  // the frame's top margin: no child takes the press
        QTest::mousePress(&window, Qt::LeftButton, Qt::NoModifier, local);
        // Built by hand so that the event reports the left button as held. A move has no button of
        // its own, hence NoButton followed by LeftButton. The global position is worked out before
        // the window moves.
        QMouseEvent move(QEvent::MouseMove, local + QPoint(30, 20), window.mapToGlobal(local) + QPoint(30, 20),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &move);
        QTest::mouseRelease(&window, Qt::LeftButton, Qt::NoModifier, local + QPoint(30, 20));
        // The window has to move by exactly the mouse's way, 30 to the right and 20 down, without
        // jumping to the pointer.
        QCOMPARE(window.pos(), start + QPoint(30, 20));
        LoginWindow::setSystemMoveAllowed(true);
    }

    // Only 2004 and 2005 show at a field. The other known codes raise a toast with SdkManager's
    // text, an unknown code a toast with the number in it, and -1001 the network text.
    void signInAnswers_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("field");  // "account", "password" or "" for a toast
        QTest::addColumn<QString>("text");
        const auto page = [](const char *key) { return QCoreApplication::translate("AccountLoginWidget", key); };
        QTest::newRow("2004") << 2004 << "account" << page("validate_text_account_not_exist");
        QTest::newRow("2005") << 2005 << "password" << page("validate_text_password_incorrect");
        for (int code : {2001, 2015, 2016, 2027, 2207})
            QTest::newRow(qPrintable(QString::number(code))) << code << "" << SdkManager::getErrorText(code);
        QTest::newRow("unknown code") << 4001 << "" << page("toast_login_failed").arg(4001);
        QTest::newRow("time-out") << -1001 << "" << page("toast_network_request_failed");
    }
    void signInAnswers() {
        QFETCH(int, code);
        QFETCH(QString, field);
        QFETCH(QString, text);
        // An empty expected text would match a field without an error, so a missing translation
        // has to stop the row here.
        QVERIFY(!text.isEmpty());
        AccountLoginWidget page;
        page.show();
        // The page reacts to the signal alone, so no sign-in has to be sent first.
        emit SdkManager::instance()->sendLoginFailed(code, SdkManager::getErrorText(code));
        // Both fields are compared in each row, so an error that shows at the wrong field, or at a
        // field as well as in a toast, fails too.
        QCOMPARE(page.accountError(), field == "account" ? text : QString());
        QCOMPARE(page.passwordError(), field == "password" ? text : QString());
        if (field.isEmpty()) QVERIFY2(toastTexts().contains(text), qPrintable(toastTexts().join('|')));
    }

    void whatSignInSends_data() {
        QTest::addColumn<QString>("stored");    // remembered password, "" for none
        QTest::addColumn<QString>("areaCode");  // area code shown, "" for none
        QTest::addColumn<QString>("account");   // typed
        QTest::addColumn<QString>("password");  // typed, or "mask" for the field as loaded
        QTest::addColumn<QString>("sent");      // "account,password", or an error key
        // The account is trimmed before it is checked, so three spaces count as none and the error
        // shows at the account although a password is given.
        QTest::newRow("spaces-only account") << ""
                                             << ""
                                             << "   "
                                             << "x"
                                             << "account";
        QTest::newRow("empty password") << ""
                                        << ""
                                        << "a@b.c"
                                        << ""
                                        << "password";
        // The spaces around the number go, and the area code is put before it with a hyphen: "86"
        // and " 13800000000 " are sent as 86-13800000000.
        QTest::newRow("area code") << ""
                                   << "86"
                                   << " 13800000000 "
                                   << "pw1"
                                   << "86-13800000000,pw1";
        // The loaded field holds nine stars for the nine characters of Pw_2024ab. Left as it is,
        // it stands for the stored password, and that is what must be sent.
        QTest::newRow("masked, stored length") << "Pw_2024ab"
                                               << ""
                                               << "a@b.c"
                                               << "mask"
                                               << "a@b.c,Pw_2024ab";
        // Three stars are not the mask of a five-character password, so they count as typed and
        // are sent as they are.
        QTest::newRow("three stars of five") << "abc12"
                                             << ""
                                             << "a@b.c"
                                             << "***"
                                             << "a@b.c,***";
    }
    void whatSignInSends() {
        QFETCH(QString, stored);
        QFETCH(QString, areaCode);
        QFETCH(QString, account);
        QFETCH(QString, password);
        QFETCH(QString, sent);
        ConfigManager *config = ConfigManager::instance();
        // The stored values have to be in place before loadAccount(), which fills the page from
        // them.
        if (!stored.isEmpty()) {
            config->setUserAccount("a@b.c");
            config->setUserPwd(stored);
            config->setPwdState(true);
        }
        AccountLoginWidget page;
        page.loadAccount();
        page.show();
        if (!stored.isEmpty()) QCOMPARE(page.passwordField()->getText(), QString(stored.size(), '*'));
        // Only the area code is wanted from this call. The "x" is a filler that the next line
        // replaces, while the code stays.
        if (!areaCode.isEmpty()) page.accountField()->setAccount(areaCode + "-x");
        page.accountField()->setText(account);
        if (password != "mask") page.passwordField()->setText(password);
        page.loginButton()->click();
        // In these rows "sent" names the field that must show the error, and nothing may have gone
        // to the library.
        if (sent == "account" || sent == "password") {
            QVERIFY(lastLogin().isEmpty());
            QVERIFY(!(sent == "account" ? page.accountError() : page.passwordError()).isEmpty());
            return;
        }
        QCOMPARE(lastLogin(), sent);
        // A masked field never overwrites the stored password.
        page.rememberBox()->setChecked(true);
        // Called directly in place of the library's success. In the row with three stars, too, the
        // stored abc12 has to survive, although "***" was what was sent.
        page.onLoginFinished();
        if (!stored.isEmpty()) QCOMPARE(config->getUserPwd(), stored);
    }

    // Starts with a remembered password and unticks the box. After the sign-in both the flag and
    // the password itself must be gone, so that unticking does more than hide it.
    void uncheckedBoxForgetsThePassword() {
        ConfigManager *config = ConfigManager::instance();
        config->setUserAccount("a@b.c");
        config->setUserPwd("Pw_2024ab");
        config->setPwdState(true);
        AccountLoginWidget page;
        page.loadAccount();
        page.rememberBox()->setChecked(false);
        page.onLoginFinished();
        QVERIFY(!config->getPwdState());
        // Reads the raw entry and not getUserPwd(), so the check is on what is really stored.
        QVERIFY(config->getRegistryValue("UserPwd").toString().isEmpty());
    }

    void testServersTitle() {
        // Set before the page is built, and set back below because ConfigManager is shared with
        // the later tests.
        ConfigManager::instance()->setServerType(true);
        AccountLoginWidget page;
        QVERIFY(page.titleText().endsWith(QString::fromUtf8("(测试环境)")));
        QVERIFY(page.titleText().startsWith(
            QCoreApplication::translate("AccountLoginWidget", "article_title_login_please")));
        ConfigManager::instance()->setServerType(false);
    }

    // Some passwords break two rules, and the expected text fixes which is told first. "abcd" is
    // too short and has no digit, but the length is named; "abc 123" has a space, which is also
    // neither a letter, a digit nor an underscore, but the space is named.
    void passwordRules_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("problem");
        const auto user = [](const char *key) { return QCoreApplication::translate("UserManager", key); };
        QTest::newRow("letters and digits") << "abc123" << QString();
        QTest::newRow("letters only") << "abcdef" << user("validate_text_password_numbers_letters");
        QTest::newRow("space") << "abc 123" << user("validate_text_password_spaces");
        // Four characters against limits of 6 and 30, both of which are filled into the message.
        QTest::newRow("short") << "abcd" << user("validate_text_password_length").arg(6).arg(30);
        QTest::newRow("hyphen") << "abc-123" << user("validate_text_password_alphanumeric_underscore");
    }
    void passwordRules() {
        QFETCH(QString, password);
        QFETCH(QString, problem);
        UserRegisterWidget page;
        // Account and code are filled in so that only the password can hold the registration back.
        page.accountField()->setText("a@b.c");
        page.codeField()->setText("1234");
        page.passwordField()->setText(password);
        page.mainButton()->click();
        QCOMPARE(page.passwordError(), problem);
        // A registration call must be there exactly when no problem is expected, so a rule that
        // shows its error but sends all the same fails here.
        QCOMPARE(stack::calls().filter("NQ_Regist").isEmpty(), !problem.isEmpty());
    }

    // A successful request starts the countdown and raises a toast. Of the failures, 2004 shows at
    // the account field, and a code with an empty text falls back to the general toast.
    void codeAnswers() {
        UserRegisterWidget page;
        page.show();
        page.accountField()->setText("a@b.c");
        emit SdkManager::instance()->sendRegisterVerifyCodeFinish();
        QVERIFY(page.codeField()->isCounting());
        QVERIFY(toastTexts().contains(tipsText("toast_verification_request_successful")));
        emit SdkManager::instance()->sendRegisterVerifyCodeFailed(2004, "x");
        QCOMPARE(page.accountError(), tipsText("validate_text_account_not_exist"));
        clearToasts();
        emit SdkManager::instance()->sendRegisterVerifyCodeFailed(3001, QString());
        QVERIFY(toastTexts().contains(tipsText("toast_captcha_request_failed")));
    }

    // The page signs in by itself once the registration is reported, with the values it registered
    // and not the raw text of its fields. Both fields therefore have spaces around their text.
    void registeredAccountSignsIn() {
        UserRegisterWidget page;
        page.accountField()->setAccount("86-x");
        page.accountField()->setText(" 13800000000 ");
        page.codeField()->setText("1234");
        page.passwordField()->setText(" abc123 ");
        page.mainButton()->click();
        emit SdkManager::instance()->sendRegisterFinish();
        // Exactly what was registered: area code, trimmed account and password.
        QCOMPARE(lastLogin(), QString("86-13800000000,abc123"));
    }

    void resetHandsTheAccountBack() {
        LoginWindow window;
        window.show();
        window.accountPage()->findChild<BasicPushButton *>();
        window.onRetPwd();
        QCOMPARE(window.currentPage(), int(LoginWindow::RetrievePage));
        UserRetrievePwdWidget *page = window.retrievePage();
        page->accountField()->setText("a@b.c");
        page->codeField()->setText("1234");
        page->passwordField()->setText("abc123");
        // One character differs, so the first click must stop at the comparison. The repeat field
        // is emptied then, but the new password stays, so that only the repetition has to be typed
        // again.
        page->repeatField()->setText("abc124");
        page->mainButton()->click();
        QCOMPARE(page->repeatError(),
                 QCoreApplication::translate("UserRetrievePwdWidget", "validate_text_passwords_do_not_match"));
        QVERIFY(page->repeatField()->getText().isEmpty());
        page->repeatField()->setText("abc123");
        page->mainButton()->click();
        QVERIFY(page->repeatError().isEmpty());
        // Emitted by hand in place of the library's answer. The window then goes back to the
        // account page with the account filled in and the password left for the user to type.
        emit SdkManager::instance()->sendRetFinish();
        QCOMPARE(window.currentPage(), int(LoginWindow::AccountPage));
        QCOMPARE(window.accountPage()->accountField()->getText(), QString("a@b.c"));
        QVERIFY(window.accountPage()->passwordField()->getText().isEmpty());
        orvtest::shot(&window, "account-after-reset");
        // Opening the page again empties its four fields.
        page->accountField()->setText("x");
        page->codeField()->setText("1");
        page->passwordField()->setText("p");
        page->repeatField()->setText("p");
        // Called while the fields still hold text, to show that opening the page clears it,
        // whatever was left there.
        window.onRetPwd();
        // The fields are of different classes, and the braces need a single type, so each is cast
        // to the common base.
        for (LineEditFrame *f :
             {static_cast<LineEditFrame *>(page->accountField()), static_cast<LineEditFrame *>(page->codeField()),
              static_cast<LineEditFrame *>(page->passwordField()), static_cast<LineEditFrame *>(page->repeatField())})
            QVERIFY(f->getText().isEmpty());
        orvtest::shot(&window, "retrieval");
        window.onRegister();
        orvtest::shot(&window, "registration");
    }

    void treeFollowsTheModel() {
        nqd::clearDevices();
        stack::loadBasicAccount();
        // The managers are dropped after the account has been loaded into the double, so that they
        // are built anew from its devices. The page comes last and finds the fresh ones.
        GroupManager::release();
        DeviceManager::release();
        ReviewSidebarView page;
        page.show();
        const QString tree = treeText(page);
        QVERIFY2(tree.contains("Front door | C1"), qPrintable(tree));
        // Four spaces mean depth two, so at least one device has to hang below another device and
        // not directly below a group.
        QVERIFY2(tree.contains("    ") && tree.contains("| R1_4 |"), qPrintable(tree));
        QVERIFY(!tree.contains("L1"));
        // The tree begins with group 1000, so the group added below must not be the only one
        // found.
        QVERIFY(tree.startsWith(GroupManager::instance()->getGroupInfo(1000).Name + " | 1000"));
        GroupInfo garage;
        garage.Name = QString::fromUtf8("车库");
        QVERIFY(GroupManager::instance()->addGroup(garage));
        // addGroup() fills in the new group's Id, which is needed here; it comes out as 1001, the
        // next after 1000.
        QVERIFY(DeviceManager::instance()->switchGroup("C2", garage.Id));
        // The tree may follow the model only once the event loop has run, so the text is built
        // again at each try.
        QTRY_VERIFY(treeText(page).contains(QString::fromUtf8("车库 | 1001")));
        orvtest::shot(&page, "device-page");
        // Releases the managers built for this account, so their devices and the added group do
        // not stay behind.
        GroupManager::release();
        DeviceManager::release();
    }
};

ORV_QTEST_MAIN(TestSignInDouble)
#include "tst_signin_double.moc"
