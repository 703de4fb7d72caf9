// nimbal-cmd-probe: signs in to a (fake) cloud with a token and sends the device commands read from stdin, one a
// line, through libnimbal's public exports only; every answer callback is printed as one line.
//
//   nimbal-cmd-probe --work DIR --sign HOST[:PORT] --ca CA.pem --token TOKEN [--seconds N]
//
// Commands: "iotbuss <id> <did> <type> <aiiot id> <buss>", "wake <id> <did>", "gb <id> <did> <sip password>",
// "camstatus <id> <did> <camera> <status>", "caminfo <id> <did> <camera>", "wifi <id> <did> <ssid> <password>",
// "appass <id> <did> <password>", "bindnvr <id> <did> <channel> <sub did> <user> <password>", "quit". Lines printed: "<status> <code>" per server status, "sent <id> <result>" per command, "common <id> <code>"
// per common answer. The SDK's own log goes to stderr.
// Recorder channels: "nvr <id> <channel id>" prints "nvr <channel id> <sub DID or -> <state> cam <0|1> count <n> iot
// <0|1>"; "subinfos <id> <did>" prints "subinfos <did> <n or none>"; "unbindnvr <id> <channel id>";
// "timer <id> <channel id> <policy id> <name>" sets a time policy; "timers <id> <channel id>" prints "timers <channel
// id> <policy id>:<name>..."; "devname <id> <channel id> <name>"; "subname <id> <channel id>" prints "subname <channel
// id> <name or ->"; "inprop <id> <channel id> <type> <aiiot id> <prop JSON>"; "storage <id> <did>" prints "storage <did>
// <Mode> <items>" or "storage <did> none"; "alarm <id> <channel id> <policy id> <name>" sets an alarm policy of AIIoT
// 1000/0; "alarms <id> <channel id>" prints "alarms <channel id> <policy id>:<name>..."; "ignoreprompt <id> <did>".
// Callback lines: "substate <did> <channel> <state>", "cfgchange <id> <bits>" (the
// callback reads the channel's camera and the recorder's sub-devices itself), "bindrsp <id> <code> <results>".
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "nimbal.h"

namespace {

std::atomic<bool> g_bStop{false};

void OnSignal(int) { g_bStop = true; }

void Print(const std::string &line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void OnStatus(int iStatus, int iCode) { Print(std::to_string(iStatus) + " " + std::to_string(iCode)); }

void OnCommon(uint32_t uiReqId, int iCode) { Print("common " + std::to_string(uiReqId) + " " + std::to_string(iCode)); }

size_t CountOf(stru_QUIL_LIST *pstruList) {
    size_t n = 0;
    stru_QUIL_LIST_ITER it;
    for (void *p = Quil_ListLoopHead(pstruList, &it); p != nullptr; p = Quil_ListLoopNext(pstruList, &it)) {
        ++n;
    }
    return n;
}

void OnSubState(const char *pcDid, int32_t iChannel, int32_t iState) {
    Print(std::string("substate ") + pcDid + " " + std::to_string(iChannel) + " " + std::to_string(iState));
}

// Reads the records back from inside the callback: a getter that waited for the manager would hang the run here.
void OnCfgChange(const char *pcId, int32_t iBits) {
    std::string id = pcId != nullptr ? pcId : "";
    size_t uiCut = id.rfind('_');
    if (uiCut != std::string::npos) {
        (void)NQ_GetCameraInfo(id.c_str(), 0);
        NQ_ReleaseSubDeviceInfos(NQ_GetSubDeviceInfos(id.substr(0, uiCut).c_str()));
    }
    Print("cfgchange " + id + " " + std::to_string(iBits));
}

void OnBindRsp(uint32_t uiReqId, stru_QUIL_LIST *pstruResults, int iCode) {
    Print("bindrsp " + std::to_string(uiReqId) + " " + std::to_string(iCode) + " " +
          std::to_string(pstruResults != nullptr ? CountOf(pstruResults) : 0));
}

void OnDeviceStatus(const char *, const char *, uint32_t) {}

int RecorderCommand(const std::string &cmd, uint32_t uiId, const std::string &id, std::istringstream &in) {
    if (cmd == "nvr") {
        const stru_NQ_NVR_SUBDEV_NODE *pstruSub = NQ_GetSubDeviceInfo(id.c_str());
        Print("nvr " + id + " " + (pstruSub != nullptr && pstruSub->DID[0] != '\0' ? pstruSub->DID : "-") + " " +
              std::to_string(pstruSub != nullptr ? pstruSub->State : -1) + " cam " +
              (NQ_GetCameraInfo(id.c_str(), 0) != nullptr ? "1" : "0") + " count " +
              std::to_string(NQ_GetCameraCnt(id.c_str())) + " iot " +
              (NQ_GetInnerIotInfo(id.c_str()) != nullptr ? "1" : "0"));
        return 0;
    }
    if (cmd == "subinfos") {
        stru_QUIL_LIST *pstruList = NQ_GetSubDeviceInfos(id.c_str());
        std::string count = pstruList != nullptr ? std::to_string(CountOf(pstruList)) : "none";
        int iRelease = NQ_ReleaseSubDeviceInfos(pstruList);
        Print("subinfos " + id + " " + count + " release " + std::to_string(iRelease) + " null " +
              std::to_string(NQ_ReleaseSubDeviceInfos(nullptr)));
        return 0;
    }
    if (cmd == "unbindnvr") {
        return NQ_UnbindNVRChannel(uiId, id.c_str());
    }
    if (cmd == "timer") {
        str_nq_timepolicy_node policy = {};
        std::string name;
        in >> policy.PolicyID >> name;
        policy.OpenFlag = 1;
        policy.Week = 0x7F;
        policy.EndTime = 3600;
        std::snprintf(policy.PolicyName, sizeof(policy.PolicyName), "%s", name.c_str());
        return NQ_SetTimerPolicy(uiId, id.c_str(), &policy);
    }
    if (cmd == "timers") {
        std::string line = "timers " + id;
        stru_QUIL_LIST *pstruList = NQ_GetTimerPolicyList(id.c_str());
        stru_QUIL_LIST_ITER it;
        for (auto *p = pstruList != nullptr ? static_cast<str_nq_timepolicy_node *>(Quil_ListLoopHead(pstruList, &it))
                                            : nullptr;
             p != nullptr; p = static_cast<str_nq_timepolicy_node *>(Quil_ListLoopNext(pstruList, &it))) {
            if (p->uiUsed != 0) {
                line += " " + std::to_string(p->PolicyID) + ":" + p->PolicyName;
            }
        }
        Print(line);
        return 0;
    }
    if (cmd == "alarm") {
        stru_NQ_AlarmPolicy_Node policy = {};
        std::string name;
        in >> policy.PolicyID >> name;
        policy.uiUsed = 1;
        policy.OpenFlag = 1;
        policy.AIIoTType = 1000;
        std::snprintf(policy.PolicyName, sizeof(policy.PolicyName), "%s", name.c_str());
        return NQ_SetAlarmPolicy(uiId, id.c_str(), &policy);
    }
    if (cmd == "alarms") {
        std::string line = "alarms " + id;
        stru_QUIL_LIST *pstruList = NQ_GetAlarmPolicyList(id.c_str());
        stru_QUIL_LIST_ITER it;
        for (auto *p = pstruList != nullptr
                           ? static_cast<stru_NQ_AlarmPolicy_Node *>(Quil_ListLoopHead(pstruList, &it))
                           : nullptr;
             p != nullptr; p = static_cast<stru_NQ_AlarmPolicy_Node *>(Quil_ListLoopNext(pstruList, &it))) {
            if (p->uiUsed != 0) {
                line += " " + std::to_string(p->PolicyID) + ":" + p->PolicyName;
            }
        }
        Print(line);
        return 0;
    }
    if (cmd == "ignoreprompt") {
        return NQ_SetNVRIngnorePrompt(uiId, id.c_str(), 1);
    }
    if (cmd == "devname") {
        std::string name;
        in >> name;
        return NQ_SetPeerDevName(uiId, id.c_str(), name.c_str());
    }
    if (cmd == "subname") {
        const stru_NQ_NVR_SUBDEV_NODE *pstruSub = NQ_GetSubDeviceInfo(id.c_str());
        Print("subname " + id + " " + (pstruSub != nullptr ? pstruSub->DevName : "-"));
        return 0;
    }
    if (cmd == "inprop") {
        uint32_t uiType = 0, uiIot = 0;
        std::string prop;
        in >> uiType >> uiIot >> prop;
        return NQ_SetPeerInIotProp(uiId, id.c_str(), uiType, uiIot, prop.c_str());
    }
    if (cmd == "storage") {
        const stru_NQ_STORAGE_INFO *pstruStorage = NQ_GetPeerStorage(id.c_str());
        Print("storage " + id + " " +
              (pstruStorage == nullptr ? std::string("none")
                                       : std::to_string(pstruStorage->Mode) + " " +
                                             std::to_string(pstruStorage->pstruItems != nullptr
                                                                ? CountOf(pstruStorage->pstruItems)
                                                                : 0)));
        return 0;
    }
    return -100;
}

void RunCommands() {
    std::string line;
    while (!g_bStop && std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string cmd, did;
        uint32_t uiId = 0;
        in >> cmd >> uiId >> did;
        int iRet = -100;
        if (cmd == "iotbuss") {
            uint32_t uiType = 0, uiIot = 0;
            std::string buss;
            in >> uiType >> uiIot >> buss;
            iRet = NQ_SetPeerInIotBuss(uiId, did.c_str(), uiType, uiIot, buss.c_str());
        } else if (cmd == "wake") {
            iRet = NQ_SetLowPowerDevAwake(uiId, did.c_str());
        } else if (cmd == "gb") {
            std::string pswd;
            in >> pswd;
            stru_ST_NQ_GB_CONFIG gb = {};
            std::snprintf(gb.RemotePswd, sizeof(gb.RemotePswd), "%s", pswd.c_str());
            iRet = NQ_SetGBCfgInfo(uiId, did.c_str(), &gb);
        } else if (cmd == "camstatus") {
            int iCam = 0, iStatus = 0;
            in >> iCam >> iStatus;
            iRet = NQ_SetPeerCamStatus(uiId, did.c_str(), iCam, iStatus);
        } else if (cmd == "caminfo") {
            // "caminfo <id> <did> <camera>": prints "caminfo <did> <camera> <CamStatus>" or "caminfo <did> none".
            int iCam = 0;
            in >> iCam;
            const stru_CFG_CAMERA_NODE *pstruCam = NQ_GetCameraInfo(did.c_str(), iCam);
            Print(pstruCam == nullptr ? "caminfo " + did + " none"
                                      : "caminfo " + did + " " + std::to_string(iCam) + " " +
                                            std::to_string(pstruCam->CamStatus));
            iRet = pstruCam == nullptr ? -1 : 0;
        } else if (cmd == "wifi") {
            std::string ssid, pswd;
            in >> ssid >> pswd;
            iRet = NQ_SetPeerWifi(uiId, did.c_str(), ssid.c_str(), pswd.c_str());
        } else if (cmd == "appass") {
            std::string pswd;
            in >> pswd;
            iRet = NQ_SetPeerAPPassWd(uiId, did.c_str(), pswd.c_str());
        } else if (cmd == "bindnvr") {
            // "bindnvr <id> <did> <channel> <sub did> <user> <password>": one channel.
            stru_NQ_NVR_BIND_NODE node = {};
            std::string sub, user, pswd;
            in >> node.ChannelNum >> sub >> user >> pswd;
            std::snprintf(node.SubDID, sizeof(node.SubDID), "%s", sub.c_str());
            std::snprintf(node.UserName, sizeof(node.UserName), "%s", user.c_str());
            std::snprintf(node.Passwd, sizeof(node.Passwd), "%s", pswd.c_str());
            stru_QUIL_LIST list = {};
            auto *link = reinterpret_cast<stru_QUIL_LIST_NODE *>(&node.struNode);
            Quil_list_NodeInit(link, &node);
            Quil_List_NodeAddTail(&list, link);
            iRet = NQ_BindNVRChannels(uiId, did.c_str(), &list);
        } else if (cmd == "quit") {
            break;
        } else {
            iRet = RecorderCommand(cmd, uiId, did, in);
        }
        Print("sent " + std::to_string(uiId) + " " + std::to_string(iRet));
    }
    g_bStop = true;
}

}  // namespace

int main(int argc, char **argv) {
    std::string work, sign, ca, token;
    int iSeconds = 60;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string opt = argv[i];
        const std::string val = argv[i + 1];
        if (opt == "--work") {
            work = val;
        } else if (opt == "--sign") {
            sign = val;
        } else if (opt == "--ca") {
            ca = val;
        } else if (opt == "--token") {
            token = val;
        } else if (opt == "--seconds") {
            iSeconds = std::atoi(val.c_str());
        }
    }
    if (work.empty() || sign.empty() || token.empty()) {
        std::fprintf(stderr, "usage: nimbal-cmd-probe --work DIR --sign HOST[:PORT] --ca CA.pem --token TOKEN\n");
        return 2;
    }
    signal(SIGTERM, OnSignal);
    signal(SIGINT, OnSignal);
    if (NQ_SetCaFile(ca.c_str()) != 0 || NQ_Init(work.c_str(), work.c_str()) != 0) {
        std::fprintf(stderr, "nimbal-cmd-probe: the SDK did not initialise\n");
        return 1;
    }
    NQ_SetSeverStatus(OnStatus);
    NQ_SetDeviceCommonRspFun(OnCommon);
    NQ_SetSubDevStatusChangedCb(OnSubState);
    NQ_SetDeviceCfgChangeCbFunc(OnCfgChange);
    NQ_SetBindSubDevRspFun(OnBindRsp);
    // The slot's status report reaches the recorder manager only while the application listens for it.
    NQ_SetDeviceStatusCbFunc(OnDeviceStatus, 0);
    NQ_SetAuthInfo("probe-company", "probe-app");
    NQ_SetLocalSignAddr(sign.c_str());
    NQ_SetUserLoginInfByQrcode(token.c_str(), "probe-user");
    NQ_SetNetStatus(2);
    if (NQ_Start() != 0) {
        std::fprintf(stderr, "nimbal-cmd-probe: the SDK did not start\n");
        NQ_Destroy();
        return 1;
    }
    std::thread reader(RunCommands);
    reader.detach();  // a blocked read of stdin must not hold the exit
    for (int i = 0; i < iSeconds * 10 && !g_bStop; ++i) {
        usleep(100 * 1000);
    }
    usleep(300 * 1000);  // answers already queued still reach their callbacks
    NQ_Stop();
    NQ_Destroy();
    NQ_SetSeverStatus(nullptr);
    return 0;
}
