/*
 * Adds a code button to the line edit frame and swaps it for a countdown label while the timer
 * runs. A click only emits sendCodeBtnClicked; the countdown begins with a separate call to
 * startCountDown.
 */
#include "Widget/CheckCodeLineEdit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>

#include "Utils/ResUtils.h"
#include "Widget/BasicPushButton.h"

namespace {

constexpr int kTickMs = 1000;
// Shared by every instance and read when a countdown starts; 0 or less means the normal interval.
int g_tickOverrideMs = 0;

}  // namespace

void CheckCodeLineEdit::setTickIntervalForTest(int ms) { g_tickOverrideMs = ms; }

int CheckCodeLineEdit::tickInterval() { return g_tickOverrideMs > 0 ? g_tickOverrideMs : kTickMs; }

CheckCodeLineEdit::CheckCodeLineEdit(QWidget *parent) : LineEditFrame(parent) {
    m_codeBtn = new BasicPushButton(this);
    m_codeBtn->setFontPixelSize(14);
    m_codeBtn->setText(tr("btn_text_get_code"));
    m_codeBtn->setTextColor(ResUtils::getColor(3));
    m_countLabel = new QLabel(this);
    m_countLabel->setStyleSheet(QStringLiteral("QLabel{color:#BBBBBB;font-size:14px}"));
    m_countLabel->hide();
    m_layout->addWidget(m_codeBtn);
    m_layout->addWidget(m_countLabel);
    m_timer = new QTimer(this);
    connect(m_codeBtn, &BasicPushButton::clicked, this, &CheckCodeLineEdit::sendCodeBtnClicked);
    connect(m_timer, &QTimer::timeout, this, &CheckCodeLineEdit::onTimeOut);
}

// The timer itself is the state, so no separate flag can drift from it.
bool CheckCodeLineEdit::isCounting() const { return m_timer->isActive(); }

void CheckCodeLineEdit::startCountDown() {
    m_codeBtn->hide();
    m_countLabel->show();
    m_counter = m_countDownLength;
    // Called by hand to show the full length at once rather than one interval later.
    onTimeOut();
    m_timer->start(tickInterval());
}

void CheckCodeLineEdit::onTimeOut() {
    m_countLabel->setText(tr("btn_text_get_code_time").arg(m_counter));
    --m_counter;
    // Ends the countdown and restores the button for another request.
    if (m_counter <= 0) {
        m_timer->stop();
        m_countLabel->hide();
        m_codeBtn->show();
    }
}
