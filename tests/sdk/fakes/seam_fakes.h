// Recording fakes for the SDK's seams, transport steps and life-cycle modules, and a log capture. Tests install
// them, drive the code under test and compare the recorded calls. Nothing here ships in libnimbal.
#ifndef SEAM_FAKES_H
#define SEAM_FAKES_H

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "account/account_seam.h"
#include "cfg/devcfg_seam.h"
#include "event/event_seam.h"
#include "transport/tras_base.h"

namespace nqfake {

// Every fake appends "Name(arg,arg,...)" here, in call order, from any thread.
class Recorder {
public:
    void Add(const std::string &call);
    std::vector<std::string> Take();  // returns and clears
    std::vector<std::string> Peek();
    size_t Count(const std::string &prefix);  // calls that start with prefix
    void Clear();

private:
    std::mutex m_mutex;
    std::vector<std::string> m_calls;
};
Recorder &Calls();

// What the fakes answer. Reset by InstallSeams.
struct State {
    // server link
    int iLinkStatus = 5;
    bool bLinkAuthorised = false;
    int iLinkSendResult = 8;
    std::vector<std::string> linkBodies;  // bodies given to TrasLink_SendMsg / SendUnAuthMsg
    // peers: known device ids -> send result; a device in withOldSlot has a legacy slot
    std::map<std::string, int> peers;
    std::set<std::string> withOldSlot;
    int iNetType = 1;
    int64_t llLastProxyTime = 0;
    std::vector<std::vector<uint8_t>> iovParts;  // parts of the last Tras_SlotSendIov
    // account side
    bool bLinkAddrKnown = false;
    stru_CFG_LINK_ADDR struLinkAddr = {};
    stru_CFG_LINK_ENC struLinkEnc = {};
    std::string signAddr;
    std::string cachePath;
    std::string userId;
    std::string userToken;
    int iAccountType = 0;
    bool bSignedIn = false;
    uint32_t uiNextReqId = 1000;
    std::string country;
    std::string openId;       // outside-provider account id (account types 20 and 21)
    std::string accessToken;  // the provider's access token
    // Cfg_SetLinkSvrAddr also stores into struLinkAddr (and makes it known), as the cfg task does
    // device configuration: device id -> {awake ability, old flag}
    std::map<std::string, std::pair<uint8_t, int>> devices;
    // event and disk
    int iDiskResult = 0;
    // the store as the command client sees it: a device with a view has a node; store changes are recorded as
    // "Cfg_<name>(did,args...)" and succeed for such devices
    std::map<std::string, stru_CFG_DEV_VIEW> devViews;
    std::map<std::string, int> presence;  // peers without an entry are online (1)
    int iCustomDataResult = 5;
    // what the event task took: dates of calendar answers, events of list answers
    std::vector<std::string> eventDates;
    std::vector<stru_EVENT_NODE> events;
    int iEventResult = 0;  // result of the event task's slots and of Event_PushMsg
    // device nodes made through Cfg_FindAndCreatPeerDevNode (device type, AwakeAbility, sync state), and devices
    // that get none
    std::map<std::string, stru_DEVCFG_NODE_VIEW> devNodes;
    std::set<std::string> noNode;
    // the recorder manager builds no channel policy object (its builders give NULL)
    bool bNoChannelPolicy = false;
};
State &GetState();

// Fills every seam (link, peers, account, cfg task, device configuration, media, event) with recording fakes and
// resets the state; RemoveSeams empties them again.
void InstallSeams();
void RemoveSeams();

// Fills every transport step with a recorder ("step:<name>"); the send steps report nothing sent unless told.
struct StepAnswers {
    uint32_t uiP2PSent = 0;
    int iStreamSent = 0;
    int iOldSlotSent = 0;  // 1: every legacy send step resets the counter
    int iLinkSuspended = 0;
};
StepAnswers &GetStepAnswers();
void InstallSteps();
void RemoveSteps();

// Records the waits of the loops instead of waiting ("sleep:<ms>", "select:<ms>"); select answers selectResult.
void InstallWaits(int selectResult = 0);
void RemoveWaits();

// Registers a recording fake for every module of the life-cycle table ("init:<name>", "start:<name>", ...); a
// module named in failStart fails its next start once. RestoreModules puts the real transport back.
void InstallModules(const std::set<std::string> &failStart = {});
void RestoreModules();

// Collects every log line while alive.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    std::vector<std::string> Lines();
    bool Contains(const std::string &text);
    size_t CountOf(const std::string &text);
    void Clear();

private:
    static void Sink(void *pvUser, int iLevel, const char *pcLine);
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

}  // namespace nqfake

#endif  // SEAM_FAKES_H
