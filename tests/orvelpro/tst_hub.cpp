// The signal hub's quit vote and toasts posted from any thread.
#include <QThread>

#include "Dialog/MsgTipToast.h"
#include "Dialog/TipToastTool.h"
#include "GlobalMessage.h"
#include "GuiThreadRecorder.h"
#include "orvtest.h"

class TestHub : public QObject {
    Q_OBJECT
private slots:
    void systemQuitVote() {
        int result = 0;
        // With no slot connected, emitting a signal that returns a value yields a
        // default-constructed one, here 0, and the reference argument stays untouched.
        QCOMPARE(emit GlobalMessage::instance()->sendSystemQuit(result), 0);
        QCOMPARE(result, 0);
        QObject receiver;
        // Same-thread delivery is direct, so the slot runs inside the emit: it writes the caller's
        // variable through the reference, and its return value becomes the emit's. The local
        // receiver is the connection's context, so the shared hub drops this slot when the test
        // ends.
        connect(GlobalMessage::instance(), &GlobalMessage::sendSystemQuit, &receiver, [](int &r) {
            r = 1;
            return 1;
        });
        QCOMPARE(emit GlobalMessage::instance()->sendSystemQuit(result), 1);
        QCOMPARE(result, 1);
    }

    void tipsPostedFromEightThreadsAreMadeOnTheGuiThread() {
        QWidget window;
        window.resize(640, 720);  // room for eight stacked toasts in the screenshot
        window.show();
        TipToastTool *tool = TipToastTool::instance();
        GuiThreadRecorder recorder(tool);
        QList<QThread *> threads;
        for (int i = 0; i < 8; ++i) {
            threads << QThread::create([i, &window] { TipToastTool::postTip(QString("toast %1").arg(i), &window); });
            threads.last()->start();
        }
        // wait() blocks the GUI thread without running its event loop, so postTip must return
        // without waiting for that thread. The toasts appear once QTRY_COMPARE below runs the
        // loop.
        for (QThread *t : threads) {
            t->wait();
            delete t;
        }
        QTRY_COMPARE(window.findChildren<MsgTipToast *>().size(), 8);
        QCOMPARE(recorder.count("sendMsgTip"), 8);
        QCOMPARE(recorder.offGuiThread("sendMsgTip"), 8);
        for (MsgTipToast *toast : window.findChildren<MsgTipToast *>()) QCOMPARE(toast->thread(), qApp->thread());
        QCOMPARE(recorder.violations(), 0);
        QVERIFY(!orvtest::shot(&window, "toasts").isEmpty());
        // They go by themselves.
        QTRY_COMPARE_WITH_TIMEOUT(window.findChildren<MsgTipToast *>().size(), 0, 5000);
    }
};

ORV_QTEST_MAIN(TestHub)
#include "tst_hub.moc"
