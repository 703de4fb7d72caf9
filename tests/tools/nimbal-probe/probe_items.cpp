// The "items <did>" command of nimbal-probe: the records the configuration getters hand out, one line per item
// ("item <file> <json>"), with the member names of the item file, so a test can compare them with the file member by
// member. Numbers are printed as decimal texts (as the files hold them) except the preset point's Z and FocalLen;
// stored JSON texts (properties, business texts, outputs, parameters) are embedded as they are. Entries that are
// not in use are left out. The SIP password is printed: the test checks it reached the record.
#include "probe_items.h"

#include <cinttypes>
#include <cstdio>
#include <string>

#include "nimbal.h"

namespace {

// Configuration records are turned into JSON texts, one per getter, and handed to the caller's
// line function. ProbeItems_Print asks each getter for its record and passes it to the matching
// builder, which assembles the text with Obj and walks the record's lists with ForEach or
// UsedArray. The scalar helpers decide how a value looks: Num, SNum and RealText give quoted
// decimals, Real a bare number, and Quote an escaped text. Member names and their order are fixed
// by the builders, including spellings that differ from one record to another.
std::string Quote(const char *pc) { return Probe_JsonText(pc); }
// For unsigned fields: 7 becomes "7" with the quotes. A negative value would wrap to a huge number
// here, so signed fields go through SNum.
std::string Num(uint64_t v) { return "\"" + std::to_string(v) + "\""; }
std::string SNum(int64_t v) { return "\"" + std::to_string(v) + "\""; }
// Seventeen significant digits are enough to read a double back unchanged, at the price of texts
// such as 0.10000000000000001 for 0.1. The longest finite result has 24 characters, well within
// the buffer.
std::string Real(double d) {
    char ac[40];
    std::snprintf(ac, sizeof(ac), "%.17g", d);
    return ac;
}
// The same digits as Real but in quotes, for the files that hold coordinates as texts.
std::string RealText(double d) { return "\"" + Real(d) + "\""; }

// A JSON object or array built member by member.
class Obj {
public:
    explicit Obj(bool bArray = false) : m_bArray(bArray) {}
    // The value must already be JSON, since it is appended as it stands. A comma goes in front
    // unless this is the first member: adding A with Num(1) and then B with {} leaves
    // "A":"1","B":{} in m_text. In an array the name is ignored. Returning the object itself lets
    // the calls be chained.
    Obj &Add(const char *pcName, const std::string &value) {
        m_text += (m_text.empty() ? "" : ",") + (m_bArray ? std::string() : Quote(pcName) + ":") + value;
        return *this;
    }
    // Meant for arrays. On an object the null name would be quoted as an empty text and become a
    // member with an empty name.
    Obj &Push(const std::string &value) { return Add(nullptr, value); }
    // A stored JSON text, only when there is one.
    Obj &Embed(const char *pcName, const char *pcText) {
        // Null and empty texts leave the member out altogether, because a name with nothing behind
        // it would break the JSON around it. The text isn't quoted, so it has to be valid JSON
        // itself.
        return pcText != nullptr && pcText[0] != '\0' ? Add(pcName, pcText) : *this;
    }
    // The brackets are put on only here, so an Obj with no members gives {} or [] and more members
    // can still be added afterwards.
    std::string Str() const { return (m_bArray ? "[" : "{") + m_text + (m_bArray ? "]" : "}"); }

private:
    bool m_bArray;
    // Members joined by commas, without the outer brackets; whether it is empty decides if Add
    // writes a comma.
    std::string m_text;
};

// Calls f for each record in list order. T must be the type the list really holds, as the cast
// from the loop functions is not checked. A null list counts as empty.
template <typename T, typename F>
void ForEach(const stru_QUIL_LIST *l, F f) {
    if (l == nullptr) {
        return;
    }
    stru_QUIL_LIST_ITER it;
    // The loop functions take a list that isn't const; the constness is dropped only to call them.
    auto *list = const_cast<stru_QUIL_LIST *>(l);
    for (auto *p = static_cast<T *>(Quil_ListLoopHead(list, &it)); p != nullptr;
         p = static_cast<T *>(Quil_ListLoopNext(list, &it))) {
        f(p);
    }
}
// An array of the entries in use, each given by f.
template <typename T, typename F>
std::string UsedArray(const stru_QUIL_LIST *l, F f) {
    // An empty or null list, or one with no entry in use, gives [] and not a missing member.
    Obj a(true);
    ForEach<T>(l, [&](T *p) {
        // T needs a member named uiUsed. Records that call their flag ucUsed can't come through
        // here and are filtered by hand in Ptz.
        if (p->uiUsed != 0) {
            a.Push(f(p));
        }
    });
    return a.Str();
}

// The caller names the output member because the files spell it differently: "Output" in time
// policies, "OutPut" everywhere else here.
std::string Actions(const stru_QUIL_LIST *l, const char *pcOut) {
    return UsedArray<stru_CFG_ACTION_NODE>(l, [&](stru_CFG_ACTION_NODE *a) {
        // The chain runs on a temporary Obj that lives until the end of the statement, so Str()
        // has to be called within it to copy the text out.
        return Obj().Add("AIIoTType", Num(a->AIIoTType)).Add("AIIoTID", Num(a->AIIoTID)).Embed(pcOut, a->OutPut).Str();
    });
}

std::string InIot(const stru_NQ_INNERIOT_INFO *r) {
    Obj o;
    o.Add("PTZAbility", Num(r->PTZAbility)).Add("AttachPTZAbility", Num(r->AttachPTZAbility));
    o.Add("PTZSpeedAbility", Num(r->PTZSpeedAbility)).Add("MotionAbility", Num(r->MotionAbility));
    o.Add("DoorbellAbility", Num(r->DoorbellAbility)).Add("RecordAbility", Num(r->RecordAbility));
    o.Add("PIRAbility", Num(r->PIRAbility)).Add("VoiceAlarmAbility", Num(r->VoiceAlarmAbility));
    // The member is written "SnapshotAbility" while the field is spelled SnapShotAbility; the
    // output follows the file.
    o.Add("SnapshotAbility", Num(r->SnapShotAbility)).Add("BuzzerAbility", Num(r->BuzzerAbility));
    o.Add("StatusLampAbility", Num(r->StatusLampAbility)).Add("LampAbility", Num(r->LampAbility));
    o.Add("CloudRecordAbility", Num(r->CloudRecordAbility)).Add("CloudSnapshotAbility", Num(r->CloudSnapshotAbility));
    o.Add("CameraAbility", Num(r->CameraAbility)).Add("EventAbility", Num(r->EventAbility));
    o.Add("SupportCloudFlag", Num(r->SupportCloudFlag));
    o.Add("IoTS", UsedArray<stru_CFG_AIIOT_NODE>(&r->struAIIoTList, [](stru_CFG_AIIOT_NODE *a) {
        Obj e;
        e.Add("AIIoTType", Num(a->AIIoTType)).Add("AIIoTID", Num(a->AIIoTID)).Add("OpenFlag", Num(a->OpenFlag));
        e.Add("Sign", Num(a->Sign)).Embed("Prop", a->Prop).Embed("Buss", a->Buss);
        Obj algs(true);
        // Algorithm entries have no in-use test here, so each one in the list is written.
        ForEach<stru_CFG_AIIOT_ALG_NODE>(&a->struAlgList, [&](stru_CFG_AIIOT_ALG_NODE *g) {
            algs.Push(Obj()
                          .Add("AlgorithmID", Num(g->AlgorithmID))
                          .Add("WorkType", Num(g->WorkType))
                          .Add("BaseAlgorithm", Num(g->BaseAlgorithm))
                          .Str());
        });
        // The wrapper is written only when the list has entries. A device without algorithms thus
        // has no "AIBuss" member, where most other lists would show an empty array.
        if (a->struAlgList.uiCount != 0) {
            e.Add("AIBuss", Obj().Add("Algorithms", algs.Str()).Str());
        }
        return e.Str();
    }));
    return o.Str();
}

std::string Hub(const stru_CFG_IOTHUB_INFO *r) {
    Obj o;
    o.Add("IoTHubAbility", Num(r->IoTHubAbility)).Add("IoTHubMaxCount", Num(r->IoTHubMaxCount));
    o.Add("IoTHubStatus", Num(r->IoTHubStatus));
    // The member is "IoTs" here but "IoTS" in InIot. JSON names are case-sensitive, so the two
    // must not be made alike.
    o.Add("IoTs", UsedArray<stru_CFG_HUBIOT_NODE>(&r->struIotList, [](stru_CFG_HUBIOT_NODE *h) {
        // IoTName is plain text and gets quoted and escaped, while Prop is stored JSON and goes in
        // untouched.
        return Obj()
            .Add("AIIoTType", Num(h->AIIoTType))
            .Add("AIIoTID", Num(h->AIIoTID))
            .Add("IoTName", Quote(h->IoTName))
            .Add("PowerLevel", Num(h->PowerLevel))
            .Add("OpenFlag", Num(h->OpenFlag))
            .Add("Enable", Num(h->Enable))
            .Add("JoinTime", Num(h->JoinTime))
            .Embed("Prop", h->Prop)
            .Str();
    }));
    return o.Str();
}

std::string TimePolicies(const stru_QUIL_LIST *l) {
    // The list has no record around it, so the object with the single member "Policys" is made
    // here. A list without used entries gives {"Policys":[]}.
    return Obj().Add("Policys", UsedArray<str_nq_timepolicy_node>(l, [](str_nq_timepolicy_node *p) {
        return Obj()
            .Add("OpenFlag", Num(p->OpenFlag))
            .Add("PolicyID", Num(p->PolicyID))
            .Add("PolicyName", Quote(p->PolicyName))
            .Add("Week", Num(p->Week))
            .Add("StartTime", Num(p->StartTime))
            .Add("EndTime", Num(p->EndTime))
            .Add("LoopType", Num(p->LoopType))
            .Add("Day", Quote(p->Day))
            .Add("Action", Actions(&p->struActionList, "Output"))
            .Str();
    })).Str();
}

std::string AlarmPolicies(const stru_QUIL_LIST *l) {
    return Obj().Add("Policys", UsedArray<stru_NQ_AlarmPolicy_Node>(l, [](stru_NQ_AlarmPolicy_Node *p) {
        Obj e;
        e.Add("AIIoTType", Num(p->AIIoTType)).Add("AIIoTID", Num(p->AIIoTID)).Add("OpenFlag", Num(p->OpenFlag));
        e.Add("PolicyName", Quote(p->PolicyName)).Add("PolicyID", Num(p->PolicyID)).Embed("Prop", p->Prop);
        // Unused entries are dropped at each level on their own: an unused policy hides all its
        // events, while an unused event leaves the rest of its policy in place.
        e.Add("Events", UsedArray<stru_CFG_POLICY_EVENT_NODE>(&p->struEventList, [](stru_CFG_POLICY_EVENT_NODE *v) {
            // Fence and scene ids become arrays of bare texts such as ["1","3"], whereas actions
            // are arrays of objects.
            return Obj()
                .Add("EventID", Num(v->EventID))
                .Add("OpenFlag", Num(v->OpenFlag))
                .Add("Week", Num(v->Week))
                .Add("StartTime", Num(v->StartTime))
                .Add("EndTime", Num(v->EndTime))
                .Add("SpanFlag", Num(v->SpanFlag))
                .Add("Action", Actions(&v->struActionList, "OutPut"))
                .Add("FenceID", UsedArray<stru_CFG_POLICY_FENCE_NODE>(
                                    &v->struFenceList, [](stru_CFG_POLICY_FENCE_NODE *f) { return Num(f->FenceID); }))
                .Add("SceneID", UsedArray<stru_CFG_SCENE_NODE>(&v->struSceneList,
                                                               [](stru_CFG_SCENE_NODE *s) { return Num(s->SceneID); }))
                .Str();
        }));
        return e.Str();
    })).Str();
}

std::string SceneMode(const stru_CFG_SCENEMODE_INFO *r) {
    // The record is flat but the file nests it: mode 2 without a parameter text gives
    // {"Scene":{"CurrentMode":"2"}}.
    return Obj().Add("Scene", Obj().Add("CurrentMode", Num(r->CurrentMode)).Embed("Param", r->Param).Str()).Str();
}

std::string Ptz(const stru_NQ_PTZ_PRESET_INFO *r) {
    Obj o;
    o.Add("SetPresetAbility", Num(r->SetPresetAbility)).Add("CruiseAbility", Num(r->CruiseAbility));
    o.Add("PositionAbility", Num(r->PositionAbility));
    Obj presets(true);
    ForEach<stru_CFG_PRESET_NODE>(&r->struPresetList, [&](stru_CFG_PRESET_NODE *p) {
        // Presets carry their flag in ucUsed, so the filtering of UsedArray is repeated here.
        if (p->ucUsed == 0) {
            return;
        }
        // X and Y may be negative and are written as quoted signed numbers. Z and FocalLen are
        // bare JSON numbers, so a comparison has to treat the two pairs differently.
        presets.Push(Obj()
                         .Add("PresetId", Num(p->PresetId))
                         .Add("Name", Quote(p->Name))
                         .Add("PicID", Quote(p->PicID))
                         .Add("Point", Obj()
                                           .Add("X", SNum(p->X))
                                           .Add("Y", SNum(p->Y))
                                           .Add("Z", Real(p->Z))
                                           .Add("FocalLen", Real(p->FocalLen))
                                           .Str())
                         .Str());
    });
    o.Add("PreSets", presets.Str());
    Obj cruises(true);
    ForEach<stru_CFG_CRUISE_NODE>(&r->struCruiseList, [&](stru_CFG_CRUISE_NODE *c) {
        // The same ucUsed test as for presets. The points inside a cruise do have uiUsed and go
        // through UsedArray.
        if (c->ucUsed == 0) {
            return;
        }
        cruises.Push(Obj()
                         .Add("CruiseID", Num(c->CruiseID))
                         .Add("OpenFlag", Num(c->OpenFlag))
                         .Add("Name", Quote(c->Name))
                         .Add("CriuseType", Num(c->CriuseType))
                         .Add("Speed", Num(c->Speed))
                         .Add("AutoHome", Num(c->AutoHome))
                         .Add("PresetPoints", UsedArray<stru_CFG_CRUISE_POINT_NODE>(
                                                  &c->struPointList,
                                                  [](stru_CFG_CRUISE_POINT_NODE *p) {
                                                      // Each point is an object with one member, not a
                                                      // bare id as in the fence and scene lists.
                                                      return Obj().Add("PresetID", Num(p->PresetID)).Str();
                                                  }))
                         .Add("Action", Actions(&c->struActionList, "OutPut"))
                         .Str());
    });
    o.Add("Cruises", cruises.Str());
    // Both values sit directly in the PTZ record and are grouped only for the output. The member
    // is written even when they are zero.
    o.Add("WatchPoint", Obj().Add("PresetID", Num(r->PresetID)).Add("WatchTime", Num(r->WatchTime)).Str());
    return o.Str();
}

std::string ServerSet(const stru_CFG_SERVERSET_INFO *r) {
    Obj o;
    o.Add("ResolutionLimit", Num(r->ResolutionLimit)).Add("IoTHubLimit", Num(r->IoTHubLimit));
    // Dates and UID are written as the texts they are stored as, with no conversion; only
    // PackageID is a number.
    o.Add("PackageList", UsedArray<stru_CFG_SERVERSET_PACKAGE_NODE>(&r->struPackageList,
                                                                    [](stru_CFG_SERVERSET_PACKAGE_NODE *p) {
                                                                        return Obj()
                                                                            .Add("PackageID", Num(p->PackageID))
                                                                            .Add("StartDate", Quote(p->StartDate))
                                                                            .Add("ExpireDate", Quote(p->ExpireDate))
                                                                            .Add("UID", Quote(p->UID))
                                                                            .Str();
                                                                    }));
    return o.Str();
}

std::string Ai(const stru_NQ_AI_INFO *r) {
    Obj o;
    o.Add("AiPicMaxNum", Num(r->AiPicMaxNum)).Add("AiFaceDiscernAbility", Num(r->AiFaceDiscernAbility));
    o.Add("HumanCountAbility", Num(r->HumanCountAbility)).Add("AlarmSimilarity", Num(r->AlarmSimilarity));
    o.Add("InputSimilarity", Num(r->InputSimilarity)).Add("AiPicCnt", Num(r->AiPicCnt));
    o.Add("HumanCountFlag", Num(r->HumanCountFlag)).Add("HumanCountInterval", Num(r->HumanCountInterval));
    o.Add("AutoInputFlag", Num(r->AutoInputFlag)).Add("TimerBuzzer", Num(r->TimerBuzzer));
    o.Add("InputWidth", Num(r->InputWidth)).Add("InputHeight", Num(r->InputHeight));
    o.Add("InputQuality", Num(r->InputQuality)).Add("SideDegree", Num(r->SideDegree));
    o.Add("PitchDegree", Num(r->PitchDegree)).Add("DeflectDegree", Num(r->DeflectDegree));
    o.Add("LableSign", Num(r->LableSign)).Add("AIPicSign", Num(r->AIPicSign));
    o.Add("StayTime", Num(r->StayTime)).Add("StayOpenFlag", Num(r->StayOpenFlag));
    o.Add("HumanCountRegions",
          UsedArray<stru_CFG_AI_REGION_POINT_NODE>(&r->struRegionList, [](stru_CFG_AI_REGION_POINT_NODE *p) {
              // Names are lower case here and the values quoted, unlike the upper-case X and Y of
              // the fence points.
              return Obj().Add("x", RealText(p->x)).Add("y", RealText(p->y)).Str();
          }));
    return o.Str();
}

std::string Energy(const str_NQ_ENERGYMODEL_INFO *r) {
    Obj o;
    o.Add("WorkType", Num(r->WorkType)).Add("CurModeId", Num(r->CurModeId)).Add("SwithAbility", Num(r->SwithAbility));
    // The two levels and the actions belong to one mode, so an unused mode takes its actions out
    // of the output with it.
    o.Add("Models", UsedArray<stru_CFG_ENERGY_MODE_NODE>(&r->struModeList, [](stru_CFG_ENERGY_MODE_NODE *m) {
        return Obj()
            .Add("ModeId", Num(m->ModeId))
            .Add("Uplevel", Num(m->Uplevel))
            .Add("DownLevel", Num(m->DownLevel))
            .Add("Action", Actions(&m->struActionList, "OutPut"))
            .Str();
    }));
    return o.Str();
}

std::string Fence(const stru_CFG_FENCE_INFO *r) {
    Obj o;
    o.Add("FenceAbility", Num(r->FenceAbility)).Add("RgnAbility", Num(r->RgnAbility));
    o.Add("FenceMode", Num(r->FenceMode)).Add("DirectAbility", Num(r->DirectAbility));
    // Regions and their points are filtered separately, so a region in use whose points are all
    // unused still appears, with an empty "RegionPoints".
    o.Add("RegionInfo", UsedArray<stru_CFG_FENCE_REGION_NODE>(&r->struRegionList, [](stru_CFG_FENCE_REGION_NODE *g) {
        return Obj()
            .Add("RegionId", Num(g->RegionId))
            .Add("Direction", Num(g->Direction))
            .Add("RegionPoints", UsedArray<stru_CFG_FENCE_POINT_NODE>(&g->struPointList,
                                                                      [](stru_CFG_FENCE_POINT_NODE *p) {
                                                                          return Obj()
                                                                              .Add("X", RealText(p->X))
                                                                              .Add("Y", RealText(p->Y))
                                                                              .Str();
                                                                      }))
            .Str();
    }));
    return o.Str();
}

// Used for the remote and the local end alike, so both have the same members.
std::string Sip(const stru_CFG_GB_SIP_INF &s) {
    return Obj()
        .Add("GBID", Quote(s.GBID))
        .Add("IpAddr", Quote((std::string(s.IpAddr) + ":" + std::to_string(s.Port)).c_str()))
        .Add("Domain", Quote(s.Domain))
        .Str();
}

std::string Gb(const stru_ST_NQ_GB_CONFIG *r) {
    Obj o;
    o.Add("EnableFlag", Num(r->EnableFlag)).Add("Enable35114", Num(r->Enable35114));
    o.Add("RefreshContact", Num(r->RefreshContact)).Add("StreamId", SNum(r->StreamId));
    o.Add("SipProtocal", SNum(r->SipProtocal)).Add("RemotePswd", Quote(r->RemotePswd));
    Obj ch(true), al(true);
    // The bound comes from Channel, and AlarmChannel is read with the same index, so it must have
    // at least as many entries.
    for (size_t i = 0; i < sizeof(r->Channel) / sizeof(r->Channel[0]); ++i) {
        // Slots have no in-use flag and are all written. An empty one stays as "", which keeps the
        // position of each later channel the same.
        ch.Push(Quote(r->Channel[i]));
        al.Push(Quote(r->AlarmChannel[i]));
    }
    o.Add("Channel", ch.Str()).Add("AlarmChannel", al.Str());
    o.Add("RemoteInf", Sip(r->RemoteInf)).Add("LocalInf", Sip(r->LocalInf));
    // The timing values are signed in the output, so a negative setting shows as such and not as a
    // wrapped large number.
    o.Add("RegistInterval", SNum(r->RegistInterval)).Add("RegistExpire", SNum(r->RegistExpire));
    o.Add("HeartBeat", SNum(r->HeartBeat)).Add("HeartBeatTimeouts", SNum(r->HeartBeatTimeouts));
    return o.Str();
}

std::string Algorithms(const stru_NQ_ALGORITHM_INFO *r) {
    Obj o;
    // Events and services are two independent lists, each filtered by its own entries' flags; the
    // services have no name to write.
    o.Add("EventIDs", UsedArray<stru_CFG_ALG_EVENT_NODE>(&r->struEventList, [](stru_CFG_ALG_EVENT_NODE *e) {
        return Obj()
            .Add("EventID", Num(e->EventID))
            .Add("AIIoTType", Num(e->AIIoTType))
            .Add("OpenFlag", Num(e->OpenFlag))
            .Add("Name", Quote(e->Name))
            .Str();
    }));
    o.Add("ServiceIDs", UsedArray<stru_CFG_ALG_SERVICE_NODE>(&r->struServiceList, [](stru_CFG_ALG_SERVICE_NODE *s) {
        return Obj().Add("OpenFlag", Num(s->OpenFlag)).Add("ServiceID", Num(s->ServiceID)).Str();
    }));
    return o.Str();
}

std::string Channels(const stru_CFG_CHANNEL_INFO *r) {
    // Channel ids and the maximum go through SNum, which keeps negative values readable.
    return Obj()
        .Add("Channs", UsedArray<stru_CFG_CHANNEL_NODE>(&r->struChannelList,
                                                        [](stru_CFG_CHANNEL_NODE *c) {
                                                            return Obj()
                                                                .Add("ChanID", SNum(c->ChanID))
                                                                .Add("Name", Quote(c->Name))
                                                                .Add("DevID", Quote(c->DevID))
                                                                .Add("BID", Quote(c->BID))
                                                                .Str();
                                                        }))
        .Add("MaxChans", SNum(r->MaxChans))
        .Str();
}

std::string AppSetting(const stru_NQ_APP_SETTING *r) {
    Obj o;
    o.Add("VideoResample", Num(r->VideoResample)).Add("JpgResample", Num(r->JpgResample));
    o.Add("ResampleHight", Num(r->ResampleHight)).Add("ResampleWidth", Num(r->ResampleWidth));
    o.Add("LampFlag", Num(r->LampFlag)).Add("LightMaxTime", Num(r->LightMaxTime));
    o.Add("LightLevelMode", Num(r->LightLevelMode)).Add("PlayRestrictionFlag", Num(r->PlayRestrictionFlag));
    o.Add("PlayLenth", Num(r->PlayLenth)).Add("ClickAlarm", Num(r->ClickAlarm));
    o.Add("PriorStreamID", Num(r->PriorStreamID));
    // These three are plain fields of the settings record and are nested here to match the file.
    // OpenFlag thus belongs to the split screen, not to the settings as a whole.
    o.Add("ScreenSplit", Obj()
                             .Add("OpenFlag", Num(r->OpenFlag))
                             .Add("SplitCamID", Num(r->SplitCamID))
                             .Add("ShownPrecent", Num(r->ShownPrecent))
                             .Str());
    o.Add("EncoderID", Num(r->EncoderID)).Add("AutoSwitchMode", Num(r->AutoSwitchMode));
    return o.Str();
}

std::string Charges(const stru_CFG_CHARGE_INFO *r) {
    Obj o;
    o.Add("AutoPayStatus", Num(r->AutoPayStatus)).Add("DayExpireFlag", Num(r->DayExpireFlag));
    o.Add("EventExpireFlag", Num(r->EventExpireFlag));
    o.Add("Packages", UsedArray<stru_CFG_CHARGE_PACKAGE_NODE>(&r->struPackageList, [](stru_CFG_CHARGE_PACKAGE_NODE *p) {
        // Named Obj instead of one long chain: the members are added in several statements, and
        // the text is taken only at the return.
        Obj e;
        e.Add("PackageID", Num(p->PackageID)).Add("Status", Num(p->Status));
        e.Add("DefaultOpenFlag", Num(p->DefaultOpenFlag)).Add("Duration", Num(p->Duration));
        e.Add("BuyTime", Quote(p->BuyTime)).Add("ActiveTime", Quote(p->ActiveTime));
        e.Add("ExpireTime", Quote(p->ExpireTime)).Add("PoID", Num(p->PoID)).Add("PayMode", Num(p->PayMode));
        e.Add("AutoPayFlag", Num(p->AutoPayFlag)).Add("OpenSrcType", Num(p->OpenSrcType));
        e.Add("OrderID", Quote(p->OrderID)).Add("PackageName", Quote(p->PackageName)).Add("Ptype", Num(p->Ptype));
        e.Add("Account", Quote(p->Account)).Add("ByUid", Quote(p->ByUid));
        // Event ids are bare texts, but the services below are objects, since each also carries an
        // AIIoTType.
        e.Add("EventIDs", UsedArray<stru_CFG_CHARGE_EVENT_NODE>(&p->struEventList,
                                                                [](stru_CFG_CHARGE_EVENT_NODE *v) { return Num(v->EventID); }));
        e.Add("ServiceIDs",
              UsedArray<stru_CFG_CHARGE_SERVICE_NODE>(&p->struServiceList, [](stru_CFG_CHARGE_SERVICE_NODE *s) {
                  return Obj().Add("ServiceID", Num(s->ServiceID)).Add("AIIoTType", Num(s->AIIoTType)).Str();
              }));
        return e.Str();
    }));
    return o.Str();
}

}  // namespace

// Gives a complete JSON string with its quotes. It sits outside the unnamed namespace so that
// other source files can call it too; Quote above is just a short name for it.
std::string Probe_JsonText(const char *pc) {
    std::string out = "\"";
    // A null pointer is read as an empty text, so the result is "" and callers need no check.
    for (const char *p = pc != nullptr ? pc : ""; *p != '\0'; ++p) {
        // Where char is signed, bytes from 0x80 up would be negative and pass the test for control
        // characters below. As unsigned values they reach the last branch, and UTF-8 text stays
        // intact.
        unsigned char c = static_cast<unsigned char>(*p);
        // Only these two characters need a backslash of their own: a"b becomes a\"b.
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char ac[8];
            std::snprintf(ac, sizeof(ac), "\\u%04x", c);
            out += ac;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// The order of the items is fixed, and each one gives a line whether or not the device has the
// record. A new record needs its getter, a builder and a line here before the end marker.
void ProbeItems_Print(const char *pcDid, void (*pfunLine)(const std::string &line)) {
    auto line = [&](const char *pcFile, bool bHave, const std::string &json) {
        // A missing record is printed as a bare null, which differs from {} or from an object with
        // empty lists.
        pfunLine(std::string("item ") + pcFile + " " + (bHave ? json : "null"));
    };
    const stru_NQ_INNERIOT_INFO *pIn = NQ_GetInnerIotInfo(pcDid);
    // The pointer is tested twice on purpose: arguments are evaluated before the call, so without
    // the second test the builder would read through a null pointer even though the result is then
    // ignored.
    line("iniotcfg.db", pIn != nullptr, pIn != nullptr ? InIot(pIn) : "");
    const stru_CFG_IOTHUB_INFO *pHub = NQ_GetIotHubInfo(pcDid);
    line("iothubcfg.db", pHub != nullptr, pHub != nullptr ? Hub(pHub) : "");
    const stru_QUIL_LIST *pTime = NQ_GetTimerPolicyList(pcDid);
    // The builder could cope with a null list, but would show it as {"Policys":[]}; the test keeps
    // an absent list apart from an empty one.
    line("timepolicy.db", pTime != nullptr, pTime != nullptr ? TimePolicies(pTime) : "");
    const stru_QUIL_LIST *pAlarm = NQ_GetAlarmPolicyList(pcDid);
    line("alarmpolicy.db", pAlarm != nullptr, pAlarm != nullptr ? AlarmPolicies(pAlarm) : "");
    const stru_CFG_SCENEMODE_INFO *pScene = NQ_GetSceneMode(pcDid);
    line("scenemode.db", pScene != nullptr, pScene != nullptr ? SceneMode(pScene) : "");
    const stru_NQ_PTZ_PRESET_INFO *pPtz = NQ_GetPtzPresetInfo(pcDid);
    line("ptzcfg.db", pPtz != nullptr, pPtz != nullptr ? Ptz(pPtz) : "");
    const stru_CFG_SERVERSET_INFO *pSet = NQ_GetServerSetInf(pcDid);
    line("ServerSetcfg.db", pSet != nullptr, pSet != nullptr ? ServerSet(pSet) : "");
    const stru_NQ_AI_INFO *pAi = NQ_GetAiInfo(pcDid);
    line("aicfg.db", pAi != nullptr, pAi != nullptr ? Ai(pAi) : "");
    const str_NQ_ENERGYMODEL_INFO *pEnergy = NQ_GetEnergyModelInfo(pcDid);
    line("energymode.db", pEnergy != nullptr, pEnergy != nullptr ? Energy(pEnergy) : "");
    const stru_CFG_FENCE_INFO *pFence = NQ_GetFenceInf(pcDid);
    line("fence.db", pFence != nullptr, pFence != nullptr ? Fence(pFence) : "");
    const stru_ST_NQ_GB_CONFIG *pGb = NQ_GetGBCfgInfo(pcDid);
    // The one record here whose output includes a password, so these lines shouldn't be copied
    // into shared logs.
    line("gb.db", pGb != nullptr, pGb != nullptr ? Gb(pGb) : "");
    const stru_NQ_ALGORITHM_INFO *pAlg = NQ_GetAlgorithmEvents(pcDid);
    line("algorithm.db", pAlg != nullptr, pAlg != nullptr ? Algorithms(pAlg) : "");
    const stru_CFG_CHANNEL_INFO *pChan = NQ_GetChannels(pcDid);
    line("channel.db", pChan != nullptr, pChan != nullptr ? Channels(pChan) : "");
    const stru_NQ_APP_SETTING *pApp = NQ_GetPeerAppSetting(pcDid);
    line("devappsetting.db", pApp != nullptr, pApp != nullptr ? AppSetting(pApp) : "");
    const stru_CFG_CHARGE_INFO *pCharge = NQ_GetPeerChargeInf(pcDid);
    line("devchargelist.db", pCharge != nullptr, pCharge != nullptr ? Charges(pCharge) : "");
    // Comes after all fifteen items even when each of them is null, so a reader can tell that the
    // listing is complete.
    pfunLine("item end");
}
