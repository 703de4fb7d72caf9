// The play model over the SDK double: the hand-over of pictures, the sound path into the model's ring, and the
// talk rules and capture.
#include <QBuffer>
#include <QImage>
#include <QSignalSpy>
#include <QThread>

#include <atomic>
#include <thread>

#include "GuiThreadRecorder.h"
#include "Player/AudioPlay.h"
#include "Player/AudioRing.h"
#include "Player/PlayModel.h"
#include "double_stack.h"
#include "orvtest.h"
#include "player_frames.h"

#include <nimbal_double_media.h>

namespace {
QtMessageHandler g_previous = nullptr;
// Atomic, since warnings can come from the feeding threads as well as from the test's own.
std::atomic<int> g_threadWarnings{0};

void failOnThreadWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    if (message.contains("Timers can only be used with threads started with QThread") ||
        message.contains("Cannot create children for a parent that is in a different thread") ||
        message.contains("Cannot send events to objects owned by a different thread") ||
        message.contains("Timers cannot be started from another thread")) {
        ++g_threadWarnings;
    }
    // The earlier handler must still get every message: QTest::ignoreMessage matches its expected
    // warning there.
    if (g_previous) g_previous(type, context, message);
}

// Packs the four values into the first four bytes of the region, in the order left, top, width,
// height. Each must lie in 0 to 255, since a larger one is cut to its low byte.
nq_st_human_region region(int l, int t, int w, int h) {
    nq_st_human_region r = 0;
    auto *b = reinterpret_cast<unsigned char *>(&r);
    b[0] = l, b[1] = t, b[2] = w, b[3] = h;
    return r;
}

// One block of 16-bit mono sound at 8000 Hz whose first sample is its index.
win::AudioFrame block(int index, int bytes = 640, int channels = 1) {
    win::AudioFrame f;
    f.codecType = 1;
    f.sampleRate = 8000;
    f.channels = channels;
    f.bitsPerSample = 16;
    f.length = bytes;
    // The filler differs from silence, and the index is then written over the first sample, low
    // byte first: 300 becomes 0x2C, 0x01. Tests read it back to see which blocks arrived and in
    // what order.
    std::memset(f.pcm, 0x11, sizeof(f.pcm));
    f.pcm[0] = static_cast<char>(index & 0xFF);
    f.pcm[1] = static_cast<char>((index >> 8) & 0xFF);
    return f;
}

// Feeds blocks on a thread of its own, as the library's audio thread does.
void feed(PlayModel &model, int first, int last) {
    // The join makes the call synchronous while this thread's event loop stands still, so the
    // model has to open its output without it. Feed fewer blocks than fill the ring, or the writer
    // waits for a reader and the join never returns.
    std::thread t([&] {
        for (int i = first; i <= last; ++i) model.onAudioFrame(block(i));
    });
    t.join();
}

// The first samples of the 640-byte blocks held by the ring, read out.
QList<int> drainIndexes(AudioRing *ring) {
    // Reading empties the ring, so a second call gives just the blocks written since. A tail
    // shorter than 640 bytes is taken out but not listed. The unsigned casts keep bytes from 0x80
    // up from turning negative.
    QList<int> out;
    const QByteArray all = ring->readAll();
    for (int at = 0; at + 640 <= all.size(); at += 640) {
        out << (static_cast<unsigned char>(all[at]) | (static_cast<unsigned char>(all[at + 1]) << 8));
    }
    return out;
}
}  // namespace

// Each test makes its own model, but the ring-only switch, the capture factory and
// AudioPlay::instance() are shared by all of them. A test that changes the switch puts it back,
// and a talk test sets its own factory before startTalk.
class TestPlayModel : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        g_previous = qInstallMessageHandler(failOnThreadWarnings);
        // With ring-only output the sound stays in the ring, where the tests can read it and no
        // sound server is needed.
        AudioPlay::setRingOnly(true);
    }
    void cleanupTestCase() {
        // The factories hold references to buffers local to their tests, so none may stay
        // installed after the last one.
        AudioPlay::setCaptureFactory(nullptr);
        QCOMPARE(g_threadWarnings.load(), 0);
    }
    void init() {
        // Runs before each data row too, so recorded calls and device settings do not carry over.
        nqd::reset();
        nqd::media::reset();
    }

    void pictureHandOver_data() {
        QTest::addColumn<int>("kind");  // 0 JPEG, 1 planar, 2 NV12
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QRect>("rect");
        // An empty QRect is not valid, which tells the test to skip the rectangle check for this
        // row.
        QTest::newRow("jpeg, region ignored") << 0 << 30 << 40 << QStringList{"jpeg", "stamp"} << QRect();
        QTest::newRow("planar, no region") << 1 << 0 << 0 << QStringList{"yuv", "stamp"} << QRect();
        // A region with either side 0 counts as none: the picture and its stamp are sent, but no
        // region signal.
        QTest::newRow("planar, width 0") << 1 << 0 << 40 << QStringList{"yuv", "stamp"} << QRect();
        QTest::newRow("planar, height 0") << 1 << 30 << 0 << QStringList{"yuv", "stamp"} << QRect();
        QTest::newRow("planar, region") << 1 << 30 << 40 << QStringList{"yuv", "region", "stamp"}
                                        << QRect(10, 20, 30, 40);
        QTest::newRow("nv12, region") << 2 << 30 << 40 << QStringList{"yuv", "region", "stamp"}
                                      << QRect(10, 20, 30, 40);
    }
    void pictureHandOver() {
        QFETCH(int, kind);
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(QStringList, expected);
        QFETCH(QRect, rect);
        PlayModel model("C1", static_cast<win::PlayStreamType>(0));
        QStringList heard;
        QList<WVideoFrame *> frames;
        QRect heardRect;
        QByteArray jpeg;
        long stamp = -1;
        // With this as context the slots run on the test's thread, queued from the feeding thread,
        // so the shared lists need no lock.
        connect(&model, &PlayModel::sendJpeg, this, [&](int cam, QByteArray b) {
            QCOMPARE(cam, 1);
            heard << "jpeg";
            jpeg = b;
        });
        connect(&model, &PlayModel::sendYuv, this, [&](int cam, std::shared_ptr<WVideoFrame> f, long) {
            QCOMPARE(cam, 1);
            heard << "yuv";
            frames << f.get();
        });
        connect(&model, &PlayModel::sendHumanRegion, this, [&](QRect r) {
            heard << "region";
            heardRect = r;
        });
        connect(&model, &PlayModel::sendTimeStamp, this, [&](QString id, long s) {
            QCOMPARE(id, QString("C1"));
            heard << "stamp";
            stamp = s;
        });
        QByteArray picture;
        {
            // The scope ends the buffer before its bytes are used. The same bytes serve as the
            // expected value, so the JPEG must come through unchanged.
            QImage image(16, 16, QImage::Format_RGB32);
            image.fill(Qt::red);
            QBuffer buffer(&picture);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "JPEG");
        }
        std::shared_ptr<WVideoFrame> frame;
        if (kind == 0) {
            frame = playertest::jpegFrame(picture, 77);
        } else if (kind == 1) {
            frame = playertest::greyFrame(8, 8, 77);
        } else {
            // For 8 by 8, NV12 has 64 luma bytes and 32 interleaved chroma bytes; the empty third
            // plane is what makes yuvFrame choose NV12.
            frame = playertest::yuvFrame(8, 8, QByteArray(64, 0), QByteArray(32, 0), QByteArray(), 77);
        }
        nq_st_human_region r = region(10, 20, w, h);
        // Two pictures from the video thread, through queued connections as the player has them.
        std::thread t([&] {
            model.onVideoFrame(1, frame, r);
            model.onVideoFrame(1, frame, r);
        });
        t.join();
        // The signals are delivered only while this wait turns the event loop. A planar picture
        // with a region gives three, so two pictures give six.
        QTRY_COMPARE(heard.size(), expected.size() * 2);
        QCOMPARE(heard.mid(0, expected.size()), expected);
        // The frame holds 77000 in its timeStamp, and the signal carries whole seconds.
        QCOMPARE(stamp, 77L);
        if (kind == 0) {
            QCOMPARE(jpeg, picture);
        } else {
            // The library's own frame object on every picture: nothing copied.
            QCOMPARE(frames.size(), 2);
            QCOMPARE(frames[0], frame.get());
            QCOMPARE(frames[1], frame.get());
        }
        if (rect.isValid()) QCOMPARE(heardRect, rect);
    }

    void soundSkipsThreeBlocksThenKeepsEveryOneInOrder() {
        PlayModel model("C1", static_cast<win::PlayStreamType>(0));
        // The first block opens the output, and blocks 1 to 3 are dropped, which leaves 4, 5 and 6
        // in the ring.
        feed(model, 1, 6);
        QVERIFY(model.audioOutput() != nullptr);
        QVERIFY(model.audioOutput()->isOutputReady());
        QCOMPARE(model.audioOutput()->thread(), AudioPlay::soundThread());
        AudioRing *ring = model.audioOutput()->ring();
        QCOMPARE(drainIndexes(ring), (QList<int>{4, 5, 6}));
        // A long pause does not start the count again.
        QTest::qWait(200);
        // The three skipped blocks are counted once for a model, so 7 and 8 are both kept.
        feed(model, 7, 8);
        QCOMPARE(drainIndexes(ring), (QList<int>{7, 8}));
    }

    void withoutASoundServerTheModelIsSilentOnce() {
        AudioPlay::setRingOnly(false);
        PlayModel model("C1", static_cast<win::PlayStreamType>(0));
        // The test fails if this warning does not come, and the text has to match the model's
        // message exactly.
        QTest::ignoreMessage(QtWarningMsg, "输出设备不支持该格式，不能播放音频");
        feed(model, 1, 8);
        // Put back before the checks, because a failed check returns at once and would leave later
        // tests without the ring.
        AudioPlay::setRingOnly(true);
        QVERIFY(!model.audioOutput()->isOutputReady());
        // Pictures go on.
        QSignalSpy yuv(&model, &PlayModel::sendYuv);
        auto frame = playertest::greyFrame(8, 8);
        nq_st_human_region none = 0;
        // Called on the test's own thread, so the spy has the signal at once and no event loop is
        // needed.
        model.onVideoFrame(0, frame, none);
        QCOMPARE(yuv.size(), 1);
    }

    void firstBlockWithoutChannelsLeavesTheModelSilent() {
        PlayModel model("C1", static_cast<win::PlayStreamType>(0));
        std::thread t([&] {
            // The first block decides the format. With 0 channels no output can be opened, and the
            // seven good blocks after it do not start another attempt.
            model.onAudioFrame(block(1, 640, 0));
            for (int i = 2; i <= 8; ++i) model.onAudioFrame(block(i));
        });
        t.join();
        QVERIFY(model.audioOutput() != nullptr);
        QVERIFY(!model.audioOutput()->isOutputReady());
        QVERIFY(model.audioOutput()->ring() == nullptr);
    }

    void fullRingHoldsTheWriterAndLosesNothing() {
        PlayModel model("C1", static_cast<win::PlayStreamType>(0));
        feed(model, 1, 3);  // opens the ring, all dropped
        AudioRing *ring = model.audioOutput()->ring();
        // Six blocks more than the ring can hold, so the writer must get stuck before it is done.
        const int blocks = static_cast<int>(ring->capacity() / 640) + 6;
        std::atomic<int> written{0};
        std::thread writer([&] {
            for (int i = 4; i < 4 + blocks; ++i) {
                model.onAudioFrame(block(i));
                ++written;
            }
        });
        // The writer stops at the full ring and waits; reading lets it go on.
        QTRY_VERIFY(ring->bytesAvailable() == ring->capacity());
        const int before = written.load();
        QTest::qWait(300);
        // One more is allowed because the block that fills the ring may be counted only after the
        // value was read above.
        QVERIFY2(written.load() <= before + 1, "the writer went on past a full ring");
        QByteArray all;
        // The reader has to go on until the writer has finished and the ring is empty. Joining
        // first would hang, as the writer waits for room.
        while (written.load() < blocks || ring->bytesAvailable() > 0) {
            all += ring->readAll();
            QTest::qWait(20);
        }
        writer.join();
        all += ring->readAll();
        QCOMPARE(all.size(), blocks * 640);
        for (int i = 0; i < blocks; ++i) {
            const int index =
                static_cast<unsigned char>(all[i * 640]) | (static_cast<unsigned char>(all[i * 640 + 1]) << 8);
            // Blocks 1 to 3 were dropped while the ring opened, so the first one kept is 4. A
            // lost, doubled or swapped block shifts the numbers.
            QCOMPARE(index, 4 + i);
        }
    }

    void stopPlayDoesNotWaitOnAWriterHeldByAFullRing() {
        PlayModel model("C1", static_cast<win::PlayStreamType>(0));
        feed(model, 1, 3);
        AudioRing *ring = model.audioOutput()->ring();
        std::atomic<bool> done{false};
        std::thread writer([&] {
            // The 100 blocks are 64000 bytes and must be enough to fill the ring, or the wait for
            // a full ring below runs out.
            for (int i = 0; i < 100; ++i) model.onAudioFrame(block(i));
            done = true;
        });
        QTRY_VERIFY(ring->bytesAvailable() == ring->capacity());
        // What stopPlay does before it joins the audio thread: the writer gives its blocks up at once.
        model.audioOutput()->stopRing();
        QTRY_VERIFY_WITH_TIMEOUT(done.load(), 2000);
        writer.join();
        // Undoes the stop made by hand, so that stopPlay starts from a running ring and does its
        // own stop.
        model.audioOutput()->resumeRing();
        QVERIFY(model.stopPlay());
    }

    void talkRules_data() {
        QTest::addColumn<int>("sdkVersion");
        QTest::addColumn<int>("volume");
        QTest::addColumn<int>("ability");
        QTest::addColumn<int>("codec");
        // In these rows the codec is the lowest bit set in the ability: 6 is 4 + 2 and gives 2, 7
        // gives 1, and 0 falls back to 1. The two versions lie on either side of the volume limit:
        // 0x1FFFFFF is the last that gets 30, 0x2000000 gets 70.
        QTest::newRow("new device, a-law and mu-law") << 0x2000000 << 70 << 6 << 2;
        QTest::newRow("old device, mu-law") << 0x1FFFFFF << 30 << 4 << 4;
        QTest::newRow("nothing reported") << 0x2000000 << 70 << 0 << 1;
        QTest::newRow("every codec") << 0x2000000 << 70 << 7 << 1;
    }
    void talkRules() {
        QFETCH(int, sdkVersion);
        QFETCH(int, volume);
        QFETCH(int, ability);
        QFETCH(int, codec);
        // The rules are checked on their own first; startTalk must then reach the same values from
        // what the SDK double reports.
        QCOMPARE(PlayModel::captureVolumeForVersion(sdkVersion), volume);
        QCOMPARE(PlayModel::talkCodecForAbility(ability), codec);
        std::string error;
        nqd::setDeviceInfo("T1", "{\"SdkVersion\":" + std::to_string(sdkVersion) + "}", &error);
        nqd::setCamera("T1", 0, "{\"StreamCount\":1,\"RingToneDecAbility\":" + std::to_string(ability) + "}", &error);
        QBuffer mic;
        mic.open(QIODevice::ReadWrite);
        // The buffer stands in for the microphone. It is declared before the model and so outlives
        // it.
        AudioPlay::setCaptureFactory([&] { return &mic; });
        PlayModel model("T1", static_cast<win::PlayStreamType>(0));
        QSignalSpy talk(&model, &PlayModel::sendTalkStateChange);
        QVERIFY(model.startTalk());
        QCOMPARE(AudioPlay::instance()->captureVolume(), volume);
        // This is the format asked for, which can be checked without a real input device.
        const QAudioFormat f = AudioPlay::instance()->requestedCaptureFormat();
        QCOMPARE(f.sampleType(), QAudioFormat::SignedInt);
        QCOMPARE(f.sampleSize(), 16);
        QCOMPARE(f.byteOrder(), QAudioFormat::LittleEndian);
        QCOMPARE(f.sampleRate(), 8000);
        QCOMPARE(f.channelCount(), 1);
        const QStringList params = stack::calls("NQ_SetAudioParameter");
        QVERIFY2(!params.isEmpty(), qPrintable(stack::calls().join(" ")));
        QVERIFY2(params.last().contains(QString::number(codec)), qPrintable(params.last()));
        QCOMPARE(talk.size(), 1);
        QCOMPARE(talk.at(0).at(1).toBool(), true);
        QVERIFY(model.stopTalk());
    }

    void aBurstOfCaptureSendsEveryWholeBlock() {
        QBuffer mic;
        mic.open(QIODevice::ReadWrite);
        AudioPlay::setCaptureFactory([&] { return &mic; });
        PlayModel model("T1", static_cast<win::PlayStreamType>(0));
        QVERIFY(model.startTalk());
        // Cleared after startTalk, so the counts below hold just what the two reads send.
        nqd::reset();
        const QByteArray burst(1600, char(3));
        // Setting the bytes directly does not move the read position or emit readyRead, hence the
        // seek to the start and the call of onReadyRead by hand.
        mic.buffer() = burst;
        mic.seek(0);
        AudioPlay::instance()->onReadyRead();
        // 1600 bytes are two blocks of 640 with 320 left over, which must be kept and not sent
        // short.
        QCOMPARE(stack::calls("NQ_WriteAudioFrame").size(), 2);
        // 320 bytes wait for the next 320.
        mic.buffer().append(QByteArray(320, char(3)));
        AudioPlay::instance()->onReadyRead();
        // The kept 320 bytes and the new 320 make one more block; the count includes the first
        // two.
        QCOMPARE(stack::calls("NQ_WriteAudioFrame").size(), 3);
        QVERIFY(stack::calls("NQ_WriteAudioFrame").first().startsWith("NQ_WriteAudioFrame(640"));
        model.stopTalk();
    }

    void captureOwnerHandOver() {
        QBuffer micA, micB;
        QBuffer *next = &micA;
        // The factory reads next at the time of the call, so pointing it at micB gives the second
        // talk a device of its own.
        AudioPlay::setCaptureFactory([&] {
            next->open(QIODevice::ReadWrite);
            return next;
        });
        PlayModel a("T1", static_cast<win::PlayStreamType>(0));
        PlayModel b("T2", static_cast<win::PlayStreamType>(0));
        QSignalSpy talkA(&a, &PlayModel::sendTalkStateChange);
        QVERIFY(a.startTalk());
        next = &micB;
        QVERIFY(b.startTalk());
        // There is one capture for the whole program: when b starts to talk it takes over, and a's
        // device is closed.
        QVERIFY(!micA.isOpen());
        QCOMPARE(AudioPlay::instance()->talkOwner(), &b);
        // Cleared so that the stop call counted below comes from a.stopTalk() and not from the
        // hand-over.
        nqd::reset();
        QVERIFY(a.stopTalk());
        QCOMPARE(stack::calls("NQ_StopPushAudioStream").size(), 1);
        QCOMPARE(talkA.last().at(1).toBool(), false);
        // A model that no longer owns the capture ends its own stream to the device but must leave
        // the new owner's microphone open.
        QVERIFY(micB.isOpen());
        QCOMPARE(AudioPlay::instance()->talkOwner(), &b);
        b.stopTalk();
        QVERIFY(!micB.isOpen());
    }

    void stopPlayEndsTheTalkFirst() {
        QBuffer mic;
        AudioPlay::setCaptureFactory([&] {
            mic.open(QIODevice::ReadWrite);
            return &mic;
        });
        PlayModel model("T1", static_cast<win::PlayStreamType>(0));
        QStringList heard;
        // Direct connections note each signal at the moment it is sent, so the list shows the true
        // order between the two signals.
        connect(
            &model, &PlayModel::sendTalkStateChange, this,
            [&](QString, bool on) { heard << (on ? "talk on" : "talk off"); }, Qt::DirectConnection);
        connect(
            &model, &PlayModel::sendPlayStateChange, this,
            [&](QString, win::PlayStatus s) { heard << QString("state %1").arg(int(s)); }, Qt::DirectConnection);
        QVERIFY(model.startTalk());
        QVERIFY(model.isTalking());
        model.stopPlay();
        QVERIFY(heard.size() >= 2);
        // The entry at 0 comes from startTalk. Talk off must be the next one, ahead of any play
        // state that stopPlay sends.
        QCOMPARE(heard.at(1), QString("talk off"));
        QVERIFY(!model.isTalking());
    }

    void noInputDeviceReportsTheTalkStateAndOpensNoStream() {
        // A null device from the factory stands for a machine without a microphone.
        AudioPlay::setCaptureFactory([] { return static_cast<QIODevice *>(nullptr); });
        PlayModel model("T1", static_cast<win::PlayStreamType>(0));
        QSignalSpy talk(&model, &PlayModel::sendTalkStateChange);
        QVERIFY(!model.startTalk());
        QCOMPARE(talk.size(), 1);
        QCOMPARE(talk.at(0).at(1).toBool(), false);
        // The input is tried before the stream, so a failed start leaves nothing open on the
        // device.
        QVERIFY(stack::calls("NQ_PushAudioStream").isEmpty());
    }
};

ORV_QTEST_MAIN(TestPlayModel)
#include "tst_playmodel.moc"
