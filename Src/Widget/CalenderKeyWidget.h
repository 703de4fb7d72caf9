#pragma once

#include <QDate>
#include <QPushButton>

struct CalenderState;

// One day of the month grid. It paints itself from the calendar's shared state (today, selected, record and
// event days) and reports a click inside it; a key without a valid date paints nothing and ignores presses.
class CalenderKeyWidget : public QPushButton {
    Q_OBJECT
public:
    CalenderKeyWidget(CalenderState *state, QWidget *parent = nullptr);

    void setDate(const QDate &date);
    QDate date() const { return m_date; }
    bool isHovered() const { return m_hovered; }

signals:
    void sendSelectDate(const QDate &date);

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    CalenderState *m_state;
    QDate m_date;
    bool m_hovered = false;
    bool m_pressed = false;
};
