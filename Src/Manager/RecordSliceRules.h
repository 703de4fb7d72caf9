#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <cstddef>

#include "Info/RecordVideoInfo.h"

// The list rules of a device's day, as plain functions of lists: merging one source, combining the device and the
// cloud lists, clipping a day to a range and finding the segment at or after a moment. The record data worker and
// manager apply them; RecordPlayVideoManager::mergeVideoSlices is merge().
//
// Local QDateTime arithmetic (addSecs, secsTo) costs a mktime() each, a microsecond or so; a day can hold tens of
// thousands of segments, so the rules compare whole seconds on the epoch scale worked out once per segment, with
// the UTC offset looked up once per day (a day with a clock change takes Qt's own arithmetic).
namespace RecordSliceRules {

// Sorted by start; a segment that begins one second after the running one ends, or at or before that end, joins
// it. A joined segment keeps the id, source and event fields of the first segment of its run. Lists of no or one
// segment come back unchanged.
QList<RecordVideoInfo> merge(QList<RecordVideoInfo> list);

// A day's device list (playType 1) and cloud list (playType 2), each merged, into one list in start order without
// overlaps: wherever the device recorded its segment shows, cloud segments fill only the seconds around it.
QList<RecordVideoInfo> combine(const QList<RecordVideoInfo> &device, const QList<RecordVideoInfo> &cloud);

// Download ranges of a day within [from, to]: the segments that overlap it, cut to it, one range per run of one
// source (spanning the gaps between that source's segments).
QList<RecordVideoInfo> clip(const QList<RecordVideoInfo> &day, const QDateTime &from, const QDateTime &to);

// The first segment that ends after moment: from moment on when moment lies inside it, whole when it lies after
// moment. false when none does. The list is one merge() or combine() gave (ends increase with the starts).
bool findAtOrAfter(const QList<RecordVideoInfo> &day, const QDateTime &moment, RecordVideoInfo *out);

// "yyyy-MM-dd" (the first size bytes, or up to a NUL), read by hand; anything else gives an invalid QDate.
QDate parseDay(const char *text, size_t size);
// "yyyy-MM-dd HH:mm:ss" (the first size bytes, or up to a NUL) as local time, read by hand; anything else, or a
// time that does not exist on that day (a clock change's gap), gives an invalid QDateTime.
QDateTime parseLocalTime(const char *text, size_t size);

// One record slice of the library: its start text and length in seconds. false (out untouched) for a start that
// parseLocalTime refuses.
bool segmentFromSlice(const QString &deviceId, win::PlayStreamType playType, const char *startText, size_t textSize,
                      quint32 duration_s, RecordVideoInfo *out);

// Whole seconds since the epoch of t, and t moved by seconds, both cheap for local times on days without a clock
// change and exact on those too.
qint64 epochSeconds(const QDateTime &t);
QDateTime addSeconds(const QDateTime &t, qint64 seconds);

// The key of a day in the record and event caches: the id followed by the day as "yyMMdd" (A1 and 5 March 2024
// give "A1240305").
QString dayKey(const QString &deviceId, const QDate &date);

}  // namespace RecordSliceRules
