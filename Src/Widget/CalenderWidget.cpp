/*
 * Lays out the month calendar and moves dates through it. A day click reaches onSelectDate, which
 * stores the selection, switches the month if needed and emits signals, while the arrows shift
 * only showDate through showMonth. The day keys hold a pointer to m_state, so a change there
 * becomes visible once repaintKeys has run.
 */
#include "Widget/CalenderWidget.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "Widget/CalenderKeyWidget.h"
#include "Widget/IconButton.h"

namespace {

IconButton *headerButton(const QString &icon, const QString &tip, QWidget *parent) {
    auto *b = new IconButton(parent);
    b->setIconNames(icon, QString());
    b->setFixedSize(12, 12);
    b->setIconSize(12, 12);
    b->setToolTip(tip);
    return b;
}

}  // namespace

CalenderWidget::CalenderWidget(QWidget *parent) : QFrame(parent) {
    auto *column = new QVBoxLayout(this);
    column->setSpacing(0);
    column->setContentsMargins(6, 12, 6, 14);

    auto *header = new QHBoxLayout;
    header->setSpacing(0);
    header->setContentsMargins(0, 0, 0, 0);
    m_preYearBtn = headerButton(QStringLiteral("calender_arrow_double_left"), tr("btn_datepicker_last_year"), this);
    m_preMonthBtn = headerButton(QStringLiteral("calender_arrow_left"), tr("btn_datepicker_last_month"), this);
    m_nextMonthBtn = headerButton(QStringLiteral("calender_arrow_right"), tr("btn_datepicker_next_month"), this);
    m_nextYearBtn = headerButton(QStringLiteral("calender_arrow_double_right"), tr("btn_datepicker_next_year"), this);
    m_hideBtn = headerButton(QStringLiteral("calender_arrow_double_down"), tr("btn_datepicker_hide"), this);
    m_title = new QLabel(this);
    m_title->setStyleSheet(QStringLiteral("QLabel{font-size:14px}"));
    // These 24 px nearly balance the hide button and its margin on the right (12 + 14 = 26), which
    // keeps the title close to the centre.
    header->addSpacing(24);
    header->addStretch();
    header->addWidget(m_preYearBtn);
    header->addSpacing(5);
    header->addWidget(m_preMonthBtn);
    header->addSpacing(20);
    header->addWidget(m_title);
    header->addSpacing(20);
    header->addWidget(m_nextMonthBtn);
    header->addSpacing(5);
    header->addWidget(m_nextYearBtn);
    header->addStretch();
    header->addWidget(m_hideBtn);
    header->addSpacing(14);
    column->addLayout(header);
    column->addSpacing(13);

    auto *weekdays = new QHBoxLayout;
    // Same spacing as the grid's columns, and equal stretch below, so each name lines up with its
    // column.
    weekdays->setSpacing(4);
    weekdays->setContentsMargins(0, 0, 0, 0);
    // The order must start with Sunday, since showMonth puts Sundays in column 0.
    for (const QString &name : {tr("placeholder_sun"), tr("datepicker_text_mon"), tr("datepicker_text_tue"),
                                tr("datepicker_text_wed"), tr("datepicker_text_thu"), tr("datepicker_text_fri"),
                                tr("datepicker_text_sat")}) {
        auto *label = new QLabel(name, this);
        label->setAlignment(Qt::AlignCenter);
        label->setStyleSheet(QStringLiteral("QLabel{font-size:14px}"));
        weekdays->addWidget(label, 1);
    }
    column->addLayout(weekdays);
    column->addSpacing(16);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);
    // Keys are appended row by row, so index row * 7 + col matches the grid position. showMonth
    // depends on this order when it hands out consecutive days.
    for (int row = 0; row < 6; ++row)
        for (int col = 0; col < 7; ++col) {
            auto *key = new CalenderKeyWidget(&m_state, this);
            grid->addWidget(key, row, col);
            m_keys << key;
            connect(key, &CalenderKeyWidget::sendSelectDate, this, &CalenderWidget::onSelectDate);
        }
    column->addLayout(grid, 1);

    connect(m_preYearBtn, &IconButton::clicked, this, &CalenderWidget::onPreYearBtnClicked);
    connect(m_preMonthBtn, &IconButton::clicked, this, &CalenderWidget::onPreMonthBtnClicked);
    connect(m_nextMonthBtn, &IconButton::clicked, this, &CalenderWidget::onNextMonthBtnClicked);
    connect(m_nextYearBtn, &IconButton::clicked, this, &CalenderWidget::onNextYearBtnClicked);
    // Forwarded as a signal: the calendar does not hide itself, the receiver has to.
    connect(m_hideBtn, &IconButton::clicked, this, &CalenderWidget::sendHide);
}

void CalenderWidget::showMonth(const QDate &date) {
    // Also covers the arrows before any month is shown, as shifting an invalid date gives another
    // invalid one.
    if (!date.isValid()) return;
    // The translated text needs two place markers; the lower-numbered one receives the year, the
    // other the month.
    m_title->setText(tr("datepicker_text_year_february").arg(date.year()).arg(date.month()));
    m_state.showDate = date;
    // dayOfWeek() runs from 1 for Monday to 7 for Sunday. If the 1st is a Wednesday, the grid
    // starts 3 days earlier and the 1st lands in column 3. The longest case, 7 leading days plus
    // 31, needs 38 of the 42 cells.
    const QDate first(date.year(), date.month(), 1);
    // Column 0 is Sunday: a month beginning on a Sunday shows the whole previous week in row 0.
    QDate day = first.addDays(-first.dayOfWeek());
    for (CalenderKeyWidget *key : qAsConst(m_keys)) {
        key->setDate(day);
        day = day.addDays(1);
    }
    repaintKeys();
}

void CalenderWidget::repaintKeys() {
    for (CalenderKeyWidget *key : qAsConst(m_keys)) key->update();
    update();
}

// An invalid date clears the selection and leaves the month on screen.
void CalenderWidget::selectAndShow(const QDate &date) {
    m_state.selectDate = date;
    const QDate shown = m_state.showDate;
    // The keys get new dates only when the month really changes. Selecting a leading or trailing
    // day of a neighbouring month therefore turns the page to that month.
    if (date.isValid() && (!shown.isValid() || shown.year() != date.year() || shown.month() != date.month()))
        showMonth(date);
    repaintKeys();
}

// For selection from code: listeners get sendCurrentDateChange but not sendSelectDate, which is
// reserved for onSelectDate. State is updated before the signal, so a receiver can already read
// the new dates.
void CalenderWidget::setSelectDate(const QDate &date) {
    if (date == m_state.selectDate) return;
    selectAndShow(date);
    emit sendCurrentDateChange(date);
}

void CalenderWidget::onSelectDate(const QDate &date) {
    // Choosing the selected day again emits nothing, and does not bring its month back after
    // browsing away.
    if (date == m_state.selectDate) return;
    selectAndShow(date);
    emit sendCurrentDateChange(m_state.selectDate);
    emit sendSelectDate(date);
}

void CalenderWidget::setRecordCalender(const QSet<QDate> &days) {
    // Replaces the whole set, so days missing from the new one lose their triangle.
    m_state.recordDays = days;
    repaintKeys();
}

void CalenderWidget::setEventCalender(const QSet<QDate> &days) {
    // Recolours triangles of days that are also in recordDays; on its own it adds no mark.
    m_state.eventDays = days;
    repaintKeys();
}

// Browsing leaves selectDate untouched. QDate clamps a day that does not exist, so 29 February
// 2024 goes to 28 February 2023.
void CalenderWidget::onPreYearBtnClicked() { showMonth(m_state.showDate.addYears(-1)); }

// Clamping applies here too: 31 March goes to the last day of February, never skipping a month.
void CalenderWidget::onPreMonthBtnClicked() { showMonth(m_state.showDate.addMonths(-1)); }

void CalenderWidget::onNextMonthBtnClicked() { showMonth(m_state.showDate.addMonths(1)); }

void CalenderWidget::onNextYearBtnClicked() { showMonth(m_state.showDate.addYears(1)); }
