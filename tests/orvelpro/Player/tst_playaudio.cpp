// Sound through a sound server of the test's own: a private PulseAudio with a null sink as the default output.
// A model fed a 1000 Hz tone from a thread of its own (as the library's audio thread) is heard on the sink's
// monitor: at the tone's pitch and loud enough, once sound is on; the output lives on the sound thread.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <atomic>
#include <cmath>
#include <thread>

#include "Player/AudioPlay.h"
#include "Player/PlayModel.h"
#include "double_stack.h"
#include "orvtest.h"

namespace {
// The process id in the name keeps two runs at the same time from sharing a pipe. The server reads
// this path as its microphone and the talk test writes sound into it.
QString micPath() { return QDir::tempPath() + QString("/orv-mic-%1").arg(QCoreApplication::applicationPid()); }

// A block is 320 samples of two bytes, so 640 bytes or 40 ms at 8000 Hz. The phase counts on from
// block to block: block 1 starts at sample 320, which is 40 whole periods of 1000 Hz, so the joins
// add no crossings to the measured pitch.
win::AudioFrame toneBlock(int index) {
    win::AudioFrame f;
    f.codecType = 1, f.sampleRate = 8000, f.channels = 1, f.bitsPerSample = 16, f.length = 640;
    auto *s = reinterpret_cast<qint16 *>(f.pcm);
    for (int i = 0; i < 320; ++i) s[i] = qint16(16000 * std::sin(2 * M_PI * 1000 * (index * 320 + i) / 8000.0));
    return f;
}
}  // namespace

// Atomic because Qt calls the handler on whichever thread logs, and the tests run threads beside
// the main one.
static std::atomic<int> g_threadWarnings{0};
static QtMessageHandler g_previous = nullptr;

static void countThreadWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    // Qt only logs these mistakes and carries on, so matching the text is what turns them into a
    // failure in cleanupTestCase.
    if (message.contains("Timers can only be used with threads started with QThread") ||
        message.contains("Cannot create children for a parent that is in a different thread") ||
        message.contains("Timers cannot be started from another thread") ||
        message.contains("Cannot send events to objects owned by a different thread")) {
        ++g_threadWarnings;
    }
    // Passing every message on keeps the normal test log, counted warnings included.
    if (g_previous) g_previous(type, context, message);
}

// The server process is a member so that one server lasts from initTestCase to cleanupTestCase and
// serves both tests.
class TestPlayAudio : public QObject {
    Q_OBJECT
    QProcess m_pulse;

private slots:
    void initTestCase() {
        // Installed before the skip below, because cleanupTestCase also runs after a skip and puts
        // g_previous back.
        g_previous = qInstallMessageHandler(countThreadWarnings);
        if (QStandardPaths::findExecutable("pulseaudio").isEmpty() ||
            QStandardPaths::findExecutable("parecord").isEmpty())
            QSKIP("pulseaudio and parecord are not installed");
        // "-n" leaves out the default script, so the server loads just the modules named here.
        // Staying in the foreground keeps it a child that terminate() can reach, and the idle time
        // of -1 stops it from leaving while no client is connected.
        m_pulse.start("pulseaudio", {"-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit", "-L",
                                     "module-native-protocol-unix", "-L", "module-null-sink sink_name=orvsink", "-L",
                                     "module-always-sink"});
        QVERIFY(m_pulse.waitForStarted());
        // A started process may not answer yet; "pactl info" succeeds once the server takes
        // connections.
        QTRY_VERIFY_WITH_TIMEOUT(QProcess::execute("pactl", {"info"}) == 0, 15000);
        QProcess load;
        // Merged channels put pactl's error text into the failure message below.
        load.setProcessChannelMode(QProcess::MergedChannels);
        load.start("pactl", {"load-module", "module-pipe-source", "source_name=orvmic", "file=" + micPath(),
                             "format=s16le", "rate=8000", "channels=1"});
        QVERIFY(load.waitForFinished(10000));
        QVERIFY2(load.exitCode() == 0, load.readAll().constData());
        // Each call runs pactl again, so the wait below sees the current list and its failure
        // message shows the last one.
        auto sources = [] {
            QProcess pactl;
            pactl.start("pactl", {"list", "short", "sources"});
            pactl.waitForFinished(5000);
            return QString::fromUtf8(pactl.readAllStandardOutput());
        };
        QTRY_VERIFY2_WITH_TIMEOUT(sources().contains("orvmic"), qPrintable(sources()), 15000);
        QCOMPARE(QProcess::execute("pactl", {"set-default-source", "orvmic"}), 0);
    }
    void cleanupTestCase() {
        qInstallMessageHandler(g_previous);
        QCOMPARE(g_threadWarnings.load(), 0);
        // After a skip the server was never started and there is nothing to end.
        if (m_pulse.state() != QProcess::NotRunning) {
            m_pulse.terminate();
            m_pulse.waitForFinished(5000);
        }
    }

    void toneIsHeardOnTheSink() {
        PlayModel model("A1", static_cast<win::PlayStreamType>(0));
        QProcess record;
        // Recording begins before the tone so that its start is not lost. Raw output has no
        // header, so the bytes can be read straight as samples.
        record.start("parecord", {"-d", "orvsink.monitor", "--raw", "--format=s16le", "--rate=8000", "--channels=1"});
        QVERIFY(record.waitForStarted());
        std::thread audio([&] {
            // Sleeping until a fixed next time, not for a fixed span, keeps time spent in
            // onAudioFrame from adding up and slowing the stream.
            auto next = std::chrono::steady_clock::now();
            for (int i = 0; i < 100; ++i) {  // 4 s
                model.onAudioFrame(toneBlock(i));
                next += std::chrono::milliseconds(40);
                std::this_thread::sleep_until(next);
            }
        });
        while (!audio.joinable() || model.audioOutput() == nullptr) QTest::qWait(10);
        audio.join();
        // Gives sound still in the buffers time to be played and recorded before the recorder is
        // ended.
        QTest::qWait(500);
        record.terminate();
        record.waitForFinished(5000);
        QVERIFY(model.audioOutput()->isOutputReady());
        QCOMPARE(model.audioOutput()->thread(), AudioPlay::soundThread());
        const QByteArray raw = record.readAllStandardOutput();
        const auto *s = reinterpret_cast<const qint16 *>(raw.constData());
        const int n = raw.size() / 2;
        QVERIFY2(n > 8000 * 2, qPrintable(QString("recorded %1 samples").arg(n)));
        // The loud stretch: its RMS and pitch by zero crossings.
        int first = 0, last = n - 1;
        while (first < n && std::abs(s[first]) < 1000) ++first;
        while (last > first && std::abs(s[last]) < 1000) --last;
        // Half of the 4 s sent is enough, which leaves room for start-up delay. It also rules out
        // a silent recording before the divisions below.
        QVERIFY2(last - first > 8000 * 2, qPrintable(QString("tone lasts %1 samples").arg(last - first)));
        double sum = 0;
        int crossings = 0;
        for (int i = first; i <= last; ++i) {
            sum += double(s[i]) * s[i];
            // Zero counts as positive, so a sample of exactly 0 between two signs gives one
            // crossing, not two.
            if (i > first && ((s[i - 1] < 0) != (s[i] < 0))) ++crossings;
        }
        // A sine with a peak of 16000 has an RMS of about 0.35 of full scale; the floor of 0.05
        // allows for a lowered volume.
        const double rms = std::sqrt(sum / (last - first + 1)) / 32768.0;
        // A period has two crossings: 8000 crossings in 32000 samples are 8000 / 2 / 4 s = 1000
        // Hz.
        const double hz = crossings / 2.0 / ((last - first + 1) / 8000.0);
        QVERIFY2(rms > 0.05, qPrintable(QString("rms %1").arg(rms)));
        QVERIFY2(std::abs(hz - 1000) <= 20, qPrintable(QString("pitch %1 Hz").arg(hz)));
        model.stopPlay();
    }

    // The microphone through Qt's input on the pipe source: the capture opens signed 16-bit mono at 8000 Hz and
    // every 40 ms of sound leaves as one 640-byte block, however the back end groups its reads.
    void talkSendsEveryBlockTheMicrophoneGives() {
        // Clears the recorded SDK calls so that the counts below belong to this talk.
        nqd::reset();
        PlayModel model("A1", static_cast<win::PlayStreamType>(0));
        QVERIFY(model.startTalk());
        QVERIFY(AudioPlay::instance()->isCaptureOpen());
        const QAudioFormat f = AudioPlay::instance()->captureFormat();
        QCOMPARE(f.sampleType(), QAudioFormat::SignedInt);
        QCOMPARE(f.sampleSize(), 16);
        QCOMPARE(f.sampleRate(), 8000);
        QFile mic(micPath());
        // Unbuffered, so each write reaches the pipe at once and the pacing of the writer holds.
        QVERIFY(mic.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const int seconds = 3;
        std::thread writer([&] {
            QByteArray block(1600, 0);  // 100 ms
            auto *s = reinterpret_cast<qint16 *>(block.data());
            auto next = std::chrono::steady_clock::now();
            for (int b = 0; b < seconds * 10; ++b) {
                for (int i = 0; i < 800; ++i) s[i] = qint16(12000 * std::sin(2 * M_PI * 440 * (b * 800 + i) / 8000.0));
                mic.write(block);
                next += std::chrono::milliseconds(100);
                std::this_thread::sleep_until(next);
            }
        });
        while (!writer.joinable()) QTest::qWait(10);
        // The event loop keeps turning while the writer runs, for 3 s of sound and 1.5 s more for
        // what is still on its way.
        QElapsedTimer wait;
        wait.start();
        while (wait.elapsed() < seconds * 1000 + 1500) QTest::qWait(50);
        writer.join();
        const int blocks = stack::calls("NQ_WriteAudioFrame").size();
        // 3 s are 37.5 blocks; the source also gives silence while the pipe is empty.
        QVERIFY2(blocks >= 36, qPrintable(QString("%1 blocks sent").arg(blocks)));
        // The first argument is the length: a read that is not a multiple of 640 must not leave as
        // a short or long block.
        for (const QString &call : stack::calls("NQ_WriteAudioFrame"))
            QVERIFY2(call.startsWith("NQ_WriteAudioFrame(640"), qPrintable(call));
        QVERIFY2(stack::calls("NQ_SetAudioParameter").last().contains("8000"),
                 qPrintable(stack::calls("NQ_SetAudioParameter").last()));
        model.stopTalk();
        QVERIFY(!AudioPlay::instance()->isCaptureOpen());
    }
};

ORV_QTEST_MAIN(TestPlayAudio)
#include "tst_playaudio.moc"
