#pragma once

#include <QTime>
#include <QWidget>

class QLabel;

// The thin progress bar under a playing clip: a rounded bar filled up to a ring knob, its value seconds from a
// start time. While the pointer is over it a floating label shows the time of day under the pointer and a dark
// marker follows it; a left press jumps there. A range whose end is earlier than its start crosses midnight.
class TimeAxisSliderWidget : public QWidget {
    Q_OBJECT
public:
    explicit TimeAxisSliderWidget(QWidget *parent = nullptr);

    // Minimum 0, maximum the seconds from start to end (a day more when the end is earlier); the value stays.
    void setTimeRange(const QTime &start, const QTime &end);
    void setRange(int minimum, int maximum);
    // Bounded into the range; emits sendValueChange with the bounded value.
    void setValue(int seconds);
    // The seconds from the start time to the time (in a range crossing midnight, a time before the start counts
    // as the next day's).
    void setValue(const QTime &time);
    int getValue() const { return m_value; }
    int getMinimum() const { return m_minimum; }
    int getMaximum() const { return m_maximum; }

    QLabel *hoverLabel() const { return m_timeLabel; }
    QPoint hoverPos() const { return QPoint(m_hoverX, m_hoverY); }
    bool isHovering() const { return m_hovering; }
    // Where the knob's centre stands for the value, in pixels from the left.
    int knobCentre() const;

signals:
    void sendValueChange(int value);
    void sendValueAction(int value);

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    bool crossesMidnight() const;
    int bounded(int v) const;
    // Seconds from the start at x; only while the width is positive.
    int secondsAt(int x) const;
    void updateLabel();

    QLabel *m_timeLabel = nullptr;
    QTime m_startTime{0, 0, 0};
    QTime m_endTime;
    int m_hoverX = -1;
    int m_hoverY = -1;
    bool m_hovering = false;
    int m_value = 0;
    int m_minimum = 0;
    int m_maximum = 0;
};
