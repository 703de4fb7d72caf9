// A live pane over the SDK double: binding and emptying, what the pane shows for the device's state and the
// player's, the modes through the toolbar, the staggered stream choice and the snapshot file of an outside name.
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QStackedWidget>
#include <QTranslator>

#include "Manager/ConfigManager.h"
#include "Manager/DeviceManager.h"
#include "Manager/GroupManager.h"
#include "Manager/ReviewPlayerManager.h"
#include "Widget/BasicPushButton.h"
#include "Widget/IconButton.h"
#include "Widget/IconLabel.h"
#include "Widget/PlayMask.h"
#include "Window/ReviewWindow/ReviewPlayCardWidget.h"
#include "Window/ReviewWindow/ReviewPlayToolbarWidget.h"
#include "Window/ReviewWindow/ReviewScaleToolbarWidget.h"
#include "double_stack.h"
#include "orvtest.h"

using Bar = ReviewPlayToolbarWidget;

class TestReviewPlayCard : public QObject {
    Q_OBJECT
    QTranslator m_english;

    static void setStatus(const QString &id, int status) { DeviceManager::instance()->onDeviceStateChange(id, status); }

private slots:
    void initTestCase() {
        QVERIFY(m_english.load(":/Trans/Translation/language_en.qm"));
        QCoreApplication::installTranslator(&m_english);
    }
    void init() {
        orvtest::clearHome();
        nqd::clearDevices();
        stack::loadBasicAccount();
        GroupManager::release();
        DeviceManager::release();
        QVERIFY(DeviceManager::instance()->getDeviceInfo("C1") != nullptr);
        setStatus("C1", 1);
        setStatus("C2", 1);
    }

    // Binding shows the name and the close button and starts loading; the same device again opens nothing; an
    // unknown id changes nothing; emptying hands the player back to the registry and shows "Please add device".
    void bindRebindAndEmpty() {
        ReviewPlayCardWidget card;
        card.resize(640, 360);
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        card.setPlayDevice("C1");
        QPointer<VideoPlayer> player = card.getPlayer();
        QVERIFY(player);
        QCOMPARE(card.getDeviceId(), QString("C1"));
        QCOMPARE(card.nameLabel()->text(), QString("Front door"));
        QCOMPARE(card.nameLabel()->textFormat(), Qt::PlainText);
        QVERIFY(card.closeButton()->isVisible());
        card.setPlayDevice("C1");
        QCOMPARE(card.getPlayer(), player.data());
        card.setPlayDevice("nobody");
        QCOMPARE(card.getDeviceId(), QString("C1"));
        orvtest::shot(&card, "bound");

        card.removePlay();
        QVERIFY(!card.hasPlayer());
        QCOMPARE(card.getDeviceId(), QString());
        QCOMPARE(card.mask()->getState(), int(PlayMaskNoDevice));
        QCOMPARE(card.stack()->currentWidget(), static_cast<QWidget *>(card.mask()));
        QVERIFY(!card.closeButton()->isVisible());
        QTRY_VERIFY(player.isNull());
        QCOMPARE(ReviewPlayerManager::instance()->playerCount(), 0);
        card.removePlay();
    }

    void deviceStateGivesTheMask_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("mask");
        QTest::addColumn<bool>("playable");
        QTest::newRow("online") << 1 << int(PlayMaskLoadingLive) << true;
        QTest::newRow("offline") << 0 << int(PlayMaskOffline) << false;
        QTest::newRow("dormant") << 3 << int(PlayMaskSleeping) << false;
    }
    void deviceStateGivesTheMask() {
        QFETCH(int, status);
        QFETCH(int, mask);
        QFETCH(bool, playable);
        ReviewPlayCardWidget card;
        QVERIFY(!card.checkDeviceState());
        card.setPlayDevice("C1");
        setStatus("C1", status);
        QCOMPARE(card.checkDeviceState(), playable);
        QCOMPARE(card.mask()->getState(), mask);
    }

    // Status 11 while zoomed leaves the zoom and shows the traffic reminder, whose button plays again; a status
    // change in instant replay is ignored.
    void frameTimeoutLeavesZoomAndKeepPlayingResumes() {
        ReviewPlayCardWidget card;
        card.resize(640, 360);
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        card.setPlayDevice("C1");
        card.setPlayType(Bar::Scale);
        QCOMPARE(card.toolbar()->stack()->currentWidget(), static_cast<QWidget *>(card.toolbar()->scalePage()));
        card.onPlayStateChange("C1", win::PlayStatus(11));
        QCOMPARE(card.getPlayType(), Bar::Normal);
        QCOMPARE(card.mask()->getState(), int(PlayMaskFourGFlowTip));
        QVERIFY(card.mask()->actionButton()->isVisible());
        orvtest::shot(&card, "frame_timeout");
        const auto playCalls = [] { return stack::calls("NQ_CreatLiveStreamEx").size(); };
        const int before = playCalls();
        card.onMaskBtnClicked(false);
        QVERIFY2(playCalls() > before, "Keep Playing asked the library for nothing");

        card.onPlayStateChange("C1", win::PlayStatus(2));
        QCOMPARE(card.stack()->currentWidget(), static_cast<QWidget *>(card.getPlayer()));
        card.setPlayType(Bar::RecordPlay);
        card.setOnlineState(0);
        QCOMPARE(card.getPlayType(), Bar::RecordPlay);
    }

    // Modes switch the toolbar page; the tour label shows only in mode 2; tool ids reach nothing while the pane
    // shows nothing.
    void modesAndTools() {
        ReviewPlayCardWidget card;
        card.resize(640, 360);
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        card.onToolBtnClicked(6);
        QCOMPARE(card.getPlayType(), Bar::Normal);
        card.setPlayDevice("C1");
        card.onPlayStateChange("C1", win::PlayStatus(2));
        card.onToolBtnClicked(6);
        QCOMPARE(card.getPlayType(), Bar::Scale);
        card.onQuitScale();
        QCOMPARE(card.getPlayType(), Bar::Normal);
        card.setTourMode();
        QVERIFY(card.isTouring());
        QVERIFY(card.tourLabel()->isVisible());
        QVERIFY(!card.canSwap());
        card.quitTourMode();
        QVERIFY(!card.tourLabel()->isVisible());
        QVERIFY(card.isFree());
    }

    // On a 9-pane wall the pane switches to stream 99 after 20 ms x index + 20; pane 0 of 8 keeps the main stream.
    void streamChoiceBySplit() {
        ReviewPlayCardWidget small;
        small.setProperty("index", 2);
        small.setProperty("splitNum", 9);
        small.setPlayDevice("C1");
        QTRY_VERIFY(!small.getPlayer()->isMainStream());
        small.removePlay();

        ReviewPlayCardWidget big;
        big.setProperty("index", 0);
        big.setProperty("splitNum", 8);
        big.setPlayDevice("C1");
        QTest::qWait(60);
        QVERIFY(big.getPlayer()->isMainStream());
    }

    // A name from outside with "..", "/" and wildcards: the snapshot's file stays inside the folder.
    void snapshotOfAnOutsideNameStaysInItsFolder() {
        ReviewPlayCardWidget card;
        card.resize(640, 360);
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        card.setPlayDevice("C1");
        card.onPlayStateChange("C1", win::PlayStatus(2));
        card.nameLabel()->setText("../../x/evil:*?");
        card.onToolBtnClicked(13);
        const QString folder = QDir(ConfigManager::instance()->getScreenShotPath()).absolutePath();
        const QString path = card.lastFilePath();
        QVERIFY2(!path.isEmpty(), "no path placed");
        QCOMPARE(QFileInfo(path).absolutePath(), folder);
        QVERIFY2(QFileInfo(path).fileName().endsWith(".png"), qPrintable(path));
    }
};

QTEST_MAIN(TestReviewPlayCard)
#include "tst_reviewplaycard.moc"
