#pragma once

#include <QString>

// One device found by the local-network search, as the result page lists it.
struct FoundDeviceInfo {
    QString name;  // "Device %1" (its place in the list, from 1) when the device has no name
    QString deviceId;
    QString ip;
};
