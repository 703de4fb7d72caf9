/*
 * Lays a centred text, a wait animation and an action button over a video pane. setState picks the
 * text and decides whether the animation shows, while the button is driven apart from it:
 * setBtnText shows it at once, showTip hides it and lets a timer bring it back, and stopTip hides
 * it and cancels that timer. Clicks on the button are passed on through sendBtnClicked.
 */
#include "Widget/PlayMask.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMovie>
#include <QTimer>
#include <QVBoxLayout>

#include "Utils/ResUtils.h"
#include "Widget/BasicPushButton.h"

PlayMask::PlayMask(QWidget *parent) : QFrame(parent) {
    m_statusLabel = new QLabel(this);
    m_statusLabel->setWordWrap(true);
    m_statusLabel->setAlignment(Qt::AlignCenter);
    m_statusLabel->setStyleSheet(QStringLiteral("QLabel{font-size:14px;color:#FFFFFF;background:transparent}"));

    m_waitLabel = new QLabel(this);
    m_waitLabel->setFixedSize(32, 32);
    m_waitLabel->setScaledContents(true);
    m_waitLabel->setStyleSheet(QStringLiteral("QLabel{background:transparent}"));
    m_movie = new QMovie(ResUtils::getGifPath(QStringLiteral("wait")), QByteArray(), this);
    m_waitLabel->setMovie(m_movie);
    // The movie is started once and keeps running while its label is hidden, so setState just
    // shows or hides the label.
    m_movie->start();
    m_waitLabel->hide();

    m_button = new BasicPushButton(this);
    m_button->setFixedSize(70, 22);
    m_button->setText(tr("status_text_wake_up_device"));
    m_button->setBackgroundColor(3);
    m_button->setFontPixelSize(12);
    m_button->setRadius(12);
    m_button->hide();

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->setAlignment(Qt::AlignCenter);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->setAlignment(Qt::AlignCenter);
    row->addWidget(m_waitLabel);
    row->addWidget(m_statusLabel);
    column->addLayout(row);
    column->addWidget(m_button, 0, Qt::AlignCenter);

    connect(m_button, &QAbstractButton::clicked, this, &PlayMask::sendBtnClicked);
    // Comes last because it writes to the labels made above.
    setState(m_state);
}

// The case numbers are the values of PlayMaskState, so the two must change together. A state
// outside them gives an empty text.
QString PlayMask::stateText(int state) {
    switch (state) {
        case 0: return tr("status_text_add_device");
        case 1: return tr("status_text_loading_live");
        case 2: return tr("status_text_video_failed_load");
        case 3: return tr("status_text_device_offline");
        case 4: return tr("status_text_traffic_exhausted");
        case 5: return tr("status_text_loading_recorded");
        case 6: return tr("text_no_recording");
        case 7: return tr("text_no_tf_card");
        case 8: return tr("status_text_unauthorized_fourg_card");
        case 9: return tr("status_text_device_sleeping");
        case 10: return tr("text_tip_4G_flow_use");
        case 11: return QCoreApplication::translate("word_text", "word_text_please_select_file", "请添加文件");
        default: return QString();
    }
}

void PlayMask::setState(int state) {
    m_statusLabel->setText(stateText(state));
    m_waitLabel->setVisible(state == PlayMaskLoadingLive || state == PlayMaskLoadingRecord);
    m_state = state;
}

void PlayMask::setBtnText(const QString &text) {
    m_button->setText(text, 0, 0);
    m_button->show();
}

// A tip replaces the text but not the state: getState still returns the earlier one, and the next
// setState overwrites the tip. Starting a running timer restarts it, so a second tip waits its
// full interval again.
void PlayMask::showTip(int interval_ms, const QString &text) {
    if (!m_tipTimer) {
        m_tipTimer = new QTimer(this);
        connect(m_tipTimer, &QTimer::timeout, this, &PlayMask::onTimerOut);
    }
    m_button->hide();
    m_tipTimer->start(interval_ms);
    m_statusLabel->setText(text);
}

// The timer has to stop as well, or its timeout would show the button again. It is null until the
// first showTip.
void PlayMask::stopTip() {
    m_button->hide();
    if (m_tipTimer) m_tipTimer->stop();
}

void PlayMask::onTimerOut() { m_button->show(); }
