// One timer policy as the three time-policy classes hold it: the defaults by policy id, the conversion from and to
// the SDK's record, and its cruise parameters.
#ifndef WTIMEPOLICYNODEPRIVATE_H
#define WTIMEPOLICYNODEPRIVATE_H

#include <cstdint>
#include <string>
#include <vector>

#include <nimbal.h>

#include "WCallbackInterface.h"
#include "WDeviceRecords.h"
#include "WFeatureRecords.h"

class WTimePolicyNodePrivate {
public:
    // An empty entry: every number 0, every flag false, every text and list empty.
    WTimePolicyNodePrivate() = default;
    // An entry of that id with the id's defaults (and an empty device id).
    explicit WTimePolicyNodePrivate(int id) : policyId(id) { applyDefaults(); }

    // in use, closed, every day from 0 to 86399, loop type 0, and by id: 1 and 2 the recording and snapshot outputs,
    // 20 the lamp output, 100600 to 100699 the cruise output; other ids no name and no outputs.
    void applyDefaults();
    // Everything but the device id from the record (outputs in use, in list order).
    void fill(const str_nq_timepolicy_node &record);
    // The first record in use of the device's list with this id, else the defaults of the id.
    void loadById(const std::string &device);
    // Both times; an end of 0 also sets loop type 2.
    void setPeriod(int start, int end);

    // From the first cruise output (1006), over {1, 1, 0}.
    win::PolicyCruiseParam cruiseParam() const;
    void setCruiseParam(const win::PolicyCruiseParam &param);

    // Sends the entry as the device's timer policy; a refusal reaches cb as -102.
    void send(const std::string &device, const WCallbackInterface<int> &cb) const;
    // The same under a request id already drawn and registered; the SDK's result.
    int sendAs(const std::string &device, int reqId) const;

    std::string deviceId;
    int32_t policyId = 0;
    bool inUse = false;
    bool openFlag = false;
    int32_t weekFlags = 0;
    int32_t startTime = 0;
    int32_t endTime = 0;
    int32_t loopType = 0;
    std::string day;         // at most 15 bytes reach the SDK
    std::string policyName;  // at most 31 bytes reach the SDK
    std::vector<win::PolicyOutputNode> outputs;
};

#endif
