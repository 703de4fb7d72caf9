// The main object over the SDK double: which window opens first and where, the road from the sign-in window to
// the main window and back (fresh models each time), and closing the sign-in window ending the loop with 0.
#include <QEventLoop>
#include <QTimer>

#include "Manager/ConfigManager.h"
#include "Manager/DeviceManager.h"
#include "Manager/SdkManager.h"
#include "Widget/IconButton.h"
#include "Window/LoginWindow/LoginWindow.h"
#include "Window/MainObject.h"
#include "Window/MainWindow.h"
#include "double_stack.h"
#include "orvtest.h"

namespace {
// Signs in and reports status 4. Without a token the user is still signed in first and only then
// is the token emptied, so the status arrives while the token is already "".
void signedIn(bool withToken = true) {
    stack::signIn("U");
    if (!withToken) nqd::setUserToken("");
    SdkManager::instance()->handleServerStatus(4, 0);
}

// The token is emptied before status 0 goes out, so whatever reacts to the status finds no token.
void signedOut() {
    nqd::setUserToken("");
    SdkManager::instance()->handleServerStatus(0, 0);
}

// Objects given to deleteLater() live until their DeferredDelete event is delivered. This delivers
// those events at once, so a QPointer can be checked right after without running an event loop.
void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// Counts only the two window classes, so a toast or another top-level widget does not disturb the
// number.
int visibleWindows() {
    int n = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && (qobject_cast<LoginWindow *>(w) || qobject_cast<MainWindow *>(w))) ++n;
    return n;
}
}  // namespace

class TestMainObject : public QObject {
    Q_OBJECT
private slots:
    void init() {
        orvtest::clearHome();
        nqd::reset();
        // SdkManager is a singleton and keeps its state between tests and data rows, so the
        // signed-out status is sent again before each of them.
        signedOut();
    }

    void firstWindow_data() {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("token");
        QTest::addColumn<int>("windowType");
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<QString>("expected");
        // The token column has no effect in this row, because firstWindow() passes it on only when
        // signedIn is true.
        QTest::newRow("signed out") << false << true << 1 << QRect() << "login";
        // Status 4 alone is not enough for the main window: with an empty token the sign-in window
        // is still expected.
        QTest::newRow("empty owner token") << true << false << 1 << QRect() << "login";
        // Types 1 and 5 carry a valid rectangle and still expect a maximised window; among these
        // rows the rectangle decides only with type 0.
        QTest::newRow("type 1") << true << true << 1 << QRect(10, 20, 1300, 800) << "maximised";
        QTest::newRow("type 5") << true << true << 5 << QRect(10, 20, 1300, 800) << "maximised";
        QTest::newRow("type 0, no rect") << true << true << 0 << QRect() << "maximised";
        QTest::newRow("type 0, rect") << true << true << 0 << QRect(10, 20, 1300, 800) << "placed";
    }
    void firstWindow() {
        QFETCH(bool, signedIn);
        QFETCH(bool, token);
        QFETCH(int, windowType);
        QFETCH(QRect, rect);
        QFETCH(QString, expected);
        ConfigManager::instance()->setWindowType(windowType);
        // A default QRect() is invalid, so rows without a rectangle leave the setting unwritten
        // instead of storing an empty one.
        if (rect.isValid()) ConfigManager::instance()->setWindowRect(rect);
        // The leading :: is needed because the fetched bool signedIn hides the helper function of
        // the same name.
        if (signedIn) ::signedIn(token);
        // Settings and sign-in state must be in place before this line, since the window is
        // expected to exist as soon as the constructor returns.
        MainObject main;
        if (expected == "login") {
            QVERIFY(main.loginWindow() && main.loginWindow()->isVisible());
            QVERIFY(!main.mainWindow());
            QCOMPARE(main.loginWindow()->size(), QSize(480, 657));
            orvtest::shot(main.loginWindow(), QString("first-%1").arg(QTest::currentDataTag()).replace(' ', '-'));
            // A sign-out while the sign-in window shows changes nothing.
            LoginWindow *login = main.loginWindow();
            emit SdkManager::instance()->sendLogout();
            QCOMPARE(main.loginWindow(), login);
            return;
        }
        QVERIFY(main.mainWindow() && !main.loginWindow());
        QCOMPARE(main.mainWindow()->isMaximized(), expected == "maximised");
        if (expected == "placed") QCOMPARE(main.mainWindow()->geometry(), rect);
        // The server link coming back while the main window shows changes nothing.
        MainWindow *window = main.mainWindow();
        emit SdkManager::instance()->sendThirdLoginFinished();
        QCOMPARE(main.mainWindow(), window);
        QVERIFY(!main.loginWindow());
    }

    void closingSignInEndsTheLoopWithZero() {
        MainObject main;
        QPointer<LoginWindow> login = main.loginWindow();
        QVERIFY(login);
        // loop.exec() blocks, so the click is queued beforehand and runs once the loop is turning.
        QTimer::singleShot(0, login->closeButton(), &QAbstractButton::click);
        QEventLoop loop;
        // QCoreApplication::exit() ends the event loops running on the thread, so a local loop can
        // receive its return code.
        QCOMPARE(loop.exec(), 0);
        QVERIFY(!main.loginWindow());
        // loginWindow() is already null here, but the widget itself may still wait for its
        // deferred deletion; the QPointer clears only after that.
        flushDeletes();
        QVERIFY(!login);
    }

    void signInAndOutRounds() {
        MainObject main;
        // Rounds two and three start from a sign-in window made by a sign-out, not by the
        // constructor, so leftovers of an earlier round would show.
        for (int round = 0; round < 3; ++round) {
            QVERIFY(main.loginWindow());
            QPointer<LoginWindow> login = main.loginWindow();
            signedIn();  // status 4: the sign-in window saves and closes, the main window opens
            QVERIFY(main.mainWindow());
            QVERIFY(!main.loginWindow());
            // Readiness may come after the window opens, so this polls and lets events run
            // meanwhile.
            QTRY_VERIFY(main.mainWindow()->isReady());
            flushDeletes();
            QVERIFY(!login);
            QCOMPARE(visibleWindows(), 1);
            // Makes sure the singleton exists before the sign-out; otherwise the later check that
            // it is gone could pass without anything having been released.
            DeviceManager::instance();
            QVERIFY(DeviceManager::exists());
            if (round == 0) orvtest::shot(main.mainWindow(), "main-window");

            QPointer<MainWindow> window = main.mainWindow();
            // The token and status are cleared before sendLogout is emitted, so the sign-in window
            // is built in a signed-out state.
            signedOut();
            emit SdkManager::instance()->sendLogout();
            QVERIFY(main.loginWindow() && main.loginWindow()->isVisible());
            QVERIFY(!main.mainWindow());
            // The signed-out account's models are gone; the next account starts from empty ones.
            QVERIFY(!DeviceManager::exists());
            flushDeletes();
            QVERIFY(!window);
            QCOMPARE(visibleWindows(), 1);
        }
    }
};

ORV_QTEST_MAIN(TestMainObject)
#include "tst_mainobject.moc"
