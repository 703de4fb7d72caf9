// The SDK bridge's own state: the last server status and what it tells the windows, the group-update debounce and
// the removal of the library's folders.
#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QThread>

#include "GuiThreadRecorder.h"
#include "Manager/ConfigManager.h"
#include "Manager/SdkManager.h"
#include "orvtest.h"

// Checks the bridge's behaviour through its singleton: signal order, login state, debounced group
// updates and folder removal. Worker threads stand in for the library's callbacks, and each is
// joined before its results are read. The singleton's state carries over from one test to the
// next, so the login test needs a status that nothing has set yet.
class TestSdkManager : public QObject {
    Q_OBJECT
private slots:
    void signalsKeepTheirOrder() {
        const QMetaObject &mo = SdkManager::staticMetaObject;
        QStringList names;
        // Starting at methodOffset() leaves out the signals inherited from QObject, so the
        // positions below count from the class's own first signal.
        for (int i = mo.methodOffset(); i < mo.methodCount(); ++i)
            if (mo.method(i).methodType() == QMetaMethod::Signal) names << mo.method(i).name();
        QCOMPARE(names.size(), 26);
        QCOMPARE(names.first(), QString("sendUserGroupUpdate"));
        QCOMPARE(names.at(6), QString("sendFoundDevice"));
        QCOMPARE(names.at(8), QString("sendDeviceEventNotice"));
        QCOMPARE(names.last(), QString("sendDevicePtzConfigChange"));
    }

    void serverStatusFromALibraryThread() {
        SdkManager *sdk = SdkManager::instance();
        // ignoreMessage must come before the call that logs, and the test fails if the message
        // never appears. Status 0 is the state before any handleServerStatus call.
        QTest::ignoreMessage(QtInfoMsg, "server status 0");
        QVERIFY(!sdk->isLogin());
        GuiThreadRecorder recorder(sdk);
        QThread *library = QThread::create([sdk] {
            sdk->handleServerStatus(4, 0);
            sdk->handleServerStatus(4, 2008);  // signed in elsewhere wins over the status
            sdk->handleServerStatus(2, 0);
            sdk->handleServerStatus(4, 0);
        });
        library->start();
        library->wait();
        delete library;
        // Of the four calls, the first and last are the two logins, and the 2008 call is the one
        // logout although its status is also 4.
        QCOMPARE(recorder.count("sendThirdLoginFinished"), 2);
        QCOMPARE(recorder.count("sendThirdLogout"), 1);
        QCOMPARE(recorder.offGuiThread("sendThirdLoginFinished"), 2);
        QTest::ignoreMessage(QtInfoMsg, "server status 4");
        QVERIFY(sdk->isLogin());
    }

    void groupUpdatesWithinASecondGiveOneSignal() {
        SdkManager *sdk = SdkManager::instance();
        QSignalSpy spy(sdk, &SdkManager::sendGroupUpdate);
        GuiThreadRecorder recorder(sdk);
        QThread *library = QThread::create([sdk] {
            for (int i = 0; i < 10; ++i) emit sdk->sendUserGroupUpdate();
        });
        library->start();
        library->wait();
        delete library;
        // The main thread's event loop has not run since the emits, so the clock starts before the
        // queued updates are handled in spy.wait().
        QElapsedTimer timer;
        timer.start();
        QVERIFY(spy.wait(3000));
        QVERIFY2(timer.elapsed() > 700, qPrintable(QString::number(timer.elapsed())));
        // Leaves time for a surplus signal to arrive before the count is checked.
        QTest::qWait(300);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(recorder.violations(), 0);  // the debounce slot ran on the GUI thread
        emit sdk->sendUserGroupUpdate();     // a later event starts a new period
        QVERIFY(spy.wait(3000));
        QCOMPARE(spy.count(), 2);
    }

    void clearSdkDataRemovesBothFoldersAndCopesWithAbsentOnes() {
        ConfigManager *config = ConfigManager::instance();
        // The paths are joined without a separator, so both must end in a slash.
        for (const QString &dir : {config->getSdkPath(), config->getSdkDocumentsPath()})
            orvtest::writeFile(dir + "config/marker", "x");
        // A marker outside both folders shows that the removal does not reach further.
        const QString outside = qEnvironmentVariable("HOME") + "/keep/marker";
        orvtest::writeFile(outside, "x");
        SdkManager::instance()->clearSdkData();
        QVERIFY(!QFileInfo::exists(config->getSdkPath() + "config/marker"));
        QVERIFY(!QFileInfo::exists(config->getSdkDocumentsPath() + "config/marker"));
        QVERIFY(QFileInfo::exists(outside));
        QDir(config->getSdkPath()).removeRecursively();
        QDir(config->getSdkDocumentsPath()).removeRecursively();
        SdkManager::instance()->clearSdkData();  // absent: nothing to do, nothing fails
    }
};

ORV_QTEST_MAIN(TestSdkManager)
#include "tst_sdkmanager.moc"
