// The voice-call popup over the real libraries, in process: a signed-in account whose camera D1 (a fake device on its
// own loopback address, streaming moving pictures) calls through a pushed event notice; the call accepted, its video
// moving, ended from the card; a second call left ringing is refused at the device after 15 s.
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QProcess>

#include "Player/PlayGL.h"
#include "Player/VideoPlayer.h"
#include "Widget/IconButton.h"
#include "Widget/IconLabel.h"
#include "Widget/VoiceCallToolButton.h"
#include "Window/VoiceCallItemWidget.h"
#include "Window/VoiceCallPopup.h"
#include "e2e_signin.h"
#include "orvtest.h"
#include "real_stack.h"

namespace {
const QString kToken = QStringLiteral("TokVoiceCall-0123456789abcdefghij");
const QColor kSnapshot(40, 170, 90);

// The fake device D1 on 127.0.0.2, streaming a file as its live stream; its log of what it received.
class Device {
public:
    bool start(const QString &video, const QString &commands, const QString &picture) {
        m_folder = QDir::homePath() + "/peers/D1";
        QDir().mkpath(m_folder);
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        m_process.start("python3", {orvtest::sourcePath("tests/peers/fake_device.py"), "--host", "127.0.0.2", "--did",
                                    "D1", "--gid", "g1", "--token", kToken, "--log", m_folder + "/log.jsonl",
                                    "--deadline", "250", "--stream-video", video, "--video-enc", "2", "--frame-gap",
                                    "0.04", "--commands", commands, "--announce-when", announceFile(), "--picture", picture});
        return m_process.waitForStarted(5000);
    }
    // The device announces itself once this file exists: after the program has loaded the account, so that it
    // knows the device's group when the device answers.
    QString announceFile() const { return m_folder + "/announce"; }
    void announce() { orvtest::writeFile(announceFile(), "1"); }
    void stop() {
        if (m_process.state() == QProcess::NotRunning) return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) m_process.kill();
    }
    QString log() const { return orvtest::readFile(m_folder + "/log.jsonl"); }
    // What the device received, in order: "34F8 <Status>" for each call status, "open" for each live-stream open,
    // "close" for each close.
    QStringList received() const {
        QStringList out;
        for (const QString &line : orvtest::readFile(m_folder + "/log.jsonl").split('\n')) {
            const QJsonObject r = QJsonDocument::fromJson(line.toUtf8()).object();
            const QString method = r.value("recv").toString();
            if (method == "34F8")
                out << "34F8 " + r.value("message").toObject().value("BODY").toObject().value("Status").toVariant()
                                     .toString();
            else if (method == "2110")
                out << "open";
            else if (method == "211E")
                out << "close";
        }
        return out;
    }

private:
    QProcess m_process;
    QString m_folder;
};

// Mean absolute difference of two pictures of one size over their samples, from 0 to 1.
double meanDifference(const QImage &a, const QImage &b) {
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    if (x.size() != y.size() || x.isNull()) return 0;
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const QRgb *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const QRgb *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            sum += qAbs(qRed(p[col]) - qRed(q[col])) + qAbs(qGreen(p[col]) - qGreen(q[col])) +
                   qAbs(qBlue(p[col]) - qBlue(q[col]));
    }
    return sum / (3.0 * 255 * x.width() * x.height());
}
}  // namespace

class TestVoiceCallE2e : public QObject {
    Q_OBJECT
private:
    realstack::Cloud m_cloud;
    Device m_device;
    QTranslator m_translator;
    MainObject *m_main = nullptr;
    int m_seq = 7100;

    MainWindow *window() const { return m_main ? m_main->mainWindow() : nullptr; }

    bool pushCall() {
        const QJsonObject notice{
            {"GID", "g1"},
            {"DID", "D1"},
            {"EventInfo", QJsonObject{{"AIIoTType", 0}, {"AIIoTID", "0"}, {"EventID", 103401},
                                      {"Time", QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss")},
                                      {"CloudEid", QString("call%1").arg(m_seq)}}}};
        return m_cloud.control({{"push", QJsonObject{{"class", 0x37}, {"cmd", 0x40}, {"seqid", m_seq++},
                                                     {"body", notice}}}})
            .value("ok")
            .toBool();
    }

private slots:
    void initTestCase() {
        realstack::LogLines::install();
        const QString video = QDir::homePath() + "/moving.h264";
        QCOMPARE(QProcess::execute("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=640x480:r=25", "-t",
                                              "30", "-pix_fmt", "yuv420p", "-c:v", "libx264", "-bf", "0", "-g", "25",
                                              "-f", "h264", video}),
                 0);
        // The library asks a device it reaches on the LAN for its items itself: D1 answers with its Camera item.
        const QJsonObject camera{{"CamId", 0}, {"StreamCount", 1}};
        const QString commands = QDir::homePath() + "/d1-commands.json";
        orvtest::writeFile(commands,
                           QJsonDocument(QJsonArray{QJsonObject{
                                             {"method", "331C"},
                                             {"body", QJsonObject{{"Camera", QJsonObject{{"Sign", "1"},
                                                                                         {"CamList", QJsonArray{camera}}}}}}}})
                               .toJson());
        QVERIFY(m_cloud.start());
        // D1's current picture, asked for when it calls: one plain colour.
        const QString picture = QDir::homePath() + "/d1-now.jpg";
        QImage now(640, 480, QImage::Format_RGB32);
        now.fill(kSnapshot);
        QVERIFY(now.save(picture, "JPG"));
        QVERIFY(m_device.start(video, commands, picture));
        m_main = e2esignin::signIn(m_cloud, m_translator, orvtest::sourcePath("tests/fixtures/orvelpro/account_alarm.json"),
                                   kToken, "alarm@orvel.test", "Pw_alarm7", "D2", "Back yard");
        QVERIFY(e2esignin::signedIn(m_main));
        m_device.announce();
        // Linked: the device took the program's link request.
        QTRY_VERIFY_WITH_TIMEOUT(m_device.log().contains("\"recv\":\"3114\""), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(window()->popupsAllowed(), 15000);
    }

    void cleanupTestCase() {
        delete m_main;
        m_main = nullptr;
        SdkManager::uninitSdk();
        m_device.stop();
        m_cloud.stop();
    }

    // One ringing card with D1's name; accepted, the device is told and its stream opens, the card's video moves;
    // the end-call button tells the device, closes the stream and hides the popup.
    void acceptAndEnd() {
        QVERIFY(pushCall());
        VoiceCallPopup *popup = window()->voiceCallPopup();
        QVERIFY(popup);
        QTRY_VERIFY_WITH_TIMEOUT(popup->isVisible() && popup->callCount() == 1, 10000);
        VoiceCallItemWidget *card = popup->callItem("D1");
        QVERIFY(card);
        QCOMPARE(card->nameLabel()->text(), QString("Shop door"));
        QVERIFY(card->ringTimer()->isActive());
        // The device's current picture on the ringing card.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const QImage shown = card->pictureLabel()->iconPixmap().toImage();
                if (shown.isNull()) return false;
                const QColor c = shown.pixelColor(shown.rect().center());
                return qAbs(c.red() - kSnapshot.red()) <= 16 && qAbs(c.green() - kSnapshot.green()) <= 16 &&
                       qAbs(c.blue() - kSnapshot.blue()) <= 16;
            }(),
            10000);
        orvtest::shot(window(), "call_ringing");

        QTest::mouseClick(card->acceptButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(m_device.received().contains("34F8 1"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(m_device.received().contains("open"), 10000);
        QVERIFY(!card->ringTimer()->isActive());
        QTRY_VERIFY_WITH_TIMEOUT(card->player() && card->player()->getMainView() &&
                                     card->player()->getPlayStatus() == win::PlayStatusPlaying,
                                 15000);
        QTest::qWait(500);
        const QImage first = card->player()->getMainView()->grabFramebuffer();
        orvtest::shot(window(), "call_accepted");
        QTest::qWait(1000);
        const QImage second = card->player()->getMainView()->grabFramebuffer();
        const double moved = meanDifference(first, second);
        QVERIFY2(moved > 1.0 / 255, qPrintable(QString::number(moved)));

        QTest::mouseClick(card->closeButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(m_device.received().contains("34F8 0"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(m_device.received().contains("close"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!popup->isVisible(), 5000);
        QCOMPARE(popup->callCount(), 0);
    }

    // A call nobody answers is refused at the device 15 s after it came.
    void unansweredCallIsRefused() {
        const int before = m_device.received().count("34F8 0");
        QVERIFY(pushCall());
        VoiceCallPopup *popup = window()->voiceCallPopup();
        QTRY_VERIFY_WITH_TIMEOUT(popup->callCount() == 1, 10000);
        QElapsedTimer clock;
        clock.start();
        QTRY_VERIFY_WITH_TIMEOUT(m_device.received().count("34F8 0") > before, 20000);
        const qint64 took = clock.elapsed();
        QVERIFY2(took >= 14000 && took <= 16500, qPrintable(QString::number(took)));
        QTRY_VERIFY_WITH_TIMEOUT(!popup->isVisible() && popup->callCount() == 0, 5000);
    }
};

ORV_QTEST_MAIN(TestVoiceCallE2e)
#include "tst_voicecall_e2e.moc"
