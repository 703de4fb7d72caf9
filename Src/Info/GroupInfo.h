#pragma once

#include <QMetaType>
#include <QString>

// One local device group: 1000 is the default group, user groups count up from 1001, -1 stands for no group.
struct GroupInfo {
    int Id = -1;
    QString Name;

    // Registers the "GroupInfo" meta type for queued signals.
    static void registerMetaType();
};

Q_DECLARE_METATYPE(GroupInfo)
