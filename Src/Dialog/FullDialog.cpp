/*
 * Hosts a widget handed to it in a layout without margins and floats an exit hint over it. Each
 * resize centres the hint again, shows it and restarts the single-shot timer that hides it. A
 * maximised show sets the geometry by hand where the window system has not done so.
 */
#include "Dialog/FullDialog.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include "Dialog/MsgTipToast.h"

FullDialog::FullDialog(QWidget *parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    resize(590, 280);

    m_hintLabel = new QLabel(tr("wrap_title_exit"), this);
    m_hintLabel->setObjectName(QStringLiteral("hintLabel"));
    m_hintLabel->setAlignment(Qt::AlignCenter);
    m_hintLabel->setStyleSheet(QStringLiteral("color:#FFFFFF;background:#A0000000;border-radius:4px"));
    m_hintLabel->setFixedSize(MsgTipToast::textBoxSize(m_hintLabel->fontMetrics(), m_hintLabel->text()));

    m_hintTimer = new QTimer(this);
    m_hintTimer->setSingleShot(true);
    m_hintTimer->setInterval(2000);
    connect(m_hintTimer, &QTimer::timeout, m_hintLabel, &QLabel::hide);
}

// The layout makes the widget a child of the dialog, so the caller must reparent it before the
// dialog is destroyed, or it is deleted too.
void FullDialog::setWidget(QWidget *widget) {
    m_widget = widget;
    if (widget) m_layout->addWidget(widget);
}

void FullDialog::resizeEvent(QResizeEvent *event) {
    QDialog::resizeEvent(event);
    // The hint is in no layout: a width of 1920 and a hint 200 wide give x = 860.
    m_hintLabel->move((width() - m_hintLabel->width()) / 2, 50);
    m_hintLabel->show();
    // A widget added after the hint was created would otherwise cover it.
    m_hintLabel->raise();
    m_hintTimer->start();
}

void FullDialog::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    // Maximising is the window manager's job; without one (bare X server, offscreen) the dialog takes its
    // screen's free area itself, so it still covers the screen.
    if (windowState() & Qt::WindowMaximized) {
        QScreen *screen = windowHandle() ? windowHandle()->screen() : QGuiApplication::primaryScreen();
        if (screen && geometry() != screen->availableGeometry()) setGeometry(screen->availableGeometry());
    }
}
