#pragma once

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>

#include <WMediaTypes.h>

// One stretch of a device's day: a recording on its memory card or in the cloud, or the clip of one alarm event.
// Times are local and whole seconds. A default-made segment has an empty deviceId, which the list rules read as
// "no segment running yet".
struct RecordVideoInfo {
    QString deviceId;  // device, or recorder channel ("<device>_<channel>")
    win::PlayStreamType playType = win::PlayStreamLive;  // 1 device record, 2 cloud record, 3 memory card read locally
    int eventType = 0;  // an event segment's type code (100000 motion, ...); 0 for a recording
    int eventFlag = 0;  // 1 for an event segment, 0 for a recording
    QDateTime startTime;
    QDateTime endTime;

    bool operator==(const RecordVideoInfo &other) const {
        return deviceId == other.deviceId && playType == other.playType && eventType == other.eventType &&
               eventFlag == other.eventFlag && startTime == other.startTime && endTime == other.endTime;
    }
    bool operator!=(const RecordVideoInfo &other) const { return !(*this == other); }
};

Q_DECLARE_METATYPE(RecordVideoInfo)
// The record workers' signals carry the source across threads.
Q_DECLARE_METATYPE(win::PlayStreamType)
