// The double's per-device configuration store: the records its getters (NQ_GetDevInfo, NQ_GetCameraInfo, ...) hand
// out, filled from JSON fixtures field by field, and the record types of the device commands' journal entries.
#ifndef NIMBAL_DOUBLE_DEVICE_H
#define NIMBAL_DOUBLE_DEVICE_H

#include <string>

#include <nimbal.h>

#include "nimbal_double_records.h"

namespace nqd {

// Each stores a new record for the id (replacing one held), filled from a JSON object of its type's fields; false
// with *error for a bad fixture. The getters of the id then hand out that record (null while none is stored). The
// records stay valid until clearDevices(), so a test may change their fields in place.
bool setDeviceInfo(const std::string &id, const std::string &json, std::string *error = nullptr);
bool setCamera(const std::string &id, int camId, const std::string &json, std::string *error = nullptr);
bool setAppSetting(const std::string &id, const std::string &json, std::string *error = nullptr);
bool setInnerIot(const std::string &id, const std::string &json, std::string *error = nullptr);
bool setAiInfo(const std::string &id, const std::string &json, std::string *error = nullptr);
bool setAlgorithmEvents(const std::string &id, const std::string &json, std::string *error = nullptr);
bool setEnergyModel(const std::string &id, const std::string &json, std::string *error = nullptr);
bool setGbConfig(const std::string &id, const std::string &json, std::string *error = nullptr);
// NQ_GetCameraCnt's answer (1 while none is set, as the SDK's before the Camera item arrives).
void setCameraCount(const std::string &id, int count);
// NQ_CheckBoolOldDevice's answer (0 while none is set).
void setOldDevice(const std::string &id, bool old);
// Forgets and frees every stored record.
void clearDevices();

const RecordType &DeviceInfoType();
const RecordType &CameraNodeType();
const RecordType &StreamNodeType();
const RecordType &AudioNodeType();
const RecordType &GbConfigType();
const RecordType &PropKeyType();

}  // namespace nqd

#endif
