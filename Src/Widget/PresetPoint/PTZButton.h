#pragma once

#include <QList>
#include <QRect>
#include <QWidget>

// The circular pan-tilt pad: a disc over a 3 x 3 grid of cells with a round centre button. It tracks the region
// under the mouse and reports presses and releases by region number (0..8 the cells row by row, 9 the centre
// circle); what a region means is the caller's business.
class PTZButton : public QWidget {
    Q_OBJECT
public:
    struct Region {
        QRect rect;
        int id = -1;
    };

    explicit PTZButton(QWidget *parent = nullptr);

    int hoverRegion() const { return m_hoverId; }
    int pressedRegion() const { return m_pressedId; }
    QList<Region> regions() const { return m_regions; }

    void updateRegions();

signals:
    void sendPressed(int bId);
    void sendReleased(int bId);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    int m_hoverId = -1;
    int m_pressedId = -1;
    QList<Region> m_regions;
    int m_margin = 2;
};
