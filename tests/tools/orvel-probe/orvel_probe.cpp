// orvel-probe: liborvel over the real libnimbal in one process. Runs the steps named on its command line, in order,
// and prints each step's result and every delivery as one JSON line on stdout:
//   ca=PATH            the SDK's trusted CA file (NQ_SetCaFile)
//   init=WORK,CACHE    WClient::init
//   auth=COMPANY,APP   WClient::setAuthInfo
//   lang=N             WClient::setLocalLanguage
//   net=N              WClient::setNetStatus (2: on line)
//   sign=HOST:PORT     WClient::setLocalSignAddr
//   logmonitor         WClient::registerLogMonitor (lines printed as {"log": ...})
//   monitors           the server-status, device-status and group-update monitors
//   start              WClient::start
//   login=ACCOUNT,PW   WUser::loginAccount
//   wait=MS,N[,ID]     waits until a group update came, the list holds N devices (and device ID, or any for *,
//                      has a name)
//   status=MS,N        waits until the server link reports status N or more
//   sleep=MS           waits
//   user               WUser::isLogin and WUser::getUserId
//   devices            NQ_GetGroupInfoList's group ids and WDeviceManager::getDeviceListAll
//   logout             WUser::logout
//   stop               WClient::stop
//   download, transcode, picture, tflog, albumdelete: the media classes (probe_media.cpp)
//   play=DID,MS,DIR[,SOUND]  a live player of the device for MS ms (probe_play.cpp)
//   props, local, allday, preset, sound, timecruise, upgrade, deliveries: policies, presets, sound files and upgrade
//   (probe_policies.cpp)
// Secrets (passwords, tokens) are never printed.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nimbal.h>

#include "WClient.h"
#include "WDeviceManager.h"
#include "WUser.h"

namespace {

std::mutex g_out;
std::condition_variable g_changed;
int g_groupUpdates = 0;
int g_status = -1;

std::string Json(const std::string &text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof(esc), "\\u%04x", c);
            out += esc;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

void Print(const std::string &line) {
    std::lock_guard<std::mutex> lock(g_out);
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

void Step(const std::string &name, bool result) {
    Print("{\"step\":" + Json(name) + ",\"result\":" + (result ? "true" : "false") + "}");
}

std::vector<std::string> Split(const std::string &text, char sep) {
    std::vector<std::string> out;
    size_t from = 0;
    for (size_t at; (at = text.find(sep, from)) != std::string::npos; from = at + 1) {
        out.push_back(text.substr(from, at - from));
    }
    out.push_back(text.substr(from));
    return out;
}

std::string Device(const win::DeviceBriefInfo &d) {
    return "{\"deviceId\":" + Json(d.deviceId) + ",\"groupId\":" + Json(d.groupId) + ",\"ownerId\":" + Json(d.ownerId) +
           ",\"license\":" + Json(d.license) + ",\"jt\":" + Json(d.jt) + ",\"offLineTime\":" + Json(d.offLineTime) +
           ",\"deviceName\":" + Json(d.deviceName) + ",\"status\":" + std::to_string(d.status) +
           ",\"isUsed\":" + (d.isUsed ? "true" : "false") + ",\"isSubDevice\":" + (d.isSubDevice ? "true" : "false") +
           "}";
}

class Owner : public WCallbackObject {};

bool WaitFor(int ms, size_t count, const std::string &named) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    WDeviceManager dm;
    while (std::chrono::steady_clock::now() < deadline) {
        bool updated;
        {
            std::lock_guard<std::mutex> lock(g_out);
            updated = g_groupUpdates > 0;
        }
        if (updated) {
            std::list<win::DeviceBriefInfo> list = dm.getDeviceListAll();
            bool hasName = named.empty();
            for (const auto &d : list) {
                hasName = hasName || ((named == "*" || d.deviceId == named) && !d.deviceName.empty());
            }
            if (list.size() >= count && hasName) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

}  // namespace

void ProbeLine(const std::string &line) { Print(line); }
std::string ProbeText(const std::string &text) { return Json(text); }

int ProbeJson(int argc, char **argv);
bool ProbeMediaStep(const std::string &name, const std::vector<std::string> &v, bool *ok);
bool ProbePlayStep(const std::string &name, const std::vector<std::string> &v, bool *ok);
int ProbePolicyStep(const std::string &name, const std::vector<std::string> &v, WCallbackObject *owner);

int main(int argc, char **argv) {
    if (argc >= 2 && std::strcmp(argv[1], "json") == 0) {
        return ProbeJson(argc - 2, argv + 2);
    }
    Owner owner;
    WClient client;
    WUser user;
    WDeviceManager dm;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const size_t eq = arg.find('=');
        const std::string name = arg.substr(0, eq);
        const std::vector<std::string> v = eq == std::string::npos ? std::vector<std::string>() : Split(arg.substr(eq + 1), ',');
        auto need = [&](size_t n) {
            if (v.size() < n) {
                std::fprintf(stderr, "orvel-probe: %s takes %zu values\n", name.c_str(), n);
                std::exit(2);
            }
        };
        if (name == "ca") {
            need(1);
            Step(name, NQ_SetCaFile(v[0].c_str()) == 0);
        } else if (name == "init") {
            need(2);
            Step(name, client.init(v[0], v[1]));
        } else if (name == "auth") {
            need(2);
            Step(name, client.setAuthInfo(v[0], v[1]));
        } else if (name == "lang") {
            need(1);
            Step(name, client.setLocalLanguage(std::atoi(v[0].c_str())));
        } else if (name == "net") {
            need(1);
            Step(name, client.setNetStatus(std::atoi(v[0].c_str())));
        } else if (name == "sign") {
            need(1);
            Step(name, client.setLocalSignAddr(v[0]));
        } else if (name == "logmonitor") {
            client.registerLogMonitor([](int level, const std::string &line) {
                Print("{\"log\":" + Json(line) + ",\"level\":" + std::to_string(level) + "}");
            });
            Step(name, true);
        } else if (name == "monitors") {
            bool a = client.registerSeverStatusMonitor(
                WCallbackInterface<WSeverStateCallback>(&owner, [](WCallback<WSeverStateCallback> r) {
                    {
                        std::lock_guard<std::mutex> lock(g_out);
                        g_status = r.data.status;
                    }
                    g_changed.notify_all();
                    Print("{\"delivery\":\"server-status\",\"status\":" + std::to_string(r.data.status) +
                          ",\"reason\":" + std::to_string(r.data.reason) + "}");
                }));
            bool b = dm.registerDeviceStatusMonitor(
                WCallbackInterface<WDeviceStatueCallback>(&owner, [](WCallback<WDeviceStatueCallback> r) {
                    Print("{\"delivery\":\"device-status\",\"deviceId\":" + Json(r.data.deviceId) +
                          ",\"status\":" + std::to_string(r.data.status) + "}");
                }));
            bool c = dm.registerGroupUpdateMonitor(WCallbackInterface<int>(&owner, [](WCallback<int>) {
                {
                    std::lock_guard<std::mutex> lock(g_out);
                    ++g_groupUpdates;
                }
                Print("{\"delivery\":\"group-update\"}");
            }));
            Step(name, a && b && c);
        } else if (name == "start") {
            Step(name, client.start());
        } else if (name == "login") {
            need(2);
            Step(name, user.loginAccount(v[0], v[1], WCallbackInterface<int>(&owner, [](WCallback<int> r) {
                         Print("{\"delivery\":\"login\",\"code\":" + std::to_string(r.code) + "}");
                     })));
        } else if (name == "wait") {
            need(2);
            Step(name, WaitFor(std::atoi(v[0].c_str()), std::strtoul(v[1].c_str(), nullptr, 10), v.size() > 2 ? v[2] : ""));
        } else if (name == "status") {
            need(2);
            const int wanted = std::atoi(v[1].c_str());
            std::unique_lock<std::mutex> lock(g_out);
            bool seen = g_changed.wait_for(lock, std::chrono::milliseconds(std::atoi(v[0].c_str())),
                                           [&] { return g_status >= wanted; });
            lock.unlock();
            Step(name, seen);
        } else if (name == "sleep") {
            need(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(v[0].c_str())));
            Step(name, true);
        } else if (name == "user") {
            Print(std::string("{\"step\":\"user\",\"isLogin\":") + (user.isLogin() ? "true" : "false") +
                  ",\"userId\":" + Json(user.getUserId()) + "}");
        } else if (name == "devices") {
            std::string groups;
            stru_QUIL_LIST *list = NQ_GetGroupInfoList();
            stru_QUIL_LIST_ITER iter;
            for (void *rec = list != nullptr ? Quil_ListLoopHead(list, &iter) : nullptr; rec != nullptr;
                 rec = Quil_ListLoopNext(list, &iter)) {
                const auto *g = static_cast<const stru_NQ_GROUP_NODE *>(rec);
                if (g->uiUseFlag == 1) {
                    groups += (groups.empty() ? "" : ",") + Json(std::string(g->acGroupId, strnlen(g->acGroupId, sizeof(g->acGroupId))));
                }
            }
            std::string devices;
            for (const auto &d : dm.getDeviceListAll()) {
                devices += (devices.empty() ? "" : ",") + Device(d);
            }
            Print("{\"step\":\"devices\",\"groups\":[" + groups + "],\"devices\":[" + devices + "]}");
        } else if (name == "logout") {
            Step(name, user.logout(WCallbackInterface<int>(&owner, [](WCallback<int> r) {
                Print("{\"delivery\":\"logout\",\"code\":" + std::to_string(r.code) + "}");
            })));
        } else if (name == "stop") {
            Step(name, client.stop());
        } else if (bool ok = false; ProbeMediaStep(name, v, &ok)) {
            Step(name, ok);
        } else if (bool played = false; ProbePlayStep(name, v, &played)) {
            Step(name, played);
        } else if (const int result = ProbePolicyStep(name, v, &owner); result >= 0) {
            Step(name, result == 1);
        } else {
            std::fprintf(stderr, "orvel-probe: unknown step %s\n", arg.c_str());
            return 2;
        }
    }
    // Nothing may reach the owner's functions while the process ends.
    owner.removeCallback();
    return 0;
}
