// The playback player registry over the SDK double and the record data manager: one player per device, the
// refusals of an empty id or a missing player, where startPlay and seekPlay open the stream (inside a segment, in a
// gap, after the last), the relayed signals, the speeds of the current device, and a player deleted with its
// window.
#include <QSignalSpy>

#include "Manager/RecordPlaybackConstants.h"
#include "Manager/RecordPlayerManager.h"
#include "nimbal_double_media.h"
#include "orvtest.h"
#include "record_answers.h"

namespace {

const QDate kDay(2024, 5, 1);
const QString kDev = "R1_1";  // a recorder's channel: it has a memory card
QDateTime at(const char *hms) { return QDateTime(kDay, QTime::fromString(hms, "HH:mm:ss")); }

RecordPlayerManager *registry() { return RecordPlayerManager::instance(); }

// The time text of the last stream opened by that opener, "" when none was.
QString lastOpen(const char *opener) {
    const auto calls = nqd::calls(opener);
    return calls.empty() ? QString() : QString::fromStdString(calls.back().args.at(2));
}

}  // namespace

class TestRecordPlayerManager : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { rec::pinTimeZone(); }
    void init() {
        rec::freshAccount();
        nqd::media::reset();
        nqd::media::setDevice(kDev.toStdString(), 0x3060000, 1, 1);
    }
    void cleanup() {
        registry()->removePlayer(kDev);
        registry()->setCurrentDevice(QString());
        RecordPlayVideoManager::destroyInstance();
    }

    // Empty ids and devices without a player are refused and report nothing; the speeds read 1 then.
    void refusals() {
        QSignalSpy state(registry(), &RecordPlayerManager::sendPlayStateChange);
        QVERIFY(!registry()->getPlayer(QString()));
        QVERIFY(!registry()->findPlayer(QString()));
        QVERIFY(!registry()->findPlayer(kDev));
        QVERIFY(!registry()->startPlay(kDev, at("10:05:00")));
        QVERIFY(!registry()->seekPlay(kDev, at("10:05:00")));
        QVERIFY(!registry()->stopPlay(kDev));
        QVERIFY(state.isEmpty());
        QCOMPARE(registry()->getPlaySpeed(), 1.0);
        QCOMPARE(registry()->getNormalPlaybackSpeed(), 1.0);
        QCOMPARE(registry()->getEventPlaybackSpeed(), 1.0);
        registry()->setPlaySpeed(4);  // no current player: nothing
        QCOMPARE(registry()->getPlaySpeed(), 1.0);
    }

    // The segment at or after the moment decides the source and the start; nothing after the last gives state 10,
    // and only seekPlay stops the play first.
    void startAndSeek() {
        RecordPlayVideoManager *pm = RecordPlayVideoManager::instance();
        pm->getRecordVideoList(kDev, kDay);
        rec::answerSlices(rec::lastRequestFor("NQ_GetPeerRecordSliceList", kDev),
                          "[" + rec::slice(kDay, "10:00:00", 600) + "," + rec::slice(kDay, "10:30:00", 600) + "]");
        rec::answerSlices(rec::lastRequestFor("NQ_GetCloudMediaSliceList", kDev), "[" + rec::slice(kDay, "09:59:00", 1260) + "]");
        rec::settle();
        QCOMPARE(rec::describe(pm->getRecordVideoList(kDev, kDay)),
                 QString("c 09:59:00-09:59:59, d 10:00:00-10:10:00, c 10:10:01-10:20:00, d 10:30:00-10:40:00"));

        VideoPlayer *player = registry()->setCurrentDevice(kDev);
        QVERIFY(player);
        QCOMPARE(registry()->getPlayer(kDev), player);
        QCOMPARE(registry()->currentDevice(), kDev);
        QSignalSpy state(registry(), &RecordPlayerManager::sendPlayStateChange);

        QVERIFY(registry()->startPlay(kDev, at("10:05:00")));
        QVERIFY2(lastOpen("NQ_CreatRecordStream").contains("10:05:00"), qPrintable(lastOpen("NQ_CreatRecordStream")));
        QVERIFY(registry()->stopPlay(kDev));
        QVERIFY(registry()->startPlay(kDev, at("10:25:00")));  // a gap: the next segment from its start
        QVERIFY2(lastOpen("NQ_CreatRecordStream").contains("10:30:00"), qPrintable(lastOpen("NQ_CreatRecordStream")));
        QVERIFY(registry()->stopPlay(kDev));
        QVERIFY(registry()->startPlay(kDev, at("10:15:00")));
        QVERIFY2(lastOpen("NQ_CreatCloudStream").contains("10:15:00"), qPrintable(lastOpen("NQ_CreatCloudStream")));
        QVERIFY(state.isEmpty() || state.last().at(1).toInt() != RecordPlayback::kPlayStateNoRecording);

        const int opens = int(nqd::calls("NQ_CreatRecordStream").size() + nqd::calls("NQ_CreatCloudStream").size());
        state.clear();
        // The player's own threads keep pulling frames meanwhile: judge by stream stops alone.
        const int stops = rec::countOf("NQ_StopStream");
        QVERIFY(!registry()->startPlay(kDev, at("10:45:00")));
        QCOMPARE(state.count(), 1);
        QCOMPARE(state.last().at(0).toString(), kDev);
        QCOMPARE(state.last().at(1).toInt(), RecordPlayback::kPlayStateNoRecording);
        QCOMPARE(rec::countOf("NQ_StopStream"), stops);  // the play is left as it was
        state.clear();
        QVERIFY(!registry()->seekPlay(kDev, at("10:45:00")));
        QCOMPARE(state.last().at(1).toInt(), RecordPlayback::kPlayStateNoRecording);
        QCOMPARE(rec::countOf("NQ_StopStream"), stops + 1);  // stopped first
        QCOMPARE(int(nqd::calls("NQ_CreatRecordStream").size() + nqd::calls("NQ_CreatCloudStream").size()), opens);
    }

    // The player's signals reach the registry's; the speeds follow the current device's player.
    void relaysAndSpeeds() {
        VideoPlayer *player = registry()->setCurrentDevice(kDev);
        QSignalSpy stamps(registry(), &RecordPlayerManager::sendTimeStamp);
        QSignalSpy states(registry(), &RecordPlayerManager::sendPlayStateChange);
        emit player->sendTimeStamp(kDev, 1714528800);
        emit player->sendPlayStateChange(kDev, static_cast<win::PlayStatus>(3));
        QCOMPARE(stamps.count(), 1);
        QCOMPARE(stamps.last().at(1).value<long>(), 1714528800L);
        QCOMPARE(states.last().at(1).toInt(), 3);
        registry()->setPlaySpeed(2);
        registry()->setNormalPlaybackSpeed(4);
        registry()->setEventPlaybackSpeed(0.5);
        QCOMPARE(registry()->getPlaySpeed(), 2.0);
        QCOMPARE(registry()->getNormalPlaybackSpeed(), 4.0);
        QCOMPARE(registry()->getEventPlaybackSpeed(), 0.5);
        registry()->removePlayer(kDev);  // the id stays current; the speeds find no player
        QCOMPARE(registry()->currentDevice(), kDev);
        QCOMPARE(registry()->getPlaySpeed(), 1.0);
    }

    // A window deleted with the player inside takes the registry's entry along: no stale pointer comes back.
    void playerDeletedWithItsWindow() {
        auto *window = new QWidget;
        VideoPlayer *player = registry()->getPlayer(kDev);
        player->setParent(window);
        const int before = registry()->playerCount();
        delete window;
        QVERIFY(!registry()->findPlayer(kDev));
        QCOMPARE(registry()->playerCount(), before - 1);
        registry()->removePlayer(kDev);  // nothing left to delete
        QVERIFY(registry()->getPlayer(kDev));
        QVERIFY(registry()->findPlayer(kDev));
    }
};

ORV_QTEST_MAIN(TestRecordPlayerManager)
#include "tst_recordplayermanager.moc"
