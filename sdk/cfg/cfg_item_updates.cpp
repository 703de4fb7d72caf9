// Store updates after a device confirmed a command: one field or one entry of a device's records at a time, each
// under the device node's mutex. They are what the command client's store slots reach (cfg_item_rows.cpp fills
// them). None marks its item changed unless stated: the caller does, with Cfg_SetPeerItemDirty.
#include <string>
#include <vector>

#include "cfg/cfg_item.h"
#include "cfg/cfg_item_util.h"
#include "cfg/devcfg_seam.h"

using namespace cfgitem;

namespace {

// Runs f(node) under the node's mutex; -1 (and the log line, when given) without a node.
template <typename F>
int WithNode(const char *pcDid, const char *pcMissing, F f) {
    // The node is looked up before its mutex is taken, since the mutex is part of the node.
    stru_CFG_PEERDEV_NODE *n = Cfg_FindPeerDevNode(pcDid);
    if (n == nullptr) {
        if (pcMissing != nullptr) {
            // pcMissing is used as the format with the device id as its one argument. A text
            // without a placeholder simply leaves the argument unused, which printf-style
            // formatting allows.
            CFG_LOG(QUIL_LOG_INFO, pcMissing, pcDid != nullptr ? pcDid : "");
        }
        return -1;
    }
    Quil_MutexLock(n->hMutex);
    // The callback must come back by a normal return, because the unlock is a plain call after it
    // and not a scope guard. Its value becomes the result of WithNode, so callbacks return 0 or a
    // code of their own.
    int iRet = f(n);
    Quil_MutexUnLock(n->hMutex);
    return iRet;
}

// Matches on the camera number alone and creates nothing. It takes no lock, so callers run it
// inside WithNode.
stru_CFG_CAMERA_NODE *CamOf(stru_CFG_PEERDEV_NODE *n, int iCamId) {
    CFG_ITEM_FOR_EACH(stru_CFG_CAMERA_NODE, c, &n->struCamInfo.struCamList) {
        if (c->CamId == iCamId) {
            return c;
        }
    }
    return nullptr;
}

// Runs f(camera) under the node's mutex; -1 with "camMng is null" without the node or the camera.
template <typename F>
int WithCam(const char *pcDid, int iCamId, F f) {
    int iRet = WithNode(pcDid, nullptr, [&](stru_CFG_PEERDEV_NODE *n) {
        stru_CFG_CAMERA_NODE *c = CamOf(n, iCamId);
        if (c == nullptr) {
            return -1;
        }
        // The callback's own result is not looked at: 0 means that the camera was found. A caller
        // that can still fail after that, such as SetAudioParam, has to carry its result out
        // separately.
        f(c);
        return 0;
    });
    if (iRet != 0) {
        // Logged after the mutex has been released, with the same text for a missing device and a
        // missing camera.
        CFG_LOG(QUIL_LOG_INFO, "camMng is null");
    }
    return iRet;
}

// A caller's text read up to its terminator and never past its capacity word.
std::string Bounded(const char *pcText, uint32_t uiCap) {
    // The source need not be terminated within its capacity. With a capacity of 8 and eight
    // non-zero bytes the result has eight characters, and a null text gives an empty string.
    // Callers that must tell null from empty check the pointer themselves.
    return pcText != nullptr ? std::string(pcText, strnlen(pcText, uiCap)) : std::string();
}

// Copies a tree by printing and parsing it again. The result is independent of the source and
// belongs to the caller; it is null when the text cannot be printed or parsed.
ST_KESTA_JSON *CopyJson(const ST_KESTA_JSON *j) {
    char *pc = Kesta_Json_Print(j);
    ST_KESTA_JSON *c = pc != nullptr ? Kesta_Json_Parse(pc) : nullptr;
    Kesta_Json_DePrint(pc);
    return c;
}
// The stored text parsed, or an empty object when it does not parse.
ST_KESTA_JSON *ParseOrEmpty(const char *pcText) {
    ST_KESTA_JSON *j = pcText != nullptr ? Kesta_Json_Parse(pcText) : nullptr;
    // A text that parses to something other than an object, such as an array or a number, is
    // discarded as well, because the merges below need a tree that takes named members.
    if (Kesta_Json_GetType(j) != KESTA_JSON_OBJECT) {
        Kesta_Json_Delete(j);
        j = Kesta_Json_CreateObject();
    }
    return j;
}
// Removes the member and adds the new item last.
void Replace(ST_KESTA_JSON *o, const char *pcName, ST_KESTA_JSON *pstruNew) {
    // The check comes before the deletion, so a value that could not be created or copied leaves
    // the old member standing.
    if (pstruNew == nullptr) {
        return;
    }
    Kesta_Json_DeleteItemFromObject(o, pcName);
    Kesta_Json_AddItemToObject(o, pcName, pstruNew);
}
// Takes a number over just when the new object has it. An absent or unreadable member leaves the
// stored one alone, which is what makes these updates merges and not replacements.
void ReplaceInt(ST_KESTA_JSON *o, const ST_KESTA_JSON *pstruNew, const char *pcName) {
    bool bOk = false;
    int32_t v = I32(pstruNew, pcName, &bOk);
    if (bOk) {
        Replace(o, pcName, Kesta_Json_CreateStrWithNum(static_cast<double>(v)));
    }
}
void ReplaceCopy(ST_KESTA_JSON *o, const ST_KESTA_JSON *pstruNew, const char *pcName) {
    if (const ST_KESTA_JSON *m = Member(pstruNew, pcName)) {
        // A copy is added because the member still belongs to the new object, which is deleted
        // after the merge. Linking it directly would put one item under two owners.
        Replace(o, pcName, CopyJson(m));
    }
}
// Prints the merged object into the entry's business text.
void StoreMerged(stru_CFG_AIIOT_NODE *a, ST_KESTA_JSON *o) {
    // The entry gets its own copy of the printed text before this one is released. The tree stays
    // with the caller, who deletes it.
    char *pc = Kesta_Json_Print(o);
    Cfg_SetGrowText(&a->Buss, &a->uiBussLen, pc);
    Kesta_Json_DePrint(pc);
}

stru_CFG_HUBIOT_NODE *HubOf(stru_CFG_PEERDEV_NODE *n, uint32_t uiType, uint64_t ullId) {
    return Cfg_FindHubIotNode(&n->struIotHub, uiType, ullId);
}

// The channel entry with that number (the device list is not taken under the node's mutex).
stru_CFG_CHANNEL_NODE *ChannelOf(stru_CFG_PEERDEV_NODE *n, int iChannel) {
    CFG_ITEM_FOR_EACH(stru_CFG_CHANNEL_NODE, c, &n->struChannel.struChannelList) {
        if (c->ChanID == iChannel) {
            return c;
        }
    }
    return nullptr;
}

// The in-use test matters here: DelPresetPoint clears just the mark, so a deleted preset keeps its
// id in the list.
stru_CFG_PRESET_NODE *PresetOf(stru_CFG_PEERDEV_NODE *n, uint32_t uiId) {
    CFG_ITEM_FOR_EACH(stru_CFG_PRESET_NODE, p, &n->struPtz.struPresetList) {
        if (p->ucUsed != 0 && p->PresetId == uiId) {
            return p;
        }
    }
    return nullptr;
}

}  // namespace

// ---- AIIoT and hub ----

int Cfg_SetIotHubName(const char *pcDid, uint32_t uiType, uint64_t ullId, const char *pcName) {
    CFG_LOG(QUIL_LOG_INFO, "peerid %s,set iotHub %d %llu,hubName %s ", pcDid != nullptr ? pcDid : "",
            static_cast<int>(uiType), static_cast<unsigned long long>(ullId), pcName != nullptr ? pcName : "");
    return WithNode(pcDid, nullptr, [&](stru_CFG_PEERDEV_NODE *n) {
        stru_CFG_HUBIOT_NODE *h = HubOf(n, uiType, ullId);
        if (h == nullptr) {
            return -1;
        }
        // A null name changes nothing but still gives 0 as long as the hub entry exists. The
        // comparison stops at the field's size, so it does not run past the stored name.
        if (pcName != nullptr && strncmp(h->IoTName, pcName, sizeof(h->IoTName)) != 0) {
            CopyText(h->IoTName, sizeof(h->IoTName), pcName);
        }
        return 0;
    });
}

int Cfg_SetInIotProp(const char *pcDid, uint32_t uiType, uint64_t ullId, const char *pcText) {
    return WithNode(pcDid, "inIot is null", [&](stru_CFG_PEERDEV_NODE *n) {
        CFG_LOG(QUIL_LOG_INFO, "cfg_inIot set peer %s Iot [%d %llu] Prop %s", pcDid, static_cast<int>(uiType),
                static_cast<unsigned long long>(ullId), pcText != nullptr ? pcText : "");
        // Any non-zero result of the helper becomes -1, the one failure value this function hands
        // to its callers.
        return Cfg_SetAIIoTNodeProp(&n->struInIot, uiType, ullId, pcText) == 0 ? 0 : -1;
    });
}

int Cfg_SetInIotOpenFlag(const char *pcDid, uint32_t uiType, uint64_t ullId, uint32_t uiFlag) {
    return WithNode(pcDid, "inIot is null", [&](stru_CFG_PEERDEV_NODE *n) {
        stru_CFG_AIIOT_NODE *a = Cfg_FindAIIoTNode(&n->struInIot, uiType, ullId);
        if (a == nullptr) {
            return -1;
        }
        CFG_LOG(QUIL_LOG_INFO, "cfg_inIot set peer %s Iot [%d %llu] openFlag %d", pcDid, static_cast<int>(uiType),
                static_cast<unsigned long long>(ullId), static_cast<int>(uiFlag));
        if (a->OpenFlag != uiFlag) {
            a->OpenFlag = uiFlag;
        }
        return 0;
    });
}

// Merges pcNew over pcStored and stores the result in the entry. "Status", "TimeArea", "TimeZone"
// and "Schedule" are taken from pcNew when present. Other members of pcStored stay, and other
// members of pcNew are ignored. With {"Status":0,"A":5} stored and {"Status":1} new, A stays 5 and
// Status becomes 1. It takes no lock, so a caller working on a device's record must hold the
// node's mutex.
int Cfg_SetDStatusDetectBuss(stru_NQ_INNERIOT_INFO *pstruInIot, uint32_t uiType, uint64_t ullId, const char *pcStored,
                             const char *pcNew) {
    stru_CFG_AIIOT_NODE *a = Cfg_FindAIIoTNode(pstruInIot, uiType, ullId);
    ST_KESTA_JSON *pstruNew = pcNew != nullptr ? Kesta_Json_Parse(pcNew) : nullptr;
    // With no entry, or a new text that does not parse, nothing is stored and the answer is still
    // 0. The new tree is deleted here because it may have parsed although the entry was missing.
    if (a == nullptr || pstruNew == nullptr) {
        Kesta_Json_Delete(pstruNew);
        return 0;
    }
    ST_KESTA_JSON *o = ParseOrEmpty(pcStored);
    ReplaceInt(o, pstruNew, "Status");
    for (const char *pcName : {"TimeArea", "TimeZone"}) {
        const char *pcText = nullptr;
        // Goes by the result of the string getter, so a missing member keeps the stored text. A
        // fresh string item is created, since the text found still belongs to the new object.
        if (Kesta_Json_GetString(Member(pstruNew, pcName), &pcText) == 0) {
            Replace(o, pcName, Kesta_Json_CreateString(pcText));
        }
    }
    ReplaceCopy(o, pstruNew, "Schedule");
    StoreMerged(a, o);
    CFG_LOG(QUIL_LOG_INFO, "cfg_inIot set Iot [%d %llu] buss %s", static_cast<int>(uiType),
            static_cast<unsigned long long>(ullId), a->Buss != nullptr ? a->Buss : "");
    // The entry holds printed text and no part of either tree, so both can be deleted now.
    Kesta_Json_Delete(o);
    Kesta_Json_Delete(pstruNew);
    return 0;
}

// Spreads one text over several cameras: each element of "CamList" names a camera and carries
// whichever settings changed. The answer is 0 even when the text does not parse or the device is
// unknown.
int Cfg_SetCamIotBuss(const char *pcDid, const char *pcText) {
    ST_KESTA_JSON *j = pcText != nullptr ? Kesta_Json_Parse(pcText) : nullptr;
    if (j == nullptr) {
        return 0;
    }
    // Parsing is done before the mutex is taken and the tree is deleted after it is released, so
    // the lock covers just the changes.
    WithNode(pcDid, nullptr, [&](stru_CFG_PEERDEV_NODE *n) {
        CFG_ITEM_FOR_ARRAY(e, j, "CamList") {
            int32_t iCam = I32(e, "CamId");
            // May be null for a camera that is not stored. The settings below are then skipped one
            // by one, while their log lines are still written.
            stru_CFG_CAMERA_NODE *c = CamOf(n, iCam);
            bool bOk = false;
            uint32_t v = U32(e, "ScanFrequery", &bOk);
            if (bOk) {
                if (c != nullptr) {
                    c->ScanFrequery = v;
                    Quil_LogPrintf("Cfg_SetCamScanFrequery", __LINE__, CFG_LOG_MODULE, QUIL_LOG_INFO,
                                   "peerid %s set ScanFrequery %d ", pcDid, static_cast<int>(v));
                } else {
                    Quil_LogPrintf("Cfg_SetCamScanFrequery", __LINE__, CFG_LOG_MODULE, QUIL_LOG_INFO,
                                   "camnode %d is null", iCam);
                }
            }
            v = U32(e, "WDRMode", &bOk);
            if (bOk) {
                if (c != nullptr) {
                    c->WDRMode = v;
                }
                // The format depends on whether the camera exists. The arguments are passed in
                // both cases and go unused with the shorter text.
                Quil_LogPrintf("Cfg_SetCamWdrStatus", __LINE__, CFG_LOG_MODULE, QUIL_LOG_INFO,
                               c != nullptr ? "peerid %s set wdrStatus %d" : "camMng is null", pcDid,
                               static_cast<int>(v));
            }
            v = U32(e, "HDRMode", &bOk);
            if (bOk) {
                if (c != nullptr) {
                    c->HDRMode = v;
                }
                Quil_LogPrintf("Cfg_SetCamHDRStatus", __LINE__, CFG_LOG_MODULE, QUIL_LOG_INFO,
                               c != nullptr ? "peerid %s set hdr Status %d" : "camMng is null", pcDid,
                               static_cast<int>(v));
            }
            // The list replaces the camera's regions as a whole: they are cleared first, so an
            // empty list removes them all. An element without the member leaves the regions alone.
            if (Present(e, "PrivacyList") && c != nullptr) {
                Cfg_ClearPrivacyRegions(c);
                CFG_ITEM_FOR_ARRAY(rg, e, "PrivacyList") {
                    // A new vector for each region keeps the points of one polygon out of the
                    // next. Its buffer lives until the end of this pass, so it is valid for the
                    // call below.
                    std::vector<stru_CFG_POINT> pts;
                    CFG_ITEM_FOR_ARRAY(pt, rg, "RegionPoints") { pts.push_back({Dbl(pt, "x"), Dbl(pt, "y")}); }
                    Cfg_SetPrivacyRegion(c, U32(rg, "RegionID"), pts.data(), static_cast<uint32_t>(pts.size()));
                }
            }
        }
        return 0;
    });
    Kesta_Json_Delete(j);
    return 0;
}

// Chooses by type where the text goes: 1012 to the cameras, 1050 to a field of the device record,
// and other types to the business text of the matching entry, merged or replaced. The answer is 0
// on each path.
int Cfg_SetInIotBuss(const char *pcDid, uint32_t uiType, uint64_t ullId, const char *pcText) {
    stru_CFG_PEERDEV_NODE *n = Cfg_FindPeerDevNode(pcDid);
    if (n == nullptr) {
        CFG_LOG(QUIL_LOG_INFO, "inIot Buss is null");
        return 0;
    }
    // Has to leave before the lock below, because Cfg_SetCamIotBuss takes the same node's mutex
    // through WithNode.
    if (uiType == 1012) {
        return Cfg_SetCamIotBuss(pcDid, pcText);
    }
    if (uiType == 1050) {
        ST_KESTA_JSON *j = pcText != nullptr ? Kesta_Json_Parse(pcText) : nullptr;
        bool bOk = false;
        // The value is copied out of the tree, which can then be deleted at once. A text that is
        // null or does not parse leaves bOk false, and nothing is stored.
        uint32_t v = U32(j, "AOVFrameInterval", &bOk);
        Kesta_Json_Delete(j);
        if (bOk) {
            int iRet = WithNode(pcDid, nullptr, [&](stru_CFG_PEERDEV_NODE *m) {
                m->struDevInfo.AOVFrameInterval = v;
                // The value lives in the device record and not in the inner IoT item, so the
                // device item is marked here, where the field is changed.
                m->aucDirty[CFG_DIRTY_DEVICE] = 1;
                return 0;
            });
            Quil_LogPrintf("Cfg_SetAOVFrameInterval", __LINE__, CFG_LOG_MODULE, QUIL_LOG_INFO,
                           iRet == 0 ? "peerid %s,set aov frame interval %u" : "peerid %s devMng is null", pcDid, v);
        }
        return 0;
    }
    Quil_MutexLock(n->hMutex);
    if (stru_CFG_AIIOT_NODE *a = Cfg_FindAIIoTNode(&n->struInIot, uiType, ullId)) {
        ST_KESTA_JSON *pstruNew = pcText != nullptr ? Kesta_Json_Parse(pcText) : nullptr;
        // With nothing stored there is nothing to merge into, so the new text is taken whole,
        // whatever the type.
        if (a->Buss == nullptr || a->Buss[0] == '\0') {
            Cfg_SetGrowText(&a->Buss, &a->uiBussLen, pcText);
        } else if (uiType == 1007 && pstruNew != nullptr) {
            // A stored text that no longer parses is merged into an empty object, so the new setting is kept.
            ST_KESTA_JSON *o = ParseOrEmpty(a->Buss);
            // Just these three numbers and "ModeList" are taken from the new text; other members
            // already stored stay as they are. A text carrying "Brightness" alone therefore leaves
            // the mode and the colour temperature untouched.
            for (const char *pcName : {"curModeId", "Brightness", "ColorTemperature"}) {
                ReplaceInt(o, pstruNew, pcName);
            }
            ReplaceCopy(o, pstruNew, "ModeList");
            StoreMerged(a, o);
            Kesta_Json_Delete(o);
        } else if (uiType == 1100 && pstruNew != nullptr) {
            ST_KESTA_JSON *o = ParseOrEmpty(a->Buss);
            // The two members are replaced independently, so a change to the video settings keeps
            // the stored photo settings and the other way round.
            ReplaceCopy(o, pstruNew, "VideoProperties");
            ReplaceCopy(o, pstruNew, "PhotoProperties");
            StoreMerged(a, o);
            Quil_LogPrintf("Cfg_SetAlumIotBuss", __LINE__, CFG_LOG_MODULE, QUIL_LOG_INFO,
                           "cfg_inIot set Iot [%d %llu] buss %s", static_cast<int>(uiType),
                           static_cast<unsigned long long>(ullId), a->Buss);
            Kesta_Json_Delete(o);
        } else if (uiType == 1093) {
            // A copy is passed because the call ends by rewriting the entry's buffer, and its
            // argument should not point into memory that may be moved meanwhile.
            std::string stored = a->Buss;
            Cfg_SetDStatusDetectBuss(&n->struInIot, uiType, ullId, stored.c_str(), pcText);
        } else if (uiType != 1007 && uiType != 1100) {
            // Types without a merge rule are replaced whole. A text for 1007 or 1100 that did not
            // parse matches none of the branches, so the stored one is kept.
            Cfg_SetGrowText(&a->Buss, &a->uiBussLen, pcText);
        }
        Kesta_Json_Delete(pstruNew);
    }
    CFG_LOG(QUIL_LOG_INFO, "cfg_inIot set peer %s Iot [%d %llu] buss %s", pcDid, static_cast<int>(uiType),
            static_cast<unsigned long long>(ullId), pcText != nullptr ? pcText : "");
    // This update marks its item itself, under the same lock as the change.
    n->aucDirty[CFG_DIRTY_INAIIOT] = 1;
    Quil_MutexUnLock(n->hMutex);
    return 0;
}

// ---- device and cameras ----

int Cfg_SetDevName(const char *pcDid, const char *pcName) {
    return WithNode(pcDid, "peerid %s devMng is null", [&](stru_CFG_PEERDEV_NODE *n) {
        CopyText(n->struDevInfo.DevName, sizeof(n->struDevInfo.DevName), pcName);
        // Logs the name from the record, not the argument, so the line shows what was stored.
        CFG_LOG(QUIL_LOG_INFO, "peerid %s,set devName %s", pcDid, n->struDevInfo.DevName);
        return 0;
    });
}

int Cfg_SetMicStatus(const char *pcDid, int iCamId, uint32_t v) {
    // This setter and the four after it follow one pattern: WithCam finds the camera and locks,
    // the callback stores one value and logs it. They give 0 when the camera exists and -1
    // otherwise, and leave marking the camera item to the caller.
    return WithCam(pcDid, iCamId, [&](stru_CFG_CAMERA_NODE *c) {
        c->MicroPhoneStatus = v;
        CFG_LOG(QUIL_LOG_INFO, "peerid %s,set micStatus %d", pcDid, static_cast<int>(v));
    });
}
int Cfg_SetCamStatus(const char *pcDid, int iCamId, uint32_t v) {
    return WithCam(pcDid, iCamId, [&](stru_CFG_CAMERA_NODE *c) {
        c->CamStatus = v;
        CFG_LOG(QUIL_LOG_INFO, "peerid %s set camStatus %d", pcDid, static_cast<int>(v));
    });
}
int Cfg_SetIrMode(const char *pcDid, int iCamId, uint32_t v) {
    return WithCam(pcDid, iCamId, [&](stru_CFG_CAMERA_NODE *c) {
        c->IRRedMode = v;
        CFG_LOG(QUIL_LOG_INFO, "peerid %s,set irMode %d", pcDid, static_cast<int>(v));
    });
}
int Cfg_SetInversionType(const char *pcDid, int iCamId, uint32_t v) {
    return WithCam(pcDid, iCamId, [&](stru_CFG_CAMERA_NODE *c) {
        c->InversionType = v;
        CFG_LOG(QUIL_LOG_INFO, "cam_dev,set inversion %d", static_cast<int>(v));
    });
}
int Cfg_SetCamerMirrorType(const char *pcDid, int iCamId, uint32_t v) {
    return WithCam(pcDid, iCamId, [&](stru_CFG_CAMERA_NODE *c) {
        c->MirrorType = v;
        CFG_LOG(QUIL_LOG_INFO, "cam_dev,set inversion %d", static_cast<int>(v));
    });
}

// ---- alarm policies ----

int Cfg_StoreAlarmPolicy(const char *pcDid, stru_NQ_AlarmPolicy_Node *g) {
    // Stores a policy handed over by the command client as a full replacement of the stored events
    // and what they contain. g remains the caller's, but its event ids are rewritten on the way,
    // so it is not the same afterwards.
    stru_QUIL_LIST *pstruList = Cfg_GetPeerAlarmPolicyList(pcDid, -1);
    if (pstruList == nullptr || g == nullptr) {
        return -1;
    }
    // Kept in a lambda because the same steps run with or without the node's mutex, depending on
    // where the list lives.
    auto apply = [&]() {
        stru_NQ_AlarmPolicy_Node *p = Cfg_FindOrCreatAlarmPolicyNode(pstruList, g->AIIoTType, g->AIIoTID, g->PolicyID);
        if (p == nullptr) {
            return;
        }
        p->OpenFlag = g->OpenFlag;
        CopyText(p->PolicyName, sizeof(p->PolicyName), Bounded(g->PolicyName, sizeof(g->PolicyName)).c_str());
        // Prop is a grown text whose capacity travels in uiPropLen, so the read is bounded by that
        // word and not by sizeof.
        Cfg_SetAlarmPolicyProp(p, Bounded(g->Prop, g->uiPropLen).c_str());
        // Marks the stored events before the walk. Those the given policy lists are brought back
        // into use, and the call with (2, 0) after the loop frees the others.
        MarkAll<stru_CFG_POLICY_EVENT_NODE>(&p->struEventList, ~0u, 2);
        CFG_ITEM_FOR_EACH(stru_CFG_POLICY_EVENT_NODE, ge, &g->struEventList) {
            // Shifts the id to the form under which events are stored, as ReadEvent does. The
            // shifted value is written back into the caller's node.
            ge->EventID = OffsetEventId(g->AIIoTType, ge->EventID);
            stru_CFG_POLICY_EVENT_NODE *e = Cfg_FindOrCreatPolicyEventNode(p, ge->EventID);
            if (e == nullptr) {
                continue;
            }
            e->Week = ge->Week;
            e->StartTime = ge->StartTime;
            e->EndTime = ge->EndTime;
            e->SpanFlag = ge->SpanFlag;
            e->OpenFlag = ge->OpenFlag;
            // Marks the actions, fences, scenes and triggers of this one event. The matching
            // release follows at the end of the same pass, so insertions for the event must stay
            // between the two calls.
            Cfg_MarkPolicyItemsDel(e);
            CFG_ITEM_FOR_EACH(stru_CFG_ACTION_NODE, a, &ge->struActionList) {
                std::string out = Bounded(a->OutPut, a->uiOutPutLen);
                // Bounded turns a null text into an empty one, so the original pointer is checked
                // to keep the difference between no output and an empty output.
                Cfg_SetActionOutput(&e->struActionList, a->AIIoTType, a->AIIoTID, a->OutPut != nullptr ? out.c_str()
                                                                                                       : nullptr);
            }
            CFG_ITEM_FOR_EACH(stru_CFG_POLICY_FENCE_NODE, f, &ge->struFenceList) {
                Cfg_FindOrCreatPolicyFenceNode(&e->struFenceList, f->FenceID);
            }
            CFG_ITEM_FOR_EACH(stru_CFG_SCENE_NODE, s, &ge->struSceneList) {
                Cfg_FindOrCreatPolicySceneNode(&e->struSceneList, s->SceneID);
            }
            CFG_ITEM_FOR_EACH(stru_CFG_POLICY_TRIGGER_NODE, t, &ge->struTriggerList) {
                Cfg_SetPolicyTriggerNode(&e->struTriggerList, t->EventID, t->TriggerType, t->OpenFlag);
            }
            Cfg_ReleaseMarkedPolicyItems(e);
        }
        MarkAll<stru_CFG_POLICY_EVENT_NODE>(&p->struEventList, 2, 0);
    };
    // A recorder's list lives in the channel configuration; the device's own under its node.
    stru_CFG_PEERDEV_NODE *n = Cfg_FindPeerDevNode(pcDid);
    // Comparing addresses shows whether the list is the one inside the node. Just then does the
    // node's mutex guard it.
    if (n != nullptr && pstruList == &n->struAlarmPolicyList) {
        Quil_MutexLock(n->hMutex);
        apply();
        Quil_MutexUnLock(n->hMutex);
    } else {
        apply();
    }
    return 0;
}

int Cfg_DeleteAlarmPolicy(const char *pcDid, uint32_t uiType, uint64_t ullId, uint32_t uiPolicyId) {
    stru_QUIL_LIST *pstruList = Cfg_GetPeerAlarmPolicyList(pcDid, -1);
    // No list for the device gives -1. A policy that is not in the list is not an error: the
    // function then changes nothing and returns 0.
    if (pstruList == nullptr) {
        return -1;
    }
    stru_CFG_PEERDEV_NODE *n = Cfg_FindPeerDevNode(pcDid);
    // Decided once and used for both lock and unlock, so the two cannot disagree.
    bool bLock = n != nullptr && pstruList == &n->struAlarmPolicyList;
    if (bLock) {
        Quil_MutexLock(n->hMutex);
    }
    if (stru_NQ_AlarmPolicy_Node *p = Cfg_FindAlarmPolicyNode(pstruList, uiType, ullId, uiPolicyId)) {
        // Releases the events and their contents along with the policy, so an entry that is reused
        // starts without them.
        Cfg_FreeAlarmPolicyEntries(p);
    }
    if (bLock) {
        Quil_MutexUnLock(n->hMutex);
    }
    return 0;
}

// ---- the command client's slots ----

namespace cfgslots {

int GetPeerDevView(const char *pcDid, stru_CFG_DEV_VIEW *pstruOut) {
    return WithNode(pcDid, nullptr, [&](stru_CFG_PEERDEV_NODE *n) {
        // A null output turns the call into a plain check whether the device is known. Otherwise
        // the fields are copied under the mutex, and the caller gets values instead of a pointer
        // into the node.
        if (pstruOut != nullptr) {
            const stru_NQ_DEVICE_INFO &d = n->struDevInfo;
            pstruOut->uiDevType = d.DevType;
            pstruOut->uiAwakeAbility = d.AwakeAbility;
            pstruOut->uiOldDevFlag = d.OldDevFlag;
            pstruOut->uiSdkVersion = d.SdkVersion;
            CopyText(pstruOut->acAppId, sizeof(pstruOut->acAppId), d.AppID);
        }
        return 0;
    });
}

int SetPeerItemDirty(const char *pcDid, uint32_t uiBit) {
    // Pairs each bit of the command client with the row it marks. An item added to the store needs
    // its pair here, or a confirmed change to it is not marked for saving.
    static const struct {
        uint32_t uiBit;
        int iDirty;
    } kOrder[] = {{CFG_BIT_INAIIOT, CFG_DIRTY_INAIIOT},       {CFG_BIT_AIIOTHUB, CFG_DIRTY_AIIOTHUB},
                  {CFG_BIT_TIMEPOLICY, CFG_DIRTY_TIMEPOLICY}, {CFG_BIT_IOTPOLICY, CFG_DIRTY_IOTPOLICY},
                  {CFG_BIT_SCENEPOLICY, CFG_DIRTY_SCENEPOLICY}, {CFG_BIT_PRESET, CFG_DIRTY_PRESET},
                  {CFG_BIT_SERVERSET, CFG_DIRTY_SERVERSET},   {CFG_BIT_SCENEMODE, CFG_DIRTY_SCENEMODE},
                  {CFG_BIT_AI, CFG_DIRTY_AI},                 {CFG_BIT_ENERGYMODE, CFG_DIRTY_ENERGYMODE},
                  {CFG_BIT_FENCE, CFG_DIRTY_FENCE},           {CFG_BIT_GBINFO, CFG_DIRTY_GBINFO},
                  {CFG_BIT_ALGORITHM, CFG_DIRTY_ALGORITHM},   {CFG_BIT_APPSETTING, CFG_DIRTY_APPSETTING},
                  {CFG_BIT_CHARGELIST, CFG_DIRTY_CHARGELIST}, {CFG_BIT_CHANNEL, CFG_DIRTY_CHANNEL}};
    return WithNode(pcDid, nullptr, [&](stru_CFG_PEERDEV_NODE *n) {
        int iDirty = -1;
        // The device and camera bits are compared for equality, while the rest are tested as
        // single bits in table order and the first match wins. One call therefore marks one item:
        // a mask with both the INAIIOT and the AI bit marks just the first.
        if (uiBit == CFG_BIT_DEVICE) {
            iDirty = CFG_DIRTY_DEVICE;
        } else if (uiBit == CFG_BIT_CAMERA) {
            iDirty = CFG_DIRTY_CAMERA;
        } else {
            for (const auto &o : kOrder) {
                if ((uiBit & o.uiBit) != 0) {
                    iDirty = o.iDirty;
                    break;
                }
            }
        }
        // A bit that nothing matches leaves iDirty at -1 and marks nothing, and the call still
        // gives 0 for a known device.
        if (iDirty >= 0) {
            n->aucDirty[iDirty] = 1;
        }
        // The AI data has separate rows for its labels and pictures, which have no bit of their
        // own in the table above. A change to the AI item therefore marks all three.
        if (iDirty == CFG_DIRTY_AI) {
            n->aucDirty[CFG_DIRTY_AI_LABELS] = 1;
            n->aucDirty[CFG_DIRTY_AI_PICS] = 1;
        }
        return 0;
    });
}

template <typename F>
int Cam(const char *pcDid, int iCamId, F f) {
    return WithCam(pcDid, iCamId, f);
}
template <typename F>
int Dev(const char *pcDid, F f) {
    return WithNode(pcDid, "peerid %s devMng is null", [&](stru_CFG_PEERDEV_NODE *n) {
        // The callback returns nothing, so the setters built on this give 0 whenever the device
        // exists, and -1 with a log line when it does not.
        f(n);
        return 0;
    });
}

int SetCamWorkLenId(const char *d, int c, uint32_t v) {
    // The field is narrower than the argument, so the low 16 bits are kept: 65537 would be stored
    // as 1.
    return Cam(d, c, [&](stru_CFG_CAMERA_NODE *p) { p->CurrentLenID = static_cast<uint16_t>(v); });
}
int SetMicVolume(const char *d, int c, uint32_t v) {
    return Cam(d, c, [&](stru_CFG_CAMERA_NODE *p) { p->Volumn = v; });
}
int SetCamWdrStatus(const char *d, int c, uint32_t v) {
    return Cam(d, c, [&](stru_CFG_CAMERA_NODE *p) { p->WDRMode = v; });
}
int SetCamStorageStatus(const char *d, int c, uint32_t v) {
    return Cam(d, c, [&](stru_CFG_CAMERA_NODE *p) {
        if (p->StorageStatus != v) {
            p->StorageStatus = v;
        }
    });
}
int SetCamOsdInf(const char *d, int c, uint32_t uiPos, const char *pcName) {
    return Cam(d, c, [&](stru_CFG_CAMERA_NODE *p) {
        p->OSDPosition = uiPos;
        CopyText(p->OSDName, sizeof(p->OSDName), pcName);
    });
}
int SetCamOsdShowFlag(const char *d, int c, uint32_t uiKind, uint32_t uiFlag) {
    // Kind 0 selects the common switch and other values the custom one. The conditional yields the
    // field itself, so the assignment goes straight into the camera.
    return Cam(d, c, [&](stru_CFG_CAMERA_NODE *p) { (uiKind == 0 ? p->OSDCommonSwitch : p->OSDCustomSwitch) = uiFlag; });
}
int SetDefaultLenId(const char *d, int c, uint32_t uiAuto, uint32_t uiLen) {
    // Both fields are written under one lock, so a reader that holds the mutex does not see a new
    // flag with an old lens.
    return Cam(d, c, [&](stru_CFG_CAMERA_NODE *p) {
        p->AutoFlag = static_cast<uint16_t>(uiAuto);
        p->DefaultLenId = static_cast<uint16_t>(uiLen);
    });
}
int SetCameraLenZoomValue(const char *d, int c, double dZoom) {
    return Cam(d, c, [&](stru_CFG_CAMERA_NODE *p) { p->CurZoomValue = dZoom; });
}
int SetPlayMode(const char *d, int c, int iMode) {
    return Cam(d, c, [&](stru_CFG_CAMERA_NODE *p) { p->PlayMode = static_cast<uint32_t>(iMode); });
}

int SetDevAwakeInterval(const char *d, uint32_t v) {
    return Dev(d, [&](stru_CFG_PEERDEV_NODE *n) { n->struDevInfo.AwakeInterval = v; });
}
int SetMaxSession(const char *d, uint32_t v) {
    return Dev(d, [&](stru_CFG_PEERDEV_NODE *n) { n->struDevInfo.MaxSessionCnt = v; });
}
int SetStatusLedMode(const char *d, uint32_t v) {
    return Dev(d, [&](stru_CFG_PEERDEV_NODE *n) {
        if (n->struDevInfo.StatusLedMode != v) {
            n->struDevInfo.StatusLedMode = v;
        }
    });
}
int SetPassWdFlag(const char *d, uint32_t v) {
    return Dev(d, [&](stru_CFG_PEERDEV_NODE *n) { n->struDevInfo.ApHasPassWd = v; });
}
int SetPromptSetFlag(const char *d, uint32_t v) {
    return Dev(d, [&](stru_CFG_PEERDEV_NODE *n) { n->struDevInfo.PromptSet = v; });
}
int SetDstAreaAndTimeMode(const char *d, const char *pcArea, uint32_t uiMode) {
    return Dev(d, [&](stru_CFG_PEERDEV_NODE *n) {
        stru_NQ_DEVICE_INFO &dev = n->struDevInfo;
        // The argument is first cut to the field's size and then compared. If the field held 8
        // bytes, "ABCDEFGHIJ" would be compared as "ABCDEFG", and storing the same long text again
        // would count as unchanged.
        char ac[sizeof(dev.DstArea)];
        CopyText(ac, sizeof(ac), pcArea);
        // A difference in either value writes both, so area and mode stay a matching pair.
        if (strcmp(ac, dev.DstArea) != 0 || dev.TimeMode != uiMode) {
            CopyText(dev.DstArea, sizeof(dev.DstArea), ac);
            dev.TimeMode = uiMode;
        }
    });
}
int SetAutoUpdate(const char *d, uint32_t uiFlag, uint32_t uiTime, uint32_t uiWeekDay) {
    return Dev(d, [&](stru_CFG_PEERDEV_NODE *n) {
        n->struDevInfo.AutoUpgradeFlag = uiFlag;
        n->struDevInfo.AutoUpgradeTime = uiTime;
        n->struDevInfo.AutoUpgradeWeekDay = uiWeekDay;
    });
}
int SetCurrSceneMode(const char *d, uint32_t v) {
    return Dev(d, [&](stru_CFG_PEERDEV_NODE *n) { n->struSceneMode.CurrentMode = v; });
}
int SetSceneModeParam(const char *d, const char *pcText) {
    return Dev(d, [&](stru_CFG_PEERDEV_NODE *n) {
        // Null and the empty text both mean that the mode has no parameters, as an item without
        // "Param" does in Cfg_ParseSceneModeJsonObject.
        if (pcText == nullptr || pcText[0] == '\0') {
            Cfg_ClearGrowText(n->struSceneMode.Param);
        } else {
            Cfg_SetGrowText(&n->struSceneMode.Param, &n->struSceneMode.uiParamLen, pcText);
        }
    });
}
int SetDevAutoInPutFlag(const char *d, uint32_t v) {
    return Dev(d, [&](stru_CFG_PEERDEV_NODE *n) { n->struAi.AutoInputFlag = v; });
}
int SetBuzzerTimerOpenFlag(const char *d, uint32_t v) {
    return Dev(d, [&](stru_CFG_PEERDEV_NODE *n) { n->struAi.TimerBuzzer = v; });
}
int SetStayTime(const char *d, uint32_t v) {
    return Dev(d, [&](stru_CFG_PEERDEV_NODE *n) { n->struAi.StayTime = v; });
}
int SetEnergyWorkType(const char *d, uint32_t uiModeId, uint32_t uiWorkType) {
    // Mode and work type are stored together under one lock because they arrive as a pair. The
    // mode list itself is changed by SetEnergyModel.
    return Dev(d, [&](stru_CFG_PEERDEV_NODE *n) {
        n->struEnergy.CurModeId = uiModeId;
        n->struEnergy.WorkType = uiWorkType;
    });
}

int AddIotToHub(const char *d, uint32_t t, uint64_t id, uint32_t uiOpen) {
    return WithNode(d, nullptr, [&](stru_CFG_PEERDEV_NODE *n) {
        // Finds or creates, so adding an entry that is already in the hub just updates its open
        // flag.
        stru_CFG_HUBIOT_NODE *h = Cfg_FindOrCreatHubIotNode(&n->struIotHub, t, id);
        if (h == nullptr) {
            return -1;
        }
        h->OpenFlag = uiOpen;
        // Passes the new entry's type on to the algorithm record as well, so this call can touch
        // two items and not just the hub.
        Cfg_AddDefaultAlgEvents(&n->struAlgorithm, t);
        return 0;
    });
}
int SetIotHubOpenFlag(const char *d, uint32_t t, uint64_t id, uint32_t uiOpen) {
    return WithNode(d, nullptr, [&](stru_CFG_PEERDEV_NODE *n) {
        // In contrast to AddIotToHub this creates nothing: an entry that is not in the hub gives
        // -1.
        stru_CFG_HUBIOT_NODE *h = HubOf(n, t, id);
        if (h == nullptr) {
            return -1;
        }
        h->OpenFlag = uiOpen;
        return 0;
    });
}
int SetIotHubProp(const char *d, uint32_t t, uint64_t id, const char *pcText) {
    return WithNode(d, nullptr, [&](stru_CFG_PEERDEV_NODE *n) {
        return Cfg_SetHubIotNodeProp(&n->struIotHub, t, id, pcText) == 0 ? 0 : -1;
    });
}
// The last parameter is not used. It stays because the function must fit the signature of the slot
// it is put into.
int DeleteIotFromHub(const char *d, uint32_t t, uint64_t id, uint32_t /*unused*/) {
    return WithNode(d, nullptr, [&](stru_CFG_PEERDEV_NODE *n) {
        stru_CFG_HUBIOT_NODE *h = HubOf(n, t, id);
        if (h == nullptr) {
            return -1;
        }
        // Clearing the mark is the whole deletion. The node stays linked, so code walking the list
        // at this moment does not lose its place.
        h->uiUsed = 0;
        return 0;
    });
}
int DeleteAllIotFromHub(const char *d) {
    return WithNode(d, nullptr, [&](stru_CFG_PEERDEV_NODE *n) {
        MarkAll<stru_CFG_HUBIOT_NODE>(&n->struIotHub.struIotList, ~0u, 0);
        return 0;
    });
}

int AddPresetPoint(const char *d, uint32_t uiId, const char *pcName, const char *pcPicId, int iX, int iY, double dZ,
                   double dFocal) {
    return WithNode(d, nullptr, [&](stru_CFG_PEERDEV_NODE *n) {
        // An existing preset with this id is overwritten in full, name, picture and position
        // alike, so the same call serves to add and to move a preset.
        stru_CFG_PRESET_NODE *p = Cfg_FindOrCreatPresetNode(&n->struPtz, uiId);
        if (p == nullptr) {
            return -1;
        }
        CopyText(p->Name, sizeof(p->Name), pcName);
        CopyText(p->PicID, sizeof(p->PicID), pcPicId);
        p->X = iX;
        p->Y = iY;
        p->Z = dZ;
        p->FocalLen = dFocal;
        return 0;
    });
}
int SetPresetPointName(const char *d, uint32_t uiId, const char *pcName, const char *pcPicId) {
    return WithNode(d, nullptr, [&](stru_CFG_PEERDEV_NODE *n) {
        stru_CFG_PRESET_NODE *p = PresetOf(n, uiId);
        if (p == nullptr) {
            return -1;
        }
        CopyText(p->Name, sizeof(p->Name), pcName);
        // A null picture id keeps the stored one, so a rename need not know the picture.
        // AddPresetPoint makes no such difference.
        if (pcPicId != nullptr) {
            CopyText(p->PicID, sizeof(p->PicID), pcPicId);
        }
        return 0;
    });
}
int DelPresetPoint(const char *d, uint32_t uiId) {
    return WithNode(d, nullptr, [&](stru_CFG_PEERDEV_NODE *n) {
        stru_CFG_PRESET_NODE *p = PresetOf(n, uiId);
        if (p == nullptr) {
            return -1;
        }
        // The id and the other fields stay in the entry, which is why PresetOf has to check the
        // mark as well as the id.
        p->ucUsed = 0;
        return 0;
    });
}
int SetWatchpoint(const char *d, uint32_t uiId, uint32_t uiTime) {
    return WithNode(d, nullptr, [&](stru_CFG_PEERDEV_NODE *n) {
        // The id is stored without checking that such a preset exists.
        n->struPtz.PresetID = uiId;
        n->struPtz.WatchTime = uiTime;
        return 0;
    });
}

int SetPeerChannelName(const char *d, int iChannel, const char *pcName) {
    return WithNode(d, nullptr, [&](stru_CFG_PEERDEV_NODE *n) {
        // The channel must already be stored; renaming an unknown one gives -1 and creates
        // nothing.
        stru_CFG_CHANNEL_NODE *c = ChannelOf(n, iChannel);
        if (c == nullptr) {
            return -1;
        }
        CopyText(c->Name, sizeof(c->Name), pcName);
        return 0;
    });
}
int SetPeerChannelSubDid(const char *d, int iChannel, const char *pcSubDid) {
    return WithNode(d, nullptr, [&](stru_CFG_PEERDEV_NODE *n) {
        stru_CFG_CHANNEL_NODE *c = ChannelOf(n, iChannel);
        if (c == nullptr) {
            return -1;
        }
        CopyText(c->DevID, sizeof(c->DevID), pcSubDid);
        return 0;
    });
}

// ---- records a confirmed request carried (the command client's copies; the store keeps its own) ----

int SetVideoParam(const char *d, int iCamId, uint32_t uiStreamId, const stru_NQ_STREAM_NODE *g) {
    if (g == nullptr) {
        return -1;
    }
    // The codes exist just to pick the log line after the mutex is released. A missing device
    // comes back from WithNode as -1, the same as kNoCamera, and so shares its message. Callers
    // see 0 or -1.
    enum { kOk = 0, kNoCamera = -1, kNoStream = -2 };
    int iRet = WithNode(d, nullptr, [&](stru_CFG_PEERDEV_NODE *n) {
        stru_CFG_CAMERA_NODE *c = CamOf(n, iCamId);
        if (c == nullptr) {
            return static_cast<int>(kNoCamera);
        }
        // The id is checked before the find-or-create so that a wrong request cannot create a
        // stream. With a StreamCount of 2, ids 0 and 1 pass and 2 is refused.
        stru_NQ_STREAM_NODE *s = uiStreamId < c->StreamCount
                                     ? Cfg_FindOrCreatStreamerNode(c, static_cast<int32_t>(uiStreamId))
                                     : nullptr;
        if (s == nullptr) {
            return static_cast<int>(kNoStream);
        }
        // The fields are copied one at a time, so whatever else the stored stream holds is left
        // alone.
        s->Resolution = g->Resolution;
        s->Width = g->Width;
        s->Height = g->Height;
        s->EncType = g->EncType;
        s->SmartEncFlag = g->SmartEncFlag;
        s->Quality = g->Quality;
        s->BiteRate = g->BiteRate;
        s->FrameRate = g->FrameRate;
        s->FrameInterval = g->FrameInterval;
        s->RateType = g->RateType;
        return static_cast<int>(kOk);
    });
    if (iRet == kNoStream) {
        CFG_LOG(QUIL_LOG_INFO, "can not find streamId %d", static_cast<int>(uiStreamId));
    } else if (iRet != kOk) {
        CFG_LOG(QUIL_LOG_INFO, "camMng is null");
    }
    return iRet == kOk ? 0 : -1;
}

int SetAudioParam(const char *d, int iCamId, const ST_NQ_AUDIO_NODE *g) {
    if (g == nullptr) {
        return -1;
    }
    // Stays at -1 unless an audio entry was really filled. The result of WithCam would not do,
    // because it is already 0 once the camera is found.
    int iRet = -1;
    WithCam(d, iCamId, [&](stru_CFG_CAMERA_NODE *c) {
        // Audio settings go to the entry with index 0, since the request carries no stream number.
        ST_NQ_AUDIO_NODE *a = Cfg_FindOrCreatStreamNode(c, 0);
        if (a != nullptr) {
            a->EncType = g->EncType;
            a->SampleRate = g->SampleRate;
            a->Channel = g->Channel;
            a->Depth = g->Depth;
            iRet = 0;
        }
    });
    return iRet;
}

// Checks the mark as well as the id, because a deleted cruise keeps its CruiseID until the entry
// is reused.
stru_CFG_CRUISE_NODE *CruiseOf(stru_CFG_PEERDEV_NODE *n, uint32_t uiId) {
    CFG_ITEM_FOR_EACH(stru_CFG_CRUISE_NODE, c, &n->struPtz.struCruiseList) {
        if (c->ucUsed != 0 && c->CruiseID == uiId) {
            return c;
        }
    }
    return nullptr;
}

// Each action in use of a caller's list, its output read up to the terminator and never past the capacity word.
template <typename F>
void ForGivenActions(const stru_QUIL_LIST *pstruActions, F f) {
    CFG_ITEM_FOR_EACH(stru_CFG_ACTION_NODE, a, pstruActions) {
        if (a->uiUsed == 0) {
            continue;
        }
        // The copy lives for one pass, so the text handed to the callback is valid just during
        // that call and must not be kept. A null output is passed on as null and not as an empty
        // text.
        std::string out = Bounded(a->OutPut, a->uiOutPutLen);
        f(a, a->OutPut != nullptr ? out.c_str() : nullptr);
    }
}

int AddCruise(const char *d, const stru_CFG_CRUISE_NODE *g) {
    if (g == nullptr) {
        return -1;
    }
    return WithNode(d, nullptr, [&](stru_CFG_PEERDEV_NODE *n) {
        // An existing cruise is updated in place. Its name, points and actions are taken from g;
        // the speed, the type and the flags are not touched here.
        stru_CFG_CRUISE_NODE *c = Cfg_FindOrCreatCruiseNode(&n->struPtz, g->CruiseID);
        if (c == nullptr) {
            return -1;
        }
        CopyText(c->Name, sizeof(c->Name), Bounded(g->Name, sizeof(g->Name)).c_str());
        // The tour is replaced: points are reused in order and those not given again are freed.
        MarkAll<stru_CFG_CRUISE_POINT_NODE>(&c->struPointList, ~0u, 2);
        CFG_ITEM_FOR_EACH(stru_CFG_CRUISE_POINT_NODE, pt, &g->struPointList) {
            if (pt->uiUsed != 0) {
                Cfg_AddCruisePresetPoint(c, pt->PresetID);
            }
        }
        // With three stored points and two given ones, the first two entries have been reused and
        // the third is still at 2, so it is freed here.
        MarkAll<stru_CFG_CRUISE_POINT_NODE>(&c->struPointList, 2, 0);
        // The actions are cleared before the new ones are added, so the cruise ends with just the
        // actions given.
        MarkAll<stru_CFG_ACTION_NODE>(&c->struActionList, ~0u, 0);
        ForGivenActions(&g->struActionList, [&](const stru_CFG_ACTION_NODE *a, const char *pcOut) {
            Cfg_AddCruiseAction(&c->struActionList, a->AIIoTType, a->AIIoTID, pcOut);
        });
        return 0;
    });
}

int DelCruise(const char *d, uint32_t uiId) {
    return WithNode(d, nullptr, [&](stru_CFG_PEERDEV_NODE *n) {
        stru_CFG_CRUISE_NODE *c = CruiseOf(n, uiId);
        // An unknown or already deleted cruise gives -1, so a second deletion of the same id is
        // reported.
        if (c == nullptr) {
            return -1;
        }
        MarkAll<stru_CFG_CRUISE_POINT_NODE>(&c->struPointList, ~0u, 0);
        // Its outputs go too, so a cruise that reuses the entry starts without them.
        MarkAll<stru_CFG_ACTION_NODE>(&c->struActionList, ~0u, 0);
        c->ucUsed = 0;
        return 0;
    });
}

// Runs f(list) on the device's time-policy list, under the node's mutex when the list is the node's own (a
// recorder's lives in its channel configuration); -1 without a list.
template <typename F>
int WithTimePolicies(const char *d, F f) {
    stru_QUIL_LIST *l = Cfg_GetPeerTimerPolicyList(d, -1);
    if (l == nullptr) {
        CFG_LOG(QUIL_LOG_INFO, "peerid %s devMng is null", d != nullptr ? d : "");
        return -1;
    }
    stru_CFG_PEERDEV_NODE *n = Cfg_FindPeerDevNode(d);
    // The node's mutex guards the list inside the node and no other, hence the comparison of
    // addresses. The value is kept so that lock and unlock match.
    const bool bLock = n != nullptr && l == &n->struTimePolicyList;
    if (bLock) {
        Quil_MutexLock(n->hMutex);
    }
    // As in WithNode, the callback has to return normally, or the unlock below would be passed
    // over.
    int iRet = f(l);
    if (bLock) {
        Quil_MutexUnLock(n->hMutex);
    }
    return iRet;
}

int SetTimePolicy(const char *d, const str_nq_timepolicy_node *g) {
    if (g == nullptr) {
        return -1;
    }
    return WithTimePolicies(d, [&](stru_QUIL_LIST *l) {
        str_nq_timepolicy_node *p = Cfg_FindOrCreatTimePolicyNode(l, g->PolicyID);
        if (p == nullptr) {
            return -1;
        }
        p->OpenFlag = g->OpenFlag;
        p->Week = g->Week;
        p->StartTime = g->StartTime;
        p->EndTime = g->EndTime;
        p->LoopType = g->LoopType;
        // The given text is cut at its own field's size first, so a Day that fills the field
        // without a terminator is still read correctly.
        CopyText(p->Day, sizeof(p->Day), Bounded(g->Day, sizeof(g->Day)).c_str());
        std::string name = Bounded(g->PolicyName, sizeof(g->PolicyName));
        if (strncmp(p->PolicyName, name.c_str(), sizeof(p->PolicyName)) != 0) {
            CopyText(p->PolicyName, sizeof(p->PolicyName), name.c_str());
        }
        // The given actions are the complete set. The old ones are freed before the upserts below,
        // so one that is left out does not survive.
        MarkAll<stru_CFG_ACTION_NODE>(&p->struActionList, ~0u, 0);
        ForGivenActions(&g->struActionList, [&](const stru_CFG_ACTION_NODE *a, const char *pcOut) {
            Cfg_SetActionOutput(&p->struActionList, a->AIIoTType, a->AIIoTID, pcOut);
        });
        return 0;
    });
}

int DelTimePolicy(const char *d, uint32_t uiId) {
    return WithTimePolicies(d, [&](stru_QUIL_LIST *l) {
        str_nq_timepolicy_node *p = Cfg_FindTimePolicyNode(l, uiId);
        // An unknown policy gives -1 here, while Cfg_DeleteAlarmPolicy answers 0 in the same
        // situation.
        if (p == nullptr) {
            return -1;
        }
        // Frees the outputs together with the policy, so that an entry reused for another policy
        // does not bring them along.
        MarkAll<stru_CFG_ACTION_NODE>(&p->struActionList, ~0u, 0);
        p->uiUsed = 0;
        return 0;
    });
}

bool SipEqual(const stru_CFG_GB_SIP_INF &a, const stru_CFG_GB_SIP_INF &b) {
    // The text comparisons are bounded by the field size, so they end even where a given text has
    // no terminator.
    return strncmp(a.GBID, b.GBID, sizeof(a.GBID)) == 0 && strncmp(a.IpAddr, b.IpAddr, sizeof(a.IpAddr)) == 0 &&
           a.Port == b.Port && strncmp(a.Domain, b.Domain, sizeof(a.Domain)) == 0;
}
// Field by field: padding and the bytes after a text's terminator are not part of the record.
bool GbEqual(const stru_ST_NQ_GB_CONFIG &a, const stru_ST_NQ_GB_CONFIG &b) {
    if (a.EnableFlag != b.EnableFlag || a.Enable35114 != b.Enable35114 || a.RefreshContact != b.RefreshContact ||
        a.StreamId != b.StreamId || a.SipProtocal != b.SipProtocal ||
        strncmp(a.RemotePswd, b.RemotePswd, sizeof(a.RemotePswd)) != 0 || !SipEqual(a.RemoteInf, b.RemoteInf) ||
        !SipEqual(a.LocalInf, b.LocalInf) || a.RegistInterval != b.RegistInterval ||
        a.RegistExpire != b.RegistExpire || a.HeartBeat != b.HeartBeat || a.HeartBeatTimeouts != b.HeartBeatTimeouts) {
        return false;
    }
    // One index runs over both channel arrays with the count taken from Channel, so the two must
    // have the same number of entries.
    for (size_t i = 0; i < sizeof(a.Channel) / sizeof(a.Channel[0]); ++i) {
        if (strncmp(a.Channel[i], b.Channel[i], sizeof(a.Channel[i])) != 0 ||
            strncmp(a.AlarmChannel[i], b.AlarmChannel[i], sizeof(a.AlarmChannel[i])) != 0) {
            return false;
        }
    }
    return true;
}
// Cuts each text at its last byte. A text that was already shorter keeps its content, and one that
// filled the field loses its last character.
void TerminateSip(stru_CFG_GB_SIP_INF *s) {
    s->GBID[sizeof(s->GBID) - 1] = '\0';
    s->IpAddr[sizeof(s->IpAddr) - 1] = '\0';
    s->Domain[sizeof(s->Domain) - 1] = '\0';
}

// Has three results: -1 without a record or a device, 0 when the stored record is equal already,
// and 1 when it was replaced. The caller can use the last to tell whether there is something new
// to save.
int SetDstGBCfgInfo(const char *d, const stru_ST_NQ_GB_CONFIG *g) {
    if (g == nullptr) {
        return -1;
    }
    return WithNode(d, nullptr, [&](stru_CFG_PEERDEV_NODE *n) {
        if (GbEqual(n->struGb, *g)) {
            return 0;
        }
        // The whole record is copied first and its texts are terminated afterwards in the store's
        // copy, since the caller's record is const. Both steps run under the mutex, so a reader
        // holding it does not see an unterminated text.
        n->struGb = *g;
        stru_ST_NQ_GB_CONFIG &r = n->struGb;
        r.RemotePswd[sizeof(r.RemotePswd) - 1] = '\0';
        for (size_t i = 0; i < sizeof(r.Channel) / sizeof(r.Channel[0]); ++i) {
            r.Channel[i][sizeof(r.Channel[i]) - 1] = '\0';
            r.AlarmChannel[i][sizeof(r.AlarmChannel[i]) - 1] = '\0';
        }
        TerminateSip(&r.RemoteInf);
        TerminateSip(&r.LocalInf);
        return 1;
    });
}

stru_CFG_FENCE_REGION_NODE *FenceOf(stru_CFG_PEERDEV_NODE *n, uint32_t uiId) {
    // Finds a region in use by its id; a released region keeps its id but is passed over.
    CFG_ITEM_FOR_EACH(stru_CFG_FENCE_REGION_NODE, g, &n->struFence.struRegionList) {
        if (g->uiUsed != 0 && g->RegionId == uiId) {
            return g;
        }
    }
    return nullptr;
}

int SetFenceRegion(const char *d, uint32_t uiId, uint32_t uiDirection, const stru_QUIL_LIST *pstruPoints,
                   int iCreate) {
    return WithNode(d, nullptr, [&](stru_CFG_PEERDEV_NODE *n) {
        stru_CFG_FENCE_REGION_NODE *g = FenceOf(n, uiId);
        // A new region is made just when iCreate asks for it. Otherwise an unknown id gives -1,
        // which keeps an edit from bringing back a region that was deleted.
        if (g == nullptr && iCreate != 0) {
            g = Cfg_AddFenceRegionNode(&n->struFence.struRegionList, uiId);
        }
        if (g == nullptr) {
            return -1;
        }
        g->Direction = uiDirection;
        // The region's polygon is the one given, never old points followed by new ones.
        MarkAll<stru_CFG_FENCE_POINT_NODE>(&g->struPointList, ~0u, 0);
        // Without a point list the region stays but is left with no points, because the old ones
        // were released just above.
        if (pstruPoints != nullptr) {
            CFG_ITEM_FOR_EACH(stru_CFG_FENCE_POINT_NODE, p, pstruPoints) {
                if (p->uiUsed != 0) {
                    Cfg_AddFenceRegionPoint(g, p->X, p->Y);
                }
            }
        }
        return 0;
    });
}

int DelFenceRegion(const char *d, uint32_t uiId) {
    return WithNode(d, nullptr, [&](stru_CFG_PEERDEV_NODE *n) {
        // Walks the whole list instead of stopping at the first match, so several entries with the
        // same id would all go. An unknown id is no error and gives 0.
        CFG_ITEM_FOR_EACH(stru_CFG_FENCE_REGION_NODE, g, &n->struFence.struRegionList) {
            if (g->uiUsed != 0 && g->RegionId == uiId) {
                MarkAll<stru_CFG_FENCE_POINT_NODE>(&g->struPointList, ~0u, 0);
                g->uiUsed = 0;
            }
        }
        return 0;
    });
}

int SetEnergyModel(const char *d, const stru_CFG_ENERGY_MODE_NODE *g) {
    if (g == nullptr) {
        return -1;
    }
    return WithNode(d, nullptr, [&](stru_CFG_PEERDEV_NODE *n) {
        // Finds the mode by its id or creates it, so one call serves for a new mode and for
        // changed levels.
        stru_CFG_ENERGY_MODE_NODE *m = Cfg_FindOrCreatEnergyModeNode(&n->struEnergy.struModeList, g->ModeId);
        if (m == nullptr) {
            return -1;
        }
        m->Uplevel = g->Uplevel;
        m->DownLevel = g->DownLevel;
        // The given actions are added or updated one by one with no clearing beforehand, so stored
        // actions that g does not name stay. AddCruise and SetTimePolicy clear theirs first.
        ForGivenActions(&g->struActionList, [&](const stru_CFG_ACTION_NODE *a, const char *pcOut) {
            Cfg_SetEnergyActionOutput(Cfg_FindOrCreatEnergyActionNode(&m->struActionList, a->AIIoTType, a->AIIoTID),
                                      pcOut);
        });
        return 0;
    });
}

int HasChargeInUse(const char *d) {
    int iRet = WithNode(d, nullptr, [&](stru_CFG_PEERDEV_NODE *n) {
        return CountUsed<stru_CFG_CHARGE_PACKAGE_NODE>(&n->struCharge.struPackageList) > 0 ? 1 : 0;
    });
    // WithNode answers -1 for an unknown device. That is folded into 0 here, so the peer module
    // sees just yes or no.
    return iRet == 1 ? 1 : 0;
}

}  // namespace cfgslots

void CfgItemSlots_Fill(bool bFill) {
    using namespace cfgslots;
    if (!bFill) {
        // Passing null takes the whole set of slots away; CfgItemFamilies_Destroy uses this before
        // it frees the retired entries.
        DevCfg_FillCmdSlots(nullptr);
        return;
    }
    // Starting from zero leaves any slot not assigned below as null instead of an arbitrary
    // address. The structure is a local, so DevCfg_FillCmdSlots has to copy it before this
    // function returns.
    stru_DEVCFG_CMD_SLOTS s = {};
    s.pfunGetPeerDevView = GetPeerDevView;
    s.pfunSetPeerItemDirty = SetPeerItemDirty;
    s.pfunSetCamStatus = Cfg_SetCamStatus;
    s.pfunSetMicStatus = Cfg_SetMicStatus;
    s.pfunSetIrMode = Cfg_SetIrMode;
    s.pfunSetInversionType = Cfg_SetInversionType;
    s.pfunSetCamerMirrorType = Cfg_SetCamerMirrorType;
    s.pfunSetCamWorkLenId = SetCamWorkLenId;
    s.pfunSetMicVolume = SetMicVolume;
    s.pfunSetCamWdrStatus = SetCamWdrStatus;
    s.pfunSetCamStorageStatus = SetCamStorageStatus;
    s.pfunSetCamOsdInf = SetCamOsdInf;
    s.pfunSetCamOsdShowFlag = SetCamOsdShowFlag;
    s.pfunSetDefaultLenId = SetDefaultLenId;
    s.pfunSetCameraLenZoomValue = SetCameraLenZoomValue;
    s.pfunSetPlayMode = SetPlayMode;
    s.pfunSetDevName = Cfg_SetDevName;
    s.pfunSetDevAwakeInterval = SetDevAwakeInterval;
    s.pfunSetMaxSession = SetMaxSession;
    s.pfunSetStatusLedMode = SetStatusLedMode;
    s.pfunSetPassWdFlag = SetPassWdFlag;
    s.pfunSetPromptSetFlag = SetPromptSetFlag;
    s.pfunSetDstAreaAndTimeMode = SetDstAreaAndTimeMode;
    s.pfunSetAutoUpdate = SetAutoUpdate;
    s.pfunSetCurrSceneMode = SetCurrSceneMode;
    s.pfunSetSceneModeParam = SetSceneModeParam;
    s.pfunSetDevAutoInPutFlag = SetDevAutoInPutFlag;
    s.pfunSetBuzzerTimerOpenFlag = SetBuzzerTimerOpenFlag;
    s.pfunSetStayTime = SetStayTime;
    s.pfunSetEnergyWorkType = SetEnergyWorkType;
    s.pfunSetInIotOpenFlag = Cfg_SetInIotOpenFlag;
    s.pfunSetInIotProp = Cfg_SetInIotProp;
    s.pfunSetInIotBuss = Cfg_SetInIotBuss;
    s.pfunAddIotToHub = AddIotToHub;
    s.pfunSetIotHubOpenFlag = SetIotHubOpenFlag;
    s.pfunSetIotHubName = Cfg_SetIotHubName;
    s.pfunSetIotHubProp = SetIotHubProp;
    s.pfunDeleteIotFromHub = DeleteIotFromHub;
    s.pfunDeleteAllIotFromHub = DeleteAllIotFromHub;
    s.pfunAddPresetPoint = AddPresetPoint;
    s.pfunSetPresetPointName = SetPresetPointName;
    s.pfunDelPresetPoint = DelPresetPoint;
    s.pfunSetWatchpoint = SetWatchpoint;
    s.pfunSetPeerChannelName = SetPeerChannelName;
    s.pfunSetPeerChannelSubDid = SetPeerChannelSubDid;
    // The slots for alarm policies and inner IoT use the Cfg_ functions defined above the cfgslots
    // namespace, which can also be called directly. Most of the other slots point to functions
    // inside it.
    s.pfunStoreAlarmPolicy = Cfg_StoreAlarmPolicy;
    s.pfunDeleteAlarmPolicy = Cfg_DeleteAlarmPolicy;
    s.pfunSetVideoParam = SetVideoParam;
    s.pfunSetAudioParam = SetAudioParam;
    s.pfunAddCruise = AddCruise;
    s.pfunDelCruise = DelCruise;
    s.pfunSetTimePolicy = SetTimePolicy;
    s.pfunDelTimePolicy = DelTimePolicy;
    s.pfunSetDstGBCfgInfo = SetDstGBCfgInfo;
    s.pfunSetFenceRegion = SetFenceRegion;
    s.pfunDelFenceRegion = DelFenceRegion;
    s.pfunSetEnergyModel = SetEnergyModel;
    DevCfg_FillCmdSlots(&s);
}

// Gives the check a name outside the namespace, so that cfg_item_rows.cpp can put it into the peer
// module's slot with a plain declaration.
int CfgItemSlots_HasChargeInUse(const char *pcDid) { return cfgslots::HasChargeInUse(pcDid); }
