/*
 * Keeps the day's events as pointers and builds row widgets just for the page on view. A new list
 * passes from setEventList through a queued sort into m_fullList, filterEvents picks m_shownList
 * from it, and showPage turns one slice of that into rows and sets the pager to match. A current
 * page of -1 means that nothing valid is on view, which makes the next showPage(0) build its rows
 * even if page 0 was there before. Ticks live in the row widgets themselves, so they are lost
 * whenever a page is rebuilt. Deletions are asked for by signal and taken out of both lists when
 * removeEvents is called.
 */
#include "Window/AlarmWindow/AlarmDeviceEventListWidget.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "Info/EventInfo.h"
#include "Utils/ResUtils.h"
#include "Widget/BaseListWidget.h"
#include "Widget/IconButton.h"
#include "Widget/SpinLineEdit.h"
#include "Window/AlarmWindow/AlarmDeviceEventItemWidget.h"

namespace {
// The key is a translation key handed to tr() when the header is built; the stretch is the
// column's share of the free width.
struct Column {
    const char *key;
    int stretch;
};
// Order and stretches follow the row layout in AlarmDeviceEventItemWidget: picture, five text
// cells, buttons. The check box column is not listed, since it has a fixed size and no title.
const Column kColumns[] = {{"columns_title_alarm_screenshot", 2}, {"columns_title_faceid", 3},
                           {"columns_title_device_id", 2},        {"columns_title_name", 2},
                           {"columns_title_event_type", 2},       {"columns_title_alarm_time", 2},
                           {"columns_title_view_delete", 2}};

IconButton *pageButton(const QString &icon, const QString &tip, QWidget *parent) {
    auto *button = new IconButton(parent);
    button->setFixedSize(36, 36);
    button->setIconNames(icon, QString());
    button->setIconSize(16, 16);
    button->setBorder(13, 1);
    button->setToolTip(tip);
    return button;
}
}  // namespace

AlarmDeviceEventListWidget::AlarmDeviceEventListWidget(QWidget *parent) : QWidget(parent) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QFrame(this);
    header->setFixedHeight(50);
    header->setStyleSheet(QStringLiteral("QFrame{background:%1;}QLabel{background:transparent;color:#FFFFFF;}")
                              .arg(ResUtils::getColor(3).name()));
    auto *headerLayout = new QHBoxLayout(header);
    // Same margins and spacing as in a row, or the titles would drift away from the cells.
    headerLayout->setContentsMargins(40, 0, 40, 0);
    headerLayout->setSpacing(10);
    m_selectAllBtn = new IconButton(header);
    m_selectAllBtn->setFixedSize(18, 18);
    m_selectAllBtn->setIconSize(16, 16);
    m_selectAllBtn->setIconNames("btn_unchecked", "btn_checked_light");
    headerLayout->addWidget(m_selectAllBtn, 0);
    for (const Column &column : kColumns) {
        auto *label = new QLabel(tr(column.key), header);
        label->setAlignment(Qt::AlignCenter);
        QFont font = label->font();
        font.setPixelSize(16);
        label->setFont(font);
        headerLayout->addWidget(label, column.stretch);
    }
    layout->addWidget(header);

    m_listWidget = new BaseListWidget(this);
    m_listWidget->setEventListStyle();
    layout->addWidget(m_listWidget, 1);
    layout->addStretch(0);

    auto *pager = new QFrame(this);
    pager->setFixedHeight(60);
    auto *pagerLayout = new QHBoxLayout(pager);
    pagerLayout->setContentsMargins(19, 12, 20, 12);
    pagerLayout->setSpacing(12);
    pagerLayout->addStretch();
    m_totalLabel = new QLabel(pager);
    pagerLayout->addWidget(m_totalLabel);
    m_pageSizeCombo = new QComboBox(pager);
    m_pageSizeCombo->setFixedSize(104, 36);
    m_pageSizeCombo->setView(new QListView(m_pageSizeCombo));
    pagerLayout->addWidget(m_pageSizeCombo);
    m_prevBtn = pageButton("arrow_left", tr("pagination_previous_page"), pager);
    pagerLayout->addWidget(m_prevBtn);
    m_pageLabel = new QLabel(pager);
    m_pageLabel->setFixedSize(36, 36);
    m_pageLabel->setAlignment(Qt::AlignCenter);
    m_pageLabel->setStyleSheet(
        QStringLiteral("QLabel{border:1px solid %1;color:%1;border-radius:4px}").arg(ResUtils::getColor(3).name()));
    pagerLayout->addWidget(m_pageLabel);
    m_nextBtn = pageButton("arrow_right", tr("pagination_next_page"), pager);
    pagerLayout->addWidget(m_nextBtn);
    pagerLayout->addSpacing(8);
    pagerLayout->addWidget(new QLabel(tr("pagination_go_to"), pager));
    pagerLayout->addSpacing(-2);
    m_pageEdit = new SpinLineEdit(pager);
    m_pageEdit->setFixedSize(46, 36);
    pagerLayout->addWidget(m_pageEdit);
    pagerLayout->addSpacing(-2);
    pagerLayout->addWidget(new QLabel(tr("pagination_page"), pager));
    layout->addWidget(pager);

    connect(m_pageSizeCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &AlarmDeviceEventListWidget::onGroupComboBoxClicked);
    connect(m_prevBtn, &IconButton::clicked, this, &AlarmDeviceEventListWidget::onPrePageBtnClicked);
    connect(m_nextBtn, &IconButton::clicked, this, &AlarmDeviceEventListWidget::onNextPageBtnClicked);
    connect(m_pageEdit, &LineEditFrame::sendAccept, this, &AlarmDeviceEventListWidget::onPageEditAccept);
    connect(m_selectAllBtn, &IconButton::clicked, this, &AlarmDeviceEventListWidget::onAllSelectBtnClicked);

    // Filled after the wiring: the first item sets the page size to 10.
    int widest = 0;
    const QFontMetrics metrics(m_pageSizeCombo->font());
    // Adding the first item moves the combo's index from -1 to 0, which runs
    // onGroupComboBoxClicked and through it showPage. The list, the labels, the buttons and the
    // page edit must therefore all exist by now.
    for (int size : {10, 20, 30}) {
        const QString text = tr("pagination_item_page").arg(size);
        m_pageSizeCombo->addItem(text, size);
        widest = std::max(widest, metrics.horizontalAdvance(text));
    }
    // Leaves 40 pixels beside the text: a widest text of 60 needs 100 and keeps the width of 104,
    // one of 70 widens the box to 110.
    if (widest + 40 > 104) m_pageSizeCombo->setFixedWidth(widest + 40);
    clearEventList();
}

// The table is emptied at once, and the new rows follow on the next turn of the event loop,
// starting at the first page.
void AlarmDeviceEventListWidget::setEventList(const QList<EventInfo *> &list) {
    clearEventList();
    m_fullList = list;
    // The queued call keeps this number. If another list or a clear comes first, the numbers
    // differ and the call leaves the newer content alone.
    const quint64 generation = ++m_listGeneration;
    QTimer::singleShot(0, this, [this, generation] {
        if (generation != m_listGeneration) return;
        // Newest first. Events with equal start times may end up in any order among themselves.
        std::sort(m_fullList.begin(), m_fullList.end(),
                  [](const EventInfo *a, const EventInfo *b) { return a->startTime > b->startTime; });
        filterEvents();
    });
}

// Also cancels a sort still waiting, by raising the generation. Afterwards no event pointer is
// left in the table, so the owner may free the events.
void AlarmDeviceEventListWidget::clearEventList() {
    ++m_listGeneration;
    // Without this, showPage(0) would return early when page 0 is already on view, and the pager
    // would keep its old state.
    m_currentPage = -1;
    removeRows();
    m_fullList.clear();
    m_shownList.clear();
    showTotal();
    showPage(0);
}

// setEventType and setFaceId just store their values; this has to be called for them to show. A
// type of -1 and an empty face id each mean no limit.
void AlarmDeviceEventListWidget::filterEvents() {
    m_currentPage = -1;
    removeRows();
    m_shownList.clear();
    if (m_eventType == -1 && m_faceId.isEmpty()) {
        m_shownList = m_fullList;
    } else {
        // An event must pass both tests: with type 3 and face id A7 set, one of type 3 with
        // another face id is left out. The face id is compared whole and case-sensitively. Going
        // through the sorted list in order keeps the result sorted.
        for (EventInfo *event : qAsConst(m_fullList)) {
            if (m_eventType != -1 && event->eventType != m_eventType) continue;
            if (!m_faceId.isEmpty() && event->faceFileId != m_faceId) continue;
            m_shownList << event;
        }
    }
    showTotal();
    showPage(0);
}

void AlarmDeviceEventListWidget::showTotal() { m_totalLabel->setText(tr("pagination_total_item").arg(m_shownList.size())); }

void AlarmDeviceEventListWidget::removeRows() { m_listWidget->clear(); }

// Pages count from 0. Asking for the page already on view does nothing unless force is set, which
// is needed when the events under the same page number have changed.
void AlarmDeviceEventListWidget::showPage(int page, bool force) {
    if (page < 0 || (page == m_currentPage && !force)) return;
    m_currentPage = page;
    removeRows();
    // The new rows have not been ticked, so a tick left from the former page would be wrong.
    m_selectAllBtn->setChecked(false);
    const int first = page * m_pageSize;
    // With 25 events and 10 to a page, page 2 starts at 20 and the loop ends at 24, giving five
    // rows.
    for (int i = first; i < first + m_pageSize && i < m_shownList.size(); ++i) {
        EventInfo *event = m_shownList.at(i);
        auto *row = new AlarmDeviceEventItemWidget;
        connect(row, &AlarmDeviceEventItemWidget::sendChecked, this, &AlarmDeviceEventListWidget::onItemChecked);
        connect(row, &AlarmDeviceEventItemWidget::sendDelete, this, &AlarmDeviceEventListWidget::onItemDelete);
        row->setProperty("eventId", event->eventId);
        // The event id is the key under which findItemWidget finds the row again; the property set
        // above is what getCheckedEventIds reads.
        m_listWidget->addItemWidget(row, event->eventId);
        row->setEventInfo(event);
    }
    m_pageLabel->setText(QString::number(page + 1));
    m_prevBtn->setEnabled(page > 0);
    // Rounds up: 21 events at 10 to a page give (21 + 9) / 10 = 3 pages, 20 give 2, and none give
    // 0, which leaves the next button disabled.
    const int pages = (m_shownList.size() + m_pageSize - 1) / m_pageSize;
    m_nextBtn->setEnabled(page + 1 < pages);
    m_pageEdit->setRange(1, pages);
    m_pageEdit->setText(QString());
}

// Covers the rows of the page on view, not the whole list, so ticking and collecting work on one
// page at a time.
QList<AlarmDeviceEventItemWidget *> AlarmDeviceEventListWidget::rows() const {
    QList<AlarmDeviceEventItemWidget *> out;
    for (int i = 0; i < m_listWidget->count(); ++i)
        if (auto *row = qobject_cast<AlarmDeviceEventItemWidget *>(m_listWidget->itemWidget(m_listWidget->item(i))))
            out << row;
    return out;
}

void AlarmDeviceEventListWidget::onGroupComboBoxClicked(int index) {
    if (index < 0) return;
    // Never below 1, because showPage divides by the page size and toInt() gives 0 for data that
    // is no number.
    m_pageSize = std::max(1, m_pageSizeCombo->currentData().toInt());
    m_currentPage = -1;
    showPage(0);
}

// On page 0 this asks for -1, which showPage ignores.
void AlarmDeviceEventListWidget::onPrePageBtnClicked() { showPage(m_currentPage - 1); }

// The upper end is kept by the button, which showPage enables just while another page follows.
void AlarmDeviceEventListWidget::onNextPageBtnClicked() { showPage(m_currentPage + 1); }

void AlarmDeviceEventListWidget::onPageEditAccept(QString text) {
    if (text.isEmpty()) return;
    // The user counts from 1: entering 3 asks for page 2.
    showPage(m_pageEdit->getValue() - 1);
}

void AlarmDeviceEventListWidget::onAllSelectBtnClicked(bool checked) {
    for (AlarmDeviceEventItemWidget *row : rows()) row->setChecked(checked);
}

// One unticked row is enough to clear the select-all box, so the rows are looked through only
// after a tick.
void AlarmDeviceEventListWidget::onItemChecked(QString, bool checked) {
    bool all = checked;
    if (all)
        for (AlarmDeviceEventItemWidget *row : rows()) all = all && row->isChecked();
    m_selectAllBtn->setChecked(all);
}

void AlarmDeviceEventListWidget::onItemDelete(QString eventId) { emit sendItemDeletes({eventId}); }

void AlarmDeviceEventListWidget::onDownFinished(QString fileId) {
    if (auto *row = qobject_cast<AlarmDeviceEventItemWidget *>(m_listWidget->findItemWidget(fileId)))
        row->updatePicture();
}

QStringList AlarmDeviceEventListWidget::getCheckedEventIds() const {
    QStringList ids;
    for (AlarmDeviceEventItemWidget *row : rows())
        if (row->isChecked()) ids << row->property("eventId").toString();
    return ids;
}

void AlarmDeviceEventListWidget::removeEvent(const QString &id) {
    const auto matches = [&id](const EventInfo *event) { return event->eventId == id; };
    // Drops the pointers and does not free the events. Both lists are cleaned, or the next
    // filterEvents would bring the event back from m_fullList.
    m_shownList.erase(std::remove_if(m_shownList.begin(), m_shownList.end(), matches), m_shownList.end());
    m_fullList.erase(std::remove_if(m_fullList.begin(), m_fullList.end(), matches), m_fullList.end());
}

void AlarmDeviceEventListWidget::removeEvents(const QStringList &ids) {
    for (const QString &id : ids) removeEvent(id);
    showTotal();
    // Forced, since the page number stays the same while its events move up. Done once after all
    // ids are gone, so the rows are rebuilt a single time.
    showPage(m_currentPage, true);
}
