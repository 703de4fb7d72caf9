// The GBInfo item: how the device registers with a GB/T 28181 video platform over SIP. Its "RemotePswd" is a
// secret: "gb.db" holds it only protected (the loader removes the protection before the reader sees it), and every
// logged text of the item is masked.
#include "cfg/cfg_item.h"
#include "cfg/cfg_item_util.h"

using namespace cfgitem;

namespace {

// Bounds both the reading and the writing of Channel and AlarmChannel, so it must not exceed the
// number of rows in either array.
const int kGbChannels = 33;

// Position in the array is the channel index. Elements past the 33rd are ignored, and a row whose
// element is missing or not a string keeps its stored id, so a shorter array does not clear the
// rest.
void ReadChannels(char (*pacOut)[21], const ST_KESTA_JSON *j, const char *pcName) {
    const ST_KESTA_JSON *a = Member(j, pcName);
    int n = ArraySize(a);
    for (int i = 0; i < n && i < kGbChannels; ++i) {
        const char *pcText = nullptr;
        if (Kesta_Json_GetString(Kesta_Json_GetArrayItem(a, i), &pcText) == 0) {
            CopyText(pacOut[i], sizeof(pacOut[i]), pcText);
        }
    }
}

// Updates one SIP end in place. GBID must be read before the domain, because the fallback below
// takes the domain from it.
void ReadSip(stru_CFG_GB_SIP_INF *s, const ST_KESTA_JSON *j) {
    TextIfString(j, "GBID", s->GBID, sizeof(s->GBID));
    const char *pcAddr = nullptr;
    if (Kesta_Json_GetString(Member(j, "IpAddr"), &pcAddr) == 0) {
        // Split at the first ':' (an IPv6 address is not told apart here).
        if (const char *pcColon = strchr(pcAddr, ':')) {
            // strtoul stops at the first character that is not a digit and gives 0 when there is
            // none. For "host:5060" the port is 5060 and uiHost is 4.
            s->Port = static_cast<uint32_t>(strtoul(pcColon + 1, nullptr, 10));
            size_t uiHost = static_cast<size_t>(pcColon - pcAddr);
            // A host part of two characters or fewer is not stored: ":5060" changes the port and
            // keeps the address.
            if (uiHost > 2) {
                // Cuts a long host to leave room for the terminator, then zeroes the rest of the
                // field so that nothing of a longer earlier address remains behind it.
                size_t uiLen = uiHost < sizeof(s->IpAddr) - 1 ? uiHost : sizeof(s->IpAddr) - 1;
                memcpy(s->IpAddr, pcAddr, uiLen);
                memset(s->IpAddr + uiLen, 0, sizeof(s->IpAddr) - uiLen);
            }
        }
    }
    const char *pcDomain = nullptr;
    if (Kesta_Json_GetString(Member(j, "Domain"), &pcDomain) == 0) {
        CopyText(s->Domain, sizeof(s->Domain), pcDomain);
    } else {
        // The domain part of a GB/T 28181 id: its first ten digits.
        char ac[11];
        // The 11 bytes hold ten digits and the terminator, so the copy itself does the cutting:
        // "12345678901234567890" gives "1234567890". If the item brought no GBID, the stored one
        // is used.
        CopyText(ac, sizeof(ac), s->GBID);
        CopyText(s->Domain, sizeof(s->Domain), ac);
    }
}

// Joins address and port again into the "host:port" form that ReadSip splits. The caller owns the
// object until it attaches it to a parent.
ST_KESTA_JSON *BuildSip(const stru_CFG_GB_SIP_INF *s) {
    ST_KESTA_JSON *o = Kesta_Json_CreateObject();
    AddText(o, "GBID", s->GBID);
    // The 16 extra bytes cover the colon, up to 11 characters of a printed int and the terminator,
    // so the text is not cut.
    char ac[sizeof(s->IpAddr) + 16];
    snprintf(ac, sizeof(ac), "%s:%d", s->IpAddr, static_cast<int>(s->Port));
    AddText(o, "IpAddr", ac);
    AddText(o, "Domain", s->Domain);
    return o;
}

// Shared by both public builders; bProtect decides just how "RemotePswd" is written. The caller
// releases the text.
char *BuildGb(const stru_ST_NQ_GB_CONFIG *r, uint32_t uiSign, bool bProtect) {
    ST_KESTA_JSON *o = r != nullptr ? Kesta_Json_CreateObject() : nullptr;
    if (o == nullptr) {
        return nullptr;
    }
    AddI32(o, "Sign", static_cast<int32_t>(uiSign));
    AddI32(o, "EnableFlag", r->EnableFlag);
    AddI32(o, "Enable35114", r->Enable35114);
    AddI32(o, "RefreshContact", r->RefreshContact);
    AddI32(o, "StreamId", r->StreamId);
    AddI32(o, "SipProtocal", r->SipProtocal);
    char acPswd[sizeof(r->RemotePswd)];
    CopyText(acPswd, sizeof(acPswd), r->RemotePswd);
    if (bProtect) {
        // When protection fails, the whole text is given up. Going on would produce an item
        // without its password, and writing the plain one would break the rule for the file.
        if (CfgSecret_AddProtected(o, "RemotePswd", acPswd) != 0) {
            memset(acPswd, 0, sizeof(acPswd));
            Kesta_Json_Delete(o);
            return nullptr;
        }
    } else {
        AddText(o, "RemotePswd", acPswd);
    }
    memset(acPswd, 0, sizeof(acPswd));
    ST_KESTA_JSON *a = AddArray(o, "Channel");
    // All 33 rows are written, empty ones too, so that each id keeps its index when the array is
    // read back.
    for (int i = 0; i < kGbChannels; ++i) {
        char ac[21];
        CopyText(ac, sizeof(ac), r->Channel[i]);
        Kesta_Json_AddItemToArray(a, Kesta_Json_CreateString(ac));
    }
    a = AddArray(o, "AlarmChannel");
    for (int i = 0; i < kGbChannels; ++i) {
        char ac[21];
        CopyText(ac, sizeof(ac), r->AlarmChannel[i]);
        Kesta_Json_AddItemToArray(a, Kesta_Json_CreateString(ac));
    }
    Kesta_Json_AddItemToObject(o, "RemoteInf", BuildSip(&r->RemoteInf));
    Kesta_Json_AddItemToObject(o, "LocalInf", BuildSip(&r->LocalInf));
    AddI32(o, "RegistInterval", r->RegistInterval);
    AddI32(o, "RegistExpire", r->RegistExpire);
    AddI32(o, "HeartBeat", r->HeartBeat);
    AddI32(o, "HeartBeatTimeouts", r->HeartBeatTimeouts);
    return PrintAndFree(o);
}

}  // namespace

// Expects "RemotePswd" already in plain form. The numbers are overwritten on each call, but a
// password that is not given as a string, or a missing "RemoteInf" or "LocalInf", leaves the
// stored value in place.
int Cfg_ParseGBInfoJsonObject(stru_ST_NQ_GB_CONFIG *r, uint32_t *puiSign, const ST_KESTA_JSON *j) {
    if (r == nullptr || j == nullptr) {
        return 0;
    }
    if (puiSign != nullptr) {
        *puiSign = U32(j, "Sign");
    }
    r->EnableFlag = static_cast<uint8_t>(U32(j, "EnableFlag"));
    r->Enable35114 = static_cast<uint8_t>(U32(j, "Enable35114"));
    r->RefreshContact = static_cast<uint8_t>(U32(j, "RefreshContact"));
    r->StreamId = I32(j, "StreamId");
    r->SipProtocal = I32(j, "SipProtocal");
    TextIfString(j, "RemotePswd", r->RemotePswd, sizeof(r->RemotePswd));
    ReadChannels(r->Channel, j, "Channel");
    ReadChannels(r->AlarmChannel, j, "AlarmChannel");
    if (const ST_KESTA_JSON *s = Member(j, "RemoteInf")) {
        ReadSip(&r->RemoteInf, s);
    }
    if (const ST_KESTA_JSON *s = Member(j, "LocalInf")) {
        ReadSip(&r->LocalInf, s);
    }
    r->RegistInterval = I32(j, "RegistInterval");
    r->RegistExpire = I32(j, "RegistExpire");
    r->HeartBeat = I32(j, "HeartBeat");
    r->HeartBeatTimeouts = I32(j, "HeartBeatTimeouts");
    return 0;
}

// The text carries the password in plain form, so it must not be written to "gb.db";
// CfgItems_BuildGBInfoFileJson is for that.
char *Cfg_BuildGBInfoJson(const stru_ST_NQ_GB_CONFIG *r, uint32_t uiSign) { return BuildGb(r, uiSign, false); }

char *CfgItems_BuildGBInfoFileJson(const stru_ST_NQ_GB_CONFIG *r, uint32_t uiSign) {
    return BuildGb(r, uiSign, true);
}

// Points into the device node and is no copy: the caller must not free it or use it after the node
// is gone. NULL when no node is found for the id.
stru_ST_NQ_GB_CONFIG *NQ_GetGBCfgInfo(const char *pcDid) {
    stru_CFG_PEERDEV_NODE *n = Cfg_FindPeerDevNode(pcDid);
    return n != nullptr ? &n->struGb : nullptr;
}
