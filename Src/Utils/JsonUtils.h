#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include "Info/GroupInfo.h"

// The formats of the per-user data files, as indented JSON text:
//   device.data      {"DeviceIdList": [{"DeviceId": "...", "GroupId": 1000}]}
//   group.data       {"groupList": [{"Id": 1000, "Name": "..."}]}
//   playWindow.data  {"ReviewPlayWindow": [{"DeviceId": "...", "WindowId": 0}]}
// Readers never fail: malformed text gives an empty or partial result.
class JsonUtils : public QObject {
    Q_OBJECT
public:
    static QString writeDeviceData(const QMap<QString, int> &devices);
    static QMap<QString, int> readDeviceData(const QString &text);
    static QString writeGroupData(const QList<GroupInfo> &groups);
    static QList<GroupInfo> readGroupData(const QString &text);
    static QString writePlayWindowData(const QMap<int, QString> &panes);
    static QMap<int, QString> readPlayWindowData(const QString &text);
    // One object of string members; numbers read back in the 'g' form of 6 digits, other kinds as "".
    static QString dataMapToJson(const QMap<QString, QString> &map);
    static QMap<QString, QString> jsonToDataMap(const QString &text);
};
