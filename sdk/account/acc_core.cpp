// The core configuration: sign-in, link and cache settings with the link cipher values (corecfg.db), the offered app
// version (newversion.db), the web-page addresses (weburlcfg.db, read only) and the platform domains (domain.db)
// with the domain request that refreshes them.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "account/acc_store.h"
#include "transport/link_seam.h"
#include "transport/nq_core.h"

namespace {

// Keeps the SDK's core settings in globals under one mutex and moves them between memory, JSON
// files and callers. Cfg_LoadCoreCfg fills the globals; setters change them and raise a mark, and
// Cfg_SaveCoreCfg hands marks and builders to Acc_SaveMarked. Cfg_Task_GetDomain is a state
// machine meant for repeated calls: it sends the domain request, Cfg_Task_RecvGetDomainRsp stores
// the answer, and a later pass closes the request. BuildCore, BuildNewVersion, BuildDomains and
// ParseDomains take no lock themselves, so g_coreMutex must be held around them.
struct CoreInf {
    uint8_t ucSyncFlag;
    uint16_t usLinkPort;
    int64_t llIspTime;
    char acPushToken[256];
    char acPushPlatform[64];
    char acPushSdkVersion[256];
    uint32_t uiEncType;
    // Goes to JSON through Acc_JsonAddSecret and comes back through Acc_ReadSecret, unlike the
    // plain texts around it.
    char acEncKey[CFG_LINK_ENC_LEN + 1];
    char acEncLv[CFG_LINK_ENC_LEN + 1];
    char acSignAddr[68];
    char acAbilityAddr[256];
    char acLinkIpv6[64];
    char acLinkIpv4[64];
    char acLinkDomain[260];
    char acLinkSrvId[64];
    char acRegion[32];
    char acZone[32];
    char acNetIp[64];
    char acCachePath[256];
    char acCountry[32];
};

struct NewVersionInf {
    uint32_t uiUpdateFlag;
    uint32_t uiNeedNtc;
    int64_t llLastTime;
    char acNewVersion[32];
    // The three texts are heap strings owned by this struct, or null when none was given.
    // StoreHeapText replaces them and Cfg_CoreReset frees them.
    char *pcTitle;
    char *pcBrief;
    char *pcDownUrl;
};

struct WebPage {
    uint32_t uiType;
    char acUrl[512];
};

struct DomainInf {
    // The save mark of domain.db; Cfg_SaveCoreCfg passes its address on like the two marks below.
    uint8_t ucChanged;
    // 1 lets Cfg_Task_GetDomain work. Loading sets it, a finished request clears it, and
    // Cfg_SetRedirectFlag_Impl can set it either way.
    uint8_t ucEnabled;
    uint32_t uiReqId;
    int64_t llReqTime;
    // 0: no request is running. 1: a request waits for its answer. 2: an answer has come and the
    // next task pass has to finish it.
    uint32_t uiState;
    char acSrv[256];
    char acWeb[256];
    char acLog[256];
    char acAlexa[256];
};

// Guards all the globals below. It is not recursive, so code that holds it must not call a
// function here that locks it again.
std::mutex g_coreMutex;
CoreInf g_struCore;
// Nonzero means that memory differs from corecfg.db. A setter that changes a stored value has to
// raise it, or the change is lost at the end of the run.
uint8_t g_ucCoreMark;
uint8_t g_ucNewVersionMark;
NewVersionInf g_struNewVersion;
std::vector<WebPage> g_webPages;
DomainInf g_struDomain;

constexpr int64_t kDomainTimeoutS = 15;

// uiSize is the whole buffer and uiMax the characters allowed in it, so uiMax has to leave room
// for the terminator, as 255 does in a field of 256.
void ReadText(const ST_KESTA_JSON *r, const char *pcKey, char *pcField, uint32_t uiSize, uint32_t uiMax) {
    Acc_CopyText(pcField, uiSize, Acc_JsonText(r, pcKey), uiMax);
}

// A heap text that grows only when a longer one arrives.
void StoreHeapText(char **ppcField, const char *pcText) {
    // Null means "not given" and keeps the old text; an empty string does clear it.
    if (pcText == nullptr) {
        return;
    }
    size_t uiLen = strlen(pcText);
    // The present text's length is a lower bound for the size of its block, so a text no longer
    // than that fits in place. After "abcdef" is overwritten by "ab", storing "abcd" allocates
    // again although the block would hold it.
    if (*ppcField == nullptr || strlen(*ppcField) < uiLen) {
        char *pcNew = Quil_StrCpyAlloc(pcText);
        if (pcNew == nullptr) {
            return;
        }
        // Freed after the copy has succeeded, so running out of memory leaves the old text in use.
        free(*ppcField);
        *ppcField = pcNew;
    } else {
        memcpy(*ppcField, pcText, uiLen + 1);
    }
}

char *BuildCore() {
    // Reads the globals by reference without locking, so a change during the build would mix old
    // and new values.
    const CoreInf &c = g_struCore;
    ST_KESTA_JSON *r = Kesta_Json_CreateObject();
    if (r == nullptr) {
        return nullptr;
    }
    int e = 0;
    e |= Acc_JsonAddNum(r, "syncflag", c.ucSyncFlag);
    e |= Acc_JsonAddNum(r, "linkPort", c.usLinkPort);
    // Written as 32 bits; Cfg_ParseCoreCfgJson narrows the value in the same way when it reads it
    // back.
    e |= Acc_JsonAddNum(r, "ispTime", static_cast<uint32_t>(c.llIspTime));
    e |= Acc_JsonAddText(r, "pushsdkversion", c.acPushSdkVersion);
    e |= Acc_JsonAddText(r, "pushtoken", c.acPushToken);
    // The key's spelling is part of the file format and is the same in Cfg_ParseCoreCfgJson.
    // Changing it on one side would lose the stored platform.
    e |= Acc_JsonAddText(r, "pushplatfrom", c.acPushPlatform);
    e |= Acc_JsonAddText(r, "SignAddr", c.acSignAddr);
    e |= Acc_JsonAddText(r, "AbilityAddr", c.acAbilityAddr);
    e |= Acc_JsonAddText(r, "linkAddrIpv4", c.acLinkIpv4);
    e |= Acc_JsonAddText(r, "linkAddrIpv6", c.acLinkIpv6);
    e |= Acc_JsonAddText(r, "linkSrvid", c.acLinkSrvId);
    e |= Acc_JsonAddText(r, "region", c.acRegion);
    e |= Acc_JsonAddText(r, "zone", c.acZone);
    e |= Acc_JsonAddText(r, "netip", c.acNetIp);
    e |= Acc_JsonAddText(r, "cachepath", c.acCachePath);
    e |= Acc_JsonAddNum(r, "EncType", c.uiEncType);
    e |= Acc_JsonAddSecret(r, "EncKey", c.acEncKey);
    e |= Acc_JsonAddText(r, "EncLv", c.acEncLv);
    e |= Acc_JsonAddText(r, "countryid", c.acCountry);
    // One failed add gives null instead of a text with a missing setting, which would look like a
    // complete file when it is read back.
    char *pcText = e == 0 ? Kesta_Json_Print(r) : nullptr;
    Kesta_Json_Delete(r);
    return pcText;
}

char *BuildNewVersion() {
    const NewVersionInf &v = g_struNewVersion;
    ST_KESTA_JSON *r = Kesta_Json_CreateObject();
    if (r == nullptr) {
        return nullptr;
    }
    int e = 0;
    e |= Acc_JsonAddNum(r, "UpdateFlag", v.uiUpdateFlag);
    e |= Acc_JsonAddNum(r, "NeedNtcFlag", v.uiNeedNtc);
    // A double holds whole seconds exactly up to 2^53, far beyond any real date.
    e |= Acc_JsonAddNum(r, "LastTime", static_cast<double>(v.llLastTime));
    e |= Acc_JsonAddText(r, "NewVersion", v.acNewVersion);
    // A text that was never given leaves its key out of the file. Loading skips empty texts, so
    // the pointer stays null after a restart.
    if (v.pcTitle != nullptr) {
        e |= Acc_JsonAddText(r, "Title", v.pcTitle);
    }
    if (v.pcBrief != nullptr) {
        e |= Acc_JsonAddText(r, "Brief", v.pcBrief);
    }
    if (v.pcDownUrl != nullptr) {
        e |= Acc_JsonAddText(r, "DownUrl", v.pcDownUrl);
    }
    char *pcText = e == 0 ? Kesta_Json_Print(r) : nullptr;
    Kesta_Json_Delete(r);
    return pcText;
}

char *BuildDomains() {
    ST_KESTA_JSON *r = Kesta_Json_CreateObject();
    if (r == nullptr) {
        return nullptr;
    }
    int e = 0;
    e |= Acc_JsonAddText(r, "SrvDomain", g_struDomain.acSrv);
    e |= Acc_JsonAddText(r, "WebDomain", g_struDomain.acWeb);
    e |= Acc_JsonAddText(r, "LogDomain", g_struDomain.acLog);
    e |= Acc_JsonAddText(r, "AlexaDomain", g_struDomain.acAlexa);
    char *pcText = e == 0 ? Kesta_Json_Print(r) : nullptr;
    Kesta_Json_Delete(r);
    return pcText;
}

// Serves both domain.db and the BODY of a server answer, so the two share the same key names. The
// caller must hold g_coreMutex.
void ParseDomains(const ST_KESTA_JSON *r) {
    ReadText(r, "SrvDomain", g_struDomain.acSrv, sizeof(g_struDomain.acSrv), 255);
    ReadText(r, "WebDomain", g_struDomain.acWeb, sizeof(g_struDomain.acWeb), 255);
    ReadText(r, "LogDomain", g_struDomain.acLog, sizeof(g_struDomain.acLog), 255);
    ReadText(r, "AlexaDomain", g_struDomain.acAlexa, sizeof(g_struDomain.acAlexa), 255);
}

}  // namespace

// Returns -1 for null, text that doesn't parse or a top level that isn't an object, and leaves the
// settings untouched then. Otherwise it overwrites the stored settings field by field and takes
// g_coreMutex itself, so the caller must not hold it.
int Cfg_ParseCoreCfgJson(const char *pcText, uint32_t uiLen) {
    ST_KESTA_JSON *r = pcText != nullptr ? Kesta_Json_ParseWithLength(pcText, uiLen) : nullptr;
    if (r == nullptr || Kesta_Json_GetType(r) != KESTA_JSON_OBJECT) {
        Kesta_Json_Delete(r);
        return -1;
    }
    std::lock_guard<std::mutex> lock(g_coreMutex);
    CoreInf &c = g_struCore;
    c.ucSyncFlag = static_cast<uint8_t>(Acc_JsonInt(r, "syncflag"));
    c.usLinkPort = static_cast<uint16_t>(Acc_JsonInt(r, "linkPort"));
    c.llIspTime = static_cast<uint32_t>(Acc_JsonInt(r, "ispTime"));
    c.uiEncType = static_cast<uint32_t>(Acc_JsonInt(r, "EncType"));
    const char *pcKey = Acc_JsonText(r, "EncKey");
    Acc_ReadSecret(c.acEncKey, sizeof(c.acEncKey), pcKey, CFG_LINK_ENC_LEN);
    // A key stored in readable form marks the file as changed, so the next save writes it again
    // through Acc_JsonAddSecret.
    if (pcKey[0] != '\0' && !Quil_SecretIsProtected(pcKey)) {
        g_ucCoreMark = 1;
    }
    ReadText(r, "EncLv", c.acEncLv, sizeof(c.acEncLv), CFG_LINK_ENC_LEN);
    ReadText(r, "pushsdkversion", c.acPushSdkVersion, sizeof(c.acPushSdkVersion), 255);
    ReadText(r, "pushtoken", c.acPushToken, sizeof(c.acPushToken), 255);
    ReadText(r, "pushplatfrom", c.acPushPlatform, sizeof(c.acPushPlatform), 63);
    ReadText(r, "linkAddrIpv4", c.acLinkIpv4, sizeof(c.acLinkIpv4), 63);
    ReadText(r, "linkAddrIpv6", c.acLinkIpv6, sizeof(c.acLinkIpv6), 63);
    ReadText(r, "SignAddr", c.acSignAddr, sizeof(c.acSignAddr), 64);
    ReadText(r, "AbilityAddr", c.acAbilityAddr, sizeof(c.acAbilityAddr), 255);
    ReadText(r, "linkSrvid", c.acLinkSrvId, sizeof(c.acLinkSrvId), 63);
    ReadText(r, "region", c.acRegion, sizeof(c.acRegion), 31);
    ReadText(r, "zone", c.acZone, sizeof(c.acZone), 31);
    ReadText(r, "netip", c.acNetIp, sizeof(c.acNetIp), 63);
    ReadText(r, "cachepath", c.acCachePath, sizeof(c.acCachePath), 255);
    ReadText(r, "countryid", c.acCountry, sizeof(c.acCountry), 31);
    // Comes last, after pcKey and the other texts read from the tree have been used.
    Kesta_Json_Delete(r);
    return 0;
}

// Returns null when the tree or the text can't be made.
char *Cfg_BuildCoreCfgJson(void) {
    std::lock_guard<std::mutex> lock(g_coreMutex);
    return BuildCore();
}

// Reads four files in turn, and a missing or broken one leaves its settings as they are: the
// result is 0 in any case. The lock is taken per file, not around the whole function, because
// Cfg_ParseCoreCfgJson locks it too.
int Cfg_LoadCoreCfg(void) {
    char acPath[CFG_PATH_LEN];
    if (Acc_FilePath(acPath, sizeof(acPath), CFG_CORE_DIR, "corecfg.db") == 0) {
        char *pcText = nullptr;
        int iLen = Quil_FileLoad(acPath, &pcText);
        if (iLen > 0) {
            Cfg_ParseCoreCfgJson(pcText, static_cast<uint32_t>(iLen));
            // The text can contain the link key, so its bytes are zeroed before the block goes
            // back to the heap.
            memset(pcText, 0, static_cast<size_t>(iLen));
        }
        // Outside the length test, so a buffer handed back with a length of 0 is freed as well;
        // free accepts null.
        free(pcText);
    }
    Cfg_LoadLocalItems();
    if (Acc_FilePath(acPath, sizeof(acPath), CFG_CORE_DIR, "newversion.db") == 0) {
        ST_KESTA_JSON *r = Acc_LoadJson(acPath);
        if (r != nullptr) {
            std::lock_guard<std::mutex> lock(g_coreMutex);
            NewVersionInf &v = g_struNewVersion;
            v.uiUpdateFlag = static_cast<uint32_t>(Acc_JsonInt(r, "UpdateFlag"));
            v.uiNeedNtc = static_cast<uint32_t>(Acc_JsonInt(r, "NeedNtcFlag"));
            v.llLastTime = Acc_JsonInt(r, "LastTime");
            ReadText(r, "NewVersion", v.acNewVersion, sizeof(v.acNewVersion), 31);
            // The keys and the fields below are paired by index, so both arrays must keep the same
            // order.
            const char *apcKeys[] = {"Title", "Brief", "DownUrl"};
            char **appcFields[] = {&v.pcTitle, &v.pcBrief, &v.pcDownUrl};
            for (int i = 0; i < 3; ++i) {
                const char *pcText = Acc_JsonText(r, apcKeys[i]);
                if (pcText[0] != '\0') {
                    StoreHeapText(appcFields[i], pcText);
                }
            }
            Kesta_Json_Delete(r);
        }
    }
    if (Acc_FilePath(acPath, sizeof(acPath), CFG_CORE_DIR, "weburlcfg.db") == 0) {
        ST_KESTA_JSON *r = Acc_LoadJson(acPath);
        if (r != nullptr) {
            std::lock_guard<std::mutex> lock(g_coreMutex);
            ST_KESTA_JSON *pstruPages = Kesta_Json_GetObjectItem(r, "PageUrls");
            // Anything but an array counts as an empty list, so the loop doesn't run.
            int iCount = Kesta_Json_GetType(pstruPages) == KESTA_JSON_ARRAY ? Kesta_Json_GetArraySize(pstruPages) : 0;
            for (int i = 0; i < iCount; ++i) {
                ST_KESTA_JSON *e = Kesta_Json_GetArrayItem(pstruPages, i);
                WebPage struPage = {};
                struPage.uiType = static_cast<uint32_t>(Acc_JsonInt(e, "PageType"));
                Acc_CopyText(struPage.acUrl, sizeof(struPage.acUrl), Acc_JsonText(e, "PageUrl"), 511);
                // Entries keep the order of the file, and NQ_GetWebPageUrlByType returns the first
                // one of a type.
                g_webPages.push_back(struPage);
            }
            Kesta_Json_Delete(r);
        }
    }
    if (Acc_FilePath(acPath, sizeof(acPath), CFG_CORE_DIR, "domain.db") == 0) {
        ST_KESTA_JSON *r = Acc_LoadJson(acPath);
        if (r != nullptr) {
            std::lock_guard<std::mutex> lock(g_coreMutex);
            ParseDomains(r);
            Kesta_Json_Delete(r);
        }
    }
    std::lock_guard<std::mutex> lock(g_coreMutex);
    // Asks for fresh domains in each run, even when domain.db has supplied some; those serve until
    // the answer comes.
    g_struDomain.ucEnabled = 1;
    return 0;
}

// Settings the core keeps for the whole SDK reach their files here: the platform addresses into corecfg.db, the OS
// type and SDK version into the local client's Device item.
static void TakeSettingsChanges() {
    // One read of the flags serves both tests below, so a bit found here has to be handled in this
    // pass.
    uint32_t uiFlags = NqCore_GetChangeFlags(1);
    if ((uiFlags & NQ_FLAG_CORE_REC) != 0) {
        Cfg_TakeCoreRecChanges();
    }
    if ((uiFlags & NQ_FLAG_PLAT_ADDR) == 0) {
        return;
    }
    char acAbility[NQ_ABILITY_ADDR_LEN + 1] = {0};
    char acRegion[NQ_REGION_LEN + 1] = {0};
    char acServer[NQ_SERVER_ID_LEN + 1] = {0};
    NqCore_GetAbilityPlatAddr(acAbility, sizeof(acAbility));
    NqCore_GetRegion(acRegion, sizeof(acRegion));
    NqCore_GetServerId(acServer, sizeof(acServer));
    std::lock_guard<std::mutex> lock(g_coreMutex);
    CoreInf &c = g_struCore;
    // A value the core has not been given this run keeps the stored one.
    int iChanged = acAbility[0] != '\0' && Acc_CopyText(c.acAbilityAddr, sizeof(c.acAbilityAddr), acAbility, 255);
    // The single | doesn't short-circuit, so this copy takes place even when an earlier value has
    // already changed.
    iChanged |= acRegion[0] != '\0' && Acc_CopyText(c.acRegion, sizeof(c.acRegion), acRegion, 31);
    iChanged |= acServer[0] != '\0' && Acc_CopyText(c.acLinkSrvId, sizeof(c.acLinkSrvId), acServer, 63);
    if (iChanged) {
        g_ucCoreMark = 1;
    }
}

void Cfg_SaveCoreCfg(void) {
    // Comes first, so that values taken over from the core are already marked and go into the
    // files written below.
    TakeSettingsChanges();
    Acc_SaveMarked(g_coreMutex, &g_ucCoreMark, BuildCore, "corecfg.db");
    Cfg_SaveLocalItems();
    Acc_SaveMarked(g_coreMutex, &g_ucNewVersionMark, BuildNewVersion, "newversion.db");
    Acc_SaveMarked(g_coreMutex, &g_struDomain.ucChanged, BuildDomains, "domain.db");
}

int Cfg_SetLocalSignAddr_Impl(const char *pcAddr) {
    if (pcAddr == nullptr) {
        return -1;
    }
    std::lock_guard<std::mutex> lock(g_coreMutex);
    // Compares up to the length limit, and the second test keeps a longer address that merely
    // starts with the stored one from passing as the same.
    if (strncmp(g_struCore.acSignAddr, pcAddr, CFG_SIGN_ADDR_LEN) == 0 &&
        strlen(pcAddr) <= CFG_SIGN_ADDR_LEN) {
        return 0;
    }
    // On the first sign-in address there is no old server, so link addresses already loaded are
    // kept.
    if (g_struCore.acSignAddr[0] != '\0') {
        // Another sign-in server: the link address of the old one is asked for again.
        g_struCore.acLinkIpv6[0] = '\0';
        g_struCore.acLinkIpv4[0] = '\0';
    }
    Acc_CopyText(g_struCore.acSignAddr, sizeof(g_struCore.acSignAddr), pcAddr, CFG_SIGN_ADDR_LEN);
    CFG_LOG(QUIL_LOG_INFO, "set domain addr %s", g_struCore.acSignAddr);
    g_ucCoreMark = 1;
    // Tells the core that the platform addresses changed; the mark above is what gets them into
    // the file.
    NqCore_MarkChanged(NQ_FLAG_PLAT_ADDR);
    return 0;
}

// Returns -1 and leaves the buffer untouched while no address is set.
int Acc_GetLocalSignAddr(char *pcOut, uint32_t uiSize) {
    std::lock_guard<std::mutex> lock(g_coreMutex);
    if (g_struCore.acSignAddr[0] == '\0') {
        return -1;
    }
    Quil_Snprintf(pcOut, uiSize, "%s", g_struCore.acSignAddr);
    return 0;
}

int Cfg_SetCachePath_Impl(const char *pcPath) {
    if (pcPath == nullptr || pcPath[0] == '\0') {
        return -2;
    }
    // Works on a heap copy, since the caller's text is const. The copy is freed below, whether or
    // not the path has changed.
    char *pcCopy = Quil_StrReplaceAlloc(pcPath, "\\", "/");
    if (pcCopy == nullptr) {
        return -3;
    }
    size_t uiLen = strlen(pcCopy);
    // Takes off one closing slash, so "C:\data\" becomes "C:/data". The length test keeps the root
    // "/" from turning into an empty path.
    if (uiLen > 1 && pcCopy[uiLen - 1] == '/') {
        pcCopy[uiLen - 1] = '\0';
    }
    {
        std::lock_guard<std::mutex> lock(g_coreMutex);
        if (Acc_CopyText(g_struCore.acCachePath, sizeof(g_struCore.acCachePath), pcCopy, 255)) {
            g_ucCoreMark = 1;
            NqCore_MarkChanged(NQ_FLAG_PLAT_ADDR);
        }
    }
    free(pcCopy);
    return 0;
}

int Acc_GetCachePath(char *pcOut, uint32_t uiSize) {
    std::lock_guard<std::mutex> lock(g_coreMutex);
    if (g_struCore.acCachePath[0] == '\0') {
        return -1;
    }
    Quil_Snprintf(pcOut, uiSize, "%s", g_struCore.acCachePath);
    return 0;
}

int Cfg_SetLinkSvrAddr_Impl(const char *pcIpv4, const char *pcIpv6, uint16_t usPort, const char *pcDomain) {
    std::lock_guard<std::mutex> lock(g_coreMutex);
    CoreInf &c = g_struCore;
    // Null compares as "", but further down a null text keeps the stored one. To clear an address
    // the caller has to pass "".
    if (c.usLinkPort == usPort && Quil_StrNullCmp(c.acLinkIpv4, pcIpv4) == 0 &&
        Quil_StrNullCmp(c.acLinkIpv6, pcIpv6) == 0 && Quil_StrNullCmp(c.acLinkDomain, pcDomain) == 0) {
        return 0;
    }
    c.usLinkPort = usPort;
    if (pcIpv4 != nullptr) {
        Acc_CopyText(c.acLinkIpv4, sizeof(c.acLinkIpv4), pcIpv4, 63);
    }
    if (pcIpv6 != nullptr) {
        Acc_CopyText(c.acLinkIpv6, sizeof(c.acLinkIpv6), pcIpv6, 63);
    }
    if (pcDomain != nullptr) {
        Acc_CopyText(c.acLinkDomain, sizeof(c.acLinkDomain), pcDomain, 259);
    }
    g_ucCoreMark = 1;
    NqCore_MarkChanged(NQ_FLAG_PLAT_ADDR);
    return 0;
}

int Acc_GetLinkSvrAddr(stru_CFG_LINK_ADDR *pstruOut) {
    std::lock_guard<std::mutex> lock(g_coreMutex);
    const CoreInf &c = g_struCore;
    // One value that is set is enough for success, so callers must be ready for empty texts or
    // port 0 in the result.
    if (c.usLinkPort == 0 && c.acLinkIpv4[0] == '\0' && c.acLinkIpv6[0] == '\0' && c.acLinkDomain[0] == '\0') {
        return -1;
    }
    // Reached on success only: after -1 the caller's struct still has its old content.
    memset(pstruOut, 0, sizeof(*pstruOut));
    Acc_CopyText(pstruOut->acIpv4, sizeof(pstruOut->acIpv4), c.acLinkIpv4, CFG_LINK_IP_LEN);
    Acc_CopyText(pstruOut->acIpv6, sizeof(pstruOut->acIpv6), c.acLinkIpv6, CFG_LINK_IP_LEN);
    Acc_CopyText(pstruOut->acDomain, sizeof(pstruOut->acDomain), c.acLinkDomain, CFG_LINK_DOMAIN_LEN);
    pstruOut->usPort = c.usLinkPort;
    return 0;
}

// pstruEnc must not be null. Type, key and acEncLoad are taken over under one lock, so a reader
// can't get a new key with an old type.
int Acc_SetLinkEncInfo(const stru_CFG_LINK_ENC *pstruEnc) {
    std::lock_guard<std::mutex> lock(g_coreMutex);
    CoreInf &c = g_struCore;
    int iChanged = c.uiEncType != static_cast<uint32_t>(pstruEnc->iEncType);
    c.uiEncType = static_cast<uint32_t>(pstruEnc->iEncType);
    // The copy stands on the right of |=, so it runs whatever iChanged already holds; with || a
    // changed type would skip the new key.
    iChanged |= Acc_CopyText(c.acEncKey, sizeof(c.acEncKey), pstruEnc->acEncKey, CFG_LINK_ENC_LEN);
    iChanged |= Acc_CopyText(c.acEncLv, sizeof(c.acEncLv), pstruEnc->acEncLoad, CFG_LINK_ENC_LEN);
    if (iChanged) {
        g_ucCoreMark = 1;
        NqCore_MarkChanged(NQ_FLAG_PLAT_ADDR);
    }
    return 0;
}

// Gives out the key in the form kept in memory and returns 0 even when none is set, so the caller
// has to look at the content.
int Acc_GetLinkEncInfo(stru_CFG_LINK_ENC *pstruOut) {
    std::lock_guard<std::mutex> lock(g_coreMutex);
    memset(pstruOut, 0, sizeof(*pstruOut));
    pstruOut->iEncType = static_cast<int>(g_struCore.uiEncType);
    Acc_CopyText(pstruOut->acEncKey, sizeof(pstruOut->acEncKey), g_struCore.acEncKey, CFG_LINK_ENC_LEN);
    Acc_CopyText(pstruOut->acEncLoad, sizeof(pstruOut->acEncLoad), g_struCore.acEncLv, CFG_LINK_ENC_LEN);
    return 0;
}

int Cfg_SetCountry_Impl(const char *pcCountry) {
    if (pcCountry == nullptr) {
        return -1;
    }
    std::lock_guard<std::mutex> lock(g_coreMutex);
    // The mark is raised only when the copy reports a change, so setting the same country again
    // causes no file write.
    if (Acc_CopyText(g_struCore.acCountry, sizeof(g_struCore.acCountry), pcCountry, 31)) {
        g_ucCoreMark = 1;
        CFG_LOG(QUIL_LOG_INFO, "set local contry %s", g_struCore.acCountry);
    }
    return 0;
}

// Also used by Cfg_Task_GetDomain, which must call it without holding g_coreMutex.
int Cfg_GetCountry_Impl(char *pcOut, uint32_t uiSize) {
    std::lock_guard<std::mutex> lock(g_coreMutex);
    if (g_struCore.acCountry[0] == '\0') {
        return -1;
    }
    Quil_Snprintf(pcOut, uiSize, "%s", g_struCore.acCountry);
    return 0;
}

// Copies token and platform under one lock, so they belong together. Unset values come out as
// empty strings.
void Cfg_GetPushInf(char *pcToken, uint32_t uiTokenSize, char *pcPlatform, uint32_t uiPlatformSize) {
    std::lock_guard<std::mutex> lock(g_coreMutex);
    Quil_Snprintf(pcToken, uiTokenSize, "%s", g_struCore.acPushToken);
    Quil_Snprintf(pcPlatform, uiPlatformSize, "%s", g_struCore.acPushPlatform);
}

int Cfg_SetNewVersionInf_Impl(int iFlag, const char *pcVersion, const char *pcSubject, const char *pcBrief,
                              const char *pcUrl) {
    char acAppVersion[NQ_APP_VERSION_LEN + 1] = {0};
    NqCore_GetAppVersion(acAppVersion, sizeof(acAppVersion));
    std::lock_guard<std::mutex> lock(g_coreMutex);
    NewVersionInf &v = g_struNewVersion;
    // An offer is the same when both flag and version match. Changed title, brief or address texts
    // alone are then not taken over.
    bool bSame = v.uiUpdateFlag == static_cast<uint32_t>(iFlag) && Quil_StrNullCmp(v.acNewVersion, pcVersion) == 0;
    if (!bSame) {
        // A notice is due when the version differs from the stored offer and from the running app,
        // and the flag isn't 0. With "1.0" stored and running, an offer of "1.1" with flag 1 sets
        // it. A new flag for a known version leaves the notice as the user left it.
        if (Quil_StrNullCmp(v.acNewVersion, pcVersion) != 0 && Quil_StrNullCmp(acAppVersion, pcVersion) != 0 &&
            iFlag != 0) {
            v.uiNeedNtc = 1;
        }
        v.uiUpdateFlag = static_cast<uint32_t>(iFlag);
        Acc_CopyText(v.acNewVersion, sizeof(v.acNewVersion), pcVersion, 31);
        StoreHeapText(&v.pcTitle, pcSubject);
        StoreHeapText(&v.pcBrief, pcBrief);
        StoreHeapText(&v.pcDownUrl, pcUrl);
    }
    // The time is refreshed and the file marked even for an unchanged offer, so each call leads to
    // a save.
    v.llLastTime = Quil_Time();
    g_ucNewVersionMark = 1;
    return 0;
}

int NQ_UserIgnoreNewAppVersion(int iFlag) {
    std::lock_guard<std::mutex> lock(g_coreMutex);
    // The argument is the reverse of the stored value: 1, ignore, gives 0, and anything else asks
    // for the notice again.
    uint32_t uiNew = iFlag == 1 ? 0 : 1;
    // With update flag 2 the user's choice is not accepted and the notice stays as it is; the call
    // still returns 0.
    if (uiNew != g_struNewVersion.uiNeedNtc && g_struNewVersion.uiUpdateFlag != 2) {
        g_struNewVersion.uiNeedNtc = uiNew;
        CFG_LOG(QUIL_LOG_INFO, "need ntc Flag %u", uiNew);
        g_ucNewVersionMark = 1;
    }
    return 0;
}

int Cfg_GetUpdateFlag(void) {
    std::lock_guard<std::mutex> lock(g_coreMutex);
    return static_cast<int>(g_struNewVersion.uiUpdateFlag);
}

int Cfg_GetNeedNtcFlag(void) {
    std::lock_guard<std::mutex> lock(g_coreMutex);
    return static_cast<int>(g_struNewVersion.uiNeedNtc);
}

uint32_t Cfg_CoreMarks(void) {
    std::lock_guard<std::mutex> lock(g_coreMutex);
    // Bit 1 stands for corecfg.db, 8 for newversion.db and 16 for domain.db. With the first and
    // last pending the result is 17.
    return (g_ucCoreMark ? 1u : 0u) | (g_ucNewVersionMark ? 8u : 0u) | (g_struDomain.ucChanged ? 16u : 0u);
}

void Cfg_SetRedirectFlag_Impl(uint8_t ucFlag) {
    std::lock_guard<std::mutex> lock(g_coreMutex);
    // Any nonzero flag is stored as 1, because the task compares with exactly 1.
    g_struDomain.ucEnabled = ucFlag ? 1 : 0;
}

void Cfg_Task_GetDomain(int64_t llNow) {
    // Carries a timed-out request id out of the locked block, so that Tras_TakeRspCbNode is called
    // without the mutex.
    uint32_t uiRelease = 0;
    {
        std::lock_guard<std::mutex> lock(g_coreMutex);
        DomainInf &d = g_struDomain;
        if (d.ucEnabled != 1) {
            return;
        }
        // Finishes a request: domain.db is marked for saving, and clearing ucEnabled stops further
        // requests until it is set again.
        if (d.uiState == 2) {
            d.uiState = 0;
            d.uiReqId = 0;
            d.ucChanged = 1;
            d.ucEnabled = 0;
            return;
        }
        if (d.uiState == 1) {
            // llNow and llReqTime must come from the same clock, in seconds. For a request sent at
            // 100, a pass at 115 still waits and one at 116 gives up.
            if (llNow - d.llReqTime > kDomainTimeoutS) {
                d.uiState = 0;
                uiRelease = d.uiReqId;
            } else {
                return;
            }
        }
    }
    if (uiRelease != 0) {
        // A late answer to the old SEQID then finds no receiver.
        Tras_TakeRspCbNode(uiRelease);
        // The new request is left to the next pass, which finds state 0.
        return;
    }
    // Without a running link the state stays 0, so a later pass tries again.
    if (TrasLink_GetStatus() != TRAS_LINK_ST_RUNNING) {
        return;
    }
    char acCompany[NQ_AUTH_ID_LEN + 1] = {0};
    char acApp[NQ_AUTH_ID_LEN + 1] = {0};
    char acCountry[32] = {0};
    NqCore_GetAuthInfo(acCompany, sizeof(acCompany), acApp, sizeof(acApp));
    Cfg_GetCountry_Impl(acCountry, sizeof(acCountry));
    uint32_t uiReqId = Quil_GetSessionId();
    ST_KESTA_JSON *pstruMsg = Acc_ReqEnvelope(0x41, 0x74, uiReqId);
    ST_KESTA_JSON *pstruBody = Acc_ReqBody(pstruMsg);
    // No state has been changed up to here, so a failed build needs no undoing and the next pass
    // starts afresh.
    if (pstruBody == nullptr) {
        Kesta_Json_Delete(pstruMsg);
        return;
    }
    Acc_JsonAddText(pstruBody, "AppID", acApp);
    Acc_JsonAddText(pstruBody, "Companyid", acCompany);
    Acc_JsonAddText(pstruBody, "CountryID", acCountry);
    {
        std::lock_guard<std::mutex> lock(g_coreMutex);
        g_struDomain.llReqTime = llNow;
        g_struDomain.uiReqId = uiReqId;
        // Sent before the answer can arrive, so the answer always finds state 1.
        g_struDomain.uiState = 1;
    }
    // Called without the mutex, because the receiver locks it. A failed send goes back to state 0
    // for another try.
    if (Acc_ReqSend(uiReqId, pstruMsg, 0x41, 0x74, 1, Cfg_Task_RecvGetDomainRsp, nullptr) != 0) {
        std::lock_guard<std::mutex> lock(g_coreMutex);
        // The lock was released in between, so the state is put back only if it still belongs to
        // this request; an answer that set state 2 is kept.
        if (g_struDomain.uiReqId == uiReqId && g_struDomain.uiState == 1) {
            g_struDomain.uiState = 0;
        }
    }
}

int Cfg_Task_RecvGetDomainRsp(uint32_t uiReqId, ST_KESTA_JSON *pstruMsg) {
    int iCode = Acc_RspCode(pstruMsg);
    {
        std::lock_guard<std::mutex> lock(g_coreMutex);
        // An error code keeps the old domains, yet state 2 follows all the same: the request
        // counts as finished and isn't repeated by itself.
        if (iCode == 0) {
            ParseDomains(Kesta_Json_GetObjectItem(pstruMsg, "BODY"));
        }
        g_struDomain.uiState = 2;
    }
    // The receiver owns the message and must free it, after the BODY inside it has been read.
    Kesta_Json_Delete(pstruMsg);
    CFG_LOG(QUIL_LOG_INFO, "voda %u recv get domain rsp code %u", uiReqId, static_cast<uint32_t>(iCode));
    return 0;
}

int NQ_GetDomainAddr(char *pcSrvDomain, char *pcWebDomain, char *pcLogDomain, char *pcAlexaDomain) {
    std::lock_guard<std::mutex> lock(g_coreMutex);
    char *apcOut[] = {pcSrvDomain, pcWebDomain, pcLogDomain, pcAlexaDomain};
    const char *apcIn[] = {g_struDomain.acSrv, g_struDomain.acWeb, g_struDomain.acLog, g_struDomain.acAlexa};
    for (int i = 0; i < 4; ++i) {
        if (apcOut[i] != nullptr) {
            // The size of the caller's buffer isn't passed in, so a non-null one must have room
            // for 256 bytes. Null skips that domain.
            Quil_Snprintf(apcOut[i], 256, "%s", apcIn[i]);
        }
    }
    return 0;
}

int NQ_GetWebPageUrlByType(uint32_t uiType, char *pcOut) {
    if (pcOut == nullptr) {
        return -1;
    }
    std::lock_guard<std::mutex> lock(g_coreMutex);
    for (const WebPage &p : g_webPages) {
        if (p.uiType == uiType) {
            // The caller's buffer must hold 512 bytes, the size of acUrl.
            Quil_Snprintf(pcOut, 512, "%s", p.acUrl);
            return 0;
        }
    }
    return -1;
}

// No piece of the system defines an advert store: there is nothing to look up.
const char *NQ_GetAdvertInfByPstID(const char *) { return nullptr; }

// Puts the module back to its state before loading, without saving, so pending changes are
// dropped. The domain request stays off until Cfg_LoadCoreCfg enables it again.
void Cfg_CoreReset(void) {
    std::lock_guard<std::mutex> lock(g_coreMutex);
    // Must come before the memset, which would wipe the pointers and leak the three texts.
    free(g_struNewVersion.pcTitle);
    free(g_struNewVersion.pcBrief);
    free(g_struNewVersion.pcDownUrl);
    memset(&g_struNewVersion, 0, sizeof(g_struNewVersion));
    memset(&g_struCore, 0, sizeof(g_struCore));
    memset(&g_struDomain, 0, sizeof(g_struDomain));
    g_webPages.clear();
    g_ucCoreMark = 0;
    g_ucNewVersionMark = 0;
    // Runs with g_coreMutex held, so Cfg_LocalItemsReset must not call back into a function that
    // takes it.
    Cfg_LocalItemsReset();
}

void Cfg_CopyNewVersion(uint32_t *puiFlag, uint32_t *puiNeedNtc, int64_t *pllTime, char *pcVersion,
                        uint32_t uiVersionSize, char *pcTitle, uint32_t uiTitleSize, char *pcBrief,
                        uint32_t uiBriefSize, char *pcUrl, uint32_t uiUrlSize) {
    // Everything is copied under one lock, so flag, version and texts belong to the same offer.
    // The three number pointers must not be null; texts are cut to the sizes given.
    std::lock_guard<std::mutex> lock(g_coreMutex);
    const NewVersionInf &v = g_struNewVersion;
    *puiFlag = v.uiUpdateFlag;
    *puiNeedNtc = v.uiNeedNtc;
    *pllTime = v.llLastTime;
    Quil_Snprintf(pcVersion, uiVersionSize, "%s", v.acNewVersion);
    Quil_Snprintf(pcTitle, uiTitleSize, "%s", v.pcTitle != nullptr ? v.pcTitle : "");
    Quil_Snprintf(pcBrief, uiBriefSize, "%s", v.pcBrief != nullptr ? v.pcBrief : "");
    Quil_Snprintf(pcUrl, uiUrlSize, "%s", v.pcDownUrl != nullptr ? v.pcDownUrl : "");
}

// Clears the notice whatever the update flag is, unlike NQ_UserIgnoreNewAppVersion, and marks the
// file only when there was one to clear.
void Cfg_ClearNewVersionNotice(void) {
    std::lock_guard<std::mutex> lock(g_coreMutex);
    if (g_struNewVersion.uiNeedNtc != 0) {
        g_struNewVersion.uiNeedNtc = 0;
        g_ucNewVersionMark = 1;
    }
}

// Returns 1 when something changed and 0 when all three texts match the stored ones, with null
// read as "", so a caller can tell whether there is news to pass on.
int Cfg_SetPushPlatInfo(const char *pcToken, const char *pcPlatform, const char *pcSdkVersion) {
    std::lock_guard<std::mutex> lock(g_coreMutex);
    CoreInf &c = g_struCore;
    if (Quil_StrNullCmp(c.acPushToken, pcToken) == 0 && Quil_StrNullCmp(c.acPushPlatform, pcPlatform) == 0 &&
        Quil_StrNullCmp(c.acPushSdkVersion, pcSdkVersion) == 0) {
        return 0;
    }
    Acc_CopyText(c.acPushToken, sizeof(c.acPushToken), pcToken, 255);
    Acc_CopyText(c.acPushPlatform, sizeof(c.acPushPlatform), pcPlatform, 63);
    Acc_CopyText(c.acPushSdkVersion, sizeof(c.acPushSdkVersion), pcSdkVersion, 255);
    g_ucCoreMark = 1;
    CFG_LOG(QUIL_LOG_INFO, "Cfg_SetPushPlatInfo platform %s", c.acPushPlatform);
    return 1;
}
