// A live pane's floating controls and gestures over the SDK double: where the controls float at two sizes, the
// card toolbar's size by mode and height and when it shows, picture-in-picture with a swap, the right-click menu
// and the drag of a pane (recorded through the drag hook) with the wall's swap flight.
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTimer>
#include <QTranslator>

#include <thread>

#include "DragRecorder.h"
#include "GuiThreadRecorder.h"
#include "Manager/ConfigManager.h"
#include "Manager/DeviceManager.h"
#include "Manager/GroupManager.h"
#include "ModalDriver.h"
#include "Player/PlayGL.h"
#include "Player/PlayModel.h"
#include "Widget/IconButton.h"
#include "Widget/IconLabel.h"
#include "Widget/ImageAnimationWidget.h"
#include "Widget/MenuWidget.h"
#include "Widget/PlayMask.h"
#include "Widget/RecordStatusLightWidget.h"
#include "Widget/TalkingWidget.h"
#include "Window/ReviewWindow/PlayCardDragData.h"
#include "Window/ReviewWindow/ReviewPlayCardWidget.h"
#include "Window/ReviewWindow/ReviewPlayView.h"
#include "double_stack.h"
#include "nimbal_double_policies.h"
#include "orvtest.h"

using Bar = ReviewPlayToolbarWidget;

namespace {

// C1 with one camera that offers the human-region view (picture-in-picture) and pan-tilt; C2 offers neither.
void giveC1PipAndPtz() {
    std::string error;
    nqd::setCameraCount("C1", 1);
    NQ_GetCameraInfo("C1", 0)->HumanRgnAblity = 1;
    QVERIFY2(nqd::setSplitCam("C1", 0, R"({"SupportPtz": 1, "PTZMode": 0})", &error), error.c_str());
}

// A bound card of 640 x 360 whose player shows (play status 2).
void showPlaying(ReviewPlayCardWidget &card, const QString &id, QSize size = QSize(640, 360)) {
    card.resize(size);
    card.show();
    QVERIFY(QTest::qWaitForWindowExposed(&card));
    card.setPlayDevice(id);
    card.onPlayStateChange(id, win::PlayStatus(2));
    QVERIFY(card.isPlaying());
}

void leftDrag(QWidget *w, const QPoint &from, const QPoint &to) {
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, from);
    QMouseEvent move(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &move);
}

QList<int> dataOf(const QList<QAction *> &actions) {
    QList<int> out;
    for (QAction *a : actions)
        if (!a->isSeparator()) out << a->data().toInt();
    return out;
}

QAction *actionOf(QMenu *menu, int data) {
    for (QAction *a : menu->actions()) {
        if (a->data().toInt() == data) return a;
        if (a->menu())
            if (QAction *sub = actionOf(a->menu(), data)) return sub;
    }
    return nullptr;
}

}  // namespace

class TestReviewPlayCardGestures : public QObject {
    Q_OBJECT
    QTranslator m_english;

private slots:
    void initTestCase() {
        QVERIFY(m_english.load(":/Trans/Translation/language_en.qm"));
        QCoreApplication::installTranslator(&m_english);
    }
    void init() {
        orvtest::clearHome();
        nqd::clearDevices();
        stack::loadBasicAccount();
        giveC1PipAndPtz();
        GroupManager::release();
        DeviceManager::release();
        for (const char *id : {"C1", "C2"}) DeviceManager::instance()->onDeviceStateChange(id, 1);
        ConfigManager::instance()->setReviewSplitScreenMode(4);
    }

    void floatingPositions_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("light");
        QTest::addColumn<QRect>("toolbar");
        QTest::addColumn<QRect>("popupView");
        // Light at x = w / 12 within 10..35, y = h / 5; toolbar of mode 0 by height, lifted by a third of its
        // height; the small view w / 3 by (w / 3) x 6 / 9, 12 px from the bottom-right corner.
        QTest::newRow("640x360") << QSize(640, 360) << QPoint(35, 72) << QRect(200, 312, 240, 36)
                                 << QRect(415, 206, 213, 142);
        QTest::newRow("320x180") << QSize(320, 180) << QPoint(26, 36) << QRect(70, 138, 180, 32)
                                 << QRect(202, 98, 106, 70);
    }
    void floatingPositions() {
        QFETCH(QSize, size);
        QFETCH(QPoint, light);
        QFETCH(QRect, toolbar);
        QFETCH(QRect, popupView);
        ReviewPlayCardWidget card;
        showPlaying(card, "C1", size);
        const int w = size.width();
        QCOMPARE(card.closeButton()->pos(), QPoint(w - 16 - 10, 8));
        QLabel *name = card.nameLabel();
        QCOMPARE(name->width(), name->fontMetrics().boundingRect("Front door").width() + 4);
        QCOMPARE(name->pos(), QPoint(w - name->width() - 32, 8));
        QCOMPARE(card.popupPlayButton()->pos(), QPoint(w - 24 - 10, 30));
        QCOMPARE(card.popupSwitchButton()->pos(), QPoint(w - 24 - 37, 30));
        QCOMPARE(card.tourLabel()->pos(), QPoint(w - 22 - 10, 35));
        QCOMPARE(card.recordLight()->pos(), light);
        QCOMPARE(card.talkingWidget()->geometry().center(), card.rect().center());
        QCOMPARE(card.toolbar()->geometry(), toolbar);
        card.onPopupPlayBtnClicked(true);
        QCOMPARE(card.popupView()->geometry(), popupView);
        // A new name fixes the label's width and keeps its right edge.
        card.setDeviceName("Back yard gate");
        QCOMPARE(name->width(), name->fontMetrics().boundingRect("Back yard gate").width() + 4);
        QCOMPARE(name->geometry().right(), w - 32 - 1);
        orvtest::shot(&card, QString("floating_%1x%2").arg(w).arg(size.height()));
    }

    void toolbarByModeAndHeight_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QSize>("card");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("lift");
        QTest::newRow("live 199") << 0 << QSize(400, 199) << QSize(180, 32) << 10;
        QTest::newRow("live 200") << 0 << QSize(400, 200) << QSize(210, 34) << 11;
        QTest::newRow("live 439") << 0 << QSize(800, 439) << QSize(240, 36) << 12;
        QTest::newRow("live 440") << 0 << QSize(800, 440) << QSize(270, 38) << 12;
        QTest::newRow("live 560") << 0 << QSize(900, 560) << QSize(300, 40) << 13;
        QTest::newRow("zoom 319") << 1 << QSize(500, 319) << QSize(496, 62) << 0;
        QTest::newRow("zoom 320") << 1 << QSize(500, 320) << QSize(400, 55) << 0;
        QTest::newRow("zoom 599") << 1 << QSize(900, 599) << QSize(420, 70) << 0;
        QTest::newRow("zoom 600") << 1 << QSize(900, 600) << QSize(444, 80) << 26;
        QTest::newRow("recording low") << 3 << QSize(300, 100) << QSize(296, 26) << 0;
        QTest::newRow("recording 300") << 3 << QSize(600, 300) << QSize(596, 37) << 0;
        QTest::newRow("replay high") << 4 << QSize(900, 800) << QSize(896, 48) << 0;
    }
    // Centred between the margins (2 px), its bottom lifted above the card's bottom edge.
    void toolbarByModeAndHeight() {
        QFETCH(int, mode);
        QFETCH(QSize, card);
        QFETCH(QSize, size);
        QFETCH(int, lift);
        ReviewPlayCardWidget pane;
        pane.resize(card);
        pane.setPlayType(Bar::PlayType(mode));
        pane.layoutToolbar();
        const QRect g = pane.toolbar()->geometry();
        QCOMPARE(g.size(), size);
        QCOMPARE(g.x(), (card.width() - 4 - size.width()) / 2 + 2);
        QCOMPARE(card.height() - (g.y() + g.height()), lift);
    }

    // Touring and picture-in-picture keep the toolbar's size and sit it on the bottom edge.
    void toolbarKeepsItsSizeWhileTouring() {
        ReviewPlayCardWidget pane;
        pane.resize(640, 360);
        pane.toolbar()->resize(123, 45);
        pane.setPlayType(Bar::Tour);
        pane.layoutToolbar();
        QCOMPARE(pane.toolbar()->geometry(), QRect((636 - 123) / 2 + 2, 360 - 45, 123, 45));
    }

    // Shown on entering a showing card and re-armed for 3000 ms; never in modes 2 and 5; kept while recording and
    // while the cursor is over it; otherwise the timer fades it.
    void toolbarShowsAndFades() {
        ReviewPlayCardWidget card;
        showPlaying(card, "C2");
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(&card, &enter);
        QVERIFY(card.toolbar()->isVisible());
        QVERIFY(card.toolbarTimer()->isActive());
        QCOMPARE(card.toolbarTimer()->interval(), 3000);

        QCursor::setPos(card.mapToGlobal(card.toolbar()->geometry().center()));
        card.onTimeout();
        QVERIFY2(!card.toolbar()->fadeTimer()->isActive(), "faded under the cursor");
        QCursor::setPos(card.mapToGlobal(QPoint(5, 5)));
        card.onToolBtnClicked(12);
        QCOMPARE(card.getPlayType(), Bar::Record);
        card.onTimeout();
        QVERIFY2(!card.toolbar()->fadeTimer()->isActive(), "faded while recording");
        orvtest::shot(&card, "mode3_recording");
        card.onStopRecord();
        QCOMPARE(card.getPlayType(), Bar::Normal);
        card.onTimeout();
        QVERIFY(card.toolbar()->fadeTimer()->isActive());
        QTRY_VERIFY(card.toolbar()->isHidden());

        card.setTourMode();
        card.showToolbar();
        QVERIFY(card.toolbar()->isHidden());
        orvtest::shot(&card, "mode2_tour");
        card.quitTourMode();
        card.setPlayType(Bar::Pip);
        card.showToolbar();
        QVERIFY(card.toolbar()->isHidden());

        card.setPlayType(Bar::Normal);
        card.onToolBtnClicked(5);
        QCOMPARE(card.getPlayType(), Bar::RecordPlay);
        card.showToolbar();
        card.onTimeout();
        QVERIFY(card.toolbar()->isVisible());
        QVERIFY2(!card.toolbar()->fadeTimer()->isActive(), "faded while replaying");
        orvtest::shot(&card, "mode4_replay");
    }

    // On: mode 5 and the magnifier view small in the corner. Swap: the magnifier fills the pane, the player floats.
    // Off after the swap: the player back in the stack as its page, the magnifier view destroyed, mode 0.
    void pictureInPictureOnSwapOff() {
        ReviewPlayCardWidget card;
        showPlaying(card, "C1");
        VideoPlayer *player = card.getPlayer();
        QVERIFY(card.popupPlayButton()->isVisible());
        QVERIFY(!card.popupSwitchButton()->isVisible());
        orvtest::shot(&card, "mode0_live");

        card.popupPlayButton()->click();
        QCOMPARE(card.getPlayType(), Bar::Pip);
        QPointer<PlayGL> magnifier(player->getMagnifierView());
        QCOMPARE(card.popupView(), static_cast<QWidget *>(magnifier.data()));
        QCOMPARE(magnifier->parentWidget(), static_cast<QWidget *>(&card));
        QVERIFY(magnifier->isVisible());
        QVERIFY(card.popupSwitchButton()->isVisible());
        QCOMPARE(card.popupPlayButton()->toolTip(), QString("Turn Off Picture-in-Picture"));
        QVERIFY(card.toolbar()->isHidden());
        orvtest::shot(&card, "mode5_pip");

        card.popupSwitchButton()->click();
        QCOMPARE(card.stack()->currentWidget(), static_cast<QWidget *>(magnifier.data()));
        QCOMPARE(card.popupView(), static_cast<QWidget *>(player));
        QCOMPARE(player->parentWidget(), static_cast<QWidget *>(&card));
        QVERIFY(player->isVisible());
        QCOMPARE(player->geometry(), QRect(415, 206, 213, 142));
        orvtest::shot(&card, "mode5_pip_swapped");

        card.popupPlayButton()->click();
        QCOMPARE(card.getPlayType(), Bar::Normal);
        QCOMPARE(card.popupView(), nullptr);
        QVERIFY(magnifier.isNull());
        QCOMPARE(card.stack()->currentWidget(), static_cast<QWidget *>(player));
        QCOMPARE(player->parentWidget(), static_cast<QWidget *>(card.stack()));
        QVERIFY(!card.popupSwitchButton()->isVisible());
        QCOMPARE(card.popupPlayButton()->toolTip(), QString("Turn on Picture-in-Picture"));

        // A mask over the pane (the player loading again) turns it off too, also after a swap.
        card.popupPlayButton()->click();
        card.popupSwitchButton()->click();
        card.onPlayStateChange("C1", win::PlayStatus(1));
        QCOMPARE(card.getPlayType(), Bar::Normal);
        QCOMPARE(card.popupView(), nullptr);
        QCOMPARE(player->parentWidget(), static_cast<QWidget *>(card.stack()));
        QCOMPARE(card.stack()->currentWidget(), static_cast<QWidget *>(card.mask()));
    }

    // The pop-up button only on a showing pane of a device that offers it, in modes 0 and 5; another mode or closing
    // the pane with picture-in-picture on hands the player back whole.
    void pipOfferedByDeviceAndMode() {
        ReviewPlayCardWidget other;
        showPlaying(other, "C2");
        QVERIFY(!other.popupPlayButton()->isVisible());
        ReviewPlayCardWidget card;
        showPlaying(card, "C1");
        QVERIFY(card.popupPlayButton()->isVisible());
        card.onToolBtnClicked(6);
        QVERIFY(!card.popupPlayButton()->isVisible());
        orvtest::shot(&card, "mode1_zoom");
        card.onQuitScale();
        // Another mode ends picture-in-picture first, also after a swap.
        card.popupPlayButton()->click();
        card.popupSwitchButton()->click();
        card.onToolBtnClicked(5);
        QCOMPARE(card.getPlayType(), Bar::RecordPlay);
        QCOMPARE(card.popupView(), nullptr);
        QCOMPARE(card.getPlayer()->parentWidget(), static_cast<QWidget *>(card.stack()));
        QVERIFY(!card.popupSwitchButton()->isVisible());
        card.onCloseRecordPlay();
        card.onPlayStateChange("C1", win::PlayStatus(2));
        card.popupPlayButton()->click();
        card.popupSwitchButton()->click();
        card.removePlay();
        QCOMPARE(card.popupView(), nullptr);
        QVERIFY(!card.popupPlayButton()->isVisible());
        QVERIFY(!card.popupSwitchButton()->isVisible());
        QCOMPARE(card.stack()->count(), 1);
    }

    // Volume 4, playback 5, split (its items 39 + pane count), flip 11, recording 12, PTZ 8; PTZ only with pan-tilt
    // and not while touring.
    void menuOrderIdsAndPtz() {
        ReviewPlayCardWidget card;
        ReviewPlayCardWidget plain;
        showPlaying(card, "C1");
        QScopedPointer<MenuWidget> menu(card.createMenu());
        QCOMPARE(dataOf(menu->actions()), (QList<int>{4, 5, 0, 11, 12, 8}));
        QStringList texts;
        for (QAction *a : menu->actions()) texts << a->text();
        QCOMPARE(texts, (QStringList{"Volume", "Video Playback", "Split Screen Switching", "Image Flip",
                                     "Video Recording", "PTZ"}));
        QVERIFY(menu->actions().at(2)->menu());
        QCOMPARE(dataOf(menu->actions().at(2)->menu()->actions()), (QList<int>{40, 43, 47, 48, 55, 64}));
        QVERIFY(actionOf(menu.data(), 8)->isEnabled());
        card.setTourMode();
        menu.reset(card.createMenu());
        QVERIFY2(!actionOf(menu.data(), 8)->isEnabled(), "PTZ offered on a touring pane");

        showPlaying(plain, "C2");
        menu.reset(plain.createMenu());
        QVERIFY2(!actionOf(menu.data(), 8)->isEnabled(), "PTZ offered without pan-tilt");

        // A tool item runs on the pane and goes to the page; PTZ reaches the page for its panel.
        QSignalSpy picked(&plain, &ReviewPlayCardWidget::sendMenuActionClicked);
        const bool sound = plain.getPlayer()->isSoundOpen();
        plain.onMenuClicked(actionOf(menu.data(), 4));
        QCOMPARE(plain.getPlayer()->isSoundOpen(), !sound);
        plain.onMenuClicked(actionOf(menu.data(), 8));
        plain.onMenuClicked(nullptr);
        QCOMPARE(picked.count(), 2);
        QCOMPARE(picked.at(1).at(0).toInt(), 8);
    }

    // A right press on a showing pane selects it and opens the menu at the cursor; the item chosen there acts.
    // An empty pane opens nothing.
    void rightPressOpensTheMenu() {
        ReviewPlayCardWidget empty;
        empty.resize(320, 180);
        empty.show();
        QVERIFY(QTest::qWaitForWindowExposed(&empty));
        QTest::mousePress(&empty, Qt::RightButton, Qt::NoModifier, QPoint(50, 50));
        QCOMPARE(orvtest::activeModal(), nullptr);

        ReviewPlayCardWidget card;
        showPlaying(card, "C1");
        QSignalSpy picked(&card, &ReviewPlayCardWidget::sendMenuActionClicked);
        QString shown;
        orvtest::onModal([&shown](QWidget *w) {
            auto *menu = qobject_cast<MenuWidget *>(w);
            if (!menu) return;
            orvtest::shot(menu, "pane_menu");
            for (QAction *a : menu->actions()) shown += QString::number(a->data().toInt()) + " ";
            menu->setActiveAction(actionOf(menu, 4));
            QTest::keyClick(menu, Qt::Key_Return);
        });
        QTest::mousePress(&card, Qt::RightButton, Qt::NoModifier, QPoint(100, 100));
        QCOMPARE(shown, QString("4 5 0 11 12 8 "));
        QVERIFY(card.isChecked());
        QCOMPARE(picked.count(), 1);
        QCOMPARE(picked.first().at(0).toInt(), 4);
    }

    // A split item of any pane's menu changes the whole wall, also when that pane goes with the old split; other
    // items go on to the page.
    void menuSplitChangesTheWall() {
        ConfigManager::instance()->setReviewSplitScreenMode(9);
        ReviewPlayView view;
        view.resize(900, 600);
        view.onSplitModeChange(SplitScreen9);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QPointer<ReviewPlayCardWidget> pane7 = view.cardByIndex(7);
        QScopedPointer<MenuWidget> menu(MenuWidget::getPlayToolMenu());
        QSignalSpy split(pane7.data(), &ReviewPlayCardWidget::sendSetSplitMode);
        pane7->onMenuClicked(actionOf(menu.data(), 39 + 4));
        QCOMPARE(split.count(), 1);
        QCOMPARE(split.first().at(0).value<SplitScreenMode>(), SplitScreen4);
        QCOMPARE(split.first().at(1).toInt(), -1);
        QTRY_COMPARE(view.splitMode(), 4);
        QCOMPARE(view.getSortedCards().size(), 4);
        QVERIFY(pane7.isNull());
        view.cardByIndex(2)->onMenuClicked(actionOf(menu.data(), 39 + 16));
        QTRY_COMPARE(view.getSortedCards().size(), 16);
        // The PTZ item reaches the page through the wall, which opens the panel.
        QSignalSpy toPage(&view, &ReviewPlayView::sendCardMenuActionClicked);
        view.cardByIndex(12)->onMenuClicked(actionOf(menu.data(), 8));
        QCOMPARE(toPage.count(), 1);
        QCOMPARE(toPage.first().at(0).toInt(), 8);
    }

    void dragStartRefused_data() {
        QTest::addColumn<QString>("why");
        QTest::newRow("zoom") << "zoom";
        QTest::newRow("tour") << "tour";
        QTest::newRow("picture-in-picture") << "pip";
        QTest::newRow("one pane") << "one";
        QTest::newRow("full screen") << "full";
        QTest::newRow("below the start distance") << "short";
        QTest::newRow("no player") << "empty";
    }
    void dragStartRefused() {
        QFETCH(QString, why);
        orvtest::DragRecorder drags;
        ReviewPlayCardWidget card;
        card.setProperty("index", 1);
        card.setProperty("splitNum", why == "one" ? 1 : 4);
        if (why == "empty") {
            card.resize(640, 360);
            card.show();
            QVERIFY(QTest::qWaitForWindowExposed(&card));
        } else {
            showPlaying(card, "C1");
        }
        if (why == "zoom") card.onToolBtnClicked(6);
        if (why == "tour") card.setTourMode();
        if (why == "pip") card.onPopupPlayBtnClicked(true);
        if (why == "full") card.setProperty("fullShowState", true);
        const int d = QApplication::startDragDistance();
        leftDrag(&card, QPoint(100, 100), why == "short" ? QPoint(100 + d, 100) : QPoint(100 + 3 * d, 140));
        QCOMPARE(drags.drags.size(), 0);
    }

    // Past the start distance with the left button: one drag of the pane's index (4 bytes, big-endian), a picture
    // 280 px wide at alpha 200 with its hot spot in the middle; dropped on another pane of the wall the two trade
    // places after a flight of the picture, the moving pane's content hidden meanwhile.
    void dragAndSwapFlight() {
        orvtest::DragRecorder drags;
        ReviewPlayView view;
        view.resize(1280, 720);
        view.onSplitModeChange(SplitScreen4);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        ReviewPlayCardWidget *source = view.cardByIndex(2);
        ReviewPlayCardWidget *target = view.cardByIndex(0);
        source->setPlayDevice("C1");
        source->onPlayStateChange("C1", win::PlayStatus(2));
        const int d = QApplication::startDragDistance();
        leftDrag(source, QPoint(100, 100), QPoint(101 + d, 100));
        QCOMPARE(drags.drags.size(), 1);
        const orvtest::RecordedDrag drag = drags.drags.first();
        QCOMPARE(drag.formats.keys(), QStringList{"application/x-viewdata"});
        QCOMPARE(drag.formats.value("application/x-viewdata"), QByteArray("\x00\x00\x00\x02", 4));
        QCOMPARE(drag.pixmap.width(), 280);
        const int stackWidth = source->stack()->width(), stackHeight = source->stack()->height();
        QCOMPARE(drag.pixmap.height(), int(double(stackHeight) / stackWidth * 280));
        QVERIFY(qAbs(drag.pixmap.toImage().pixelColor(140, drag.pixmap.height() / 2).alpha() - 200) <= 1);
        QCOMPARE(drag.hotSpot, QPoint(140, drag.pixmap.height() / 2));
        QCOMPARE(source->flightPixmap().width(), 500);
        QTest::mouseRelease(source, Qt::LeftButton, Qt::NoModifier, QPoint(101 + d, 100));

        QMimeData mime;
        mime.setData(PlayCardDragData::mimeType(), drag.formats.value("application/x-viewdata"));
        QVERIFY(view.dropMime(&mime, target->geometry().center()));
        QList<ImageAnimationWidget *> flights = view.findChildren<ImageAnimationWidget *>();
        QCOMPARE(flights.size(), 1);
        QCOMPARE(flights.first()->startRect(), QRect(source->mapToGlobal(QPoint(0, 0)), source->size()));
        QCOMPARE(flights.first()->endRect(), QRect(target->mapToGlobal(QPoint(0, 0)), target->size()));
        QVERIFY(source->stack()->isHidden());
        QTRY_COMPARE(source->property("index").toInt(), 0);
        QVERIFY(source->stack()->isVisible());
        QCOMPARE(target->property("index").toInt(), 2);
        QTRY_VERIFY(view.findChildren<ImageAnimationWidget *>().isEmpty());
        orvtest::shot(&view, "after_swap");
    }

    // A split change that takes the target away during the flight leaves the moving pane showing where it was.
    void swapTargetGoneDuringTheFlight() {
        ReviewPlayView view;
        view.resize(800, 600);
        view.onSplitModeChange(SplitScreen4);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        ReviewPlayCardWidget *source = view.cardByIndex(0);
        source->setPlayDevice("C1");
        QScopedPointer<QMimeData> pane0(PlayCardDragData::mime(0));
        QVERIFY(view.dropMime(pane0.data(), view.cardByIndex(3)->geometry().center()));
        QVERIFY(source->stack()->isHidden());
        view.onSplitModeChange(SplitScreen1);
        QCOMPARE(view.cardByIndex(0), source);
        QTRY_VERIFY(source->stack()->isVisible());
        QCOMPARE(source->property("index").toInt(), 0);
    }

    // Player states fired from the library's threads reach the pane's slots on the GUI thread, picture-in-picture
    // buttons included.
    void statesFromLibraryThreads() {
        ReviewPlayCardWidget card;
        card.resize(640, 360);
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        card.setPlayDevice("C1");
        GuiThreadRecorder recorder(&card);
        PlayModel *model = card.getPlayer()->model();
        std::thread library([model] { model->playStateChange(static_cast<win::PlayStatus>(2)); });
        library.join();
        QTRY_VERIFY(card.popupPlayButton()->isVisible());
        card.popupPlayButton()->click();
        std::thread again([model] { model->playStateChange(static_cast<win::PlayStatus>(1)); });
        again.join();
        QTRY_COMPARE(card.popupView(), nullptr);
        QCOMPARE(recorder.violations(), 0);
        for (const GuiThreadRecorder::Emission &e : recorder.emissions())
            QVERIFY2(e.thread == QThread::currentThread(), qPrintable(e.signal));
    }
};

QTEST_MAIN(TestReviewPlayCardGestures)
#include "tst_reviewplaycardgestures.moc"
