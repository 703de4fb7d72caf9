/*
 * Builds one row of a share list with avatar, name and close button, tinted by hover state. The
 * row does not remove itself: a click on the button emits sendClosed() with the user id, and the
 * receiver decides what happens.
 */
#include "Dialog/AccountSharingItemWidget.h"

#include <QHBoxLayout>
#include <QLabel>

#include "Utils/ResUtils.h"
#include "Widget/IconButton.h"
#include "Widget/IconLabel.h"

AccountSharingItemWidget::AccountSharingItemWidget(const QString &userName, const QString &userId, QWidget *parent)
    : BaseListViewItemWidget(parent), m_userId(userId), m_userName(userName) {
    setFixedHeight(60);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(20, 0, 10, 0);
    layout->setSpacing(10);

    m_avatarLabel = new IconLabel(QStringLiteral("user_default_avatar"), this);
    m_avatarLabel->setFixedSize(40, 40);

    m_nameLabel = new QLabel(this);
    m_nameLabel->setObjectName(QStringLiteral("accountNameLabel"));
    m_nameLabel->setTextFormat(Qt::PlainText);
    m_nameLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_nameLabel->setText(userName);

    m_closeBtn = new IconButton(this);
    m_closeBtn->setObjectName(QStringLiteral("closeSharingBtn"));
    m_closeBtn->setIconNames(QStringLiteral("close_sharing"), QString());
    m_closeBtn->setFixedSize(26, 26);
    m_closeBtn->setIconSize(24, 24);
    m_closeBtn->setAutoDefault(false);

    layout->addWidget(m_avatarLabel);
    layout->addWidget(m_nameLabel, 1);
    layout->addWidget(m_closeBtn);

    // The id identifies the row to the receiver; names need not be unique.
    connect(m_closeBtn, &QPushButton::clicked, this, [this] { emit sendClosed(m_userId); });
    // Sets the resting look at once. Called from a constructor, the virtual call resolves to this
    // class's own version.
    updateStyle();
}

void AccountSharingItemWidget::updateStyle() {
    // HexArgb keeps the alpha that plain name() would drop, so the hover tint stays translucent.
    // Labels are made transparent so that the row's tint shows through behind the text.
    if (isHovered())
        setStyleSheet(QStringLiteral("AccountSharingItemWidget{background:%1;border-radius:4px}"
                                     "QLabel{background:transparent}")
                          .arg(ResUtils::getColor(3, 0.2).name(QColor::HexArgb)));
    else
        setStyleSheet(
            QStringLiteral(".AccountSharingItemWidget{background:#25999999;border-radius:4px}"
                           "QLabel{background:transparent}"));
}
