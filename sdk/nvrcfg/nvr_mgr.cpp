// Recorder channel configuration manager: containers and channel configurations, their files, the update thread
// and the entry points the transport, the device store and the command client reach through the seam.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

#include "cfg/cfg_item_util.h"
#include "cfg/cfg_store.h"
#include "nvrcfg/nvr_internal.h"
#include "nvrcfg/nvrcfg_seam.h"
#include "transport/nq_core.h"

using namespace cfgitem;

namespace nvr {

namespace {

// Created by the first ModuleInit and kept through ModuleDestroy; a later init finds it and uses
// it again. It is recursive, so one thread may take it twice.
QUIL_MUTEX g_hMutex = nullptr;
std::string g_root;  // "<work>/config"
// Unloaded containers stay in here with uiUsed 0 and are taken again by FindOrCreateContainer;
// they are deleted in ModuleDestroy.
std::vector<Container *> g_containers;
// Owns the queued messages. Whoever pops one frees it with FreeMsg.
QUIL_MSGQUEUE g_hQueue = nullptr;
// Gates both ends of the queue: Post refuses messages while it is false, and UpdateLoop ends when
// it turns false.
std::atomic<bool> g_bRunning{false};
std::atomic<bool> g_bInit{false};
QUIL_THREAD g_hUpdate = nullptr;
// Above 0 while the update thread works on a popped message. An empty queue alone doesn't tell
// NvrCfg_TestDrain that the last message is done.
std::atomic<int> g_iHandling{0};

enum : uint16_t {
    MSG_LOAD = 0,
    MSG_UNLOAD = 1,
    MSG_STATUS = 2,
    MSG_SUBDEVS = 3,
    MSG_ANSWER = 4,
    MSG_CHANNELS = 5,
    MSG_SUBSTATE = 6
};

// One layout for all message types. NewMsg zeroes it, so fields a type doesn't use read as 0 or
// null. The message owns pstruBody.
struct Msg {
    uint16_t usType;
    char acDid[64];
    int32_t iStatus;
    int32_t iChannel;
    uint32_t uiKind;
    uint32_t uiReqId;
    int32_t iCode;
    int32_t iState;
    // 0 means that no offline time was given; HandleSubState then leaves the stored one alone.
    uint64_t ullTime;
    ST_KESTA_JSON *pstruBody;
};

// Releases a message with its body. It takes null, so the pop loops can pass on what they got.
void FreeMsg(Msg *m) {
    if (m != nullptr) {
        Kesta_Json_Delete(m->pstruBody);
        free(m);
    }
}

// Makes an independent copy by printing the value and parsing the text again. A message is handled
// later on another thread, so it can't lean on the tree its sender holds. Null comes back for null
// input and when a step fails.
ST_KESTA_JSON *CopyJson(const ST_KESTA_JSON *j) {
    if (j == nullptr) {
        return nullptr;
    }
    char *pc = Kesta_Json_Print(j);
    ST_KESTA_JSON *c = pc != nullptr ? Kesta_Json_ParseWithLength(pc, strlen(pc)) : nullptr;
    Kesta_Json_DePrint(pc);
    return c;
}

// Null when memory runs out. Post turns that into -1, so callers need a check only before they
// fill in further fields.
Msg *NewMsg(uint16_t usType, const char *pcDid) {
    auto *m = static_cast<Msg *>(calloc(1, sizeof(Msg)));
    if (m != nullptr) {
        m->usType = usType;
        CopyText(m->acDid, sizeof(m->acDid), pcDid);
    }
    return m;
}

// Queues a message for the update thread; -1 when it does not run or the queue is full (the message is freed).
int Post(Msg *m) {
    if (m == nullptr) {
        return -1;
    }
    // Post takes the message over in any case: on failure it is freed here, and the caller must
    // not touch it again.
    if (!g_bRunning || g_hQueue == nullptr || Quil_MsgQueuePush(g_hQueue, m) != 0) {
        FreeMsg(m);
        return -1;
    }
    return 0;
}

// A line that prints an answer member, masked.
void LogMember(const char *pcFunc, int iLine, const char *pcFormat, int iChannel, const ST_KESTA_JSON *j) {
    char *pcText = j != nullptr ? Kesta_Json_Print(j) : nullptr;
    char *pcMasked = pcText != nullptr ? Quil_LogMaskJsonAlloc(pcText) : nullptr;
    Quil_LogPrintf(pcFunc, iLine, "nvr_cfg", QUIL_LOG_INFO, pcFormat, iChannel, pcMasked != nullptr ? pcMasked : "");
    free(pcMasked);
    Kesta_Json_DePrint(pcText);
}

// The two device types handled as recorders. Status changes of other types are dropped, and
// PostKnownRecorders passes those devices by.
bool IsRecorderType(uint32_t uiType) { return uiType == 4 || uiType == 3103; }

// What the device store holds of a recorder, copied under its node mutex.
struct StoreView {
    bool bFound = false;
    uint32_t uiDevType = 0;
    uint32_t uiMaxChans = 0;
    std::vector<std::pair<int, std::string>> channels;  // in-use entries with a sub-device DID
};

// Takes a snapshot of the store's node so that callers can work on it under the manager mutex
// without holding the node's mutex as well. bFound stays false when the store has no such device.
StoreView ReadStore(const char *pcDid) {
    StoreView v;
    stru_CFG_PEERDEV_NODE *n = Cfg_FindPeerDevNode(pcDid);
    if (n == nullptr) {
        return v;
    }
    Quil_MutexLock(n->hMutex);
    v.bFound = true;
    v.uiDevType = n->struDevInfo.DevType;
    // A zero or negative channel limit becomes 0, so the cast can't turn it into a huge count.
    v.uiMaxChans = n->struChannel.MaxChans > 0 ? static_cast<uint32_t>(n->struChannel.MaxChans) : 0;
    CFG_ITEM_FOR_EACH(stru_CFG_CHANNEL_NODE, c, &n->struChannel.struChannelList) {
        // In-use entries are taken even when their DevID is empty; callers that need a bound
        // channel test the text themselves.
        if (c->uiUsed != 0) {
            char acSub[32];
            CopyText(acSub, sizeof(acSub), c->DevID);
            v.channels.emplace_back(c->ChanID, acSub);
        }
    }
    Quil_MutexUnLock(n->hMutex);
    return v;
}

// Gives "<root>/<did>/chs", or "" for a refused DID, before init has set the root, and for a path
// of 256 characters or more. The DID is checked before it becomes part of a path, which matters
// doubly as HandleUnload deletes this folder with all its content.
std::string RecorderDir(const char *pcDid) {
    namespace fs = std::filesystem;
    if (DidValid(pcDid) != 0 || g_root.empty()) {
        return "";
    }
    std::string s = (fs::path(g_root) / pcDid / "chs").string();
    return s.size() < 256 ? s : "";
}

// The channel's folder below the recorder's, so channel 3 lives in "<root>/<did>/chs/3". It passes
// on the "" of RecorderDir and refuses a negative channel.
std::string ChannelDir(const char *pcDid, int iChannel) {
    std::string d = RecorderDir(pcDid);
    if (d.empty() || iChannel < 0) {
        return "";
    }
    std::string s = (std::filesystem::path(d) / std::to_string(iChannel)).string();
    return s.size() < 256 ? s : "";
}

int MakeDir(const std::string &s) { return Quil_DirMake(s.c_str(), 0700); }

// Makes the levels from the root down, since a folder needs its parent. Just the last result is
// returned; a failure further up shows there.
int MakeRecorderDir(const char *pcDid) {
    std::string d = RecorderDir(pcDid);
    if (d.empty()) {
        return -1;
    }
    MakeDir(g_root);
    MakeDir((std::filesystem::path(g_root) / pcDid).string());
    return MakeDir(d);
}

// The load of one configuration from its file; a missing one is made empty first.
void LoadFromFile(Config *c) {
    // Takes null, so callers can hand in the result of a find-or-create call unchecked.
    if (c == nullptr || c->path.empty()) {
        return;
    }
    if (!Quil_FileExists(c->path.c_str())) {
        NVR_LOG(QUIL_LOG_INFO, "Create config %s", c->path.c_str());
        // The new file is empty, so the LoadConfig below returns -1 for it and the record keeps
        // its present content. That is the normal course for a channel seen for the first time.
        Quil_FileSave(c->path.c_str(), "", 0);
    }
    int iRet = LoadConfig(c);
    NVR_LOG(QUIL_LOG_INFO, "Load %s config ret: %d", c->path.c_str(), iRet);
}

}  // namespace

// ---- small shared pieces ----

void Lock() { Quil_MutexLock(g_hMutex); }
void Unlock() { Quil_MutexUnLock(g_hMutex); }
bool Running() { return g_bRunning; }

// Returns 0 for a usable DID, not true, so the callers compare with 0. The path functions build on
// this test.
int DidValid(const char *pcDid) {
    if (pcDid == nullptr || Quil_IdCheck(QUIL_ID_DEVICE, pcDid) != 0 || strcmp(pcDid, "00000000") == 0) {
        return -1;
    }
    return 0;
}

// Hands out the collected notices, sub-device states before configuration changes. Call it after
// the Guard is gone: the callbacks may take their time or call back into the manager. The lists
// are cleared, so a second call sends nothing twice.
void Notices::Run() {
    for (auto &s : subState) {
        NVR_LOG(QUIL_LOG_INFO, "Subdev[%s-%d] state change to %d", did.c_str(), s.first, s.second);
        Cfg_NotifySubDevStatus(did.c_str(), s.first, s.second);
    }
    for (auto &c : cfgChange) {
        char acId[48];
        // Configuration listeners get one id text made of the DID and the channel, while the state
        // callback takes the two apart.
        NQ_ConcatPeerDid(acId, sizeof(acId), did.c_str(), c.first);
        Cfg_NotifyCfgChange(acId, c.second);
    }
    subState.clear();
    cfgChange.clear();
}

// Reads the binding from the device store under the node's mutex. "" stands for an unknown device,
// an unknown channel and an unbound one alike; callers treat the three the same way.
std::string StoreSubDid(const char *pcDid, int iChannel) {
    stru_CFG_PEERDEV_NODE *n = Cfg_FindPeerDevNode(pcDid);
    if (n == nullptr) {
        return "";
    }
    std::string s;
    Quil_MutexLock(n->hMutex);
    CFG_ITEM_FOR_EACH(stru_CFG_CHANNEL_NODE, c, &n->struChannel.struChannelList) {
        if (c->uiUsed != 0 && c->ChanID == iChannel) {
            char acSub[32];
            CopyText(acSub, sizeof(acSub), c->DevID);
            s = acSub;
        }
    }
    Quil_MutexUnLock(n->hMutex);
    return s;
}

// Skips containers of unloaded recorders and compares at most 32 characters, which is what acDid
// holds beside its terminator.
Container *FindContainer(const char *pcDid) {
    if (pcDid == nullptr) {
        return nullptr;
    }
    for (Container *p : g_containers) {
        if (p->uiUsed != 0 && strncmp(p->acDid, pcDid, 32) == 0) {
            return p;
        }
    }
    return nullptr;
}

// Looks in four places, cheapest and best fitting first: the container in use, the recorder's own
// unloaded one, any other unloaded one, and last a new one. Null means a refused DID or no memory.
Container *FindOrCreateContainer(const char *pcDid) {
    if (DidValid(pcDid) != 0) {
        return nullptr;
    }
    if (Container *p = FindContainer(pcDid)) {
        return p;
    }
    // A recorder that comes back gets its old container, and with it the configuration records
    // made for the same channels.
    for (Container *p : g_containers) {
        if (p->uiUsed == 0 && strncmp(p->acDid, pcDid, 32) == 0) {
            p->uiUsed = 1;
            return p;
        }
    }
    for (Container *p : g_containers) {
        if (p->uiUsed == 0) {
            // Another recorder's container: its configurations and cache entries were reset when it was unloaded.
            for (Config *c : p->configs) {
                // The records stay in the list as spares. TakeConfig picks them up by channel and
                // kind and gives them a path below the new recorder's folder.
                c->uiUsed = 0;
            }
            for (CacheEntry *e : p->cache) {
                e->uiUsed = 0;
            }
            p->channels.clear();
            CopyText(p->acDid, sizeof(p->acDid), pcDid);
            p->iStatus = 0;
            p->iLoading = 0;
            p->uiUsed = 1;
            return p;
        }
    }
    auto *p = new (std::nothrow) Container{};
    if (p == nullptr) {
        return nullptr;
    }
    CopyText(p->acDid, sizeof(p->acDid), pcDid);
    p->uiUsed = 1;
    g_containers.push_back(p);
    return p;
}

// A configuration is identified by its channel and kind within the container. A null container
// gives null, which lets callers chain it with FindContainer.
Config *FindConfig(Container *pc, int iChannel, uint32_t uiKind) {
    if (pc == nullptr) {
        return nullptr;
    }
    for (Config *c : pc->configs) {
        if (c->uiUsed != 0 && c->iChannel == iChannel && c->uiKind == uiKind) {
            return c;
        }
    }
    return nullptr;
}

namespace {
// The pointer leads into the channels vector and is lost as soon as an entry is added; look it up
// again after a push_back.
ChannelEntry *FindChannelEntry(Container *pc, int iChannel) {
    for (ChannelEntry &e : pc->channels) {
        if (e.uiUsed != 0 && e.iChannel == iChannel) {
            return &e;
        }
    }
    return nullptr;
}

// Finds or makes the configuration without the binding check.
Config *TakeConfig(Container *pc, int iChannel, uint32_t uiKind) {
    // The kind is checked by way of its file name: a kind without a file can't be stored and gets
    // no record.
    const char *pcFile = KindFile(uiKind);
    if (pcFile == nullptr) {
        NVR_LOG(QUIL_LOG_ERR, "Unsupported config type: %x", uiKind);
        return nullptr;
    }
    if (Config *c = FindConfig(pc, iChannel, uiKind)) {
        return c;
    }
    std::string dir = ChannelDir(pc->acDid, iChannel);
    // Paths and folders come before the record, so a failure here leaves no half-made
    // configuration in the list.
    if (dir.empty() || MakeRecorderDir(pc->acDid) != 0) {
        return nullptr;
    }
    MakeDir(dir);
    std::string path = (std::filesystem::path(dir) / pcFile).string();
    if (path.size() >= 256) {
        return nullptr;
    }
    Config *c = nullptr;
    // A record that was given up is taken again for the same channel and kind. Its policy list
    // keeps its address, which readers without the lock may still hold.
    for (Config *x : pc->configs) {
        if (x->uiUsed == 0 && x->iChannel == iChannel && x->uiKind == uiKind) {
            c = x;
            break;
        }
    }
    if (c == nullptr) {
        c = new (std::nothrow) Config{};
        if (c == nullptr) {
            NVR_LOG(QUIL_LOG_INFO, "Create channel[%d] config[%x] %p", iChannel, uiKind, static_cast<void *>(c));
            return nullptr;
        }
        c->iChannel = iChannel;
        c->uiKind = uiKind;
        // The sub-device record carries its channel number from the start, before an answer has
        // filled it.
        c->dev.struSub.ChannelNum = iChannel;
        pc->configs.push_back(c);
    }
    // Set on reused records too: the container may have served another recorder, whose path would
    // still be in there.
    c->path = path;
    c->uiUsed = 1;
    NVR_LOG(QUIL_LOG_INFO, "Create channel[%d] config[%x] %p", iChannel, uiKind, static_cast<void *>(c));
    return c;
}
}  // namespace

// Adds the binding check to TakeConfig. Channel 0 stands for the recorder itself and needs no
// binding. For other channels the DID comes from pcBoundSubDid or, when that is null, from the
// container's own entry; an empty one refuses the configuration.
Config *FindOrCreateConfigLocked(Container *pc, int iChannel, uint32_t uiKind, const char *pcBoundSubDid) {
    if (pc == nullptr || iChannel < 0) {
        return nullptr;
    }
    if (iChannel != 0) {
        ChannelEntry *e = FindChannelEntry(pc, iChannel);
        const char *pcSub = pcBoundSubDid != nullptr ? pcBoundSubDid : (e != nullptr ? e->acSubDid : "");
        if (pcSub[0] == '\0') {
            NVR_LOG(QUIL_LOG_ERR, "%s channel[%d] unbind for config[%x]", pc->acDid, iChannel, uiKind);
            return nullptr;
        }
        // The store may know a binding before HandleChannels has seen it. The entry is then made
        // here, so that later calls without a DID, such as those that apply answers, find the
        // channel bound.
        if (pcBoundSubDid != nullptr && e == nullptr) {
            pc->channels.push_back(ChannelEntry{1, iChannel, {}});
            e = &pc->channels.back();
        }
        if (pcBoundSubDid != nullptr) {
            CopyText(e->acSubDid, sizeof(e->acSubDid), pcBoundSubDid);
        }
    }
    return TakeConfig(pc, iChannel, uiKind);
}

// Null doubles as the test for an unsupported kind, in TakeConfig and in AddTaskEntry. Kind 0 has
// no file and needs its own check there.
const char *KindFile(uint32_t uiKind) {
    switch (uiKind) {
        case kKindDevice:
            return "devcfg.db";
        case kKindLinkage:
            return "linkagecfg.db";
        case kKindAbility:
            return "devabilitycfg.db";
        case kKindProp:
            return "devpropcfg.db";
        case kKindTime:
            return "timecfg.db";
        default:
            return nullptr;
    }
}

// Builds the file form, which the caller has to delete. Nodes no longer in use are left out.
// "Sign" is written for the two policy kinds but not for abilities and properties: after a fresh
// load their signature is 0, so the first answer with a nonzero one is applied in full.
ST_KESTA_JSON *ConfigToJson(const Config *c) {
    switch (c->uiKind) {
        case kKindDevice:
            return DeviceToJson(&c->dev);
        case kKindAbility: {
            ST_KESTA_JSON *o = Kesta_Json_CreateObject();
            AddI32(o, "ChannelNum", c->iChannel);
            ST_KESTA_JSON *a = AddArray(o, "Abilities");
            for (const AbilityNode *p : c->abilities) {
                if (p->uiUsed != 0) {
                    Kesta_Json_AddItemToArray(a, AbilityToJson(p));
                }
            }
            return o;
        }
        case kKindProp: {
            ST_KESTA_JSON *o = Kesta_Json_CreateObject();
            AddI32(o, "ChannelNum", c->iChannel);
            ST_KESTA_JSON *a = AddArray(o, "Props");
            for (const PropNode *p : c->props) {
                if (p->uiUsed != 0) {
                    Kesta_Json_AddItemToArray(a, PropToJson(p));
                }
            }
            return o;
        }
        case kKindTime:
        case kKindLinkage: {
            ST_KESTA_JSON *o = Kesta_Json_CreateObject();
            AddU32(o, "Sign", c->uiSign);
            AddI32(o, "ChannelNum", c->iChannel);
            ST_KESTA_JSON *a = AddArray(o, "Policys");
            // The list is just walked here, so dropping const changes nothing in the
            // configuration.
            auto *l = const_cast<stru_QUIL_LIST *>(&c->struPolicies);
            if (c->uiKind == kKindTime) {
                CFG_ITEM_FOR_EACH(str_nq_timepolicy_node, p, l) {
                    if (p->uiUsed != 0) {
                        Kesta_Json_AddItemToArray(a, TimePolicyToJson(p));
                    }
                }
            } else {
                CFG_ITEM_FOR_EACH(stru_NQ_AlarmPolicy_Node, p, l) {
                    if (p->uiUsed != 0) {
                        Kesta_Json_AddItemToArray(a, LinkagePolicyToJson(p, c->iChannel));
                    }
                }
            }
            return o;
        }
        default:
            return nullptr;
    }
}

// Reads a file text into an existing configuration; c->uiKind, not the JSON, decides how. Items
// are matched to present nodes by key or policy id, and nodes the text doesn't name stay. -1 means
// that the text is no object or the kind is unknown.
int ConfigFromJson(Config *c, const ST_KESTA_JSON *o) {
    if (!IsObject(o)) {
        return -1;
    }
    switch (c->uiKind) {
        case kKindDevice:
            // A load from the file has nobody to tell about changed fields, hence the null.
            return DeviceFromJson(&c->dev, o, nullptr);
        case kKindAbility:
            CFG_ITEM_FOR_ARRAY(e, o, "Abilities") {
                if (AbilityNode *p = FindOrCreateAbilityNode(&c->abilities, ReadKey(e))) {
                    AbilityFromJson(p, e);
                }
            }
            return 0;
        case kKindProp:
            CFG_ITEM_FOR_ARRAY(e, o, "Props") {
                if (PropNode *p = FindOrCreatePropNode(&c->props, ReadKey(e))) {
                    p->iOpenFlag = I32(e, "OpenFlag");
                    PropFromJson(p, Member(e, "Prop"));
                }
            }
            return 0;
        case kKindTime:
        case kKindLinkage:
            c->uiSign = U32(o, "Sign");
            CFG_ITEM_FOR_ARRAY(e, o, "Policys") {
                bool bOk = false;
                uint32_t uiId = U32(e, "PolicyID", &bOk);
                if (!bOk) {
                    continue;
                }
                if (c->uiKind == kKindTime) {
                    if (str_nq_timepolicy_node *p = FindOrCreateTimePolicy(&c->struPolicies, uiId)) {
                        // Loading over a policy that already has actions must not add to them, so
                        // the reading is framed by mark and sweep as in UpdateTimePolicy.
                        MarkTimeActions(p);
                        TimePolicyFromJson(p, e);
                        SweepTimeActions(p);
                    }
                } else if (stru_NQ_AlarmPolicy_Node *p = FindOrCreateLinkagePolicy(&c->struPolicies, uiId)) {
                    MarkLinkageEvents(p);
                    LinkagePolicyFromJson(p, e);
                    SweepLinkageEvents(p);
                }
            }
            return 0;
        default:
            return -1;
    }
}

// Empties a configuration but unlinks and frees none of its nodes, because the client library may
// be reading them. Channel, kind and path stay. uiUsed is left to the callers, which clear it
// right after.
void ConfigReset(Config *c) {
    c->uiSign = 0;
    DeviceReset(&c->dev);
    for (AbilityNode *p : c->abilities) {
        AbilityReset(p);
        p->uiUsed = 0;
    }
    for (PropNode *p : c->props) {
        PropReset(p);
        p->uiUsed = 0;
    }
    // struPolicies holds a different record type for each policy kind, so the kind has to choose
    // the function; the wrong one would read the nodes with a foreign layout.
    if (c->uiKind == kKindTime) {
        ResetTimePolicies(&c->struPolicies);
    } else if (c->uiKind == kKindLinkage) {
        ResetLinkagePolicies(&c->struPolicies);
    }
}

// Frees the nodes and the configuration for good, unlike ConfigReset. It is meant for
// ModuleDestroy, when no reader is left.
void ConfigFree(Config *c) {
    for (AbilityNode *p : c->abilities) {
        FreeAbility(p);
    }
    for (PropNode *p : c->props) {
        FreeProp(p);
    }
    if (c->uiKind == kKindTime) {
        FreeTimePolicies(&c->struPolicies);
    } else if (c->uiKind == kKindLinkage) {
        FreeLinkagePolicies(&c->struPolicies);
    }
    delete c;
}

// Writes the whole configuration over its file, so a change to one node costs a full rewrite;
// callers check first whether something changed where that is cheap to tell. -1 means no path or
// no text, otherwise the result of the save is returned.
int StoreConfig(Config *c) {
    if (c == nullptr || c->path.empty()) {
        return -1;
    }
    ST_KESTA_JSON *o = ConfigToJson(c);
    char *pcText = o != nullptr ? Kesta_Json_Print(o) : nullptr;
    Kesta_Json_Delete(o);
    if (pcText == nullptr) {
        return -1;
    }
    // The file gets the text itself; masking applies to the log line below.
    int iRet = Quil_FileSave(c->path.c_str(), pcText, static_cast<uint32_t>(strlen(pcText)));
    char *pcMasked = Quil_LogMaskJsonAlloc(pcText);
    NVR_LOG(QUIL_LOG_INFO, "%s  store config: %s", c->path.c_str(), pcMasked != nullptr ? pcMasked : "");
    free(pcMasked);
    Kesta_Json_DePrint(pcText);
    return iRet;
}

// Reads the file into the record. An empty file, as LoadFromFile makes it, counts as a failed load
// with -1 and leaves the record alone.
int LoadConfig(Config *c) {
    char *pcText = nullptr;
    int iLen = Quil_FileLoad(c->path.c_str(), &pcText);
    if (iLen <= 0) {
        free(pcText);
        return -1;
    }
    char *pcMasked = Quil_LogMaskJsonAlloc(pcText);
    NVR_LOG(QUIL_LOG_INFO, "Load %s file: %s", c->path.c_str(), pcMasked != nullptr ? pcMasked : "");
    free(pcMasked);
    ST_KESTA_JSON *o = Kesta_Json_ParseWithLength(pcText, static_cast<size_t>(iLen));
    free(pcText);
    int iRet = ConfigFromJson(c, o);
    Kesta_Json_Delete(o);
    return iRet;
}

int RecorderStatus(const char *pcDid) {
    Guard g;
    Container *pc = FindContainer(pcDid);
    return pc != nullptr ? pc->iStatus : -1;
}

// ---- the work of the update thread ----

namespace {

// Tasks to add or delete once the manager's mutex is released.
struct TaskOps {
    std::vector<std::pair<int, uint32_t>> adds;  // (channel, kind 0 ...) without limit
    std::vector<int> dels;                       // channels whose per-kind tasks go
    // Deletions run before additions: a channel that was unbound and bound again in one pass has
    // both, and its new task must survive. Call this without the manager mutex, since the task
    // list's mutex is taken before the manager's.
    void Run(const char *pcDid) {
        for (int ch : dels) {
            DelLoadConfigTask(pcDid, ch);
        }
        for (auto &a : adds) {
            // The last argument is the number of tries; -1 sets no limit.
            int iRet = AddLoadConfigTask(pcDid, a.first, a.second, -1);
            NVR_LOG(QUIL_LOG_INFO, "Add Task[%s-%d-%x] ret: %d", pcDid, a.first, a.second, iRet);
        }
    }
};

// An empty DID passes, as it just means unbound; callers that need a binding test for that
// separately. Only a text that is there and has the wrong form is refused.
bool ValidSubDid(const char *pcDid, int iChannel, const std::string &sub) {
    if (sub.empty() || Quil_IdCheck(QUIL_ID_DEVICE, sub.c_str()) == 0) {
        return true;
    }
    NVR_LOG(QUIL_LOG_ERR, "%s channel[%d] sub-device id refused", pcDid, iChannel);
    return false;
}

// Ties a sub-device to a channel entry and plans the load of its configuration. The state starts
// at 0 until an answer or a notice says otherwise. If no device configuration can be had, no task
// is planned.
void BindChannel(Container *pc, ChannelEntry *e, const char *pcSub, TaskOps *pOps) {
    NVR_LOG(QUIL_LOG_INFO, "Bind channel[%d] devid[%s]", e->iChannel, pcSub);
    CopyText(e->acSubDid, sizeof(e->acSubDid), pcSub);
    Config *c = FindOrCreateConfigLocked(pc, e->iChannel, kKindDevice, pcSub);
    if (c == nullptr) {
        return;
    }
    CopyText(c->dev.struSub.DID, sizeof(c->dev.struSub.DID), pcSub);
    c->dev.struSub.State = 0;
    pOps->adds.emplace_back(e->iChannel, 0);
}

// Takes the sub-device off a channel: its records are reset and given up, and its tasks are set to
// be deleted. The files are not touched. The entry itself stays in use with an empty DID, so a
// later bind finds it again.
void UnbindChannel(Container *pc, ChannelEntry *e, TaskOps *pOps) {
    NVR_LOG(QUIL_LOG_INFO, "Unbind channel id[%d] devid[%s]", e->iChannel, e->acSubDid);
    e->acSubDid[0] = '\0';
    for (Config *c : pc->configs) {
        if (c->iChannel == e->iChannel && c->uiUsed != 0) {
            ConfigReset(c);
            c->uiUsed = 0;
        }
    }
    pOps->dels.push_back(e->iChannel);
}

// Plans a load for the bound channels from 1 to uiCount and for the recorder itself. With a count
// of 4 and the channels 1, 3 and 9 bound, the tasks are 1, 3 and then 0.
void RemoteLoadOps(Container *pc, uint32_t uiCount, TaskOps *pOps) {
    for (const ChannelEntry &e : pc->channels) {
        if (e.uiUsed != 0 && e.acSubDid[0] != '\0' && e.iChannel >= 1 && static_cast<uint32_t>(e.iChannel) <= uiCount) {
            pOps->adds.emplace_back(e.iChannel, 0);
        }
    }
    pOps->adds.emplace_back(0, 0);
}

// Loads a recorder in order: the channel list from the store, the configurations from their files,
// the caches from the configurations. With the mutex released it sends the notices, adds the tasks
// that fetch fresh data and asks for the sub-device list. The saved data can thus serve the
// getters before the recorder answers.
void HandleLoad(const char *pcDid) {
    NVR_LOG(QUIL_LOG_INFO, "Handle load [%s] config", pcDid);
    // Read before the Guard, so that the store's mutex and the manager's are not held together.
    StoreView v = ReadStore(pcDid);
    Notices n;
    n.did = pcDid;
    TaskOps ops;
    {
        Guard g;
        Container *pc = FindOrCreateContainer(pcDid);
        if (pc == nullptr) {
            return;
        }
        // The container stays, so a later channel or status message finds it, but without the
        // store's data there is nothing to load.
        if (!v.bFound) {
            NVR_LOG(QUIL_LOG_ERR, "Get peer[%s] channels failed", pcDid);
            return;
        }
        pc->uiChannelCount = v.uiMaxChans;
        pc->channels.clear();
        for (auto &ch : v.channels) {
            if (ch.first < 0 || !ValidSubDid(pcDid, ch.first, ch.second)) {
                continue;
            }
            ChannelEntry e{1, ch.first, {}};
            CopyText(e.acSubDid, sizeof(e.acSubDid), ch.second.c_str());
            pc->channels.push_back(e);
            NVR_LOG(QUIL_LOG_INFO, "Load channel[%d] devid[%s]", e.iChannel, e.acSubDid);
        }
        MakeRecorderDir(pcDid);
        NVR_LOG(QUIL_LOG_INFO, "Load %s config from : %s maxchannels: %u", pcDid, RecorderDir(pcDid).c_str(),
                pc->uiChannelCount);
        static const uint32_t kChannelKinds[] = {kKindDevice, kKindLinkage, kKindAbility, kKindProp, kKindTime};
        std::vector<int> bound;
        // The numbers of the bound channels in range are noted once and serve both the file pass
        // and the cache pass below.
        for (const ChannelEntry &e : pc->channels) {
            if (e.acSubDid[0] != '\0' && e.iChannel >= 1 && static_cast<uint32_t>(e.iChannel) <= pc->uiChannelCount) {
                bound.push_back(e.iChannel);
            }
        }
        for (int ch : bound) {
            for (uint32_t k : kChannelKinds) {
                Config *c = FindOrCreateConfigLocked(pc, ch, k, nullptr);
                NVR_LOG(QUIL_LOG_INFO, "Find config [%s-%d-%x]", pcDid, ch, k);
                LoadFromFile(c);
                NVR_LOG(QUIL_LOG_INFO, "Load config [%s-%d-%x]", pcDid, ch, k);
            }
        }
        // The recorder itself gets abilities, properties and time policies here; device and
        // linkage configurations are loaded for its channels.
        for (uint32_t k : {kKindAbility, kKindProp, kKindTime}) {
            Config *c = TakeConfig(pc, 0, k);
            if (c == nullptr) {
                NVR_LOG(QUIL_LOG_ERR, "Create config[%d:%x] failed", 0, k);
                continue;
            }
            LoadFromFile(c);
        }
        // The caches come after all files, because LoadCacheConfig combines the ability, property
        // and device records of a channel.
        for (int ch : bound) {
            LoadCacheConfig(pc, ch, &n);
        }
        LoadCacheConfig(pc, 0, &n);
        NVR_LOG(QUIL_LOG_INFO, "Load channel config from remote[%s]", pcDid);
        RemoteLoadOps(pc, pc->uiChannelCount, &ops);
    }
    n.Run();
    ops.Run(pcDid);
    SendSubDevRequest(pcDid);
}

// Drops a recorder: tasks first, then the records, and last the folder on disk. Its tasks go even
// when there is no container. The mutex is not held for the first and last step, as the task list
// comes before it in the lock order and deleting files takes time.
void HandleUnload(const char *pcDid) {
    NVR_LOG(QUIL_LOG_INFO, "Handle unload [%s] config", pcDid);
    DelAllConfigTask(pcDid);
    std::string dir;
    {
        Guard g;
        Container *pc = FindContainer(pcDid);
        if (pc == nullptr) {
            return;
        }
        // The container and its records are just flagged as unused; their memory stays valid for
        // readers without the lock and is taken again when a recorder is loaded.
        pc->uiUsed = 0;
        pc->iLoading = 0;
        NVR_LOG(QUIL_LOG_INFO, "Remove %s configs", pcDid);
        for (Config *c : pc->configs) {
            ConfigReset(c);
            c->uiUsed = 0;
        }
        for (CacheEntry *e : pc->cache) {
            e->uiUsed = 0;
        }
        pc->channels.clear();
        dir = RecorderDir(pcDid);
    }
    // Only the recorder's own channel folder goes, never the device's other files or the configuration root.
    if (!dir.empty()) {
        Quil_DirRecurRmv(dir.c_str());
    }
}

// Follows the recorder's status. On 5 it plans the loads and asks for the sub-device list, on any
// other value it drops the tasks, and on 2 it also sets the bound sub-devices to state 0.
void HandleStatus(const char *pcDid, int iStatus) {
    NVR_LOG(QUIL_LOG_INFO, "Handle [%s] state changed[%d]", pcDid, iStatus);
    StoreView v = ReadStore(pcDid);
    TaskOps ops;
    bool bAsk = false;
    bool bDropTasks = false;
    {
        Guard g;
        Container *pc = FindContainer(pcDid);
        if (pc == nullptr) {
            NVR_LOG(QUIL_LOG_ERR, "Not found peer id[%s] config is %p create it", pcDid, static_cast<void *>(pc));
            // A recorder without a container gets one that holds just the status. No loads start
            // from here; a load or channel message brings the channels later.
            pc = FindOrCreateContainer(pcDid);
            if (pc != nullptr) {
                pc->iStatus = iStatus;
            }
            return;
        }
        if (iStatus != 5) {
            // Clearing iLoading lets the next status 5 start the loads anew.
            pc->iLoading = 0;
            bDropTasks = true;
        } else if (pc->iLoading == 0) {
            // Without a limit from the store 16 is assumed. RemoteLoadOps still picks only bound
            // channels, so the number is an upper bound and not a count of tasks.
            uint32_t uiCount = v.bFound && v.uiMaxChans > 0 ? v.uiMaxChans : 16;
            RemoteLoadOps(pc, uiCount, &ops);
            bAsk = true;
            // While this is 1, a repeated status 5 plans nothing again.
            pc->iLoading = 1;
        }
        pc->iStatus = iStatus;
        if (iStatus == 2) {
            for (Config *c : pc->configs) {
                if (c->uiUsed != 0 && c->uiKind == kKindDevice && c->dev.struSub.DID[0] != '\0') {
                    c->dev.struSub.State = 0;
                    // The time is set only if none is stored, so repeated offline messages keep
                    // the moment of the first one.
                    if (c->dev.ullOfflineTime == 0) {
                        c->dev.ullOfflineTime = static_cast<uint64_t>(Quil_Time());
                    }
                    StoreConfig(c);
                    NVR_LOG(QUIL_LOG_INFO, "Set channel[%d] to offline", c->iChannel);
                }
            }
        }
    }
    if (bDropTasks) {
        DelAllConfigTask(pcDid);
    }
    if (bAsk) {
        SendSubDevRequest(pcDid);
    }
    ops.Run(pcDid);
}

// Merges the recorder's sub-device list into the device records that exist; it creates none. An
// item is passed over when its channel number is missing or negative, its DID has the wrong form,
// or the channel has no record.
void HandleSubDevs(const char *pcDid, const ST_KESTA_JSON *pstruBody) {
    Notices n;
    n.did = pcDid;
    {
        Guard g;
        Container *pc = FindContainer(pcDid);
        CFG_ITEM_FOR_ARRAY(e, pstruBody, "Devices") {
            // The item is read into a scratch record, so the stored one can be compared with it
            // before anything is overwritten.
            DeviceInfo scratch{};
            DeviceFromJson(&scratch, e, nullptr);
            bool bOk = false;
            int iChannel = I32(e, "ChannelNum", &bOk);
            if (!bOk || iChannel < 0 || !ValidSubDid(pcDid, iChannel, scratch.struSub.DID)) {
                continue;
            }
            Config *c = FindConfig(pc, iChannel, kKindDevice);
            if (c == nullptr) {
                NVR_LOG(QUIL_LOG_WARN, "Not found device config[%s-%d]", pcDid, iChannel);
                continue;
            }
            stru_NQ_NVR_SUBDEV_NODE &s = c->dev.struSub;
            // The item speaks of another sub-device than the one bound here, so its state and
            // texts must not land in this record. A new binding comes in through HandleChannels.
            if (strncmp(s.DID, scratch.struSub.DID, sizeof(s.DID)) != 0) {
                NVR_LOG(QUIL_LOG_INFO, "Channel[%d] changed", iChannel);
                continue;
            }
            int iState = I32(e, "State");
            bool bChanged = iState != s.State;
            s.State = iState;
            // Name, address and the other fields are taken over in state 1 only. In any other
            // state the record keeps what was last known.
            if (iState == 1) {
                const stru_NQ_NVR_SUBDEV_NODE &r = scratch.struSub;
                bool bFields = s.AccessProto != r.AccessProto || memcmp(s.DevName, r.DevName, sizeof(s.DevName)) != 0 ||
                               memcmp(s.IP, r.IP, sizeof(s.IP)) != 0 ||
                               memcmp(s.Account, r.Account, sizeof(s.Account)) != 0 ||
                               memcmp(s.FirmwareVersion, r.FirmwareVersion, sizeof(s.FirmwareVersion)) != 0 ||
                               memcmp(c->dev.acCompanyId, scratch.acCompanyId, sizeof(c->dev.acCompanyId)) != 0;
                s.AccessProto = r.AccessProto;
                memcpy(s.DevName, r.DevName, sizeof(s.DevName));
                memcpy(s.IP, r.IP, sizeof(s.IP));
                memcpy(s.Account, r.Account, sizeof(s.Account));
                memcpy(s.FirmwareVersion, r.FirmwareVersion, sizeof(s.FirmwareVersion));
                memcpy(c->dev.acCompanyId, scratch.acCompanyId, sizeof(c->dev.acCompanyId));
                // The channel's file follows the record: a later answer with the same members changes nothing and
                // would not write it.
                if (bFields) {
                    StoreConfig(c);
                }
            }
            if (bChanged) {
                n.subState.emplace_back(iChannel, iState);
            }
        }
    }
    n.Run();
}

// Applies one device object to a channel. -2 means refused: a bad channel or object, an object for
// another channel, or no configuration. pc must not be null. Notices go into pN for the caller to
// run after unlocking.
int SetDeviceInfoLocked(Container *pc, const char *pcDid, int iChannel, const ST_KESTA_JSON *pstruDev,
                        const std::string &sub, bool bRecorderKnown, Notices *pN) {
    if (iChannel < 0 || !IsObject(pstruDev)) {
        return -2;
    }
    bool bHasChannel = false;
    int iSrc = I32(pstruDev, "ChannelNum", &bHasChannel);
    // An object that names its own channel must name this one; otherwise one channel's data would
    // overwrite another's.
    if (bHasChannel && iSrc != iChannel) {
        NVR_LOG(QUIL_LOG_ERR, "Logic error src channel[%d] dst channel[%d] use dstChannel", iSrc, iChannel);
        return -2;
    }
    Config *c = FindOrCreateConfigLocked(pc, iChannel, kKindDevice, iChannel != 0 ? sub.c_str() : nullptr);
    if (c == nullptr) {
        return -2;
    }
    if (bHasChannel) {
        NVR_LOG(QUIL_LOG_INFO, "Deserilize channelid[%d] to [%d]", iSrc, iChannel);
    }
    bool bChanged = false;
    int iRet = DeviceFromJson(&c->dev, pstruDev, &bChanged);
    if (iRet == 0 && bChanged) {
        StoreConfig(c);
    }
    bool bHasState = false;
    int iGiven = I32(pstruDev, "State", &bHasState);
    // Without "State" the texts are updated and the rules for state and offline time below don't
    // apply.
    if (!bHasState) {
        return iRet;
    }
    int iState = iGiven;
    // A sub-device can't be online behind a recorder that is unknown or has status 2: a given
    // state of 1 is turned into 0 here.
    if (!bRecorderKnown) {
        Quil_LogPrintf(__func__, __LINE__, "CFG_TASK", QUIL_LOG_ERR, "Not found peer[%s]", pcDid);
        iState = 0;
    } else if (pc->iStatus == 2) {
        iState = 0;
    }
    // States 0 and 2 both stamp the offline time, and again only when none is stored yet.
    if ((iState == 0 || iState == 2) && c->dev.ullOfflineTime == 0) {
        c->dev.ullOfflineTime = static_cast<uint64_t>(Quil_Time());
    }
    int iOld = c->dev.struSub.State;
    NVR_LOG(QUIL_LOG_INFO, "Channel[%d] oldState[%d] nowState[%d]", iChannel, iOld, iState);
    c->dev.struSub.State = iState;
    // Going to 0 is reported at once. Any other state waits until the channel has loaded, when
    // SetLoadedFlag reports it; listeners thus don't hear of a channel whose configuration is
    // still missing.
    if (iOld != iState && (iState == 0 || c->dev.iLoaded != 0)) {
        pN->subState.emplace_back(iChannel, iState);
    }
    return iRet;
}

// Applies a configuration answer and then settles its load task. The parts in the body are
// independent, and an answer may carry any of them. What matters at the end is whether the channel
// now has all it needs; the code for that goes to HandleResp under the request id.
void HandleAnswer(Msg *m) {
    const char *pcDid = m->acDid;
    int iChannel = m->iChannel;
    int iResult = m->iCode;
    const ST_KESTA_JSON *b = m->pstruBody;
    if (iChannel < 0) {
        NVR_LOG(QUIL_LOG_ERR, "Refused channel[%d] of %s", iChannel, pcDid);
        // The task waiting for this request must hear of the refusal too, or it would go on
        // waiting for an answer.
        HandleResp(m->uiReqId, -1);
        return;
    }
    // Store lookups take the store's own locks, so they are done before the manager mutex.
    std::string sub = iChannel != 0 ? StoreSubDid(pcDid, iChannel) : "";
    bool bKnown = Cfg_FindPeerDevNode(pcDid) != nullptr;
    Notices n;
    n.did = pcDid;
    {
        Guard g;
        Container *pc = FindContainer(pcDid);
        if (pc != nullptr && iResult == 0) {
            // The device part goes first: it may create the device configuration, which holds the
            // loaded mask that the other parts add to.
            if (const ST_KESTA_JSON *d = Member(b, "Device")) {
                LogMember(__func__, __LINE__, "Update device[%d] config : %s", iChannel, d);
                SetDeviceInfoLocked(pc, pcDid, iChannel, d, sub, bKnown, &n);
                SetLoadedFlag(pc, iChannel, kKindDevice, &n);
            }
            if (const ST_KESTA_JSON *a = Member(b, "DeviceAbility")) {
                SetDeviceAbilities(pc, iChannel, a, &n);
            }
            if (const ST_KESTA_JSON *p = Member(b, "DeviceProp")) {
                // Properties need the cache rebuilt from here, while SetDeviceAbilities does that
                // by itself.
                if (SetDeviceProps(pc, iChannel, U32(p, "Sign"), Member(p, "Props")) == 0) {
                    LoadCacheConfig(pc, iChannel, &n);
                }
                SetLoadedFlag(pc, iChannel, kKindProp, &n);
                LogMember(__func__, __LINE__, "Update channel[%d] device prop : %s", iChannel, p);
            }
            if (const ST_KESTA_JSON *l = Member(b, "Linkage")) {
                SetLinkagePolicies(pc, iChannel, l, &n);
            }
            if (const ST_KESTA_JSON *t = Member(b, "TimePolicy")) {
                UpdateTimePolicy(pc, iChannel, t, &n);
            }
        }
        // Checks the channel after the answer was applied, whatever the answer's own code was. A
        // missing device record, or state 1 with an incomplete mask, becomes -15. With a mask of
        // 0x88 the part still wanted is 0x100. Channel 0 has no such check and keeps the answer's
        // code.
        if (iChannel != 0) {
            Config *c = FindConfig(pc, iChannel, kKindDevice);
            if (c == nullptr) {
                NVR_LOG(QUIL_LOG_ERR, "Not found device config[%s-%d]", pcDid, iChannel);
                NVR_LOG(QUIL_LOG_WARN, "Need reload config[%s-%d-%x]", pcDid, iChannel, kLoadedMask);
                iResult = -15;
            } else if (c->dev.struSub.State == 1 && (c->dev.uiLoadedMask & kLoadedMask) != kLoadedMask) {
                NVR_LOG(QUIL_LOG_WARN, "Need reload config[%s-%d-%x]", pcDid, iChannel,
                        kLoadedMask & ~c->dev.uiLoadedMask);
                iResult = -15;
            } else if (c->dev.struSub.State != 1) {
                NVR_LOG(QUIL_LOG_INFO, "[%s-%d] offline don't need reload config", pcDid, iChannel);
            }
        }
    }
    // Both calls need the mutex released: callbacks may come back into the manager, and HandleResp
    // works on the task list, whose mutex is taken before the manager's.
    n.Run();
    HandleResp(m->uiReqId, iResult);
}

// Brings the container's bindings in line with the store. Channels whose sub-device is gone or
// different are unbound first, then new bindings are made. Tasks and the request for the
// sub-device list follow after unlocking.
void HandleChannels(const char *pcDid) {
    StoreView v = ReadStore(pcDid);
    TaskOps ops;
    bool bRecorderTask = false;
    {
        Guard g;
        Container *pc = FindOrCreateContainer(pcDid);
        if (pc == nullptr) {
            return;
        }
        NVR_LOG(QUIL_LOG_INFO, "Peer[%s] channel changed", pcDid);
        if (!v.bFound) {
            NVR_LOG(QUIL_LOG_ERR, "Peer[%s] channel is nil", pcDid);
            return;
        }
        // When no load is marked as running, the recorder's own configuration is fetched as well.
        bRecorderTask = pc->iLoading == 0;
        // Unbind pass.
        for (ChannelEntry &e : pc->channels) {
            if (e.uiUsed == 0 || e.acSubDid[0] == '\0') {
                continue;
            }
            const std::string *pNow = nullptr;
            for (auto &ch : v.channels) {
                pNow = ch.first == e.iChannel ? &ch.second : pNow;
            }
            // Three cases end a binding: the store no longer has the channel, has it without a
            // sub-device, or has another DID for it.
            if (pNow == nullptr || pNow->empty() || *pNow != e.acSubDid) {
                NVR_LOG(QUIL_LOG_INFO, "Unbind channel[%d] current devid[%s] old devid[%s]", e.iChannel,
                        pNow != nullptr ? pNow->c_str() : "nil", e.acSubDid);
                UnbindChannel(pc, &e, &ops);
            }
        }
        // Bind pass.
        for (auto &ch : v.channels) {
            if (ch.second.empty() || ch.first < 0 || !ValidSubDid(pcDid, ch.first, ch.second)) {
                continue;
            }
            ChannelEntry *e = FindChannelEntry(pc, ch.first);
            if (e != nullptr) {
                // An equal DID means that nothing changed, and the channel keeps its records and
                // tasks.
                if (ch.second != e->acSubDid) {
                    if (e->acSubDid[0] != '\0') {
                        UnbindChannel(pc, e, &ops);
                    }
                    BindChannel(pc, e, ch.second.c_str(), &ops);
                }
                continue;
            }
            NVR_LOG(QUIL_LOG_INFO, "Not found from cache channel[%d] devID[%s]", ch.first, ch.second.c_str());
            ChannelEntry *pFree = nullptr;
            for (ChannelEntry &x : pc->channels) {
                pFree = (pFree == nullptr && x.uiUsed == 0) ? &x : pFree;
            }
            if (pFree == nullptr) {
                pc->channels.push_back(ChannelEntry{});
                pFree = &pc->channels.back();
            }
            // Entry number and flag are set before BindChannel, which looks the entry up again
            // through FindOrCreateConfigLocked. An entry not found there would be added a second
            // time, and the push could move the one e points to.
            pFree->uiUsed = 1;
            pFree->iChannel = ch.first;
            BindChannel(pc, pFree, ch.second.c_str(), &ops);
        }
    }
    if (bRecorderTask) {
        // Placed in front, so the recorder's own task is added before those of the channels.
        ops.adds.insert(ops.adds.begin(), std::make_pair(0, 0u));
    }
    ops.Run(pcDid);
    SendSubDevRequest(pcDid);
}

// Takes over a state reported for one sub-device. The file is written just when a new offline time
// came with it; a bare change of state stays in memory.
void HandleSubState(Msg *m) {
    NVR_LOG(QUIL_LOG_INFO, "Handle [%s-%d] state changed[%d] offline time: %lld", m->acDid, m->iChannel, m->iState,
            static_cast<long long>(m->ullTime));
    {
        Guard g;
        Config *c = FindConfig(FindContainer(m->acDid), m->iChannel, kKindDevice);
        if (c == nullptr) {
            NVR_LOG(QUIL_LOG_INFO, "Not found [%s-%d] device config", m->acDid, m->iChannel);
        } else {
            c->dev.struSub.State = m->iState;
            if (m->ullTime != 0 && m->ullTime != c->dev.ullOfflineTime) {
                c->dev.ullOfflineTime = m->ullTime;
                StoreConfig(c);
            }
        }
    }
    // Listeners are told even when the channel has no device record, and outside the mutex.
    Cfg_NotifySubDevStatus(m->acDid, m->iChannel, m->iState);
}

// Sends a message to its handler by type. It doesn't free it; UpdateLoop and NvrCfg_TestDrain do
// that after the call.
void Handle(Msg *m) {
    switch (m->usType) {
        case MSG_LOAD:
            HandleLoad(m->acDid);
            break;
        case MSG_UNLOAD:
            HandleUnload(m->acDid);
            break;
        case MSG_STATUS:
            HandleStatus(m->acDid, m->iStatus);
            break;
        case MSG_SUBDEVS:
            HandleSubDevs(m->acDid, m->pstruBody);
            break;
        case MSG_ANSWER:
            HandleAnswer(m);
            break;
        case MSG_CHANNELS:
            HandleChannels(m->acDid);
            break;
        case MSG_SUBSTATE:
            HandleSubState(m);
            break;
        default:
            NVR_LOG(QUIL_LOG_WARN, "Unknown msgtype[%u]", m->usType);
            break;
    }
}

int UpdateLoop(void *) {
    NVR_LOG(QUIL_LOG_INFO, "Start update config loop");
    while (g_bRunning) {
        auto *m = static_cast<Msg *>(Quil_MsgQueuePop(g_hQueue));
        // A pop can end without a message, for example when a stop wakes the queue; the loop then
        // goes back to test g_bRunning.
        if (m == nullptr) {
            continue;
        }
        // The counter spans the handling and the release of the message, so that it falls back
        // only when nothing of it is left to do.
        ++g_iHandling;
        Handle(m);
        FreeMsg(m);
        --g_iHandling;
    }
    NVR_LOG(QUIL_LOG_INFO, "Stop update config loop");
    return 0;
}

// ---- the entry points behind the seam ----

int LoadPeerConfig(const char *pcDid) {
    // Queues a load for the update thread. -1 stands for a refused DID, -2 for a thread that
    // doesn't run or a message that couldn't be queued; 0 means queued, not loaded.
    if (DidValid(pcDid) != 0) {
        return -1;
    }
    if (!g_bRunning) {
        NVR_LOG(QUIL_LOG_WARN, "Work thread not run");
        return -2;
    }
    NVR_LOG(QUIL_LOG_INFO, "Load peer[%s] config", pcDid);
    return Post(NewMsg(MSG_LOAD, pcDid)) == 0 ? 0 : -2;
}

// Queues the unload, so the records stay in use until the update thread reaches the message. All
// failures give -1.
int PostUnloadPeerConfig(const char *pcDid) {
    if (DidValid(pcDid) != 0) {
        return -1;
    }
    if (!g_bRunning) {
        NVR_LOG(QUIL_LOG_WARN, "Work thread not run");
        return -1;
    }
    NVR_LOG(QUIL_LOG_INFO, "Unload peer[%s] config", pcDid);
    return Post(NewMsg(MSG_UNLOAD, pcDid));
}

// Queues a status change, but for recorders only, which it learns from the device store. It
// returns 0 in all cases; a message that couldn't be queued isn't reported.
int OnPeerDeviceStatusChange(const char *pcDid, int iStatus) {
    if (DidValid(pcDid) != 0) {
        return 0;
    }
    StoreView v = ReadStore(pcDid);
    if (!v.bFound || !IsRecorderType(v.uiDevType)) {
        NVR_LOG(QUIL_LOG_WARN, "Ignonre %s status changed", pcDid);
        return 0;
    }
    Msg *m = NewMsg(MSG_STATUS, pcDid);
    if (m != nullptr) {
        m->iStatus = iStatus;
    }
    Post(m);
    return 0;
}

// Queues the state for HandleSubState, which writes the record and tells the listeners.
int OnSubDeviceStatusChange(const char *pcDid, int iChannel, int iState, uint64_t ullTime) {
    if (DidValid(pcDid) != 0 || iChannel < 0) {
        return -1;
    }
    if (!g_bRunning) {
        NVR_LOG(QUIL_LOG_WARN, "Update config thread not work");
        return -1;
    }
    Msg *m = NewMsg(MSG_SUBSTATE, pcDid);
    if (m != nullptr) {
        m->iChannel = iChannel;
        m->iState = iState;
        m->ullTime = ullTime;
    }
    return Post(m);
}

int OnChannelChanged(const char *pcDid) {
    if (DidValid(pcDid) != 0) {
        return -1;
    }
    if (!g_bRunning) {
        NVR_LOG(QUIL_LOG_WARN, "Update config thread not work ignore peer[%s] channel changed", pcDid);
        return -1;
    }
    return Post(NewMsg(MSG_CHANNELS, pcDid));
}

// The checked way to a load task for callers outside. Kind 0 is let through although it has no
// file, as the manager itself adds its channel tasks with it. A channel other than 0 has to be
// bound in the store. It runs on the caller's thread and takes no manager lock.
int AddTaskEntry(const char *pcDid, int iChannel, uint32_t uiKind, int iMaxTries) {
    if (DidValid(pcDid) != 0 || iChannel < 0) {
        return -1;
    }
    if (uiKind != 0 && KindFile(uiKind) == nullptr) {
        NVR_LOG(QUIL_LOG_ERR, "Unsupported config type: %x", uiKind);
        return -1;
    }
    if (iChannel != 0 && StoreSubDid(pcDid, iChannel).empty()) {
        NVR_LOG(QUIL_LOG_ERR, "%s channel[%d] unbind for config[%x]", pcDid, iChannel, uiKind);
        return -1;
    }
    return AddLoadConfigTask(pcDid, iChannel, uiKind, iMaxTries);
}

// Hands a configuration answer to the update thread with a copy of its body. A failed code is
// queued as well, since HandleAnswer has to settle the task of the request in that case too.
int HandleConfigRsp(uint32_t uiReqId, const char *pcDid, int iChannel, uint32_t uiKind, const ST_KESTA_JSON *b,
                    int iCode) {
    if (DidValid(pcDid) != 0) {
        return -1;
    }
    if (!g_bRunning) {
        NVR_LOG(QUIL_LOG_WARN, "Update config thread not work");
        return -1;
    }
    Msg *m = NewMsg(MSG_ANSWER, pcDid);
    if (m == nullptr) {
        return -1;
    }
    m->uiReqId = uiReqId;
    m->iChannel = iChannel;
    m->uiKind = uiKind;
    m->iCode = iCode;
    m->pstruBody = CopyJson(b);
    return Post(m);
}

int HandleGetAllSubDevInfoRsp(uint32_t /*uiReqId*/, const char *pcDid, const ST_KESTA_JSON *b, int iCode) {
    if (DidValid(pcDid) != 0) {
        return -1;
    }
    // A failed list request has no load task to settle, so it ends here and nothing is queued.
    if (iCode != 0) {
        NVR_LOG(QUIL_LOG_ERR, "Get peer[%s] devinfos failed[%d]", pcDid, iCode);
        return -1;
    }
    Msg *m = NewMsg(MSG_SUBDEVS, pcDid);
    if (m != nullptr) {
        m->pstruBody = CopyJson(b);
    }
    return Post(m);
}

// Applies device information at once on the caller's thread instead of queueing it, so the caller
// gets the real result. -2 also covers a recorder without a container.
int SetDeviceInfo(const char *pcDid, int iChannel, const ST_KESTA_JSON *pstruDev) {
    if (DidValid(pcDid) != 0 || iChannel < 0) {
        return -2;
    }
    LogMember(__func__, __LINE__, "set device info channel[%d]: %s", iChannel, pstruDev);
    std::string sub = iChannel != 0 ? StoreSubDid(pcDid, iChannel) : "";
    // An empty DID passes this test; for a channel other than 0 it is then refused by
    // FindOrCreateConfigLocked as unbound.
    if (!ValidSubDid(pcDid, iChannel, sub)) {
        return -2;
    }
    bool bKnown = Cfg_FindPeerDevNode(pcDid) != nullptr;
    Notices n;
    n.did = pcDid;
    int iRet = -2;
    {
        Guard g;
        Container *pc = FindContainer(pcDid);
        if (pc != nullptr) {
            iRet = SetDeviceInfoLocked(pc, pcDid, iChannel, pstruDev, sub, bKnown, &n);
        }
    }
    n.Run();
    return iRet;
}

// Unbinds a channel at once on the caller's thread. The tasks go after the mutex is released,
// followed by a request for the present sub-device list.
int OnUnBindChannel(const char *pcDid, int iChannel) {
    if (DidValid(pcDid) != 0 || iChannel < 0) {
        return -1;
    }
    TaskOps ops;
    {
        Guard g;
        Container *pc = FindContainer(pcDid);
        if (pc == nullptr) {
            return -1;
        }
        ChannelEntry *e = FindChannelEntry(pc, iChannel);
        if (e != nullptr) {
            UnbindChannel(pc, e, &ops);
        } else {
            // Configurations can exist without a channel entry. They are reset the same way
            // UnbindChannel does it, and the channel's tasks go as well.
            for (Config *c : pc->configs) {
                if (c->iChannel == iChannel && c->uiUsed != 0) {
                    ConfigReset(c);
                    c->uiUsed = 0;
                }
            }
            ops.dels.push_back(iChannel);
        }
    }
    ops.Run(pcDid);
    SendSubDevRequest(pcDid);
    return 0;
}

// Changes the stored name of a sub-device in the record and its file. It runs no notice, and a
// channel without a device record gives -1.
int SetDeviceName(const char *pcDid, int iChannel, const char *pcName) {
    if (DidValid(pcDid) != 0 || pcName == nullptr) {
        return -1;
    }
    Guard g;
    Config *c = FindConfig(FindContainer(pcDid), iChannel, kKindDevice);
    if (c == nullptr) {
        return -1;
    }
    CopyText(c->dev.struSub.DevName, sizeof(c->dev.struSub.DevName), pcName);
    StoreConfig(c);
    return 0;
}

ST_KESTA_JSON *BuildTimePolicy(const str_nq_timepolicy_node *p) {
    return p != nullptr ? TimePolicyToJson(p) : nullptr;
}

ST_KESTA_JSON *BuildLinkagePolicy(const stru_NQ_AlarmPolicy_Node *p) {
    if (p == nullptr) {
        return nullptr;
    }
    // The channel is a mere filler: the member it fills is removed again below.
    ST_KESTA_JSON *o = LinkagePolicyToJson(p, 0);
    // The request carries the channel beside the policy.
    Kesta_Json_DeleteItemFromObject(o, "ChannelNum");
    return o;
}

// A confirmed channel policy: op 1 takes the copy, op 2 drops the copy's policy id.
template <typename T, typename Find, typename Copy, typename Reset>
int SetPolicy(const char *pcDid, int iChannel, uint32_t uiOp, const T *p, uint32_t uiKind, uint32_t uiConfType,
              Find find, Copy copy, Reset reset) {
    // Only the operations 1 and 2 are known; anything else is refused before a record is touched.
    if (DidValid(pcDid) != 0 || iChannel < 0 || p == nullptr || (uiOp != 1 && uiOp != 2)) {
        return -1;
    }
    std::string sub = iChannel != 0 ? StoreSubDid(pcDid, iChannel) : "";
    Notices n;
    n.did = pcDid;
    {
        Guard g;
        Config *c = FindOrCreateConfigLocked(FindContainer(pcDid), iChannel, uiKind,
                                             iChannel != 0 ? sub.c_str() : nullptr);
        if (c == nullptr) {
            return -1;
        }
        if (uiOp == 1) {
            // find also makes a missing policy, so op 1 serves for adding and for changing.
            if (T *d = find(&c->struPolicies, p->PolicyID)) {
                copy(d, p);
            }
        } else {
            CFG_ITEM_FOR_EACH(T, d, &c->struPolicies) {
                if (d->uiUsed != 0 && d->PolicyID == p->PolicyID) {
                    // The policy is emptied and flagged unused but stays linked, as a reader may
                    // be walking the list without the lock.
                    reset(d);
                }
            }
        }
        // Store and notice follow for both operations, even when op 2 found no policy with that
        // id.
        StoreConfig(c);
        n.cfgChange.emplace_back(iChannel, uiConfType);
    }
    n.Run();
    return 0;
}

int SetTimePolicyEntry(const char *pcDid, int iChannel, uint32_t uiOp, const str_nq_timepolicy_node *p) {
    return SetPolicy<str_nq_timepolicy_node>(
        pcDid, iChannel, uiOp, p, kKindTime, 0x20, FindOrCreateTimePolicy, CopyTimePolicy,
        [](str_nq_timepolicy_node *d) {
            // Mark and sweep with no read in between: no action is renewed, so the sweep frees
            // them all.
            MarkTimeActions(d);
            SweepTimeActions(d);
            d->uiUsed = 0;
        });
}

int SetLinkagePolicyEntry(const char *pcDid, int iChannel, uint32_t uiOp, const stru_NQ_AlarmPolicy_Node *p) {
    return SetPolicy<stru_NQ_AlarmPolicy_Node>(
        pcDid, iChannel, uiOp, p, kKindLinkage, 0x40, FindOrCreateLinkagePolicy, CopyLinkagePolicy,
        [](stru_NQ_AlarmPolicy_Node *d) {
            // The same for linkage policies: with nothing read after the mark, all events are
            // freed.
            MarkLinkageEvents(d);
            SweepLinkageEvents(d);
            d->uiUsed = 0;
        });
}

// Writes a confirmed property to the record, the file and the cache, in that order, since the
// cache is filled from the record. It changes properties that exist and makes none: an unknown
// type and id give -1.
int SetChannelInIotProp(const char *pcDid, int iChannel, uint32_t uiType, uint64_t ullId,
                        const ST_KESTA_JSON *pstruProp) {
    if (DidValid(pcDid) != 0 || iChannel < 0) {
        return -1;
    }
    std::string sub = iChannel != 0 ? StoreSubDid(pcDid, iChannel) : "";
    Notices n;
    n.did = pcDid;
    {
        Guard g;
        Container *pc = FindContainer(pcDid);
        Config *c = FindOrCreateConfigLocked(pc, iChannel, kKindProp, iChannel != 0 ? sub.c_str() : nullptr);
        if (c == nullptr) {
            return -1;
        }
        // The saved AIIoT type and id name the property by its property type and id.
        PropNode *p = nullptr;
        for (PropNode *x : c->props) {
            // ullId has 64 bits and the stored id 32, so a larger value matches nothing instead of
            // being cut to a wrong id.
            p = (p == nullptr && x->uiUsed != 0 && x->key.uiPropType == uiType && x->key.uiPropId == ullId) ? x : p;
        }
        if (p == nullptr) {
            return -1;
        }
        PropFromJson(p, pstruProp);
        StoreConfig(c);
        UpdateCacheConfig(pc, iChannel, p->key);
        // Camera properties are announced with 0x2, all others with 0x8, the two notices
        // LoadCacheConfig sends together.
        n.cfgChange.emplace_back(iChannel, uiType == 1012 ? 0x2u : 0x8u);
    }
    n.Run();
    return 0;
}

// ---- channel lookups of the store's getters ----

CacheEntry *CacheOf(const char *pcDid, int iChannel) { return FindCacheEntry(FindContainer(pcDid), iChannel); }

// -1 tells a channel that isn't cached from one with 0 cameras.
int GetChannelCameraCount(const char *pcDid, int iChannel) {
    Guard g;
    CacheEntry *e = CacheOf(pcDid, iChannel);
    return e != nullptr ? e->struCam.CamCnt : -1;
}

// The pointer is used after the lock is gone. That works because cache entries are kept until
// ModuleDestroy; their content can still change under the reader.
stru_NQ_INNERIOT_INFO *GetInnerIoT(const char *pcDid, int iChannel) {
    Guard g;
    CacheEntry *e = CacheOf(pcDid, iChannel);
    return e != nullptr ? &e->struInIot : nullptr;
}

stru_CFG_CAMERA_NODE *CameraOfEntry(CacheEntry *e, int iCamId) {
    if (e == nullptr) {
        return nullptr;
    }
    CFG_ITEM_FOR_EACH(stru_CFG_CAMERA_NODE, c, &e->struCam.struCamList) {
        if (c->CamId == iCamId) {
            return c;
        }
    }
    return nullptr;
}

stru_CFG_CAMERA_NODE *GetCamera(const char *pcDid, int iChannel, int iCamId) {
    Guard g;
    return CameraOfEntry(CacheOf(pcDid, iChannel), iCamId);
}

// Fills the overview from camera 0 into a field of the cache entry and returns its address, so the
// caller frees nothing and the next call for the channel overwrites it.
stru_CFG_CAMERA_SUMMARY *GetOverAll(const char *pcDid, int iChannel) {
    Guard g;
    CacheEntry *e = CacheOf(pcDid, iChannel);
    const stru_CFG_CAMERA_NODE *c = CameraOfEntry(e, 0);
    if (c == nullptr) {
        return nullptr;
    }
    CfgGetters_FillCamSummary(&e->struSummary, c);
    return &e->struSummary;
}

// As GetOverAll, but for the given camera. A channel has one such record: asking for camera 1
// after camera 0 overwrites what the first call returned.
stru_CFG_SPLITCAM_SUMMARY *GetSplit(const char *pcDid, int iChannel, int iCamId) {
    Guard g;
    CacheEntry *e = CacheOf(pcDid, iChannel);
    const stru_CFG_CAMERA_NODE *c = CameraOfEntry(e, iCamId);
    if (c == nullptr) {
        return nullptr;
    }
    CfgGetters_FillSplitSummary(&e->struSplit, c);
    return &e->struSplit;
}

// Other kinds keep no policies in struPolicies, so they are refused. The list contains unused
// policies as well; readers have to look at uiUsed.
stru_QUIL_LIST *GetPolicyList(const char *pcDid, int iChannel, uint32_t uiKind) {
    if (uiKind != kKindTime && uiKind != kKindLinkage) {
        return nullptr;
    }
    Guard g;
    Config *c = FindConfig(FindContainer(pcDid), iChannel, uiKind);
    return c != nullptr ? &c->struPolicies : nullptr;
}

// The storage record is property 1045 with id 0 of the recorder itself, hence channel 0. The
// pointer leads into the live property node.
stru_NQ_STORAGE_INFO *GetPeerStorage(const char *pcDid) {
    Guard g;
    Config *c = FindConfig(FindContainer(pcDid), 0, kKindProp);
    if (c == nullptr) {
        return nullptr;
    }
    for (PropNode *p : c->props) {
        if (p->uiUsed != 0 && p->key.uiPropType == 1045 && p->key.uiPropId == 0) {
            return &p->struStorage;
        }
    }
    return nullptr;
}

// Returns a list of copies that belongs to the caller, unlike the other getters, which return live
// records. Null means that the recorder isn't loaded or memory ran out; a recorder without
// sub-devices gives an empty list.
stru_QUIL_LIST *GetSubDeviceInfos(const char *pcDid) {
    Guard g;
    Container *pc = FindContainer(pcDid);
    if (pc == nullptr) {
        return nullptr;
    }
    auto *l = static_cast<stru_QUIL_LIST *>(calloc(1, sizeof(stru_QUIL_LIST)));
    if (l == nullptr) {
        return nullptr;
    }
    for (Config *c : pc->configs) {
        if (c->uiUsed == 0 || c->uiKind != kKindDevice || c->iChannel == 0) {
            continue;
        }
        auto *r = static_cast<stru_NQ_NVR_SUBDEV_NODE *>(malloc(sizeof(stru_NQ_NVR_SUBDEV_NODE)));
        if (r == nullptr) {
            // When memory runs out halfway, the caller gets the entries copied so far.
            break;
        }
        *r = c->dev.struSub;
        auto *link = reinterpret_cast<stru_QUIL_LIST_NODE *>(&r->struNode);
        // The copy took over the link fields of the source as well, so the node has to be set up
        // anew before it joins this list.
        Quil_list_NodeInit(link, r);
        Quil_List_NodeAddTail(l, link);
    }
    return l;
}

// Gives the live record and not a copy, so later answers show through the pointer.
stru_NQ_NVR_SUBDEV_NODE *GetSubDeviceInfo(const char *pcDid, int iChannel) {
    Guard g;
    Config *c = FindConfig(FindContainer(pcDid), iChannel, kKindDevice);
    return c != nullptr ? &c->dev.struSub : nullptr;
}

// ---- life ----

void FillAllSlots(bool bFill) {
    // Connects the manager to the four slot tables or, with false, empties them, after which calls
    // through the seam no longer reach this module.
    if (!bFill) {
        NvrCfg_FillSlots(nullptr);
        NvrCfg_FillChannelSlots(nullptr);
        NvrCfg_FillCmdSlots(nullptr);
        NvrCfg_FillPeerSlots(nullptr);
        return;
    }
    stru_NVRCFG_SLOTS s = {};
    s.pfunOnSubDeviceStatusChange = OnSubDeviceStatusChange;
    s.pfunAddLoadConfigTask = AddTaskEntry;
    s.pfunLoadPeerConfig = LoadPeerConfig;
    s.pfunOnChannelChanged = OnChannelChanged;
    NvrCfg_FillSlots(&s);
    stru_NVRCFG_CHANNEL_SLOTS c = {};
    c.pfunGetChannelCameraCount = GetChannelCameraCount;
    c.pfunGetInnerIoTCacheConfig = GetInnerIoT;
    c.pfunGetCameraCacheConfig = GetCamera;
    c.pfunGetOverAllCameraCacheConfig = GetOverAll;
    c.pfunGetSplitCamCameraCacheConfig = GetSplit;
    c.pfunGetChannelPolicyList = GetPolicyList;
    c.pfunPostUnloadPeerConfig = PostUnloadPeerConfig;
    c.pfunGetPeerStorage = GetPeerStorage;
    c.pfunGetSubDeviceInfos = GetSubDeviceInfos;
    c.pfunGetSubDeviceInfo = GetSubDeviceInfo;
    NvrCfg_FillChannelSlots(&c);
    stru_NVRCFG_CMD_SLOTS m = {};
    m.pfunHandleConfigRsp = HandleConfigRsp;
    m.pfunHandleGetAllSubDevInfoRsp = HandleGetAllSubDevInfoRsp;
    m.pfunSetDeviceInfo = SetDeviceInfo;
    m.pfunOnUnBindChannel = OnUnBindChannel;
    m.pfunSetDeviceName = SetDeviceName;
    m.pfunBuildTimePolicyJson = BuildTimePolicy;
    m.pfunBuildLinkagePolicyJson = BuildLinkagePolicy;
    m.pfunSetTimePolicy = SetTimePolicyEntry;
    m.pfunSetLinkagePolicy = SetLinkagePolicyEntry;
    m.pfunSetChannelInIotProp = SetChannelInIotProp;
    NvrCfg_FillCmdSlots(&m);
    stru_NVRCFG_PEER_SLOTS p = {};
    p.pfunOnPeerDeviceStatusChange = OnPeerDeviceStatusChange;
    NvrCfg_FillPeerSlots(&p);
}

// Sets up the mutex, tasks, root path and queue without starting a thread. A second call while
// initialised returns 0 and changes nothing. The cache path isn't used.
int ModuleInit(const char *pcWorkPath, const char * /*pcCachePath*/) {
    if (g_bInit) {
        return 0;
    }
    if (pcWorkPath == nullptr || pcWorkPath[0] == '\0') {
        return -1;
    }
    if (g_hMutex == nullptr && Quil_MutexCreateRecursive(&g_hMutex) != 0) {
        return -1;
    }
    if (TasksInit() != 0) {
        return -1;
    }
    std::string root = (std::filesystem::path(pcWorkPath) / "config").string();
    // Limits the root, as DID, channel and file name are still to be added; RecorderDir,
    // ChannelDir and TakeConfig check the longer paths.
    if (root.size() >= 200) {
        return -1;
    }
    g_root = root;
    g_hQueue = Quil_MsgQueueCreate(1, 128);
    NVR_LOG(QUIL_LOG_INFO, "Create msg queue %p ", static_cast<void *>(g_hQueue));
    if (g_hQueue == nullptr) {
        return -1;
    }
    // The slots are filled last, so no call comes in before the parts it needs exist. Until
    // ModuleStart the posts are still refused.
    FillAllSlots(true);
    g_bInit = true;
    return 0;
}

// Recorders the group store met before the threads ran: their loads were refused then, so they are posted now.
void PostKnownRecorders() {
    // The DIDs are collected under the store's list lock and posted after it, so the queue isn't
    // used with that lock held.
    std::vector<std::string> dids;
    CfgStore_LockList();
    CFG_ITEM_FOR_EACH(stru_CFG_PEERDEV_NODE, n, CfgStore_DeviceList()) {
        if (n->uiUsed != 0 && IsRecorderType(n->struDevInfo.DevType) && DidValid(n->struDevInfo.DID) == 0) {
            dids.emplace_back(n->struDevInfo.DID);
        }
    }
    CfgStore_UnlockList();
    for (const std::string &d : dids) {
        // A recorder that already has a container was met by the update thread in the meantime and
        // needs no second load.
        if (FindContainer(d.c_str()) == nullptr) {
            LoadPeerConfig(d.c_str());
        }
    }
}

// Starts the update thread, then the task thread, and posts the loads that came too early. It
// fails with -1 before init, and undoes what it began when a thread can't be started.
int ModuleStart() {
    if (!g_bInit) {
        return -1;
    }
    // Set before the thread starts, as UpdateLoop would otherwise find it false and end at once.
    g_bRunning = true;
    if (Quil_ThreadCreate("nvr_cfg", 0, 0, UpdateLoop, nullptr, 0, &g_hUpdate) != 0) {
        g_bRunning = false;
        return -1;
    }
    if (TasksStart() != 0) {
        // The flag falls before the wake: the loop, once woken, has to find it false, or it would
        // wait for the next message.
        g_bRunning = false;
        Quil_MsgQueueWake(g_hQueue, 1);
        Quil_ThreadDelete(g_hUpdate);
        g_hUpdate = nullptr;
        return -1;
    }
    PostKnownRecorders();
    return 0;
}

// Stops both threads and leaves records, queue and slots in place, with messages not yet handled
// still queued. It may be called again, as ModuleDestroy does, since a null g_hUpdate skips the
// thread part.
int ModuleStop() {
    g_bRunning = false;
    TasksStop();
    if (g_hUpdate != nullptr) {
        Quil_MsgQueueWake(g_hQueue, 1);
        Quil_ThreadDelete(g_hUpdate);
        g_hUpdate = nullptr;
    }
    return 0;
}

// Takes everything down in the reverse sense of use: threads, slots, queue, tasks, records. The
// records can be freed just because nobody is left to work on them, so the order matters.
int ModuleDestroy() {
    ModuleStop();
    FillAllSlots(false);
    if (g_hQueue != nullptr) {
        // Messages left over own their bodies, so they are popped and freed one by one before the
        // queue goes.
        while (Quil_MsgQueueGetCount(g_hQueue) > 0) {
            FreeMsg(static_cast<Msg *>(Quil_MsgQueuePop(g_hQueue)));
        }
        Quil_MsgQueueDelete(g_hQueue);
        g_hQueue = nullptr;
    }
    TasksDestroy();
    {
        Guard g;
        for (Container *pc : g_containers) {
            for (Config *c : pc->configs) {
                ConfigFree(c);
            }
            FreeCache(pc);
            delete pc;
        }
        g_containers.clear();
    }
    // Text buffers that were replaced while readers might hold them have waited on the retire list
    // until now.
    RetireFreeAll();
    g_bInit = false;
    return 0;
}

const stru_NQ_MODULE kNvrModule = {"nvr_cfg", ModuleInit, ModuleStart, ModuleStop, ModuleDestroy};

// The initialiser registers the module while the program's statics are set up, so no other code
// has to call into here. The variable exists for that effect.
[[maybe_unused]] const bool g_bRegistered = NqCore_RegisterModule(NQ_MOD_NVR, &kNvrModule, nullptr) == 0;

}  // namespace

}  // namespace nvr

// ---- test entry points ----

int NvrCfg_TestInit(const char *pcWorkPath, int iMode) {
    // Uses the same init and start as the SDK's life cycle, so tests run the real path.
    if (nvr::ModuleInit(pcWorkPath, nullptr) != 0) {
        return -1;
    }
    if (iMode == 2) {
        return nvr::ModuleStart();
    }
    // Mode 1 opens the queue without a thread behind it; mode 0 leaves posts refused.
    nvr::g_bRunning = iMode == 1;
    return 0;
}

void NvrCfg_TestDestroy() { nvr::ModuleDestroy(); }

void NvrCfg_TestDrain() {
    if (nvr::g_hUpdate == nullptr) {
        // No update thread: handle the queued messages here.
        while (nvr::g_hQueue != nullptr && Quil_MsgQueueGetCount(nvr::g_hQueue) > 0) {
            auto *m = static_cast<nvr::Msg *>(Quil_MsgQueuePop(nvr::g_hQueue));
            if (m != nullptr) {
                nvr::Handle(m);
                nvr::FreeMsg(m);
            }
        }
        return;
    }
    // Waits at most 2000 times 5 ms, about 10 seconds, and then returns without a sign that
    // messages are left.
    for (int i = 0; i < 2000; ++i) {
        if (Quil_MsgQueueGetCount(nvr::g_hQueue) == 0 && nvr::g_iHandling == 0) {
            return;
        }
        Quil_Sleep(5);
    }
}
