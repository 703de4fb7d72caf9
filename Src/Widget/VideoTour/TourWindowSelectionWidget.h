#pragma once

#include <QFrame>
#include <QList>

class QButtonGroup;
class QGridLayout;

// A miniature of the live wall at its split: one toggle card per pane, laid out as the wall lays out its panes, on
// which the user picks the panes a video tour fills.
class TourWindowSelectionWidget : public QFrame {
    Q_OBJECT
public:
    explicit TourWindowSelectionWidget(QWidget *parent = nullptr);
    // Rebuilds the cards for n panes; the earlier choice is dropped and pane 0 is checked.
    void setSplitNum(int n);
    int splitNum() const { return m_splitNum; }
    // The "index" of every checked card, in pane order.
    QList<int> getSelectedIndexList() const;
    QGridLayout *gridLayout() const { return m_grid; }

private:
    QGridLayout *m_grid = nullptr;
    QButtonGroup *m_group = nullptr;
    int m_splitNum = 0;
};
