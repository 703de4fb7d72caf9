/*
 * Ties a button to a drop-down menu and draws the text and arrow itself. The menu's triggered
 * signal leads to onMenuClicked, which takes over the item's text and data and then emits
 * sendCheckedActionChange; a choice made in code through setCheckedData takes the same path. An
 * event filter on the menu switches the arrow as the menu shows and hides.
 */
#include "Widget/MenuButton.h"

#include <QAction>
#include <QEvent>
#include <QPainter>

#include "Widget/MenuWidget.h"

MenuButton::MenuButton(QWidget *parent) : IconButton(QStringLiteral("btn_arrow_up"), parent) {
    setPadding(2);
    setIconSpacing(6);
    setTextColor(QColor("#333333"), QColor());
    setIconSize(12, 12);
}

void MenuButton::setMenuWidget(MenuWidget *menu) {
    // The old menu may live on elsewhere, so its connections and filter are removed; otherwise it
    // would still change this button. The QPointer turns null if the menu was deleted meanwhile.
    if (m_menu) {
        disconnect(m_menu, nullptr, this, nullptr);
        m_menu->removeEventFilter(this);
    }
    m_menu = menu;
    setMenu(menu);
    if (!menu) return;
    connect(menu, &QMenu::triggered, this, &MenuButton::onMenuClicked);
    menu->setWindowFlag(Qt::NoDropShadowWindowHint, true);
    menu->installEventFilter(this);
}

void MenuButton::setCheckedData(const QVariant &data) {
    if (!m_menu) return;
    for (QAction *action : m_menu->actions()) {
        if (action->data() != data) continue;
        action->setChecked(true);
        // setChecked does not emit triggered, so it is sent by hand; this updates the button
        // through onMenuClicked and also reaches the menu's other listeners. Data that no item
        // carries changes nothing.
        emit m_menu->triggered(action);
        return;
    }
}

void MenuButton::setMenuText(const QString &text) { setText(text, 0, 0); }

void MenuButton::onMenuClicked(QAction *action) {
    if (!action) return;
    // The item's text without the doubled "&" of a literal name: the button shows the name as given.
    QString text = action->text();
    text.replace(QLatin1String("&&"), QLatin1String("&"));
    setText(text, 0, 0);
    m_checkedData = action->data();
    // Data that does not convert to a number is reported as 0; checkedData still returns it
    // unchanged.
    emit sendCheckedActionChange(m_checkedData.toInt());
}

bool MenuButton::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_menu) {
        if (event->type() == QEvent::Show)
            setIconNames(QStringLiteral("btn_arrow_down"), QString());
        else if (event->type() == QEvent::Hide)
            setIconNames(QStringLiteral("btn_arrow_up"), QString());
    }
    // The base returns false, so the menu still handles its own show and hide.
    return QObject::eventFilter(watched, event);
}

void MenuButton::paintText() {
    QPainter p(this);
    preparePainter(p);
    const int w = width(), h = height();
    const QSize s = effectiveIconSize();
    if (!text().isEmpty()) {
        if (isChecked() && m_checkedTextColor.isValid())
            p.setPen(m_checkedTextColor);
        else if (m_textColor.isValid())
            p.setPen(m_textColor);
        // The text ends before the arrow: at width 100, padding 2, spacing 6 and a 12-pixel icon
        // the rectangle spans 2 to 78 and the icon starts at 86.
        p.drawText(QRect(m_effectivePadding, 0, w - 2 * m_iconSpacing - s.width(), h), Qt::AlignRight | Qt::AlignVCenter,
                   text());
    }
    const QIcon::Mode mode = m_hovered && isEnabled() ? QIcon::Active : QIcon::Normal;
    const QRect box = text().isEmpty()
                          ? QRect((w - s.width()) / 2, (h - s.height()) / 2, s.width(), s.height())
                          : QRect(w - m_effectivePadding - s.width(), (h - s.height()) / 2, s.width(), s.height());
    drawIconPixmap(p, currentPixmap(s, mode), box);
}
