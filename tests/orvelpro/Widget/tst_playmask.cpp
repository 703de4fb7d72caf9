// The video-pane overlay: the text and the wait animation of every state in each language, the action button and
// its tip timer.
#include <QLabel>
#include <QMovie>
#include <QSignalSpy>
#include <QTimer>

#include "Widget/BasicPushButton.h"
#include "Widget/PlayMask.h"
#include "kittest.h"

namespace {

// A null key and an empty one differ: null takes the text from another translation context, empty
// means that the state shows no text.
struct StateRow {
    int code;
    const char *key;
};

// Code 99 lies apart from the run of 0 to 11 and expects an empty text, so a state without a text
// of its own must also clear the previous one.
const StateRow kStates[] = {{0, "status_text_add_device"},
                            {1, "status_text_loading_live"},
                            {2, "status_text_video_failed_load"},
                            {3, "status_text_device_offline"},
                            {4, "status_text_traffic_exhausted"},
                            {5, "status_text_loading_recorded"},
                            {6, "text_no_recording"},
                            {7, "text_no_tf_card"},
                            {8, "status_text_unauthorized_fourg_card"},
                            {9, "status_text_device_sleeping"},
                            {10, "text_tip_4G_flow_use"},
                            {11, nullptr},
                            {99, ""}};

// The null test has to come first, because the next line dereferences the key.
QString expectedText(const StateRow &row) {
    if (!row.key) return QCoreApplication::translate("word_text", "word_text_please_select_file", "请添加文件");
    if (!*row.key) return QString();
    return QCoreApplication::translate("PlayMask", row.key);
}

// The mask is a child of the parent and is deleted with it, so callers keep a plain pointer. The
// parent must be shown: isVisible() is false for any widget whose window is hidden, and the checks
// for a visible button or wait label would fail.
PlayMask *pane(QWidget *parent) {
    parent->setStyleSheet("background:#202020");
    parent->resize(480, 270);
    auto *mask = new PlayMask(parent);
    mask->resize(480, 270);
    parent->show();
    return mask;
}

}  // namespace

class TestPlayMask : public QObject {
    Q_OBJECT
private slots:
    // No setState() call comes before these checks, so they pin the state a new mask starts in.
    void newOverlaySaysAddDevice() {
        QWidget host;
        PlayMask *mask = pane(&host);
        QCOMPARE(mask->getState(), 0);
        QCOMPARE(mask->statusLabel()->text(), QCoreApplication::translate("PlayMask", "status_text_add_device"));
        QVERIFY(!mask->actionButton()->isVisible());
        QVERIFY(!mask->waitLabel()->isVisible());
    }

    void statesInEachLanguage_data() {
        QTest::addColumn<QString>("lang");
        for (const QString &lang : kittest::languages()) QTest::newRow(qPrintable(lang)) << lang;
    }
    void statesInEachLanguage() {
        QFETCH(QString, lang);
        kittest::setLanguage(lang);
        QWidget host;
        PlayMask *mask = pane(&host);
        // One mask goes through all the states in turn, so each step also checks what the previous
        // one left behind: going from 1 to 2 has to hide the wait label again.
        for (const StateRow &row : kStates) {
            mask->setState(row.code);
            const QString text = expectedText(row);
            QCOMPARE(mask->getState(), row.code);
            QCOMPARE(mask->statusLabel()->text(), text);
            // Both sides of the comparison above would hold the bare key if a translation were
            // missing. Rows with a null or empty key have no PlayMask key to compare with.
            if (row.key && *row.key) QVERIFY2(text != row.key, row.key);  // translated, not the bare key
            // The two loading states, live (1) and recorded (5), are the ones that show the
            // running animation.
            const bool waits = row.code == 1 || row.code == 5;
            QCOMPARE(mask->waitLabel()->isVisible(), waits);
            if (waits) QCOMPARE(mask->waitMovie()->state(), QMovie::Running);
            QVERIFY(!mask->actionButton()->isVisible());
            kittest::shot(&host, QString("state-%1-%2").arg(row.code).arg(lang));
        }
        // The language outlives this function, so it is put back for the tests that follow.
        kittest::setLanguage("zh_CN");
    }

    void sleepingShowsTheButtonOnlyWhenGivenAText() {
        QWidget host;
        PlayMask *mask = pane(&host);
        QSignalSpy clicked(mask, &PlayMask::sendBtnClicked);
        mask->setState(9);
        QVERIFY(!mask->actionButton()->isVisible());
        // The text brings the button up, not the state: state 9 alone left it hidden.
        mask->setBtnText("Wake");
        QVERIFY(mask->actionButton()->isVisible());
        QCOMPARE(mask->actionButton()->text(), QString("Wake"));
        kittest::shot(&host, "state-9-button");
        QTest::mouseClick(mask->actionButton(), Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
        mask->setState(2);
        QVERIFY(mask->actionButton()->isVisible());  // states leave the button alone
    }

    void tipHidesTheButtonAndTheTimerShowsItAgain() {
        QWidget host;
        PlayMask *mask = pane(&host);
        // The button has to be visible before the tip, or its hiding and its return would prove
        // nothing.
        mask->setBtnText("Wake");
        mask->showTip(300, "t");
        QCOMPARE(mask->statusLabel()->text(), QString("t"));
        QVERIFY(!mask->actionButton()->isVisible());
        QVERIFY(mask->tipTimer()->isActive());
        QVERIFY(!mask->tipTimer()->isSingleShot());
        // The first tick is due after 300 ms; the limit of 1000 ms leaves room for a slow machine.
        QTRY_VERIFY_WITH_TIMEOUT(mask->actionButton()->isVisible(), 1000);
        QVERIFY(mask->tipTimer()->isActive());  // repeats until stopTip

        mask->showTip(300, "t");
        // Stops the tip halfway, at 150 ms of 300, then waits until about 450 ms, past the moment
        // of the first tick. A button that is still hidden shows that stopTip() drops the pending
        // return instead of carrying it out.
        QTest::qWait(150);
        mask->stopTip();
        QTest::qWait(300);
        QVERIFY(!mask->actionButton()->isVisible());
        QVERIFY(!mask->tipTimer()->isActive());
    }
};

ORV_KIT_TEST_MAIN(TestPlayMask)
#include "tst_playmask.moc"
