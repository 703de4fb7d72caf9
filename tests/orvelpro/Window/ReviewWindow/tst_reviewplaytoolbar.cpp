// The live pane's floating toolbar: the pages by mode, the tool ids of the normal page, the zoom slider's factor
// and label, the size tables by page height, the recording clock, the fade and the replay page's refusals.
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLayout>
#include <QSignalSpy>
#include <QSlider>
#include <QStackedWidget>
#include <QTimer>
#include <QTranslator>

#include "Info/DeviceInfo.h"
#include "Manager/DeviceManager.h"
#include "Manager/GroupManager.h"
#include "Manager/RecordPlayVideoManager.h"
#include "Player/VideoPlayer.h"
#include "Widget/IconButton.h"
#include "Widget/TimeAxisSliderWidget.h"
#include "Window/ReviewWindow/ReviewNormalToolbarWidget.h"
#include "Window/ReviewWindow/ReviewPlayToolbarWidget.h"
#include "Window/ReviewWindow/ReviewPlaybackToolbarWidget.h"
#include "Window/ReviewWindow/ReviewRecordToolbarWidget.h"
#include "Window/ReviewWindow/ReviewScaleToolbarWidget.h"
#include "../../Manager/record_answers.h"
#include "double_stack.h"
#include "orvtest.h"

using Bar = ReviewPlayToolbarWidget;

namespace {
// The time of day the last record stream was opened at.
QString lastOpened() {
    const QStringList opened = stack::calls("NQ_CreatRecordStream");
    return opened.isEmpty() ? QString() : opened.last().section(' ', 1).section('"', 0, 0);
}
}  // namespace

class TestReviewPlayToolbar : public QObject {
    Q_OBJECT
    QTranslator m_english;
private slots:
    void initTestCase() {
        QVERIFY(m_english.load(":/Trans/Translation/language_en.qm"));
        QCoreApplication::installTranslator(&m_english);
    }

    // Modes 0, 1, 3, 4 have pages of their own; 2 and 5 keep whatever page showed.
    void pagesFollowTheMode() {
        Bar bar;
        QCOMPARE(bar.stack()->currentWidget(), bar.normalPage());
        const QList<QPair<Bar::PlayType, QWidget *>> steps{
            {Bar::Scale, bar.scalePage()}, {Bar::Tour, bar.scalePage()},          {Bar::Record, bar.recordPage()},
            {Bar::Pip, bar.recordPage()},  {Bar::RecordPlay, bar.playbackPage()}, {Bar::Normal, bar.normalPage()}};
        for (const auto &step : steps) {
            bar.setPlayType(step.first);
            QCOMPARE(bar.playType(), step.first);
            QCOMPARE(bar.stack()->currentWidget(), step.second);
        }
    }

    // Each button of the normal page reports its pane tool id through the host; the state setters check the
    // button and switch its tool tip.
    void normalPageReportsToolIdsAndStates() {
        Bar bar;
        QSignalSpy clicks(&bar, &Bar::sendBtnClicked);
        ReviewNormalToolbarWidget *page = bar.normalPage();
        for (IconButton *b :
             {page->playButton(), page->soundButton(), page->replayButton(), page->zoomButton(), page->streamButton()})
            b->click();
        QList<int> ids;
        for (const QList<QVariant> &c : clicks) ids << c.at(0).toInt();
        QCOMPARE(ids, (QList<int>{3, 4, 5, 6, 7}));

        bar.setPlayState(false);
        QVERIFY(!page->playButton()->isChecked());
        QCOMPARE(page->playButton()->toolTip(), QString("Resume Playback"));
        bar.setPlayState(true);
        QVERIFY(page->playButton()->isChecked());
        QCOMPARE(page->playButton()->toolTip(), QString("Pause Playback"));
        bar.setVoiceState(true);
        QCOMPARE(page->soundButton()->toolTip(), QString("Mute"));
        bar.setVoiceState(false);
        QCOMPARE(page->soundButton()->toolTip(), QString("Unmute"));
        bar.setStreamState(true);
        QVERIFY(page->streamButton()->isChecked());
        QCOMPARE(page->streamButton()->toolTip(), QString("FHD"));
        bar.setStreamState(false);
        QCOMPARE(page->streamButton()->toolTip(), QString("HD"));
    }

    void normalPageButtonsFollowTheHeight() {
        ReviewNormalToolbarWidget page;
        page.resize(400, 52);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QCOMPARE(page.playButton()->size(), QSize(40, 40));
        QCOMPARE(page.streamButton()->size(), QSize(65, 40));
    }

    // The slider runs 10 to 80: the label shows the factor with one decimal above the handle, and the host passes
    // the factor on. Enlarge and lessen clamp; close goes back to 1.0X and quits.
    void zoomSliderShowsTheFactorAboveTheHandle() {
        Bar bar;
        bar.resize(480, 50);
        bar.setPlayType(Bar::Scale);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        ReviewScaleToolbarWidget *page = bar.scalePage();
        QSignalSpy scale(&bar, &Bar::sendScaleChange);
        QSignalSpy quit(&bar, &Bar::sendQuitScale);
        page->slider()->setValue(35);
        QCOMPARE(page->valueLabel()->text(), QString("3.5X"));
        QCOMPARE(scale.last().at(0).toDouble(), 3.5);
        QSlider *s = page->slider();
        QLabel *l = page->valueLabel();
        QCOMPARE(l->x(), (35 - 10) * (s->width() - s->height()) / 70 + s->height() / 2 + s->x() - l->width() / 2);
        QCOMPARE(l->y(), s->y() - l->height() / 3 - l->height());
        for (int i = 0; i < 10; ++i) page->onEnlargeBtnClicked();
        QCOMPARE(l->text(), QString("8.0X"));
        orvtest::shot(&bar, "zoom_8x");
        for (int i = 0; i < 10; ++i) page->onLessenBtnClicked();
        QCOMPARE(s->value(), 10);
        page->onEnlargeBtnClicked();
        page->onCloseBtnClicked();
        QCOMPARE(s->value(), 10);
        QCOMPARE(quit.count(), 1);

        // Re-entering zoom mode starts at 1.0X.
        s->setValue(60);
        bar.setPlayType(Bar::Normal);
        bar.setPlayType(Bar::Scale);
        QCOMPARE(s->value(), 10);
        QCOMPARE(l->text(), QString("1.0X"));
    }

    void zoomPageSizesByHeight_data() {
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("font");
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("top");
        QTest::newRow("39") << 39 << 10 << 12 << 9;
        QTest::newRow("40") << 40 << 12 << 14 << 10;
        QTest::newRow("59") << 59 << 14 << 16 << 12;
        QTest::newRow("60") << 60 << 16 << 18 << 10;
        QTest::newRow("70") << 70 << 18 << 20 << 10;
    }
    void zoomPageSizesByHeight() {
        QFETCH(int, height);
        QFETCH(int, font);
        QFETCH(int, button);
        QFETCH(int, top);
        ReviewScaleToolbarWidget page;
        page.resize(480, height);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QCOMPARE(page.slider()->height(), font);
        QCOMPARE(page.valueLabel()->height(), font);
        QVERIFY(page.valueLabel()->styleSheet().contains(QString("font-size:%1px").arg(font)));
        QCOMPARE(page.layout()->contentsMargins().top(), top);
        QList<IconButton *> buttons = page.findChildren<IconButton *>();
        QCOMPARE(buttons.size(), 3);
        for (IconButton *b : buttons) QCOMPARE(b->size(), QSize(button, button));
    }

    // The recording page counts "mm:ss" every 500 ms while in mode 3; leaving the mode in any way resets it.
    void recordingClockCountsAndResets() {
        Bar bar;
        ReviewRecordToolbarWidget *page = bar.recordPage();
        bar.setPlayType(Bar::Record);
        QVERIFY(page->tickTimer()->isActive());
        QCOMPARE(page->tickTimer()->interval(), 500);
        for (int i = 0; i < 125; ++i) page->onTimeout();
        QCOMPARE(page->timeLabel()->text(), QString("Recorded: 01:02 seconds"));
        bar.setPlayType(Bar::Pip);
        QVERIFY(!page->tickTimer()->isActive());
        QCOMPARE(page->elapsedMs(), 0);

        bar.setPlayType(Bar::Record);
        page->onTimeout();
        QSignalSpy stop(&bar, &Bar::sendStopRecord);
        page->powerButton()->click();
        QCOMPARE(stop.count(), 1);
        QVERIFY(!page->tickTimer()->isActive());
        QCOMPARE(page->elapsedMs(), 0);
    }

    // Hiding fades in 0.2 steps, 2 px down each, then hides; a show mid-fade restores full opacity at once. The
    // background is a pill on the normal page and square elsewhere, its alpha 153 at full opacity.
    void fadeAndBackground() {
        QWidget card;
        card.resize(400, 300);
        auto *bar = new Bar(&card);
        bar->setGeometry(20, 240, 360, 40);
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        QCOMPARE(bar->backgroundColor().alpha(), 153);
        QCOMPARE(bar->cornerRadius(), 20);
        bar->hideToolbar();
        QVERIFY(bar->fadeTimer()->isActive());
        QCOMPARE(bar->fadeTimer()->interval(), 60);
        bar->onToolbarTimeout();
        bar->onToolbarTimeout();
        QCOMPARE(bar->y(), 244);
        QVERIFY(qAbs(bar->opacityEffect()->opacity() - 0.6) < 1e-6);
        bar->showToolbar();
        QCOMPARE(bar->opacityEffect()->opacity(), 1.0);
        QVERIFY(!bar->fadeTimer()->isActive());
        QCOMPARE(bar->fadeSteps(), 0);
        QVERIFY(bar->isVisible());

        bar->hideToolbar();
        for (int i = 0; i < 10 && bar->isVisible(); ++i) bar->onToolbarTimeout();
        QVERIFY(!bar->isVisible());
        QVERIFY(!bar->fadeTimer()->isActive());
        // Hiding a hidden toolbar starts no fade; a touring pane never shows it.
        bar->hideToolbar();
        QVERIFY(!bar->fadeTimer()->isActive());
        bar->setPlayType(Bar::Tour);
        bar->showToolbar();
        QVERIFY(!bar->isVisible());
        bar->setPlayType(Bar::Record);
        bar->showToolbar();
        QVERIFY(bar->isVisible());
        QCOMPARE(bar->cornerRadius(), 0);
        orvtest::shot(&card, "recording_page");
    }

    // Without a player nothing starts; stopping a replay that never started changes nothing.
    void replayRefusesWithoutPlayer() {
        Bar bar;
        QCOMPARE(bar.startPlayback(nullptr, QDateTime::currentDateTime().addSecs(-300), QDateTime::currentDateTime()),
                 -1);
        bar.playbackPage()->slider()->setRange(0, 50);
        bar.stopPlayback();
        QCOMPARE(bar.playbackPage()->slider()->getMaximum(), 50);
        QCOMPARE(bar.playbackPage()->startLabel()->text(), QString("00:00"));
        QSignalSpy close(&bar, &Bar::sendCloseRecordPlay);
        bar.playbackPage()->findChild<IconButton *>()->click();
        QCOMPARE(close.count(), 1);
    }

    // A device the account doesn't know or without memory card or cloud package gives 1; a channel of a recorder
    // without a recording at the start time gives 2. Neither touches the player nor the page.
    void replayRefusesWithoutStorageOrSlice_data() {
        QTest::addColumn<QString>("device");
        QTest::addColumn<int>("result");
        QTest::newRow("unknown device") << "X9" << 1;
        QTest::newRow("no storage") << "C1" << 1;
        QTest::newRow("no slice") << "R1_1" << 2;
    }
    void replayRefusesWithoutStorageOrSlice() {
        QFETCH(QString, device);
        QFETCH(int, result);
        RecordPlayVideoManager::destroyInstance();
        nqd::reset();
        nqd::clearDevices();
        stack::loadBasicAccount();
        GroupManager::release();
        DeviceManager::release();
        DeviceManager::instance();
        VideoPlayer player(device, static_cast<win::PlayStreamType>(0));
        Bar bar;
        const QDateTime now = QDateTime::currentDateTime();
        QCOMPARE(bar.startPlayback(&player, now.addSecs(-300), now), result);
        QVERIFY(bar.playbackPage()->deviceId().isEmpty());
        QCOMPARE(bar.playbackPage()->startLabel()->text(), QString("00:00"));
        QCOMPARE(static_cast<int>(player.getPlayStatus()), 0);
        RecordPlayVideoManager::destroyInstance();
    }

    // Skip reports (6, 7) in a row restart 3, 4, 5 s past the slider's place; any other report resets the count
    // that every replay page shares. At the end the replay starts over, except on a 4G device.
    void replaySkipsFurtherAndLoops() {
        rec::pinTimeZone();
        rec::freshAccount();
        const QString id = "R1_1";
        const QDate day = QDate::currentDate();
        const QDateTime start(day, QTime(10, 0));
        RecordPlayVideoManager::instance()->updateRecordVideo(id, start);
        rec::answerSlices(rec::lastRequestFor("NQ_GetPeerRecordSliceList", id),
                          "[" + rec::slice(day, "10:00:00", 600) + "]");
        rec::settle();
        VideoPlayer player(id, static_cast<win::PlayStreamType>(0));
        Bar bar;
        QCOMPARE(bar.startPlayback(&player, start, start.addSecs(600)), 0);
        QCOMPARE(lastOpened(), QString("10:00:00"));
        ReviewPlaybackToolbarWidget *page = bar.playbackPage();
        const QList<QPair<int, QString>> steps{{6, "10:00:03"}, {7, "10:00:04"}, {6, "10:00:05"}, {2, "10:00:05"},
                                               {7, "10:00:03"}};
        for (const auto &step : steps) {
            // Stopped first, so that each restart opens a stream at its time (a playing one would seek).
            player.stopPlay();
            page->onPlayStateChange(id, win::PlayStatus(step.first));
            QCOMPARE(lastOpened(), step.second);
        }
        // Past the end: from the start again; on 4G it stays where it ended.
        player.stopPlay();
        page->onTimeStamp(id, long(start.addSecs(600).toSecsSinceEpoch()));
        QCOMPARE(lastOpened(), QString("10:00:00"));
        DeviceManager::instance()->getDeviceInfo(id)->setNetworkType(8);
        player.stopPlay();
        const int opened = rec::countOf("NQ_CreatRecordStream");
        page->onTimeStamp(id, long(start.addSecs(601).toSecsSinceEpoch()));
        QCOMPARE(rec::countOf("NQ_CreatRecordStream"), opened);
        player.stopPlay();
        RecordPlayVideoManager::destroyInstance();
    }
};

QTEST_MAIN(TestReviewPlayToolbar)
#include "tst_reviewplaytoolbar.moc"
