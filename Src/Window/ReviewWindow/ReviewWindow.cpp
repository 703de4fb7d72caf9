/*
 * Joins the sidebar, the play view and the tool bar into the live page and passes on what each
 * announces. The shared state is m_currentCard: onSelectCardChange sets it, and the zoom, PTZ and
 * night-vision handlers act on it. A split chosen on the bar goes to the play view first, and the
 * bar's icon and setting follow when the play view announces its mode. The sidebar toggle's
 * checked state stands for a hidden sidebar, so code that opens or closes the sidebar clicks the
 * button to keep both in step.
 */
#include "Window/ReviewWindow/ReviewWindow.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include "GlobalMessage.h"
#include "Manager/ConfigManager.h"
#include "Manager/SdkManager.h"
#include "Utils/GuiThread.h"
#include "Utils/WidgetUtils.h"
#include "Widget/IconButton.h"
#include "Window/ReviewWindow/PtzOperationWidget.h"
#include "Window/ReviewWindow/ReviewDeviceListWidget.h"
#include "Window/ReviewWindow/ReviewFaceAlarmWidget.h"
#include "Window/ReviewWindow/ReviewPlayCardWidget.h"
#include "Window/ReviewWindow/ReviewSidebarView.h"
#include "Window/ReviewWindow/ReviewToolBarsView.h"

ReviewWindow::ReviewWindow(QWidget *parent)
    : BaseContentWindow(parent),
      m_sidebar(new ReviewSidebarView(this)),
      m_playView(new ReviewPlayView(this)),
      m_toolBars(new ReviewToolBarsView(this)) {
    setObjectName("ReviewWindow");
    setBackgroundColor(QColor("#FFFFFF"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 2, 0);
    layout->setSpacing(0);
    // Handing in the list deletes the sidebar's own tree and ends its rebuilding.
    m_sidebar->setDeviceListWidget(new ReviewDeviceListWidget);
    m_sidebar->setFaceCaptureWidget(new ReviewFaceAlarmWidget);
    auto *ptz = new PtzOperationWidget;
    // The sidebar owns the panel and may delete it while the binder is still stored, so the guard
    // turns a late bind into a no-op.
    QPointer<PtzOperationWidget> ptzGuard(ptz);
    m_sidebar->setPtzWidget(ptz, [ptzGuard](ReviewPlayCardWidget *card) {
        if (ptzGuard) ptzGuard->setPlayCard(card);
    });
    connect(ptz, &PtzOperationWidget::sendClosePtz, m_sidebar, &ReviewSidebarView::closePtz);
    m_sidebar->setFixedWidth(ReviewSidebarView::kWidth);
    layout->addWidget(m_sidebar);
    m_sidebarButton = WidgetUtils::addSidebarToggle(layout, this);

    auto *right = new QVBoxLayout;
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(0);
    right->addWidget(m_playView, 1);
    m_toolBars->setFixedHeight(56);
    right->addWidget(m_toolBars);
    layout->addLayout(right, 1);

    // These connections come before the first onSplitModeChange call below, so whatever the play
    // view announces while it builds the grid already reaches the handlers.
    connect(m_sidebarButton, &IconButton::clicked, this, &ReviewWindow::onSidebarBtnClicked);
    connect(m_toolBars, &ReviewToolBarsView::sendSplitScreenMode, this, &ReviewWindow::onSplitModeChange);
    connect(m_toolBars, &ReviewToolBarsView::sendBtnClicked, this, &ReviewWindow::onBottomBtnClicked);
    connect(m_toolBars, &ReviewToolBarsView::sendLightMode, this, &ReviewWindow::onLightMode);
    connect(m_playView, &ReviewPlayView::sendSetSplitMode, this, &ReviewWindow::onSetSplitMode);
    connect(m_playView, &ReviewPlayView::sendSetSidebarVisible, this, &ReviewWindow::onSetSidebarVisible);
    // The pane's menu shares the handler of the bottom bar, so its actions must use the same tool
    // ids.
    connect(m_playView, &ReviewPlayView::sendCardMenuActionClicked, this, &ReviewWindow::onBottomBtnClicked);
    connect(m_playView, &ReviewPlayView::sendSelectCardChange, this, &ReviewWindow::onSelectCardChange);
    // The grid exists as soon as the page does.
    m_playView->onSplitModeChange(SplitScreenMode(ConfigManager::instance()->getReviewSplitScreenMode()), -1);
}

// Child widgets are destroyed after this body, so the bar and the sidebar still exist while the
// pane is detached from them.
ReviewWindow::~ReviewWindow() {
    if (m_currentCard) m_currentCard->setToolBarsView(nullptr);
    m_sidebar->updatePtzCard(nullptr);
}

ReviewPlayCardWidget *ReviewWindow::currentCard() const { return m_currentCard; }

void ReviewWindow::onSidebarBtnClicked(bool checked) {
    ORV_ASSERT_GUI_THREAD();
    if (checked)
        m_sidebar->hideSidebar();
    else
        m_sidebar->showSidebar();
}

void ReviewWindow::onSplitModeChange(SplitScreenMode mode) {
    ORV_ASSERT_GUI_THREAD();
    // The bar is not touched here; it is updated in onSetSplitMode when the play view reports the
    // mode.
    m_playView->onSplitModeChange(mode, -1);
}

void ReviewWindow::onSetSplitMode(SplitScreenMode mode) {
    ORV_ASSERT_GUI_THREAD();
    m_toolBars->setSplitScreenMode(int(mode));
}

void ReviewWindow::onSelectCardChange(ReviewPlayCardWidget *card) {
    ORV_ASSERT_GUI_THREAD();
    // The previous pane lets go of the bar before the new one takes it, so two panes never drive
    // it at once. Selecting the same pane again skips this step.
    if (m_currentCard && m_currentCard != card) m_currentCard->setToolBarsView(nullptr);
    m_currentCard = card;
    if (card)
        card->setToolBarsView(m_toolBars);
    else
        m_toolBars->updateToolState(nullptr);
    m_sidebar->updatePtzCard(card);
}

// Clicks when the toggle disagrees with the request: asked to show while checked, or to hide while
// unchecked. In the other two cases the sidebar is already as wanted.
void ReviewWindow::onSetSidebarVisible(bool visible) {
    ORV_ASSERT_GUI_THREAD();
    // The toggle is checked while the sidebar is collapsed or on its way there.
    if (m_sidebarButton->isChecked() == visible) m_sidebarButton->click();
}

// Ids without a case are ignored here. Full screen takes the whole play view, while zoom takes
// just the selected pane.
void ReviewWindow::onBottomBtnClicked(int btnId) {
    ORV_ASSERT_GUI_THREAD();
    switch (btnId) {
        case ReviewToolBarsView::FullScreenTool:
            emit GlobalMessage::instance()->sendFullWidget(m_playView);
            break;
        case ReviewToolBarsView::ZoomTool:
            // The pane zooms through the same id; zooming happens full screen, and the pane's sendQuitScale lets
            // the full-screen holder hand it back.
            if (m_currentCard && m_currentCard->isNormalPlaying())
                emit GlobalMessage::instance()->sendFullWidget(m_currentCard);
            break;
        case ReviewToolBarsView::PtzTool:
            // The order matters for a collapsed sidebar: showPtz just selects the panel's page,
            // the click starts the slide and clears the collapsed flag, and updatePtzCard then
            // sees the panel as shown and binds the pane.
            m_sidebar->showPtz(m_currentCard);
            if (m_sidebarButton->isChecked()) m_sidebarButton->click();
            m_sidebar->updatePtzCard(m_currentCard);
            break;
        default:
            break;
    }
}

// Without a playing pane the choice is dropped, so no device is contacted.
void ReviewWindow::onLightMode(int lightMode) {
    ORV_ASSERT_GUI_THREAD();
    if (m_currentCard && m_currentCard->isPlaying()) SdkManager::setCamIRMode(m_currentCard->getDeviceId(), lightMode);
}
