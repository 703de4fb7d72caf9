/*
 * Submits the text when the head icon is clicked, empties it when the tail icon is, and swaps both
 * icons with the focus. The focus can land on the inner line edit or on the frame itself, so an
 * event filter watches the one and the focus handlers cover the other; both ways end in
 * setFocusLook.
 */
#include "Widget/SearchLineEdit.h"

#include <QEvent>
#include <QLineEdit>
#include <QTimer>

#include "Widget/IconButton.h"

SearchLineEdit::SearchLineEdit(QWidget *parent) : LineEditFrame(parent) {
    setBorderStyle(1);
    setHeadIcon(QStringLiteral("search_icon"));
    setTailIcon(QStringLiteral("search_clear"));
    // An icon that took the focus when clicked would pull it from the line edit and switch the
    // focus look off.
    m_headIcon->setFocusPolicy(Qt::NoFocus);
    m_tailIcon->setFocusPolicy(Qt::NoFocus);
    m_headIcon->setToolTip(tr("btn_text_tooltip_search_content"));
    m_tailIcon->setToolTip(tr("btn_text_tooltip_clear_content"));
    connect(m_tailIcon, &IconButton::clicked, this, &SearchLineEdit::onClearBtnClicked);
    connect(this, &LineEditFrame::sendHeadIconClicked, this, &SearchLineEdit::onHeadIconClicked);
    m_lineEdit->installEventFilter(this);
}

void SearchLineEdit::onClearBtnClicked() { m_lineEdit->clear(); }

void SearchLineEdit::onHeadIconClicked() { emit sendAccept(m_lineEdit->text()); }

void SearchLineEdit::setFocusLook(bool focused) {
    m_headIcon->setIconNames(focused ? QStringLiteral("search_icon_checked") : QStringLiteral("search_icon"), QString());
    m_tailIcon->setIconNames(focused ? QStringLiteral("search_clear_checked") : QStringLiteral("search_clear"),
                             QString());
    if (focused) {
        // After the line edit's own focus handling, which a mouse press would otherwise undo.
        QTimer::singleShot(0, m_lineEdit, &QLineEdit::selectAll);
    }
}

bool SearchLineEdit::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_lineEdit) {
        if (event->type() == QEvent::FocusIn) setFocusLook(true);
        else if (event->type() == QEvent::FocusOut) setFocusLook(false);
    }
    // The focus events are only observed: the base filter still decides whether the line edit gets
    // them.
    return LineEditFrame::eventFilter(watched, event);
}

void SearchLineEdit::focusInEvent(QFocusEvent *event) {
    LineEditFrame::focusInEvent(event);
    setFocusLook(true);
}

void SearchLineEdit::focusOutEvent(QFocusEvent *event) {
    LineEditFrame::focusOutEvent(event);
    setFocusLook(false);
}
