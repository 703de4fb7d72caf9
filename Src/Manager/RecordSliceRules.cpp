#include "Manager/RecordSliceRules.h"

#include <QDate>
#include <QTime>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace RecordSliceRules {
namespace {

constexpr qint64 kUnixEpochJulianDay = 2440588;
constexpr qint64 kDay_s = 86400;

qint64 floorDiv(qint64 a, qint64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// The UTC offset of a local day, and whether it holds all day (no clock change from its midnight to the next).
struct DayOffset {
    qint64 julianDay = std::numeric_limits<qint64>::min();
    qint64 offset_s = 0;
    bool stable = false;
};

DayOffset dayOffset(qint64 julianDay) {
    // A few days per thread: the lists of one day, and the day before or after when a segment crosses midnight.
    thread_local DayOffset cache[8];
    DayOffset &slot = cache[((julianDay % 8) + 8) % 8];
    if (slot.julianDay != julianDay) {
        const QDate day = QDate::fromJulianDay(julianDay);
        const QDateTime midnight(day, QTime(0, 0)), next(day.addDays(1), QTime(0, 0));
        slot.julianDay = julianDay;
        slot.offset_s = midnight.offsetFromUtc();
        slot.stable = midnight.isValid() && next.isValid() && next.offsetFromUtc() == slot.offset_s;
    }
    return slot;
}

bool isFastLocal(const QDateTime &t) { return t.timeSpec() == Qt::LocalTime && t.isValid(); }

// Milliseconds of the wall clock since 1970-01-01 00:00 (local), without any time-zone lookup.
qint64 wallMSecs(const QDateTime &t) {
    return (t.date().toJulianDay() - kUnixEpochJulianDay) * kDay_s * 1000 + t.time().msecsSinceStartOfDay();
}

// A segment's start and end on the epoch scale, and its place in the list it came from.
struct Keyed {
    qint64 start;
    qint64 end;
    int index;
};

std::vector<Keyed> keysOf(const QList<RecordVideoInfo> &list) {
    std::vector<Keyed> keys;
    keys.reserve(static_cast<size_t>(list.size()));
    for (int i = 0; i < list.size(); ++i) {
        const RecordVideoInfo &s = list.at(i);
        keys.push_back(Keyed{epochSeconds(s.startTime), epochSeconds(s.endTime), i});
    }
    return keys;
}

// The running segment of the combination and clipping walks; empty until the first segment.
struct Run {
    RecordVideoInfo segment;
    qint64 start = 0;
    qint64 end = 0;
    bool empty = true;

    void take(const RecordVideoInfo &s, qint64 s_start, qint64 s_end) {
        segment = s;
        start = s_start;
        end = s_end;
        empty = false;
    }
};

// Appends a piece unless a cut left it ending before it starts.
void appendPiece(QList<RecordVideoInfo> *out, const RecordVideoInfo &piece, qint64 start, qint64 end) {
    if (end >= start) out->append(piece);
}

}  // namespace

qint64 epochSeconds(const QDateTime &t) {
    if (!isFastLocal(t)) return t.toSecsSinceEpoch();
    const DayOffset day = dayOffset(t.date().toJulianDay());
    if (!day.stable) return t.toSecsSinceEpoch();
    return floorDiv(wallMSecs(t), 1000) - day.offset_s;
}

QDateTime addSeconds(const QDateTime &t, qint64 seconds) {
    if (isFastLocal(t)) {
        const qint64 julianDay = t.date().toJulianDay();
        const DayOffset from = dayOffset(julianDay);
        if (from.stable) {
            const qint64 wall = wallMSecs(t) + seconds * 1000;
            const qint64 targetDay = floorDiv(wall, kDay_s * 1000) + kUnixEpochJulianDay;
            const DayOffset to = targetDay == julianDay ? from : dayOffset(targetDay);
            // The same offset at both ends: the seconds of the wall clock are the seconds that passed.
            if (to.stable && to.offset_s == from.offset_s) {
                const qint64 ofDay = wall - (targetDay - kUnixEpochJulianDay) * kDay_s * 1000;
                return QDateTime(QDate::fromJulianDay(targetDay), QTime::fromMSecsSinceStartOfDay(int(ofDay)));
            }
        }
    }
    return t.addSecs(seconds);
}

QString dayKey(const QString &deviceId, const QDate &date) {
    return deviceId + date.toString(QStringLiteral("yyMMdd"));
}

namespace {
// Decimal digits text[at] .. text[at + width - 1]; -1 when one is not a digit.
int digits(const char *text, size_t at, size_t width) {
    int value = 0;
    for (size_t i = at; i < at + width; ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}
bool isDayText(const char *text) { return text[4] == '-' && text[7] == '-'; }
QDate dayOf(const char *text) {
    const int year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
    return year > 0 && month > 0 && day > 0 ? QDate(year, month, day) : QDate();
}
}  // namespace

QDate parseDay(const char *text, size_t size) {
    if (text == nullptr || strnlen(text, size) != 10 || !isDayText(text)) return QDate();
    return dayOf(text);
}

QDateTime parseLocalTime(const char *text, size_t size) {
    if (text == nullptr || strnlen(text, size) != 19 || !isDayText(text) || text[10] != ' ' || text[13] != ':' ||
        text[16] != ':')
        return QDateTime();
    const QDate date = dayOf(text);
    const QTime time(digits(text, 11, 2), digits(text, 14, 2), digits(text, 17, 2));
    if (!date.isValid() || !time.isValid()) return QDateTime();
    return QDateTime(date, time);  // invalid in a clock change's gap
}

bool segmentFromSlice(const QString &deviceId, win::PlayStreamType playType, const char *startText, size_t textSize,
                      quint32 duration_s, RecordVideoInfo *out) {
    const QDateTime start = parseLocalTime(startText, textSize);
    if (!start.isValid()) return false;
    out->deviceId = deviceId;
    out->playType = playType;
    out->eventType = 0;
    out->eventFlag = 0;
    out->startTime = start;
    out->endTime = addSeconds(start, duration_s);
    return true;
}

QList<RecordVideoInfo> merge(QList<RecordVideoInfo> list) {
    if (list.size() <= 1) return list;
    std::vector<Keyed> keys = keysOf(list);
    const auto byStart = [](const Keyed &a, const Keyed &b) { return a.start < b.start; };
    // The library hands a day's slices in order; sort only what is not.
    if (std::is_sorted(keys.begin(), keys.end(), byStart)) {
        // In order with a gap after every segment: nothing joins, and the list is its own result.
        bool joins = false;
        for (size_t i = 1; i < keys.size() && !joins; ++i) joins = keys[i - 1].end >= keys[i].start - 1;
        if (!joins) return list;
    } else {
        std::stable_sort(keys.begin(), keys.end(), byStart);
    }

    QList<RecordVideoInfo> out;
    out.reserve(list.size());
    RecordVideoInfo run = list.at(keys.front().index);
    qint64 runEnd = keys.front().end;
    for (size_t i = 1; i < keys.size(); ++i) {
        const Keyed &s = keys[i];
        if (runEnd == s.start - 1 || (runEnd >= s.start && runEnd < s.end)) {
            // Continues the run without a gap, or overlaps it and reaches further.
            run.endTime = list.at(s.index).endTime;
            runEnd = s.end;
        } else if (runEnd < s.start) {
            out.append(run);
            run = list.at(s.index);
            runEnd = s.end;
        }
        // Otherwise it lies inside the run and adds nothing.
    }
    out.append(run);
    return out;
}

QList<RecordVideoInfo> combine(const QList<RecordVideoInfo> &device, const QList<RecordVideoInfo> &cloud) {
    if (cloud.isEmpty()) return device;
    if (device.isEmpty()) return cloud;
    const std::vector<Keyed> d = keysOf(device), c = keysOf(cloud);
    QList<RecordVideoInfo> out;
    out.reserve(device.size() + cloud.size());
    Run r;
    size_t di = 0, ci = 0;
    while (di < d.size() || ci < c.size()) {
        // The device's head unless the cloud's starts strictly earlier: equal starts take the device first.
        const bool fromCloud = di == d.size() || (ci < c.size() && c[ci].start < d[di].start);
        const Keyed &k = fromCloud ? c[ci++] : d[di++];
        const RecordVideoInfo &s = fromCloud ? cloud.at(k.index) : device.at(k.index);
        if (r.empty) {
            r.take(s, k.start, k.end);
            continue;
        }
        const int rType = r.segment.playType, sType = s.playType;
        if (r.end < k.start && (rType == sType || (rType == win::PlayStreamRecord && sType == win::PlayStreamCloud) ||
                                (rType == win::PlayStreamCloud && sType == win::PlayStreamRecord))) {
            out.append(r.segment);
            r.take(s, k.start, k.end);
        } else if (rType == sType) {
            if (k.end > r.end) {
                r.segment.endTime = s.endTime;
                r.end = k.end;
            }
        } else if (rType == win::PlayStreamRecord && sType == win::PlayStreamCloud) {
            if (k.end <= r.end) continue;  // the device recording covers it
            RecordVideoInfo rest = s;
            rest.startTime = addSeconds(r.segment.endTime, 1);
            out.append(r.segment);
            r.take(rest, r.end + 1, k.end);
        } else if (rType == win::PlayStreamCloud && sType == win::PlayStreamRecord) {
            RecordVideoInfo before = r.segment;
            before.endTime = addSeconds(s.startTime, -1);
            appendPiece(&out, before, r.start, k.start - 1);
            if (k.end < r.end) {
                // The device segment lies inside the cloud one, which goes on after it.
                out.append(s);
                r.segment.startTime = addSeconds(s.endTime, 1);
                r.start = k.end + 1;
            } else {
                r.take(s, k.start, k.end);
            }
        }
        // Any other pair of sources: the segment is dropped.
    }
    if (!r.empty) out.append(r.segment);
    return out;
}

QList<RecordVideoInfo> clip(const QList<RecordVideoInfo> &day, const QDateTime &from, const QDateTime &to) {
    const qint64 f = epochSeconds(from), t = epochSeconds(to);
    QList<RecordVideoInfo> out;
    Run r;
    for (const RecordVideoInfo &s : day) {
        const qint64 s_start = epochSeconds(s.startTime), s_end = epochSeconds(s.endTime);
        if (!(f < s_end && s_start < t)) continue;
        RecordVideoInfo piece = s;
        if (s_start < f) piece.startTime = from;
        if (s_end > t) piece.endTime = to;
        if (r.empty || r.segment.playType != s.playType) {
            if (!r.empty) out.append(r.segment);
            r.take(piece, std::max(s_start, f), std::min(s_end, t));
        }
        r.segment.endTime = piece.endTime;
        r.end = std::min(s_end, t);
    }
    if (!r.empty) out.append(r.segment);
    return out;
}

bool findAtOrAfter(const QList<RecordVideoInfo> &day, const QDateTime &moment, RecordVideoInfo *out) {
    // Ends increase along a merged or combined list, so the first segment that ends after the moment is found by
    // halving. The end itself counts as outside: a moment equal to it moves on to the next segment.
    const qint64 m = epochSeconds(moment);
    const auto it = std::partition_point(day.cbegin(), day.cend(),
                                         [m](const RecordVideoInfo &s) { return epochSeconds(s.endTime) <= m; });
    if (it == day.cend()) return false;
    *out = *it;
    if (epochSeconds(it->startTime) <= m) out->startTime = moment;
    return true;
}

}  // namespace RecordSliceRules
