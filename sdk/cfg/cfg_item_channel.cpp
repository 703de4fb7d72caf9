// The Channel item (a recorder's channels), the AppSetting item (the cloud's settings for the application's
// handling of a device) and the ChargeList item (the service packages bought for the device).
#include "cfg/cfg_item.h"
#include "cfg/cfg_item_util.h"

using namespace cfgitem;

// ---- channels ----

int parseChannel(stru_CFG_CHANNEL_INFO *r, const ST_KESTA_JSON *e) {
    // The number is the channel's key, so an element without it can't be matched to an entry. This
    // is the one case besides a NULL record that gives -1.
    if (r == nullptr || !Present(e, "ChanID")) {
        CFG_LOG(QUIL_LOG_ERR, "Invalid channel id");
        return -1;
    }
    int32_t iId = I32(e, "ChanID");
    bool bFound = false;
    auto *c = FindOrTake<stru_CFG_CHANNEL_NODE>(
        &r->struChannelList, [&](stru_CFG_CHANNEL_NODE *p) { return p->ChanID == iId; }, &bFound);
    // No entry to be had still counts as success, so the caller goes on with the remaining
    // channels.
    if (c == nullptr) {
        return 0;
    }
    c->ChanID = iId;
    c->uiUsed = 1;
    // Each text is replaced only when the element carries it. An update with just "ChanID" and
    // "Name" therefore leaves the stored BID and DevID alone.
    if (Present(e, "Name")) {
        Text(e, "Name", c->Name, sizeof(c->Name));
    }
    if (Present(e, "BID")) {
        Text(e, "BID", c->BID, sizeof(c->BID));
    }
    if (Present(e, "DevID")) {
        Text(e, "DevID", c->DevID, sizeof(c->DevID));
    }
    return 0;
}

int Cfg_ParseChannelJsonObject(stru_CFG_CHANNEL_INFO *r, uint32_t *puiSign, const ST_KESTA_JSON *j) {
    // Unlike the other two parsers here, this one reports a NULL record or object as -1, not 0.
    if (r == nullptr || j == nullptr) {
        return -1;
    }
    if (Present(j, "Sign") && puiSign != nullptr) {
        *puiSign = U32(j, "Sign");
    }
    if (Present(j, "MaxChans")) {
        r->MaxChans = I32(j, "MaxChans");
    }
    // Channels are never released here: one a later item does not list stays.
    CFG_ITEM_FOR_ARRAY(e, j, "Channs") {
        // Stops at the first element without a number. The Sign, MaxChans and the channels before
        // that element are already applied and are not rolled back.
        if (parseChannel(r, e) != 0) {
            return -1;
        }
    }
    return 0;
}

char *Cfg_BuildChannelJson(const stru_CFG_CHANNEL_INFO *r, uint32_t uiSign) {
    ST_KESTA_JSON *o = r != nullptr ? Kesta_Json_CreateObject() : nullptr;
    if (o == nullptr) {
        return nullptr;
    }
    // Sign goes out as a signed number, so 4294967295 is written as -1.
    AddI32(o, "Sign", static_cast<int32_t>(uiSign));
    ST_KESTA_JSON *a = AddArray(o, "Channs");
    CFG_ITEM_FOR_EACH(stru_CFG_CHANNEL_NODE, c, &r->struChannelList) {
        if (c->uiUsed == 0) {
            continue;
        }
        ST_KESTA_JSON *e = AddObjectTo(a);
        AddI32(e, "ChanID", c->ChanID);
        AddText(e, "Name", c->Name);
        AddText(e, "DevID", c->DevID);
        // Written too, so a restart keeps it (older files without it still load).
        AddText(e, "BID", c->BID);
    }
    AddI32(o, "MaxChans", r->MaxChans);
    return PrintAndFree(o);
}

stru_CFG_CHANNEL_NODE *Cfg_FindPeerChannelNode(const char *pcDid, int32_t iChanId) {
    stru_CFG_PEERDEV_NODE *n = Cfg_FindPeerDevNode(pcDid);
    if (n == nullptr) {
        return nullptr;
    }
    // Searches the device node's own list and hands out the entry itself, not a copy, so it should
    // be used under the node's mutex. The state isn't compared: a caller that wants live channels
    // must look at uiUsed.
    CFG_ITEM_FOR_EACH(stru_CFG_CHANNEL_NODE, c, &n->struChannel.struChannelList) {
        if (c->ChanID == iChanId) {
            return c;
        }
    }
    return nullptr;
}

// ---- app setting ----

namespace {
// Ties a JSON key to a member, so that one loop can read and another write the plain settings.
struct AppField {
    const char *pcName;
    uint32_t stru_NQ_APP_SETTING::*pField;
};
// The key is the member's name letter for letter, odd spellings such as ResampleHight included;
// correcting a spelling here would break the match with existing items.
#define APP(name) \
    { #name, &stru_NQ_APP_SETTING::name }
// Shared by the reader and the writer: a setting added here is both read and written, and the
// order of the rows is the order in the output.
const AppField kAppFirst[] = {APP(VideoResample),  APP(JpgResample),         APP(ResampleHight), APP(ResampleWidth),
                              APP(LampFlag),       APP(LightMaxTime),        APP(LightLevelMode),
                              APP(PlayRestrictionFlag), APP(PlayLenth),      APP(ClickAlarm),    APP(PriorStreamID)};
}  // namespace

int Cfg_ParseAppSettingJsonObject(stru_NQ_APP_SETTING *r, uint32_t *puiSign, const ST_KESTA_JSON *j) {
    if (r == nullptr || j == nullptr) {
        return 0;
    }
    if (puiSign != nullptr) {
        *puiSign = U32(j, "Sign");
    }
    for (const AppField &f : kAppFirst) {
        r->*f.pField = U32(j, f.pcName);
    }
    const ST_KESTA_JSON *s = Member(j, "ScreenSplit");
    if (IsObject(s)) {
        r->OpenFlag = U32(s, "OpenFlag");
        r->SplitCamID = U32(s, "SplitCamID");
        r->ShownPrecent = U32(s, "ShownPrecent");
    } else {
        // The split settings don't outlive the object: an item without "ScreenSplit", or with
        // something other than an object there, resets all three to 0.
        r->OpenFlag = r->SplitCamID = r->ShownPrecent = 0;
    }
    r->EncoderID = U32(j, "EncoderID");
    r->AutoSwitchMode = U32(j, "AutoSwitchMode");
    return 0;
}

char *Cfg_BuildAppSettingJson(const stru_NQ_APP_SETTING *r, uint32_t uiSign) {
    ST_KESTA_JSON *o = r != nullptr ? NewItem(uiSign) : nullptr;
    if (o == nullptr) {
        return nullptr;
    }
    for (const AppField &f : kAppFirst) {
        AddU32(o, f.pcName, r->*f.pField);
    }
    // Filled on its own and then hung under the root, so it must be attached before PrintAndFree
    // for its three values to appear in the text.
    ST_KESTA_JSON *s = Kesta_Json_CreateObject();
    AddU32(s, "OpenFlag", r->OpenFlag);
    AddU32(s, "SplitCamID", r->SplitCamID);
    AddU32(s, "ShownPrecent", r->ShownPrecent);
    Kesta_Json_AddItemToObject(o, "ScreenSplit", s);
    AddU32(o, "EncoderID", r->EncoderID);
    AddU32(o, "AutoSwitchMode", r->AutoSwitchMode);
    return PrintAndFree(o);
}

// ---- charge list ----

int Cfg_ParseChargeListJsonObject(stru_CFG_CHARGE_INFO *r, uint32_t *puiSign, const ST_KESTA_JSON *j) {
    if (r == nullptr || j == nullptr) {
        return 0;
    }
    if (puiSign != nullptr) {
        *puiSign = U32(j, "Sign");
    }
    r->DayExpireFlag = U32(j, "DayExpireFlag");
    r->EventExpireFlag = U32(j, "EventExpireFlag");
    r->AutoPayStatus = U32(j, "AutoPayStatus");
    // Rebuilt whole: the list holds exactly the item's packages, in its order.
    CFG_ITEM_FOR_EACH(stru_CFG_CHARGE_PACKAGE_NODE, p, &r->struPackageList) {
        // The sub-lists belong to the package entry and stay with it when it is reused. Without
        // releasing them too, the events and services of an old package would show up in the new
        // one that takes its entry.
        p->uiUsed = 0;
        MarkAll<stru_CFG_CHARGE_EVENT_NODE>(&p->struEventList, ~0u, 0);
        MarkAll<stru_CFG_CHARGE_SERVICE_NODE>(&p->struServiceList, ~0u, 0);
    }
    CFG_ITEM_FOR_ARRAY(e, j, "Packages") {
        if (!IsObject(e)) {
            continue;
        }
        auto *p = FirstFreeOrNew<stru_CFG_CHARGE_PACKAGE_NODE>(&r->struPackageList);
        if (p == nullptr) {
            // Without a further entry the rest of the array is dropped; the packages read so far
            // stay, and the result is still 0.
            break;
        }
        p->PackageID = U32(e, "PackageID");
        p->Status = U32(e, "Status");
        p->DefaultOpenFlag = U32(e, "DefaultOpenFlag");
        p->Duration = U32(e, "Duration");
        p->OpenSrcType = U32(e, "OpenSrcType");
        Text(e, "BuyTime", p->BuyTime, sizeof(p->BuyTime));
        Text(e, "ActiveTime", p->ActiveTime, sizeof(p->ActiveTime));
        Text(e, "ExpireTime", p->ExpireTime, sizeof(p->ExpireTime));
        p->PoID = U32(e, "PoID");
        p->PayMode = U32(e, "PayMode");
        p->AutoPayFlag = U32(e, "AutoPayFlag");
        Text(e, "OrderID", p->OrderID, sizeof(p->OrderID));
        Text(e, "PackageName", p->PackageName, sizeof(p->PackageName));
        p->Ptype = U32(e, "Ptype");
        Text(e, "Account", p->Account, sizeof(p->Account));
        Text(e, "ByUid", p->ByUid, sizeof(p->ByUid));
        CFG_ITEM_FOR_ARRAY(x, e, "EventIDs") {
            auto *ev = FirstFreeOrNew<stru_CFG_CHARGE_EVENT_NODE>(&p->struEventList);
            if (ev != nullptr) {
                // Preset because the result of the call below isn't checked.
                int v = 0;
                Kesta_Json_GetIntegerEx(x, &v);
                ev->EventID = static_cast<uint32_t>(v);
                ev->uiUsed = 1;
            }
        }
        CFG_ITEM_FOR_ARRAY(x, e, "ServiceIDs") {
            auto *sv = FirstFreeOrNew<stru_CFG_CHARGE_SERVICE_NODE>(&p->struServiceList);
            if (sv != nullptr) {
                sv->ServiceID = U32(x, "ServiceID");
                sv->AIIoTType = U32(x, "AIIoTType");
                sv->uiUsed = 1;
            }
        }
        // Set last, after the fields and both sub-lists are filled. It also keeps the next pass
        // from taking this entry again, so two packages in the item need two entries.
        p->uiUsed = 1;
    }
    return 0;
}

char *Cfg_BuildChargeListJson(const stru_CFG_CHARGE_INFO *r, uint32_t uiSign) {
    ST_KESTA_JSON *o = r != nullptr ? NewItem(uiSign) : nullptr;
    if (o == nullptr) {
        return nullptr;
    }
    // These three flags are written signed, while the numbers inside each package are written
    // unsigned.
    AddI32(o, "AutoPayStatus", static_cast<int32_t>(r->AutoPayStatus));
    AddI32(o, "DayExpireFlag", static_cast<int32_t>(r->DayExpireFlag));
    AddI32(o, "EventExpireFlag", static_cast<int32_t>(r->EventExpireFlag));
    ST_KESTA_JSON *a = AddArray(o, "Packages");
    CFG_ITEM_FOR_EACH(stru_CFG_CHARGE_PACKAGE_NODE, p, &r->struPackageList) {
        // Released packages stay linked in the list with their old values, so the state decides
        // what is written.
        if (p->uiUsed == 0) {
            continue;
        }
        ST_KESTA_JSON *e = AddObjectTo(a);
        AddU32(e, "PackageID", p->PackageID);
        AddU32(e, "Status", p->Status);
        AddU32(e, "DefaultOpenFlag", p->DefaultOpenFlag);
        AddU32(e, "Duration", p->Duration);
        AddText(e, "BuyTime", p->BuyTime);
        AddText(e, "ActiveTime", p->ActiveTime);
        AddText(e, "ExpireTime", p->ExpireTime);
        AddU32(e, "PoID", p->PoID);
        AddU32(e, "PayMode", p->PayMode);
        AddU32(e, "AutoPayFlag", p->AutoPayFlag);
        AddU32(e, "OpenSrcType", p->OpenSrcType);
        AddText(e, "OrderID", p->OrderID);
        AddText(e, "PackageName", p->PackageName);
        AddU32(e, "Ptype", p->Ptype);
        AddText(e, "Account", p->Account);
        AddText(e, "ByUid", p->ByUid);
        ST_KESTA_JSON *ev = AddArray(e, "EventIDs");
        CFG_ITEM_FOR_EACH(stru_CFG_CHARGE_EVENT_NODE, x, &p->struEventList) {
            if (x->uiUsed != 0) {
                // Events are plain array elements, whereas the services below are objects with two
                // members. The parser reads the two arrays in just these shapes, so a change to
                // either needs the same change there.
                Kesta_Json_AddItemToArray(ev, Kesta_Json_CreateStrWithNum(x->EventID));
            }
        }
        ST_KESTA_JSON *sv = AddArray(e, "ServiceIDs");
        CFG_ITEM_FOR_EACH(stru_CFG_CHARGE_SERVICE_NODE, x, &p->struServiceList) {
            // Entries freed by an earlier read remain in the sub-list; without this test a package
            // would be written with services it no longer has.
            if (x->uiUsed != 0) {
                ST_KESTA_JSON *se = AddObjectTo(sv);
                AddU32(se, "ServiceID", x->ServiceID);
                AddU32(se, "AIIoTType", x->AIIoTType);
            }
        }
    }
    return PrintAndFree(o);
}
