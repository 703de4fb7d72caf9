// The live players end to end: signed in through SdkManager over the real libraries against the fake cloud, fake
// devices on loopback addresses streaming ffmpeg-made H.264 (and A-law sound), the players ReviewPlayerManager gives
// shown in top-level windows under a virtual X server, and judged as a person would see and hear them: whole-screen
// shots against the reference pictures of tests/tools/yuv_ref.py, the sound server's own output recorded.
// The cases run in order on one signed-in process; each device streams only while its case runs.
#include <QApplication>
#include <QColor>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGridLayout>
#include <QJsonArray>
#include <QMutex>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

#include "real_stack.h"
#include "screen_judge.h"
#include "Manager/ConfigManager.h"
#include "Manager/ReviewPlayerManager.h"
#include "Manager/SdkManager.h"
#include "Player/PlayGL.h"
#include "Player/VideoPlayer.h"
#include "WDevice.h"
#include "Widget/IconButton.h"
#include "orvtest.h"

using namespace screenjudge;

namespace {
const QString kToken = QStringLiteral("TokPlayerE2E-0123456789abcdefgh");
// Device ids of 16 characters or more: a device's first key is its id's first 16.
const QString kD1 = QStringLiteral("PLAYE2E00000000D1");
// A device of two cameras.
const QString kD2 = QStringLiteral("PLAYE2E00000000D2");
// The wall's devices D01 to D25, on 127.0.0.2 to 127.0.0.26, and the colour of each one's box (well apart).
QString wallId(int k) { return QString("PLAYE2E0000000W%1").arg(k + 1, 2, 10, QChar('0')); }
QColor wallColour(int k) {
    return QColor::fromHsv((k * 360 / 25 * 7) % 360, k % 2 ? 255 : 160, k % 3 == 0 ? 255 : k % 3 == 1 ? 200 : 140);
}

// Every log line, from whichever thread logged it.
QMutex g_logMutex;
QStringList g_log;
QtMessageHandler g_previousHandler = nullptr;

void recordLog(QtMsgType type, const QMessageLogContext &context, const QString &text) {
    {
        QMutexLocker lock(&g_logMutex);
        g_log << text;
    }
    if (g_previousHandler) g_previousHandler(type, context, text);
}

int logCount(const QString &needle, const QString &also = QString()) {
    QMutexLocker lock(&g_logMutex);
    int n = 0;
    for (const QString &line : g_log)
        if (line.contains(needle) && (also.isEmpty() || line.contains(also))) ++n;
    return n;
}

QString work() { return QDir::homePath() + "/work"; }

// STILL (a testsrc2 picture held), optionally with a filled box of one colour over its top-left quarter, as H.264;
// also its frame 100 as the views' reference picture (PPM).
bool makeStill(const QString &name, int seconds, const QString &boxColour = QString(), bool withReference = true) {
    const QString dir = work();
    QString filter = "testsrc2=s=1280x720";
    if (!boxColour.isEmpty()) filter += ",drawbox=w=640:h=360:t=fill:c=" + boxColour;
    const QString png = dir + "/" + name + ".png", h264 = dir + "/" + name + ".h264", yuv = dir + "/" + name + ".yuv";
    return ffmpeg({"-f", "lavfi", "-i", filter, "-frames:v", "1", png}) &&
           ffmpeg({"-loop", "1", "-i", png, "-t", QString::number(seconds), "-r", "25", "-pix_fmt", "yuv420p", "-c:v",
                   "libx264", "-bf", "0", "-g", "25", "-f", "h264", h264}) &&
           (!withReference || ffmpeg({"-i", h264, "-frames:v", "101", "-f", "rawvideo", "-pix_fmt", "yuv420p", yuv}) &&
                                  run("python3", {orvtest::sourcePath("tests/tools/yuv_ref.py"), yuv, "1280", "720",
                                                  "100", dir + "/" + name + ".ref.ppm"}));
}

// A fake device on its own loopback address streaming the given files as live.
class Device {
public:
    bool start(const QString &did, const QString &host, const QString &video, const QString &audio = QString(),
               const QStringList &more = {}) {
        m_folder = QDir::homePath() + "/peers/" + did;
        QDir().mkpath(m_folder);
        QFile::remove(m_folder + "/log.jsonl");
        QStringList args{orvtest::sourcePath("tests/peers/fake_device.py"),
                         "--host",
                         host,
                         "--did",
                         did,
                         "--gid",
                         "g1",
                         "--token",
                         kToken,
                         "--log",
                         m_folder + "/log.jsonl",
                         "--deadline",
                         "250",
                         "--stream-video",
                         video,
                         "--video-enc",
                         "2",
                         "--frame-gap",
                         "0.04",
                         "--stream-delay",
                         "0.2"};
        if (!audio.isEmpty())
            args << "--stream-audio" << audio << "--audio-enc"
                 << "2"
                 << "--audio-block"
                 << "320";
        args << more;
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        m_process.start("python3", args);
        return m_process.waitForStarted(5000);
    }
    void stop() {
        if (m_process.state() == QProcess::NotRunning) return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) m_process.kill();
        m_process.waitForFinished(2000);
    }
    ~Device() { stop(); }
    QString log() const { return orvtest::readFile(m_folder + "/log.jsonl"); }
    QString folder() const { return m_folder; }

private:
    QProcess m_process;
    QString m_folder;
};

// The test's own sound server (orvstack.py --pulse): a null sink as the default output, recorded from its monitor.
class Pulse {
public:
    bool start() {
        m_process.start("python3", {orvtest::sourcePath("tests/orvelpro/support/orvstack.py"), "--pulse"});
        if (!m_process.waitForStarted(5000)) return false;
        for (int i = 0; i < 300 && !m_process.canReadLine(); ++i) m_process.waitForReadyRead(100);
        m_runtime = QString::fromLocal8Bit(m_process.readLine()).trimmed();
        return !m_runtime.isEmpty();
    }
    void stop() {
        if (m_process.state() == QProcess::NotRunning) return;
        m_process.terminate();
        if (!m_process.waitForFinished(8000)) m_process.kill();
        m_process.waitForFinished(2000);
    }
    ~Pulse() {
        m_feeder.kill();
        m_feeder.waitForFinished(2000);
        stop();
    }
    QString runtime() const { return m_runtime; }

    // Signed 16-bit mono samples at 8000 Hz written into the default source's pipe in real time, in the background.
    void feedMic(const QString &rawFile) {
        m_feeder.start("python3", {orvtest::sourcePath("tests/orvelpro/support/orvstack.py"), "--feed-mic",
                                   m_runtime + "/mic.fifo", rawFile});
    }

    // Signed 16-bit mono samples at 8000 Hz of what the default sink plays next: `seconds` of them (the recorder's
    // start and its buffering take their own time, so samples are counted, not the clock).
    QByteArray record(int seconds) {
        QProcess rec;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", m_runtime);
        rec.setProcessEnvironment(env);
        rec.start("parec",
                  {"-d", "orvsink.monitor", "--format=s16le", "--rate=8000", "--channels=1", "--latency-msec=20"});
        if (!rec.waitForStarted(5000)) return {};
        QByteArray pcm;
        QElapsedTimer clock;
        clock.start();
        const int wanted = seconds * 8000 * 2;
        while (pcm.size() < wanted && clock.elapsed() < (seconds + 10) * 1000) {
            QTest::qWait(20);
            pcm += rec.readAllStandardOutput();
        }
        rec.terminate();
        rec.waitForFinished(3000);
        return pcm.left(wanted);
    }

private:
    QProcess m_process, m_feeder;
    QString m_runtime;
};

double rms(const QByteArray &pcm, int from = 0, int count = -1) {
    const auto *s = reinterpret_cast<const qint16 *>(pcm.constData());
    const int n = pcm.size() / 2;
    const int end = count < 0 ? n : qMin(n, from + count);
    double sum = 0;
    for (int i = from; i < end; ++i) sum += double(s[i]) * s[i];
    return end > from ? std::sqrt(sum / (end - from)) / 32768.0 : 0.0;
}

// The longest run of 10-ms windows whose RMS is below `floor`, in ms, from sample `from` on.
int longestQuiet(const QByteArray &pcm, int from, double floor) {
    int longest = 0, run = 0;
    for (int i = from; i + 80 <= pcm.size() / 2; i += 80) {
        run = rms(pcm, i, 80) < floor ? run + 10 : 0;
        longest = qMax(longest, run);
    }
    return longest;
}

// sox's "Rough frequency" of 8000-Hz signed 16-bit mono samples.
double roughFrequency(const QByteArray &pcm) {
    const QString file = work() + "/sound.raw";
    orvtest::writeFile(file, pcm);
    QByteArray out;
    if (!run("sox", {"-t", "raw", "-r", "8000", "-e", "signed", "-b", "16", "-c", "1", file, "-n", "stat"}, &out))
        return -1;
    const QRegularExpressionMatch m = QRegularExpression("Rough\\s+frequency:\\s+(\\d+)").match(QString(out));
    return m.hasMatch() ? m.captured(1).toDouble() : -1;
}

// The area of the screen a view shows its picture in.
QRect screenRect(PlayView *view) {
    const QRect r = view->displayRect();
    return QRect(view->mapToGlobal(r.topLeft()), r.size());
}

QString crop(const QString &shot, const QRect &r, const QString &name) {
    const QString out = work() + "/" + name + ".png";
    return run("convert", {shot, "-crop", QString("%1x%2+%3+%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y()),
                           "+repage", out})
               ? out
               : QString();
}

// ImageMagick's PSNR of two pictures of one size, in dB (inf for equal ones).
double psnr(const QString &a, const QString &b) {
    QProcess p;
    p.start("compare", {"-metric", "PSNR", a, b, "null:"});
    p.waitForFinished(60000);
    const QString text = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
    if (text.startsWith("inf")) return 1e9;
    bool ok = false;
    const double value = text.section(' ', 0, 0).toDouble(&ok);
    if (!ok) qWarning() << "compare said" << text;
    return ok ? value : -1;
}

int rateOf(PlayView *view) {
    const QRegularExpressionMatch m = QRegularExpression("(\\d+)").match(view->frameRateText());
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

// The rate label read ten times over two seconds, the middle reading: the label shows the last five intervals, which
// one late picture on a loaded machine moves for a moment.
int medianRate(PlayView *view) {
    QList<int> readings;
    for (int i = 0; i < 10; ++i) {
        readings << rateOf(view);
        QTest::qWait(200);
    }
    std::sort(readings.begin(), readings.end());
    qInfo() << "rate readings" << readings;
    return readings.at(readings.size() / 2);
}

QJsonObject camera(const QString &name) {
    return QJsonObject{{"Device", QJsonObject{{"DevName", name}, {"DevType", 0}}},
                       {"Camera", QJsonObject{{"StreamCount", 1}}}};
}
// The threads of this process now.
int threadCount() { return QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(); }

}  // namespace

// One device streaming into one live player: the device started, its player taken from the registry, the state
// steps it relays recorded. removePlay ends it.
struct LivePane {
    QString id;
    Device device;
    VideoPlayer *player = nullptr;
    QList<int> states;
    QElapsedTimer sinceShown;

    bool start(const QString &did, const QString &host, const QString &video, const QString &audio = QString(),
               const QStringList &more = {}) {
        id = did;
        if (!device.start(did, host, video, audio, more)) return false;
        player = ReviewPlayerManager::instance()->getPlayer(did);
        if (!player) return false;
        QObject::connect(player, &VideoPlayer::sendPlayStateChange, player, [this](QString from, win::PlayStatus s) {
            if (from != id) return;
            states << int(s);
            if (s == win::PlayStatusStarted) sinceShown.start();
        });
        return true;
    }
    bool shown() const { return states.contains(int(win::PlayStatusStarted)); }
    PlayGL *view() const { return player ? player->getMainView() : nullptr; }
    void remove() {
        ReviewPlayerManager::instance()->removePlay(id);
        player = nullptr;
    }
};

class PlayerE2E : public QObject {
    Q_OBJECT

    realstack::Cloud m_cloud{470};
    Pulse m_pulse;
    bool m_soundServer = qgetenv("ORV_NO_SOUND_SERVER").isEmpty();

    // A top-level window of the given size at the screen's corner.
    static QWidget *window(const QSize &size) {
        auto *window = new QWidget;
        window->setFixedSize(size);
        window->move(0, 0);
        return window;
    }
    static QWidget *paneWindow(VideoPlayer *player, const QSize &size) {
        QWidget *w = window(size);
        auto *layout = new QVBoxLayout(w);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(player);
        w->show();
        return w;
    }

    // D1 streaming the files in a 1280x720 window, played until its first picture; the steps come within 5 s once
    // the library has linked to the device (it announces itself once a second).
    void playD1(LivePane &pane, std::unique_ptr<QWidget> &holder, const QString &video,
                const QString &audio = QString(), const QStringList &more = {}) {
        QVERIFY(pane.start(kD1, "127.0.0.2", video, audio, more));
        holder.reset(paneWindow(pane.player, QSize(1280, 720)));
        QVERIFY(QTest::qWaitForWindowExposed(holder.get()));
        QVERIFY(pane.player->startPlay());
        QTRY_VERIFY_WITH_TIMEOUT(pane.states.size() >= 3, 20000);
        QCOMPARE(pane.states.mid(0, 3), QList<int>({1, 4, 2}));
        QVERIFY(pane.view());
    }

private slots:
    void initTestCase() {
        g_previousHandler = qInstallMessageHandler(recordLog);
        QDir().mkpath(work());
        // The sound server comes first: Qt's sound back end connects once, when it is first used. Without one the
        // process's own runtime folder has none.
        if (m_soundServer) {
            QVERIFY(m_pulse.start());
            qputenv("XDG_RUNTIME_DIR", m_pulse.runtime().toLocal8Bit());
        }
        QVERIFY(makeStill("still", 40));
        QVERIFY(ffmpeg({"-f", "lavfi", "-i", "sine=f=1000:r=8000", "-t", "40", "-f", "alaw", work() + "/tone.al"}));
        QVERIFY(ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=1280x720:r=25", "-t", "20", "-pix_fmt", "yuv420p", "-c:v",
                        "libx264", "-bf", "0", "-g", "25", "-f", "h264", work() + "/moving.h264"}));

        QVERIFY(m_cloud.start());
        // D1 decodes A-law ring tones (ability 2), so it is talked to in A-law. The library asks a device it reaches
        // on the LAN for its items itself, so D1 answers that question with the same Camera item.
        QJsonObject one = camera("D1");
        const QJsonObject d1Camera{{"CamId", 0}, {"StreamCount", 1}, {"RingToneDecAbility", 2}};
        one["Camera"] = d1Camera;
        QJsonObject devices{{kD1, one}};
        const QJsonObject items{{"Camera", QJsonObject{{"Sign", "1"}, {"CamList", QJsonArray{d1Camera}}}}};
        orvtest::writeFile(work() + "/d1-commands.json",
                           QJsonDocument(QJsonArray{QJsonObject{{"method", "331C"}, {"body", items}}}).toJson());
        QJsonObject two = camera("D2");
        two["cameras"] = 2;
        devices[kD2] = two;
        for (int k = 0; k < 25; ++k) devices[wallId(k)] = camera(QString("D%1").arg(k + 1, 2, 10, QChar('0')));
        const QJsonObject account{
            {"user", QJsonObject{{"id", "U"}, {"account", "player@e2e.test"}, {"password", "PW-player-5521"}}},
            {"owners", QJsonArray{QJsonObject{{"id", "U"}, {"nickname", "Owner"}}}},
            {"groups", QJsonArray{QJsonObject{{"id", "g1"},
                                              {"owner", "U"},
                                              {"members", QJsonArray{"U"}},
                                              {"devices", QJsonArray::fromStringList(devices.keys())}}}},
            {"devices", devices}};
        const QString file = work() + "/account.json";
        orvtest::writeFile(file, QJsonDocument(account).toJson());
        QVERIFY(m_cloud.scriptAccount(file, kToken));
        m_cloud.pointAtIt();
        ConfigManager::instance()->setVideoFillMode(1);
        SdkManager::instance()->initSdk();
        // The library takes a sign-in once its link to the cloud is up (server status 2).
        QTRY_VERIFY_WITH_TIMEOUT(logCount(QString::fromUtf8("服务状态发生改变 2")) > 0, 20000);
        QSignalSpy finished(SdkManager::instance(), &SdkManager::sendLoginFinished);
        SdkManager::instance()->userLogin("player@e2e.test", "PW-player-5521");
        QTRY_VERIFY_WITH_TIMEOUT(finished.count() >= 1, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(m_cloud.methods().contains("371A"), 15000);
    }

    void cleanupTestCase() {
        SdkManager::uninitSdk();
        m_cloud.stop();
        m_pulse.stop();
    }

    // One live pane against ffmpeg: the status steps, the log, the picture by PSNR, the overlay's size and rate;
    // then D1 switches to moving pictures, and two shots a second apart differ over the pane.
    void livePane() {
        LivePane pane;
        std::unique_ptr<QWidget> holder;
        playD1(pane, holder, work() + "/still.h264");
        QCOMPARE(logCount(QString::fromUtf8("开始点播实时视频"), kD1), 1);
        QCOMPARE(logCount(QString::fromUtf8("开始显示视频画面"), kD1), 1);
        PlayGL *view = pane.view();
        QTest::qWait(qMax<qint64>(0, 2000 - pane.sinceShown.elapsed()));
        const QString shot = screenShot("live");
        QVERIFY(!shot.isEmpty());
        const QRect area = screenRect(view);
        QCOMPARE(area.size(), QSize(1280, 720));
        const double db = psnr(crop(shot, area, "live-pane"), work() + "/still.ref.ppm");
        qInfo() << "live pane PSNR" << db << "dB";
        QVERIFY2(db >= 35, qPrintable(QString("PSNR %1 dB").arg(db)));
        QCOMPARE(view->resolutionText(), QString("1280*720"));
        QTest::qWait(qMax<qint64>(0, 5000 - pane.sinceShown.elapsed()));
        const int rate = medianRate(view);
        QVERIFY2(rate >= 24 && rate <= 26, qPrintable(QString::number(rate)));
        pane.remove();
        QTRY_VERIFY_WITH_TIMEOUT(pane.device.log().contains("\"211E\""), 10000);
        // The next D1 takes the same address.
        pane.device.stop();

        // Moving pictures.
        LivePane moving;
        playD1(moving, holder, work() + "/moving.h264");
        QTest::qWait(1000);
        const QString first = screenShot("moving-1");
        QTest::qWait(1000);
        const QString second = screenShot("moving-2");
        const double mad = meanDifference(first, second, screenRect(moving.view()));
        qInfo() << "moving pane difference" << mad;
        QVERIFY2(mad > 1.0 / 255, qPrintable(QString::number(mad)));
        moving.remove();
    }

    // Sound: muted by default nothing reaches the sink; opened, the tone plays without gaps, once initialised.
    void sound() {
        if (!m_soundServer) QSKIP("this run has no sound server");
        LivePane pane;
        std::unique_ptr<QWidget> holder;
        playD1(pane, holder, work() + "/still.h264", work() + "/tone.al");
        QVERIFY(!pane.player->isSoundOpen());
        const QByteArray muted = m_pulse.record(5);
        QCOMPARE(muted.size(), 8000 * 2 * 5);
        QVERIFY2(rms(muted) < 0.001, qPrintable(QString::number(rms(muted))));
        QVERIFY(pane.player->setSoundOpen(true));
        const QByteArray sound = m_pulse.record(20);
        QCOMPARE(sound.size(), 8000 * 2 * 20);
        pane.remove();
        // sox's rough figure for a 1000-Hz tone at 8000 Hz is itself off by some 26 Hz: the played tone is judged
        // against sox's figure for the source.
        QByteArray source;
        QVERIFY(run(
            "sox",
            {"-t", "al", "-r", "8000", "-c", "1", work() + "/tone.al", "-t", "raw", "-e", "signed", "-b", "16", "-"},
            &source));
        const double expected = roughFrequency(source.left(8000 * 2 * 20));
        const double frequency = roughFrequency(sound);
        const int quiet = longestQuiet(sound, 8000, 0.001);
        qInfo() << "sound" << frequency << "Hz (source" << expected << "Hz), RMS" << rms(sound) << "longest quiet"
                << quiet << "ms";
        QVERIFY2(std::abs(frequency - expected) <= 20, qPrintable(QString::number(frequency)));
        QVERIFY2(quiet < 200, qPrintable(QString("%1 ms quiet").arg(quiet)));
        QCOMPARE(logCount(QString::fromUtf8("成功打开音频设备")), 1);
        QCOMPARE(logCount("init audio finished"), 1);
        // The library's noise suppression takes a steady tone for noise and lowers it by some 20 dB within a
        // second, so the level the tone left with is not the level heard.
        QEXPECT_FAIL("", "the library's noise suppression lowers a steady tone by some 20 dB", Continue);
        QVERIFY2(rms(sound) > 0.05, qPrintable(QString::number(rms(sound))));
    }

    // Talk: 10 s of a 440-Hz tone at the microphone reach the device's talk sink whole, as A-law.
    void talk() {
        if (!m_soundServer) QSKIP("this run has no sound server");
        LivePane pane;
        std::unique_ptr<QWidget> holder;
        const QString sink = work() + "/talk.al";
        QFile::remove(sink);
        playD1(pane, holder, work() + "/still.h264", QString(),
               {"--talk-out", sink, "--commands", work() + "/d1-commands.json"});
        QList<QPair<QString, bool>> talks;
        connect(pane.player, &VideoPlayer::sendTalkStateChange, this,
                [&](QString id, bool talking) { talks << qMakePair(id, talking); });
        const QString mic = work() + "/mic.raw";
        QVERIFY(run("sox", {"-n", "-r", "8000", "-c", "1", "-b", "16", "-e", "signed", "-t", "raw", mic, "synth", "10",
                            "sine", "440"}));
        // The codec follows the device's ring-tone ability: A-law for D1.
        QTRY_COMPARE_WITH_TIMEOUT(WDevice(kD1.toStdString()).getRingToneDecAbility(), 2, 20000);
        // The microphone is already speaking when the talk opens it, as a person's would be.
        m_pulse.feedMic(mic);
        QTest::qWait(100);
        QVERIFY(pane.player->startTalk());
        QTRY_VERIFY_WITH_TIMEOUT(talks.contains(qMakePair(kD1, true)), 5000);
        QTest::qWait(10000);
        QVERIFY(pane.player->stopTalk());
        QTRY_VERIFY_WITH_TIMEOUT(talks.contains(qMakePair(kD1, false)), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(pane.device.log().contains("talk_closed"), 10000);
        const qint64 size = QFileInfo(sink).size();
        qInfo() << "talk sink" << size << "bytes";
        QVERIFY2(qAbs(size - 80000) <= 4000, qPrintable(QString::number(size)));
        QByteArray heard, sent;
        QVERIFY(run("sox", {"-t", "al", "-r", "8000", "-c", "1", sink, "-t", "raw", "-e", "signed", "-b", "16", "-"},
                    &heard));
        QVERIFY(run("cat", {mic}, &sent));
        const double frequency = roughFrequency(heard), expected = roughFrequency(sent);
        QVERIFY2(std::abs(frequency - expected) <= 10,
                 qPrintable(QString("%1 against %2").arg(frequency).arg(expected)));
        pane.remove();
    }

    // As a person uses it: D2's two cameras, camera 1 in the picture-in-picture pane; the switch button swaps the
    // pictures and back, the picture-in-picture button closes the pane.
    void pictureInPicture() {
        QVERIFY(makeStill("still7", 30, wallColour(7).name()));
        // The player learns its cameras when made: the device's Camera item comes first.
        QTRY_COMPARE_WITH_TIMEOUT(WDevice(kD2.toStdString()).getCameraCount(), 2, 20000);
        LivePane pane;
        QVERIFY(pane.start(kD2, "127.0.0.3", work() + "/still.h264", QString(),
                           {"--stream-video-1", work() + "/still7.h264"}));
        VideoPlayer *player = pane.player;
        std::unique_ptr<QWidget> holder(paneWindow(player, QSize(960, 540)));
        QVERIFY(QTest::qWaitForWindowExposed(holder.get()));
        QVERIFY(player->startPlay());
        QTRY_VERIFY_WITH_TIMEOUT(pane.shown(), 20000);
        QVERIFY(player->pipPane() && player->pipPane()->isVisible());
        QCOMPARE(player->pipPane()->geometry(), QRect(630, 340, 320, 180));
        const QList<QPoint> buttons{player->pipButton()->pos(), player->switchButton()->pos()};
        QVERIFY2(buttons.contains(QPoint(926, 30)) && buttons.contains(QPoint(892, 30)),
                 qPrintable(QString("%1,%2 %3,%4")
                                .arg(buttons[0].x())
                                .arg(buttons[0].y())
                                .arg(buttons[1].x())
                                .arg(buttons[1].y())));
        QCOMPARE(player->cameraViews().size(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(player->cameraViews().at(1)->resolutionText(), QString("1280*720"), 20000);
        QTest::qWait(1000);

        // The big area less the pane, the buttons and the overlay's corner, against a reference of the same size.
        const QRect big(QPoint(0, 60), QSize(620, 270));
        // Polled: a click's swap reaches the screen at the next pictures, later on a loaded machine.
        auto bigMatches = [&](const QString &shotName, const QString &reference) {
            const QString small = work() + "/" + reference + ".960.png";
            if (!QFile::exists(small) &&
                !run("convert", {work() + "/" + reference + ".ref.ppm", "-resize", "960x540!", small}))
                return -1.0;
            const QString croppedSmall = crop(small, big, reference + ".960.crop");
            QElapsedTimer clock;
            clock.start();
            double db = -1;
            do {
                const QString shot = screenShot(shotName);
                const QRect area(player->mapToGlobal(big.topLeft()), big.size());
                db = psnr(crop(shot, area, shotName + "-big"), croppedSmall);
            } while (db < 30 && clock.elapsed() < 10000 && (QTest::qWait(300), true));
            return db;
        };
        const QString first = screenShot("pip");
        const QRect inset(player->pipPane()->mapToGlobal(QPoint(20, 22)), QSize(120, 56));
        const QColor seen = meanColour(first, inset);
        QVERIFY2(distance(seen, shownColour(wallColour(7))) < 40, qPrintable(seen.name()));
        double db = bigMatches("pip-camera0", "still");
        QVERIFY2(db >= 30, qPrintable(QString("camera 0 in the big area: %1 dB").arg(db)));

        auto click = [&](QWidget *button) {
            const QPoint at = button->mapToGlobal(button->rect().center());
            QVERIFY(run("xdotool",
                        {"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()), "click", "1"}));
        };
        click(player->switchButton());
        db = bigMatches("pip-switched", "still7");
        QVERIFY2(db >= 30, qPrintable(QString("camera 1 in the big area: %1 dB").arg(db)));
        click(player->switchButton());
        db = bigMatches("pip-switched-back", "still");
        QVERIFY2(db >= 30, qPrintable(QString("camera 0 back in the big area: %1 dB").arg(db)));
        click(player->pipButton());
        QTRY_VERIFY(!player->pipPane() || !player->pipPane()->isVisible());
        db = bigMatches("pip-closed", "still");
        QVERIFY2(db >= 30, qPrintable(QString("camera 0 after closing: %1 dB").arg(db)));
        pane.remove();
    }

    // No sound server at all: opening sound says the output can't play the format, once, and pictures go on.
    void noSoundServer() {
        if (m_soundServer) QSKIP("this run has a sound server");
        LivePane pane;
        std::unique_ptr<QWidget> holder;
        playD1(pane, holder, work() + "/still.h264", work() + "/tone.al");
        QVERIFY(pane.player->setSoundOpen(true));
        const QString text = QString::fromUtf8("输出设备不支持该格式，不能播放音频");
        QTRY_COMPARE_WITH_TIMEOUT(logCount(text), 1, 10000);
        QTest::qWait(3000);
        QCOMPARE(logCount(text), 1);
        QVERIFY2(medianRate(pane.view()) >= 24, qPrintable(pane.view()->frameRateText()));
        QVERIFY(!pane.states.mid(3).contains(int(win::PlayStatusStopped)));
        pane.remove();
    }

    // 25 at once: a 5x5 wall of D01 to D25, device k's box of colour k; every pane shows its own device and a
    // rate; removing them all closes every stream and gives the threads back.
    void wall() {
        for (int k = 0; k < 25; ++k) {
            if (QFile::exists(work() + QString("/still%1.h264").arg(k))) continue;
            QVERIFY(makeStill(QString("still%1").arg(k), 15, wallColour(k).name(), false));
        }
        const int threadsBefore = threadCount();
        std::unique_ptr<QWidget> wall(window(QSize(1920, 1080)));
        auto *grid = new QGridLayout(wall.get());
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setSpacing(0);
        std::vector<std::unique_ptr<LivePane>> panes;
        for (int k = 0; k < 25; ++k) {
            panes.push_back(std::make_unique<LivePane>());
            QVERIFY(panes.back()->start(wallId(k), QString("127.0.0.%1").arg(k + 2),
                                        work() + QString("/still%1.h264").arg(k)));
            grid->addWidget(panes.back()->player, k / 5, k % 5);
        }
        wall->show();
        QVERIFY(QTest::qWaitForWindowExposed(wall.get()));
        for (auto &pane : panes) QVERIFY(pane->player->startPlay());
        for (auto &pane : panes) QTRY_VERIFY2_WITH_TIMEOUT(pane->shown(), qPrintable(pane->id), 40000);
        // Every pane's rate measured over pictures of its own stream.
        QTest::qWait(2000);
        const QString shot = screenShot("wall");
        QVERIFY(!shot.isEmpty());
        for (int k = 0; k < 25; ++k) {
            const QRect area = screenRect(panes[k]->view());
            // The box: the top-left quarter of the picture, less a margin for the overlay and the edges.
            const QRect box(area.x() + area.width() / 16, area.y() + area.height() / 8, area.width() * 3 / 8,
                            area.height() * 5 / 16);
            const QColor seen = meanColour(shot, box);
            int nearest = 0;
            for (int j = 1; j < 25; ++j)
                if (distance(seen, shownColour(wallColour(j))) < distance(seen, shownColour(wallColour(nearest))))
                    nearest = j;
            QVERIFY2(nearest == k,
                     qPrintable(QString("pane %1 shows %2 (nearest %3)").arg(k).arg(seen.name()).arg(nearest)));
            QVERIFY2(rateOf(panes[k]->view()) > 0, qPrintable(panes[k]->id));
        }
        for (auto &pane : panes) pane->remove();
        for (auto &pane : panes)
            QTRY_VERIFY2_WITH_TIMEOUT(pane->device.log().contains("\"211E\""), qPrintable(pane->id), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(threadCount(), threadsBefore, 10000);
    }
};

QTEST_MAIN(PlayerE2E)
#include "player_e2e.moc"
