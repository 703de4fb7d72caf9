#pragma once

#include <QTime>
#include <QWidget>

class NumberScrollSelectBox;

// Hours, minutes and seconds wheels side by side, kept inside an optional range of times of day (an invalid
// minimum or maximum is no bound; a minimum after the maximum keeps only the minimum).
class TimerSelectWidget : public QWidget {
    Q_OBJECT
public:
    explicit TimerSelectWidget(QWidget *parent = nullptr);

    // Raised to the minimum and lowered to the maximum, then shown on the wheels.
    void setTime(const QTime &time);
    void setTimeRange(const QTime &minimum, const QTime &maximum);
    QTime getTime() const;
    QTime minimumTime() const { return m_minTime; }
    QTime maximumTime() const { return m_maxTime; }

    NumberScrollSelectBox *hourBox() const { return m_hourBox; }
    NumberScrollSelectBox *minuteBox() const { return m_minuteBox; }
    NumberScrollSelectBox *secondBox() const { return m_secondBox; }

    // t raised to a valid minimum and lowered to a valid maximum.
    static QTime bounded(const QTime &t, const QTime &minimum, const QTime &maximum);

public slots:
    void onHCurDataChange(int hour);
    void onMCurDataChange(int minute);
    void onSCurDataChange(int second);

private:
    void refresh();
    // The maximum in force: none when it lies before the minimum.
    QTime effectiveMax() const;

    QTime m_curTime;
    QTime m_minTime;
    QTime m_maxTime;
    NumberScrollSelectBox *m_hourBox = nullptr;
    NumberScrollSelectBox *m_minuteBox = nullptr;
    NumberScrollSelectBox *m_secondBox = nullptr;
};
