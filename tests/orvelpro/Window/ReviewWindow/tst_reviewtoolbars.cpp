// The live page's bottom bar over the SDK double: its buttons and tips, which tools a selected pane leaves usable
// by mode and ability, the night-vision menu kept per device, the split round trip with the wall, the intercom hint
// before the pane toggles talking, and pane states from the library's threads reaching it on the GUI thread.
#include <QAction>
#include <QDialog>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <thread>

#include "Dialog/MsgTipToast.h"
#include "GuiThreadRecorder.h"
#include "Manager/ConfigManager.h"
#include "Manager/DeviceManager.h"
#include "ModalDriver.h"
#include "Widget/VideoTour/TourWindowSelectionWidget.h"
#include "Widget/IconButton.h"
#include "Widget/MenuWidget.h"
#include "Widget/VideoTourSiteButton.h"
#include "Window/ReviewWindow/ReviewPlayCardWidget.h"
#include "Window/ReviewWindow/ReviewToolBarsView.h"
#include "double_stack.h"
#include "live_page_fixture.h"
#include "nimbal_double_policies.h"
#include "orvtest.h"

using Bar = ReviewToolBarsView;
using Mode = ReviewPlayToolbarWidget;
using Ids = QList<int>;
Q_DECLARE_METATYPE(Ids)

namespace {

const Ids kPaneTools{Bar::PlayTool,   Bar::SoundTool,      Bar::StreamTool, Bar::PtzTool,
                     Bar::TalkTool,   Bar::LightTool,      Bar::FlipTool,   Bar::ZoomTool,
                     Bar::RecordTool, Bar::ScreenshotTool, Bar::ReplayTool};

Ids enabledTools(const Bar &bar) {
    Ids out;
    for (int id : kPaneTools)
        if (bar.toolButton(id)->isEnabled()) out << id;
    std::sort(out.begin(), out.end());
    return out;
}

Ids without(Ids ids, const Ids &gone) {
    for (int id : gone) ids.removeAll(id);
    std::sort(ids.begin(), ids.end());
    return ids;
}

QStringList toastTexts() {
    QStringList out;
    for (QWidget *w : QApplication::allWidgets())
        if (auto *t = qobject_cast<MsgTipToast *>(w)) out << t->text();
    return out;
}

void setAbilities(const char *id, bool ptz, bool flip, bool light) {
    std::string error;
    QVERIFY(nqd::setCamera(id, 0, QString(R"({"StreamCount":2,"InversionAbility":%1})").arg(flip ? 1 : 0).toStdString(),
                           &error));
    QVERIFY(nqd::setSplitCam(id, 0, QString(R"({"SupportPtz":%1})").arg(ptz ? 1 : 0).toStdString(), &error));
    QVERIFY(nqd::setInnerIot(id, QString(R"({"LampAbility":%1})").arg(light ? 1 : 0).toStdString(), &error));
}

// A pane bound to the device and showing its picture.
void showDevice(ReviewPlayCardWidget &card, const QString &id) {
    card.setPlayDevice(id);
    card.onPlayStateChange(id, win::PlayStatus(2));
    QVERIFY(card.isPlaying());
}

}  // namespace

class TestReviewToolBars : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(livepage::installEnglish()); }
    void init() { livepage::resetAccount(); }

    // Thirteen 38-px tools in the bar's order with their start tips, everything usable before the first pane,
    // the split icon for 4 panes; the setters check the toggles and switch their tips.
    void buttonsTipsAndSetters() {
        Bar bar;
        bar.resize(1200, 56);
        const QStringList tips{"Start Playing",   "Unmute",         "Switch Code Stream", "Ptz Control",
                               "Open Intercom",   "Light Settings", "Flip Screen",        "Split Screen",
                               "Electronic Zoom", "Record Video",   "Screenshot",         "Instant Replay",
                               "Full Screen"};
        const Ids ids{3, 4, 7, 8, 9, 10, 11, 0, 6, 12, 13, 5, 14};
        QCOMPARE(bar.buttons().size(), 13);
        for (int i = 0; i < 13; ++i) {
            IconButton *b = bar.buttons().at(i);
            QCOMPARE(b->toolTip(), tips.at(i));
            QCOMPARE(b->size(), QSize(38, 38));
            QCOMPARE(b->iconSize(), QSize(36, 36));
            QVERIFY2(b->isEnabled(), qPrintable(tips.at(i)));
            QCOMPARE(b == bar.splitButton(), ids.at(i) == 0);
            if (ids.at(i)) QCOMPARE(bar.toolButton(ids.at(i)), b);
        }
        for (int id : {3, 4, 7, 9}) QVERIFY(bar.toolButton(id)->isCheckable());
        QVERIFY(!bar.toolButton(Bar::PtzTool)->isCheckable());
        QCOMPARE(bar.splitIconName(), QString("bom_split_4"));
        QCOMPARE(bar.splitScreenMode(), 0);
        QCOMPARE(bar.videoTourButton()->text(), QString("Video Tour"));
        QCOMPARE(bar.videoTourButton()->toolTip(), QString("Patrol Settings"));
        QCOMPARE(bar.videoTourButton()->height(), 36);

        bar.setPlayState(true);
        bar.setVoiceState(true);
        bar.setTalkState(true);
        bar.setStreamState(true);
        for (int id : {3, 4, 7, 9}) QVERIFY(bar.toolButton(id)->isChecked());
        QCOMPARE(bar.toolButton(Bar::PlayTool)->toolTip(), QString("Pause Playback"));
        QCOMPARE(bar.toolButton(Bar::SoundTool)->toolTip(), QString("Mute"));
        QCOMPARE(bar.toolButton(Bar::TalkTool)->toolTip(), QString("Close Intercom"));
        QCOMPARE(bar.toolButton(Bar::StreamTool)->toolTip(), QString("Switch Code Stream"));
        orvtest::shot(&bar, "all_on");
        bar.setPlayState(false);
        bar.setVoiceState(false);
        bar.setTalkState(false);
        QCOMPARE(bar.toolButton(Bar::PlayTool)->toolTip(), QString("Resume Playback"));
        QCOMPARE(bar.toolButton(Bar::SoundTool)->toolTip(), QString("Unmute"));
        QCOMPARE(bar.toolButton(Bar::TalkTool)->toolTip(), QString("Open Intercom"));
        // No pane: the pane's toggles go off and its tools out of use; split, full screen and tour stay.
        bar.updateToolState(nullptr);
        QCOMPARE(enabledTools(bar), Ids());
        QVERIFY(!bar.toolButton(Bar::StreamTool)->isChecked());
        QVERIFY(bar.splitButton()->isEnabled());
        QVERIFY(bar.toolButton(Bar::FullScreenTool)->isEnabled());
        QVERIFY(bar.videoTourButton()->isEnabled());
        orvtest::shot(&bar, "no_pane");
    }

    // mode -1: no pane; -2: a pane without a device. Modes are entered after the bar is attached, so the pane's
    // own refresh is what the bar shows.
    void toolsFollowThePane_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("ptz");
        QTest::addColumn<bool>("flip");
        QTest::addColumn<Ids>("enabled");
        const Ids all = without(kPaneTools, {});
        const Ids modeTools = without(kPaneTools, {Bar::PlayTool, Bar::ZoomTool, Bar::RecordTool, Bar::ReplayTool});
        QTest::newRow("no pane") << -1 << true << true << Ids();
        QTest::newRow("empty pane") << -2 << true << true << Ids();
        QTest::newRow("live") << 0 << true << true << all;
        QTest::newRow("live, no pan-tilt") << 0 << false << true << without(all, {Bar::PtzTool});
        QTest::newRow("live, no flip") << 0 << true << false << without(all, {Bar::FlipTool});
        QTest::newRow("zoom") << int(Mode::Scale) << true << true << modeTools;
        QTest::newRow("tour") << int(Mode::Tour) << true << true << Ids();
        QTest::newRow("recording") << int(Mode::Record) << true << true << modeTools;
        QTest::newRow("replay") << int(Mode::RecordPlay) << true << true
                                << without(modeTools, {Bar::FlipTool, Bar::TalkTool});
    }
    void toolsFollowThePane() {
        QFETCH(int, mode);
        QFETCH(bool, ptz);
        QFETCH(bool, flip);
        QFETCH(Ids, enabled);
        setAbilities("C1", ptz, flip, true);
        Bar bar;
        ReviewPlayCardWidget card;
        card.resize(640, 360);
        if (mode == -1) {
            bar.updateToolState(nullptr);
        } else if (mode == -2) {
            card.setToolBarsView(&bar);
        } else {
            showDevice(card, "C1");
            card.setToolBarsView(&bar);
            if (mode == Mode::Tour)
                card.setTourMode();
            else
                card.setPlayType(Mode::PlayType(mode));
            card.onPlayStateChange("C1", win::PlayStatus(2));  // the mode's picture arrives
            QCOMPARE(int(card.getPlayType()), mode);
        }
        QCOMPARE(enabledTools(bar), enabled);
        QVERIFY(bar.splitButton()->isEnabled());
        QVERIFY(bar.toolButton(Bar::FullScreenTool)->isEnabled());
        if (QByteArray(QTest::currentDataTag()) == "zoom" || QByteArray(QTest::currentDataTag()) == "live")
            orvtest::shot(&bar, QTest::currentDataTag());
    }

    // The light's menu is built per device: the same device keeps it, a device without a light has none (and no
    // usable light button), the next device with one gets a new menu; a chosen mode is announced with its value.
    void nightVisionMenuPerDevice() {
        setAbilities("C1", true, true, true);
        setAbilities("C2", true, true, false);
        Bar bar;
        ReviewPlayCardWidget one, two;
        showDevice(one, "C1");
        showDevice(two, "C2");
        one.setToolBarsView(&bar);
        QPointer<MenuWidget> first = bar.lightMenu();
        QVERIFY(first);
        QCOMPARE(bar.toolButton(Bar::LightTool)->menu(), static_cast<QMenu *>(first.data()));
        bar.updateToolState(&one);
        QCOMPARE(bar.lightMenu(), first.data());

        QSignalSpy light(&bar, &Bar::sendLightMode);
        QAction *infrared = nullptr;
        for (QAction *a : first->actions())
            if (a->data().toInt() == 1) infrared = a;
        QVERIFY(infrared);
        infrared->trigger();
        QCOMPARE(light.count(), 1);
        QCOMPARE(light.first().at(0).toInt(), 1);

        one.setToolBarsView(nullptr);
        two.setToolBarsView(&bar);
        QCOMPARE(bar.lightMenuDeviceId(), QString("C2"));
        QVERIFY(!bar.lightMenu());
        QVERIFY(!bar.toolButton(Bar::LightTool)->isEnabled());
        QVERIFY(!bar.toolButton(Bar::LightTool)->menu());
        QTRY_VERIFY(first.isNull());

        two.setToolBarsView(nullptr);
        one.setToolBarsView(&bar);
        QVERIFY(bar.lightMenu());
        QVERIFY(bar.toolButton(Bar::LightTool)->isEnabled());
    }

    // Choosing a split announces it; the icon and the stored setting change only when the wall reports it back;
    // choosing the current split again announces nothing.
    void splitRoundTrip() {
        Bar bar;
        QSignalSpy chosen(&bar, &Bar::sendSplitScreenMode);
        auto choose = [&](int panes) {
            for (QAction *a : bar.splitMenu()->actions())
                if (a->data().toInt() == panes) a->trigger();
        };
        choose(16);
        QCOMPARE(chosen.count(), 1);
        QCOMPARE(chosen.first().at(0).value<SplitScreenMode>(), SplitScreen16);
        QCOMPARE(bar.splitIconName(), QString("bom_split_4"));
        bar.setSplitScreenMode(16);
        QCOMPARE(bar.splitIconName(), QString("bom_split_16"));
        QCOMPARE(ConfigManager::instance()->getReviewSplitScreenMode(), 16);
        choose(16);
        QCOMPARE(chosen.count(), 1);
        choose(1);
        QCOMPARE(chosen.count(), 2);
    }

    // The tour button opens the tour settings with the wall's split for the pane picker; nothing is read back.
    void tourButtonOpensTheSettingsAtTheSplit() {
        Bar bar;
        bar.setSplitScreenMode(9);
        int picked = -1;
        orvtest::onModal([&](QWidget *modal) {
            auto *picker = modal->findChild<TourWindowSelectionWidget *>();
            if (picker) picked = picker->splitNum();
            orvtest::shot(modal, "tour_settings");
            if (auto *dialog = qobject_cast<QDialog *>(modal)) dialog->reject();
        });
        bar.videoTourButton()->click();
        QCOMPARE(picked, 9);
        QCOMPARE(bar.splitScreenMode(), 9);
    }

    // Space is the talk button's shortcut: the hint shows, then id 9 reaches the selected pane (which, with no
    // microphone here, says it could not open the intercom).
    void spaceShowsTheHintBeforeTalking() {
        QWidget page;
        auto *layout = new QVBoxLayout(&page);
        auto *card = new ReviewPlayCardWidget;
        auto *bar = new Bar;
        layout->addWidget(card, 1);
        layout->addWidget(bar);
        page.resize(1200, 500);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        page.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&page));
        const QString hint = "The space bar can quickly toggle intercom function.";
        QStringList atTalk;
        // Connected before the pane binds itself, so it hears id 9 just before the pane does.
        connect(bar, &Bar::sendBtnClicked, &page, [&](int id) {
            if (id == Bar::TalkTool) atTalk = toastTexts();
        });
        showDevice(*card, "C1");
        card->setToolBarsView(bar);
        QVERIFY(bar->toolButton(Bar::TalkTool)->isEnabled());
        QTest::keyClick(&page, Qt::Key_Space);
        QTRY_VERIFY(!atTalk.isEmpty());
        QVERIFY2(atTalk.contains(hint), qPrintable(atTalk.join('|')));
        const QStringList after = toastTexts();
        QVERIFY2(card->getPlayer()->isTalking() || after.size() > atTalk.size(), qPrintable(after.join('|')));
        orvtest::shot(&page, "talk_hint");
    }

    // Player states reported on the library's threads reach the pane and its bar on the GUI thread.
    void statesFromLibraryThreads() {
        setAbilities("C1", true, true, true);
        Bar bar;
        ReviewPlayCardWidget card;
        card.setPlayDevice("C1");
        card.setToolBarsView(&bar);
        GuiThreadRecorder cardRecorder(&card);
        GuiThreadRecorder barRecorder(&bar);
        PlayModel *model = card.getPlayer()->model();
        std::thread library([model] { model->playStateChange(static_cast<win::PlayStatus>(2)); });
        library.join();
        QTRY_COMPARE(card.stack()->currentWidget(), static_cast<QWidget *>(card.getPlayer()));
        QTRY_VERIFY(bar.toolButton(Bar::PlayTool)->isChecked());
        QVERIFY(bar.toolButton(Bar::ZoomTool)->isEnabled());
        QCOMPARE(cardRecorder.violations(), 0);
        QCOMPARE(barRecorder.violations(), 0);
    }
};

ORV_QTEST_MAIN(TestReviewToolBars)
#include "tst_reviewtoolbars.moc"
