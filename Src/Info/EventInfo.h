#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>

#include <vector>

#include <WEventRecords.h>

// The windows' record of one alarm event: which device raised it, where its clip plays from, what it is, and when.
struct EventInfo {
    QString deviceId;     // device or recorder channel
    int playType = 0;     // win::PlayStreamType of the clip; 2 cloud
    int eventType = 0;    // 100000 motion, 100001 human, 100002 face, or a type of the device's own list
    QString eventId;      // the cloud event id, else the device's local one
    QString faceFileId;   // first recognised face of a face event
    QString personName;   // its label
    std::vector<win::EventPictureNode> faceList;
    QDateTime startTime;
    QDateTime endTime;    // startTime plus clipSeconds
    int clipSeconds = 0;

    // One record of a library answer, for a device whose clips last clipSeconds; strangerText names a face event
    // without a labelled face and every other event.
    static EventInfo fromRecord(const QString &deviceId, const win::DeviceEventInfo &record, int clipSeconds,
                                const QString &strangerText);
    static void registerMetaType();
};

Q_DECLARE_METATYPE(EventInfo)
