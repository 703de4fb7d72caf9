#pragma once

#include <QTime>

#include "Widget/LineEditFrame.h"

class BasePopup;
class TimerSelectWidget;

// A read-only time field ("HH:mm:ss" by default) whose press opens the hours, minutes and seconds wheels in a
// drop-down below it. The range is held by the wheels: setTime is not bounded, the next opening is.
class TimeSelectEdit : public LineEditFrame {
    Q_OBJECT
public:
    explicit TimeSelectEdit(QWidget *parent = nullptr);

    void setTime(const QTime &time);
    QTime getTime() const { return m_time; }
    void setTimeFormat(const QString &format);
    void setTimeRange(const QTime &minimum, const QTime &maximum);
    TimerSelectWidget *timerWidget() const { return m_timerWidget; }
    BasePopup *popup() const { return m_popup; }

public slots:
    void onPopupBtnClicked();

signals:
    void sendCurTimeChange(const QTime &time);

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    void showTime();

    TimerSelectWidget *m_timerWidget = nullptr;
    BasePopup *m_popup = nullptr;
    QString m_format = QStringLiteral("HH:mm:ss");
    QTime m_time;
};
