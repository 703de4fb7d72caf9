// The live pane and the live page's bottom bar while the pane is the selected one.
#include "Window/ReviewWindow/ReviewPlayCardWidget.h"
#include "Window/ReviewWindow/ReviewToolBarsView.h"

// The old bar is disconnected first, so its clicks no longer reach this pane, and the unique
// connection keeps one click from running a tool twice.
void ReviewPlayCardWidget::setToolBarsView(ReviewToolBarsView *view) {
    if (m_toolBarsView)
        disconnect(m_toolBarsView, &ReviewToolBarsView::sendBtnClicked, this, &ReviewPlayCardWidget::onToolBtnClicked);
    m_toolBarsView = view;
    if (!view) return;
    connect(view, &ReviewToolBarsView::sendBtnClicked, this, &ReviewPlayCardWidget::onToolBtnClicked,
            Qt::UniqueConnection);
    if (m_player) {
        // Any status other than 0 counts as playing here. Without a player these four states stay
        // as they were, and only the tools are updated.
        view->setPlayState(int(m_player->getPlayStatus()) != 0);
        view->setVoiceState(m_player->isSoundOpen());
        view->setStreamState(m_player->isMainStream());
        view->setTalkState(m_player->isTalking());
    }
    view->updateToolState(this);
}

ReviewToolBarsView *ReviewPlayCardWidget::toolBarsView() const { return m_toolBarsView; }

void ReviewPlayCardWidget::refreshToolBarsView() {
    if (m_toolBarsView) m_toolBarsView->updateToolState(this);
}
