#pragma once

#include <QElapsedTimer>
#include <QLabel>
#include <QMatrix4x4>
#include <QOpenGLWidget>
#include <QPixmap>
#include <QPoint>
#include <QSize>
#include <QString>

#include <memory>

#include <WVideoFrame.h>

class QFrame;

// The view of one camera of one device: keeps the current shared frame, computes where in the widget the picture
// goes (stretched or with its aspect kept), holds the digital zoom and pan, follows a detected person as magnifier,
// measures the frame rate and shows JPEG pictures through a label. PlayGL draws.
class PlayView : public QOpenGLWidget {
    Q_OBJECT
public:
    PlayView(const QString &deviceId, int cameraId, QWidget *parent = nullptr);
    ~PlayView() override;

    int getCameraId() const { return m_cameraId; }
    QString getDeviceId() const { return m_deviceId; }
    float getZoomScale() const { return static_cast<float>(m_zoomScale); }
    void setZoomScale(double scale);
    QPixmap grabPicture();

    // Read-outs of the geometry, for the windows' overlays and the tests.
    QSize pictureSize() const { return m_pictureSize; }
    QRect displayRect() const { return QRect(m_displayX, m_displayY, m_displaySize.width(), m_displaySize.height()); }
    QPoint panOffset() const { return m_pan; }
    QFrame *infoOverlay() const { return m_infoOverlay; }
    QString frameRateText() const { return m_frameRateLabel->text(); }
    QString resolutionText() const { return m_resolutionLabel->text(); }
    QLabel *jpegLabel() const { return m_jpegLabel; }
    bool keepsAspect() const { return m_keepAspect; }

public slots:
    virtual void onRefreshYuv(std::shared_ptr<WVideoFrame> videoFrame, long timeStamp);
    void onJpeg(QByteArray jpegData);
    void onHumanRegion(QRect region);

protected:
    void resizeGL(int w, int h) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    // Monotonic nanoseconds of a picture's arrival; tests replace it.
    virtual qint64 arrivalNs() const;
    void clampPan();

    QSize m_pictureSize;
    QSize m_displaySize;
    int m_displayX = 0;
    int m_displayY = 0;
    int m_format = 0;
    double m_zoomScale = 1.0;
    int m_transformLocation = -1;
    int m_formatLocation = -1;
    QString m_deviceId;
    int m_cameraId = 0;
    bool m_keepAspect = false;
    std::shared_ptr<WVideoFrame> m_frame;
    QLabel *m_jpegLabel = nullptr;
    QPixmap m_jpegPicture;
    QMatrix4x4 m_transform;
    QPoint m_pan;
    QPoint m_lastMouse;
    bool m_dragging = false;
    QList<qint64> m_arrivals_ns;
    QLabel *m_frameRateLabel = nullptr;
    QLabel *m_resolutionLabel = nullptr;
    QFrame *m_infoOverlay = nullptr;

private:
    QElapsedTimer m_clock;
};
