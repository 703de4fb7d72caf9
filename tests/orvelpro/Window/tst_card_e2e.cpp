// The memory-card page over the real libraries, in process, signed in to the fake cloud: a five-second 640x480 ".ps"
// of the card generator played in the file view (its length, its position moving) and transcoded into the
// transcoding folder while the task list is open, judged by ffprobe and ffmpeg.
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QStackedWidget>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "Manager/TransCodeManager.h"
#include "Utils/FileDialogs.h"
#include "Widget/BaseListWidget.h"
#include "Widget/CalenderWidget.h"
#include "Widget/DateSelectEdit.h"
#include "Widget/IconButton.h"
#include "Widget/TitleButton.h"
#include "Widget/VideoTourSiteButton.h"
#include "Window/CardFileRecordWindow.h"
#include "Player/PlayGL.h"
#include "Player/VideoPlayer.h"
#include "Window/CardPlayCardWidget.h"
#include "Window/CardRecordWindow.h"
#include "Window/CardTimeRecordWindow.h"
#include "Window/RecordWindow/RecordTimeAxisWidget.h"
#include "Window/RecordWindow/RecordTimeToolView.h"
#include "Window/TranscodeDetailItemWidget.h"
#include "Window/TranscodeDetailsWidget.h"
#include "ModalDriver.h"
#include "e2e_signin.h"
#include "orvtest.h"
#include "real_stack.h"

namespace {
const QString kToken = QStringLiteral("TokCardPage-0123456789abcdefghijk");

// Runs a program to its end; true when it succeeded, with what it printed (both streams) in `out`.
bool run(const QString &program, const QStringList &args, QString *out = nullptr) {
    QProcess p;
    p.start(program, args);
    const bool ok = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    const QString printed = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    if (!ok) qWarning() << program << args << printed;
    if (out) *out = printed;
    return ok;
}
// Peak signal-to-noise ratio of two pictures of one size over their red, green and blue samples, in dB.
double psnr(const QImage &a, const QImage &b) {
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const QRgb *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const QRgb *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            const int dr = qRed(p[col]) - qRed(q[col]), dg = qGreen(p[col]) - qGreen(q[col]),
                      db = qBlue(p[col]) - qBlue(q[col]);
            sum += dr * dr + dg * dg + db * db;
        }
    }
    const double mse = sum / (3.0 * x.width() * x.height());
    return mse <= 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// A 4:2:0 picture turned into RGB with the formula the video view's shader is built on (full-range Y, U and V less
// one half; R = Y + 1.13983 V, G = Y - 0.39465 U - 0.58060 V, B = Y + 2.03211 U).
QImage asTheViewDraws(const uchar *yuv, int width, int height) {
    QImage out(width, height, QImage::Format_RGB32);
    const uchar *uPlane = yuv + width * height, *vPlane = uPlane + (width / 2) * (height / 2);
    auto clamp = [](double v) { return int(std::lround(std::min(1.0, std::max(0.0, v)) * 255)); };
    for (int row = 0; row < height; ++row) {
        QRgb *line = reinterpret_cast<QRgb *>(out.scanLine(row));
        for (int col = 0; col < width; ++col) {
            const double y = yuv[row * width + col] / 255.0;
            const double u = uPlane[(row / 2) * (width / 2) + col / 2] / 255.0 - 0.5;
            const double v = vPlane[(row / 2) * (width / 2) + col / 2] / 255.0 - 0.5;
            line[col] = qRgb(clamp(y + 1.13983 * v), clamp(y - 0.39465 * u - 0.58060 * v), clamp(y + 2.03211 * u));
        }
    }
    return out;
}

// The best PSNR of a shown picture against ffmpeg's decodes of frames `first` to `last` of a 25-fps 640x480 source
// stream, each drawn as the view draws it and scaled to the shown size.
double bestPsnr(const QImage &shown, const QString &source, int first, int last, const QString &folder) {
    const int width = 640, height = 480, frameBytes = width * height * 3 / 2;
    QDir().mkpath(folder);
    const QString raw = folder + "/frames.yuv";
    if (!run("ffmpeg", {"-v", "error", "-y", "-framerate", "25", "-i", source, "-vf",
                        QString("select=between(n\\,%1\\,%2)").arg(first).arg(last), "-vsync", "0", "-f",
                        "rawvideo", "-pix_fmt", "yuv420p", raw}))
        return 0;
    const QByteArray frames = [&raw] {
        QFile f(raw);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    double best = 0;
    for (int at = 0; at + frameBytes <= frames.size(); at += frameBytes) {
        const QImage frame = asTheViewDraws(reinterpret_cast<const uchar *>(frames.constData()) + at, width, height);
        best = std::max(best, psnr(shown, frame.scaled(shown.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
    }
    return best;
}
}  // namespace

class TestCardE2e : public QObject {
    Q_OBJECT
private:
    realstack::Cloud m_cloud;
    QTranslator m_translator;
    MainObject *m_main = nullptr;
    QString m_card, m_psFile, m_transFolder, m_timeCard;

    MainWindow *window() const { return m_main ? m_main->mainWindow() : nullptr; }
    CardRecordWindow *page() const {
        return window() ? qobject_cast<CardRecordWindow *>(window()->page(MainWindow::CardTab)) : nullptr;
    }

private slots:
    void initTestCase() {
        realstack::LogLines::install();
        // The card generator's file: one record of 5 s, 640x480 moving pictures, in the devices' MPEG-PS.
        m_card = QDir::homePath() + "/card";
        QVERIFY(run("python3", {orvtest::sourcePath("tests/tools/cardgen/card_gen.py"), "--out", m_card, "--src",
                                realstack::buildDir() + "/cardgen-src", "--files", "1", "--seconds", "5", "--size",
                                "640x480", "--ps", "1", "--day", "2026-12-01"}));
        m_psFile = m_card + "/0/2026-12-01/1.ps";
        QVERIFY2(QFile::exists(m_psFile), qPrintable(m_psFile));
        // A card of today holding 10:00:00 to 10:05:00 in five records of a minute, 640x480 moving pictures.
        m_timeCard = QDir::homePath() + "/timecard";
        QVERIFY(run("python3", {orvtest::sourcePath("tests/tools/cardgen/card_gen.py"), "--out", m_timeCard, "--src",
                                realstack::buildDir() + "/cardgen-src", "--files", "5", "--seconds", "60", "--size",
                                "640x480", "--day", QDate::currentDate().toString("yyyy-MM-dd"), "--start",
                                "10:00:00"}));
        m_transFolder = QDir::homePath() + "/transcoded";
        QDir().mkpath(m_transFolder);
        ConfigManager::instance()->setTransCodingPath(m_transFolder);

        QVERIFY(m_cloud.start());
        m_main = e2esignin::signIn(m_cloud, m_translator, orvtest::sourcePath("tests/fixtures/orvelpro/account_alarm.json"),
                                   kToken, "alarm@orvel.test", "Pw_alarm7", "D2", "Back yard");
        QVERIFY(e2esignin::signedIn(m_main));
    }

    void cleanupTestCase() {
        FileDialogs::clearScript();
        delete m_main;
        m_main = nullptr;
        SdkManager::uninitSdk();
        m_cloud.stop();
    }

    // The card folder chosen in the time view: the calendar marks its day, the axis shows one bar from 10:00 to
    // 10:05, Play shows its pictures moving on; the folder renamed, entering the page again says it is gone.
    void timeView() {
        window()->tabButton(MainWindow::CardTab)->click();
        QVERIFY(page());
        QCOMPARE(page()->viewStack()->currentWidget(), page()->timeView());
        CardTimeRecordWindow *view = page()->timeView();
        FileDialogs::setScript({{m_timeCard}});
        view->toolButton(CardRecordViewBase::PathBtn)->click();
        QCOMPARE(view->cardPath(), m_timeCard);
        QTRY_VERIFY_WITH_TIMEOUT(
            view->dateEdit()->getCalenderWidget()->state().recordDays.contains(QDate::currentDate()), 10000);
        QCOMPARE(view->dateEdit()->getCalenderWidget()->state().recordDays.size(), 1);

        const QDateTime inside(QDate::currentDate(), QTime(10, 2, 30));
        view->timeToolView()->setCurrentTime(inside);
        RecordTimeAxisWidget *axis = view->timeToolView()->axis();
        const QColor bar("#5A80E5");
        auto barAt = [&](const QTime &t) {
            const QImage image = axis->grab().toImage();
            const int x = axis->xOfTime(t);
            if (x < 0 || x >= image.width()) return false;
            for (int y = 0; y < image.height(); ++y)
                if (image.pixelColor(x, y) == bar) return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(barAt(QTime(10, 2, 30)), 10000);
        for (const QTime &t : {QTime(10, 0, 20), QTime(10, 1, 0), QTime(10, 3, 59), QTime(10, 4, 40)})
            QVERIFY2(barAt(t), qPrintable(t.toString()));
        for (const QTime &t : {QTime(9, 58), QTime(10, 7)}) QVERIFY2(!barAt(t), qPrintable(t.toString()));
        orvtest::shot(window(), "time_view_axis");

        view->toolButton(CardRecordViewBase::PlayBtn)->click();
        QTRY_VERIFY_WITH_TIMEOUT(view->pane()->player() && !view->pane()->isMaskShown(), 10000);
        QVERIFY(view->toolButton(CardRecordViewBase::PlayBtn)->isChecked());
        // The play clock moves on through the recording.
        QTRY_VERIFY_WITH_TIMEOUT(view->timeToolView()->getCurrentTime() >= inside.addSecs(2), 15000);
        QVERIFY(view->timeToolView()->getCurrentTime() < QDateTime(QDate::currentDate(), QTime(10, 5, 1)));
        orvtest::shot(window(), "time_view_playing");
        // The picture shown is one of the source's around the play clock (the card starts at the source's start).
        PlayGL *gl = view->pane()->player()->getMainView();
        QVERIFY(gl);
        const QImage shown = gl->grabFramebuffer();
        const int second = int(QDateTime(QDate::currentDate(), QTime(10, 0)).secsTo(view->timeToolView()->getCurrentTime()));
        const double best = bestPsnr(shown, realstack::buildDir() + "/cardgen-src/v1_h264_300_640x480_q.h264",
                                     std::max(0, (second - 2) * 25), (second + 3) * 25, QDir::homePath() + "/frames");
        QVERIFY2(best >= 30, qPrintable(QString::number(best)));
        qInfo() << "best PSNR" << best << "around second" << second;

        window()->tabButton(MainWindow::ReviewTab)->click();
        QVERIFY(QDir().rename(m_timeCard, m_timeCard + "-moved"));
        realstack::clearToasts();
        window()->tabButton(MainWindow::CardTab)->click();
        QTRY_VERIFY_WITH_TIMEOUT(realstack::toastTexts().contains(
                                     "The card path does not exist. Please check if the memory card is inserted properly"),
                                 5000);
        QVERIFY(!view->pane()->player());
        orvtest::shot(window(), "time_view_card_gone");
    }

    // The file chosen in the file view plays at once: its length in seconds, the position moving on from 00:00:00.
    void fileView() {
        page()->timeView()->switchButton()->click();
        QCOMPARE(page()->viewStack()->currentWidget(), page()->fileView());
        CardFileRecordWindow *view = page()->fileView();

        // Every position the label shows from the choice on.
        QStringList positions;
        QTimer probe;
        connect(&probe, &QTimer::timeout, this, [&] {
            const QString text = view->positionLabel()->text();
            if (positions.isEmpty() || positions.last() != text) positions << text;
        });
        FileDialogs::setScript({{m_psFile}});
        probe.start(10);
        view->toolButton(CardRecordViewBase::PathBtn)->click();
        QCOMPARE(view->filePath(), m_psFile);
        QTRY_VERIFY_WITH_TIMEOUT(view->toolButton(CardRecordViewBase::PlayBtn)->isChecked(), 10000);
        QTRY_VERIFY2_WITH_TIMEOUT(QStringList({"00:00:04", "00:00:05"}).contains(view->lengthLabel()->text()),
                                  qPrintable(view->lengthLabel()->text() + " " + positions.join(' ')), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(positions.contains("00:00:02"), 10000);
        probe.stop();
        QCOMPARE(positions.first(), QString("00:00:00"));
        orvtest::shot(window(), "file_view_playing");
    }

    // Transcoding the file with the task list open: its row shows rounded percentages up to 100 and goes, an MP4
    // of every frame lands in the transcoding folder, and the progress badge is back to 0.
    void transcoding() {
        CardFileRecordWindow *view = page()->fileView();
        QStringList shown;
        bool rowSeen = false, rowGone = false;
        orvtest::onModal(
            [&](QWidget *modal) {
                auto *list = qobject_cast<TranscodeDetailsWidget *>(modal);
                QVERIFY(list);
                // Every text a row shows on a progress report, read once the list has refreshed it.
                connect(TransCodeManager::instance(), &TransCodeManager::sendTaskProgressChange, list, [&, list](int tId) {
                    if (TranscodeDetailItemWidget *r = list->row(tId)) {
                        const QString text = r->statusLabel()->text();
                        if (!text.isEmpty() && (shown.isEmpty() || shown.last() != text)) shown << text;
                    }
                });
                FileDialogs::setScript({{m_psFile}});
                view->toolButton(CardRecordViewBase::TransBtn)->click();
                QElapsedTimer clock;
                clock.start();
                while (clock.elapsed() < 60000) {
                    const auto rows = list->listWidget()->findChildren<TranscodeDetailItemWidget *>();
                    TranscodeDetailItemWidget *row = nullptr;
                    for (TranscodeDetailItemWidget *r : rows)
                        if (r->isVisible()) row = r;
                    if (row) {
                        if (!rowSeen) orvtest::shot(modal, "transcode_list_running");
                        rowSeen = true;
                        const QString text = row->statusLabel()->text();
                        if (!text.isEmpty() && (shown.isEmpty() || shown.last() != text)) shown << text;
                    } else if (rowSeen) {
                        rowGone = true;
                        break;
                    }
                    QTest::qWait(5);
                }
                orvtest::shot(modal, "transcode_list_done");
                modal->close();
            },
            10000);
        view->toolButton(CardRecordViewBase::TransRateBtn)->click();
        qInfo() << "transcoding rows showed" << shown;
        QVERIFY(rowSeen);
        QVERIFY2(!shown.isEmpty() && shown.last() == "100%", qPrintable(shown.join(' ')));
        QVERIFY2(rowGone, qPrintable(shown.join(' ')));
        int last = -1;
        for (const QString &text : shown) {
            QVERIFY2(text.endsWith('%'), qPrintable(shown.join(' ')));
            bool ok = false;
            const int percent = text.chopped(1).toInt(&ok);
            QVERIFY2(ok && percent >= last && percent <= 100, qPrintable(shown.join(' ')));
            last = percent;
        }
        QTRY_COMPARE_WITH_TIMEOUT(view->toolButton(CardRecordViewBase::TransRateBtn)->badgeNumber(), 0, 5000);
        QCOMPARE(TransCodeManager::instance()->getTaskCount(), 0);

        const QStringList made = QDir(m_transFolder).entryList({"*.mp4"}, QDir::Files);
        QCOMPARE(made.size(), 1);
        const QString mp4 = m_transFolder + "/" + made.first();
        QString probed, decoded;
        QVERIFY(run("ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                "stream=codec_name,width,height,nb_read_frames", "-of", "csv=p=0", mp4},
                    &probed));
        QCOMPARE(probed.trimmed(), QString("h264,640,480,125"));
        QVERIFY(run("ffmpeg", {"-v", "error", "-i", mp4, "-f", "null", "-"}, &decoded));
        QCOMPARE(decoded, QString());
    }
};

ORV_QTEST_MAIN(TestCardE2e)
#include "tst_card_e2e.moc"
