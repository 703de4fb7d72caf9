/*
 * Rebuilds a grid of toggle cards for each split and reads the choice back from the cards' check
 * states. SplitLayout gives each card its cell and spans, and the button group keeps the cards for
 * lookup. Until setSplitNum has run there is no group and the choice is empty.
 */
#include "Widget/VideoTour/TourWindowSelectionWidget.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QGridLayout>
#include <QVariant>

#include <algorithm>

#include "Utils/SplitLayout.h"
#include "Widget/VideoTour/TourWindowCardWidget.h"

TourWindowSelectionWidget::TourWindowSelectionWidget(QWidget *parent) : QFrame(parent) {
    // The grey ground shows through the 1-px spacing as the lines between the cards.
    setStyleSheet("QFrame{background:#BBBBBB;border:2px solid #BBBBBB; border-radius:4px}");
    m_grid = new QGridLayout(this);
    m_grid->setSpacing(1);
    m_grid->setContentsMargins(0, 0, 0, 0);
}

void TourWindowSelectionWidget::setSplitNum(int n) {
    // takeAt gives up the layout item but does not delete its widget, so both are deleted here.
    // The deletion is immediate, so a card's own signal must not lead here directly.
    while (QLayoutItem *item = m_grid->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    delete m_group;
    m_group = new QButtonGroup(this);
    // Lets several panes be checked at once, or none.
    m_group->setExclusive(false);
    for (int i = 0; i < n; ++i) {
        auto *card = new TourWindowCardWidget(i, this);
        m_group->addButton(card);
        const SplitLayout::Cell cell = SplitLayout::cell(i, n);
        m_grid->addWidget(card, cell.row, cell.column, cell.rowSpan, cell.columnSpan);
    }
    // The cards are new, so none is checked: the choice never survives a rebuild.
    if (n >= 1) m_group->buttons().first()->setChecked(true);
    m_splitNum = n;
}

QList<int> TourWindowSelectionWidget::getSelectedIndexList() const {
    QList<int> out;
    if (m_group == nullptr) return out;
    for (QAbstractButton *button : m_group->buttons())
        if (button->isChecked()) out << button->property("index").toInt();
    std::sort(out.begin(), out.end());
    return out;
}
