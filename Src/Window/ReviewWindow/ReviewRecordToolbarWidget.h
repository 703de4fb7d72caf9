#pragma once

#include <QFrame>

class IconButton;
class QLabel;
class QTimer;

// The live pane's toolbar page while recording locally: the time recorded so far, counted every half second, and
// the button that stops the recording.
class ReviewRecordToolbarWidget : public QFrame {
    Q_OBJECT
public:
    explicit ReviewRecordToolbarWidget(QWidget *parent = nullptr);

    // Elapsed time from 0, ticking every interval.
    void startCounting();
    // Elapsed time back to 0, no more ticks.
    void stopCounting();

    int elapsedMs() const { return m_elapsedMs; }
    int tickIntervalMs() const { return m_tickIntervalMs; }
    QTimer *tickTimer() const { return m_tickTimer; }
    QLabel *timeLabel() const { return m_timeLabel; }
    IconButton *powerButton() const { return m_powerButton; }

signals:
    void sendStopRecord();

public slots:
    void onTimeout();
    void onPowerBtnClicked();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    IconButton *m_powerButton;
    QLabel *m_timeLabel;
    QTimer *m_tickTimer;
    int m_elapsedMs = 0;
    int m_tickIntervalMs = 500;
};
