// The alarm event clip on the SDK double with real OpenGL views: where the clip starts, its loop at the end, the
// move into the full view and back (restarting each time, the placeholder gone), the play button by the player's
// status, and the player's end with the dialog.
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "../Widget/kittest.h"
#include "Dialog/AlarmEventDetailDialog.h"
#include "Dialog/AlarmEventRecordPlayWidget.h"
#include "Dialog/AlarmEventRecordToolbarWidget.h"
#include "Dialog/FullDialog.h"
#include "Manager/RecordPlayVideoManager.h"
#include "ModalDriver.h"
#include "Player/VideoPlayer.h"
#include "orvtest.h"
// moc misreads the raw-string fixtures of these headers and would place the test class in their namespace.
#ifndef Q_MOC_RUN
#include "record_answers.h"
#include <nimbal_double_media.h>
#endif

namespace {

const QDate kDay(2024, 5, 1);
const QString kDev = "R1_1";
const QDateTime kT0(kDay, QTime(10, 0));
const char *kOpen = "NQ_CreatRecordStream";

void cacheRecording(const QTime &from) {
    RecordPlayVideoManager *pm = RecordPlayVideoManager::instance();
    pm->getRecordVideoList(kDev, kDay);
    rec::answerSlices(rec::lastRequestFor("NQ_GetPeerRecordSliceList", kDev),
                      "[" + rec::slice(kDay, qPrintable(from.toString("HH:mm:ss")), 3600) + "]");
    rec::answerSlices(rec::lastRequestFor("NQ_GetCloudMediaSliceList", kDev), "[]");
    rec::settle();
}

EventInfo makeEvent() {
    EventInfo e;
    e.deviceId = kDev;
    e.eventType = 100000;
    e.eventId = "ev1";
    e.startTime = kT0;
    e.clipSeconds = 30;
    e.endTime = kT0.addSecs(30);
    return e;
}

// The start times the clip's streams were opened at, in order.
QStringList opens() {
    QStringList out;
    for (const nqd::Entry &e : nqd::calls(kOpen)) {
        for (const std::string &a : e.args) {
            const QString s = QString::fromStdString(a).remove(QLatin1Char('"'));
            if (s.contains(':')) out << s.right(8);
        }
    }
    return out;
}

int plainChildren(QWidget *w) {
    int n = 0;
    for (QObject *o : w->children())
        if (o->metaObject() == &QWidget::staticMetaObject) ++n;
    return n;
}

// Camera 0 of the double plays a short testsrc2 clip, so the player reaches the playing state with pictures.
bool playClipSource(const QTemporaryDir &dir) {
    const QString path = dir.filePath("clip.h264");
    const int rc = QProcess::execute("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=160x96:rate=25",
                                                "-frames:v", "500", "-c:v", "libx264", "-bf", "0", "-g", "25",
                                                "-pix_fmt", "yuv420p", "-f", "h264", path});
    if (rc != 0 || !nqd::media::setSource(0, path.toStdString(), nqd::FrameSource::Codec::H264, 25, 0)) return false;
    stru_NQ_VIDEO_PARAM param{};
    param.uiEncType = 2;
    param.uiWidth = 160;
    param.uiHeight = 96;
    param.uiFrameRate = 25;
    nqd::media::setDescription(0, param);
    nqd::media::setPaced(true);
    return true;
}

}  // namespace

class TestClipPlayer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        rec::pinTimeZone();
        kittest::setLanguage("en");
    }
    void init() { rec::freshAccount(); }
    void cleanup() {
        RecordPlayVideoManager::destroyInstance();
        nqd::media::reset();
    }

    // The recording starts 3 s after the clip's start (5 s before the event): it plays from there to the event end,
    // and a time stamp at the end seeks back to that start.
    void playsFromTheRecordingAndLoops() {
        cacheRecording(kT0.time().addSecs(-2));
        AlarmEventRecordPlayWidget w(kDev);
        w.resize(640, 360);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.startPlay(kT0.addSecs(-5), kT0.addSecs(30));
        AlarmEventRecordToolbarWidget *bar = w.toolbar();
        QCOMPARE(bar->clipStart(), kT0.addSecs(-2));
        QCOMPARE(bar->currentLabel()->text(), QString("09:59:58"));
        QCOMPARE(bar->endLabel()->text(), QString("10:00:30"));
        QTRY_COMPARE(opens(), QStringList{"09:59:58"});
        QSignalSpy seeks(bar, &AlarmEventRecordToolbarWidget::sendSeek);
        bar->onTimeStamp(kDev, long(kT0.addSecs(10).toSecsSinceEpoch()));
        QCOMPARE(bar->currentLabel()->text(), QString("10:00:10"));
        QCOMPARE(seeks.count(), 0);
        bar->onTimeStamp(kDev, long(kT0.addSecs(30).toSecsSinceEpoch()));
        QCOMPARE(seeks.count(), 1);
        QCOMPARE(seeks.at(0).at(0).toDateTime(), kT0.addSecs(-2));
        // A recording that keeps failing is passed over 3, 4, then 5 s on; state 9 leaves the count, another resets it.
        seeks.clear();
        bar->onPlayStateChange(kDev, win::PlayStatus(3));
        for (int state : {6, 7, 9, 7}) bar->onPlayStateChange(kDev, win::PlayStatus(state));
        QCOMPARE(seeks.count(), 3);
        // From where the clip stands (10:00:10, the last time stamp).
        for (int i = 0; i < 3; ++i) QCOMPARE(seeks.at(i).at(0).toDateTime(), kT0.addSecs(10 + 3 + i));
        bar->onPlayStateChange(kDev, win::PlayStatus(3));
        QCOMPARE(AlarmEventRecordToolbarWidget::skipCount(), 0);
        orvtest::shot(&w, "clip_playing");
        w.stopPlay();
        QVERIFY(!w.player());
        QCOMPARE(bar->currentLabel()->text(), QString("00:00:00"));
    }

    // The play button goes by the player's status: playing pauses, paused resumes, idle opens the clip again at its
    // start.
    void playButtonByPlayerStatus() {
        cacheRecording(kT0.time().addSecs(-60));
        QTemporaryDir dir;
        QVERIFY(playClipSource(dir));
        AlarmEventRecordPlayWidget w(kDev);
        w.resize(640, 360);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.startPlay(kT0.addSecs(-5), kT0.addSecs(30));
        VideoPlayer *video = w.player();
        QVERIFY(video);
        QAbstractButton *play = w.toolbar()->findChild<QAbstractButton *>("playBtn");
        QVERIFY(play);
        QTRY_COMPARE_WITH_TIMEOUT(int(video->getPlayStatus()), int(win::PlayStatusPlaying), 5000);
        QTRY_VERIFY(play->isChecked());

        QTest::mouseClick(play, Qt::LeftButton);
        QCOMPARE(int(video->getPlayStatus()), int(win::PlayStatusPaused));
        QCOMPARE(nqd::calls("NQ_PausePlay").size(), size_t(1));
        QTest::mouseClick(play, Qt::LeftButton);
        QCOMPARE(nqd::calls("NQ_ResumePlay").size(), size_t(1));
        QTRY_COMPARE(int(video->getPlayStatus()), int(win::PlayStatusPlaying));

        video->stopPlay();
        QTRY_COMPARE(int(video->getPlayStatus()), int(win::PlayStatusIdle));
        const int before = opens().size();
        QTest::mouseClick(play, Qt::LeftButton);
        QTRY_COMPARE(opens().size(), before + 1);
        QCOMPARE(opens().last(), QString("09:59:55"));
        w.stopPlay();
    }

    void maximisedAndBackRestartsTheClip() {
        cacheRecording(kT0.time().addSecs(-60));
        AlarmEventDetailDialog d(makeEvent());
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        d.onDownFailed("ev1");
        QVERIFY(!d.findChild<QWidget *>("playBtn")->isHidden());
        d.onPlayBtnClicked();
        QPointer<AlarmEventRecordPlayWidget> player = d.clipPlayer();
        QVERIFY(player);
        QWidget *home = player->parentWidget();
        QTRY_COMPARE(opens().size(), 1);
        QCOMPARE(opens().last(), QString("09:59:55"));

        bool inFull = false, covers = false;
        orvtest::onModal([&](QWidget *w) {
            auto *full = qobject_cast<FullDialog *>(w);
            inFull = full && player->parentWidget() == full;
            covers = full && full->geometry() == full->screen()->availableGeometry();
            orvtest::shot(w, "clip_full_view");
            w->close();
        });
        d.onFullBtnClicked(true);
        QVERIFY(inFull);
        QVERIFY(covers);
        QVERIFY(player);
        QCOMPARE(player->parentWidget(), home);
        QVERIFY(!d.fullDialog());
        QCOMPARE(plainChildren(home), 0);
        QTRY_COMPARE(opens().size(), 3);
        QCOMPARE(opens(), (QStringList{"09:59:55", "09:59:55", "09:59:55"}));
    }

    void closingTheDialogEndsTheClip() {
        cacheRecording(kT0.time().addSecs(-60));
        auto *d = new AlarmEventDetailDialog(makeEvent());
        d->show();
        d->onPlayBtnClicked();
        QPointer<AlarmEventRecordPlayWidget> player = d->clipPlayer();
        QPointer<VideoPlayer> video = player->player();
        QVERIFY(video);
        delete d;
        QVERIFY(player.isNull());
        QVERIFY(video.isNull());
    }
};

ORV_QTEST_MAIN(TestClipPlayer)
#include "tst_clipplayer.moc"
