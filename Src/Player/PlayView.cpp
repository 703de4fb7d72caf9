/*
 * Keeps what a camera view has to show and where. Each new picture replaces the held frame; a
 * change of its size, or of the widget's, makes resizeGL work out the display rectangle that
 * drawing, overlay and grabbing use. Zoom and pan come from the caller, the mouse or a detected
 * region, and each change of them ends in clampPan, which keeps the pan within what the zoom
 * allows. JPEG pictures take another way, through a label laid over the view.
 */
#include "Player/PlayView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QtDebug>

#include <cmath>

#include "Manager/ConfigManager.h"

namespace {
// Six arrivals span five intervals, hence the 5000 in the rate: pictures 40 ms apart span 200 ms
// and give 25.
constexpr int kRateSamples = 6;
}

PlayView::PlayView(const QString &deviceId, int cameraId, QWidget *parent)
    : QOpenGLWidget(parent), m_deviceId(deviceId), m_cameraId(cameraId) {
    m_keepAspect = ConfigManager::instance()->getVideoFillMode() == 1;
    m_clock.start();
    m_infoOverlay = new QFrame(this);
    m_infoOverlay->setStyleSheet(".QFrame{background:#55000000;}QLabel{color:#FFFFFF}");
    auto *layout = new QHBoxLayout(m_infoOverlay);
    layout->setContentsMargins(2, 2, 2, 2);
    m_frameRateLabel = new QLabel(m_infoOverlay);
    m_frameRateLabel->setFixedSize(18, 16);
    m_resolutionLabel = new QLabel(m_infoOverlay);
    m_resolutionLabel->setFixedSize(138, 16);
    layout->addWidget(m_frameRateLabel);
    layout->addWidget(m_resolutionLabel);
    m_infoOverlay->adjustSize();
    m_infoOverlay->hide();
}

PlayView::~PlayView() = default;

qint64 PlayView::arrivalNs() const { return m_clock.nsecsElapsed(); }

void PlayView::onRefreshYuv(std::shared_ptr<WVideoFrame> videoFrame, long timeStamp) {
    Q_UNUSED(timeStamp)
    if (!videoFrame) return;
    m_frame = std::move(videoFrame);
    m_format = m_frame->getFormat();
    const QSize size(m_frame->getWidth(), m_frame->getHeight());
    if (size != m_pictureSize) {
        m_pictureSize = size;
        // Called directly, since a new picture size changes the geometry without a resize;
        // resizeGL makes no GL calls and so needs no current context.
        resizeGL(width(), height());
        m_resolutionLabel->setText(QString("%1*%2").arg(size.width()).arg(size.height()));
        m_infoOverlay->show();
        m_infoOverlay->raise();
    }
    // Times from a monotonic clock; a span under a millisecond means pictures delivered back to back after a
    // stall, not a rate, and leaves the label as it is.
    const qint64 now = arrivalNs();
    m_arrivals_ns.append(now);
    if (m_arrivals_ns.size() >= kRateSamples) {
        const double span_ms = (m_arrivals_ns.last() - m_arrivals_ns.first()) / 1e6;
        if (span_ms >= 1.0) m_frameRateLabel->setText(QString::number(static_cast<int>(5000.0 / span_ms)));
        m_arrivals_ns.clear();
        m_arrivals_ns.append(now);
    }
    update();
}

void PlayView::resizeGL(int w, int h) {
    if (m_keepAspect && m_pictureSize.width() > 0 && m_pictureSize.height() > 0) {
        const double sx = double(w) / m_pictureSize.width();
        const double sy = double(h) / m_pictureSize.height();
        // The smaller factor makes the whole picture fit: 1280x720 in a 640x480 widget has factors
        // 0.5 and 0.67, so it is shown at 640x360 with 60 pixels free above and below.
        if (sx < sy) {
            m_displaySize = QSize(w, static_cast<int>(m_pictureSize.height() * sx));
        } else {
            m_displaySize = QSize(static_cast<int>(m_pictureSize.width() * sy), h);
        }
        m_displayX = (w - m_displaySize.width()) / 2;
        m_displayY = (h - m_displaySize.height()) / 2;
    } else {
        m_displaySize = QSize(w, h);
        m_displayX = 0;
        m_displayY = 0;
    }
    m_infoOverlay->move(m_displayX + 6, m_displayY + m_displaySize.height() - m_infoOverlay->height() - 6);
    update();
}

void PlayView::resizeEvent(QResizeEvent *event) {
    QOpenGLWidget::resizeEvent(event);
    // Without a context the base does not reach resizeGL; the geometry must hold all the same.
    if (!isValid()) resizeGL(width(), height());
    clampPan();
    update();
}

void PlayView::clampPan() {
    // A picture zoomed to 2 in a widget 400 wide may move 200 pixels either way; at zoom 1 the
    // bounds are 0 and the pan returns to the centre.
    const double bx = (m_zoomScale - 1.0) * width() * 0.5;
    const double by = (m_zoomScale - 1.0) * height() * 0.5;
    if (m_pan.x() > bx) m_pan.setX(static_cast<int>(bx));
    if (m_pan.x() < -bx) m_pan.setX(static_cast<int>(-bx));
    if (m_pan.y() > by) m_pan.setY(static_cast<int>(by));
    if (m_pan.y() < -by) m_pan.setY(static_cast<int>(-by));
}

void PlayView::setZoomScale(double scale) {
    if (scale < 1.0) scale = 1.0;
    // The pan grows with the zoom so that the point in the middle stays there: pan 100 at zoom 2
    // becomes 150 at zoom 3.
    const double ratio = scale / m_zoomScale;
    m_pan = QPoint(qRound(m_pan.x() * ratio), qRound(m_pan.y() * ratio));
    m_zoomScale = scale;
    clampPan();
    update();
}

void PlayView::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) {
        m_dragging = true;
        m_lastMouse = event->pos();
    }
    QOpenGLWidget::mousePressEvent(event);
}

void PlayView::mouseMoveEvent(QMouseEvent *event) {
    if (m_dragging && m_zoomScale > 1.0) {
        m_pan += event->pos() - m_lastMouse;
        clampPan();
        update();
        // Moved on even when the pan was clamped, so dragging back takes effect at once.
        m_lastMouse = event->pos();
    }
    QOpenGLWidget::mouseMoveEvent(event);
}

void PlayView::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) m_dragging = false;
    QOpenGLWidget::mouseReleaseEvent(event);
}

void PlayView::onHumanRegion(QRect region) {
    const int w = width();
    const int h = height();
    const int rw = region.width() * w / 100;
    const int rh = region.height() * h / 100;
    if (rw < 1 || rh < 1) return;
    const int cx = region.x() * w / 100 + rw / 2;
    const int cy = region.y() * h / 100 + rh / 2;
    // The factor 1.2 leaves a margin around the region: in a 1000x500 widget a region of 200x200
    // pixels gives the smaller of 4.17 and 2.08. A result of 1 or less keeps the present zoom and
    // only moves the region towards the middle.
    float s = std::min(float(w) / (rw * 1.2f), float(h) / (rh * 1.2f));
    if (s > 1.0f) {
        m_zoomScale = s;
    } else {
        s = static_cast<float>(m_zoomScale);
    }
    m_pan = QPoint(static_cast<int>(std::floor((w / 2 - cx) * s + 0.5f)),
                   static_cast<int>(std::floor((h / 2 - cy) * s + 0.5f)));
    clampPan();
    update();
}

void PlayView::onJpeg(QByteArray jpegData) {
    QPixmap picture;
    if (!picture.loadFromData(jpegData, "JPEG")) {
        qDebug() << "----------------jpeg-failed";
        return;
    }
    m_jpegPicture = picture;
    update();
    if (m_jpegLabel == nullptr) {
        m_jpegLabel = new QLabel(this);
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_jpegLabel);
        m_jpegLabel->setMouseTracking(true);
        m_jpegLabel->show();
    }
    m_jpegLabel->setPixmap(m_jpegPicture.scaled(m_jpegLabel->size(), Qt::IgnoreAspectRatio, Qt::FastTransformation));
}

QPixmap PlayView::grabPicture() {
    QPixmap pixmap(m_displaySize.isEmpty() ? QSize(1, 1) : m_displaySize);
    pixmap.fill(Qt::black);
    // Without DrawChildren the overlay and the JPEG label stay out of the picture, and the region
    // leaves out the free borders.
    if (!m_displaySize.isEmpty()) render(&pixmap, QPoint(), QRegion(displayRect()), QWidget::DrawWindowBackground);
    return pixmap;
}
