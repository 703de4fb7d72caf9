/*
 * Lays out a row of tabs of which one is checked, and reports clicks by id through sendTabClicked.
 * The row holds a lead filler, then each tab followed by its gap, then a stretching filler. An
 * exclusive button group keeps the ids and the checked state.
 */
#include "Widget/PushTabBar.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>
#include <QResizeEvent>

#include "Utils/ResUtils.h"

PushTabBar::PushTabBar(QWidget *parent) : QWidget(parent) {
    m_group = new QButtonGroup(this);
    m_group->setExclusive(true);
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(0);
    m_lead = makeFiller();
    m_lead->hide();
    m_row->addWidget(m_lead);
    QPushButton *stretch = makeFiller();
    stretch->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    m_row->addWidget(stretch, 1);
    const QString grey = ResUtils::getColor(4).name(), line = ResUtils::getColor(13).name(),
                  blue = ResUtils::getColor(3).name();
    setStyleSheet(QStringLiteral("QPushButton{color:%1;font-size:18px;padding-bottom:3px;border:solid;"
                                 "border-width:0px 0px 1px 0px;border-color:%2;}"
                                 "QPushButton:checked{color:%3;font-size:18px;padding-bottom:0px;"
                                 "border-bottom:3px solid %3;}")
                      .arg(grey, line, blue));
    connect(m_group, &QButtonGroup::idClicked, this, &PushTabBar::onBtnClicked);
}

// Fillers are disabled buttons rather than spacers so that the style sheet's bottom border is
// drawn under them too and the line runs on between the tabs.
QPushButton *PushTabBar::makeFiller() {
    auto *b = new QPushButton(this);
    b->setEnabled(false);
    b->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

// The last item is the stretching filler, so count() - 1 puts the tab just before it: position 1
// for the first tab, 3 for the second.
void PushTabBar::addTab(const QString &text, int id) { insertTab(m_row->count() - 1, text, id); }

// The position is an index in the row, where fillers count as well; it is not the number of the
// tab.
void PushTabBar::insertTab(int position, const QString &text, int id) {
    if (id == -1) {
        // Two tabs under one id could never be told apart.
        id = m_group->buttons().size();
        while (m_group->button(id)) ++id;
    }
    auto *tab = new QPushButton(text, this);
    tab->setCheckable(true);
    tab->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    tab->setFocusPolicy(Qt::NoFocus);
    tab->setCursor(Qt::PointingHandCursor);
    QPushButton *gap = makeFiller();
    gap->setFixedWidth(m_gapWidth);
    m_row->insertWidget(position, tab);
    m_row->insertWidget(position + 1, gap);
    m_gaps << gap;
    m_group->addButton(tab, id);
    // The first tab is clicked, not just checked, so sendTabClicked is emitted from within this
    // call. The tab must already be in the group for that, and listeners must be connected before
    // it is added.
    if (m_group->buttons().size() == 1) tab->click();
}

void PushTabBar::setTailWidth(int width) {
    if (width == 0) {
        m_lead->hide();
        return;
    }
    m_lead->setFixedWidth(width);
    m_lead->show();
}

// Sets the gaps behind the tabs, not the tabs themselves; the value is kept for tabs added later.
void PushTabBar::setTabWidth(int width) {
    m_gapWidth = width;
    for (QPushButton *gap : m_gaps) gap->setFixedWidth(width);
}

void PushTabBar::onBtnClicked(int id) { emit sendTabClicked(id); }

void PushTabBar::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    const QList<QAbstractButton *> tabs = m_group->buttons();
    // Without tabs the division below would be by zero.
    if (tabs.isEmpty()) return;
    const QFontMetrics fm(tabs.first()->font());
    int widest = 0;
    for (QAbstractButton *tab : tabs) widest = qMax(widest, fm.horizontalAdvance(tab->text()));
    const int share = width() / tabs.size();
    // All tabs get one width, that of the longest text but at most an equal share: in a bar 600
    // wide with 3 tabs, a longest text of 80 gives 80 and one of 250 gives 200.
    for (QAbstractButton *tab : tabs) tab->setFixedWidth(qMin(widest, share));
}
