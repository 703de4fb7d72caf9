// Sound through a sound server of the test's own: a private PulseAudio with a null sink as the default output.
// A model fed a 1000 Hz tone from a thread of its own (as the library's audio thread) is heard on the sink's
// monitor: at the tone's pitch and loud enough, once sound is on; the output lives on the sound thread.
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <cmath>
#include <thread>

#include "Player/AudioPlay.h"
#include "Player/PlayModel.h"
#include "orvtest.h"

namespace {
win::AudioFrame toneBlock(int index) {
    win::AudioFrame f;
    f.codecType = 1, f.sampleRate = 8000, f.channels = 1, f.bitsPerSample = 16, f.length = 640;
    auto *s = reinterpret_cast<qint16 *>(f.pcm);
    for (int i = 0; i < 320; ++i) s[i] = qint16(16000 * std::sin(2 * M_PI * 1000 * (index * 320 + i) / 8000.0));
    return f;
}
}  // namespace

class TestPlayAudio : public QObject {
    Q_OBJECT
    QProcess m_pulse;

private slots:
    void initTestCase() {
        if (QStandardPaths::findExecutable("pulseaudio").isEmpty() ||
            QStandardPaths::findExecutable("parecord").isEmpty())
            QSKIP("pulseaudio and parecord are not installed");
        m_pulse.start("pulseaudio", {"-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit", "-L",
                                     "module-native-protocol-unix", "-L", "module-null-sink sink_name=orvsink", "-L",
                                     "module-always-sink"});
        QVERIFY(m_pulse.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QProcess::execute("pactl", {"info"}) == 0, 15000);
    }
    void cleanupTestCase() {
        if (m_pulse.state() != QProcess::NotRunning) {
            m_pulse.terminate();
            m_pulse.waitForFinished(5000);
        }
    }

    void toneIsHeardOnTheSink() {
        PlayModel model("A1", static_cast<win::PlayStreamType>(0));
        QProcess record;
        record.start("parecord", {"-d", "orvsink.monitor", "--raw", "--format=s16le", "--rate=8000", "--channels=1"});
        QVERIFY(record.waitForStarted());
        std::thread audio([&] {
            auto next = std::chrono::steady_clock::now();
            for (int i = 0; i < 100; ++i) {  // 4 s
                model.onAudioFrame(toneBlock(i));
                next += std::chrono::milliseconds(40);
                std::this_thread::sleep_until(next);
            }
        });
        while (!audio.joinable() || model.audioOutput() == nullptr) QTest::qWait(10);
        audio.join();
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
        QVERIFY2(last - first > 8000 * 2, qPrintable(QString("tone lasts %1 samples").arg(last - first)));
        double sum = 0;
        int crossings = 0;
        for (int i = first; i <= last; ++i) {
            sum += double(s[i]) * s[i];
            if (i > first && ((s[i - 1] < 0) != (s[i] < 0))) ++crossings;
        }
        const double rms = std::sqrt(sum / (last - first + 1)) / 32768.0;
        const double hz = crossings / 2.0 / ((last - first + 1) / 8000.0);
        QVERIFY2(rms > 0.05, qPrintable(QString("rms %1").arg(rms)));
        QVERIFY2(std::abs(hz - 1000) <= 20, qPrintable(QString("pitch %1 Hz").arg(hz)));
        model.stopPlay();
    }
};

ORV_QTEST_MAIN(TestPlayAudio)
#include "tst_playaudio.moc"
