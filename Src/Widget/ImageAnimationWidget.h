#pragma once

#include <QPixmap>
#include <QRect>
#include <QWidget>

class QTimer;

// A frameless, self-deleting window that flies a picture from one screen rectangle to another in 10 steps of
// 15 ms: mode 0 straight, mode 1 first shrinking to the middle fifth of the start rectangle.
class ImageAnimationWidget : public QWidget {
    Q_OBJECT
public:
    explicit ImageAnimationWidget(QWidget *parent = nullptr);

    // Top-left corners kept; sizes scaled by the widget screen's ratio over the application's (1 on one screen).
    void setAnimationRect(const QRect &start, const QRect &end);
    void setPixmap(const QPixmap &pixmap);
    void startAnimation(int mode);
    void startAnimation();
    QRect startRect() const { return m_startRect; }
    QRect endRect() const { return m_endRect; }
    int step() const { return m_step; }

    // A widget of the parent flying the picture in mode 0; it deletes itself at the end.
    static ImageAnimationWidget *playAnimation(QWidget *parent, const QRect &start, const QRect &end,
                                               const QPixmap &pixmap);

signals:
    // After each step's geometry is set (for the windows that follow the flight, and tests).
    void stepped(int step);

protected:
    void paintEvent(QPaintEvent *event) override;

private slots:
    void runStep();

private:
    int m_mode = 0;
    QTimer *m_timer = nullptr;
    const int m_interval = 15;
    int m_step = 0;
    const int m_steps = 10;
    QPixmap m_pixmap;
    QRect m_startRect;
    QRect m_endRect;
};
