/*
 * Shows the controls that fit a live pane's mode on a half-transparent black bar that can fade
 * out. A stack holds one page each for normal play, zoom, recording and replay; setPlayType()
 * picks the page, and the pages' signals leave through this widget's own. The opacity effect is
 * shared state: the fade timer lowers it, the background is computed from it and showToolbar()
 * restores it. The fade also moves the widget, and nothing here moves it back, so the owner has to
 * place it again after showing it.
 */
#include "Window/ReviewWindow/ReviewPlayToolbarWidget.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QSlider>
#include <QStackedWidget>
#include <QTimer>
#include <QWheelEvent>

#include "Widget/IconButton.h"
#include "Window/ReviewWindow/ReviewNormalToolbarWidget.h"
#include "Window/ReviewWindow/ReviewPlaybackToolbarWidget.h"
#include "Window/ReviewWindow/ReviewRecordToolbarWidget.h"
#include "Window/ReviewWindow/ReviewScaleToolbarWidget.h"

ReviewPlayToolbarWidget::ReviewPlayToolbarWidget(QWidget *parent)
    : QWidget(parent),
      m_stack(new QStackedWidget(this)),
      m_opacity(new QGraphicsOpacityEffect(m_stack)),
      m_fadeTimer(new QTimer(this)),
      m_normalPage(new ReviewNormalToolbarWidget(m_stack)),
      m_scalePage(new ReviewScaleToolbarWidget(m_stack)),
      m_recordPage(new ReviewRecordToolbarWidget(m_stack)),
      m_playbackPage(new ReviewPlaybackToolbarWidget(m_stack)) {
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_stack);
    m_opacity->setOpacity(1.0);
    // The effect covers the pages only; the bar's background follows the opacity through
    // backgroundColor().
    m_stack->setGraphicsEffect(m_opacity);
    m_stack->addWidget(m_normalPage);
    m_stack->addWidget(m_scalePage);
    m_stack->addWidget(m_recordPage);
    m_stack->addWidget(m_playbackPage);
    // Set before the signals are connected, so this first value does not go out as a zoom change.
    m_scalePage->slider()->setValue(10);

    connect(m_normalPage, &ReviewNormalToolbarWidget::sendBtnClicked, this, &ReviewPlayToolbarWidget::sendBtnClicked);
    connect(m_scalePage, &ReviewScaleToolbarWidget::sendQuitScale, this, &ReviewPlayToolbarWidget::sendQuitScale);
    connect(m_scalePage, &ReviewScaleToolbarWidget::sendScaleChange, this, &ReviewPlayToolbarWidget::sendScaleChange);
    connect(m_recordPage, &ReviewRecordToolbarWidget::sendStopRecord, this, &ReviewPlayToolbarWidget::sendStopRecord);
    connect(m_playbackPage, &ReviewPlaybackToolbarWidget::sendCloseRecordPlay, this,
            &ReviewPlayToolbarWidget::sendCloseRecordPlay);
    connect(m_fadeTimer, &QTimer::timeout, this, &ReviewPlayToolbarWidget::onToolbarTimeout);
}

void ReviewPlayToolbarWidget::setPlayType(PlayType mode) {
    // m_mode is still the old mode here, which is why it is assigned only at the end.
    if (m_mode == Record) m_recordPage->stopCounting();
    switch (mode) {
        case Normal:
            m_stack->setCurrentWidget(m_normalPage);
            break;
        case Scale:
            // The slider returns to its starting position each time zoom begins, whatever the last
            // zoom left.
            m_scalePage->slider()->setValue(10);
            m_stack->setCurrentWidget(m_scalePage);
            break;
        case Record:
            m_recordPage->startCounting();
            m_stack->setCurrentWidget(m_recordPage);
            break;
        case RecordPlay:
            m_stack->setCurrentWidget(m_playbackPage);
            break;
        case Tour:
        // Both modes keep the last page in the stack.
        case Pip:
            break;
    }
    m_mode = mode;
    update();
}

void ReviewPlayToolbarWidget::hideToolbar() {
    if (!isVisible()) return;
    m_fadeSteps = 0;
    m_opacity->setOpacity(1.0);
    m_fadeTimer->start(60);
}

// Each 60 ms tick takes 0.2 off the opacity and moves the bar 2 px down, so a full fade lasts
// about 300 ms and ends 10 px lower.
void ReviewPlayToolbarWidget::onToolbarTimeout() {
    ++m_fadeSteps;
    m_opacity->setOpacity(m_opacity->opacity() - 0.2);
    move(x(), y() + 2);
    // The effect repaints the pages; the background is painted by this widget and needs its own
    // update.
    update();
    // Five steps of 0.2 rarely sum to exactly 0.
    if (m_opacity->opacity() <= 1e-9) {
        m_fadeTimer->stop();
        hide();
        m_fadeSteps = 0;
    }
}

void ReviewPlayToolbarWidget::showToolbar() {
    if (m_mode == Tour) return;
    m_fadeTimer->stop();
    m_opacity->setOpacity(1.0);
    // The count is above 0 only when a fade was cut off midway, for example after three ticks at
    // opacity 0.4 and 6 px down; a finished fade has reset it.
    if (m_fadeSteps > 0) {
        hide();
        m_fadeSteps = 0;
    }
    show();
}

void ReviewPlayToolbarWidget::setPlayState(bool playing) {
    IconButton *button = m_normalPage->playButton();
    button->setChecked(playing);
    // The tooltip names what a click will do, so it is the opposite of the current state; the
    // sound button follows the same rule.
    button->setToolTip(playing ? tr("tooltip_menu_item_pause_playback") : tr("tooltip_menu_item_resume_playback"));
}

void ReviewPlayToolbarWidget::setVoiceState(bool soundOn) {
    IconButton *button = m_normalPage->soundButton();
    button->setChecked(soundOn);
    button->setToolTip(soundOn ? tr("btn_text_tooltip_mute") : tr("tooltip_menu_item_unmute"));
}

void ReviewPlayToolbarWidget::setStreamState(bool mainStream) {
    IconButton *button = m_normalPage->streamButton();
    button->setChecked(mainStream);
    button->setToolTip(mainStream ? tr("tooltip_menu_item_fhd") : tr("tooltip_menu_item_hd"));
}

// The result goes back unchanged; the pane turns 1 and 2 into masks.
int ReviewPlayToolbarWidget::startPlayback(VideoPlayer *player, const QDateTime &start, const QDateTime &end) {
    return m_playbackPage->startPlayback(player, start, end);
}

void ReviewPlayToolbarWidget::stopPlayback() { m_playbackPage->stopPlayback(); }

QColor ReviewPlayToolbarWidget::backgroundColor() const {
    const double o = m_opacity->opacity();
    QColor color(Qt::black);
    // The background fades more slowly than the pages: alpha 153 at opacity 1, 130 at 0.4 and 114
    // at 0, where hide() removes the rest.
    color.setAlpha(qBound(0, static_cast<int>((o + (1 - o) * 3 * 0.25) * 153), 255));
    return color;
}

int ReviewPlayToolbarWidget::cornerRadius() const {
    // Half the height gives the normal bar round ends, 18 for a bar 36 high; the other pages have
    // square corners.
    return m_stack->currentWidget() == m_normalPage ? height() / 2 : 0;
}

void ReviewPlayToolbarWidget::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(backgroundColor());
    const int r = cornerRadius();
    p.drawRoundedRect(rect(), r, r);
}

void ReviewPlayToolbarWidget::wheelEvent(QWheelEvent *event) {
    if (m_mode == Scale)
        QApplication::sendEvent(m_scalePage, event);
    else
        QWidget::wheelEvent(event);
}
