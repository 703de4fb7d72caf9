// The main window over the SDK double: tab switching and the page hooks, device events and the alarm badge, the
// full-content holder, the exit veto, the stored placement, the result toasts; the settings form and the about
// page; and every slot on the GUI thread for signals fired from other threads.
#include <QButtonGroup>
#include <QDir>
#include <QLabel>
#include <QStackedWidget>
#include <QThread>
#include <QVBoxLayout>

#include <WPlayer.h>

#include "Dialog/MsgTipToast.h"
#include "GlobalMessage.h"
#include "GuiThreadRecorder.h"
#include "Manager/ConfigManager.h"
#include "ModalDriver.h"
#include "UrlCapture.h"
#include "Utils/FileDialogs.h"
#include "Utils/ResUtils.h"
#include "Widget/BaseContentWindow.h"
#include "Widget/BasicPushButton.h"
#include "Widget/IconButton.h"
#include "Widget/LineEditFrame.h"
#include "Widget/TitleButton.h"
#include "Window/AboutView.h"
#include "Window/ConfigView.h"
#include "Window/MainFullWidget.h"
#include "Window/MainWindow.h"
#include "Window/RecordWindow/RecordSidebarView.h"
#include "Window/RecordWindow/RecordWindow.h"
#include "Window/ReviewWindow/ReviewPlayView.h"
#include "Window/ReviewWindow/ReviewToolBarsView.h"
#include "Window/ReviewWindow/ReviewWindow.h"
#include "Window/SettingWindow.h"
#include "double_stack.h"
#include "orvtest.h"

namespace {
// A page that only counts its hook calls, so a test can tell a missing call from a doubled one.
class RecordingPage : public BaseContentWindow {
public:
    int shown = 0;
    int hidden = 0;
    void onShowPage() override { ++shown; }
    void onHidePage() override { ++hidden; }
};

// Looks through all widgets, not just top-level or visible ones, so toasts that are children of a
// window are found too.
QStringList toastTexts() {
    QStringList out;
    for (QWidget *w : QApplication::allWidgets())
        if (auto *t = qobject_cast<MsgTipToast *>(w)) out << t->text();
    return out;
}

// Builds an event that carries nothing but its type, for both forms of OrvDeviceEvent: a record
// with an eventId field when ORV_SDK_RECORDS is defined, otherwise a value assigned straight from
// the int.
OrvDeviceEvent deviceEvent(int type) {
    OrvDeviceEvent e;
#ifdef ORV_SDK_RECORDS
    e.eventId = type;
#else
    e = type;
#endif
    return e;
}

// Shows the window and waits until it is exposed and ready, then handles what is still queued.
// QVERIFY and QTRY_VERIFY leave by a plain return, so a helper using them has to return void.
void ready(MainWindow &window) {
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY(window.isReady());
    QCoreApplication::processEvents();
}
}  // namespace

class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // The English texts, so the toasts show their arguments.
        QVERIFY(m_translator.load(":/Trans/Translation/language_en.qm"));
        // Installed once for the whole run, before a window is built, so texts translated during
        // construction are English as well.
        QCoreApplication::installTranslator(&m_translator);
    }

    // Runs before each test function: settings and the double start afresh, then user U is signed
    // in, because the tests build MainWindow directly without the sign-in window.
    void init() {
        orvtest::clearHome();
        nqd::reset();
        stack::signIn("U");
    }

    void tabsCallThePageHooks() {
        MainWindow window;
        ready(window);
        orvtest::shot(&window, "main-window");
        RecordingPage *pages[MainWindow::TabCount];
        // Every tab gets a counting page before the first click. The counters start at 0, so the
        // values below come from the hooks called from here on.
        for (int id = 0; id < MainWindow::TabCount; ++id) window.setPage(id, pages[id] = new RecordingPage);
        window.tabButton(2)->click();
        QCOMPARE(pages[0]->hidden, 1);
        QCOMPARE(pages[2]->shown, 1);
        QCOMPARE(window.pageStack()->currentIndex(), 2);
        window.tabButton(2)->click();  // the current tab: nothing
        // Ids 5 and -1 have to be ignored: page 2 stays current with shown at 1 and hidden at 0.
        window.onTitleBtnClicked(5);
        window.onTitleBtnClicked(-1);
        QCOMPARE(pages[2]->shown, 1);
        QCOMPARE(pages[2]->hidden, 0);
        QCOMPARE(window.pageStack()->currentIndex(), 2);
        emit GlobalMessage::instance()->sendRecordVideo(QString());  // an empty id changes nothing
        QCOMPARE(window.pageStack()->currentIndex(), 2);
        window.tabButton(4)->click();
        QCOMPARE(pages[2]->hidden, 1);
        QCOMPARE(pages[4]->shown, 1);
    }

    // Tab 0 is the live page, current from the start; its full-screen tool hands the wall to the holder, which
    // gives it back on the quit request.
    void liveWallIsTheFirstTab() {
        stack::loadBasicAccount();
        MainWindow window;
        ready(window);
        auto *live = qobject_cast<ReviewWindow *>(window.page(MainWindow::ReviewTab));
        QVERIFY(live);
        QCOMPARE(window.pageStack()->currentWidget(), static_cast<QWidget *>(live));
        // The cards may appear only after further events have run, so the check polls instead of
        // looking once.
        QTRY_VERIFY(!live->playView()->getSortedCards().isEmpty());
        live->toolBars()->toolButton(ReviewToolBarsView::FullScreenTool)->click();
        // The holder takes the play view alone, not the whole live page, which is why its parent
        // is compared with the page again after the quit request.
        QCOMPARE(window.fullWidget()->heldWidget(), static_cast<QWidget *>(live->playView()));
        orvtest::shot(&window, "live-wall-full");
        emit GlobalMessage::instance()->sendQuitFullWidget();
        QCOMPARE(live->playView()->parentWidget(), static_cast<QWidget *>(live));
        QVERIFY(window.pageStack()->isVisible());
    }

    // Tab 1 is the record playback page; a play-back request opens it and plays the device from today.
    void recordVideoOpensThePlaybackPage() {
        stack::loadBasicAccount();
        MainWindow window;
        ready(window);
        auto *record = qobject_cast<RecordWindow *>(window.page(MainWindow::RecordTab));
        QVERIFY(record);
        emit GlobalMessage::instance()->sendRecordVideo("C1");  // no storage: shown, never played
        // The enum value is cast so that both sides of QCOMPARE have the same type.
        QCOMPARE(window.pageStack()->currentIndex(), int(MainWindow::RecordTab));
        QCOMPARE(record->currentDeviceId(), QString("C1"));
        QCOMPARE(record->sidebar()->getSelectDate(), QDate::currentDate());
        window.tabButton(0)->click();  // leaving the page stops it
        QVERIFY(record->currentDeviceId().isEmpty());
    }

    void eventsAndTheAlarmBadge() {
        ConfigManager::instance()->setTipsSoundState(true);
        // With hover tips off, events count on the alarm badge; the last part of this test turns
        // them on to see the badge left alone.
        ConfigManager::instance()->setHoverTipsState(false);
        MainWindow window;
        ready(window);
        TitleButton *alarm = window.tabButton(MainWindow::AlarmTab);
        QVERIFY(!window.popupsAllowed());
        window.onDeviceEventNotice("C1", deviceEvent(100000));  // the first 10 s: log and beep only
        QCOMPARE(alarm->badgeNumber(), 0);
        // Calls the timer's slot directly instead of waiting ten seconds. The event sent before it
        // is not counted afterwards: the two that follow give 2, not 3.
        window.onPopupTimeout();
        window.onDeviceEventNotice("C1", deviceEvent(100000));
        window.onDeviceEventNotice("C1", deviceEvent(103401));
        QCOMPARE(alarm->badgeNumber(), 2);
        orvtest::shot(&window, "alarm-badge");
        // Opening the alarm tab resets the badge from 2 to 0.
        alarm->click();
        QCOMPARE(alarm->badgeNumber(), 0);
        window.onDeviceEventNotice("C1", deviceEvent(100000));  // while the alarm tab shows
        QCOMPARE(alarm->badgeNumber(), 0);
        ConfigManager::instance()->setHoverTipsState(true);
        // Leaves the alarm tab first, so that the badge staying at 0 can only be due to the hover
        // tips setting and not to the tab being open.
        window.tabButton(0)->click();
        window.onDeviceEventNotice("C1", deviceEvent(100000));  // for the notification popup, not the badge
        QCOMPARE(alarm->badgeNumber(), 0);
    }

    void fullContentHolder() {
        MainWindow window;
        ready(window);
        auto *page = new RecordingPage;
        // Two widgets share the layout so that the return can be checked for its position as well
        // as its parent.
        auto *layout = new QVBoxLayout(page);
        auto *first = new QWidget;
        auto *second = new QWidget;
        layout->addWidget(first);
        layout->addWidget(second);
        window.setPage(0, page);
        // The property fullShowState on the widget itself tells whether it is held: true here,
        // false again after the quit request.
        emit GlobalMessage::instance()->sendFullWidget(first);
        QCOMPARE(first->property("fullShowState").toBool(), true);
        QCOMPARE(window.fullWidget()->heldWidget(), first);
        QVERIFY(window.fullWidget()->isVisible());
        QVERIFY(window.pageStack()->isHidden());
        QVERIFY(window.titleWidget()->isHidden());
        emit GlobalMessage::instance()->sendFullWidget(second);  // the first stays held
        QCOMPARE(window.fullWidget()->heldWidget(), first);
        QVERIFY(!second->property("fullShowState").toBool());
        orvtest::shot(&window, "full-content");
        emit GlobalMessage::instance()->sendQuitFullWidget();
        QCOMPARE(first->property("fullShowState").toBool(), false);
        QCOMPARE(first->parentWidget(), page);
        // Simply appending the widget on return would put it behind second, at index 1; index 0
        // shows that its old place is restored.
        QCOMPARE(layout->indexOf(first), 0);
        QVERIFY(window.pageStack()->isVisible());
        QVERIFY(window.titleWidget()->isVisible());
        // A null widget: an empty view, Escape brings the page back.
        emit GlobalMessage::instance()->sendFullWidget(nullptr);
        QVERIFY(window.fullWidget()->isVisible());
        QVERIFY(!window.fullWidget()->heldWidget());
        // The window is activated before Escape is sent, because shortcuts and keyboard focus work
        // only in an active window.
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTest::keyClick(window.fullWidget(), Qt::Key_Escape);
        QVERIFY(window.pageStack()->isVisible());
        QVERIFY(window.titleWidget()->isVisible());
        QVERIFY(window.fullWidget()->isHidden());
    }

    void exitVetoAndPlacement() {
        MainWindow window;
        ready(window);
        // The signal passes its result by reference, so a directly connected slot can write 1 into
        // it to refuse the exit. The connection is kept so that it can be undone for the second
        // half.
        const auto veto = connect(GlobalMessage::instance(), &GlobalMessage::sendSystemQuit, this,
                                  [](int &result) { return result = 1; });
        // The click is arranged before the call that opens the dialog, since a modal dialog would
        // block the test. Even with OK pressed, the veto keeps the window open.
        orvtest::clickInModal("okBtn");
        window.onCloseBtnClicked(false);
        QVERIFY(window.isVisible());
        disconnect(veto);
        // The veto is gone now, so it is the cancel button alone that keeps the window open.
        orvtest::clickInModal("cancelBtn");
        window.onCloseBtnClicked(false);
        QVERIFY(window.isVisible());
        // Closing while maximised stores type 1 and leaves the stored rectangle.
        const QRect stored(30, 40, 1200, 800);
        ConfigManager::instance()->setWindowRect(stored);
        // The rectangle is stored before maximising. After closing it must still read 30, 40, 1200
        // x 800, not the size of the screen.
        window.showMaximized();
        QTRY_VERIFY(window.isMaximized());
        window.close();
        QCOMPARE(ConfigManager::instance()->getWindowType(), 1);
        QCOMPARE(ConfigManager::instance()->getWindowRect(), stored);
    }

    void resultToasts() {
        MainWindow window;
        ready(window);
        // Both zero and non-zero results have to produce a toast. Each call uses its own ids, so a
        // missing text points to the call that lost it.
        window.onDeviceRemoveResult(0, "C1");
        window.onDeviceRemoveResult(7, "C2");
        window.onShearDeviceResult(0, "C3", "U9");
        window.onShearDeviceResult(1, "C4", "U8");
        window.onVideoTransCodingFinished(1, "clip.mp4");
        window.onDownloadFinished(1, "day.mp4");
        // All toasts are joined into one string, which the check below also prints on failure,
        // showing what did appear.
        const QString texts = toastTexts().join('\n');
        for (const char *id : {"C1", "C2", "C3", "U9", "C4", "U8", "clip.mp4", "day.mp4"})
            QVERIFY2(texts.contains(id), qPrintable(texts));
    }

    void slotsRunOnTheGuiThread() {
        MainWindow window;
        ready(window);
        GuiThreadRecorder recorder(SdkManager::instance());
        // The signals are emitted on a worker thread. An automatic connection compares that thread
        // with the receiver's, so slots of GUI objects are queued instead of running on the
        // worker.
        QThread *thread = QThread::create([] {
            emit SdkManager::instance()->sendDeviceRemoveResult(0, "T1");
            emit SdkManager::instance()->sendShearDeviceResult(0, "T2", "U2");
        });
        thread->start();
        // wait() blocks without handling events, so the queued slots run only in the polling check
        // below.
        thread->wait();
        delete thread;
        // T2 is emitted after T1 and queued calls to one receiver keep their order, so once T2 has
        // appeared, T1 can be checked without waiting.
        QTRY_VERIFY(toastTexts().join('\n').contains("T2"));
        QVERIFY(toastTexts().join('\n').contains("T1"));
        QCOMPARE(recorder.violations(), 0);
    }

    void settingsForm() {
        ConfigManager *config = ConfigManager::instance();
        // No button stands for language 7 here, so the form checks button 1, while the setting
        // must still read 7: opening the form writes nothing.
        config->setSystemLanguage(7);
        // The process id keeps the name distinct from that of a parallel run, so the folder is not
        // expected to exist.
        const QString gone =
            QDir::tempPath() + "/orv-gone-folder-" + QString::number(QCoreApplication::applicationPid());
        config->setRecordDownloadPath(gone);
        SettingWindow settings;
        settings.resize(1400, 900);
        settings.show();
        ConfigView *view = settings.configView();
        QCOMPARE(view->languageGroup()->checkedId(), 1);
        QCOMPARE(config->getSystemLanguage(), 7);
        // With the stored folder missing, the field shows getDownloadPath() instead, and the
        // stored path stays as it was.
        QCOMPARE(view->recordPathField()->getText(), config->getDownloadPath());
        QCOMPARE(config->getRecordDownloadPath(), gone);
        orvtest::shot(&settings, "settings");
        // The language already checked still stores and asks; declined, the program goes on.
        orvtest::clickInModal("cancelBtn");
        view->languageGroup()->button(1)->click();
        QCOMPARE(config->getSystemLanguage(), 1);
        view->group(ConfigView::PlayMode)->button(0)->click();
        QCOMPARE(config->getPlayMode(), false);
        // The choice has to reach the player as well as the settings, so the static decode flag is
        // checked besides getPlayMode().
        QVERIFY(!WPlayer::isHwDecode());
        view->group(ConfigView::TipsSound)->button(0)->click();
        view->group(ConfigView::HoverTips)->button(0)->click();
        view->group(ConfigView::PlayState)->button(1)->click();
        view->group(ConfigView::FillMode)->button(0)->click();
        QCOMPARE(config->getTipsSoundState(), false);
        QCOMPARE(config->getHoverTipsState(), false);
        QCOMPARE(config->getPlayStatus(), true);
        QCOMPARE(config->getVideoFillMode(), 0);
        // A cancelled folder dialog changes nothing; a chosen folder is shown and stored.
        const QString chosen = QDir::tempPath();
        // The script answers the dialogs in order: the empty list stands for a cancelled dialog,
        // the second entry picks the temporary folder.
        FileDialogs::setScript({QStringList(), QStringList{chosen}});
        QList<BasicPushButton *> buttons = view->findChildren<BasicPushButton *>();
        // Clicks the change button of the given row, counted from 0. The && stops at buttons with
        // another text, so seen grows only on a match: change(1) passes the first match and clicks
        // the second. The text is looked up with the form's own context and key, so it matches in
        // whichever language is loaded.
        const auto change = [&](int row) {
            int seen = 0;
            for (BasicPushButton *b : buttons)
                if (b->text() == QCoreApplication::translate("ConfigView", "btn_text_change_change") && seen++ == row)
                    b->click();
        };
        // Uses up the cancelled answer; the same call two lines below gets the chosen folder.
        change(1);
        QCOMPARE(view->screenShotPathField()->getText(), config->getScreenShotPath());
        change(1);
        QCOMPARE(view->screenShotPathField()->getText(), chosen);
        QCOMPARE(config->getScreenShotPath(), chosen);
        // Removes the script so that no answers are left for later dialogs.
        FileDialogs::clearScript();
        QVERIFY(view->logChangeButton()->isHidden());
        // Has to exist before the click, so that the address is collected for the comparison
        // below.
        UrlCapture urls;
        view->logOpenButton()->click();
        QCOMPARE(urls.urls(), QList<QUrl>{QUrl::fromLocalFile(config->getAppConfigPath())});
        // Entering the page reads the settings again.
        config->setSystemLanguage(3);
        // The settings window stands alone here, with no main window to switch tabs, so the page
        // hook is called by hand.
        settings.onShowPage();
        QCOMPARE(view->languageGroup()->checkedId(), 3);
    }

    void aboutPage() {
        orvtest::writeFile(ConfigManager::instance()->getDeploymentFile(),
                           "[General]\nAgreementHost=agree.example\nWebSite=https://www.example.com\n");
        QCOMPARE(AboutView::agreementUrl(ResUtils::languageForLocale("en_US")),
                 QString("https://agree.example/wap/agreement/windwosEN.html"));
        // Languages 1 and 5 share one agreement page, while 3 has a page of its own.
        QCOMPARE(AboutView::agreementUrl(1), QString("https://agree.example/wap/agreement/windows.html"));
        QCOMPARE(AboutView::agreementUrl(5), QString("https://agree.example/wap/agreement/windows.html"));
        QCOMPARE(AboutView::agreementUrl(3), QString("https://agree.example/wap/agreement/windwosZH-TW.html"));
        // Set before the view is built; language 2 leads the privacy button to the same EN page
        // that the en_US locale gave above.
        ConfigManager::instance()->setSystemLanguage(2);
        AboutView about;
        about.resize(1000, 800);
        about.show();
        UrlCapture urls;
        about.privacyButton()->click();
        about.webSiteButton()->click();
        QCOMPARE(urls.urls(), (QList<QUrl>{QUrl("https://agree.example/wap/agreement/windwosEN.html"),
                                           QUrl("https://www.example.com")}));
        // The label is found by its object name, so renaming that object breaks this lookup.
        QCOMPARE(about.findChild<QLabel *>("versionLabel")->text(), QString("v2.3.5.4"));
        orvtest::shot(&about, "about");
        // A view built without the deployment file has no addresses to open, so both of its
        // buttons must be disabled.
        QFile::remove(ConfigManager::instance()->getDeploymentFile());
        AboutView bare;
        QVERIFY(!bare.privacyButton()->isEnabled());
        QVERIFY(!bare.webSiteButton()->isEnabled());
    }

private:
    // A member and not a local, because installTranslator() keeps only the pointer and the
    // translator has to outlive every test that shows text.
    QTranslator m_translator;
};

ORV_QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
