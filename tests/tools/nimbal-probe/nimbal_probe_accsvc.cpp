// nimbal-probe's account-service commands: "svc <export> <id|-> <arguments...>" calls one export by name and prints
// "svc ret <export> <id> <result>"; list arguments are comma-separated texts. Callbacks print one "svc <name> ..."
// line each. Secrets (group tokens, bind codes, tickets, access tokens) are printed only as "set" or "null".
#include "nimbal_probe_accsvc.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>

namespace {

using Args = std::vector<std::string>;
// Text commands become calls into the account-service exports, and their results and later
// callbacks become printed lines. AccSvcProbe_Command looks the export's name up in the table from
// Exports(), checks the argument count, picks the request id and runs the stored call.
// AccSvcProbe_Install registers the On... callbacks and must run first, because it also stores the
// printer in g_pfunPrint, which Line() uses for all output. Until then Line() drops its text. The
// request id is the link between a "svc ret" line and the callback lines that belong to it.
void (*g_pfunPrint)(const char *) = nullptr;

void Line(const char *pcFormat, ...) __attribute__((format(printf, 1, 2)));
void Line(const char *pcFormat, ...) {
    // Output is limited to 4095 characters: vsnprintf cuts a longer text, including the newline at
    // its end, and still terminates it.
    char acLine[4096];
    va_list ap;
    va_start(ap, pcFormat);
    vsnprintf(acLine, sizeof(acLine), pcFormat, ap);
    va_end(ap);
    if (g_pfunPrint != nullptr) {
        g_pfunPrint(acLine);
    }
}

// Keeps null and empty apart, and gives an empty text the placeholder "-" so that a line split at
// spaces still has the same number of fields.
const char *T(const char *p) { return p == nullptr ? "null" : (p[0] == '\0' ? "-" : p); }
// For secrets: tells null, empty and present apart without the value ever reaching the output.
const char *Set(const char *p) { return p == nullptr ? "null" : (p[0] == '\0' ? "empty" : "set"); }
// Text that doesn't start with a number gives 0, since strtoul reports no error here.
uint32_t U(const std::string &s) { return static_cast<uint32_t>(std::strtoul(s.c_str(), nullptr, 10)); }
int I(const std::string &s) { return static_cast<int>(std::strtol(s.c_str(), nullptr, 10)); }

// "a,b" gives two entries and "a,,b" three, the middle one empty. An empty text gives an empty
// list, because the loop is not entered at all.
Args Split(const std::string &s) {
    Args out;
    size_t start = 0;
    while (!s.empty()) {
        // After a trailing comma start equals the length, which find and substr both accept: "a,"
        // gives "a" and then an empty entry, and the missing comma ends the loop.
        size_t comma = s.find(',', start);
        out.push_back(s.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    return out;
}

// Caller-built lists: records kept until the probe ends (the SDK only reads them during the call).
template <typename T>
stru_QUIL_LIST *ListOf(const Args &texts, void (*fill)(T *, const std::string &)) {
    // calloc leaves the list header and each record zeroed, so fill only has to set the fields it
    // cares about.
    auto *l = static_cast<stru_QUIL_LIST *>(calloc(1, sizeof(stru_QUIL_LIST)));
    for (const std::string &t : texts) {
        auto *r = static_cast<T *>(calloc(1, sizeof(T)));
        fill(r, t);
        // The node is initialised with its record as owner before it is linked. T must have a
        // member struNode, which is treated as a stru_QUIL_LIST_NODE.
        Quil_list_NodeInit(reinterpret_cast<stru_QUIL_LIST_NODE *>(&r->struNode), r);
        Quil_List_NodeAddTail(l, reinterpret_cast<stru_QUIL_LIST_NODE *>(&r->struNode));
    }
    return l;
}

void FillCode(stru_NQ_THIRD_DEVICE_NODE *r, const std::string &t) {
    // Marks the record as in use; the text below is cut to the size of acCTEI if it is longer.
    r->uiUsed = 1;
    snprintf(r->acCTEI, sizeof(r->acCTEI), "%s", t.c_str());
}

struct Export {
    // Exact number of arguments after the id. It has to cover the highest index the call reads,
    // because the lambdas index their arguments without a check of their own.
    size_t uiArgs;
    std::function<int(uint32_t, const Args &)> call;
};

const std::map<std::string, Export> &Exports() {
    // Built once, on first use, and then shared by all lookups. The exports don't agree on where
    // the request id goes: some take it first, others last, so each lambda puts it in place
    // itself.
    static const std::map<std::string, Export> k = {
        {"NQ_CreateNewGroup",
         {3, [](uint32_t i, const Args &a) { return NQ_CreateNewGroup(i, a[0].c_str(), a[1].c_str(), a[2].c_str()); }}},
        {"NQ_UserSelfExitGroup", {1, [](uint32_t i, const Args &a) { return NQ_UserSelfExitGroup(i, a[0].c_str()); }}},
        {"NQ_UserCreatOrModifyRoleInf", {4, [](uint32_t i, const Args &a) {
             return NQ_UserCreatOrModifyRoleInf(i, a[0].c_str(), a[1].c_str(), U(a[2]), a[3].c_str());
         }}},
        {"NQ_AddUserToGroupByAccout", {4, [](uint32_t i, const Args &a) {
             // The third argument is a number and the others stay texts, as in the entry above.
             return NQ_AddUserToGroupByAccout(i, a[0].c_str(), a[1].c_str(), U(a[2]), a[3].c_str());
         }}},
        {"NQ_AddDeviceinGroup",
         {2, [](uint32_t i, const Args &a) { return NQ_AddDeviceinGroup(i, a[0].c_str(), a[1].c_str()); }}},
        {"NQ_RemoveDevice", {2, [](uint32_t i, const Args &a) { return NQ_RemoveDevice(i, a[0].c_str(), a[1].c_str()); }}},
        {"NQ_SyncThirdDeviceList",
         {1, [](uint32_t i, const Args &a) { return NQ_SyncThirdDeviceList(i, ListOf(Split(a[0]), FillCode)); }}},
        {"NQ_GetDeviceIdByCTEI", {3, [](uint32_t i, const Args &a) {
             return NQ_GetDeviceIdByCTEI(i, a[0].c_str(), a[1].c_str(), a[2].c_str());
         }}},
        {"NQ_GetBindCode", {1, [](uint32_t i, const Args &a) { return NQ_GetBindCode(a[0].c_str(), i); }}},
        {"NQ_DeleteUsrAccount", {0, [](uint32_t i, const Args &) { return NQ_DeleteUsrAccount(i); }}},
        {"NQ_GetUsrSMSPackages", {0, [](uint32_t i, const Args &) { return NQ_GetUsrSMSPackages(i); }}},
        {"NQ_UsrGet4GCardPackages",
         {1, [](uint32_t i, const Args &a) { return NQ_UsrGet4GCardPackages(i, a[0].c_str()); }}},
        {"NQ_UsrGetDevPackages", {3, [](uint32_t i, const Args &a) {
             return NQ_UsrGetDevPackages(i, a[0].c_str(), U(a[1]), U(a[2]));
         }}},
        {"NQ_UserModifyPswdByPswd",
         {2, [](uint32_t i, const Args &a) { return NQ_UserModifyPswdByPswd(i, a[0].c_str(), a[1].c_str()); }}},
        {"NQ_GetPicListByLabelId", {3, [](uint32_t i, const Args &a) {
             return NQ_GetPicListByLabelId(i, a[0].c_str(), a[1].c_str(), a[2].c_str());
         }}},
        {"NQ_Get_AIGroupList", {1, [](uint32_t i, const Args &a) { return NQ_Get_AIGroupList(i, a[0].c_str()); }}},
        {"NQ_GetAIBumList", {7, [](uint32_t i, const Args &a) {
             // Two texts followed by five signed numbers, so a[2] to a[6] may be negative.
             return NQ_GetAIBumList(i, a[0].c_str(), a[1].c_str(), I(a[2]), I(a[3]), I(a[4]), I(a[5]), I(a[6]));
         }}},
        {"NQ_GetOrderList", {0, [](uint32_t i, const Args &) { return NQ_GetOrderList(i); }}},
        {"NQ_GetOrderInfo", {1, [](uint32_t i, const Args &a) { return NQ_GetOrderInfo(a[0].c_str(), i); }}},
        {"NQ_GetLicense", {4, [](uint32_t i, const Args &a) {
             return NQ_GetLicense(a[0].c_str(), a[1].c_str(), a[2].c_str(), a[3].c_str(), i);
         }}},
        {"NQ_ReportProductResult", {6, [](uint32_t i, const Args &a) {
             // The argument before the id can't be given on the command line; it is passed as null
             // each time.
             return NQ_ReportProductResult(a[0].c_str(), a[1].c_str(), a[2].c_str(), a[3].c_str(), I(a[4]), I(a[5]),
                                           nullptr, i);
         }}},
        {"NQ_NoticeProductTest",
         {2, [](uint32_t i, const Args &a) { return NQ_NoticeProductTest(a[0].c_str(), I(a[1]), i); }}},
        {"NQ_4gDevBindOrDel", {2, [](uint32_t i, const Args &a) { return NQ_4gDevBindOrDel(a[0].c_str(), I(a[1]), i); }}},
        {"NQ_CheckWorkOrderPswd",
         {2, [](uint32_t i, const Args &a) { return NQ_CheckWorkOrderPswd(i, a[0].c_str(), a[1].c_str()); }}},
        {"NQ_SendLogWithString", {1, [](uint32_t, const Args &a) {
             // The id is ignored here although the command still requires one. The length is the
             // byte count without the terminator.
             return NQ_SendLogWithString(a[0].c_str(), static_cast<int>(a[0].size()));
         }}},
    };
    return k;
}

// ---- callbacks ----

void OnGroupCreated(uint32_t id, const char *gid, const char *token, int code) {
    Line("svc groupcreated %u %s %s %d\n", id, T(gid), Set(token), code);
}
void OnSms(uint32_t id, int total, int remain, int code) { Line("svc sms %u %d %d %d\n", id, total, remain, code); }
void OnBindCode(uint32_t id, const char *code, int life, int ret) {
    Line("svc bindcode %u %s %d %d\n", id, Set(code), life, ret);
}
// The last three values are left unnamed because they are not printed.
void OnCard(uint32_t id, int code, int status, uint64_t total, uint64_t remain, const char *expire, int, int, int) {
    // The casts make the 64-bit values match %llu on platforms where uint64_t is unsigned long.
    Line("svc card %u %d %d %llu %llu %s\n", id, code, status, static_cast<unsigned long long>(total),
         static_cast<unsigned long long>(remain), T(expire));
}
void OnDidByCtei(uint32_t id, const char *did, const char *owner, int presence, int code) {
    Line("svc didbyctei %u %s %s %d %d\n", id, T(did), T(owner), presence, code);
}
void OnFaces(uint32_t id, stru_QUIL_LIST *l, int code) {
    Line("svc faces %u %u %d\n", id, l != nullptr ? l->uiCount : 0, code);
}
void OnAiGroups(uint32_t id, stru_QUIL_LIST *l, int code) {
    Line("svc aigroups %u %u %d\n", id, l != nullptr ? l->uiCount : 0, code);
}
// The record is read without a null check, so it must be present. The two lists appear only as
// their counts.
void OnOrderInfo(uint32_t id, const stru_NQ_WORK_ORDER_INFO *o) {
    Line("svc orderinfo %u %d %g %s %u %u\n", id, o->iProductType, static_cast<double>(o->fTriggerVal),
         T(o->acFirmwareCheckVersion), o->struTestItems.uiCount, o->struSimCards.uiCount);
}
void OnLicense(uint32_t id, const char *ctei, const char *auth, int code) {
    Line("svc license %u %s %s %d\n", id, T(ctei), T(auth), code);
}
// This callback gets the code before the list, the reverse of OnFaces and OnAiGroups, and the line
// keeps that order.
void OnAlbums(uint32_t id, int code, stru_QUIL_LIST *l) {
    Line("svc albums %u %d %u\n", id, code, l != nullptr ? l->uiCount : 0);
}

}  // namespace

void AccSvcProbe_Install(void (*pfunPrint)(const char *), PFUN_NQ_AccountInfo pfunAccountInfo,
                         PFUN_NQ_DevJoinedGroup pfunJoined) {
    // Stored before any callback is registered, so that a callback can print from the moment it is
    // set.
    g_pfunPrint = pfunPrint;
    NQ_SetUserOperationCbFuncs(OnGroupCreated, OnSms, pfunAccountInfo, pfunJoined, OnBindCode, OnCard);
    NQ_SetUserGetDIDByCTEICbFun(OnDidByCtei);
    NQ_AI_SetFaceLabelCreateRspCBFun(nullptr, OnFaces, OnAiGroups, nullptr);
    NQ_SetGetOrderInfoRspCBFun(OnOrderInfo);
    NQ_SetBurnProductInfoRspCBFun(OnLicense);
    NQ_SetAIBumFuncbs(OnAlbums, nullptr, nullptr);
}

bool AccSvcProbe_Command(const Args &a) {
    if (a.size() < 3 || a[0] != "svc") {
        return false;
    }
    auto it = Exports().find(a[1]);
    // The three leading words are "svc", the export and the id. NQ_GetBindCode takes one argument,
    // so its command needs 3 + 1 = 4 words. The end() test comes first because the entry can't be
    // read without it.
    if (it == Exports().end() || a.size() != 3 + it->second.uiArgs) {
        return false;
    }
    uint32_t uiId = a[2] == "-" ? NQ_GetOneReqId() : U(a[2]);
    // The leading words are cut off here, so a[0] inside a table entry is the first real argument.
    int iRet = it->second.call(uiId, Args(a.begin() + 3, a.end()));
    // Printed after the call returns, so a callback that runs during the call prints its line
    // before this one. The id shown is the one used, which is how a test learns the value drawn
    // for "-".
    Line("svc ret %s %u %d\n", a[1].c_str(), uiId, iRet);
    return true;
}
