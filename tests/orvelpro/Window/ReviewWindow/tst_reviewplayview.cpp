// The live wall over the SDK double: the grid by split, rebuilding that keeps the first panes, the selection, chosen
// and dropped devices, pane swaps, refused drops and the remembered panes.
#include <QDragEnterEvent>
#include <QGridLayout>
#include <QMimeData>
#include <QSignalSpy>
#include <QTranslator>

#include <thread>

#include "GuiThreadRecorder.h"
#include "Manager/ConfigManager.h"
#include "Manager/DeviceManager.h"
#include "Manager/GroupManager.h"
#include "Utils/FileUtils.h"
#include "Utils/JsonUtils.h"
#include "Widget/DeviceTree/DeviceDragData.h"
#include "Player/PlayModel.h"
#include "Player/VideoPlayer.h"
#include "Window/ReviewWindow/PlayCardDragData.h"
#include "Window/ReviewWindow/ReviewPlayCardWidget.h"
#include "Window/ReviewWindow/ReviewPlayView.h"
#include "double_stack.h"
#include "orvtest.h"

namespace {

QRect cellOf(ReviewPlayView &view, ReviewPlayCardWidget *card) {
    int row, column, rowSpan, columnSpan;
    view.grid()->getItemPosition(view.grid()->indexOf(card), &row, &column, &rowSpan, &columnSpan);
    return QRect(column, row, columnSpan, rowSpan);
}

QPoint centreOf(ReviewPlayCardWidget *card) { return card->geometry().center(); }

}  // namespace

class TestReviewPlayView : public QObject {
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
        GroupManager::release();
        DeviceManager::release();
        for (const char *id : {"C1", "C2", "L1"}) DeviceManager::instance()->onDeviceStateChange(id, 1);
        // The view re-applies the stored split on its first turn of the event loop.
        ConfigManager::instance()->setReviewSplitScreenMode(4);
    }

    // Pane 0 of 8 spans three by three; 1 to 3 run down column 3; 4 to 7 along row 3 from the right.
    void eightPaneGeometry() {
        ReviewPlayView view;
        view.onSplitModeChange(SplitScreen8);
        const QList<ReviewPlayCardWidget *> cards = view.getSortedCards();
        QCOMPARE(cards.size(), 8);
        const QList<QRect> cells{QRect(0, 0, 3, 3), QRect(3, 0, 1, 1), QRect(3, 1, 1, 1), QRect(3, 2, 1, 1),
                                 QRect(3, 3, 1, 1), QRect(2, 3, 1, 1), QRect(1, 3, 1, 1), QRect(0, 3, 1, 1)};
        for (int i = 0; i < 8; ++i) QCOMPARE(cellOf(view, cards.at(i)), cells.at(i));
        QCOMPARE(cards.at(5)->property("splitNum").toInt(), 8);
    }

    // The same split only re-announces; 9 -> 4 keeps cards 0 to 3 with their devices and moves a lost selection
    // to card 0.
    void rebuildKeepsTheFirstPanes() {
        ReviewPlayView view;
        view.onSplitModeChange(SplitScreen9);
        QList<ReviewPlayCardWidget *> nine = view.getSortedCards();
        QCOMPARE(view.selectedCard(), nine.first());
        nine.at(1)->setPlayDevice("C1");
        nine.at(7)->click();
        QSignalSpy announced(&view, &ReviewPlayView::sendSetSplitMode);
        QSignalSpy selection(&view, &ReviewPlayView::sendSelectCardChange);
        view.onSplitModeChange(SplitScreen9);
        QCOMPARE(view.getSortedCards(), nine);
        QCOMPARE(announced.count(), 1);

        view.onSplitModeChange(SplitScreen4);
        const QList<ReviewPlayCardWidget *> four = view.getSortedCards();
        QCOMPARE(four, nine.mid(0, 4));
        QCOMPARE(four.at(1)->getDeviceId(), QString("C1"));
        QCOMPARE(four.at(1)->property("splitNum").toInt(), 4);
        QCOMPARE(view.selectedCard(), four.first());
        QVERIFY(selection.count() >= 1);
        QCOMPARE(selection.first().at(0).value<ReviewPlayCardWidget *>(), nullptr);
        QCOMPARE(view.onGetPlayCardList({0, 3, 4, 8}),
                 (QList<ReviewPlayCardWidget *>{four.at(0), four.at(3), nullptr, nullptr}));
    }

    // A chosen device goes to the selected free pane and the selection moves to the next empty one; a device
    // already shown is not placed twice.
    void chosenDeviceFillsTheSelectedPane() {
        ReviewPlayView view;
        view.onSplitModeChange(SplitScreen4);
        QList<ReviewPlayCardWidget *> cards = view.getSortedCards();
        cards.at(2)->setPlayDevice("C2");
        cards.at(1)->click();
        view.onAddPlayDevice("C1");
        QCOMPARE(cards.at(1)->getDeviceId(), QString("C1"));
        QCOMPARE(view.selectedCard(), cards.at(3));
        view.onAddPlayDevice("C1");
        QVERIFY(!cards.at(3)->hasPlayer());
    }

    // Payloads of this process: a camera on a free pane plays there, not on a pane in another mode; a pane dropped
    // on another swaps them 130 ms later, not on itself, not on a zoom pane; damaged or out-of-wall payloads and
    // any drop without a source in this process are refused.
    void dropsAndSwaps() {
        ReviewPlayView view;
        view.resize(800, 600);
        view.onSplitModeChange(SplitScreen4);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QList<ReviewPlayCardWidget *> cards = view.getSortedCards();

        QScopedPointer<QMimeData> camera(DeviceDragData::liveDeviceMime(false, "C1", QPixmap()));
        QVERIFY(view.dropMime(camera.data(), centreOf(cards.at(2))));
        QCOMPARE(cards.at(2)->getDeviceId(), QString("C1"));
        cards.at(3)->setPlayDevice("C2");
        cards.at(3)->setTourMode();
        QScopedPointer<QMimeData> lamp(DeviceDragData::liveDeviceMime(false, "L1", QPixmap()));
        QVERIFY(!view.dropMime(lamp.data(), centreOf(cards.at(3))));
        QCOMPARE(cards.at(3)->getDeviceId(), QString("C2"));
        // The 1-px gap between panes holds no pane.
        const QPoint gap(cards.at(0)->geometry().right() + 1, cards.at(0)->geometry().center().y());
        QVERIFY(!view.dropMime(lamp.data(), gap));

        QScopedPointer<QMimeData> pane2(PlayCardDragData::mime(2));
        QVERIFY(!view.dropMime(pane2.data(), centreOf(cards.at(2))));
        QVERIFY(!view.dropMime(pane2.data(), centreOf(cards.at(3))));  // touring
        QVERIFY(view.dropMime(pane2.data(), centreOf(cards.at(0))));
        QTRY_COMPARE(cards.at(2)->property("index").toInt(), 0);
        QCOMPARE(cards.at(0)->property("index").toInt(), 2);
        QCOMPARE(cellOf(view, cards.at(2)), QRect(0, 0, 1, 1));
        QCOMPARE(view.getSortedCards().first()->getDeviceId(), QString("C1"));

        for (const QByteArray &bad : {PlayCardDragData::encode(-1), PlayCardDragData::encode(4),
                                      PlayCardDragData::encode(1).left(3), PlayCardDragData::encode(1) + "x"}) {
            QMimeData mime;
            mime.setData(PlayCardDragData::mimeType(), bad);
            QVERIFY2(!view.dropMime(&mime, centreOf(cards.at(1))), bad.toHex().constData());
        }
        QMimeData text;
        text.setText("C1");
        QVERIFY(!view.dropMime(&text, centreOf(cards.at(1))));

        // Synthetic events carry no drag source, as another program's drag does.
        QScopedPointer<QMimeData> foreign(PlayCardDragData::mime(1));
        QDragEnterEvent enter(centreOf(cards.at(3)), Qt::MoveAction, foreign.data(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &enter);
        QVERIFY(!enter.isAccepted());
        QDropEvent drop(centreOf(cards.at(3)), Qt::MoveAction, foreign.data(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &drop);
        QVERIFY(!drop.isAccepted());
        orvtest::shot(&view, "four_panes");
    }

    // A group of 10 dropped on pane 6 of 9 fills panes 6 to 8 in the group's order, taking a device out of the pane
    // it played in; a pane dropped on a zoomed pane is refused.
    void groupDropFillsToTheLastPane() {
        std::string error;
        QString groups = R"([{"uiUseFlag":1,"acGroupId":"g1","acOwnerId":"U","struDevList":[
            {"uiUseFlag":1,"acDid":"C1"},{"uiUseFlag":1,"acDid":"R1"})";
        for (const char *id : {"D1", "D2", "D3", "D4"}) {
            groups += QString(R"(,{"uiUseFlag":1,"acDid":"%1"})").arg(id);
            QVERIFY(
                nqd::setDeviceInfo(id, QString(R"({"DevName":"%1","GroupId":"g1"})").arg(id).toStdString(), &error));
            QVERIFY(nqd::setCamera(id, 0, R"({"StreamCount":1})", &error));
        }
        groups +=
            R"(]},{"uiUseFlag":1,"acGroupId":"g2","acOwnerId":"O2","struDevList":[{"uiUseFlag":1,"acDid":"C2"}]}])";
        QVERIFY2(nqd::setGroups(groups.toStdString(), &error), error.c_str());
        GroupManager::release();
        DeviceManager::release();
        const QStringList ids = DeviceManager::instance()->getGroupDeviceIdList(1000);
        QCOMPARE(ids.size(), 10);
        for (const QString &id : ids) DeviceManager::instance()->onDeviceStateChange(id, 1);

        ConfigManager::instance()->setReviewSplitScreenMode(9);
        ReviewPlayView view;
        view.resize(900, 600);
        view.onSplitModeChange(SplitScreen9);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QList<ReviewPlayCardWidget *> cards = view.getSortedCards();
        cards.at(0)->setPlayDevice(ids.at(1));
        QScopedPointer<QMimeData> group(DeviceDragData::groupMime(1000, QPixmap()));
        QVERIFY(view.dropMime(group.data(), centreOf(cards.at(6))));
        QCOMPARE(cards.at(6)->getDeviceId(), ids.at(0));
        QCOMPARE(cards.at(7)->getDeviceId(), ids.at(1));
        QCOMPARE(cards.at(8)->getDeviceId(), ids.at(2));
        QVERIFY2(!cards.at(0)->hasPlayer(), "the moved device still plays in its old pane");
        for (int i = 1; i < 6; ++i) QVERIFY(!cards.at(i)->hasPlayer());

        cards.at(7)->onPlayStateChange(ids.at(1), win::PlayStatus(2));
        cards.at(7)->onToolBtnClicked(6);
        QCOMPARE(cards.at(7)->getPlayType(), ReviewPlayToolbarWidget::Scale);
        QScopedPointer<QMimeData> pane6(PlayCardDragData::mime(6));
        QVERIFY(!view.dropMime(pane6.data(), centreOf(cards.at(7))));
    }

    // Saved: every pane's device by index. Restored by rank, skipping empty entries, devices already shown and
    // panes that play already.
    void rememberedPanes() {
        ReviewPlayView view;
        view.onSplitModeChange(SplitScreen4);
        QList<ReviewPlayCardWidget *> cards = view.getSortedCards();
        cards.at(1)->setPlayDevice("C1");
        view.savePlayWindow();
        const QMap<int, QString> saved =
            JsonUtils::readPlayWindowData(FileUtils::read(ConfigManager::instance()->getPlayWindowDataFile()));
        QCOMPARE(saved, (QMap<int, QString>{{0, ""}, {1, "C1"}, {2, ""}, {3, ""}}));

        FileUtils::write(ConfigManager::instance()->getPlayWindowDataFile(),
                         JsonUtils::writePlayWindowData({{3, "C2"}, {5, "C1"}, {7, ""}, {9, "C2"}}));
        cards.at(1)->removePlay();
        cards.at(2)->setPlayDevice("C1");
        view.restorePlayWindow();
        QCOMPARE(cards.at(0)->getDeviceId(), QString("C2"));
        QCOMPARE(cards.at(1)->getDeviceId(), QString());  // C1 plays in pane 2 already
        QCOMPARE(cards.at(2)->getDeviceId(), QString("C1"));
        QCOMPARE(cards.at(3)->getDeviceId(), QString());  // C2 is shown already
    }

    // Player states fired from the library's threads on two panes reach the wall and its panes on the GUI thread,
    // through a split change that keeps both panes.
    void statesFromLibraryThreads() {
        ReviewPlayView view;
        view.resize(800, 450);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.onSplitModeChange(SplitScreen4);
        QList<ReviewPlayCardWidget *> cards = view.getSortedCards();
        cards.at(0)->setPlayDevice("C1");
        cards.at(1)->setPlayDevice("C2");
        GuiThreadRecorder wall(&view);
        GuiThreadRecorder pane(cards.at(1));
        QList<PlayModel *> models{cards.at(0)->getPlayer()->model(), cards.at(1)->getPlayer()->model()};
        std::thread library([models] {
            for (PlayModel *m : models) m->playStateChange(static_cast<win::PlayStatus>(2));
        });
        library.join();
        QTRY_VERIFY(cards.at(0)->isPlaying() && cards.at(1)->isPlaying());
        view.onSplitModeChange(SplitScreen9);
        std::thread again([models] {
            for (PlayModel *m : models) m->playStateChange(static_cast<win::PlayStatus>(7));
        });
        again.join();
        QCoreApplication::processEvents();
        QTest::qWait(50);
        QCOMPARE(wall.violations(), 0);
        QCOMPARE(pane.violations(), 0);
        QVERIFY(!wall.emissions().isEmpty());  // the split change's report at least
        for (const GuiThreadRecorder *r : {&wall, &pane})
            for (const GuiThreadRecorder::Emission &e : r->emissions())
                QVERIFY2(e.thread == QThread::currentThread(), qPrintable(e.signal));
    }
};

QTEST_MAIN(TestReviewPlayView)
#include "tst_reviewplayview.moc"
