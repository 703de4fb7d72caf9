/*
 * Turns the library's alarm records into the windows' EventInfo: the creation text becomes a local
 * start time, the clip length gives the end, and a face event takes its file id and label from its
 * first picture.
 */
#include "Info/EventInfo.h"

namespace {
// "yyyy-MM-dd HH:mm:ss" as local time, read by hand: QDateTime::fromString with a format costs tens of
// microseconds, and one answer may hold thousands of events. Anything else gives an invalid time.
QDateTime parseEventTime(const std::string &text) {
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' || text[16] != ':')
        return QDateTime();
    // Reads a fixed-width number, "07" giving 0 * 10 + 7 = 7. A non-digit clears ok but does not
    // stop the loop, so the value counts only while ok holds.
    auto number = [&](size_t at, size_t width, bool *ok) {
        int value = 0;
        for (size_t i = at; i < at + width; ++i) {
            if (text[i] < '0' || text[i] > '9') *ok = false;
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    bool ok = true;
    const QDate date(number(0, 4, &ok), number(5, 2, &ok), number(8, 2, &ok));
    const QTime time(number(11, 2, &ok), number(14, 2, &ok), number(17, 2, &ok));
    if (!ok || !date.isValid() || !time.isValid()) return QDateTime();
    return QDateTime(date, time);
}
}  // namespace

EventInfo EventInfo::fromRecord(const QString &deviceId, const win::DeviceEventInfo &record, int clipSeconds,
                                const QString &strangerText) {
    EventInfo info;
    info.deviceId = deviceId;
    info.playType = 2;
    info.eventType = record.eventId;
    info.eventId = QString::fromStdString(record.eid);
    info.faceList = record.pictureList;
    info.personName = strangerText;
    // An unlabelled face still gets its file id but keeps the stranger text as its name.
    if (record.eventId == 100002 && !record.pictureList.empty()) {
        const win::EventPictureNode &face = record.pictureList.front();
        info.faceFileId = QString::fromStdString(face.fileId);
        if (!face.labelName.empty()) info.personName = QString::fromStdString(face.labelName);
    }
    info.startTime = parseEventTime(record.createTime);
    info.clipSeconds = clipSeconds;
    // An invalid start stays invalid through addSecs, so both ends are then invalid.
    info.endTime = info.startTime.addSecs(clipSeconds);
    return info;
}

void EventInfo::registerMetaType() { qRegisterMetaType<EventInfo>("EventInfo"); }
