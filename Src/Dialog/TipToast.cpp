/*
 * Shows a text label for a fixed time and then closes it, which deletes it. The constructor fixes
 * the look and size; popup() uses that size to place the label, so the text must be final by then.
 */
#include "Dialog/TipToast.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include "Utils/ResUtils.h"

TipToast::TipToast(const QString &text, QWidget *parent, int duration_ms)
    : QLabel(text, parent), m_duration_ms(duration_ms) {
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // With a parent the toast is a child widget drawn inside it; only without one does it become a
    // window.
    if (!parent) setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint);
    setAlignment(Qt::AlignCenter);
    setWordWrap(true);
    setStyleSheet(QStringLiteral("QLabel{background:rgba(0,0,0,178); color:#FFFFFF; border-radius:6px;"
                                 "padding:10px 20px; font-size:14px;}"));
    setMaximumWidth(480);
    adjustSize();
}

void TipToast::popup() {
    QRect area;
    if (parentWidget())
        area = parentWidget()->rect();
    else if (QScreen *screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    // Toasts that are still up stay readable: a new one goes below them.
    int below = 0;
    if (parentWidget())
        for (TipToast *other : parentWidget()->findChildren<TipToast *>(QString(), Qt::FindDirectChildrenOnly))
            if (other != this && other->isVisible()) below = qMax(below, other->geometry().bottom() + 8 - area.center().y());
    // With the centre at y 200, an older toast ending at 215 gives below = 23; a new one 31 high
    // moves by 38 and starts at 223, 8 below it.
    move(area.center() - rect().center() + QPoint(0, below > 0 ? below + height() / 2 : 0));
    show();
    raise();
    QTimer::singleShot(m_duration_ms, this, &QWidget::close);
}
