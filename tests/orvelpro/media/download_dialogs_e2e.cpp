// The time-span download as a person makes it, over the real libraries: signed in at the fake cloud, the fake device
// D1 records today from T0 - 30 s to T0 + 90 s (1280x720 25-fps H.264). The time-span dialog opens at the day's first
// recording with its end an hour later; the end is set to T0 + 30 s and OK clicked; the span goes to the download
// manager as the playback page hands it; the details dialog shows the row waiting (or, before the library knows the
// length, with an unknown total), then with its seconds of 60 and a rising bar, and drops it when the finished task
// is removed; the MP4 lasts 60 s and decodes silently.
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>

#include "../Widget/kittest.h"
#include "Dialog/DownloadDetailsDialog.h"
#include "Dialog/DownloadDetailsItemWidget.h"
#include "Dialog/GeneralVideoDownloadDialog.h"
#include "Info/DeviceInfo.h"
#include "Info/MediaDownloadInfo.h"
#include "Manager/ConfigManager.h"
#include "Manager/DeviceManager.h"
#include "Manager/MediaVideoDownloadManager.h"
#include "Manager/RecordPlayVideoManager.h"
#include "Manager/SdkManager.h"
#include "ModalDriver.h"
#include "Widget/TimeSelectEdit.h"
#include "media_stack.h"
#include "orvtest.h"
#include "real_stack.h"

namespace {

const QString kToken = QStringLiteral("TokDownloadDialogsE2E-0123456789ab");
const QString kD1 = QStringLiteral("DLGE2E000000000D1");

MediaVideoDownloadManager *manager() { return MediaVideoDownloadManager::instance(); }
QString work() { return QDir::homePath() + "/download-dialogs"; }

// Today, and T0 far enough from midnight that the recording and an hour after its start stay in the day.
const QDate kToday = QDate::currentDate();
QDateTime t0() {
    const QTime now = QTime::currentTime();
    const QTime t = now < QTime(0, 15) ? QTime(0, 5) : qMin(now.addSecs(-600), QTime(22, 0));
    return QDateTime(kToday, QTime(t.hour(), t.minute(), t.second()));
}
const QDateTime kT0 = t0();

QString run(const QString &program, const QStringList &args, QString *errors, int timeoutMs = 120000) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
    }
    *errors = QString::fromUtf8(p.readAllStandardError()).trimmed();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

}  // namespace

class TestDownloadDialogsStack : public QObject {
    Q_OBJECT

    realstack::Cloud m_cloud{400};
    QProcess m_device;

    bool startDevice() {
        const QString folder = work() + "/d1";
        QDir().mkpath(folder);
        const QJsonArray files{QJsonObject{
            {"SrcTime", kT0.addSecs(-30).toString("yyyy-MM-dd hh:mm:ss")}, {"Duration", 120}}};
        const QJsonArray commands{
            QJsonObject{{"method", "347C"}, {"body", QJsonObject{{"Files", files}}}},
            QJsonObject{{"method", "344E"},
                        {"body", QJsonObject{{"StorageAbility", 1}, {"TotalSize", 64000}, {"FreeSize", 32000},
                                             {"CardStatus", 0}}}}};
        orvtest::writeFile(folder + "/commands.json", QJsonDocument(commands).toJson());
        m_device.setProcessChannelMode(QProcess::ForwardedChannels);
        // The record stream runs the source over and over for the recording's 120 s of stamps, about four times
        // faster than real time.
        m_device.start("python3", {orvtest::sourcePath("tests/peers/fake_device.py"), "--host", "127.0.0.2", "--did",
                                   kD1, "--gid", "g1", "--token", kToken, "--log", folder + "/log.jsonl", "--deadline",
                                   "400", "--stream-video", work() + "/hd.h264", "--video-enc", "2",
                                   "--record-seconds", "120", "--frame-gap", "0.01", "--stream-delay", "0.2",
                                   "--commands", folder + "/commands.json"});
        return m_device.waitForStarted(5000);
    }

    // Today's recording in the record data manager, asked again until the device's answer is in.
    bool dayCached() {
        RecordPlayVideoManager *records = RecordPlayVideoManager::instance();
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 60000) {
            if (DeviceInfo *d = DeviceManager::instance()->getDeviceInfo(kD1)) {
                if (d->isOnline() && d->hasNoStorage()) d->requestTFCardInfo();
                if (!d->hasNoStorage()) records->updateRecordVideo(kD1, QDateTime(kToday, QTime(0, 0)));
            }
            QTest::qWait(2000);
            if (records->getRecordVideoList(kD1, kToday).size() == 1) return true;
        }
        return false;
    }

private slots:
    void initTestCase() {
        kittest::setLanguage("en");
        QVERIFY(QDir().mkpath(work()));
        QString errors;
        run("ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25", "-t",
                       "4", "-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "ultrafast", "-bf", "0", "-g", "25",
                       "-f", "h264", work() + "/hd.h264"},
            &errors);
        QVERIFY2(errors.isEmpty(), qPrintable(errors));
        QVERIFY(mediastack::signIn(m_cloud, kD1, kToken));
        QTRY_VERIFY_WITH_TIMEOUT(DeviceManager::instance()->getDeviceInfo(kD1), 20000);
        QVERIFY(startDevice());
        QTRY_VERIFY_WITH_TIMEOUT(DeviceManager::instance()->getDeviceInfo(kD1) &&
                                     DeviceManager::instance()->getDeviceInfo(kD1)->isOnline(),
                                 30000);
        QVERIFY(dayCached());
    }

    void cleanupTestCase() {
        for (MediaDownloadInfo *t : manager()->getTaskList()) manager()->removeTask(t->getId());
        SdkManager::uninitSdk();
        m_device.terminate();
        if (!m_device.waitForFinished(5000)) m_device.kill();
        m_cloud.stop();
    }

    void spanDownloadAndItsDetails() {
        const QString out = work() + "/out";
        QVERIFY(QDir().mkpath(out));

        // The span, chosen in the dialog and accepted with its OK button.
        ConfigManager::instance()->setRecordDownloadPath(out);
        GeneralVideoDownloadDialog chooser(kD1, kToday);
        QCOMPARE(chooser.getStartDateTime(), kT0.addSecs(-30));
        QCOMPARE(chooser.getEndDateTime(), kT0.addSecs(-30 + 3600));
        chooser.endEdit()->setTime(kT0.addSecs(30).time());
        bool shot = false;
        orvtest::onModal([&](QWidget *w) {
            shot = !orvtest::shot(w, "time_span_dialog").isEmpty();
            QTest::mouseClick(w->findChild<QPushButton *>("okBtn"), Qt::LeftButton);
        });
        QCOMPARE(chooser.exec(), 1);
        QVERIFY(shot);
        QCOMPARE(chooser.getEndDateTime(), kT0.addSecs(30));
        QCOMPARE(chooser.getFilePath(), out);

        QSignalSpy added(manager(), &MediaVideoDownloadManager::sendAddDownloadTask);
        manager()->addDownloadGeneral(kD1, chooser.getStartDateTime(), chooser.getEndDateTime(),
                                      chooser.getFilePath());
        QCOMPARE(added.count(), 1);
        const int id = added.at(0).at(0).toInt();
        // Opened once the download is under way, as from the playback page's details button.
        DownloadDetailsDialog details;
        details.show();
        QVERIFY(QTest::qWaitForWindowExposed(&details));
        QVERIFY(details.row(id));

        // The row as it goes: waiting or its seconds of the 60, the bar never falling, until the row is gone.
        const QRegularExpression downloaded("^Downloaded (\\d+)\\(s\\)/Total 60\\(s\\)$");
        QStringList texts;
        QList<int> bars;
        QElapsedTimer clock;
        clock.start();
        bool shownRunning = false;
        while (details.row(id) && clock.elapsed() < 180000) {
            DownloadDetailsItemWidget *row = details.row(id);
            const QString text = row->statusLabel()->text();
            if (texts.isEmpty() || texts.last() != text) texts << text;
            bars << row->progressBar()->value();
            if (!shownRunning && downloaded.match(text).hasMatch() && row->progressBar()->value() >= 10000)
                shownRunning = !orvtest::shot(&details, "download_details_running").isEmpty();
            QTest::qWait(50);
        }
        qInfo() << "row texts" << texts;
        QVERIFY2(!details.row(id), "the finished task's row stays");
        QVERIFY(manager()->getTask(id) == nullptr);
        QVERIFY(shownRunning);
        // A task that started before the library told its length shows the unknown total, and only then.
        bool known = false;
        for (const QString &text : texts) {
            known = known || downloaded.match(text).hasMatch();
            const bool early = !known && (text == "Waiting to Download" || text == "Downloaded 0(s)/total (unknown)");
            QVERIFY2(early || downloaded.match(text).hasMatch(), qPrintable(texts.join(", ")));
        }
        QVERIFY(known);
        for (int i = 1; i < bars.size(); ++i) QVERIFY2(bars[i] >= bars[i - 1], "the bar fell back");
        QVERIFY(bars.last() > bars.first());

        const QStringList mp4s = QDir(out).entryList({"*.mp4"}, QDir::Files);
        QCOMPARE(mp4s.size(), 1);
        const QString file = out + "/" + mp4s.first();
        QString errors;
        const QString probe = run("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                              "stream=codec_name,width,height:format=duration", "-of",
                                              "default=noprint_wrappers=1", file},
                                  &errors);
        QVERIFY2(errors.isEmpty(), qPrintable(errors));
        qInfo() << probe;
        QVERIFY2(probe.contains("codec_name=h264") && probe.contains("width=1280") && probe.contains("height=720"),
                 qPrintable(probe));
        const double duration = QRegularExpression("duration=([0-9.]+)").match(probe).captured(1).toDouble();
        QVERIFY2(qAbs(duration - 60) <= 1.5, qPrintable(QString::number(duration)));
        run("ffmpeg", {"-nostdin", "-v", "error", "-i", file, "-f", "null", "-"}, &errors);
        QVERIFY2(errors.isEmpty(), qPrintable(errors));
    }
};

ORV_QTEST_MAIN(TestDownloadDialogsStack)
#include "download_dialogs_e2e.moc"
