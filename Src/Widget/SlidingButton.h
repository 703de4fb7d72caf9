#pragma once

#include <QColor>
#include <QWidget>

class QTimer;

// An animated on/off switch: a pill-shaped track with a round knob that travels in 20 ticks of 10 ms; the
// coloured part follows the knob. toggled comes only from the user's flip, never from setChecked.
class SlidingButton : public QWidget {
    Q_OBJECT
public:
    explicit SlidingButton(QWidget *parent = nullptr);

    void setChecked(bool checked);
    bool isChecked() const { return m_checked; }
    int position() const { return m_position; }
    bool isAnimating() const;

signals:
    void toggled(bool checked);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private slots:
    void onTimeout();

private:
    void startMove();

    bool m_checked = false;
    int m_position = 0;
    const int m_end = 200;
    const int m_step = 10;
    const int m_interval = 10;
    const int m_margin = 0;
    QColor m_onColor;
    QColor m_offColor;
    QColor m_checkedKnobColor{"#FFFFFF"};
    QColor m_uncheckedKnobColor{"#FFFFFF"};
    QTimer *m_timer = nullptr;
};
