#pragma once

#include <QDate>
#include <QFrame>
#include <QList>
#include <QSet>

class CalenderKeyWidget;
class IconButton;
class QLabel;

// What the calendar shows, shared by pointer with its 42 day keys.
struct CalenderState {
    QDate selectDate;   // invalid until a date is selected
    QDate showDate;     // any day of the month on screen; invalid until the first date
    QSet<QDate> eventDays;
    QSet<QDate> recordDays;
};

// The month calendar: a header with year and month arrows, the title and a hide arrow, the weekday names and a
// 6 by 7 grid of day keys (column 0 Sunday). Record days carry a triangle (orange on event days), today is a filled
// square, the selected day a ring. No month is shown until the first date is selected.
class CalenderWidget : public QFrame {
    Q_OBJECT
public:
    explicit CalenderWidget(QWidget *parent = nullptr);

    void setSelectDate(const QDate &date);
    QDate getSelectDate() const { return m_state.selectDate; }
    QDate getShowDate() const { return m_state.showDate; }
    const CalenderState &state() const { return m_state; }
    void setRecordCalender(const QSet<QDate> &days);
    void setEventCalender(const QSet<QDate> &days);

    const QList<CalenderKeyWidget *> &keys() const { return m_keys; }
    QLabel *titleLabel() const { return m_title; }
    IconButton *hideButton() const { return m_hideBtn; }

public slots:
    void onSelectDate(const QDate &date);
    void onPreYearBtnClicked();
    void onPreMonthBtnClicked();
    void onNextMonthBtnClicked();
    void onNextYearBtnClicked();

signals:
    void sendSelectDate(const QDate &date);
    void sendCurrentDateChange(const QDate &date);
    void sendHide();

private:
    void showMonth(const QDate &date);
    void selectAndShow(const QDate &date);
    void repaintKeys();

    IconButton *m_preYearBtn = nullptr;
    IconButton *m_preMonthBtn = nullptr;
    IconButton *m_nextMonthBtn = nullptr;
    IconButton *m_nextYearBtn = nullptr;
    IconButton *m_hideBtn = nullptr;
    QLabel *m_title = nullptr;
    CalenderState m_state;
    QList<CalenderKeyWidget *> m_keys;
};
