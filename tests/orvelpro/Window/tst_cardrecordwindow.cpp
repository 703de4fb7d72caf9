// The memory-card page over the SDK double: the card pane's player and overlay, the time view's play, day, speed
// and transcoding paths, the file view's missing file, length and jump, the switch between the views and the
// transcoding badge.
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTranslator>

#include <nimbal_double_media.h>

#include "Dialog/MsgTipToast.h"
#include "Manager/ConfigManager.h"
#include "Manager/TransCodeManager.h"
#include "Player/VideoPlayer.h"
#include "Utils/FileDialogs.h"
#include "Widget/IconButton.h"
#include "Widget/TimeAxisSliderWidget.h"
#include "Widget/VideoTourSiteButton.h"
#include "Window/CardFileRecordWindow.h"
#include "Window/CardPlayCardWidget.h"
#include "Window/CardRecordWindow.h"
#include "Window/CardTimeRecordWindow.h"
#include "double_stack.h"
#include "orvtest.h"

namespace {
// Drives the card widgets by clicking their buttons and calling their slots directly, with
// scripted answers in place of file dialogs, then reads back labels, masks, players and toasts.
// Toasts, the dialog script, the SDK double and the transcoding task list outlive a single test,
// so they are reset around each one. Toasts are found by searching all widgets of the application,
// which is why leftovers from an earlier test would spoil the checks.
QStringList toastTexts() {
    QStringList out;
    for (QWidget *w : QApplication::allWidgets())
        if (auto *t = qobject_cast<MsgTipToast *>(w)) out << t->text();
    return out;
}

// Finds a speed by its menu data, not by its translated text. The result is null when no action
// carries that number, and callers use it unchecked, so they must pass a value the menu has.
QAction *speedAction(CardRecordViewBase &view, int data) {
    for (QAction *action : view.speedButton()->menu()->actions())
        if (action->data().toInt() == data) return action;
    return nullptr;
}
}  // namespace

class TestCardRecordWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // The toast checks compare English texts, so the translation has to be in place before any
        // view is built.
        QVERIFY(m_translator.load(":/Trans/Translation/language_en.qm"));
        QCoreApplication::installTranslator(&m_translator);
    }
    void init() {
        orvtest::clearHome();
        nqd::reset();
        nqd::media::reset();
        FileDialogs::clearScript();
        // Deleted at once and not with deleteLater(), so that the next search for toasts can't
        // find them.
        for (QWidget *w : QApplication::allWidgets())
            if (qobject_cast<MsgTipToast *>(w)) delete w;
    }
    void cleanup() {
        FileDialogs::clearScript();
        // The manager is a singleton: tasks left behind would show up in the next test's count and
        // badge.
        for (int id : TransCodeManager::instance()->getTaskList()) TransCodeManager::instance()->removeTask(id);
        // Deferred deletes normally wait for the event loop; asking for this event type explicitly
        // carries them out before the next test begins.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void pane() {
        QTemporaryDir card;
        CardPlayCardWidget pane;
        QSignalSpy states(&pane, &CardPlayCardWidget::sendPlayStateChange);
        pane.closePlay();
        // In this test the mask state is 11 while the pane is closed and 6 once a player exists
        // but hasn't started.
        QCOMPARE(pane.maskState(), 11);
        QVERIFY(pane.isMaskShown());
        pane.setCardPath(card.path());
        VideoPlayer *player = pane.player();
        QVERIFY(player);
        QCOMPARE(pane.maskState(), 6);
        pane.setCardPath(card.path());
        // Setting the same path again keeps the running player instead of building a new one.
        QCOMPARE(pane.player(), player);
        // Called directly in the player's place: a start takes the mask away and is passed on as
        // one signal.
        pane.onPlayStateChange(card.path(), win::PlayStatusStarted);
        QVERIFY(!pane.isMaskShown());
        QCOMPARE(states.size(), 1);
        pane.closePlay();
        QVERIFY(!pane.player());
        QCOMPARE(pane.maskState(), 11);
        QVERIFY(pane.isMaskShown());
        // Late news of the closed player is neither shown nor passed on.
        pane.onPlayStateChange(card.path(), win::PlayStatusStarted);
        QVERIFY(pane.isMaskShown());
        QCOMPARE(states.size(), 1);
        // Without a player there is nothing to seek in, and the call reports false.
        QVERIFY(!pane.playAt(QDateTime::currentDateTime()));
    }

    void timeView() {
        CardTimeRecordWindow view;
        view.onShowPage();
        // No folder: play shows nothing and plays nothing.
        view.toolButton(CardRecordViewBase::PlayBtn)->click();
        QVERIFY(toastTexts().isEmpty());
        QVERIFY(!view.pane()->player());

        // A folder without recordings that day: play unchecks again.
        QTemporaryDir card;
        // Each inner list answers one dialog, here with a single path.
        FileDialogs::setScript({{card.path()}});
        view.toolButton(CardRecordViewBase::PathBtn)->click();
        QCOMPARE(view.cardPath(), card.path());
        QVERIFY(view.pane()->player());
        view.toolButton(CardRecordViewBase::PlayBtn)->click();
        QVERIFY(!view.toolButton(CardRecordViewBase::PlayBtn)->isChecked());

        // Speeds travel as menu data.
        speedAction(view, 1)->trigger();
        // The menu data counts quarters of normal speed: 1 gives 0.25 and 32 gives 8.0, while the
        // icon name carries the raw number.
        QCOMPARE(view.speedIconName(), QString("bom_speed_1"));
        QCOMPARE(view.playSpeed(), 0.25);
        speedAction(view, 32)->trigger();
        QCOMPARE(view.speedIconName(), QString("bom_speed_32"));
        QCOMPARE(view.playSpeed(), 8.0);

        // A cancelled transcoding dialog adds nothing and opens nothing else.
        FileDialogs::setScript({{}});
        view.toolButton(CardRecordViewBase::TransBtn)->click();
        QCOMPARE(TransCodeManager::instance()->getTaskCount(), 0);
        // Just the transcoding dialog is counted, not the folder choice made before the script was
        // replaced.
        QCOMPARE(FileDialogs::requests().size(), 1);
        QCOMPARE(FileDialogs::requests().first().filter, QString("(*.ps *.data)"));
        orvtest::shot(&view, "time_view");

        // The card gone: re-entering says so.
        view.onHidePage();
        QVERIFY(!view.pane()->player());
        // Kept aside to show that the view still holds its path after being hidden and after the
        // folder has gone.
        const QString path = card.path();
        card.remove();
        view.onShowPage();
        QVERIFY(toastTexts().contains(
            "The card path does not exist. Please check if the memory card is inserted properly"));
        QVERIFY(!view.pane()->player());
        QCOMPARE(view.cardPath(), path);
    }

    void fileView() {
        QTemporaryDir dir;
        const QString file = dir.filePath("rec.ps");
        // Sixteen zero bytes hold no recording; the view needs the file to exist before it makes a
        // player.
        orvtest::writeFile(file, QByteArray(16, '\0'));
        CardFileRecordWindow view;
        view.onShowPage();
        view.setFilePath(file);
        QVERIFY(view.pane()->player());
        QCOMPARE(view.pane()->path(), file);
        // A length below one second reads 00:00:00.
        view.onPlayStateChange(win::PlayStatusStarted);
        // The duration is in seconds, turned into milliseconds for QTime; the format then drops
        // any fraction. A duration of 5 would read 00:00:05.
        QCOMPARE(view.lengthLabel()->text(),
                 QTime(0, 0).addMSecs(view.pane()->getFileTimeDuration() * 1000).toString("HH:mm:ss"));
        view.onTimeStamp(3);
        QCOMPARE(view.positionLabel()->text(), QString("00:00:03"));
        view.onPlayStateChange(win::PlayStatusStopped);
        // Stopping clears the length and unchecks play, so the labels don't keep values of a file
        // that no longer plays.
        QCOMPARE(view.lengthLabel()->text(), QString("00:00:00"));
        QVERIFY(!view.toolButton(CardRecordViewBase::PlayBtn)->isChecked());

        // Entering again forgets the file.
        view.onShowPage();
        QCOMPARE(view.filePath(), QString());
        QVERIFY(!view.pane()->player());

        // A file deleted meanwhile: the toast, the pane stays closed.
        QFile::remove(file);
        FileDialogs::setScript({{file}});
        view.toolButton(CardRecordViewBase::PathBtn)->click();
        QVERIFY(toastTexts().contains("The file path does not exist"));
        QVERIFY(!view.pane()->player());
        QVERIFY(view.pane()->isMaskShown());
    }

    // The view that stops being current is left before the other is entered; the badge follows the task count.
    void pageSwitchAndBadge() {
        QTemporaryDir card;
        CardRecordWindow page;
        page.onShowPage();
        FileDialogs::setScript({{card.path()}});
        page.timeView()->toolButton(CardRecordViewBase::PathBtn)->click();
        QVERIFY(page.timeView()->pane()->player());
        page.timeView()->switchButton()->click();
        QCOMPARE(page.viewStack()->currentWidget(), page.fileView());
        QVERIFY(!page.timeView()->pane()->player());
        page.fileView()->switchButton()->click();
        QCOMPARE(page.viewStack()->currentWidget(), page.timeView());
        QVERIFY(page.timeView()->pane()->player());  // the folder is kept

        // Each source path becomes a task of its own, so two paths make a badge of 2. It is read
        // without waiting, so the count must reach the buttons within the call.
        TransCodeManager::instance()->addTransTask({"/card/a.ps", "/card/b.ps"}, "/tmp/out");
        QCOMPARE(page.timeView()->toolButton(CardRecordViewBase::TransRateBtn)->badgeNumber(), 2);
        // Both views follow the count, including the one not on show.
        QCOMPARE(page.fileView()->toolButton(CardRecordViewBase::TransRateBtn)->badgeNumber(), 2);
        // One of the two tasks goes and the badge falls to 1; cleanup() removes the other.
        TransCodeManager::instance()->removeTask(TransCodeManager::instance()->getTaskList().first());
        QCOMPARE(page.timeView()->toolButton(CardRecordViewBase::TransRateBtn)->badgeNumber(), 1);
        orvtest::shot(&page, "card_page");
    }

private:
    // Installing doesn't hand over ownership, so the translator is a member and lives as long as
    // the tests do.
    QTranslator m_translator;
};

ORV_QTEST_MAIN(TestCardRecordWindow)
#include "tst_cardrecordwindow.moc"
