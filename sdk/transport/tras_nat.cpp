// NAT detection on TrasBaseProcThread. After the server link is authorised the SDK asks the platform for a detect
// server (2010), sends NAT tests from one UDP probe to both of the server's ports and compares the addresses the
// server saw: the same external address and port from both means a cone NAT, which a cone check then refines.
#include "transport/tras_nat.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "transport/link_seam.h"
#include "transport/tras_base.h"
#include "transport/tras_peer.h"
#include "transport/tras_peer_util.h"
#include "transport/tras_rsp.h"

using peerutil::CopyText;
using peerutil::Int;
using peerutil::Text;

namespace {

// Class and command together spell the METHOD text: class 0x20 with command 0x1A goes with "201A",
// and with 0x20 it goes with "2020". The two must be changed as a pair.
constexpr uint8_t kClassNat = 0x20;
constexpr uint8_t kCmdGetServer = 0x10;
constexpr uint8_t kCmdTest = 0x1A;
constexpr uint8_t kCmdTestRsp = 0x1B;
constexpr uint8_t kCmdConeCheck = 0x1C;
constexpr uint8_t kCmdConeTest = 0x20;
constexpr int kLinkRunning = 5;
// All waits are compared with differences of llNow. The lookup and renew waits end at >=, the test
// and cone waits at >, so in whole seconds a test wait of 4 runs out at 5.
constexpr int64_t kLookupWaitS = 16;
constexpr int64_t kLookupRetryS = 6;
constexpr int64_t kProbeRenewS = 10;
constexpr int64_t kTestWaitS = 4;
constexpr int64_t kConeWaitS = 5;
// The two limits count differently: the test allows 3 resends after the first send, so 4 sends per
// port, while the cone check makes 3 sends in total.
constexpr uint8_t kTestResends = 3;
constexpr uint8_t kConeTries = 3;
constexpr int kBindTries = 7;
constexpr uint32_t kMaxDatagram = 512;

// Written on TrasBaseProcThread only; the peer threads read the NAT and cone type through it.
std::atomic<stru_TRAS_NAT_CTX *> g_pstruCtx{nullptr};

#define NAT_LOG(level, ...) Quil_LogPrintf(__func__, __LINE__, TRAS_LOG_MODULE, (level), __VA_ARGS__)

// The detect server's first address of the probe's family (any family for usFamily 0xFFFF), port Port1.
bool ServerAddr(const stru_TRAS_NAT_CTX *c, uint16_t usFamily, stru_QUIL_ADDR *pstruOut) {
    // The domain wins when the server gave one; the plain address is only used when the domain is
    // empty.
    const char *pcHost = c->acServerDomain[0] != '\0' ? c->acServerDomain : c->acServerIp;
    if (pcHost[0] == '\0' || c->usPort1 == 0) {
        return false;
    }
    stru_QUIL_HOST_LIST struList = {};
    // The name is resolved again on each call and carries Port1; a caller that wants Port2
    // overwrites the port afterwards.
    if (Quil_InetGetAddrInfo(pcHost, c->usPort1, QUIL_SOCK_UDP, QUIL_AI_ANY, &struList) != 0) {
        return false;
    }
    for (uint32_t i = 0; i < struList.uiCount; ++i) {
        // The probe socket was opened for one family, so an address of the other family is passed
        // over. With no match the result is false and *pstruOut stays as it was.
        if (usFamily == 0xFFFF || struList.astruAddr[i].usFamily == usFamily) {
            *pstruOut = struList.astruAddr[i];
            return true;
        }
    }
    return false;
}

// {"METHOD", "SEQID", "BODY": {"SvrToken"}} padded, enciphered and sent from the probe.
int SendToServer(stru_TRAS_NAT_PROBE *p, const char *pcMethod, uint8_t ucCmd, uint32_t uiSeq,
                 const stru_QUIL_ADDR *pstruTo) {
    stru_TRAS_NAT_CTX *c = TrasNat_Get();
    ST_KESTA_JSON *o = Kesta_Json_CreateObject();
    ST_KESTA_JSON *pstruBody = Kesta_Json_CreateObject();
    if (o == nullptr || pstruBody == nullptr) {
        Kesta_Json_Delete(o);
        Kesta_Json_Delete(pstruBody);
        return -1;
    }
    Kesta_Json_AddItemToObject(o, "METHOD", Kesta_Json_CreateString(pcMethod));
    Kesta_Json_AddItemToObject(o, "SEQID", Kesta_Json_CreateStrWithNum(uiSeq));
    Kesta_Json_AddItemToObject(pstruBody, "SvrToken", Kesta_Json_CreateString(c->acSvrToken));
    // From here the body belongs to o, so the single delete after printing covers both objects.
    Kesta_Json_AddItemToObject(o, "BODY", pstruBody);
    char *pcText = Kesta_Json_Print(o);
    Kesta_Json_Delete(o);
    if (pcText == nullptr) {
        return -1;
    }
    uint8_t aucFrame[kMaxDatagram + 64];
    int iLen = Tras_MsgBuildFrame(aucFrame, sizeof(aucFrame), kClassNat, ucCmd, pcText,
                                  static_cast<uint32_t>(std::strlen(pcText)), &c->struEnc);
    // The frame already holds the enciphered text, so the print buffer is released before the
    // result is checked and no return path has to do it again.
    Kesta_Json_DePrint(pcText);
    // iSock is -1 after a receive error or a network change, while the probe object may still
    // exist.
    if (iLen < 0 || p->iSock < 0) {
        return -1;
    }
    int iFlag = 0;
    int iRet = Quil_SocketSendTo(p->iSock, aucFrame, static_cast<uint32_t>(iLen), pstruTo, &iFlag);
    char acAddr[QUIL_ADDR_TEXT_LEN];
    NAT_LOG(QUIL_LOG_INFO, "send udp msg to server %s:%u iret %d", Quil_InetAddrNtoa(pstruTo, acAddr, sizeof(acAddr)),
            pstruTo->usPort, iRet);
    // The byte count becomes a plain status; a send of zero bytes counts as a failure too.
    return iRet > 0 ? 0 : -1;
}

// Takes the answers from both ports. The Port1 answer only records the external address and port;
// the one handled in test state 4 is compared with that record and decides the NAT type.
void ParseNatTestRsp(stru_TRAS_NAT_PROBE *p, const ST_KESTA_JSON *o) {
    stru_TRAS_NAT_CTX *c = TrasNat_Get();
    const ST_KESTA_JSON *b = Kesta_Json_GetObjectItem(o, "BODY");
    // A missing CODE reads as -1 and is refused like an error code. ucCheckState then stays 1, so
    // the timer in TrasNat_CheckNatType resends the test.
    if (std::strcmp(Text(o, "METHOD"), "201B") != 0 || Int(o, "CODE", -1) != 0 || b == nullptr) {
        return;
    }
    const char *pcNatIp = Text(b, "NatIP");
    int iPort = Int(b, "Port");
    uint16_t usPort = iPort > 0 && iPort <= 0xFFFF ? static_cast<uint16_t>(iPort) : 0;
    if (p->ucOwnTest && p == c->pstruTestProbe && c->ucTestState == 4) {
        // The Port2 answer: the same external address and port as for Port1 means one mapping for both.
        if (std::strncmp(pcNatIp, c->acNatIp, sizeof(c->acNatIp) - 1) != 0 || usPort != p->usMappedPort) {
            // Example: Port1 saw external port 40000 and Port2 sees 40001, so each destination
            // gets its own mapping.
            c->ucNatType = TRAS_NAT_TYPE_SYMMETRIC;
        } else {
            // 3 is the starting cone type; it stands if no cone test message arrives, and
            // ParseConeRecvMsg lowers it to 2 or 1.
            c->ucNatType = TRAS_NAT_TYPE_CONE;
            c->ucConeType = 3;
        }
    }
    // The record is replaced only after the comparison above; done earlier, the Port2 answer would
    // be compared with itself and always match.
    CopyText(c->acNatIp, sizeof(c->acNatIp), pcNatIp, sizeof(c->acNatIp) - 1);
    p->usMappedPort = usPort;
    // 2 marks the request as answered; TrasNat_CheckNatType acts on it in a later pass.
    p->ucCheckState = 2;
}

// Type 1 is final and outranks the others, so the order of arrival does not matter: another type
// followed by 1 goes 3, 2, 1, and 1 followed by another type stays 1. The test state is left
// alone; the cone phase ends by its own timer.
void ParseConeRecvMsg(const ST_KESTA_JSON *o) {
    stru_TRAS_NAT_CTX *c = TrasNat_Get();
    const ST_KESTA_JSON *b = Kesta_Json_GetObjectItem(o, "BODY");
    if (std::strcmp(Text(o, "METHOD"), "2020") != 0 || b == nullptr) {
        return;
    }
    if (Int(b, "Type") == 1) {
        c->ucConeType = 1;
    } else if (c->ucConeType != 1) {
        c->ucConeType = 2;
    }
}

// Clearing ucServerKnown stops further calls of TrasNat_CheckNatType. The lookup state is already
// 0 by then, so detection rests until TrasNat_NetChange starts it again.
void EndTest(stru_TRAS_NAT_CTX *c) {
    TrasNat_FreeProbe(c->pstruTestProbe);
    c->pstruTestProbe = nullptr;
    c->ucServerKnown = 0;
    c->ucTestState = 0;
    NAT_LOG(QUIL_LOG_INFO, "natInf check end, get local nattype %u conetype %u", c->ucNatType.load(),
            c->ucConeType.load());
    // The callback comes last, when the types are settled and the probe is gone.
    PFUN_NQ_LocalNatType pfun = TrasPeer_GetLocalNatCb();
    if (pfun != nullptr) {
        pfun(c->ucNatType.load());
    }
}

void OnProbeReadable(void *pvOwner, int /*iSock*/) {
    stru_TRAS_NAT_CTX *c = TrasNat_Get();
    auto *p = static_cast<stru_TRAS_NAT_PROBE *>(pvOwner);
    if (p != c->pstruTestProbe) {
        return;  // freed between registration and this pass's handlers
    }
    // TrasNat_HolePortRecv has already closed the socket and set it to -1, so freeing the probe
    // does not close it twice. State 0 then opens a new probe once 10 s have passed since the last
    // one was started.
    if (TrasNat_HolePortRecv(p) < 0 && p->ucOwnTest) {
        TrasNat_FreeProbe(p);
        c->pstruTestProbe = nullptr;
        c->ucTestState = 0;
    }
}

void RegisterSocks(stru_TRAS_SELECT *pstruSel, void * /*pvOwner*/) {
    // Reads the pointer directly, not through TrasNat_Get, so that filling the select set never
    // creates a context.
    stru_TRAS_NAT_CTX *c = g_pstruCtx.load();
    if (c != nullptr && c->pstruTestProbe != nullptr && c->pstruTestProbe->iSock >= 0) {
        TrasSelect_AddSock(pstruSel, c->pstruTestProbe->iSock, 0, nullptr, OnProbeReadable, c->pstruTestProbe);
    }
}

void ChooseLocalIp(stru_TRAS_NAT_CTX *c, int64_t llNow) {
    char acIp[64] = {};
    if (Quil_InetGetOneLocalIp(acIp, sizeof(acIp)) == 0 && acIp[0] != '\0') {
        CopyText(c->acLocalIp, sizeof(c->acLocalIp), std::strcmp(acIp, "0.0.0.0") == 0 ? "127.0.0.1" : acIp, 63);
    } else if (c->acLocalIp[0] == '\0') {
        // When no address can be read, an earlier one is kept; loopback is used only if there is
        // none, as after TrasNat_NetChange.
        CopyText(c->acLocalIp, sizeof(c->acLocalIp), "127.0.0.1", 63);
    }
    unsigned a = 0, b = 0, cc = 0, d = 0;
    if (std::sscanf(c->acLocalIp, "%u.%u.%u.%u", &a, &b, &cc, &d) != 4) {
        d = 0;  // an IPv6 text: the range starts at the seconds' part alone
    }
    // Spreads the first port by time and by the last address byte. With llNow ending in 3 and a
    // last byte of 57 it is 7101 + 768 + 57 = 7926; the highest is 7101 + 2304 + 255 = 9660, well
    // inside 16 bits.
    c->usBasePort = static_cast<uint16_t>(7101 + 256 * (llNow % 10) + (d & 0xFF));
    NAT_LOG(QUIL_LOG_INFO, "udpPort %s:%u has been setted ", c->acLocalIp, c->usBasePort);
    c->ucLocalIpDue = 0;
}

}  // namespace

// Creates the context on first use and returns null if memory runs out. There is no lock around
// the check and the store, so the creating call must stay on TrasBaseProcThread.
stru_TRAS_NAT_CTX *TrasNat_Get(void) {
    stru_TRAS_NAT_CTX *c = g_pstruCtx.load();
    if (c == nullptr) {
        c = new (std::nothrow) stru_TRAS_NAT_CTX{};
        if (c != nullptr) {
            c->usBasePort = TRAS_NAT_BASE_PORT;
            c->ucLocalIpDue = 1;
            c->ucLookupState = 1;
            // Published only after the start values are set, so another thread that loads the
            // pointer finds them filled in.
            g_pstruCtx.store(c);
        }
    }
    return c;
}

// The periodic step of the whole detection, not just the local address: it picks the address when
// due, moves the server lookup on and then the NAT test. Each is a small state machine that
// returns without waiting for an answer.
void TrasNat_GetLocalIP(int64_t llNow) {
    stru_TRAS_NAT_CTX *c = TrasNat_Get();
    if (c == nullptr) {
        return;
    }
    if (c->ucLocalIpDue) {
        ChooseLocalIp(c, llNow);
    }
    if (c->ucLookupState != 0 && TrasLink_GetStatus() == kLinkRunning && TrasLink_IsAuthorised() == 1) {
        TrasNat_GetNatServer(c, llNow);
    }
    // Tested after the lookup step, so the pass that sets ucServerKnown also starts the test.
    if (c->ucServerKnown) {
        TrasNat_CheckNatType(c, llNow);
    }
}

// Lookup states: 0 idle, 1 send the request, 2 wait for the answer, 3 pause before a retry, 4
// answer stored. TrasNat_ParseGetNatSvrRsp moves it to 3 or 4; the rest happens here.
void TrasNat_GetNatServer(stru_TRAS_NAT_CTX *c, int64_t llNow) {
    switch (c->ucLookupState) {
        case 1: {
            c->ucServerKnown = 0;
            c->uiLookupSeqId = Quil_GetSessionId();
            int iRet = -1;
            char acText[64];
            std::snprintf(acText, sizeof(acText), "{\"METHOD\":\"2010\",\"SEQID\":\"%u\"}", c->uiLookupSeqId);
            // The answer handler is registered before sending, so that a quick answer finds it; if
            // the send fails it is taken back.
            if (Tras_AddRspCbNode(c->uiLookupSeqId, TrasNat_ParseGetNatSvrRsp) != nullptr) {
                iRet = TrasLink_SendMsg(kClassNat, kCmdGetServer, acText, static_cast<uint32_t>(std::strlen(acText)));
                if (iRet <= 0) {
                    Tras_TakeRspCbNode(c->uiLookupSeqId);
                }
            }
            c->ucLookupState = iRet > 0 ? 2 : 3;
            c->llLookupTime = llNow;
            NAT_LOG(QUIL_LOG_INFO, "diza %u Get Detect Server Addr iRet %d ", c->uiLookupSeqId, iRet);
            break;
        }
        case 2:
            if (llNow - c->llLookupTime >= kLookupWaitS) {
                Tras_TakeRspCbNode(c->uiLookupSeqId);  // a late answer of the old request changes nothing
                c->ucLookupState = 1;
            }
            break;
        case 3:
            if (llNow - c->llLookupTime >= kLookupRetryS) {
                c->ucLookupState = 1;
            }
            break;
        // Only here does the stored answer become usable for the test; state 0 then keeps the
        // request from being sent again.
        case 4:
            c->ucServerKnown = 1;
            c->ucLookupState = 0;
            break;
        default:
            break;
    }
}

// Owns pstruMsg and deletes it on each return path. Only the answer to the latest request, matched
// by uiLookupSeqId, may change the context.
int TrasNat_ParseGetNatSvrRsp(uint32_t uiSeqId, ST_KESTA_JSON *pstruMsg) {
    stru_TRAS_NAT_CTX *c = TrasNat_Get();
    if (c == nullptr || uiSeqId != c->uiLookupSeqId) {
        NAT_LOG(QUIL_LOG_WARN, "diza %u get detect server addr err", uiSeqId);
        Kesta_Json_Delete(pstruMsg);
        return -1;
    }
    const ST_KESTA_JSON *b = Kesta_Json_GetObjectItem(pstruMsg, "BODY");
    if (b == nullptr || Int(pstruMsg, "CODE", -1) != 0) {
        c->ucLookupState = 3;
        // The time is set anew so that the 6 s pause runs from the refusal and not from the
        // request.
        c->llLookupTime = Quil_Time();
        Kesta_Json_Delete(pstruMsg);
        return 0;
    }
    CopyText(c->acServerDomain, sizeof(c->acServerDomain), Text(b, "Domain"), sizeof(c->acServerDomain) - 1);
    CopyText(c->acServerIp, sizeof(c->acServerIp), Text(b, "IPv4"), sizeof(c->acServerIp) - 1);
    int iPort1 = Int(b, "Port1"), iPort2 = Int(b, "Port2");
    // A port outside 1 to 65535 is stored as 0, and ServerAddr fails while Port1 is 0.
    c->usPort1 = iPort1 > 0 && iPort1 <= 0xFFFF ? static_cast<uint16_t>(iPort1) : 0;
    c->usPort2 = iPort2 > 0 && iPort2 <= 0xFFFF ? static_cast<uint16_t>(iPort2) : 0;
    CopyText(c->acSvrToken, sizeof(c->acSvrToken), Text(b, "SvrToken"), sizeof(c->acSvrToken) - 1);
    // Setting the record deletes an earlier Blowfish context; a new one is made from the key on first use.
    Tras_EncInfoSet(&c->struEnc, Int(b, "EncType"), Text(b, "EncKey"), Text(b, "EncLoad"));
    c->ucLookupState = 4;
    NAT_LOG(QUIL_LOG_INFO, "diza %u recv rsp code %u natip %s:%u encflag %u,domain %s", uiSeqId, 0u, c->acServerIp,
            c->usPort1, static_cast<unsigned>(c->struEnc.EncType), c->acServerDomain);
    Kesta_Json_Delete(pstruMsg);
    return 0;
}

// Test states: 0 open a probe, 1 send to Port1, 2 wait, 3 send to Port2, 4 wait, 5 send the cone
// check, 6 wait, 7 report. States 1 to 7 use the probe without a null check, so code that frees it
// must also set the state to 0.
void TrasNat_CheckNatType(stru_TRAS_NAT_CTX *c, int64_t llNow) {
    stru_TRAS_NAT_PROBE *p = c->pstruTestProbe;
    switch (c->ucTestState) {
        case 0:
            if (llNow - c->llTestTime < kProbeRenewS) {
                return;
            }
            TrasNat_FreeProbe(c->pstruTestProbe);
            c->pstruTestProbe = p = TrasNat_CreatNatHole();
            // Stamped even when no probe could be made, so a failed attempt also waits 10 s before
            // the next.
            c->llTestTime = llNow;
            if (p == nullptr) {
                return;
            }
            c->ucTestAttempts = 0;
            c->ucConeAttempts = 0;
            p->ucOwnTest = 1;
            c->ucTestState = 1;
            NAT_LOG(QUIL_LOG_INFO, "natinf init ok socket %u ", static_cast<unsigned>(p->iSock));
            [[fallthrough]];
        case 1:
            TrasNat_CheckNat(p, 0, llNow);
            c->ucTestState = 2;
            NAT_LOG(QUIL_LOG_INFO, "natInf send msg to port1 %u ", c->usPort1);
            return;
        case 2:
            // The answer is looked at before the clock, so one that came in late but before this
            // pass still counts.
            if (p->ucCheckState == 2) {
                c->ucTestState = 3;
                c->ucTestAttempts = 0;
            } else if (llNow - p->llLastCheck > kTestWaitS) {
                // Attempts 1, 2 and 3 go back to sending; the fourth timeout gives up this probe
                // and returns to state 0.
                c->ucTestState = ++c->ucTestAttempts <= kTestResends ? 1 : 0;
            }
            return;
        case 3:
            TrasNat_CheckNat(p, 1, llNow);
            c->ucTestState = 4;
            NAT_LOG(QUIL_LOG_INFO, "natInf send msg to port2 %u", c->usPort2);
            return;
        case 4:
            if (p->ucCheckState == 2) {
                // Only a cone NAT needs the refinement; a symmetric one goes straight to the
                // report.
                c->ucTestState = c->ucNatType == TRAS_NAT_TYPE_CONE ? 5 : 7;
            } else if (llNow - p->llLastCheck > kTestWaitS) {
                // A lost answer repeats only the Port2 test; the address recorded for Port1 stays
                // the reference.
                c->ucTestState = ++c->ucTestAttempts <= kTestResends ? 3 : 0;
            }
            return;
        case 5:
            TrasNat_SendConeCheck(p, llNow);
            c->ucTestState = 6;
            NAT_LOG(QUIL_LOG_INFO, "natInf check cone type");
            return;
        case 6:
            // There is no early way out: cone test messages only update ucConeType, and the phase
            // runs through all three sends and their waits.
            if (llNow - p->llLastCheck > kConeWaitS) {
                c->ucTestState = ++c->ucConeAttempts >= kConeTries ? 7 : 5;
            }
            return;
        case 7:
            EndTest(c);
            return;
        default:
            c->ucTestState = 0;
            return;
    }
}

// iPortChoice 1 means Port2, any other value Port1. Both tests leave from the same socket, which
// is what makes the two external ports comparable.
int TrasNat_CheckNat(stru_TRAS_NAT_PROBE *p, int iPortChoice, int64_t llNow) {
    stru_TRAS_NAT_CTX *c = TrasNat_Get();
    stru_QUIL_ADDR struTo = {};
    if (p == nullptr || !ServerAddr(c, p->usAddrType, &struTo)) {
        return -1;
    }
    if (iPortChoice == 1) {
        struTo.usPort = c->usPort2;
    }
    p->uiReqSeqId = Quil_GetSessionId();
    int iRet = SendToServer(p, "201A", kCmdTest, p->uiReqSeqId, &struTo);
    p->llLastCheck = llNow;
    // Set even if the send failed, which drops the previous answer's 2 and leaves the resend to
    // the timer.
    p->ucCheckState = 1;
    return iRet;
}

// Reuses the sequence id of the last NAT test and leaves ucCheckState alone; only the send time is
// renewed, for the wait in state 6.
int TrasNat_SendConeCheck(stru_TRAS_NAT_PROBE *p, int64_t llNow) {
    stru_TRAS_NAT_CTX *c = TrasNat_Get();
    stru_QUIL_ADDR struTo = {};
    if (p == nullptr || !ServerAddr(c, p->usAddrType, &struTo)) {
        return -1;
    }
    int iRet = SendToServer(p, "201C", kCmdConeCheck, p->uiReqSeqId, &struTo);
    p->llLastCheck = llNow;
    return iRet;
}

stru_TRAS_NAT_PROBE *TrasNat_CreatNatHole(void) {
    stru_TRAS_NAT_CTX *c = TrasNat_Get();
    stru_QUIL_ADDR struServer = {};
    // 0xFFFF accepts any family here: the server's first address decides which family the probe is
    // opened for.
    if (c == nullptr || !ServerAddr(c, 0xFFFF, &struServer)) {
        return nullptr;
    }
    int iFamilies = struServer.usFamily == QUIL_AF_INET6 ? QUIL_AI_IPV6 : QUIL_AI_IPV4;
    uint16_t usPort = c->usBasePort;
    // Only a failed bind moves on to the next port; other errors end the search. From 7101 the
    // tries are 7101 to 7107, and if all fail the next base is 7109.
    for (int i = 0; i < kBindTries; ++i, ++usPort) {
        stru_QUIL_HOST_LIST struLocal = {};
        if (Quil_InetGetAddrInfo(nullptr, usPort, QUIL_SOCK_UDP, iFamilies, &struLocal) != 0 || struLocal.uiCount == 0) {
            return nullptr;
        }
        int iSock = Quil_SocketOpen(struServer.usFamily, QUIL_SOCK_UDP, 0, 1);
        if (iSock < 0) {
            return nullptr;
        }
        if (Quil_SocketBind(iSock, &struLocal.astruAddr[0]) != 0) {
            NAT_LOG(QUIL_LOG_WARN, "Bind Local TCP Listen Socket Error. Port is %u", usPort);
            Quil_SocketClose(iSock);
            continue;
        }
        auto *p = new (std::nothrow) stru_TRAS_NAT_PROBE{};
        if (p == nullptr) {
            Quil_SocketClose(iSock);
            return nullptr;
        }
        p->iSock = iSock;
        p->usAddrType = struServer.usFamily;
        p->usLocalPort = usPort;
        // The next probe starts on the following port, not on the one just used.
        c->usBasePort = static_cast<uint16_t>(usPort + 1);
        NAT_LOG(QUIL_LOG_INFO, "creat new nat hole get local udp port %u socket type %u", usPort, p->usAddrType);
        return p;
    }
    // Seven ports in a row taken: the next probe starts two above the last one tried.
    c->usBasePort = static_cast<uint16_t>(usPort - 1 + 2);
    return nullptr;
}

// Accepts null and a probe whose socket is already closed. The caller must clear its own pointer.
void TrasNat_FreeProbe(stru_TRAS_NAT_PROBE *p) {
    if (p == nullptr) {
        return;
    }
    if (p->iSock >= 0) {
        Quil_SocketClose(p->iSock);
    }
    delete p;
}

int TrasNat_HolePortRecv(stru_TRAS_NAT_PROBE *p) {
    uint8_t aucBuf[kMaxDatagram];
    stru_QUIL_ADDR struFrom = {};
    int iFlag = 0;
    int n = p->iSock >= 0 ? Quil_SocketRecvFrom(p->iSock, aucBuf, sizeof(aucBuf), &struFrom, &iFlag) : -1;
    if (n < 0) {
        NAT_LOG(QUIL_LOG_WARN, "PortHole recv peer msg error");
        if (p->iSock >= 0) {
            Quil_SocketClose(p->iSock);
        }
        // Marks the socket as closed for RegisterSocks, SendToServer and TrasNat_FreeProbe. The
        // probe itself is left for the caller to free.
        p->iSock = -1;
        return -1;
    }
    TrasBase_OnPortHoleUDPRecv(p, aucBuf, static_cast<uint32_t>(n));
    return 0;
}

void TrasBase_OnPortHoleUDPRecv(stru_TRAS_NAT_PROBE *p, uint8_t *pucData, uint32_t uiLen) {
    stru_TRAS_NAT_CTX *c = TrasNat_Get();
    if (c == nullptr || uiLen < 8) {
        return;
    }
    stru_TRAS_MSG_HEAD struHead;
    int iFrame = Tras_MsgHeadParse(pucData, uiLen, &struHead);
    if (iFrame == -2) {
        NAT_LOG(QUIL_LOG_WARN, "recv msg err ");
        return;
    }
    if (iFrame < 0) {
        NAT_LOG(QUIL_LOG_WARN, "recv msg len too short");
        return;
    }
    uint32_t uiBody = Tras_MsgHeadGetLen(&struHead);
    uint8_t *pucBody = pucData + 8;
    // The body is deciphered in place with the key from the server lookup, so the caller's buffer
    // is changed.
    if (Tras_DecMsgBody(struHead.ucEncType, pucBody, uiBody, &c->struEnc) == TRAS_ENC_REFUSED) {
        return;
    }
    uint8_t ucClass = struHead.ucClass, ucCmd = struHead.ucCmd;
    NAT_LOG(QUIL_LOG_INFO, "recv msg %u,%u", ucClass, ucCmd);
    // Other classes and commands are dropped before any JSON is parsed.
    if (ucClass != kClassNat || (ucCmd != kCmdTestRsp && ucCmd != kCmdConeTest)) {
        return;
    }
    ST_KESTA_JSON *o = Kesta_Json_ParseWithLength(reinterpret_cast<const char *>(pucBody), uiBody);
    if (o == nullptr) {
        return;
    }
    if (ucCmd == kCmdTestRsp) {
        ParseNatTestRsp(p, o);
    } else {
        ParseConeRecvMsg(o);
    }
    Kesta_Json_Delete(o);
}

// Puts detection back to its start. The probe object stays with a closed socket until state 0
// frees it. llTestTime is kept, so a new probe still waits until 10 s after the last one.
void TrasNat_NetChange(void) {
    stru_TRAS_NAT_CTX *c = g_pstruCtx.load();
    if (c == nullptr) {
        return;
    }
    if (c->pstruTestProbe != nullptr) {
        if (c->pstruTestProbe->iSock >= 0) {
            Quil_SocketClose(c->pstruTestProbe->iSock);
        }
        c->pstruTestProbe->iSock = -1;
        c->pstruTestProbe->ucCheckState = 0;
        c->pstruTestProbe->ucOwnTest = 1;
    }
    c->acLocalIp[0] = '\0';
    c->acNatIp[0] = '\0';
    c->usBasePort = TRAS_NAT_BASE_PORT;
    c->ucConeType = 0;
    c->ucLocalIpDue = 1;
    c->ucNatType = TRAS_NAT_TYPE_UNKNOWN;
    c->ucServerKnown = 0;
    c->ucTestState = 0;
    c->llLookupTime = 0;
    c->ucLookupState = 1;
}

void TrasNat_Destroy(void) {
    stru_TRAS_NAT_CTX *c = g_pstruCtx.load();
    if (c == nullptr) {
        return;
    }
    TrasNat_FreeProbe(c->pstruTestProbe);
    Tras_EncInfoClear(&c->struEnc);
    // The pointer is cleared before the delete, so later loads see null and the type getters
    // answer 0.
    g_pstruCtx.store(nullptr);
    delete c;
}

// May be called from the peer threads, so it only loads the pointer and never creates the context;
// without one the answer is 0.
uint8_t TrasNat_LocalNatType(void) {
    stru_TRAS_NAT_CTX *c = g_pstruCtx.load();
    return c != nullptr ? c->ucNatType.load() : 0;
}

uint8_t TrasNat_LocalConeType(void) {
    stru_TRAS_NAT_CTX *c = g_pstruCtx.load();
    return c != nullptr ? c->ucConeType.load() : 0;
}

void TrasNat_Install(void) {
    static bool s_bSelect = false;
    stru_TRAS_STEPS struSteps = {};
    struSteps.pfunNatNetChange = TrasNat_NetChange;
    struSteps.pfunNatGetLocalIP = TrasNat_GetLocalIP;
    struSteps.pfunNatDestroy = TrasNat_Destroy;
    TrasBase_FillSteps(&struSteps);
    // The select part is added once however often this runs, and tried again if adding it failed.
    // RegisterSocks looks the context up on each call, so the entry still works after a destroy
    // and a new start.
    if (!s_bSelect) {
        s_bSelect = TrasBase_AddSelectPart(TRAS_SELECT_BASE, RegisterSocks, nullptr) == 0;
    }
}
