// Twenty-five players fed from threads of their own, as the library's video and audio threads feed them, while
// they are shown, moved between windows and removed; pictures still queued to a removed player reach nothing.
#include <QGridLayout>
#include <QHBoxLayout>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "Manager/ReviewPlayerManager.h"
#include "Player/AudioPlay.h"
#include "Player/PlayGL.h"
#include "Player/VideoPlayer.h"
#include "orvtest.h"
#include "player_frames.h"

namespace {
constexpr int kPlayers = 25;

struct Feeder {
    std::shared_ptr<WVideoFrame> frame;
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    std::thread thread;
};

// Writes the next picture into the frame under its lock, as the decoder does, then hands it over with a block of
// sound, at about 25 pictures a second.
void run(PlayModel *model, Feeder *f, int k) {
    auto *d = f->frame->getPrivate();
    while (!f->stop.load()) {
        f->frame->lock();
        std::memset(d->plane[0], (k * 9 + f->sent.load()) & 0xFF, size_t(d->width) * d->height);
        f->frame->unlock();
        nq_st_human_region none = 0;
        model->onVideoFrame(0, f->frame, none);
        // Sound until the ring, which nothing reads here, is nearly full.
        if (f->sent.load() < 12) {
            win::AudioFrame a;
            a.codecType = 1, a.sampleRate = 8000, a.channels = 1, a.bitsPerSample = 16, a.length = 640;
            model->onAudioFrame(a);
        }
        ++f->sent;
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
}
}  // namespace

class TestPlayerThreads : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { AudioPlay::setRingOnly(true); }

    void twentyFivePlayersFedWhileMovedAndRemoved() {
        ReviewPlayerManager *rm = ReviewPlayerManager::instance();
        QWidget wall, other;
        auto *grid = new QGridLayout(&wall);
        auto *row = new QHBoxLayout(&other);
        grid->setSpacing(0);
        wall.resize(1000, 600);
        other.resize(600, 200);
        std::vector<std::unique_ptr<Feeder>> feeders;
        QStringList ids;
        for (int k = 0; k < kPlayers; ++k) {
            const QString id = QString("D%1").arg(k + 1, 2, 10, QChar('0'));
            ids << id;
            VideoPlayer *player = rm->getPlayer(id);
            grid->addWidget(player, k / 5, k % 5);
            auto f = std::make_unique<Feeder>();
            f->frame = playertest::greyFrame(64, 48);
            f->thread = std::thread(run, player->model(), f.get(), k);
            feeders.push_back(std::move(f));
        }
        wall.show();
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wall));
        QTRY_VERIFY_WITH_TIMEOUT(rm->getPlayer("D25")->getMainView()->pictureSize() == QSize(64, 48), 10000);
        // Five players move to the other window and back while pictures keep coming.
        for (int round = 0; round < 3; ++round) {
            for (int k = 0; k < 5; ++k) row->addWidget(rm->getPlayer(ids[k]));
            QTest::qWait(60);
            for (int k = 0; k < 5; ++k) grid->addWidget(rm->getPlayer(ids[k]), 0, k);
            QTest::qWait(60);
        }
        orvtest::shot(&wall, "wall");
        // Removing a player: its feeding thread ends first, as stopPlay joins the library's threads; what it had
        // queued is dropped with the player.
        for (int k = 0; k < kPlayers; ++k) {
            feeders[k]->stop = true;
            AudioPlay *audio = rm->getPlayer(ids[k])->model()->audioOutput();
            if (audio != nullptr) audio->stopRing();
            feeders[k]->thread.join();
            rm->removePlay(ids[k]);
            if (k % 5 == 0) QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
        QCOMPARE(rm->playerCount(), 0);
        for (auto &f : feeders) QVERIFY(f->sent.load() > 0);
    }

    void picturesQueuedToADeletedPlayerReachNothing() {
        auto *player = new VideoPlayer("Q1", static_cast<win::PlayStreamType>(0));
        auto frame = playertest::greyFrame(32, 24);
        std::thread t([&] {
            nq_st_human_region none = 0;
            for (int i = 0; i < 50; ++i) player->model()->onVideoFrame(0, frame, none);
        });
        t.join();
        delete player;
        QCoreApplication::processEvents();
        QCOMPARE(frame.use_count(), 1L);
    }
};

ORV_QTEST_MAIN(TestPlayerThreads)
#include "tst_player_threads.moc"
