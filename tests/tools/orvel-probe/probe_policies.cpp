// orvel-probe's steps for a device's policies, PTZ presets, sound files and upgrade. Each prints its step line and
// later one delivery line per result, {"delivery": KIND, "code": n, ...}:
//   props=MS,DID               waits until the device's motion-detection entry names an event kind; prints them
//   local=MS,DID               waits until the SDK reaches the device over a local slot
//   allday=DID                 WDevice::setMotionAllDayAlarm                          (delivery "allday")
//   preset=DID,NAME,PATH       WPtzOption(DID, 0)::addPtzPresetPoint                  (delivery "preset")
//   sound=DID,PATH             WDevice::uploadSound2Device                            (delivery "sound")
//   timecruise=DID,START,END   WTimePolicy(DID, 1006): one open period of id 0, saved (delivery "timepolicy")
//   upgrade=DID                WDevice::upgradeDeviceVersion   (deliveries "upgrade-status" with rate, and "upgrade")
//   deliveries=MS,KIND,N       waits until N deliveries of KIND came
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nimbal.h>
#include <nimbal_cfg.h>

#include "WDevice.h"
#include "WMotionAlarmPolicy.h"
#include "WPtzOption.h"
#include "WTimePolicy.h"

void ProbeLine(const std::string &line);
std::string ProbeText(const std::string &text);

namespace {

std::mutex g_mutex;
std::condition_variable g_arrived;
std::map<std::string, int> g_count;

void Delivered(const std::string &kind, const std::string &extra) {
    ProbeLine("{\"delivery\":" + ProbeText(kind) + extra + "}");
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        ++g_count[kind];
    }
    g_arrived.notify_all();
}

WCallbackInterface<int> Result(WCallbackObject *owner, const std::string &kind) {
    return WCallbackInterface<int>(
        60000, owner, [kind](WCallback<int> r) { Delivered(kind, ",\"code\":" + std::to_string(r.code)); });
}

std::string Events(const std::vector<win::DeviceEventType> &events) {
    std::string out;
    for (win::DeviceEventType e : events) out += (out.empty() ? "" : ",") + std::to_string(static_cast<int>(e));
    return "[" + out + "]";
}

}  // namespace

// -1 for a step this file does not know; else 1 or 0 for the step's result.
int ProbePolicyStep(const std::string &name, const std::vector<std::string> &v, WCallbackObject *owner) {
    auto arg = [&](size_t i) { return i < v.size() ? v[i] : std::string(); };
    if (name == "props") {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atoi(arg(0).c_str()));
        std::vector<win::DeviceEventType> events;
        while ((events = WMotionAlarmPolicy(arg(1)).getSupportEventList()).empty() &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ProbeLine("{\"step\":\"props\",\"events\":" + Events(events) + "}");
        return events.empty() ? 0 : 1;
    }
    if (name == "local") {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atoi(arg(0).c_str()));
        while (NQ_CheckBoolLocalNet(arg(1).c_str()) != 1 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return NQ_CheckBoolLocalNet(arg(1).c_str()) == 1 ? 1 : 0;
    }
    if (name == "allday") {
        return WDevice(arg(0)).setMotionAllDayAlarm(Result(owner, "allday")) ? 1 : 0;
    }
    if (name == "preset") {
        return WPtzOption(arg(0), 0).addPtzPresetPoint(arg(1), arg(2), Result(owner, "preset")) ? 1 : 0;
    }
    if (name == "sound") {
        WDevice(arg(0)).uploadSound2Device(arg(1), Result(owner, "sound"));
        return 1;
    }
    if (name == "timecruise") {
        WTimePolicy policy(arg(0), 1006);
        policy.setTimePeriod({{true, 0, std::atoi(arg(1).c_str()), std::atoi(arg(2).c_str()), 127}});
        policy.save(Result(owner, "timepolicy"));
        return 1;
    }
    if (name == "upgrade") {
        WCallbackInterface<WDevUpgradeStatusCallback> status(60000, owner, [](WCallback<WDevUpgradeStatusCallback> r) {
            Delivered("upgrade-status", ",\"code\":" + std::to_string(r.code) +
                                            ",\"rate\":" + std::to_string(r.data.rate) +
                                            ",\"status\":" + std::to_string(r.data.updateStatus));
        });
        return WDevice(arg(0)).upgradeDeviceVersion(status, Result(owner, "upgrade")) ? 1 : 0;
    }
    if (name == "deliveries") {
        const std::string kind = arg(1);
        const int wanted = std::atoi(arg(2).c_str());
        std::unique_lock<std::mutex> lock(g_mutex);
        return g_arrived.wait_for(lock, std::chrono::milliseconds(std::atoi(arg(0).c_str())),
                                  [&] { return g_count[kind] >= wanted; })
                   ? 1
                   : 0;
    }
    return -1;
}
