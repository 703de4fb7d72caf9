// The record playback page over the SDK double: choosing devices and the delayed start, the player states it acts
// on (retries further ahead, no recording), the skip-regular policy, steps across midnight, the dialog seams for
// downloads and the policy, a removed device, and leaving the page.
#include <QSignalSpy>
#include <QTimer>
#include <QTranslator>

#include <thread>

#include "Dialog/MsgTipToast.h"
#include "GuiThreadRecorder.h"
#include "ModalDriver.h"
#include "Info/MediaDownloadInfo.h"
#include "Manager/DeviceManager.h"
#include "Manager/MediaVideoDownloadManager.h"
#include "Manager/RecordPlaybackConstants.h"
#include "Manager/RecordPlayerManager.h"
#include "Player/PlayModel.h"
#include "Widget/IconButton.h"
#include "Widget/PlayMask.h"
#include "Widget/PlayMaskState.h"
#include "Window/RecordWindow/RecordPlayCardWidget.h"
#include "Window/RecordWindow/RecordPlayView.h"
#include "Window/RecordWindow/RecordSidebarView.h"
#include "Window/RecordWindow/RecordTimeToolView.h"
#include "Window/RecordWindow/RecordToolBarsView.h"
#include "Window/RecordWindow/RecordWindow.h"
#include "nimbal_double_media.h"
#include "orvtest.h"
#include "record_answers.h"

namespace {

const QDate kDay(2024, 5, 1);
const QString kDev = "R1_1";  // recorder channels have a memory card
const QString kOther = "R1_2";
const QString kBare = "C1";  // no cloud package, no card
QDateTime at(const char *hms, const QDate &day = kDay) {
    return QDateTime(day, QTime::fromString(hms, "HH:mm:ss"));
}

RecordPlayerManager *registry() { return RecordPlayerManager::instance(); }

// The player's threads report opening a moment after a start; a seek needs a running play.
bool waitRunning(const QString &deviceId) {
    VideoPlayer *player = registry()->findPlayer(deviceId);
    return player && QTest::qWaitFor([player] { return player->getPlayStatus() != win::PlayStatusIdle; }, 2000);
}

// The time text of the last record stream opened, "" when none was.
QString lastOpen() {
    const auto calls = nqd::calls("NQ_CreatRecordStream");
    return calls.empty() ? QString() : QString::fromStdString(calls.back().args.at(2));
}
int opens() { return int(nqd::calls("NQ_CreatRecordStream").size()); }

// The device's day as the memory card lists it: 10:00:00-10:10:00.
void cacheDay(const QString &deviceId, const QDate &day = kDay) {
    RecordPlayVideoManager::instance()->getRecordVideoList(deviceId, day);
    rec::answerSlices(rec::lastRequestFor("NQ_GetPeerRecordSliceList", deviceId), "[" + rec::slice(day, "10:00:00", 600) + "]");
    rec::answerSlices(rec::lastRequestFor("NQ_GetCloudMediaSliceList", deviceId), "[]");
    rec::settle();
}

QStringList toastTexts() {
    QStringList out;
    for (QWidget *w : QApplication::allWidgets())
        if (auto *t = qobject_cast<MsgTipToast *>(w)) out << t->text();
    return out;
}

RecordVideoInfo segment(const char *from, const char *to, int eventFlag) {
    RecordVideoInfo s;
    s.deviceId = kDev;
    s.playType = win::PlayStreamRecord;
    s.eventFlag = eventFlag;
    s.eventType = eventFlag ? 100000 : 0;
    s.startTime = at(from);
    s.endTime = at(to);
    return s;
}

}  // namespace

class TestRecordWindow : public QObject {
    Q_OBJECT
    QTranslator m_english;
private slots:
    void initTestCase() {
        rec::pinTimeZone();
        QVERIFY(m_english.load(":/Trans/Translation/language_en.qm"));
        QCoreApplication::installTranslator(&m_english);
    }
    void init() {
        rec::freshAccount();
        nqd::media::reset();
        for (const QString &id : {kDev, kOther, kBare}) nqd::media::setDevice(id.toStdString(), 0x3060000, 1, 1);
    }
    void cleanup() {
        for (const QString &id : {kDev, kOther, kBare}) registry()->removePlayer(id);
        registry()->setCurrentDevice(QString());
        for (MediaDownloadInfo *task : MediaVideoDownloadManager::instance()->getTaskList())
            MediaVideoDownloadManager::instance()->removeTask(task->getId());
        RecordPlayVideoManager::destroyInstance();
    }

    // A choice plays the day from its first segment a second later; choosing it again restarts nothing; two
    // choices within the second start only the second; a device closed within the second is not started.
    void chooseAndStart() {
        RecordWindow page;
        page.resize(1200, 800);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        cacheDay(kDev);
        cacheDay(kOther);

        page.playRecordVideo(kDev, kDay);
        QCOMPARE(page.sidebar()->getSelectDate(), kDay);
        QCOMPARE(page.timeToolView()->showDate(), kDay);
        QCOMPARE(page.currentDeviceId(), kDev);
        QCOMPARE(registry()->currentDevice(), kDev);
        QVERIFY(page.toolBars()->button(RecordToolBarsView::Play)->isEnabled());
        QCOMPARE(opens(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(opens(), 1, 2000);
        QVERIFY2(lastOpen().contains("10:00:00"), qPrintable(lastOpen()));
        orvtest::shot(&page, "page_playing");
        VideoPlayer *player = registry()->findPlayer(kDev);
        page.onDeviceClickPlay(kDev);  // already current
        QCOMPARE(registry()->findPlayer(kDev), player);
        QTest::qWait(1200);
        QCOMPARE(opens(), 1);

        page.onDeviceClickPlay(kOther);
        QTest::qWait(300);
        page.onDeviceClickPlay(kDev);
        QTRY_COMPARE_WITH_TIMEOUT(opens(), 2, 2000);
        QTest::qWait(1200);
        QCOMPARE(opens(), 2);
        QCOMPARE(registry()->currentDevice(), kDev);
        QVERIFY(!registry()->findPlayer(kOther));

        page.onDeviceClickPlay(kOther);
        emit page.playView()->sendClosePlay();
        QTest::qWait(1300);
        QCOMPARE(opens(), 2);
        QVERIFY(page.currentDeviceId().isEmpty());
        QCOMPARE(page.playView()->card()->mask()->getState(), int(PlayMaskNoDevice));
    }

    // A device without cloud storage or card is shown, never played, and the page says why in the log.
    void deviceWithoutStorage() {
        RecordWindow page;
        rec::LogCapture log;
        page.onDeviceClickPlay(kBare);
        QCOMPARE(page.currentDeviceId(), kBare);
        QVERIFY(log.contains("无云无卡，跳过播放"));
        QVERIFY(!page.startTimer()->isActive());
        QVERIFY(!page.toolBars()->button(RecordToolBarsView::Play)->isEnabled());
        QCOMPARE(page.playView()->card()->mask()->getState(), int(PlayMaskNoTfCard));
    }

    // States 6 and 7 retry 3, 4, 5 s ahead at 1x (speed-scaled at 2x) by start and seek; 9 keeps the count,
    // another state resets it; 10 stops and shows "no recording"; other devices' states change nothing.
    void playStates() {
        RecordWindow page;
        cacheDay(kDev);
        page.sidebar()->setSelectDate(kDay);
        page.onDeviceClickPlay(kDev);
        page.startTimer()->stop();
        page.timeToolView()->setCurrentTime(at("10:05:00"));
        const auto state = [&](int s, const QString &id = kDev) {
            page.onPlayStateChange(id, static_cast<win::PlayStatus>(s));
        };
        state(2);
        QCOMPARE(RecordWindow::failureCount(), 0);

        const struct {
            int state;
            int count;
            const char *time;
        } rows[] = {
            {6, 1, "10:05:03"}, {7, 2, "10:05:07"}, {9, 2, "10:05:07"}, {6, 3, "10:05:12"}, {2, 0, "10:05:12"},
        };
        for (const auto &row : rows) {
            // A start follows an ended play (the player idle), a seek a play that waits (still running: the row
            // before started it).
            if (row.state == 6) registry()->stopPlay(kDev);
            if (row.state == 7) QVERIFY(waitRunning(kDev));
            state(row.state);
            QCOMPARE(RecordWindow::failureCount(), row.count);
            QCOMPARE(page.timeToolView()->getCurrentTime(), at(row.time));
            if (row.state == 6 || row.state == 7)
                QVERIFY2(lastOpen().contains(row.time), qPrintable(lastOpen()));
        }
        registry()->setPlaySpeed(2);
        registry()->stopPlay(kDev);
        state(6);  // 2 x 1 + 2
        QCOMPARE(page.timeToolView()->getCurrentTime(), at("10:05:16"));
        state(7);  // 2 x 2 + 2
        QCOMPARE(page.timeToolView()->getCurrentTime(), at("10:05:22"));
        state(6, kOther);
        QCOMPARE(RecordWindow::failureCount(), 2);
        state(2);

        const int stops = rec::countOf("NQ_StopStream");
        state(RecordPlayback::kPlayStateNoRecording);
        QCOMPARE(page.playView()->card()->mask()->getState(), int(PlayMaskNoRecording));
        QVERIFY(rec::countOf("NQ_StopStream") > stops);
    }

    // With the skip-regular policy a play clock in a gap between events seeks one second into the next event, and
    // after the last event playback stops. The policy dialog's values reach the registry; cancelling keeps them.
    void skipRegularPolicy() {
        RecordWindow page;
        cacheDay(kDev);
        page.sidebar()->setSelectDate(kDay);
        page.onDeviceClickPlay(kDev);
        page.startTimer()->stop();
        QVERIFY(registry()->startPlay(kDev, at("10:01:00")));
        page.timeToolView()->setVideoSliceList({segment("10:00:00", "10:10:00", 0)},
                                               {segment("10:02:00", "10:02:30", 1), segment("10:06:00", "10:06:30", 1)});

        bool confirm = false;
        RecordWindow::Dialogs dialogs;
        dialogs.playbackStrategy = [&](QWidget *parent, double *general, double *event, bool *skip) {
            [&] { QCOMPARE(parent, &page); }();
            *general = 2;
            *event = 0.5;
            *skip = true;
            return confirm;
        };
        page.setDialogs(dialogs);
        page.onBtnClicked(RecordToolBarsView::Policy);  // cancelled
        QVERIFY(!page.isSkipRegular());
        QCOMPARE(registry()->getNormalPlaybackSpeed(), 1.0);
        confirm = true;
        page.onBtnClicked(RecordToolBarsView::Policy);
        QVERIFY(page.isSkipRegular());
        QCOMPARE(registry()->getNormalPlaybackSpeed(), 2.0);
        QCOMPARE(registry()->getEventPlaybackSpeed(), 0.5);

        QVERIFY(waitRunning(kDev));
        const int before = opens();
        page.onTimeStampChange(kDev, at("10:02:10").toSecsSinceEpoch());  // inside an event: plays on
        QCOMPARE(opens(), before);
        page.onTimeStampChange(kDev, at("10:04:00").toSecsSinceEpoch());
        QCOMPARE(opens(), before + 1);
        QVERIFY2(lastOpen().contains("10:06:01"), qPrintable(lastOpen()));
        const int stops = rec::countOf("NQ_StopStream");
        page.onTimeStampChange(kDev, at("10:08:00").toSecsSinceEpoch());  // after the last event
        QVERIFY(rec::countOf("NQ_StopStream") > stops);
        QCOMPARE(opens(), before + 1);

        page.onDeviceClickPlay(kOther);  // a new device clears the flag
        QVERIFY(!page.isSkipRegular());
    }

    // A step back of 30 s from 00:00:10 selects the previous day in the calendar and seeks its 23:59:40.
    void stepAcrossMidnight() {
        RecordWindow page;
        const QDate next = kDay.addDays(1);
        cacheDay(kDev, next);
        page.sidebar()->setSelectDate(next);
        page.onDeviceClickPlay(kDev);
        page.startTimer()->stop();
        QVERIFY(registry()->startPlay(kDev, at("10:01:00", next)) && waitRunning(kDev));
        page.timeToolView()->setCurrentTime(at("00:00:10", next));
        QSignalSpy states(registry(), &RecordPlayerManager::sendPlayStateChange);
        page.toolBars()->button(RecordToolBarsView::StepBack)->click();
        QCOMPARE(page.sidebar()->getSelectDate(), kDay);
        QCOMPARE(page.timeToolView()->showDate(), kDay);
        QCOMPARE(page.timeToolView()->getCurrentTime(), at("23:59:40"));
        // The previous day isn't cached yet: the seek is asked and finds nothing there.
        QVERIFY(!states.isEmpty());
        QCOMPARE(states.last().at(1).toInt(), RecordPlayback::kPlayStateNoRecording);
    }

    // Time stamps and states the player's threads report reach the page's slots on the GUI thread.
    void reportsFromPlayerThreads() {
        RecordWindow page;
        cacheDay(kDev);
        page.sidebar()->setSelectDate(kDay);
        page.onDeviceClickPlay(kDev);
        page.startTimer()->stop();
        QVERIFY(registry()->startPlay(kDev, at("10:01:00")) && waitRunning(kDev));
        GuiThreadRecorder recorder(&page);
        QSignalSpy relayed(registry(), &RecordPlayerManager::sendPlayStateChange);
        PlayModel *model = registry()->findPlayer(kDev)->model();
        const long stamp = at("10:03:00").toSecsSinceEpoch();
        std::thread library([model, stamp] {
            emit model->sendTimeStamp(kDev, stamp);
            model->playStateChange(win::PlayStatusPlaying);
        });
        library.join();
        QTRY_COMPARE(page.timeToolView()->getCurrentTime(), at("10:03:00"));
        QTRY_VERIFY(!relayed.isEmpty());
        QCoreApplication::processEvents();
        QCOMPARE(recorder.violations(), 0);
    }

    // A seek past the last segment stops the play; a time stamp of the stopped play still queued moves nothing, so
    // a release on the axis while stopped stays where it is and Play starts from there.
    void stampsAfterAStop() {
        RecordWindow page;
        cacheDay(kDev);
        page.sidebar()->setSelectDate(kDay);
        page.onDeviceClickPlay(kDev);
        page.startTimer()->stop();
        QVERIFY(registry()->startPlay(kDev, at("10:01:00")) && waitRunning(kDev));
        page.onSeekPlayTime(at("10:30:00"));
        QTRY_COMPARE(registry()->findPlayer(kDev)->getPlayStatus(), win::PlayStatusIdle);
        page.timeToolView()->setCurrentTime(at("10:05:00"));
        page.onTimeStampChange(kDev, at("10:01:02").toSecsSinceEpoch());
        QCOMPARE(page.timeToolView()->getCurrentTime(), at("10:05:00"));
        page.onBtnClicked(RecordToolBarsView::Play);
        QVERIFY2(lastOpen().contains("10:05:00"), qPrintable(lastOpen()));
    }

    // Without a player the tools only reset the toolbar; a seek shows state 0.
    void toolsWithoutPlayer() {
        RecordWindow page;
        page.toolBars()->setToolsEnabled(true);
        page.toolBars()->setPlayState(2);
        page.onBtnClicked(RecordToolBarsView::Play);
        QVERIFY(!page.toolBars()->button(RecordToolBarsView::Play)->isEnabled());
        QCOMPARE(opens(), 0);
        page.onSeekPlayTime(at("10:00:00"));
        QCOMPARE(opens(), 0);
    }

    // The page starts with the program's own dialogs: the strategy dialog opens on the speeds in force; cancel
    // changes nothing, confirm gives back what the dialog holds.
    void standardStrategyDialog() {
        RecordWindow::Dialogs dialogs = RecordWindow::standardDialogs();
        QVERIFY(dialogs.generalDownload && dialogs.eventDownload && dialogs.downloadDetails);
        QWidget host;
        host.show();
        double general = 2, event = 4;
        bool skip = true;
        orvtest::clickInModal("cancelBtn");
        QVERIFY(!dialogs.playbackStrategy(&host, &general, &event, &skip));
        QCOMPARE(general, 2.0);
        QCOMPARE(event, 4.0);
        QVERIFY(skip);
        orvtest::clickInModal("okBtn");
        QVERIFY(dialogs.playbackStrategy(&host, &general, &event, &skip));
        QCOMPARE(general, 2.0);
        QCOMPARE(event, 4.0);
        QVERIFY(skip);
    }

    // The download tools go through the dialog seams: a cancelled dialog adds nothing and shows no toast; a
    // confirmed one adds the task and says "Start Download".
    void downloads() {
        RecordWindow page;
        page.resize(1200, 800);
        page.show();
        cacheDay(kDev);
        page.sidebar()->setSelectDate(kDay);
        page.onDeviceClickPlay(kDev);
        page.startTimer()->stop();
        bool confirm = false;
        QDate asked;
        RecordWindow::Dialogs dialogs;
        dialogs.generalDownload = [&](QWidget *, const QString &id, const QDate &day, QDateTime *start,
                                      QDateTime *end, QString *path) {
            [&] { QCOMPARE(id, kDev); }();
            asked = day;
            *start = at("10:02:00");
            *end = at("10:07:00");
            *path = QDir::tempPath();
            return confirm;
        };
        int details = 0;
        dialogs.downloadDetails = [&](QWidget *) { ++details; };
        page.setDialogs(dialogs);
        auto *downloads = MediaVideoDownloadManager::instance();
        const int tasks = downloads->getTaskCount();

        emit page.toolBars()->sendDownloadGeneralVideo();
        QCOMPARE(asked, kDay);
        QCOMPARE(downloads->getTaskCount(), tasks);
        QVERIFY(!toastTexts().contains("Start Download"));
        emit page.toolBars()->sendDownloadEventVideo();  // no seam set: nothing
        QCOMPARE(downloads->getTaskCount(), tasks);

        confirm = true;
        emit page.toolBars()->sendDownloadGeneralVideo();
        QCOMPARE(downloads->getTaskCount(), tasks + 1);
        QVERIFY(toastTexts().contains("Start Download"));
        emit page.toolBars()->sendShowDownDetails();
        QCOMPARE(details, 1);
    }

    // A removed device that plays stops and the pane asks for a device; leaving the page stops playback and empties
    // the caches.
    void removedDeviceAndLeaving() {
        RecordWindow page;
        cacheDay(kDev);
        page.sidebar()->setSelectDate(kDay);
        page.onDeviceClickPlay(kDev);
        emit DeviceManager::instance()->sendRemovedDevice(kOther);
        QCOMPARE(page.currentDeviceId(), kDev);
        emit DeviceManager::instance()->sendRemoveSubDevice(kDev);
        QVERIFY(page.currentDeviceId().isEmpty());
        QVERIFY(!registry()->findPlayer(kDev));
        QCOMPARE(page.playView()->card()->mask()->getState(), int(PlayMaskNoDevice));

        page.onShowPage();
        QCOMPARE(page.sidebar()->getSelectDate(), QDate::currentDate());
        page.onDeviceClickPlay(kDev);
        QVERIFY(RecordPlayVideoManager::instance()->hasRecordVideo(kDev, kDay));
        page.onHidePage();
        QVERIFY(page.currentDeviceId().isEmpty());
        QVERIFY(!registry()->findPlayer(kDev));
        QVERIFY(!RecordPlayVideoManager::instance()->hasRecordVideo(kDev, kDay));
        QTest::qWait(1200);  // the pending start went with the device
        QCOMPARE(opens(), 0);
    }
};

QTEST_MAIN(TestRecordWindow)
#include "tst_recordwindow.moc"
