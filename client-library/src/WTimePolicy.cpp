/*
 * Keeps a device's timer policies in memory, lets callers change them and sends them back on save.
 * Three views use WTimePolicyNodePrivate as the record of one policy: all policies of a type, one
 * policy by id, and the timed-recording schedule with its two fixed ids. Constructors load them
 * and setters change the local copy only, except setTimerRecordStreamType, which also sends at
 * once. In the type view save deletes the entries that are not in use and sends the others, and
 * SaveBatch folds the many answers into one result. Each object owns its private part, so copies
 * change independently.
 */
#include "WTimePolicy.h"

#include <map>
#include <memory>
#include <mutex>

#include "WCallbackCenter.h"
#include "WConverters.h"
#include "WDevice.h"
#include "WDevicePrivate.h"
#include "WJsonUtils.h"
#include "WTimePolicyNodePrivate.h"
#include "orvel_request.h"
#include "orvel_thread.h"

namespace {

// A type owns the hundred ids that start at its number times 100: type 1002 has 100200 to 100299.
constexpr int64_t kIdsPerType = 100;

// One result for a save made of several requests: each step's answer, time-out or refusal is kept in the order the
// steps were made, and once the last one is in, cb (registered under its own id, with its time-out and owner) hears
// the first that is not 0, else 0.
class SaveBatch : public std::enable_shared_from_this<SaveBatch> {
public:
    // The number of steps must match the callbacks handed out, since the result leaves only when
    // remaining_ reaches zero. Zero steps would never finish, so save handles that case itself.
    SaveBatch(int reqId, size_t steps) : reqId_(reqId), results_(steps), answered_(steps, false), remaining_(steps) {}

    WCallbackInterface<int> step(size_t index, const WCallbackInterface<int> &cb) {
        if (!cb.function) {
            return WCallbackInterface<int>();  // nobody listens: the steps need no registration either
        }
        // Each step's callback holds a share of the batch, which keeps it alive after save has
        // returned. This needs a batch already owned by a shared_ptr, as make_shared in save
        // provides.
        std::shared_ptr<SaveBatch> self = shared_from_this();
        return WCallbackInterface<int>(cb.timeout, cb.owner, [self, index](WCallback<int> r) { self->done(index, r); });
    }

private:
    void done(size_t index, const WCallback<int> &result) {
        WCallback<int> overall;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // A step can be answered twice, say by its time-out and then by a late answer. The
            // second must not lower remaining_ again, or the batch would finish while another step
            // is still open.
            if (answered_[index]) {
                return;
            }
            answered_[index] = true;
            results_[index] = result;
            if (--remaining_ != 0) {
                return;
            }
            // Goes by step order, not by arrival: with the codes 0, -5, -3 the result is -5 even
            // if -3 came in first.
            for (const WCallback<int> &r : results_) {
                if (r.code != 0) {
                    overall.code = r.code;
                    overall.message = r.message;
                    overall.data = r.code;
                    break;
                }
            }
        }
        // Called after mutex_ is released, so the receiving function never runs under the batch's
        // lock.
        WCallbackCenter::instance()->map<int>().invoke(reqId_, overall, true);
    }

    const int reqId_;
    std::mutex mutex_;
    std::vector<WCallback<int>> results_;
    // Needed beside results_, where the default entry of an open step looks the same as a success.
    std::vector<bool> answered_;
    size_t remaining_;
};

// Delivers 0 to reqId from another thread, as every result arrives.
void PostSuccess(int reqId) {
    // Captures the id by value because PostSuccess returns before the delivery runs.
    auto deliver = [reqId] {
        WCallback<int> done;
        WCallbackCenter::instance()->map<int>().invoke(reqId, done, true);
    };
    // If no thread can be started, the queue takes the delivery, due at once, so the success is
    // not lost.
    if (!orvel::startDetached("WPolicySave", deliver)) {
        orvel::FallbackQueue::instance().post(orvel::FallbackQueue::Clock::now(), deliver);
    }
}

bool InRange(int64_t id, int64_t first) { return id >= first && id < first + kIdsPerType; }

}  // namespace

// ---- all policies of a type ----

class WTimePolicyPrivate {
public:
    WTimePolicyPrivate(std::string id, int type) : deviceId(std::move(id)), policyType(type) {}

    // Widened before the multiplication: type 30000000 gives 3000000000, which is past the int32_t
    // limit of 2147483647.
    int64_t firstId() const { return static_cast<int64_t>(policyType) * kIdsPerType; }

    std::string deviceId;
    int policyType;
    // Ordered by policy id, which decides the entry that counts as first and the order in which
    // save sends.
    std::map<int32_t, WTimePolicyNodePrivate> entries;
};

WTimePolicy::WTimePolicy(const std::string &deviceId, int policyType)
    : d_(new WTimePolicyPrivate(deviceId, policyType)) {
    const int64_t type = policyType;
    orvel::ForEachRecord<str_nq_timepolicy_node>(
        NQ_GetTimerPolicyList(deviceId.c_str()), [&](const str_nq_timepolicy_node &record) {
            // A type from 1000 up takes its whole hundred by integer division: 100257 / 100 is
            // 1002. A policy whose id equals the type is taken as well, so a type below 1000, such
            // as 5, gets policy 5 alone.
            const int64_t id = record.PolicyID;
            // A later record of the same id replaces the earlier entry.
            if ((type >= 1000 && id / kIdsPerType == type) || id == type) {
                d_->entries[static_cast<int32_t>(record.PolicyID)].fill(record);
            }
        });
}

WTimePolicy::WTimePolicy(const WTimePolicy &other) : d_(new WTimePolicyPrivate(*other.d_)) {}
WTimePolicy::WTimePolicy(WTimePolicy &&other) noexcept : d_(other.d_) {
    // Two owners of one pointer would delete it twice, so the source gives its set up and gets an
    // empty one of type 0.
    other.d_ = new (std::nothrow) WTimePolicyPrivate(std::string(), 0);
}
WTimePolicy &WTimePolicy::operator=(const WTimePolicy &other) {
    if (this != &other) {
        // Copied before the old set is deleted, so an exception while copying leaves this object
        // as it was.
        WTimePolicyPrivate *copy = new WTimePolicyPrivate(*other.d_);
        delete d_;
        d_ = copy;
    }
    return *this;
}
WTimePolicy &WTimePolicy::operator=(WTimePolicy &&other) noexcept {
    // The old set passes to the other object, whose destructor frees it.
    std::swap(d_, other.d_);
    return *this;
}
WTimePolicy::~WTimePolicy() { delete d_; }

std::vector<win::PolicyTimeNode> WTimePolicy::getTimePeriodList() const {
    std::vector<win::PolicyTimeNode> out;
    for (const auto &entry : d_->entries) {
        const WTimePolicyNodePrivate &e = entry.second;
        // Entries not in use are the ones the next save deletes, so they are not listed.
        if (e.inUse) {
            out.push_back({e.openFlag, e.policyId, e.startTime, e.endTime, e.weekFlags});
        }
    }
    return out;
}

// Closes all held entries first, then updates or opens what the list names. Since inUse is set
// too, a policy that the list leaves out is sent as closed on the next save instead of being
// deleted.
void WTimePolicy::setTimePeriod(const std::list<win::PolicyTimeNode> &periods) {
    for (auto &entry : d_->entries) {
        entry.second.openFlag = false;
        entry.second.inUse = true;
    }
    const int64_t first = d_->firstId();
    for (const win::PolicyTimeNode &period : periods) {
        const int32_t given = period.policyId;
        // A number from 0 to 99 is a place in the type's hundred: for type 1002, 3 becomes 100203.
        // The lookup below still uses the number as given, so 100203 updates a held entry in
        // place, while a 3 that is no key itself goes on to a fresh entry.
        const int64_t full = given >= 0 && given < kIdsPerType ? first + given : given;
        auto held = given >= 0 ? d_->entries.find(given) : d_->entries.end();
        if (held != d_->entries.end()) {
            WTimePolicyNodePrivate &e = held->second;
            // Updating in place keeps what a period does not carry, such as the policy's name and
            // cruise settings.
            e.setPeriod(period.startTime, period.endTime);
            e.weekFlags = period.weekFlags;
            e.openFlag = period.openFlag;
            e.inUse = true;
            continue;
        }
        // A closed period without a held entry has nothing to switch off, so no entry is made for
        // it.
        if (!period.openFlag) {
            continue;
        }
        int64_t id = -1;
        if (given >= 0 && InRange(full, first)) {
            id = full;
        } else {
            // A negative id or one outside the type's range gets the lowest free id: with 100200
            // and 100201 held, that is 100202.
            for (int64_t candidate = first; candidate < first + kIdsPerType; ++candidate) {
                // A type whose range leaves the ids the SDK carries has no free id.
                if (candidate < 0 || candidate > INT32_MAX) {
                    break;
                }
                if (d_->entries.count(static_cast<int32_t>(candidate)) == 0) {
                    id = candidate;
                    break;
                }
            }
        }
        // Covers a search that found nothing, where id is still -1, and a full id too large for
        // the int32_t key.
        if (id < 0 || id > INT32_MAX) {
            continue;  // the type's hundred ids are taken
        }
        // A new entry of the id with its defaults, in place of one stored there.
        WTimePolicyNodePrivate &entry = d_->entries[static_cast<int32_t>(id)];
        entry.policyId = static_cast<int32_t>(id);
        // The defaults go in before the period, week flags and open state, so they cannot
        // overwrite what the caller gave.
        entry.applyDefaults();
        entry.setPeriod(period.startTime, period.endTime);
        entry.weekFlags = period.weekFlags;
        entry.openFlag = true;
    }
}

// Sets inUse even when closing, so the next save sends the entries as closed and deletes none of
// them.
void WTimePolicy::setOpenState(bool open) {
    for (auto &entry : d_->entries) {
        entry.second.openFlag = open;
        entry.second.inUse = true;
    }
}

// Entries may differ, so the first open one in id order speaks for the type; with none, the values
// of a default entry are returned.
win::PolicyCruiseParam WTimePolicy::getCruiseParam() const {
    for (const auto &entry : d_->entries) {
        if (entry.second.inUse && entry.second.openFlag) {
            return entry.second.cruiseParam();
        }
    }
    return WTimePolicyNodePrivate().cruiseParam();
}

// Writes to closed and unused entries too, so the setting is already there when one of them is
// opened.
void WTimePolicy::setCruiseParam(const win::PolicyCruiseParam &param) {
    for (auto &entry : d_->entries) {
        entry.second.setCruiseParam(param);
    }
}

// Sorts out the deletions before any request is sent, because SaveBatch must know its number of
// steps from the start. Entries to be deleted leave the map here, before their requests are
// answered.
void WTimePolicy::save(const WCallbackInterface<int> &cb) {
    std::vector<int32_t> deletes;
    for (auto it = d_->entries.begin(); it != d_->entries.end();) {
        if (!it->second.inUse) {
            deletes.push_back(it->first);
            it = d_->entries.erase(it);
        } else {
            ++it;
        }
    }
    const size_t steps = deletes.size() + d_->entries.size();
    const int reqId = orvel::NewRequest(cb);
    // With no step there is no answer that could complete a batch, so success is posted directly.
    if (steps == 0) {
        if (cb.function) {
            PostSuccess(reqId);
        }
        return;
    }
    WCallbackCenter *centre = WCallbackCenter::instance();
    auto batch = std::make_shared<SaveBatch>(reqId, steps);
    // Deletions take the first indices and sends follow: 2 deletions and 3 sends get 0, 1 and 2,
    // 3, 4. A failed deletion is therefore reported ahead of a failed send.
    size_t index = 0;
    for (int32_t policyId : deletes) {
        const int stepId = orvel::NewRequest(batch->step(index++, cb));
        centre->postFailure(
            stepId, NQ_DeleteTimerPolicy(orvel::SdkId(stepId), d_->deviceId.c_str(), static_cast<uint32_t>(policyId)));
    }
    for (const auto &entry : d_->entries) {
        const int stepId = orvel::NewRequest(batch->step(index++, cb));
        // The return code goes to postFailure under the step's own id, so a refused step is
        // counted like an answered one.
        centre->postFailure(stepId, entry.second.sendAs(d_->deviceId, stepId));
    }
}

// ---- one policy by id ----

WTimePolicyNode::WTimePolicyNode(const std::string &deviceId, int policyId) : d_(new WTimePolicyNodePrivate(policyId)) {
    // Must be set before load, which looks the policy up on this device.
    d_->deviceId = deviceId;
    load();
}
WTimePolicyNode::WTimePolicyNode(const WTimePolicyNode &other) : d_(new WTimePolicyNodePrivate(*other.d_)) {}
WTimePolicyNode &WTimePolicyNode::operator=(const WTimePolicyNode &other) {
    if (this != &other) {
        *d_ = *other.d_;
    }
    return *this;
}
WTimePolicyNode::~WTimePolicyNode() { delete d_; }

void WTimePolicyNode::load() { d_->loadById(d_->deviceId); }
void WTimePolicyNode::save(const WCallbackInterface<int> &cb) { d_->send(d_->deviceId, cb); }
bool WTimePolicyNode::isOpen() const { return d_->openFlag; }
void WTimePolicyNode::setOpenState(bool open) {
    d_->openFlag = open;
    d_->inUse = true;
}
void WTimePolicyNode::setRecordTime(int start, int end) { d_->setPeriod(start, end); }
int WTimePolicyNode::getWeekFlags() const { return d_->weekFlags; }
void WTimePolicyNode::setWeekFlags(int flags) { d_->weekFlags = flags; }
int WTimePolicyNode::getStartTime() const { return d_->startTime; }
int WTimePolicyNode::getEndTime() const { return d_->endTime; }
// Asks about the device passed in, not the one this policy belongs to.
bool WTimePolicyNode::isSupperTimeLighting(const std::string &deviceId) {
    return WDevice(deviceId).isSupperTimeLighting();
}
bool WTimePolicyNode::isSupperColorTemperature() const { return false; }
WLampLightBuss WTimePolicyNode::getLampLightBussProp() const { return WLampLightBuss(d_->deviceId); }
win::PolicyCruiseParam WTimePolicyNode::getCruiseParam() const { return d_->cruiseParam(); }
void WTimePolicyNode::setCruiseParam(const win::PolicyCruiseParam &param) { d_->setCruiseParam(param); }

// ---- the timed-recording schedule ----

class WTimePolicyRecordPrivate {
public:
    WTimePolicyRecordPrivate(std::string id, int type) : deviceId(std::move(id)), recordType(type) {}

    // The two policy ids of the record type; none for another type.
    bool ids(int32_t *first, int32_t *second) const {
        // Type 0 uses the ids 1 and 2, type 1 uses 3 and 4. For another type the outputs stay
        // untouched, so callers must check the result first.
        if (recordType != 0 && recordType != 1) {
            return false;
        }
        *first = recordType == 0 ? 1 : 3;
        *second = *first + 1;
        return true;
    }

    // Opens the period in either case. A held entry keeps its week flags and name, while a new one
    // is named after its id, such as time_1.
    void setPeriod(int32_t id, int start, int end) {
        auto it = entries.find(id);
        if (it != entries.end()) {
            it->second.startTime = start;
            it->second.endTime = end;
            it->second.openFlag = true;
            return;
        }
        WTimePolicyNodePrivate entry(id);
        entry.policyName = "time_" + std::to_string(id);
        entry.openFlag = true;
        entry.startTime = start;
        entry.endTime = end;
        entries[id] = std::move(entry);
    }

    std::string deviceId;
    int recordType;
    PolicyRecordParam recordParam;
    std::map<int32_t, WTimePolicyNodePrivate> entries;
};

WTimePolicyRecord::WTimePolicyRecord(const std::string &deviceId, int recordType)
    : d_(new WTimePolicyRecordPrivate(deviceId, recordType)) {
    load();
}
WTimePolicyRecord::WTimePolicyRecord(const WTimePolicyRecord &other) : d_(new WTimePolicyRecordPrivate(*other.d_)) {}
WTimePolicyRecord &WTimePolicyRecord::operator=(const WTimePolicyRecord &other) {
    if (this != &other) {
        *d_ = *other.d_;
    }
    return *this;
}
WTimePolicyRecord::~WTimePolicyRecord() { delete d_; }

void WTimePolicyRecord::load() {
    constexpr uint32_t kRecording = 1002;
    for (const stru_CFG_AIIOT_NODE *node : WDevicePrivate(d_->deviceId).getInnerIotList()) {
        if (node->AIIoTType == kRecording) {
            // The search ends at the first recording node even if it has no Prop; recordParam then
            // keeps the values it had.
            if (node->Prop != nullptr) {
                WJsonUtils::jsonToRecordParam(orvel::sdkText(node->Prop, node->uiPropLen), d_->recordParam);
            }
            break;
        }
    }
    int32_t first = 0;
    int32_t second = 0;
    // Checked only after the recording parameters are read, so the stream setting is loaded for
    // other record types too.
    if (!d_->ids(&first, &second)) {
        return;
    }
    orvel::ForEachRecord<str_nq_timepolicy_node>(NQ_GetTimerPolicyList(d_->deviceId.c_str()),
                                                 [&](const str_nq_timepolicy_node &record) {
                                                     const int64_t id = record.PolicyID;
                                                     if (id == first || id == second) {
                                                         WTimePolicyNodePrivate entry;
                                                         entry.fill(record);
                                                         d_->entries[entry.policyId] = std::move(entry);
                                                     }
                                                 });
    // With no stored policy but recordFull at 1, an open entry is made up locally so that isOpen
    // answers true; the device hears of it only on save.
    if (d_->entries.empty() && d_->recordParam.recordFull == 1) {
        WTimePolicyNodePrivate entry(first);
        entry.openFlag = true;
        d_->entries[first] = std::move(entry);
    }
}

void WTimePolicyRecord::save(const WCallbackInterface<int> &cb) {
    // An empty schedule is saved as one open period over the whole day, up to second 23 * 3600 +
    // 59 * 60 + 59 = 86399.
    if (d_->entries.empty()) {
        setRecordTime(0, 86399);
    }
    // No batch joins the answers here: cb goes along with each send, so with two entries it can
    // hear two results.
    for (const auto &entry : d_->entries) {
        entry.second.send(d_->deviceId, cb);
    }
}

bool WTimePolicyRecord::isOpen() const {
    for (const auto &entry : d_->entries) {
        if (entry.second.openFlag) {
            return true;
        }
    }
    return false;
}

// The entries stay in the map with their times, so the next save sends them as closed. Removing
// them instead would make save open the whole day.
void WTimePolicyRecord::closeTime() {
    for (auto &entry : d_->entries) {
        entry.second.openFlag = false;
    }
}

// Takes the flags of the first open entry in id order; 0 means that none is open.
int WTimePolicyRecord::getWeekFlags() const {
    for (const auto &entry : d_->entries) {
        if (entry.second.openFlag) {
            return entry.second.weekFlags;
        }
    }
    return 0;
}

// Changes held entries only, so on an empty schedule it has no effect; set the times first.
void WTimePolicyRecord::setWeekFlags(int flags) {
    for (auto &entry : d_->entries) {
        entry.second.weekFlags = flags;
    }
}

// Returns a flat list of start and end pairs in seconds: 08:00 to 12:00 and 14:00 to 18:00 give
// 28800, 43200, 50400, 64800.
std::vector<int> WTimePolicyRecord::getTimePeriodList() const {
    std::vector<int> out;
    for (const auto &entry : d_->entries) {
        if (entry.second.openFlag) {
            out.push_back(entry.second.startTime);
            out.push_back(entry.second.endTime);
        }
    }
    return out;
}

void WTimePolicyRecord::setRecordTime(int start, int end) {
    int32_t first = 0;
    int32_t second = 0;
    if (!d_->ids(&first, &second)) {
        return;
    }
    d_->setPeriod(first, start, end);
    // A second period from earlier is closed but kept, so that save also switches it off on the
    // device; otherwise it would go on beside the new one.
    auto it = d_->entries.find(second);
    if (it != d_->entries.end()) {
        it->second.openFlag = false;
    }
}

// Opens both periods just as given, so their order and any overlap are for the caller to settle.
void WTimePolicyRecord::setRecordTime(int start1, int end1, int start2, int end2) {
    int32_t first = 0;
    int32_t second = 0;
    if (!d_->ids(&first, &second)) {
        return;
    }
    d_->setPeriod(first, start1, end1);
    d_->setPeriod(second, start2, end2);
}

bool WTimePolicyRecord::isSupperRecord() const { return true; }

win::CodeStreamType WTimePolicyRecord::getTimerRecordStreamType() const {
    // Any streamId other than 0 reads as the smooth stream.
    return d_->recordParam.streamId != 0 ? win::CodeStreamSmooth : win::CodeStreamMain;
}

void WTimePolicyRecord::setTimerRecordStreamType(win::CodeStreamType type, const WCallbackInterface<int> &cb) {
    // Smooth is stored as 1 whatever number the enum gives it. The local value changes before the
    // request is made and stays changed even if the request fails.
    d_->recordParam.streamId = type == win::CodeStreamSmooth ? 1 : static_cast<int32_t>(type);
    orvel::PostRequest(cb, [&](uint32_t reqId) {
        return NQ_SetPeerRecordProp(reqId, d_->deviceId.c_str(), 1, 1, 0, d_->recordParam.streamId);
    });
}
