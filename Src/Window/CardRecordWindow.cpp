/*
 * Holds the time view and the file view in a stack and passes the page's show and hide on to the
 * one in front. A request to switch from either view runs as hide, swap, show.
 */
#include "Window/CardRecordWindow.h"

#include <QStackedWidget>
#include <QVBoxLayout>

#include "Window/CardFileRecordWindow.h"
#include "Window/CardTimeRecordWindow.h"

CardRecordWindow::CardRecordWindow(QWidget *parent) : BaseContentWindow(parent) {
    setObjectName("CardRecordWindow");
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 0, 2, 0);
    layout->setSpacing(0);
    m_stack = new QStackedWidget(this);
    m_timeView = new CardTimeRecordWindow(m_stack);
    m_fileView = new CardFileRecordWindow(m_stack);
    // The first widget added becomes the current one, so the page opens on the time view.
    m_stack->addWidget(m_timeView);
    m_stack->addWidget(m_fileView);
    layout->addWidget(m_stack);
    connect(m_timeView, &CardRecordViewBase::sendPlayWindowChange, this, &CardRecordWindow::onPlayWindowChange);
    connect(m_fileView, &CardRecordViewBase::sendPlayWindowChange, this, &CardRecordWindow::onPlayWindowChange);
}

BaseContentWindow *CardRecordWindow::currentView() const {
    return qobject_cast<BaseContentWindow *>(m_stack->currentWidget());
}

void CardRecordWindow::onPlayWindowChange(int bId) {
    // The old view is hidden while it is still current, so it can release its player before the
    // other appears. An id matching neither view leaves the same one in front, hidden and shown
    // again.
    currentView()->onHidePage();
    if (bId == CardRecordViewBase::TimeView)
        m_stack->setCurrentWidget(m_timeView);
    else if (bId == CardRecordViewBase::FileView)
        m_stack->setCurrentWidget(m_fileView);
    currentView()->onShowPage();
}

void CardRecordWindow::onShowPage() { currentView()->onShowPage(); }

void CardRecordWindow::onHidePage() { currentView()->onHidePage(); }
