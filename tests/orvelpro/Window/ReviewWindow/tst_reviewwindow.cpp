// The live page over the SDK double: its parts and first grid, the bottom bar following the selected pane, the
// split round trip, the PTZ panel in the sidebar (collapsed, open, re-bound, closed), the zoom and full-screen
// tools, the sliding sidebar reversing mid-way, the infrared light only for a showing pane, and the hosting points.
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTimer>

#include <thread>

#include "GlobalMessage.h"
#include "GuiThreadRecorder.h"
#include "Manager/ConfigManager.h"
#include "Manager/DeviceManager.h"
#include "Widget/DeviceTree/DeviceTreeWidget.h"
#include "Widget/IconButton.h"
#include "Widget/MenuWidget.h"
#include "Widget/PlayMask.h"
#include "Window/ReviewWindow/PtzOperationWidget.h"
#include "Window/ReviewWindow/ReviewDeviceListWidget.h"
#include "Window/ReviewWindow/ReviewFaceAlarmWidget.h"
#include "Window/ReviewWindow/ReviewPlayCardWidget.h"
#include "Window/ReviewWindow/ReviewPlayView.h"
#include "Window/ReviewWindow/ReviewSidebarView.h"
#include "Window/ReviewWindow/ReviewToolBarsView.h"
#include "Window/ReviewWindow/ReviewWindow.h"
#include "double_stack.h"
#include "live_page_fixture.h"
#include "nimbal_double_policies.h"
#include "orvtest.h"

using Bar = ReviewToolBarsView;
using Side = ReviewSidebarView;

namespace {

void showPage(ReviewWindow &page) {
    page.resize(1400, 800);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QCoreApplication::processEvents();
}

ReviewPlayCardWidget *card(ReviewWindow &page, int index) { return page.playView()->cardByIndex(index); }

// Binds the device to the pane, selects the pane and shows its picture.
void showOn(ReviewWindow &page, int index, const QString &id) {
    ReviewPlayCardWidget *c = card(page, index);
    c->setPlayDevice(id);
    c->click();
    c->onPlayStateChange(id, win::PlayStatus(2));
    QVERIFY(c->isPlaying());
}

void setPtz(const char *id) {
    std::string error;
    QVERIFY(nqd::setSplitCam(id, 0, R"({"SupportPtz":1})", &error));
}

// A stand-in PTZ panel: the cards it was bound to, in order.
struct PanelRecord {
    QList<ReviewPlayCardWidget *> bound;
};

QWidget *hostPanel(Side *sidebar, PanelRecord *record) {
    auto *panel = new QWidget;
    panel->setObjectName("PtzOperationWidget");
    sidebar->setPtzWidget(panel, [record](ReviewPlayCardWidget *c) { record->bound << c; });
    return panel;
}

// A shown page whose sidebar hosts a stand-in panel, C1 (with pan-tilt) showing on its selected pane 0.
struct PtzPage {
    PanelRecord record;  // outlives the page, which unbinds the panel as it goes
    ReviewWindow page;
    QWidget *panel = nullptr;
};

void openPtzPage(PtzPage &p) {
    setPtz("C1");
    p.panel = hostPanel(p.page.sidebar(), &p.record);
    showPage(p.page);
    showOn(p.page, 0, "C1");
}

}  // namespace

class TestReviewWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(livepage::installEnglish()); }
    void init() {
        livepage::resetAccount();
        ConfigManager::instance()->setReviewSplitScreenMode(4);
    }

    // The sidebar (300 px, the live tree on its first tab), the toggle strip, the wall built at once from the
    // stored split and the 56-px bar that shows that split; pane 0 is selected and holds the bar.
    void partsAndFirstGrid() {
        ReviewWindow page;
        QCOMPARE(page.playView()->getSortedCards().size(), 4);
        QCOMPARE(page.toolBars()->splitScreenMode(), 4);
        QCOMPARE(page.toolBars()->splitIconName(), QString("bom_split_4"));
        showPage(page);
        QCOMPARE(page.sidebar()->width(), Side::kWidth);
        QCOMPARE(page.toolBars()->height(), 56);
        QCOMPARE(page.currentCard(), card(page, 0));
        QCOMPARE(card(page, 0)->toolBarsView(), page.toolBars());
        // The page hosts the live device list (whose tree the sidebar hands out), the face strip and the PTZ panel.
        auto *list = qobject_cast<ReviewDeviceListWidget *>(page.sidebar()->deviceListWidget());
        QVERIFY(list);
        QCOMPARE(page.sidebar()->deviceTree(), list->tree());
        QVERIFY(qobject_cast<ReviewFaceAlarmWidget *>(page.sidebar()->faceCaptureWidget()));
        QVERIFY(qobject_cast<PtzOperationWidget *>(page.sidebar()->ptzWidget()));
        QCOMPARE(page.sidebar()->innerStack()->currentIndex(), int(Side::DeviceListTab));
        QVERIFY(page.sidebar()->tabButton(Side::DeviceListTab)->isChecked());
        QCOMPARE(page.sidebar()->tabButton(Side::DeviceListTab)->text(), QString("Device List"));
        orvtest::shot(&page, "device_list");
        page.sidebar()->tabButton(Side::FaceCaptureTab)->click();
        QCOMPARE(page.sidebar()->innerStack()->currentIndex(), int(Side::FaceCaptureTab));
        orvtest::shot(&page, "face_capture_tab");
        page.sidebar()->onTitleBtnClicked(Side::DeviceListTab);
        QCOMPARE(page.sidebar()->innerStack()->currentIndex(), int(Side::DeviceListTab));
    }

    // Selecting a pane moves the bar to it: the bar's ids reach that pane only, and the bar shows its state.
    void selectionMovesTheBar() {
        ReviewWindow page;
        showPage(page);
        showOn(page, 0, "C2");
        showOn(page, 1, "C1");
        QCOMPARE(page.currentCard(), card(page, 1));
        QCOMPARE(card(page, 0)->toolBarsView(), nullptr);
        QCOMPARE(card(page, 1)->toolBarsView(), page.toolBars());
        VideoPlayer *one = card(page, 1)->getPlayer();
        VideoPlayer *zero = card(page, 0)->getPlayer();
        const bool soundOne = one->isSoundOpen(), soundZero = zero->isSoundOpen();
        page.toolBars()->toolButton(Bar::SoundTool)->click();
        QCOMPARE(one->isSoundOpen(), !soundOne);
        QCOMPARE(zero->isSoundOpen(), soundZero);
        QCOMPARE(page.toolBars()->toolButton(Bar::SoundTool)->isChecked(), one->isSoundOpen());
        QVERIFY(page.toolBars()->toolButton(Bar::ZoomTool)->isEnabled());
        orvtest::shot(&page, "selected_pane");
        // An empty pane selected: the pane tools go out of use.
        card(page, 3)->click();
        QVERIFY(!page.toolBars()->toolButton(Bar::SoundTool)->isEnabled());
    }

    // A split chosen in the bar rebuilds the wall, which reports it back to the bar and the setting.
    void splitFromTheBar() {
        ReviewWindow page;
        for (QAction *a : page.toolBars()->splitMenu()->actions())
            if (a->data().toInt() == 9) a->trigger();
        QCOMPARE(page.playView()->getSortedCards().size(), 9);
        QCOMPARE(page.toolBars()->splitIconName(), QString("bom_split_9"));
        QCOMPARE(ConfigManager::instance()->getReviewSplitScreenMode(), 9);
        QCOMPARE(page.currentCard(), card(page, 0));
    }

    // PTZ asked for with the sidebar collapsed: the sidebar turns to the panel, expands, and the panel is bound
    // to the selected pane.
    void ptzWhileCollapsed() {
        PtzPage p;
        openPtzPage(p);
        ReviewWindow &page = p.page;
        const PanelRecord &record = p.record;
        QWidget *panel = p.panel;
        page.sidebarButton()->click();
        QTRY_VERIFY(page.sidebar()->isHidden());
        QCOMPARE(page.sidebar()->width(), 0);
        page.toolBars()->toolButton(Bar::PtzTool)->click();
        QCOMPARE(page.sidebar()->outerStack()->currentWidget(), panel);
        QVERIFY(!page.sidebarButton()->isChecked());
        QVERIFY(!page.sidebar()->isHidden());
        QCOMPARE(page.sidebar()->widthStep(), Side::kWidthStep);
        QCOMPARE(record.bound, QList<ReviewPlayCardWidget *>{card(page, 0)});
        QCOMPARE(page.sidebar()->ptzCard(), card(page, 0));
        QTRY_COMPARE(page.sidebar()->width(), Side::kWidth);
        QVERIFY(!page.sidebar()->widthTimer()->isActive());
        orvtest::shot(&page, "ptz_panel");
    }

    // With the sidebar open the panel flies in and shows 130 ms later; another pane re-binds it while it shows;
    // its close request unbinds it and brings the tabs back, after which pane clicks leave it alone.
    void ptzOpenRebindsAndCloses() {
        PtzPage p;
        openPtzPage(p);
        ReviewWindow &page = p.page;
        const PanelRecord &record = p.record;
        QWidget *panel = p.panel;
        page.onBottomBtnClicked(Bar::PtzTool);
        QCOMPARE(record.bound, QList<ReviewPlayCardWidget *>{card(page, 0)});
        QCOMPARE(page.sidebar()->outerStack()->currentIndex(), 0);
        QTRY_COMPARE(page.sidebar()->outerStack()->currentWidget(), panel);
        page.onBottomBtnClicked(Bar::PtzTool);  // already shown: no second flight, the same pane
        QCOMPARE(record.bound.last(), card(page, 0));
        QCOMPARE(page.sidebar()->outerStack()->currentWidget(), panel);
        card(page, 2)->click();
        QCOMPARE(record.bound.last(), card(page, 2));
        page.sidebar()->closePtz();
        QCOMPARE(record.bound.last(), nullptr);
        QCOMPARE(page.sidebar()->outerStack()->currentIndex(), 0);
        const int calls = record.bound.size();
        card(page, 1)->click();
        QCOMPARE(record.bound.size(), calls);
        // A close while the panel is still flying in keeps the tabs.
        page.onBottomBtnClicked(Bar::PtzTool);
        page.sidebar()->closePtz();
        QTest::qWait(Side::kPtzShowDelay_ms + 50);
        QCOMPARE(page.sidebar()->outerStack()->currentIndex(), 0);
    }

    // The zoom tool sends the selected pane full screen only in live mode, offline or not, and zooms only a pane
    // that shows a picture; the full-screen tool sends the whole wall.
    void zoomAndFullScreen_data() {
        QTest::addColumn<QString>("device");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("full");
        QTest::addColumn<int>("modeAfter");
        QTest::newRow("empty pane") << QString() << 1 << 0 << false << 0;
        QTest::newRow("recording pane") << "C1" << 1 << int(ReviewPlayToolbarWidget::Record) << false
                                        << int(ReviewPlayToolbarWidget::Record);
        QTest::newRow("live pane") << "C1" << 1 << 0 << true << int(ReviewPlayToolbarWidget::Scale);
        QTest::newRow("offline pane") << "C1" << 0 << 0 << true << 0;
    }
    void zoomAndFullScreen() {
        QFETCH(QString, device);
        QFETCH(int, status);
        QFETCH(int, mode);
        QFETCH(bool, full);
        QFETCH(int, modeAfter);
        ReviewWindow page;
        showPage(page);
        ReviewPlayCardWidget *c = card(page, 0);
        if (!device.isEmpty()) {
            DeviceManager::instance()->onDeviceStateChange(device, status);
            c->setPlayDevice(device);
            if (status) c->onPlayStateChange(device, win::PlayStatus(2));
            c->setPlayType(ReviewPlayToolbarWidget::PlayType(mode));
        }
        QCOMPARE(c->mask()->getState() == PlayMaskOffline, status == 0);
        QSignalSpy fullWidget(GlobalMessage::instance(), &GlobalMessage::sendFullWidget);
        page.onBottomBtnClicked(Bar::ZoomTool);
        c->onToolBtnClicked(Bar::ZoomTool);  // the pane takes the same id in parallel
        QCOMPARE(fullWidget.count(), full ? 1 : 0);
        if (full) QCOMPARE(fullWidget.first().at(0).value<QWidget *>(), static_cast<QWidget *>(c));
        QCOMPARE(int(c->getPlayType()), modeAfter);
        page.onBottomBtnClicked(Bar::FullScreenTool);
        QCOMPARE(fullWidget.last().at(0).value<QWidget *>(), static_cast<QWidget *>(page.playView()));
    }

    // A toggle while the sidebar slides turns it round from where it is; the wall can ask for it either way.
    void toggleMidSlideReverses() {
        ReviewWindow page;
        showPage(page);
        page.sidebarButton()->click();
        QTRY_VERIFY(page.sidebar()->width() < Side::kWidth - Side::kWidthStep);
        const int turnedAt = page.sidebar()->width();
        QVERIFY(turnedAt > 0);
        page.sidebarButton()->click();
        QCOMPARE(page.sidebar()->widthStep(), Side::kWidthStep);
        QTRY_COMPARE(page.sidebar()->width(), Side::kWidth);
        QVERIFY(!page.sidebar()->isHidden());
        QVERIFY(!page.sidebar()->widthTimer()->isActive());

        page.onSetSidebarVisible(true);  // already shown: nothing
        QVERIFY(!page.sidebarButton()->isChecked());
        page.onSetSidebarVisible(false);
        QVERIFY(page.sidebarButton()->isChecked());
        QTRY_VERIFY(page.sidebar()->isHidden());
        orvtest::shot(&page, "sidebar_collapsed");
        page.onSetSidebarVisible(true);
        QTRY_COMPARE(page.sidebar()->width(), Side::kWidth);
    }

    // The light mode goes to the selected pane's device only while that pane shows a picture.
    void infraredOnlyOnAShowingPane() {
        ReviewWindow page;
        showPage(page);
        const auto irCalls = [] { return stack::calls("NQ_SetPeerCamIrRedWorkMode"); };
        page.onLightMode(2);  // empty pane
        DeviceManager::instance()->onDeviceStateChange("C1", 0);
        card(page, 0)->setPlayDevice("C1");
        page.onLightMode(2);  // offline mask
        QCOMPARE(irCalls().size(), 0);
        DeviceManager::instance()->onDeviceStateChange("C1", 1);
        card(page, 0)->onPlayStateChange("C1", win::PlayStatus(2));
        emit page.toolBars()->sendLightMode(2);
        QCOMPARE(irCalls().size(), 1);
        QVERIFY2(irCalls().first().contains("C1") && irCalls().first().endsWith(",2)"), qPrintable(irCalls().first()));
    }

    // Hosted widgets take the places of the interim ones; the live tree stops rebuilding once a list is hosted;
    // the page going unbinds the panel.
    void hostingPoints() {
        auto *page = new ReviewWindow;
        Side *side = page->sidebar();
        auto *faces = new QWidget;
        side->setFaceCaptureWidget(faces);
        QCOMPARE(side->innerStack()->widget(Side::FaceCaptureTab), faces);
        QCOMPARE(side->faceCaptureWidget(), faces);
        auto *list = new QWidget;
        QPointer<DeviceTreeWidget> tree = side->deviceTree();
        QVERIFY(tree);
        side->setDeviceListWidget(list);
        QVERIFY(tree.isNull());
        QCOMPARE(side->innerStack()->currentWidget(), list);
        QCOMPARE(side->deviceTree(), nullptr);
        emit DeviceManager::instance()->sendDeviceNumChange();
        QCoreApplication::processEvents();
        QCOMPARE(side->deviceListWidget(), list);
        PanelRecord record;
        hostPanel(side, &record);
        page->onBottomBtnClicked(Bar::PtzTool);  // the page is not shown: the sidebar counts as collapsed
        delete page;
        QVERIFY(!record.bound.isEmpty());
        QCOMPARE(record.bound.last(), nullptr);
    }

    // Player states from the library's threads reach the page's bar on the GUI thread.
    void statesFromLibraryThreads() {
        ReviewWindow page;
        card(page, 0)->setPlayDevice("C1");
        GuiThreadRecorder pageRecorder(&page);
        GuiThreadRecorder barRecorder(page.toolBars());
        PlayModel *model = card(page, 0)->getPlayer()->model();
        std::thread library([model] { model->playStateChange(static_cast<win::PlayStatus>(2)); });
        library.join();
        QTRY_VERIFY(page.toolBars()->toolButton(Bar::SoundTool)->isEnabled());
        QCOMPARE(pageRecorder.violations(), 0);
        QCOMPARE(barRecorder.violations(), 0);
    }
};

ORV_QTEST_MAIN(TestReviewWindow)
#include "tst_reviewwindow.moc"
