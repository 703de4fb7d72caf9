// The placeholder windows over the SDK double: typing into the sign-in window signs in with what was typed and shows
// a refusal; the main window's tree lists groups, devices and channels and follows the model.
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

#include "Manager/DeviceManager.h"
#include "Manager/GroupManager.h"
#include "Manager/SdkManager.h"
#include "Window/LoginWindow.h"
#include "Window/MainWindow.h"
#include "double_stack.h"
#include "orvtest.h"

class TestSignInDouble : public QObject {
    Q_OBJECT
private slots:
    void typedSignIn() {
        nqd::reset();
        LoginWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *account = window.findChild<QLineEdit *>("accountEdit");
        auto *password = window.findChild<QLineEdit *>("passwordEdit");
        QVERIFY(account && password);
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        QTest::keyClicks(account, "a@b.c");
        QTest::keyClicks(password, "PW");
        QTest::keyClick(password, Qt::Key_Return);
        QCOMPARE(stack::calls("NQ_LoginByEmail").size(), 1);
        QVERIFY(stack::calls("NQ_LoginByEmail").first().endsWith(",\"a@b.c\",\"PW\")"));
        stack::answer(stack::requestId("NQ_LoginByEmail"), 2207);
        const QString text = QCoreApplication::translate("SdkManager", "toast_verification_code_wrong");
        QTRY_VERIFY(window.errorText().contains(text));
        window.findChild<QPushButton *>("signInButton")->click();
        stack::answer(stack::requestId("NQ_LoginByEmail"), 4001);
        QTRY_COMPARE(window.errorText(), QString("4001"));
        orvtest::shot(&window, "sign-in-refused");
    }

    void treeFollowsTheModel() {
        orvtest::clearHome();
        nqd::reset();
        nqd::clearDevices();
        stack::loadBasicAccount();
        MainWindow window;
        window.show();
        const QString tree = window.treeText();
        QVERIFY2(tree.contains("Front door | C1"), qPrintable(tree));
        QVERIFY2(tree.contains("    ") && tree.contains("| R1_4 |"), qPrintable(tree));
        QVERIFY(!tree.contains("L1"));
        QVERIFY(tree.startsWith(GroupManager::instance()->getGroupInfo(1000).Name + " | 1000"));
        DeviceManager::instance()->setDeviceName("C1", "x");  // no answer: nothing changes
        GroupInfo garage;
        garage.Name = QString::fromUtf8("车库");
        QVERIFY(GroupManager::instance()->addGroup(garage));
        QVERIFY(DeviceManager::instance()->switchGroup("C2", garage.Id));
        QTRY_VERIFY(window.treeText().contains(QString::fromUtf8("车库 | 1001")));
        orvtest::shot(&window, "main-tree");
        window.close();
        QVERIFY(!DeviceManager::exists());
    }
};

ORV_QTEST_MAIN(TestSignInDouble)
#include "tst_signin_double.moc"
