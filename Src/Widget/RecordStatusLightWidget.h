#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

// The green dot that blinks over a pane while it records; it blinks whenever it is visible and keeps its phase
// while hidden.
class RecordStatusLightWidget : public QWidget {
    Q_OBJECT
public:
    explicit RecordStatusLightWidget(QWidget *parent = nullptr);

    double opacity() const { return m_opacity; }
    bool isBlinking() const { return m_timer.isActive(); }

public slots:
    void onTimeout();
    void start();
    void stop();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QColor m_color{"#00FF29"};
    double m_opacity = 1.0;
    QTimer m_timer;
    int m_interval_ms = 500;
};
