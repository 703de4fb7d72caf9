/*
 * Builds the whole badge in the constructor, an icon and a caption on a translucent rounded
 * background, and widens it when the caption needs more than the initial 84 pixels.
 */
#include "Widget/TalkingWidget.h"

#include <QHBoxLayout>
#include <QLabel>

#include "Utils/ResUtils.h"
#include "Widget/IconLabel.h"

TalkingWidget::TalkingWidget(QWidget *parent) : QFrame(parent) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(6);
    auto *icon = new IconLabel(QString(), this);
    const QPixmap talking = ResUtils::getIconPixmap(QStringLiteral("play_talking"), ResUtils::Normal);
    if (!talking.isNull()) icon->setPixmap(talking.scaled(18, 18, Qt::IgnoreAspectRatio, Qt::FastTransformation), 0, 0);
    icon->setFixedSize(18, 18);
    row->addWidget(icon);
    m_textLabel = new QLabel(this);
    m_textLabel->setAlignment(Qt::AlignCenter);
    row->addWidget(m_textLabel);
    setStyleSheet(
        QStringLiteral("QFrame{border-radius:4px;background-color:rgba(0, 0, 0, 0.6);}QLabel{background:transparent}"));
    m_textLabel->setStyleSheet(QStringLiteral("QLabel{font-size:14px;color:#FFFFFF}"));
    resize(84, 36);
    m_textLabel->setText(tr("text_intercom"));
    // The style sheet's font reaches the label's metrics once it is polished; measured earlier,
    // the text could be taken in the default font.
    m_textLabel->ensurePolished();
    // The 40 is what surrounds the text: margins of 8 + 8, the icon's 18 and the spacing of 6.
    const int needed = m_textLabel->fontMetrics().horizontalAdvance(m_textLabel->text()) + 40;
    if (width() < needed) setFixedWidth(needed);
}
