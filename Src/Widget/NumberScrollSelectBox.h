#pragma once

#include <QWidget>

class IconButton;
class ScrollCanvasWidget;

// A wheel-like picker of one integer: an up arrow, the canvas with the number and its neighbours, a down arrow.
// Arrows and the mouse wheel step by 1 and stop at the ends of the range (no wrap-around).
class NumberScrollSelectBox : public QWidget {
    Q_OBJECT
public:
    explicit NumberScrollSelectBox(QWidget *parent = nullptr);

    // A value outside the new range moves to the nearer end; no signal.
    void setRange(int minimum, int maximum);
    // Bounded into the range; no signal.
    void setValue(int value);
    int getValue() const { return m_value; }
    int minimum() const { return m_minimum; }
    int maximum() const { return m_maximum; }

    ScrollCanvasWidget *canvas() const { return m_canvas; }
    IconButton *upButton() const { return m_upBtn; }
    IconButton *downButton() const { return m_downBtn; }

public slots:
    void onUpBtnClicked();
    void onDownBtnClicked();

signals:
    void sendCurDataChange(int value);

protected:
    void wheelEvent(QWheelEvent *event) override;

private:
    int bounded(int v) const;
    void refresh();
    void step(int by);

    IconButton *m_upBtn = nullptr;
    IconButton *m_downBtn = nullptr;
    ScrollCanvasWidget *m_canvas = nullptr;
    int m_value = 0;
    int m_minimum = 0;
    int m_maximum = 0;
    // Vertical wheel angle not yet turned into a step: one step per 120 (a mouse notch), so touchpads' small deltas
    // add up instead of racing through the range.
    int m_wheelRest = 0;
};
