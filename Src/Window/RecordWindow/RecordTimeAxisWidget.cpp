/*
 * Maps times of day to pixels and back for one page of a day, draws that page and turns mouse
 * releases into seeks. The page is a start time plus the seconds it spans; it moves through
 * setPageStart, which drops the cached x of the play line and reports the new index. Time updates
 * and steps share placePlayTime, which may carry the view to another page, while a release sets
 * the play time directly. Painting first refreshes the pixel widths its helpers read, and works
 * out the play line's x again when it is -1.
 */
#include "Window/RecordWindow/RecordTimeAxisWidget.h"

#include <QDebug>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

#include "Utils/ResUtils.h"

namespace {

// One row per zoom: minutes a page, divisions per label, seconds per label, label format.
struct Zoom {
    int minutes;
    int divisionsPerLabel;
    int secondsPerLabel;
    const char *format;
};
// Each row must keep 24 / divisions * seconds equal to minutes * 60, since setTimeType derives the
// page length that way: for 120 minutes, 24 / 3 * 900 = 7200 s. The divisions per label must
// divide 24, or the last label would miss the page's end.
const Zoom kZooms[] = {{1440, 1, 3600, "h"},  {720, 2, 3600, "h"},   {360, 2, 1800, "h:mm"},
                       {120, 3, 900, "h:mm"}, {60, 4, 600, "h:mm"}, {30, 4, 300, "h:mm"}};

constexpr int kDivisions = 24;
constexpr int kSubDivisions = 5;
constexpr int kRulerBottom = 55;  // the band of the ruler, from the top: presses and hovering
// Equals the baseline of 40 plus the 5 pixels paintRuler leaves above its bar background, so the
// three must change together.
constexpr int kBarTop = 45;
constexpr int kBoxWidth = 70;

const QLocale &english() {
    static const QLocale locale(QLocale::English);
    return locale;
}

// An unknown kind gives an invalid colour, which makes paintSegments draw nothing. Eight-digit
// values start with the alpha: 4D is 77 of 255, about 30 percent white over what lies beneath.
QColor kindColour(int kind) {
    switch (kind) {
        case 0:
            return ResUtils::getColor(3);
        case 1:
            return QColor("#FD7A50");
        case 2:
            return QColor("#4DFFFFFF");
        default:
            return QColor();
    }
}

// Seconds of the wall clock from the start of day to t (negative before it, past 86400 after it).
qint64 secondsOfDay(const QDate &day, const QDateTime &t) {
    // Counts by date and clock reading, not by elapsed time, so the bars stay in line with the
    // ruler on days when the clock changes. A start at 23:50 on the day before gives -86400 +
    // 85800 = -600.
    return day.daysTo(t.date()) * 86400 + t.time().msecsSinceStartOfDay() / 1000;
}

}  // namespace

// Without tracking, Qt sends move events only while a button is held, and the hover line would not
// follow the mouse.
RecordTimeAxisWidget::RecordTimeAxisWidget(QWidget *parent) : QWidget(parent) { setMouseTracking(true); }

// ---- pages and mapping ----

int RecordTimeAxisWidget::divisionWidth() const { return std::max(0, (width() - 2 * m_leftMargin) / kDivisions); }
// A whole number of divisions, so the axis can end short of the right margin: at a width of 1000,
// 980 / 24 gives 40 pixels a division and an axis of 960.
int RecordTimeAxisWidget::axisLength() const { return divisionWidth() * kDivisions; }

// Counted from 0: on 60-minute pages 10:25 is 625 / 60 = page 10.
int RecordTimeAxisWidget::pageIndexOf(const QTime &time) const {
    return (time.hour() * 60 + time.minute()) / m_minutesPerPage;
}

// Falls back to page 0 when the play time is null or on another day, so a zoom change then shows
// the start of the day.
int RecordTimeAxisWidget::playPageIndex() const {
    return m_playTime.date() == m_showDate && m_playTime.isValid() ? pageIndexOf(m_playTime.time()) : 0;
}

bool RecordTimeAxisWidget::hasPreviousPage() const { return pageIndex() > 0; }
bool RecordTimeAxisWidget::hasNextPage() const { return pageIndex() < pageCount() - 1; }

void RecordTimeAxisWidget::setPageStart(const QTime &start) {
    // Keeps the signal for real moves; setTimeType sends it itself when the zoom changes but the
    // start does not.
    if (start == m_pageStart) return;
    m_pageStart = start;
    // The play line's x belongs to the page it was worked out on.
    m_cursorX = -1;
    emit sendCurPageIndexChange(pageIndex());
}

void RecordTimeAxisWidget::moveToPage(int index) {
    setPageStart(QTime(0, 0).addMSecs(index * m_minutesPerPage * 60000));
}

void RecordTimeAxisWidget::previousPage() {
    // QTime wraps at midnight, so without this guard a step back from 00:00 would land on the
    // day's last page.
    if (!hasPreviousPage()) return;
    setPageStart(m_pageStart.addSecs(-m_secondsPerPage));
    update();
}

void RecordTimeAxisWidget::nextPage() {
    if (!hasNextPage()) return;
    setPageStart(m_pageStart.addSecs(m_secondsPerPage));
    update();
}

// With an axis of 960 on the 24-hour page, 06:00 gives 10 + 0.25 * 960 = 250. A time outside the
// page gives an x outside the axis, so the page has to be checked before drawing there.
int RecordTimeAxisWidget::xOfTime(const QTime &time) const {
    const double offset = m_pageStart.secsTo(time);
    return m_leftMargin + int(std::trunc(offset / m_secondsPerPage * axisLength()));
}

QTime RecordTimeAxisWidget::timeAtX(int x) const {
    const int axis = axisLength();
    // An axis of no width has no scale; this avoids dividing by zero.
    if (axis <= 0) return m_pageStart;
    const int d = x - m_leftMargin;
    // The inverse of xOfTime: x 250 on the 24-hour page gives 240 / 960 * 86400 = 21600 s, or
    // 06:00. At the right end of the day's last page the sum wraps to 00:00:00, and the second
    // taken off below brings it back to 23:59:59.
    QTime t = m_pageStart.addSecs(int(std::trunc(double(d) / axis * m_secondsPerPage)));
    // The right end is the page's last second, not the first second of the next page.
    if (d == axis) t = t.addSecs(-1);
    return t;
}

QString RecordTimeAxisWidget::textAtX(int x) const {
    const QTime t = timeAtX(x);
    if (x - m_leftMargin > 0 && t == QTime(0, 0)) return QStringLiteral("24:00:00");
    return english().toString(t, QStringLiteral("hh:mm:ss"));
}

// ---- operations ----

void RecordTimeAxisWidget::setCurrentShowData(const QDate &date) {
    if (date != m_showDate) {
        qInfo() << "日期改变" << date.toString("yyyy-MM-dd");
        m_showDate = date;
        // A day that does not hold the play time keeps the page already shown, so the view stays
        // at the same hours.
        if (m_playTime.isValid() && date == m_playTime.date()) moveToPage(playPageIndex());
    }
    update();
}

void RecordTimeAxisWidget::placePlayTime(const QDateTime &time) {
    // Both indices must be read before m_playTime is replaced. At 60 minutes a page, going from
    // 09:59:59 to 10:00:00 moves a view of page 9 to page 10 but leaves a view of page 14 alone.
    const int shownPage = pageIndex(), oldPlayPage = playPageIndex();
    m_playTime = time;
    if (time.isValid() && time.date() == m_showDate) {
        m_cursorText = english().toString(time.time(), QStringLiteral("hh:mm:ss"));
        // The view follows the play line across pages, but only while the user watches the page that holds it;
        // the line's x is then worked out on the page it lands on.
        const int newPlayPage = playPageIndex();
        if (shownPage == oldPlayPage && newPlayPage != oldPlayPage) moveToPage(newPlayPage);
        m_cursorX = xOfTime(time.time());
    } else {
        m_cursorX = -1;
    }
}

void RecordTimeAxisWidget::setCurrentTime(const QDateTime &time) {
    placePlayTime(time);
    update();
}

void RecordTimeAxisWidget::stepCurrentTime(int seconds) {
    if (!m_playTime.isValid()) return;
    const QDate oldDate = m_playTime.date();
    const QDateTime t = m_playTime.addSecs(seconds);
    placePlayTime(t);
    // The view follows into the new day only if it shows the day left or the day entered; a third
    // day stays in view.
    if (t.date() != oldDate) {
        if (m_showDate == t.date()) {
            moveToPage(playPageIndex());
        } else if (m_showDate == oldDate) {
            // Sent before the axis switches. If a receiver sets the new day on the axis at once,
            // the next call finds the date unchanged and only repaints.
            emit sendPlayDateChange(t.date());
            setCurrentShowData(t.date());
            moveToPage(playPageIndex());
        }
    }
    update();
    // Sent last, when the shown day and page already fit the new time.
    emit sendSeekPlayTime(t);
}

void RecordTimeAxisWidget::setTimeType(int minutes) {
    const Zoom *zoom = std::find_if(std::begin(kZooms), std::end(kZooms), [minutes](const Zoom &z) { return z.minutes == minutes; });
    // Rejected before a field is touched, so the page length, label spacing and format keep coming
    // from one row.
    if (zoom == std::end(kZooms)) return;
    const bool changed = minutes != m_minutesPerPage;
    m_minutesPerPage = zoom->minutes;
    m_divisionsPerLabel = zoom->divisionsPerLabel;
    m_secondsPerLabel = zoom->secondsPerLabel;
    m_secondsPerPage = kDivisions / m_divisionsPerLabel * m_secondsPerLabel;
    m_labelFormat = QString::fromLatin1(zoom->format);
    m_cursorX = -1;
    // setPageStart is silent when the start stays the same, so the old one is kept to notice that.
    // Going from 1440 to 60 minutes at 00:00 raises the page count from 1 to 24, and listeners
    // must learn that a next page now exists.
    const QTime before = m_pageStart;
    moveToPage(playPageIndex());
    // Another zoom is another page even where it starts at the same time.
    if (changed && m_pageStart == before) emit sendCurPageIndexChange(pageIndex());
    update();
}

void RecordTimeAxisWidget::setVideoSliceList(const QList<RecordVideoInfo> &records,
                                             const QList<RecordVideoInfo> &events) {
    m_recordSegments = records;
    m_eventSegments = events;
    m_allSegments = records + events;
    // Builds the index for the event look-ups. The ends are a running maximum because a long event
    // can outlast later ones: with 10:00-10:30 and 10:05-10:10 both entries are 10:30, so 10:20 is
    // still found inside an event.
    m_eventStarts.clear();
    m_eventEndsSoFar.clear();
    qint64 latestEnd = std::numeric_limits<qint64>::min();
    for (const RecordVideoInfo &s : events) {
        const qint64 start = s.startTime.toMSecsSinceEpoch();
        if (!s.startTime.isValid() || !s.endTime.isValid() || (!m_eventStarts.isEmpty() && start < m_eventStarts.last())) {
            // One null time or one start out of order drops the whole index. Its size then differs
            // from that of the segment list, which is how the look-ups know to walk the list.
            m_eventStarts.clear();
            m_eventEndsSoFar.clear();
            break;
        }
        latestEnd = std::max(latestEnd, s.endTime.toMSecsSinceEpoch());
        m_eventStarts << start;
        m_eventEndsSoFar << latestEnd;
    }
    update();
}

// Index of the first event that starts strictly after play, or the number of events if there is
// none; one that starts exactly at play lies before it. The binary search needs the sorted starts
// that setVideoSliceList ensures.
int RecordTimeAxisWidget::firstEventAfter(qint64 play) const {
    return int(std::upper_bound(m_eventStarts.cbegin(), m_eventStarts.cend(), play) - m_eventStarts.cbegin());
}

// An event's end is exclusive here: at exactly that time the search goes on to the next event.
QDateTime RecordTimeAxisWidget::getNextEventTime() const {
    if (m_playTime.isValid() && m_eventStarts.size() == m_eventSegments.size()) {
        // Every segment before the first that starts after the play time starts at or before it: the walk below
        // returns the play time when one of them still runs, else one second into the next.
        const qint64 play = m_playTime.toMSecsSinceEpoch();
        const int next = firstEventAfter(play);
        if (next > 0 && m_eventEndsSoFar[next - 1] > play) return m_playTime;
        return next < m_eventSegments.size() ? m_eventSegments[next].startTime.addSecs(1) : QDateTime();
    }
    for (const RecordVideoInfo &s : m_eventSegments) {
        if (s.startTime <= m_playTime && m_playTime < s.endTime) return m_playTime;
        if (s.startTime > m_playTime) return s.startTime.addSecs(1);
    }
    return QDateTime();
}

// Unlike in getNextEventTime, the end itself still counts. An event that starts at 10:00:00 counts
// from 09:59:53.
bool RecordTimeAxisWidget::isInEventVideo() const {
    if (!m_playTime.isValid()) return false;
    if (m_eventStarts.size() == m_eventSegments.size()) {
        const qint64 play = m_playTime.toMSecsSinceEpoch();
        const int next = firstEventAfter(play);
        if (next > 0 && m_eventEndsSoFar[next - 1] >= play) return true;
        // The first segment ahead counts from 7 s before its start.
        return next < m_eventStarts.size() && m_eventStarts[next] <= play + 7000 &&
               play <= m_eventSegments[next].endTime.toMSecsSinceEpoch();
    }
    const QDateTime ahead = m_playTime.addSecs(7);  // start - 7 s <= play  <=>  start <= play + 7 s
    for (const RecordVideoInfo &s : m_eventSegments) {
        if (s.startTime <= ahead && m_playTime <= s.endTime) return true;
        if (s.startTime > m_playTime) break;  // sorted by start: none further holds it
    }
    return false;
}

// ---- painting ----

void RecordTimeAxisWidget::paintEvent(QPaintEvent *) {
    // Set before anything is drawn, since the ruler, bars and lines read these members. labels()
    // works out its own widths because labelTexts can be called before the first paint.
    m_divisionWidth = divisionWidth();
    m_subDivisionWidth = m_divisionWidth / kSubDivisions;
    m_axisLength = m_divisionWidth * kDivisions;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The ruler and the labels move the origin and the bars switch antialiasing off, so each step
    // restores the painter. The order puts events over recordings and the time lines over both.
    p.save();
    paintRuler(p);
    p.restore();
    p.save();
    paintLabels(p);
    p.restore();
    p.save();
    paintSegments(p, m_recordSegments);
    p.restore();
    p.save();
    paintSegments(p, m_eventSegments);
    p.restore();
    p.save();
    paintLines(p);
    p.restore();
}

void RecordTimeAxisWidget::paintRuler(QPainter &p) const {
    p.translate(m_leftMargin, m_baseline);
    p.setPen(QPen(QColor("#DDDDDD"), 1));
    for (int i = 0; i < kDivisions; ++i) {
        for (int j = 0; j < kSubDivisions; ++j) {
            // The left edge gets its taller tick after the loop.
            if (i == 0 && j == 0) continue;
            const int x = i * m_divisionWidth + j * m_subDivisionWidth;
            // With 2 divisions per label, even divisions get the label tick, odd ones the shorter
            // division tick and sub-divisions the smallest.
            const int length = j != 0 ? m_smallTick : i % m_divisionsPerLabel == 0 ? m_labelTick : m_divisionTick;
            p.drawLine(x, 0, x, -length);
        }
    }
    p.drawLine(0, 0, 0, -m_edgeTick);
    p.drawLine(m_axisLength, 0, m_axisLength, -m_edgeTick);
    p.drawLine(0, 0, m_axisLength, 0);
    p.fillRect(QRect(0, 5, m_axisLength, m_barHeight), QColor("#F4F7FF"));
}

QVector<QPair<QRect, QString>> RecordTimeAxisWidget::labels() const {
    // Boxes relative to the ruler's origin (left margin, baseline).
    const int divisionWidth = this->divisionWidth(), axis = divisionWidth * kDivisions;
    const QLocale &locale = english();
    QVector<QPair<QRect, QString>> out;
    // The first and last boxes are shifted inwards instead of centred on their ticks, so they
    // reach no further than the 10-pixel margins.
    out.append({QRect(-10, -35, 40, 20),
                m_pageStart == QTime(0, 0) ? QStringLiteral("0") : locale.toString(m_pageStart, m_labelFormat)});
    QTime t = m_pageStart;
    for (int i = 1; i < kDivisions; ++i) {
        if (i % m_divisionsPerLabel != 0) continue;
        t = t.addSecs(m_secondsPerLabel);
        out.append({QRect(i * divisionWidth - 20, -32, 40, 20), locale.toString(t, m_labelFormat)});
    }
    // At the day's end the time has wrapped to 00:00, so the text is turned into 24 or 24:00
    // below. A 120-minute page from 22:00 runs 22:00, 22:15 and so on to 23:45, then 24:00.
    t = t.addSecs(m_secondsPerLabel);
    QString last = locale.toString(t, m_labelFormat);
    if (last == QLatin1String("0"))
        last = QStringLiteral("24");
    else if (last == QLatin1String("0:00"))
        last = QStringLiteral("24:00");
    out.append({QRect(axis - 30, -35, 40, 20), last});
    return out;
}

QStringList RecordTimeAxisWidget::labelTexts() const {
    QStringList texts;
    for (const auto &label : labels()) texts << label.second;
    return texts;
}

void RecordTimeAxisWidget::paintLabels(QPainter &p) const {
    p.translate(m_leftMargin, m_baseline);
    p.setPen(QColor("#333333"));
    QFont font = p.font();
    font.setPixelSize(14);
    p.setFont(font);
    for (const auto &label : labels()) p.drawText(label.first, Qt::AlignCenter, label.second);
}

void RecordTimeAxisWidget::paintSegments(QPainter &p, const QList<RecordVideoInfo> &list) const {
    if (list.isEmpty() || m_axisLength <= 0 || !m_showDate.isValid()) return;
    // The page from P to E on the show date's wall clock, in seconds of that day.
    const qint64 pageFrom = m_pageStart.msecsSinceStartOfDay() / 1000, pageTo = pageFrom + m_secondsPerPage - 1;
    const double scale = double(m_axisLength) / m_secondsPerPage;
    // The bars are whole-pixel rectangles, which antialiasing leaves unchanged but makes several times slower to
    // fill; a busy day has thousands of them.
    p.setRenderHint(QPainter::Antialiasing, false);
    // Matches no real x, as bars start at the left margin or beyond.
    int previousX2 = -1;
    for (const RecordVideoInfo &s : list) {
        qint64 start = secondsOfDay(m_showDate, s.startTime), end = secondsOfDay(m_showDate, s.endTime);
        if (end < start) end = 86399;  // taken to end with the show date
        if (!(start < pageTo && end >= pageFrom)) continue;
        // Clips the segment to the page: page 10 at 60 minutes runs from 36000 to 39599, so a
        // recording from 09:50 to 10:20 is drawn from 36000 to 37200.
        start = std::max(start, pageFrom);
        end = std::min(end, pageTo);
        int x1 = m_leftMargin + int(std::trunc((start - pageFrom) * scale));
        const int x2 = m_leftMargin + int(std::trunc((end - pageFrom) * scale));
        // Segments that touch share no pixel column.
        if (x1 == previousX2) ++x1;
        // A segment that lies wholly in the shared column is left with a width of 0 and shows no
        // bar.
        previousX2 = x2;
        const QColor colour = kindColour(s.eventFlag);
        if (colour.isValid()) p.fillRect(QRect(x1, kBarTop, x2 - x1 + 1, m_barHeight), colour);
    }
}

void RecordTimeAxisWidget::paintTimeBox(QPainter &p, int x, const QString &text, const QColor &fill,
                                        const QColor &textColour, const QColor &lineColour) const {
    // Only the box is held back at the right edge; the line stays at x. At a width of 1000 and x
    // 960 the box covers 930 to 999.
    const int x0 = std::min(x, width() - kBoxWidth - 1);
    const QRect box(x0 + 1, 0, kBoxWidth, 25);
    p.fillRect(box, fill);
    p.setPen(QPen(textColour, 1));
    p.drawText(box, Qt::AlignCenter, text);
    p.setPen(QPen(lineColour, 2));
    p.drawLine(x, -1, x, kRulerBottom);
}

void RecordTimeAxisWidget::paintLines(QPainter &p) {
    QFont font = p.font();
    font.setPixelSize(15);
    p.setFont(font);
    QTime pageEnd = m_pageStart.addSecs(m_secondsPerPage);
    // The end of the day's last page wraps to 00:00, which would compare as earlier than the times
    // on that page and hide the play line.
    if (pageEnd == QTime(0, 0)) pageEnd = QTime(23, 59, 59, 999);
    if (m_playTime.isValid() && m_playTime.date() == m_showDate && m_pageStart <= m_playTime.time() &&
        m_playTime.time() < pageEnd) {
        if (m_cursorX == -1) {
            m_cursorX = xOfTime(m_playTime.time());
            m_cursorText = english().toString(m_playTime.time(), QStringLiteral("hh:mm:ss"));
        }
        if (m_cursorX <= m_leftMargin + m_axisLength)
            paintTimeBox(p, m_cursorX, m_cursorText, QColor("#A6000000"), QColor("#D9D9D9"), QColor("#7F6142"));
    }
    if (m_hoverX >= 0 && m_hovering)
        paintTimeBox(p, m_hoverX, textAtX(m_hoverX), QColor("#86000000"), QColor("#86FFFFFF"), QColor("#867F6142"));
}

// ---- mouse ----

void RecordTimeAxisWidget::enterEvent(QEvent *) {
    m_hovering = true;
    update();
}

void RecordTimeAxisWidget::leaveEvent(QEvent *) {
    m_hovering = false;
    update();
}

void RecordTimeAxisWidget::mouseMoveEvent(QMouseEvent *event) {
    const QPoint pos = event->pos();
    // A drag keeps the hover line alive below the ruler, showing the time a release would choose;
    // the play line stays where it is until then.
    if (!m_dragging && pos.y() > kRulerBottom) {
        m_hovering = false;
        setCursor(Qt::ArrowCursor);
    } else {
        m_hovering = true;
        m_hoverX = std::clamp(pos.x(), m_leftMargin, m_leftMargin + axisLength());
        if (!m_dragging) setCursor(m_hoverX != pos.x() ? Qt::ArrowCursor : Qt::PointingHandCursor);
    }
    update();
}

void RecordTimeAxisWidget::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) return;
    // One pixel wider than the axis so that its right end can be pressed too: from 10 with a width
    // of 961 the last column is 970.
    if (!QRect(m_leftMargin, 0, axisLength() + 1, kRulerBottom).contains(event->pos())) return;
    m_dragging = true;
    setCursor(Qt::ClosedHandCursor);
}

void RecordTimeAxisWidget::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton || !m_dragging) return;
    m_dragging = false;
    const int axisEnd = m_leftMargin + axisLength();
    const int x = event->pos().x();
    m_cursorX = std::clamp(x, m_leftMargin, axisEnd);
    setCursor(m_cursorX != x ? Qt::ArrowCursor : Qt::PointingHandCursor);
    m_cursorText = textAtX(m_cursorX);
    // At the right end of the 24-hour page this is 23:59:59, and the next step makes it 23:59:58.
    QTime t = timeAtX(m_cursorX);
    // At the right end once more: a release there seeks two seconds before the page's end.
    if (m_cursorX == axisEnd) t = t.addSecs(-1);
    // Needs no placePlayTime: the chosen time lies on the shown page, so the view stays and the
    // line keeps the pixel of the release.
    m_playTime = QDateTime(m_showDate, t);
    // On the day the clock skips an hour its times do not exist; counted from midnight they land as far past the
    // change as they lie past its start.
    if (!m_playTime.isValid() && m_showDate.isValid())
        m_playTime = QDateTime(m_showDate, QTime(0, 0)).addSecs(QTime(0, 0).secsTo(t));
    // Where the clock jumps from 02:00 to 03:00, a chosen 02:30 has by now become midnight plus
    // 9000 s, which reads 03:30.
    emit sendSeekPlayTime(m_playTime);
    update();
}

void RecordTimeAxisWidget::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The axis length follows the width, so the old x no longer fits. The new one may lie off the
    // axis while another page is shown; paintLines checks the page before using it.
    m_cursorX = m_playTime.isValid() && m_playTime.date() == m_showDate ? xOfTime(m_playTime.time()) : -1;
    update();
}
