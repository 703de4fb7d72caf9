#pragma once

#include <QDate>

#include "Widget/LineEditFrame.h"

class BasePopup;
class CalenderWidget;

// A read-only date field ("yyyy-MM-dd") whose press opens the month calendar in a drop-down below it.
class DateSelectEdit : public LineEditFrame {
    Q_OBJECT
public:
    explicit DateSelectEdit(QWidget *parent = nullptr);
    ~DateSelectEdit() override;

    // Stores and shows the date and emits sendCurrentDateChange; nothing when it is unchanged.
    void setDate(const QDate &date);
    QDate getDate() const { return m_date; }
    CalenderWidget *getCalenderWidget() const { return m_calender; }
    BasePopup *popup() const { return m_popup; }

public slots:
    void onPopupBtnClicked();
    void onSelectDate(const QDate &date);
    void onHideBtnClicked();

signals:
    void sendSelectDate(const QDate &date);
    void sendCurrentDateChange(const QDate &date);

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    CalenderWidget *m_calender = nullptr;
    BasePopup *m_popup = nullptr;
    const QString m_format = QStringLiteral("yyyy-MM-dd");
    QDate m_date;
};
