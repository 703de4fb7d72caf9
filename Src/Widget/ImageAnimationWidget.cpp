/*
 * Moves a pop-up window across the screen by giving it a new geometry at each timer tick, while
 * the paint handler stretches the picture to the current size. The rectangles and the picture must
 * be set before startAnimation, which resets the step counter and runs the first step without
 * waiting for the timer. runStep works from that counter alone; the last step closes the window
 * and so deletes it, so a pointer from playAnimation must not be used after the flight.
 */
#include "Widget/ImageAnimationWidget.h"

#include <QGuiApplication>
#include <QPainter>
#include <QTimer>

namespace {

// from + (to - from) * num / den, side by side, in integer arithmetic.
QRect between(const QRect &from, const QRect &to, int num, int den) {
    // Multiplying before dividing keeps the fraction: from x 10 to 25 at 3 of 10 gives 10 + 45 /
    // 10 = 14. With num equal to den the result is exactly the target.
    return QRect(from.x() + (to.x() - from.x()) * num / den, from.y() + (to.y() - from.y()) * num / den,
                 from.width() + (to.width() - from.width()) * num / den,
                 from.height() + (to.height() - from.height()) * num / den);
}

}  // namespace

ImageAnimationWidget::ImageAnimationWidget(QWidget *parent) : QWidget(parent) {
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose);
    m_timer = new QTimer(this);
    m_timer->setInterval(m_interval);
    connect(m_timer, &QTimer::timeout, this, &ImageAnimationWidget::runStep);
}

void ImageAnimationWidget::setAnimationRect(const QRect &start, const QRect &end) {
    const qreal ratio = devicePixelRatioF() / qApp->devicePixelRatio();
    auto scaled = [ratio](const QRect &r) {
        return QRect(r.topLeft(), QSize(qRound(r.width() * ratio), qRound(r.height() * ratio)));
    };
    m_startRect = scaled(start);
    m_endRect = scaled(end);
}

void ImageAnimationWidget::setPixmap(const QPixmap &pixmap) { m_pixmap = pixmap; }

void ImageAnimationWidget::startAnimation(int mode) {
    m_mode = mode;
    startAnimation();
}

void ImageAnimationWidget::startAnimation() {
    m_step = 0;
    show();
    m_timer->start(m_interval);
    runStep();
}

void ImageAnimationWidget::runStep() {
    ++m_step;
    if (m_mode == 1) {
        // Margins of two fifths on each side: a width of 100 gives mx 40 and an inner width of 20.
        // Steps 1 to 4 shrink to it, then steps 5 to 10 count as 1 to 6 of 6 towards the end
        // rectangle.
        const int mx = m_startRect.width() * 2 / 5, my = m_startRect.height() * 2 / 5;
        const QRect inner(m_startRect.x() + mx, m_startRect.y() + my, m_startRect.width() - 2 * mx,
                          m_startRect.height() - 2 * my);
        if (m_step <= 4) setGeometry(between(m_startRect, inner, m_step, 4));
        else if (m_step <= m_steps) setGeometry(between(inner, m_endRect, m_step - 4, 6));
    } else if (m_step <= m_steps) {
        setGeometry(between(m_startRect, m_endRect, m_step, m_steps));
    }
    emit stepped(m_step);
    if (m_step == m_steps) {
        // The deletion waits for the event loop, so the timer stops first to keep another tick
        // from running a step.
        m_timer->stop();
        hide();
        close();
    }
}

void ImageAnimationWidget::paintEvent(QPaintEvent *) {
    if (m_pixmap.isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const qreal dpr = devicePixelRatioF();
    // Scaled to device pixels, then tagged with the ratio: a 100 x 50 widget at ratio 2 gets 200 x
    // 100 pixels, drawn at 100 x 50.
    QPixmap scaled = m_pixmap.scaled(size() * dpr, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(dpr);
    p.drawPixmap(0, 0, scaled);
}

ImageAnimationWidget *ImageAnimationWidget::playAnimation(QWidget *parent, const QRect &start, const QRect &end,
                                                          const QPixmap &pixmap) {
    auto *w = new ImageAnimationWidget(parent);
    w->setAnimationRect(start, end);
    w->setPixmap(pixmap);
    w->startAnimation(0);
    return w;
}
