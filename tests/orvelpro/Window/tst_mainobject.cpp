// The first window: signed out it is the sign-in window; a sign-in reported while that window shows asks again,
// and closing it unfinished ends the program normally.
#include <QMutex>

#include "Manager/SdkManager.h"
#include "Window/LoginWindow.h"
#include "Window/MainObject.h"
#include "orvtest.h"

namespace {
QMutex g_mutex;
QStringList g_messages;
void capture(QtMsgType, const QMessageLogContext &, const QString &message) {
    QMutexLocker lock(&g_mutex);
    g_messages << message;
}
int asked() {
    QMutexLocker lock(&g_mutex);
    return g_messages.count("---------------");
}
}  // namespace

class TestMainObject : public QObject {
    Q_OBJECT
private slots:
    void signedOutShowsSignIn() {
        qInstallMessageHandler(capture);
        MainObject main;
        QVERIFY(main.loginWindow());
        QVERIFY(main.loginWindow()->isVisible());
        QVERIFY(!main.mainWindow());
        QCOMPARE(asked(), 1);
        orvtest::shot(main.loginWindow(), "sign-in");

        emit SdkManager::instance()->sendThirdLoginFinished();
        QCOMPARE(asked(), 2);  // asked again, still signed out: the sign-in window stays
        QVERIFY(main.loginWindow()->isVisible());

        main.loginWindow()->hide();
        emit SdkManager::instance()->sendThirdLoginFinished();
        QCOMPARE(asked(), 2);  // not while the sign-in window is hidden

        main.loginWindow()->show();
        main.loginWindow()->close();  // unfinished: the window goes and the event loop is told to end with 0
        QVERIFY(!main.loginWindow()->isVisible());
        qInstallMessageHandler(nullptr);
    }
};

ORV_QTEST_MAIN(TestMainObject)
#include "tst_mainobject.moc"
