// A device's timer policies: weekly periods during which the device runs the policy's outputs (timed recording and
// snapshots, a lamp mode, a cruise of a pan-tilt camera). Each class reads the SDK's store when made, keeps its own
// copy and sends nothing until save; two objects for one device hold independent copies and the last save wins.
// One thread at a time; results arrive on SDK threads.
#ifndef WTIMEPOLICY_H
#define WTIMEPOLICY_H

#include <list>
#include <string>
#include <vector>

#include "WCallbackInterface.h"
#include "WExport.h"
#include "WFeatureRecords.h"
#include "WLampLightBuss.h"
#include "WMediaTypes.h"

namespace win {

// One period as the public interface passes it.
struct PolicyTimeNode {
    bool openFlag = false;
    int32_t policyId = 0;   // in WTimePolicy::setTimePeriod also 0..99 for an id of the type, or -1 for a new one
    int32_t startTime = 0;  // seconds since midnight
    int32_t endTime = 0;
    int32_t weekFlags = 0;  // a bit per day of the week; 127 every day
};

}  // namespace win

class WTimePolicyPrivate;
class WTimePolicyNodePrivate;
class WTimePolicyRecordPrivate;

// All policies of one type, a family of up to a hundred ids (type 1006, the timed cruises: 100600 to 100699, and
// the id 1006 itself), edited as a list of periods sharing one open state and one set of cruise parameters.
class WIN_EXPORT WTimePolicy {
public:
    WTimePolicy(const std::string &deviceId, int policyType);
    WTimePolicy(const WTimePolicy &other);
    WTimePolicy(WTimePolicy &&other) noexcept;
    WTimePolicy &operator=(const WTimePolicy &other);
    WTimePolicy &operator=(WTimePolicy &&other) noexcept;
    ~WTimePolicy();

    // The periods in use, ascending by id.
    std::vector<win::PolicyTimeNode> getTimePeriodList() const;
    // Every held policy closes; each period then updates the policy of its id, or (open) takes a new one: the id of
    // the type it names (0..99 or a full id in the type's range), else the first free id of the range. A new period
    // that finds the range full is dropped. An end time of 0 loops (loop type 2).
    void setTimePeriod(const std::list<win::PolicyTimeNode> &periods);
    void setOpenState(bool open);
    // The first open policy's; {1, 1, 0} when none is open.
    win::PolicyCruiseParam getCruiseParam() const;
    void setCruiseParam(const win::PolicyCruiseParam &param);
    // Deletes the policies out of use on the device, then sends the others in ascending id. cb hears one result for
    // the whole save once every step has answered: the first code that is not 0 in the order the steps were made
    // (-102 for one the SDK refused), else 0; with nothing to do, 0 from another thread. cb's time-out covers the
    // whole save.
    void save(const WCallbackInterface<int> &cb);

private:
    WTimePolicyPrivate *d_;
};

// One policy by id.
class WIN_EXPORT WTimePolicyNode {
public:
    WTimePolicyNode(const std::string &deviceId, int policyId);
    WTimePolicyNode(const WTimePolicyNode &other);
    WTimePolicyNode &operator=(const WTimePolicyNode &other);
    ~WTimePolicyNode();

    // The stored policy in use of the id, else the defaults of the id.
    void load();
    // cb hears the device's answer, or -102 when the SDK refuses the policy.
    void save(const WCallbackInterface<int> &cb);
    bool isOpen() const;
    void setOpenState(bool open);
    void setRecordTime(int start, int end);  // an end of 0 loops
    int getWeekFlags() const;
    void setWeekFlags(int flags);
    int getStartTime() const;
    int getEndTime() const;
    static bool isSupperTimeLighting(const std::string &deviceId);
    bool isSupperColorTemperature() const;  // always false
    // The device's lamp settings, read now.
    WLampLightBuss getLampLightBussProp() const;
    win::PolicyCruiseParam getCruiseParam() const;
    void setCruiseParam(const win::PolicyCruiseParam &param);

private:
    WTimePolicyNodePrivate *d_;
};

// The timed-recording schedule: policies 1 and 2 (record type 0) or 3 and 4 (record type 1), and the stream timed
// recording uses.
class WIN_EXPORT WTimePolicyRecord {
public:
    WTimePolicyRecord(const std::string &deviceId, int recordType);
    WTimePolicyRecord(const WTimePolicyRecord &other);
    WTimePolicyRecord &operator=(const WTimePolicyRecord &other);
    ~WTimePolicyRecord();

    // Adds the stored policies of the type (replacing held ones of their ids) and the recording parameters.
    void load();
    // Sends every held policy (first an open one over the whole day when none is held); cb hears one result per
    // policy sent, -102 for one the SDK refused.
    void save(const WCallbackInterface<int> &cb);
    bool isOpen() const;
    void closeTime();
    int getWeekFlags() const;  // the first open policy's; 0 when none is open
    void setWeekFlags(int flags);
    // Start and end of each open policy, ascending by id.
    std::vector<int> getTimePeriodList() const;
    // The first policy of the type takes the period and the second closes.
    void setRecordTime(int start, int end);
    void setRecordTime(int start1, int end1, int start2, int end2);
    bool isSupperRecord() const;                           // always true
    win::CodeStreamType getTimerRecordStreamType() const;  // 99 when a stream is set, else 0
    // Sends the recording properties with the stream (1 for 99); a refusal reaches cb as -102.
    void setTimerRecordStreamType(win::CodeStreamType type, const WCallbackInterface<int> &cb);

private:
    WTimePolicyRecordPrivate *d_;
};

#endif
