// The player widget, the live registry and the tour over the SDK double: speed, picture-in-picture, routing to
// the views and the magnifier, players shared and dropped by the registry, and tours over the wall's cards.
#include <QFrame>
#include <QLayout>
#include <QSignalSpy>
#include <QTranslator>
#include <QVBoxLayout>

#include <thread>

#include "Dialog/MsgTipToast.h"
#include "GuiThreadRecorder.h"
#include "Manager/ConfigManager.h"
#include "Manager/DeviceManager.h"
#include "Manager/GroupManager.h"
#include "Manager/ReviewPlayerManager.h"
#include "Manager/VideoTourManager.h"
#include "Player/PlayGL.h"
#include "Player/VideoPlayer.h"
#include "Widget/IconButton.h"
#include "Window/ReviewWindow/ReviewPlayCardWidget.h"
#include "double_stack.h"
#include "orvtest.h"
#include "player_frames.h"

#include <nimbal_double_audio.h>
#include <nimbal_double_media.h>

namespace {
// Number of calls to the named function that the SDK double has recorded, which lets a test
// compare counts before and after a step.
int countOf(const std::string &function) { return int(nqd::calls(function).size()); }

QStringList shown(const QList<ReviewPlayCardWidget *> &cards) {
    QStringList out;
    for (auto *c : cards) out << c->deviceId();
    return out;
}

// The messages logged while it lives.
struct LogCapture {
    // A Qt message handler is a plain function pointer, so the lambda can't capture the object and
    // finds its list through this static. Only one capture can therefore be active at a time.
    static QStringList *lines;
    QtMessageHandler previous;
    QStringList heard;
    LogCapture() {
        lines = &heard;
        // Messages go into the list only and are not passed on to the previous handler.
        previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &m) {
            if (lines) lines->append(m);
        });
    }
    ~LogCapture() {
        // The old handler comes back first and the pointer is cleared after, so the static doesn't
        // keep pointing at a list that is about to be destroyed.
        qInstallMessageHandler(previous);
        lines = nullptr;
    }
    // Counts lines that contain the text, so a line that holds it twice still counts once.
    int count(const QString &text) const {
        int n = 0;
        for (const QString &l : heard) n += l.contains(text) ? 1 : 0;
        return n;
    }
};
QStringList *LogCapture::lines = nullptr;
}  // namespace

class TestVideoPlayer : public QObject {
    Q_OBJECT
    QTranslator m_translator;
private slots:
    void initTestCase() {
        // Installing a translator doesn't hand over ownership, so it is a member and lives as long
        // as the test object.
        QVERIFY(m_translator.load(":/Trans/Translation/language_en.qm"));
        QCoreApplication::installTranslator(&m_translator);
    }
    // QTest runs this before every test function and every data row, so recorded calls and
    // scripted results don't leak from one to the next. S1 and S2 differ only in the second value,
    // which decides about the toast in slowDeviceToast; M2 has 2 as its third value and gives the
    // player a second camera view.
    void init() {
        nqd::reset();
        nqd::media::reset();
        nqd::media::setDevice("S1", 0x3060000, 1, 1);
        nqd::media::setDevice("S2", 0x3060001, 1, 1);
        nqd::media::setDevice("M2", 0x3060001, 2, 1);
    }

    // A local file starts from its beginning without a time: it opens as the file it is, not as a recording.
    void localFileStartsWithoutTime() {
        VideoPlayer player("/card/rec.ps", win::PlayStreamLocalFile);
        QVERIFY(player.startPlay());
        const auto opened = nqd::calls("NQ_CreateRecordFileStream");
        QCOMPARE(int(opened.size()), 1);
        // The double records arguments as text and keeps the quotes around strings, hence the
        // escaped quotes here.
        QCOMPARE(opened.front().args.at(0), std::string("\"/card/rec.ps\""));
        // Its length in whole seconds, from the span of its time stamps in milliseconds.
        nqd::audio::setFileTimes(1000, 5960);
        // 5960 - 1000 = 4960 ms, and the part below a full second is dropped. The next case, 900
        // ms, gives 0 for the same reason.
        QCOMPARE(player.getFileTimeDuration(), 4);
        nqd::audio::setFileTimes(1000, 1900);
        QCOMPARE(player.getFileTimeDuration(), 0);
        nqd::audio::setFileTimes(0, 0);
        player.stopPlay();
    }

    void speed_data() {
        QTest::addColumn<bool>("event");
        QTest::addColumn<double>("expected");
        // The effective speed is the user's speed times the one for the current kind of footage: 4
        // * 2 = 8 inside an event and 4 * 1 = 4 outside.
        QTest::newRow("inside an event") << true << 8.0;
        QTest::newRow("outside") << false << 4.0;
    }
    void speed() {
        QFETCH(bool, event);
        QFETCH(double, expected);
        VideoPlayer player("S2", static_cast<win::PlayStreamType>(1));
        player.setEventPlaybackSpeed(2);
        player.setNormalPlaybackSpeed(1);
        player.setPlaySpeed(4);
        // Going through true first makes the "outside" row a real change from event to normal, not
        // just the starting state.
        player.setEventPlaying(true);
        player.setEventPlaying(event);
        QCOMPARE(player.getPlaySpeed(), expected);
        // The factor for events must not leak into the speed the user chose.
        QCOMPARE(player.getUserPlaySpeed(), 4.0);
        // The same value again changes nothing and asks nothing.
        QVERIFY(player.startPlay(QDateTime::fromSecsSinceEpoch(1700000000)));
        // Counted after the start, so a scale call made while starting isn't mistaken for one
        // caused by the repeated value.
        const int before = countOf("Nq_SetStreamPlayScale");
        player.setEventPlaying(event);
        QCOMPARE(countOf("Nq_SetStreamPlayScale"), before);
        player.stopPlay();
    }

    void slowDeviceToast_data() {
        QTest::addColumn<QString>("device");
        QTest::addColumn<bool>("toast");
        QTest::newRow("0x3060000") << "S1" << true;
        QTest::newRow("0x3060001") << "S2" << false;
    }
    void slowDeviceToast() {
        QFETCH(QString, device);
        QFETCH(bool, toast);
        VideoPlayer player(device, static_cast<win::PlayStreamType>(1));
        player.resize(640, 360);
        player.show();
        QVERIFY(player.startPlay(QDateTime::fromSecsSinceEpoch(1700000000)));
        // Scripted only once playback runs, so that the speed change on the next line is what
        // fails. Both devices get the same failure; only 0x3060000 may show a toast for it.
        nqd::scriptResult("Nq_SetStreamPlayScale", -1);
        player.setPlaySpeed(2);
        QString toastText;
        // The toast may be a window of its own or sit somewhere below the player, so both are
        // searched. Each widget is also tested itself, because findChildren leaves out the widget
        // it is called on.
        QList<QWidget *> everywhere = QApplication::topLevelWidgets();
        everywhere += player.findChildren<QWidget *>();
        for (QWidget *w : everywhere) {
            if (auto *t = qobject_cast<MsgTipToast *>(w)) toastText = t->text();
            for (MsgTipToast *t : w->findChildren<MsgTipToast *>()) toastText = t->text();
        }
        QCOMPARE(!toastText.isEmpty(), toast);
        // The value appears in upper case, including the X, and contains() is case sensitive.
        if (toast) QVERIFY2(toastText.contains("0X3060000"), qPrintable(toastText));
        player.stopPlay();
    }

    void aPlayerStartsMutedAndSingleCameraHasNoPopups() {
        VideoPlayer player("S2", static_cast<win::PlayStreamType>(0));
        QVERIFY(!player.isSoundOpen());
        // isHidden() and not isVisible(): the player is never shown here, so isVisible() would be
        // false even for a button that wasn't hidden on purpose.
        QVERIFY(player.pipButton()->isHidden());
        QVERIFY(player.switchButton()->isHidden());
        QVERIFY(player.pipPane() == nullptr);
        QCOMPARE(player.cameraViews().size(), 1);
        QVERIFY(player.setSoundOpen(true));
        QVERIFY(player.isSoundOpen());
    }

    void pictureInPicture() {
        VideoPlayer player("M2", static_cast<win::PlayStreamType>(0));
        player.resize(960, 540);
        player.show();
        QVERIFY(QTest::qWaitForWindowExposed(&player));
        QVERIFY(player.pipPane() != nullptr);
        // The pane takes a third of the player in each direction, 320 by 180, and leaves 960 - 630
        // - 320 = 10 pixels at the right and 540 - 340 - 180 = 20 at the bottom.
        QCOMPARE(player.pipPane()->geometry(), QRect(630, 340, 320, 180));
        QCOMPARE(player.pipButton()->pos(), QPoint(926, 30));
        QCOMPARE(player.switchButton()->pos(), QPoint(892, 30));
        QVERIFY(player.pipButton()->isVisible());
        QVERIFY(player.switchButton()->isVisible());
        PlayGL *main = player.cameraViews().at(0);
        PlayGL *second = player.cameraViews().at(1);
        QCOMPARE(second->getCameraId(), 1);
        QCOMPARE(second->parentWidget(), player.pipPane());
        orvtest::shot(&player, "pip-open");
        // Swap twice: back in place; the main view stays camera 0's wherever it is shown.
        player.switchButton()->click();
        // Swapping moves the widgets between the player and the pane. The views keep their
        // cameras, so getMainView() must still return camera 0's view while it sits in the small
        // pane.
        QCOMPARE(main->parentWidget(), player.pipPane());
        QCOMPARE(player.getMainView(), main);
        orvtest::shot(&player, "pip-swapped");
        player.switchButton()->click();
        QCOMPARE(second->parentWidget(), player.pipPane());
        QCOMPARE(main->parentWidget(), &player);
        // Closing while swapped puts camera 0 back first.
        player.switchButton()->click();
        nqd::reset();
        player.pipButton()->click();
        QVERIFY(player.pipPane() == nullptr);
        QCOMPARE(player.cameraViews().size(), 1);
        QCOMPARE(main->parentWidget(), &player);
        // Having the right parent isn't enough: a view outside the layout would no longer be
        // resized with the player.
        QVERIFY(player.layout()->indexOf(main) >= 0);
        QVERIFY(player.switchButton()->isHidden());
        orvtest::shot(&player, "pip-closed");
        // The same button opens and closes, so this click has to build a new pane.
        player.pipButton()->click();
        QVERIFY(player.pipPane() != nullptr);
    }

    void routingReachesTheViewsAndTheMagnifier() {
        VideoPlayer player("M2", static_cast<win::PlayStreamType>(0));
        GuiThreadRecorder recorder(&player);
        player.resize(960, 540);
        PlayGL *magnifier = player.getMagnifierView();
        // A second request must return the existing magnifier and not create another.
        QCOMPARE(player.getMagnifierView(), magnifier);
        QCOMPARE(magnifier->getZoomScale(), 4.0f);
        magnifier->resize(400, 300);
        auto frame0 = playertest::greyFrame(64, 48);
        auto frame1 = playertest::greyFrame(32, 24);
        nq_st_human_region region = 0;
        // The region is a packed integer whose four bytes are filled by address, so the test
        // doesn't depend on the byte order of the machine.
        auto *b = reinterpret_cast<unsigned char *>(&region);
        b[0] = 10, b[1] = 10, b[2] = 20, b[3] = 20;
        // Frames are handed in from a thread other than the GUI's. The lambda holds the frames by
        // reference, so the thread is joined before they can go out of scope.
        std::thread t([&] {
            player.model()->onVideoFrame(0, frame0, region);
            player.model()->onVideoFrame(1, frame1, region);
        });
        t.join();
        // Delivery goes through the GUI thread's event loop, so the check has to retry. Camera 1's
        // frame was sent last; once it has arrived, camera 0's can be checked without waiting.
        QTRY_COMPARE(player.cameraViews().at(1)->pictureSize(), QSize(32, 24));
        QCOMPARE(player.cameraViews().at(0)->pictureSize(), QSize(64, 48));
        // The magnifier ends up with camera 1's picture, not the main view's 64 by 48. The region
        // raises its zoom above the initial 4, while the main view stays at 1.
        QCOMPARE(magnifier->pictureSize(), QSize(32, 24));
        QVERIFY(magnifier->getZoomScale() > 4.0f);
        QCOMPARE(player.getMainViewZoomScale(), 1.0f);
        QCOMPARE(recorder.violations(), 0);
        player.closeMagnifierView();
    }

    void magnifierMovedElsewhereAndDeletedThere() {
        auto *player = new VideoPlayer("S2", static_cast<win::PlayStreamType>(0));
        auto *host = new QWidget;
        PlayGL *magnifier = player->getMagnifierView();
        // A parent deletes its children, so the magnifier dies with host. The player must notice
        // that and not delete it again in its own destructor.
        magnifier->setParent(host);
        delete host;
        delete player;  // no second delete of the magnifier
        auto *other = new QWidget;
        auto *p2 = new VideoPlayer("S2", static_cast<win::PlayStreamType>(0));
        QCOMPARE(p2->getMagnifierView(other)->parentWidget(), other);
        // The other order: here the player goes before the widget that holds its magnifier, and
        // deleting that widget afterwards must not hit a dead child.
        delete p2;
        delete other;
    }

    void registryHandsOutOnePlayerPerDevice() {
        ReviewPlayerManager *rm = ReviewPlayerManager::instance();
        VideoPlayer *a = rm->getPlayer("S2");
        QCOMPARE(rm->getPlayer("S2"), a);
        QVERIFY(a->parentWidget() == nullptr);
        // QPointer turns null when its object is destroyed. Checking it directly after removePlay
        // shows that the player is deleted at once and not in a later turn of the event loop.
        QPointer<VideoPlayer> watch(a);
        rm->removePlay("S2");
        QVERIFY(watch.isNull());
        VideoPlayer *b = rm->getPlayer("S2");
        QVERIFY(b != nullptr);
        // A window deleted with the player inside: the next caller gets a new one.
        auto *window = new QWidget;
        (new QVBoxLayout(window))->addWidget(b);
        // The layout has made the window the player's parent, so deleting the window deletes the
        // player behind the registry's back. The registry must not hand out that dead pointer
        // afterwards.
        QPointer<VideoPlayer> watchB(b);
        delete window;
        QVERIFY(watchB.isNull());
        VideoPlayer *c = rm->getPlayer("S2");
        QVERIFY(c != nullptr);
        QCOMPARE(rm->getPlayer("S2"), c);
        rm->removePlay("S2");
        // Removing a device that is no longer there must do nothing.
        rm->removePlay("S2");
        QCOMPARE(rm->playerCount(), 0);
    }

    void tour() {
        orvtest::clearHome();
        nqd::clearDevices();
        stack::loadBasicAccount();
        // Both singletons are released after the account is in place, so that the next instance()
        // builds them anew from that data and not from what an earlier test left.
        GroupManager::release();
        DeviceManager::release();
        QVERIFY(DeviceManager::instance()->getDeviceInfo("C1") != nullptr);
        QVERIFY(DeviceManager::instance()->getDeviceInfo("R1") != nullptr);

        VideoTourManager *tm = VideoTourManager::instance();
        QList<ReviewPlayCardWidget *> wall;
        for (int i = 0; i < 4; ++i) wall << new ReviewPlayCardWidget;
        // The tour gets its cards as the return value of a signal, which works only with a direct
        // connection; a queued one would return nothing.
        auto answer = connect(
            tm, &VideoTourManager::sendGetPlayCardList, this,
            [&](QList<int> indexes) {
                QList<ReviewPlayCardWidget *> out;
                for (int i : indexes) out << wall.at(i);
                return out;
            },
            Qt::DirectConnection);
        QSignalSpy state(ReviewPlayerManager::instance(), &ReviewPlayerManager::sendDeviceTourState);
        LogCapture log;

        tm->setTourInterval(7);
        QCOMPARE(ConfigManager::instance()->getVideoTourInterval(), 7);
        tm->setTourWindowList({0, 1});
        tm->setTourDeviceList({"C1", "C2", "R1"});
        tm->startTour();
        QVERIFY(tm->isTouring());
        // The interval is set in seconds while the timer runs in milliseconds.
        QCOMPARE(tm->timerInterval_ms(), 7000);
        QVERIFY(tm->isTourDevice("C2"));
        QCOMPARE(shown(wall.mid(0, 2)), (QStringList{"C1", "C2"}));
        QCOMPARE(wall[0]->playType(), 2);
        tm->onTourTimeout();
        // Each step moves on by the number of windows and wraps around the device list. With two
        // windows and three devices the second step takes indexes 2 and 3 % 3 = 0, so R1 and C1,
        // and the third takes 4 % 3 = 1 and 5 % 3 = 2, so C2 and R1. The timeout is called by
        // hand, so nobody waits 7 seconds.
        QCOMPARE(shown(wall.mid(0, 2)), (QStringList{"R1", "C1"}));
        tm->onTourTimeout();
        QCOMPARE(shown(wall.mid(0, 2)), (QStringList{"C2", "R1"}));
        // A new interval waits for the next start.
        tm->setTourInterval(9);
        QCOMPARE(tm->timerInterval_ms(), 7000);
        tm->stopTour();
        QVERIFY(!tm->isTouring());
        QVERIFY(!tm->isTimerActive());
        QVERIFY(!tm->isTourDevice("C1") && !tm->isTourDevice("C2") && !tm->isTourDevice("R1"));
        QCOMPARE(wall[0]->playType(), 0);
        QCOMPARE(log.count(QString::fromUtf8("结束轮巡")), 1);

        // Two devices over four cards; a shorter list after a longer one never reads past its end.
        tm->setTourWindowList({0, 1, 2, 3});
        tm->setTourDeviceList({"C1", "C2"});
        tm->startTour();
        QCOMPARE(tm->timerInterval_ms(), 9000);
        // Four windows share two devices, so each device appears twice. The next step begins at 4
        // % 2 = 0 and shows the same again.
        QCOMPARE(shown(wall), (QStringList{"C1", "C2", "C1", "C2"}));
        tm->onTourTimeout();
        QCOMPARE(shown(wall), (QStringList{"C1", "C2", "C1", "C2"}));
        // A card deleted without leaving the tour is skipped.
        delete wall.takeAt(1);
        tm->onTourTimeout();
        tm->stopTour();

        // An empty list still tours.
        tm->setTourDeviceList({});
        log.heard.clear();
        tm->startTour();
        QVERIFY(tm->isTouring() && tm->isTimerActive());
        QCOMPARE(log.count(QString::fromUtf8("开始轮巡")), 1);
        tm->stopTour();

        // The last card leaving ends the tour and reports each device leaving once.
        tm->setTourWindowList({0});
        tm->setTourDeviceList({"C1", "R1"});
        tm->startTour();
        // Cleared after the start, so the two entries counted below come from the tour ending and
        // not from devices joining it.
        state.clear();
        log.heard.clear();
        tm->removeTourWindow(wall[0]);
        QVERIFY(!tm->isTouring());
        QCOMPARE(log.count(QString::fromUtf8("结束轮巡")), 1);
        // Both devices report leaving, although a single window can show only one of them at a
        // time.
        QCOMPARE(state.size(), 2);
        QCOMPARE(state.at(0).at(1).toBool(), false);
        QCOMPARE(state.at(1).at(1).toBool(), false);

        // The lambda refers to the local wall, so it must be disconnected before wall goes away.
        // The card deleted earlier was also taken out of the list, so qDeleteAll doesn't reach it
        // a second time.
        disconnect(answer);
        qDeleteAll(wall);
        // Players belong to the registry and not to the cards, so they are removed here by device.
        for (const char *id : {"C1", "C2", "R1"}) ReviewPlayerManager::instance()->removePlay(id);
        DeviceManager::release();
        GroupManager::release();
    }
};

ORV_QTEST_MAIN(TestVideoPlayer)
#include "tst_videoplayer.moc"
