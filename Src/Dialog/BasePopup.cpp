/*
 * Builds a translucent popup window around a white card and runs it modally, either next to an
 * anchor widget or at a given point. The card stacks a content area over a bottom bar that starts
 * hidden. Content and size are set before one of the exec calls, since those return only when the
 * popup has ended.
 */
#include "Dialog/BasePopup.h"

#include <QApplication>
#include <QCursor>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// Falls back to the primary screen for a point on no screen; the result is null when there is no
// screen at all, so callers check it.
QScreen *screenAt(const QPoint &p) {
    QScreen *s = QGuiApplication::screenAt(p);
    return s ? s : QGuiApplication::primaryScreen();
}

QPoint nonNegative(QPoint p) { return QPoint(qMax(0, p.x()), qMax(0, p.y())); }

}  // namespace

BasePopup::BasePopup(QWidget *parent) : QDialog(parent) {
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    setWindowFlag(Qt::NoDropShadowWindowHint, true);
    setAttribute(Qt::WA_TranslucentBackground, true);
    setAttribute(Qt::WA_InputMethodEnabled, true);

    auto *outer = new QVBoxLayout(this);
    // The transparent band the shadow is drawn in.
    outer->setContentsMargins(4, 4, 4, 4);
    outer->setSpacing(0);
    m_mainFrame = new QFrame(this);
    outer->addWidget(m_mainFrame);
    auto *inner = new QVBoxLayout(m_mainFrame);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(0);
    m_contentWidget = new QWidget(m_mainFrame);
    m_bottomFrame = new QFrame(m_mainFrame);
    m_bottomFrame->setFixedHeight(42);
    m_bottomFrame->hide();
    inner->addWidget(m_contentWidget, 1);
    inner->addWidget(m_bottomFrame);

    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor("#FFFFFF"));
    pal.setColor(QPalette::Base, QColor("#FFFFFF"));
    setPalette(pal);

    auto *shadow = new QGraphicsDropShadowEffect(m_mainFrame);
    shadow->setOffset(0, 0);
    shadow->setColor(QColor(0, 0, 0, 50));
    // With no offset, the blur fits the 4 px margin of the outer layout; a wider one would be cut
    // off at the window's edge.
    shadow->setBlurRadius(4);
    m_mainFrame->setGraphicsEffect(shadow);
    m_mainFrame->setStyleSheet(QStringLiteral(".QFrame{border-radius:4px; background:#FFFFFF}"));
}

// Tries below the anchor, then above, then pinned 4 px over the bottom of the area. With an area
// of 1920 x 1040 at the origin and a 30 px high anchor at y 1000, a 300 px high popup would end at
// 1334, so it goes to y 700; one of 1020 px would start at -20 and is pinned at 16.
QPoint BasePopup::placeBelow(const QRect &anchorGlobal, const QSize &popup, const QRect &avail) {
    const QPoint p = nonNegative(anchorGlobal.topLeft());
    int y = p.y() + anchorGlobal.height() + 4;
    if (y + popup.height() > avail.y() + avail.height()) {
        y = p.y() - popup.height();
        if (y < avail.y()) y = avail.y() + avail.height() - popup.height() - 4;
    }
    int x = p.x();
    if (x + popup.width() > avail.x() + avail.width()) x = avail.x() + avail.width() - popup.width();
    return QPoint(x, y);
}

int BasePopup::execBelow(QWidget *anchor, int) {
    if (!anchor) return exec();
    // Shown before it is placed, because size() is settled only once the layout has been applied
    // on show.
    show();
    activateWindow();
    const QPoint p = nonNegative(anchor->mapToGlobal(QPoint(0, 0)));
    QScreen *screen = screenAt(p);
    const QRect avail = screen ? screen->availableGeometry() : QRect(0, 0, 1 << 20, 1 << 20);
    move(placeBelow(QRect(p, anchor->size()), size(), avail));
    return exec();
}

int BasePopup::execAt(const QPoint &globalPos) {
    move(globalPos);
    return exec();
}

int BasePopup::exec() { return QDialog::exec(); }

// Leaves 20 px of the screen free in both directions: on 1920 x 1040 the popup gets at most 1900 x
// 1020. Without a screen the size stays as it was.
void BasePopup::setPopupSize(int w, int h) {
    QPoint ref = parentWidget() ? parentWidget()->mapToGlobal(QPoint(parentWidget()->width() / 2,
                                                                      parentWidget()->height() / 2))
                                : QCursor::pos();
    QScreen *screen = screenAt(nonNegative(ref));
    if (!screen) return;
    const QRect avail = screen->availableGeometry();
    resize(qMin(w, avail.width() - 20), qMin(h, avail.height() - 20));
}

void BasePopup::setPopupSize(const QSize &size) { setPopupSize(size.width(), size.height()); }

void BasePopup::setBottomBarVisible(bool visible) { m_bottomFrame->setVisible(visible); }

void BasePopup::setContentLayout(QLayout *layout) { m_contentWidget->setLayout(layout); }

void BasePopup::setContentWidget(QWidget *widget) {
    auto *layout = new QHBoxLayout;
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(widget);
    // Qt refuses a second layout on a widget, so the old one has to go first; deleting it does not
    // delete the widgets it managed.
    delete m_contentWidget->layout();
    m_contentWidget->setLayout(layout);
}

void BasePopup::onCancelBtnClicked() { reject(); }

void BasePopup::onOkBtnClicked() { accept(); }
