/*
 * Keeps the alarm events newest first and shows them on a card that slides in from the right edge,
 * fading in on the way. addEventInfo is the entry: while collapsed, one reused row shows the
 * newest event; while expanded, a list holds rows for the first m_loadedRows messages and gets
 * more when scrolled to its end. The checked state of the expand button tells the two modes apart.
 * One timer moves and fades the card, the other changes its size, each working toward a stored
 * target. clearMessages empties both views and hides the card.
 */
#include "Window/NotificationMessagePopup.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdlib>

#include "Manager/DeviceManager.h"
#include "Utils/GuiThread.h"
#include "Utils/WidgetUtils.h"
#include "Widget/BaseListWidget.h"
#include "Widget/BasicLabel.h"
#include "Widget/IconButton.h"
#include "Window/NoticeEventItemWidget.h"

NotificationMessagePopup::NotificationMessagePopup(QWidget *parent) : QFrame(parent) {
    setObjectName("NotificationMessagePopup");
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(".NotificationMessagePopup{background:transparent}");
    // The widget is still hidden here, so Qt holds the resize event back until the first show. By
    // then m_expandBtn exists, which resizeEvent moves without a null check.
    resize(kWidth, kCollapsedHeight);

    m_slideTimer = new QTimer(this);
    m_resizeTimer = new QTimer(this);
    m_resizeTimer->setInterval(kResizeIntervalMs);
    m_opacity = new QGraphicsOpacityEffect(this);
    // The effect sits on the popup itself, so one opacity value fades the card together with its
    // child widgets.
    m_opacity->setOpacity(1.0);
    setGraphicsEffect(m_opacity);

    auto *layout = new QHBoxLayout(this);
    // The bottom 12 px stay free of the card: the 28 px expand button lies 16 px over the card's
    // lower edge and hangs 12 px below it.
    layout->setContentsMargins(0, 0, 0, 12);
    layout->setSpacing(0);
    // The popup's size is its own (418 wide, animated heights), not the rows' wishes.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    m_mainFrame = new QFrame(this);
    m_mainFrame->setObjectName("NoticeMainFrame");
    auto *mainLayout = new QVBoxLayout(m_mainFrame);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(0);

    m_titleBar = new QFrame(m_mainFrame);
    m_titleBar->setFixedHeight(40);
    auto *titleLayout = new QHBoxLayout(m_titleBar);
    titleLayout->setContentsMargins(20, 0, 20, 0);
    titleLayout->setSpacing(10);
    titleLayout->addWidget(new QLabel(tr("wrap_title_message_notification"), m_titleBar));
    m_badge = new BasicLabel(m_titleBar);
    m_badge->setAlignment(Qt::AlignCenter);
    m_badge->setTextColor(QColor("#FFFFFF"));
    m_badge->setBackgroundColor(QColor("#E54C3D"));
    titleLayout->addWidget(m_badge);
    titleLayout->addStretch();
    m_closeBtn = new IconButton(m_titleBar);
    m_closeBtn->setFixedSize(16, 16);
    m_closeBtn->setIconNames("close_down_item", QString());
    m_closeBtn->setIconSize(16, 16);
    titleLayout->addWidget(m_closeBtn);
    mainLayout->addWidget(m_titleBar);

    // The list and the single row share the space under the title bar; the code that switches
    // modes hides one before it shows the other.
    m_listWidget = new BaseListWidget(m_mainFrame);
    m_listWidget->setNotificationListStyle();
    m_listWidget->hide();
    mainLayout->addWidget(m_listWidget, 1);
    m_singleItem = new NoticeEventItemWidget(m_mainFrame);
    m_singleItem->setFixedHeight(100);
    mainLayout->addWidget(m_singleItem, 1);
    layout->addWidget(m_mainFrame);

    m_expandBtn = new IconButton(this);
    m_expandBtn->setFixedSize(28, 28);
    m_expandBtn->setIconSize(28, 28);
    m_expandBtn->setIconNames("notice_expand", "notice_retract");
    // Checked means expanded. Calling setChecked() emits no clicked signal, so code that unchecks
    // the button has to put rows, visibility and m_loadedRows right itself, as clearMessages does.
    m_expandBtn->setCheckable(true);
    m_expandBtn->hide();

    connect(m_closeBtn, &IconButton::clicked, this, &NotificationMessagePopup::clearMessages);
    connect(m_expandBtn, &IconButton::clicked, this, &NotificationMessagePopup::onExpandBtnClicked);
    connect(m_listWidget->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &NotificationMessagePopup::onListWidgetScroll);
    connect(m_singleItem, &NoticeEventItemWidget::sendShowAlarm, this, &NotificationMessagePopup::onShowAlarmEvent);
    connect(m_slideTimer, &QTimer::timeout, this, &NotificationMessagePopup::onOpacityTimeout);
    connect(m_resizeTimer, &QTimer::timeout, this, &NotificationMessagePopup::onResizeTimeout);
    updateBadge(0);
    hide();
}

void NotificationMessagePopup::addDeviceEvent(const QString &deviceId, const win::DeviceEventInfo &event) {
    const int clipSeconds = DeviceManager::instance()->useShortEventClip(deviceId) ? 15 : 30;
    addEventInfo(EventInfo::fromRecord(deviceId, event, clipSeconds, QString()));
}

NoticeEventItemWidget *NotificationMessagePopup::makeItem(const EventInfo &info) {
    auto *item = new NoticeEventItemWidget;
    connect(item, &NoticeEventItemWidget::sendShowAlarm, this, &NotificationMessagePopup::onShowAlarmEvent);
    item->setEventInfo(info);
    return item;
}

void NotificationMessagePopup::addEventInfo(const EventInfo &info) {
    ORV_ASSERT_GUI_THREAD();
    m_messages.prepend(info);
    updateBadge(m_messages.size());
    // Only a hidden popup is shown and so slides in; events that arrive while it is up leave its
    // position alone. A fresh appearance starts collapsed.
    if (isHidden()) {
        show();
        m_expandBtn->setChecked(false);
    }
    // The first message needs no expand button, and the target height goes back to 150 in case the
    // popup was last left expanded.
    if (m_messages.size() == 1) {
        m_singleItem->setEventInfo(info);
        m_listWidget->hide();
        m_singleItem->show();
        resizeTo(QSize(kWidth, kCollapsedHeight));
        return;
    }
    if (m_expandBtn->isChecked()) {
        m_listWidget->addItemWidget(makeItem(info), info.eventId, 0);
        // Rows in the list must match m_messages from index 0. With 45 messages and 20 rows, a new
        // event makes 46 and 21, so index 21 is still the first message without a row; without
        // this step the next batch would repeat one.
        ++m_loadedRows;
        resizeTo(QSize(kWidth, expandedHeight()));
    } else {
        m_singleItem->setEventInfo(info);
    }
    m_expandBtn->show();
    m_expandBtn->raise();
}

void NotificationMessagePopup::updateBadge(int count) {
    m_badge->setFontPixelSize(12);
    // A single message shows no number, 2 to 99 show the count, and 100 or more show "99+" in a
    // larger badge. The radius is half the side, which keeps the badge round.
    if (count <= 1) {
        m_badge->setFixedSize(20, 20);
        m_badge->setRadius(10);
        m_badge->setText(QString());
        m_badge->hide();
    } else if (count < 100) {
        m_badge->setFixedSize(20, 20);
        m_badge->setRadius(10);
        m_badge->setText(QString::number(count));
        m_badge->show();
    } else {
        m_badge->setFixedSize(24, 24);
        m_badge->setRadius(12);
        m_badge->setText(QStringLiteral("99+"));
        m_badge->show();
    }
}

void NotificationMessagePopup::clearList() { m_listWidget->clear(); }

void NotificationMessagePopup::onExpandBtnClicked(bool checked) {
    if (checked) {
        m_singleItem->hide();
        m_listWidget->show();
        // Collapsing and clearing both leave m_loadedRows at 0, so this loads the first batch from
        // the newest message on.
        loadMoreItems();
        return;
    }
    m_listWidget->hide();
    clearList();
    m_singleItem->show();
    m_loadedRows = 0;
    resizeTo(QSize(kWidth, kCollapsedHeight));
    // Events that arrived while expanded went only into the list, so the single row is refilled
    // with the newest one.
    if (!m_messages.isEmpty()) m_singleItem->setEventInfo(m_messages.first());
}

void NotificationMessagePopup::loadMoreItems() {
    // Appends the next older messages below the rows already there. With 45 messages, successive
    // calls bring m_loadedRows to 20, 40 and 45; after that nothing is added, so reaching the end
    // of the list again has no effect.
    const int end = std::min<int>(m_loadedRows + kBatchSize, m_messages.size());
    const int added = end - m_loadedRows;
    if (added <= 0) return;
    for (int i = m_loadedRows; i < end; ++i) m_listWidget->addItemWidget(makeItem(m_messages.at(i)), m_messages.at(i).eventId);
    m_loadedRows = end;
    resizeTo(QSize(kWidth, expandedHeight()));
}

void NotificationMessagePopup::onListWidgetScroll(int value) {
    if (value == m_listWidget->verticalScrollBar()->maximum()) loadMoreItems();
}

void NotificationMessagePopup::onShowAlarmEvent() {
    // The popup is emptied and hidden before the signal goes out, so receivers already find it
    // without messages.
    clearMessages();
    emit sendShowAlarmEvent();
}

void NotificationMessagePopup::resizeTo(const QSize &size) {
    m_targetSize = size;
    // Already there: an animation still running toward an older target must not carry the popup away again.
    if (this->size() == size) {
        m_resizeTimer->stop();
        return;
    }
    m_resizeTimer->start(kResizeIntervalMs);
}

void NotificationMessagePopup::onResizeTimeout() {
    if (m_targetSize.isEmpty() || size() == m_targetSize) {
        m_resizeTimer->stop();
        return;
    }
    // Each tick covers a third of the remaining way and jumps once 4 px or less are left. From 150
    // to 290 the height goes 196, 227, 248 and so on. Integer division makes a third of 1 or 2 px
    // zero, so without the jump the size would never arrive and the timer would keep running.
    const auto step = [](int current, int target) {
        const int diff = target - current;
        return std::abs(diff) <= 4 ? target : current + diff / 3;
    };
    resize(step(width(), m_targetSize.width()), step(height(), m_targetSize.height()));
}

void NotificationMessagePopup::moveToPosition(const QPoint &target) {
    m_targetPos = target;
    m_slideTimer->start(kSlideIntervalMs);
}

double NotificationMessagePopup::opacity() const { return m_opacity->opacity(); }

void NotificationMessagePopup::onOpacityTimeout() {
    // Horizontal distance alone decides when the slide is over. The target's y is taken in the
    // final jump; until then the card keeps its height on the screen.
    const int d = m_targetPos.x() - x();
    if (d == 0) {
        m_opacity->setOpacity(1.0);
        m_slideTimer->stop();
        return;
    }
    const int distance = std::abs(d);
    // The card slows down as it nears the target: a quarter of the way per tick, then half, then a
    // jump. From x 1000 to 562 the first two ticks give 890 and 808.
    if (distance > 20)
        move(int(x() + d * 0.25), y());
    else if (distance > 5)
        move(int(x() + d * 0.5), y());
    else
        move(m_targetPos);
    const int w = std::max(1, width());
    // Opacity follows the distance measured before this tick's move. For a 418 px card, 438 px
    // away gives 0 and 328 px away gives about 0.22; full opacity is set on the tick that finds
    // the card at its target.
    m_opacity->setOpacity(std::max(0.0, double(w - distance) / w));
}

void NotificationMessagePopup::clearMessages() {
    clearList();
    m_listWidget->hide();
    m_singleItem->hide();
    m_messages.clear();
    updateBadge(0);
    m_expandBtn->setChecked(false);
    m_expandBtn->hide();
    // Has to go back to 0 with the rows, or the next expansion would start loading behind the
    // newest messages.
    m_loadedRows = 0;
    hide();
}

void NotificationMessagePopup::showEvent(QShowEvent *event) {
    QFrame::showEvent(event);
    // Starts just outside the parent's right edge, or the screen's when there is no parent. The
    // slide then heads for m_targetPos, which survives hiding, so a later show goes to the same
    // place.
    const int x0 = parentWidget() ? parentWidget()->width() : WidgetUtils::getScreenGeometry().width();
    m_opacity->setOpacity(0.1);
    move(x0, kSlideTop);
    m_slideTimer->start(kSlideIntervalMs);
}

void NotificationMessagePopup::hideEvent(QHideEvent *event) {
    QFrame::hideEvent(event);
    m_slideTimer->stop();
}

void NotificationMessagePopup::resizeEvent(QResizeEvent *event) {
    QFrame::resizeEvent(event);
    // Centres the button on the bottom edge: at 418 by 150 it goes to (195, 122). It is in no
    // layout, so it has to be moved on each resize, including the animated ones.
    m_expandBtn->move((width() - 28) / 2, height() - 28);
}

void NotificationMessagePopup::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half pixel inset centres the 1 px outline on whole pixels, which keeps it sharp under
    // antialiasing.
    const QRectF card = QRectF(m_mainFrame->geometry()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QColor("#F2F2F2"));
    p.setBrush(QColor("#FFFFFF"));
    p.drawRoundedRect(card, 10, 10);
    // The title bar: the card's top corners, square at the bottom.
    const QRectF title(card.left() + 1, card.top() + 1, card.width() - 2, m_titleBar->height() - 1);
    QPainterPath path;
    path.addRoundedRect(title, 10, 10);
    QPainterPath bottom;
    bottom.addRect(title.adjusted(0, title.height() / 2, 0, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor("#F2F2F2"));
    p.drawPath(path.united(bottom));
}
