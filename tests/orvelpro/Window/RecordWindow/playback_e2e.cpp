// The record playback page end to end over the real libraries: signed in through the sign-in window against the
// fake cloud, D1 (the fake device) answering for its memory card and streaming TIMED for a record play, the page
// shown as tab 1 on a virtual screen. The cases run in order on one signed-in process.
#include <QLabel>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QSignalSpy>

#include <QTranslator>

#include <QAction>

#include <cmath>

#include "Player/PlayGL.h"
#include "Player/VideoPlayer.h"
#include "Widget/CalenderWidget.h"
#include "Widget/IconButton.h"
#include "Widget/MenuWidget.h"
#include "Widget/PlayMask.h"
#include "Window/RecordWindow/RecordPlayCardWidget.h"
#include "Window/RecordWindow/RecordPlayView.h"
#include "Window/RecordWindow/RecordSidebarView.h"
#include "Window/RecordWindow/RecordToolBarsView.h"
#include "Window/RecordWindow/RecordTimeAxisWidget.h"
#include "Window/RecordWindow/RecordTimeToolView.h"
#include "playback_stack.h"

using namespace playbackstack;

namespace {

// The colour of one pixel of a widget as the screen shows it.
QColor pixelAt(QWidget *widget, const QPoint &at) { return widget->grab().toImage().pixelColor(at); }

// The record play requests (2112) D1 received, in order: their bodies.
QList<QJsonObject> recordPlays(Device &device) {
    QList<QJsonObject> out;
    for (const QString &line : device.log().split('\n')) {
        const QJsonObject record = QJsonDocument::fromJson(line.toUtf8()).object();
        if (record.value("recv").toString() == "2112") out << record.value("body").toObject();
    }
    return out;
}

QString lastPlayTime(Device &device) {
    const QList<QJsonObject> plays = recordPlays(device);
    return plays.isEmpty() ? QString() : plays.last().value("PlayTime").toString();
}

// How many requests of one METHOD D1 was sent over its link.
int requestsOf(Device &device, const QString &method) {
    int n = 0;
    for (const QString &line : device.log().split('\n'))
        if (QJsonDocument::fromJson(line.toUtf8()).object().value("recv").toString() == method) ++n;
    return n;
}

// TIMED's frame n as the views show it (tests/tools/yuv_ref.py).
QImage timedFrame(int n) {
    const QString yuv = work() + QString("/frame-%1.yuv").arg(n), ppm = work() + QString("/frame-%1.ppm").arg(n);
    if (!run("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-i", work() + "/timed.h264", "-vf",
                        QString("select=eq(n\\,%1)").arg(n), "-frames:v", "1", "-f", "rawvideo", "-pix_fmt",
                        "yuv420p", yuv}) ||
        !run("python3", {orvtest::sourcePath("tests/tools/yuv_ref.py"), yuv, "1280", "720", "0", ppm}))
        return {};
    return QImage(ppm);
}

// The PSNR of two pictures of one size, in dB.
double psnr(const QImage &a, const QImage &b) {
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    if (x.size() != y.size() || x.isNull()) return -1;
    double sum = 0;
    for (int r = 0; r < x.height(); ++r) {
        const QRgb *p = reinterpret_cast<const QRgb *>(x.constScanLine(r));
        const QRgb *q = reinterpret_cast<const QRgb *>(y.constScanLine(r));
        for (int c = 0; c < x.width(); ++c) {
            const int dr = qRed(p[c]) - qRed(q[c]), dg = qGreen(p[c]) - qGreen(q[c]), db = qBlue(p[c]) - qBlue(q[c]);
            sum += dr * dr + dg * dg + db * db;
        }
    }
    const double mse = sum / (3.0 * x.width() * x.height());
    return mse == 0 ? 1e9 : 10 * std::log10(255.0 * 255.0 / mse);
}

QString at(const QTime &time) { return QDateTime(day(), time).toString("yyyy-MM-dd HH:mm:ss"); }

// A press and release on the axis at the x of a time of its page.
void clickAxis(RecordTimeAxisWidget *axis, const QTime &time) {
    const QPoint point(axis->xOfTime(time), axis->height() / 2);
    QTest::mousePress(axis, Qt::LeftButton, Qt::NoModifier, point);
    QTest::mouseRelease(axis, Qt::LeftButton, Qt::NoModifier, point);
}


}  // namespace

class PlaybackE2E : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        realstack::LogLines::install();
        QVERIFY(m_translator.load(":/Trans/Translation/language_en.qm"));
        QCoreApplication::installTranslator(&m_translator);
        const QString failed = m_stack.start();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QVERIFY(m_stack.openPage());
    }

    void cleanupTestCase() { m_stack.stop(); }

    // D1 chosen on DAY: the calendar marks the day for records and events, the card segment is drawn on the day's
    // axis, and a record play is asked about 1000 ms later from the segment's start.
    void theDayOnTheAxis() {
        RecordWindow *page = m_stack.page();
        PlayStates states(d1());
        page->playRecordVideo(d1(), day());
        QTRY_VERIFY_WITH_TIMEOUT(states.firstPicture() >= 0, 15000);
        qInfo() << "choice to first picture" << states.firstPicture() << "ms, states" << states.states();
        QVERIFY2(states.firstPicture() >= RecordWindow::kStartDelay_ms, qPrintable(QString::number(states.firstPicture())));
        const QList<QJsonObject> plays = recordPlays(m_stack.device());
        QVERIFY(!plays.isEmpty());
        qInfo() << "record play" << plays.last();

        CalenderWidget *calendar = page->sidebar()->calendar();
        QCOMPARE(calendar->getSelectDate(), day());
        QTRY_VERIFY_WITH_TIMEOUT(calendar->state().recordDays.contains(day()), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(calendar->state().eventDays.contains(day()), 5000);
        RecordTimeAxisWidget *axis = page->timeToolView()->axis();
        QCOMPARE(axis->showDate(), day());
        axis->setTimeType(1440);
        QTest::qWait(200);
        // The bars' row of the ruler.
        const int y = 50;
        qInfo() << "axis" << axis->width() << axis->axisLength() << "10:00 at" << axis->xOfTime(QTime(10, 0))
                << "10:07 at" << axis->xOfTime(QTime(10, 7)) << "cursor" << axis->cursorX();
        orvtest::shot(page, "day-on-the-axis");
        QCOMPARE(pixelAt(axis, {axis->xOfTime(QTime(10, 7, 0)), y}).name(), QString("#5a80e5"));
        QCOMPARE(pixelAt(axis, {axis->xOfTime(QTime(11, 0, 0)), y}).name(), QString("#f4f7ff"));
    }

    // A press and release on the axis at 10:07:30 seeks there: D1 is asked for a record play at or just before it.
    void seekByClickingTheAxis() {
        RecordWindow *page = m_stack.page();
        RecordTimeAxisWidget *axis = page->timeToolView()->axis();
        // The one-hour page holding the play position, 10:00 to 11:00.
        axis->setTimeType(60);
        QTest::qWait(100);
        QCOMPARE(axis->pageStart(), QTime(10, 0));
        // The event in the event colour over the record bar.
        QTRY_COMPARE_WITH_TIMEOUT(pixelAt(axis, {axis->xOfTime(QTime(10, 3, 10)), 50}).name(), QString("#fd7a50"), 5000);
        orvtest::shot(page, "event-on-the-hour-page");
        const int before = recordPlays(m_stack.device()).size();
        clickAxis(axis, QTime(10, 7, 30));
        QTRY_VERIFY_WITH_TIMEOUT(recordPlays(m_stack.device()).size() > before, 10000);
        QCOMPARE(lastPlayTime(m_stack.device()), at(QTime(10, 7, 30)));
        QTest::qWait(1500);
        orvtest::shot(page, "sought-10-07-30");
    }

    // In the gap before the segment playback goes on from its start; past the last segment the pane says there is
    // no recording.
    void seekIntoTheGapAndPastTheEnd() {
        RecordWindow *page = m_stack.page();
        RecordTimeAxisWidget *axis = page->timeToolView()->axis();
        axis->previousPage();
        QCOMPARE(axis->pageStart(), QTime(9, 0));
        const int before = recordPlays(m_stack.device()).size();
        clickAxis(axis, QTime(9, 59, 0));
        QTRY_VERIFY_WITH_TIMEOUT(recordPlays(m_stack.device()).size() > before, 10000);
        QCOMPARE(lastPlayTime(m_stack.device()), at(QTime(10, 0, 0)));

        axis->nextPage();
        QCOMPARE(axis->pageStart(), QTime(10, 0));
        const int plays = recordPlays(m_stack.device()).size();
        clickAxis(axis, QTime(10, 30, 0));
        PlayMask *mask = page->playView()->card()->mask();
        QTRY_COMPARE_WITH_TIMEOUT(mask->getState(), 6, 5000);
        QVERIFY(mask->isVisible());
        QCOMPARE(mask->statusLabel()->text(), PlayMask::stateText(6));
        orvtest::shot(page, "past-the-end");
        QCOMPARE(recordPlays(m_stack.device()).size(), plays);
    }

    // With nothing playing a release only moves the axis, and Play starts there; the play clock runs at 1x, step
    // back and go ahead move it by 30 s and seek there.
    void clockAndSteps() {
        RecordWindow *page = m_stack.page();
        RecordTimeAxisWidget *axis = page->timeToolView()->axis();
        const int plays = recordPlays(m_stack.device()).size();
        clickAxis(axis, QTime(10, 2, 0));
        QTest::qWait(500);
        QCOMPARE(recordPlays(m_stack.device()).size(), plays);
        // One pixel of the hour page is about 4 s.
        const QDateTime chosen = axis->getCurrentTime();
        QVERIFY2(qAbs(chosen.secsTo(QDateTime(day(), QTime(10, 2, 0)))) <= 4, qPrintable(chosen.toString()));
        QTest::mouseClick(page->toolBars()->button(RecordToolBarsView::Play), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(lastPlayTime(m_stack.device()), chosen.toString("yyyy-MM-dd HH:mm:ss"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(axis->getCurrentTime() > chosen, 10000);
        const QDateTime first = axis->getCurrentTime();
        QElapsedTimer wall;
        wall.start();
        QTest::qWait(4000);
        const double advanced = first.msecsTo(axis->getCurrentTime()) / 1000.0;
        const double seconds = wall.elapsed() / 1000.0;
        qInfo() << "clock advanced" << advanced << "s in" << seconds << "s";
        QVERIFY2(qAbs(advanced - seconds) <= 0.15 * seconds + 1, qPrintable(QString::number(advanced)));

        const QDateTime before = axis->getCurrentTime();
        QTest::mouseClick(page->toolBars()->button(RecordToolBarsView::StepBack), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(before.addSecs(-30).secsTo(QDateTime::fromString(
                                     lastPlayTime(m_stack.device()), "yyyy-MM-dd HH:mm:ss"))) <= 1, 10000);
        QTest::qWait(1000);
        const QDateTime back = axis->getCurrentTime();
        QTest::mouseClick(page->toolBars()->button(RecordToolBarsView::GoAhead), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(back.addSecs(30).secsTo(QDateTime::fromString(
                                     lastPlayTime(m_stack.device()), "yyyy-MM-dd HH:mm:ss"))) <= 1, 10000);
    }

    // Each speed of the menu: over 4 s of wall time the play clock advances by speed x 4 s, within 15 %.
    void speeds() {
        RecordWindow *page = m_stack.page();
        RecordTimeAxisWidget *axis = page->timeToolView()->axis();
        const int plays = recordPlays(m_stack.device()).size();
        clickAxis(axis, QTime(10, 3, 0));
        QTRY_VERIFY_WITH_TIMEOUT(recordPlays(m_stack.device()).size() > plays, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(RecordPlayerManager::instance()->findPlayer(d1())->getPlayStatus() ==
                                     win::PlayStatusPlaying, 10000);
        const struct {
            int data;
            double speed;
            const char *icon;
        } rows[] = {{1, 0.25, "bom_speed_1"}, {4, 1, "bom_speed_4"}, {8, 2, "bom_speed_8"}, {32, 8, "bom_speed_32"}};
        for (const auto &row : rows) {
            QAction *chosen = nullptr;
            for (QAction *action : page->toolBars()->speedMenu()->actions())
                if (action->data().toInt() == row.data) chosen = action;
            QVERIFY(chosen);
            chosen->trigger();
            QCOMPARE(page->toolBars()->speedIconName(), QString(row.icon));
            QTest::qWait(1500);
            const QDateTime first = axis->getCurrentTime();
            QElapsedTimer wall;
            wall.start();
            QTest::qWait(4000);
            const double advanced = first.msecsTo(axis->getCurrentTime()) / 1000.0;
            const double expected = row.speed * wall.elapsed() / 1000.0;
            qInfo() << "speed" << row.speed << "clock advanced" << advanced << "s, expected" << expected;
            QVERIFY2(qAbs(advanced - expected) <= 0.15 * expected + 1,
                     qPrintable(QString("%1x: %2 s").arg(row.speed).arg(advanced)));
        }
        orvtest::shot(page, "speed-8x");
    }

    // A seek near 10:00:37 at 1x, then a pause: the pane shows TIMED's picture of the shown time (its frame
    // (time - 10:00:00) x 25): the best match among the frames from 1 s before to 1 s after lies within 1 s of it.
    void pictureAtTheSoughtTime() {
        RecordWindow *page = m_stack.page();
        RecordTimeAxisWidget *axis = page->timeToolView()->axis();
        for (QAction *action : page->toolBars()->speedMenu()->actions())
            if (action->data().toInt() == 4) action->trigger();
        const int plays = recordPlays(m_stack.device()).size();
        clickAxis(axis, QTime(10, 0, 37));
        // One pixel of the hour page is about 4 s: the release's own time is the one sought.
        const int chosenSecond = int(deviceStart().secsTo(axis->getCurrentTime()));
        QVERIFY(qAbs(chosenSecond - 37) <= 4);
        QTRY_VERIFY_WITH_TIMEOUT(recordPlays(m_stack.device()).size() > plays, 10000);
        VideoPlayer *player = RecordPlayerManager::instance()->findPlayer(d1());
        QTRY_VERIFY_WITH_TIMEOUT(player->getPlayStatus() == win::PlayStatusPlaying, 10000);
        QTest::qWait(1200);
        QTest::mouseClick(page->toolBars()->button(RecordToolBarsView::Play), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(player->getPlayStatus(), win::PlayStatusPaused, 5000);
        QTest::qWait(500);
        const int shownSecond = int(deviceStart().secsTo(axis->getCurrentTime()));
        PlayGL *view = player->getMainView();
        const QRect area = view->displayRect();
        const QImage shown = view->grabFramebuffer().copy(area);
        shown.save(QString::fromLocal8Bit(qgetenv("ORV_SCREENSHOT_DIR")) + "/paused-pane.png");
        double best = -1;
        int bestFrame = -1;
        for (int n = (shownSecond - 1) * 25; n <= (shownSecond + 1) * 25; n += 5) {
            const QImage ref = timedFrame(n % (kTimedSeconds * 25));
            QVERIFY(!ref.isNull());
            const double db = psnr(shown, ref.scaled(area.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
            if (db > best) best = db, bestFrame = n;
        }
        qInfo() << "shown second" << shownSecond << "best frame" << bestFrame << "PSNR" << best << "dB";
        QVERIFY2(best >= 30, qPrintable(QString::number(best)));
        QVERIFY2(qAbs(bestFrame - shownSecond * 25) <= 25, qPrintable(QString::number(bestFrame)));
        // About 1.2 s of play from the second sought (the device starts on the key frame of that second).
        QVERIFY2(shownSecond >= chosenSecond && shownSecond <= chosenSecond + 4,
                 qPrintable(QString("%1 from %2").arg(shownSecond).arg(chosenSecond)));
        QTest::mouseClick(page->toolBars()->button(RecordToolBarsView::Play), Qt::LeftButton);
    }

    // The pane's close button: back to "add a device", no player left, the stream stopped.
    void closing() {
        RecordWindow *page = m_stack.page();
        QVERIFY(RecordPlayerManager::instance()->findPlayer(d1()));
        page->onClosePlay();
        PlayMask *mask = page->playView()->card()->mask();
        QTRY_COMPARE_WITH_TIMEOUT(mask->getState(), 0, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!RecordPlayerManager::instance()->findPlayer(d1()), 5000);
        orvtest::shot(page, "closed");
    }

    // Leaving the tab stops the play; coming back asks D1 for its day again.
    void leavingTheTabAndComingBack() {
        RecordWindow *page = m_stack.page();
        PlayStates states(d1());
        page->playRecordVideo(d1(), day());
        QTRY_VERIFY_WITH_TIMEOUT(states.firstPicture() >= 0, 15000);
        const int asked = requestsOf(m_stack.device(), "347C");
        QVERIFY(asked > 0);
        MainWindow *window = m_stack.main()->mainWindow();
        window->onTitleBtnClicked(0);
        QTRY_VERIFY_WITH_TIMEOUT(!RecordPlayerManager::instance()->findPlayer(d1()) ||
                                     RecordPlayerManager::instance()->findPlayer(d1())->getPlayStatus() ==
                                         win::PlayStatusIdle, 5000);
        window->onTitleBtnClicked(1);
        QTRY_VERIFY_WITH_TIMEOUT(requestsOf(m_stack.device(), "347C") > asked, 10000);
        orvtest::shot(page, "back-on-the-tab");
    }

private:
    QTranslator m_translator;
    Stack m_stack;
};

QTEST_MAIN(PlaybackE2E)
#include "playback_e2e.moc"
