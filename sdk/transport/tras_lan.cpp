// Local-network search and LAN messages: the UDP socket and TCP listener, the search rounds (subnet sweep, limited
// broadcast, multicast), announcements, Wi-Fi configured, device bound, the access-point check, direct connection
// to a device's access point and the exports.
//
// What arrives here comes from anyone on the LAN: the shared LAN key hides nothing, so messages under it are treated
// as unauthenticated. Identifiers are checked before they reach a node, and a "device bound" message never deletes a
// device of the user's own groups (the platform's group data decides for those).
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "account/account_seam.h"
#include "transport/peer_seam.h"
#include "transport/tras_dispatch.h"
#include "transport/tras_lan.h"
#include "transport/tras_peer.h"
#include "transport/tras_peer_util.h"

using peerutil::Int;
using peerutil::Text;

namespace {

// State machine shared by ucUdpState and ucTcpState: Open makes the next TrasLocalLan_SearchDevice
// create the socket, Done leaves it alone, Failed makes it wait before another try.
constexpr uint8_t kListenOpen = 1;
constexpr uint8_t kListenDone = 2;
constexpr uint8_t kListenFailed = 4;
// Compared with a strict greater-than on whole seconds, so a failure at second 100 is tried again
// from second 106 on.
constexpr int64_t kListenRetryS = 5;
constexpr uint32_t kDatagramMax = 512;
constexpr uint32_t kApCheckMs = 5000;
// Half of the 7200-second lease, which leaves an hour to spare before the gateway drops the
// mapping.
constexpr int64_t kUpnpRenewS = 3600;
constexpr const char *kMulticastJoin = "224.66.55.68";
constexpr const char *kMulticastSend = "224.66.68.55";
constexpr int kUdpRecvBuf = 32 * 1024;

// Held for the whole copy by both the setter and LanKeyRecord, so a message is deciphered with one
// complete key and not with a mix of an old and a new one.
std::mutex g_keyMutex;
char g_acLanKey[TRAS_LAN_KEY_LEN + 1] = "vortaxqubilin694";

// Atomic because the exports may replace the callbacks while the processing thread is about to
// call them.
std::atomic<PFUN_NQ_CheckApDevice> g_pfunApCheck{nullptr};
std::atomic<PFUN_NQ_DevConnectWifiSuccess> g_pfunWifi{nullptr};
std::atomic<uint32_t> g_uiProduceCalls{0};

// Made by TrasLocalLan_Get and freed by TrasLocalLan_Destroy, which sets it back to null so that a
// late UPnP answer finds no context.
stru_TRAS_LOCAL_LAN *g_pstruLan = nullptr;
std::mutex g_lanMutex;  // guards making and freeing the context only

// Writing -1 back matters as much as the close: ListenTcp and ListenUdp only open a socket while
// the field is negative, and a second CloseSock then does nothing.
void CloseSock(int *piSock) {
    if (*piSock >= 0) {
        Quil_SocketClose(*piSock);
        *piSock = -1;
    }
}

// The result and the flag are dropped on purpose of the callers' loops: one address that can't be
// reached must not end a sweep.
void SendTo(int iSock, const uint8_t *pucFrame, uint32_t uiLen, const stru_QUIL_ADDR *pstruTo) {
    int iFlag = 0;
    Quil_SocketSendTo(iSock, pucFrame, uiLen, pstruTo, &iFlag);
}

// The return value only tells whether the local address could be resolved, not whether the
// listener is up; success shows in iTcpSock4. The caller needs both, because another port helps
// after a failed bind but not after a failed lookup.
bool ListenTcp(stru_TRAS_LOCAL_LAN *l) {
    stru_QUIL_HOST_LIST struList = {};
    if (Quil_InetGetAddrInfo(nullptr, l->usLocalTcpPort, QUIL_SOCK_TCP, QUIL_AI_IPV4, &struList) != 0) {
        return false;
    }
    // The first address that binds and listens wins; each failed candidate closes its own socket
    // before the next one is tried.
    for (uint32_t i = 0; i < struList.uiCount && l->iTcpSock4 < 0; ++i) {
        const stru_QUIL_ADDR &a = struList.astruAddr[i];
        int iSock = Quil_SocketOpen(QUIL_AF_INET, QUIL_SOCK_TCP, 0, 1);
        if (iSock < 0) {
            continue;
        }
        if (Quil_SocketBind(iSock, &a) != 0) {
            PEER_LOG(QUIL_LOG_ERR, "Bind TCP Socket Error.sokct type %u", a.usFamily);
            Quil_SocketClose(iSock);
        } else if (Quil_SocketListen(iSock, 0) != 0) {
            PEER_LOG(QUIL_LOG_ERR, "Listen TCP Socket Error.socket type %u", a.usFamily);
            Quil_SocketClose(iSock);
        } else {
            l->iTcpSock4 = iSock;
            PEER_LOG(QUIL_LOG_INFO, "Lan TCP Listen OK socket type %u Port:%u", a.usFamily, l->usLocalTcpPort);
        }
    }
    return true;
}

// Opens the receiving socket and sets ucUdpState itself, unlike ListenTcp, whose caller does it.
// The UDP port stays fixed across retries, where the TCP port moves on.
void ListenUdp(stru_TRAS_LOCAL_LAN *l, int64_t llNow) {
    stru_QUIL_HOST_LIST struList = {};
    if (Quil_InetGetAddrInfo(nullptr, l->usUdpPort, QUIL_SOCK_UDP, QUIL_AI_IPV4, &struList) == 0) {
        for (uint32_t i = 0; i < struList.uiCount && l->iUdpSock4 < 0; ++i) {
            const stru_QUIL_ADDR &a = struList.astruAddr[i];
            int iSock = Quil_SocketOpen(QUIL_AF_INET, QUIL_SOCK_UDP, 0, 1);
            if (iSock < 0) {
                PEER_LOG(QUIL_LOG_ERR, "Open Local UDP Listen Socket Error");
                continue;
            }
            if (Quil_SocketBind(iSock, &a) != 0) {
                PEER_LOG(QUIL_LOG_ERR, "Bind Local UDP Listen Socket Error. Port is %u", l->usUdpPort);
                Quil_SocketClose(iSock);
                continue;
            }
            Quil_SocketSetRecvBufSize(iSock, kUdpRecvBuf);
            // A failed join is only logged: the socket is already bound and still receives
            // datagrams sent straight to it or by broadcast.
            if (Quil_SocketJoinMulticast(iSock, kMulticastJoin) != 0) {
                PEER_LOG(QUIL_LOG_WARN, "join multicast err code %u", static_cast<unsigned>(Quil_SocketGetLastError()));
            }
            l->iUdpSock4 = iSock;
            PEER_LOG(QUIL_LOG_INFO, "Lan UDP listen OK.socket type %u Port %u", a.usFamily, l->usUdpPort);
        }
    }
    if (l->iUdpSock4 >= 0) {
        l->ucUdpState = kListenDone;
    } else {
        l->ucUdpState = kListenFailed;
        l->llStateTime = llNow;
    }
}

// Uses a socket of its own for one datagram. The group it sends to is not the one ListenUdp joins,
// so requests and the traffic received by multicast stay on separate groups.
void Multicast(stru_TRAS_LOCAL_LAN *l, const uint8_t *pucFrame, uint32_t uiLen) {
    stru_QUIL_ADDR struTo = {};
    if (Quil_InetGetMulticastAddr(kMulticastSend, l->usPeerPort, &struTo) != 0) {
        return;
    }
    // The socket family has to match the resolved group address, otherwise the send would fail.
    int iSock = Quil_SocketOpen(struTo.usFamily == QUIL_AF_INET6 ? QUIL_AF_INET6 : QUIL_AF_INET, QUIL_SOCK_UDP, 0, 1);
    if (iSock < 0) {
        return;
    }
    SendTo(iSock, pucFrame, uiLen, &struTo);
    Quil_SocketClose(iSock);
}

// The search request frame (class 0x31, command 0x12, plain, zero padding) into out; its size, or 0 without a user
// token.
uint32_t BuildSearchFrame(stru_TRAS_LOCAL_LAN *l, std::vector<uint8_t> *pOut) {
    char acToken[TRAS_PEER_TOKEN_SIZE] = {};
    TrasPeer_UserToken(acToken, sizeof(acToken));
    if (acToken[0] == '\0') {
        PEER_LOG(QUIL_LOG_WARN, "The Local Not Activity.");
        return 0;
    }
    ST_KESTA_JSON *o = Kesta_Json_CreateObject();
    ST_KESTA_JSON *b = Kesta_Json_CreateObject();
    if (o == nullptr || b == nullptr) {
        Kesta_Json_Delete(o);
        Kesta_Json_Delete(b);
        return 0;
    }
    Kesta_Json_AddItemToObject(o, "METHOD", Kesta_Json_CreateString("3112"));
    Kesta_Json_AddItemToObject(o, "SEQID", Kesta_Json_CreateStrWithNum(Quil_GetSessionId()));
    // The devices read the token from this plain frame: it is their protocol. It is never logged.
    Kesta_Json_AddItemToObject(b, "UserToken", Kesta_Json_CreateString(acToken));
    // This tells devices where to connect back, so it must be the port of the running listener;
    // TrasLocalLan_SearchDevice therefore tries to listen before it builds the frame.
    Kesta_Json_AddItemToObject(b, "TCPPort", Kesta_Json_CreateStrWithNum(l->usLocalTcpPort));
    // From here b belongs to o, which is why only o is deleted below.
    Kesta_Json_AddItemToObject(o, "BODY", b);
    char *pcText = Kesta_Json_Print(o);
    Kesta_Json_Delete(o);
    if (pcText == nullptr) {
        return 0;
    }
    uint32_t uiLen = static_cast<uint32_t>(std::strlen(pcText));
    uint32_t uiPad = Tras_MsgPadLen(uiLen);
    // The zero fill is the padding: the text is copied without its terminator and whatever follows
    // it up to uiPad stays zero. The header carries the padded length, not the length of the text.
    pOut->assign(TRAS_MSG_HEAD_LEN + uiPad, 0);
    stru_TRAS_MSG_HEAD struHead;
    Tras_MsgHeadInit(&struHead, TRAS_CLASS_LOCAL_LAN, 0x12, static_cast<uint16_t>(uiPad));
    std::memcpy(pOut->data(), &struHead, sizeof(struHead));
    std::memcpy(pOut->data() + TRAS_MSG_HEAD_LEN, pcText, uiLen);
    Kesta_Json_DePrint(pcText);
    return static_cast<uint32_t>(pOut->size());
}

// Copies the key under the mutex and builds the record outside it. The one LAN key is passed for
// both key arguments, and the caller has to clear the record after use.
void LanKeyRecord(stru_TRAS_ENC_INFO *pstruEnc, int iType) {
    char acKey[TRAS_LAN_KEY_LEN + 1];
    {
        std::lock_guard<std::mutex> lock(g_keyMutex);
        std::memcpy(acKey, g_acLanKey, sizeof(acKey));
    }
    Tras_EncInfoSet(pstruEnc, iType, acKey, acKey);
}

// Turns a device's announcement into a node with a TCP address. The IP is taken from the sender of
// the datagram and only the port from the body, so a device can't announce a port on some other
// host this way.
void ParseAnnouncement(const ST_KESTA_JSON *o, const stru_QUIL_ADDR *pstruFrom) {
    const ST_KESTA_JSON *b = Kesta_Json_GetObjectItem(o, "BODY");
    const char *pcDid = Text(b, "DID");
    int iPort = Int(b, "TCPPort");
    // The range check also keeps the later cast to uint16_t lossless: 65536 would otherwise turn
    // into port 0.
    if (Quil_IdCheck(QUIL_ID_DEVICE, pcDid) != 0 || iPort <= 0 || iPort > 0xFFFF) {
        PEER_LOG(QUIL_LOG_WARN, "lan announcement with a bad id or port dropped");
        return;
    }
    char acIp[QUIL_ADDR_TEXT_LEN] = {};
    PEER_LOG(QUIL_LOG_INFO, "recv broadcast inf %s", pcDid);
    stru_TRAS_BASE *base = TrasBase_PeekBase();
    // Lookup and address change happen under one lock, so other users of the peer list don't see a
    // new node without its address.
    Quil_MutexLock(base->hPeerListMutex);
    stru_TRAS_PEER_NODE *n = TrasPeer_FindOrCreatNode(TRAS_ENTITY_DEVICE, pcDid);
    if (n != nullptr) {
        stru_QUIL_ADDR a = *pstruFrom;
        // Replaces the UDP source port. A datagram from port 16658 whose body says 15668 gives a
        // node address with port 15668.
        a.usPort = static_cast<uint16_t>(iPort);
        TrasPeer_SetLocalTCPPort(n, &a);
    }
    Quil_MutexUnLock(base->hPeerListMutex);
    (void)acIp;
}

// Handles the notice that a device was bound to a group. If the user holds that group nothing
// changes; otherwise the nodes known under the DID or the CTEI are marked for deletion, unless the
// device is in one of the user's groups.
void ParseBound(const ST_KESTA_JSON *o) {
    const ST_KESTA_JSON *b = Kesta_Json_GetObjectItem(o, "BODY");
    const char *pcGid = Text(b, "GID");
    PEER_LOG(QUIL_LOG_INFO, "Parse dev bind success msg: %s", Text(b, "DID"));
    // The visitor is a plain function pointer and can't capture, so the group id and the result
    // travel through this struct.
    struct Ctx {
        const char *pcGid;
        int iHeld;
    } ctx{pcGid, 0};
    Cfg_ForEachGroupDevice(
        [](const stru_CFG_GROUP_DEV_VIEW *d, void *pv) {
            auto *c = static_cast<Ctx *>(pv);
            if (d->ucGroupUsed && std::strcmp(d->pcGid, c->pcGid) == 0) {
                c->iHeld = 1;
            }
        },
        &ctx);
    if (ctx.iHeld) {
        return;
    }
    // Both identifiers are tried on their own, since a node may be known under either; an empty or
    // malformed one is skipped without stopping the other.
    for (const char *pcName : {Text(b, "DID"), Text(b, "CTEI")}) {
        if (pcName[0] == '\0' || Quil_IdCheck(QUIL_ID_DEVICE, pcName) != 0) {
            continue;
        }
        // Anyone on the LAN can send this: a device of the user's groups stays, the platform decides for it.
        if (TrasPeer_IsGroupDevice(pcName)) {
            PEER_LOG(QUIL_LOG_WARN, "bound notice for group device %s with a foreign group ignored", pcName);
            continue;
        }
        // Only sets a mark. The node is not removed here.
        TrasPeer_SetNodeNeedDelFlag(pcName);
    }
}

}  // namespace

// Creating the context opens no socket: it only sets the states and ports from which the next
// TrasLocalLan_SearchDevice starts. A call after TrasLocalLan_Destroy makes a fresh context, so
// callers that must not revive it have to read g_pstruLan instead.
stru_TRAS_LOCAL_LAN *TrasLocalLan_Get(void) {
    std::lock_guard<std::mutex> lock(g_lanMutex);
    if (g_pstruLan == nullptr) {
        g_pstruLan = new (std::nothrow) stru_TRAS_LOCAL_LAN{};
        if (g_pstruLan != nullptr) {
            g_pstruLan->ucUdpState = kListenOpen;
            g_pstruLan->ucTcpState = kListenOpen;
            g_pstruLan->ucUpnpDue = 1;
            g_pstruLan->usUdpPort = TRAS_LAN_UDP_PORT;
            g_pstruLan->usLocalTcpPort = TRAS_LAN_TCP_PORT;
            g_pstruLan->usPeerPort = TRAS_LAN_PEER_PORT;
            g_pstruLan->usUpnpExtPort = 18668;
            // The value initialization leaves 0 here, which is a valid descriptor, so "no socket"
            // has to be set explicitly.
            g_pstruLan->iUdpSock4 = -1;
            g_pstruLan->iTcpSock4 = -1;
        }
    }
    return g_pstruLan;
}

// Must not run while a select round can still call the socket handlers, because they hold the raw
// context pointer as their owner. It leaves the UPnP mapping in place; removing that is up to
// TrasLocalLan_RemoveUpnp, which needs the context and so has to come first.
void TrasLocalLan_Destroy(void) {
    std::lock_guard<std::mutex> lock(g_lanMutex);
    if (g_pstruLan != nullptr) {
        CloseSock(&g_pstruLan->iUdpSock4);
        CloseSock(&g_pstruLan->iTcpSock4);
        delete g_pstruLan;
        g_pstruLan = nullptr;
    }
}

void TrasLocalLan_NetChange(void) {
    stru_TRAS_LOCAL_LAN *l = TrasLocalLan_Get();
    if (l == nullptr) {
        return;
    }
    // Without waiting, since the old gateway may no longer be reachable. The port to remove comes
    // from usMappedPort, so resetting usLocalTcpPort below does not affect it.
    TrasLocalLan_RemoveUpnp(l, 0);
    CloseSock(&l->iUdpSock4);
    CloseSock(&l->iTcpSock4);
    // Failed listens may have moved the port upwards; on the new network the search for a free one
    // starts over.
    l->usLocalTcpPort = TRAS_LAN_TCP_PORT;
    l->llUpnpTime = 0;
    l->ucSearchPending = 1;
    l->ucUpnpDue = 1;
    l->ucUdpState = kListenOpen;
    l->ucTcpState = kListenOpen;
}

// With iSweep the frame goes by unicast to one half of the last-byte range on each local IPv4
// network; the limited broadcast follows in either case, even if no local address was found. It
// only reads ucBroadcastCounter; moving to the next half is the caller's job.
void TrasLocalLan_Broadcast(stru_TRAS_LOCAL_LAN *l, const uint8_t *pucFrame, uint32_t uiLen, int iSweep) {
    int iSock = Quil_SocketOpen(QUIL_AF_INET, QUIL_SOCK_UDP, 0, 1);
    if (iSock < 0) {
        return;
    }
    // Before the sweep: its last address, .255, is the subnet's broadcast, which the kernel refuses otherwise.
    Quil_SocketSetBroadcast(iSock, 1);
    if (iSweep) {
        stru_QUIL_HOST_LIST struList = {};
        if (Quil_InetGetLocalAddrs(QUIL_AI_IPV4, &struList) > 0) {
            for (uint32_t i = 0; i < struList.uiCount; ++i) {
                const stru_QUIL_ADDR &a = struList.astruAddr[i];
                const uint8_t *d = a.aucAddr;
                // Loopback and unset addresses have no neighbours to ask.
                if (a.usFamily != QUIL_AF_INET || (d[0] == 127 && d[1] == 0 && d[2] == 0 && d[3] == 1) ||
                    (d[0] == 0 && d[1] == 0 && d[2] == 0 && d[3] == 0)) {
                    continue;
                }
                // Counter 0 covers last bytes 2 to 128 and counter 127 covers 129 to 255, so the
                // two rounds neither overlap nor leave a gap between them. The sum is computed in
                // unsigned int, so it can't wrap at 255.
                for (uint32_t j = l->ucBroadcastCounter + 2u; j <= l->ucBroadcastCounter + 128u && j <= 255; ++j) {
                    if (j == d[3]) {
                        continue;
                    }
                    // Only the last byte changes, so in a network wider than a /24 the sweep stays
                    // within the block of the local address.
                    stru_QUIL_ADDR to = a;
                    to.aucAddr[3] = static_cast<uint8_t>(j);
                    to.usPort = l->usPeerPort;
                    SendTo(iSock, pucFrame, uiLen, &to);
                }
            }
        }
        PEER_LOG(QUIL_LOG_INFO, "send boadcast ok to peer port %u", l->usPeerPort);
    }
    stru_QUIL_ADDR struAll = {};
    if (Quil_InetGetBroadcastAddr(l->usPeerPort, &struAll) == 0) {
        SendTo(iSock, pucFrame, uiLen, &struAll);
    }
    Quil_SocketClose(iSock);
}

// Brings up the sockets first, then handles UPnP and the search, then the access-point timeout.
// The order matters: both the mapping and the search frame use the TCP port that the listen step
// may just have changed. Each call does at most one search round.
void TrasLocalLan_SearchDevice(int64_t llNow) {
    stru_TRAS_LOCAL_LAN *l = TrasLocalLan_Get();
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    if (l == nullptr || b == nullptr) {
        return;
    }
    if (l->ucTcpState == kListenOpen || (l->ucTcpState == kListenFailed && llNow - l->llStateTime > kListenRetryS)) {
        bool bResolved = ListenTcp(l);
        if (l->iTcpSock4 >= 0) {
            l->ucTcpState = kListenDone;
        } else {
            // The address was fine but no listener came up, so the port may be taken: after 15668
            // the next try uses 15669. A failed lookup keeps the port.
            if (bResolved) {
                ++l->usLocalTcpPort;
            }
            l->ucTcpState = kListenFailed;
            l->llStateTime = llNow;
        }
    }
    if (l->ucUdpState == kListenOpen || (l->ucUdpState == kListenFailed && llNow - l->llStateTime > kListenRetryS)) {
        ListenUdp(l, llNow);
    }
    if (TRAS_FLAG_GET(b->ucNetType) != TRAS_NET_LOCAL_ONLY) {
        // A mapping that is due waits until the listener exists, as there is nothing to forward to
        // before that; an existing one is renewed once it is more than an hour old.
        if ((l->ucUpnpDue && l->iTcpSock4 >= 0) || (l->ucUpnpMapped && llNow - l->llUpnpTime > kUpnpRenewS)) {
            // A provisional value, the port being asked for; TrasLocalLan_UpnpCallback replaces it
            // with the port the gateway granted.
            l->usUpnpExtPort = l->usLocalTcpPort;
            TrasLocalLan_RequestUpnp(l);
            l->llUpnpTime = llNow;
            l->ucUpnpDue = 0;
        }
        if (l->ucSearchPending) {
            // A search takes three calls: counter 0 sends the lower half, 127 the upper half, and
            // at 254 the third call sends nothing, ends the search and resets the counter.
            if (l->ucBroadcastCounter < 254) {
                std::vector<uint8_t> frame;
                uint32_t uiLen = BuildSearchFrame(l, &frame);
                if (uiLen > 0) {
                    TrasLocalLan_Broadcast(l, frame.data(), uiLen, 1);
                    // Multicast reaches the whole group at once, so once per search is enough.
                    if (l->ucBroadcastCounter == 0) {
                        Multicast(l, frame.data(), uiLen);
                    }
                    PEER_LOG(QUIL_LOG_INFO, "locallan send boadcast ok");
                }
                // Advances even when no frame could be built, so a missing user token uses up the
                // round and the search still ends.
                l->ucBroadcastCounter = static_cast<uint8_t>(l->ucBroadcastCounter + 127);
            } else {
                l->ucSearchPending = 0;
                l->ucBroadcastCounter = 0;
            }
        }
    }
    // Outside the network-type test above, so a pending check times out in local-only mode as
    // well.
    if (l->ucApCheckPending && Quil_GetTickCount() - l->uiApCheckTick > kApCheckMs) {
        l->ucApCheckPending = 0;
        // Loaded once into a local, so the null test and the call see the same pointer even if the
        // application changes it in between.
        PFUN_NQ_CheckApDevice pfun = g_pfunApCheck.load();
        if (pfun != nullptr) {
            // The second argument 0 reports that no answer came in time; an answer passes 1. The
            // sequence number of the request is not kept, hence the 0 in first place.
            pfun(0, 0, "", "");
        }
    }
}

// Takes a datagram through header check, command filter, deciphering and JSON parsing, then
// compares the METHOD text with the header before a handler acts on it. A failure on the way drops
// the datagram, and nothing is sent back to the sender.
void TrasLocalLan_ParseBroadMsg(const uint8_t *pucData, uint32_t uiLen, const stru_QUIL_ADDR *pstruFrom) {
    if (uiLen < TRAS_MSG_HEAD_LEN) {
        return;
    }
    stru_TRAS_MSG_HEAD h;
    int iFrame = Tras_MsgHeadParse(pucData, uiLen, &h);
    if (iFrame == -2) {
        PEER_LOG(QUIL_LOG_WARN, "recv msg err ");
        return;
    }
    if (iFrame < 0) {
        PEER_LOG(QUIL_LOG_WARN, "recv msg len too short");
        return;
    }
    if (h.ucClass != TRAS_CLASS_LOCAL_LAN || h.ucCmd < 0x12 || h.ucCmd > 0x28) {
        return;
    }
    uint32_t uiBody = Tras_MsgHeadGetLen(&h);
    // A copy, because deciphering works in place and the caller's data is const.
    std::vector<uint8_t> body(pucData + TRAS_MSG_HEAD_LEN, pucData + TRAS_MSG_HEAD_LEN + uiBody);
    // Only these three commands are deciphered; the body of any other goes to the parser as it
    // came, whatever encryption type its header names.
    if ((h.ucCmd == 0x22 || h.ucCmd == 0x24 || h.ucCmd == 0x28) && uiBody > 0 && h.ucEncType != TRAS_ENC_NONE) {
        stru_TRAS_ENC_INFO struEnc = {};
        LanKeyRecord(&struEnc, h.ucEncType);
        int iDec = Tras_DecMsgBody(h.ucEncType, body.data(), uiBody, &struEnc);
        // Cleared before the result is looked at, so the key copy is wiped on the refused path
        // too.
        Tras_EncInfoClear(&struEnc);
        // Only a refusal stops here. Any other result goes on to the JSON parser, which drops text
        // it can't read.
        if (iDec == TRAS_ENC_REFUSED) {
            PEER_LOG(QUIL_LOG_WARN, "lan msg %02X%02X can't be deciphered", h.ucClass, h.ucCmd);
            return;
        }
    }
    ST_KESTA_JSON *o = uiBody > 0 ? Kesta_Json_ParseWithLength(reinterpret_cast<const char *>(body.data()), uiBody)
                                  : nullptr;
    if (o == nullptr) {
        PEER_LOG(QUIL_LOG_WARN, "lan msg %02X%02X does not parse", h.ucClass, h.ucCmd);
        return;
    }
    char acMethod[8];
    // Class 0x31 and command 0x27 give "3127", the form in which METHOD repeats the header.
    std::snprintf(acMethod, sizeof(acMethod), "%02X%02X", h.ucClass, h.ucCmd);
    bool bMethod = std::strcmp(Text(o, "METHOD"), acMethod) == 0;
    stru_TRAS_LOCAL_LAN *l = TrasLocalLan_Get();
    if (h.ucCmd == 0x27) {
        // The pending check ends with any answer, matching or not.
        if (l != nullptr) {
            l->ucApCheckPending = 0;
        }
        if (bMethod) {
            const ST_KESTA_JSON *b = Kesta_Json_GetObjectItem(o, "BODY");
            char acIp[QUIL_ADDR_TEXT_LEN] = {};
            const char *pcIp = Text(b, "IPAddr");
            // A device that leaves out its address is reported with the sender's address instead.
            if (pcIp[0] == '\0') {
                pcIp = Quil_InetAddrNtoa(pstruFrom, acIp, sizeof(acIp));
            }
            // The SSID is text from the network, so the log gets a cleaned copy while the callback
            // receives it unchanged.
            char acSafe[64];
            PEER_LOG(QUIL_LOG_INFO, "Parse Check Ap msg: %s", Tras_LogSafeText(Text(b, "SSID"), acSafe, sizeof(acSafe)));
            PFUN_NQ_CheckApDevice pfun = g_pfunApCheck.load();
            if (pfun != nullptr) {
                pfun(static_cast<uint32_t>(Int(o, "SEQID")), 1, Text(b, "SSID"), pcIp);
            }
        }
    } else if (!bMethod) {
        char acSafe[16];
        PEER_LOG(QUIL_LOG_WARN, "Method is Err %s headmethod %s", Tras_LogSafeText(Text(o, "METHOD"), acSafe, 16),
                 acMethod);
    } else if (h.ucCmd == 0x12 || h.ucCmd == 0x22) {
        ParseAnnouncement(o, pstruFrom);
    } else if (h.ucCmd == 0x20 || h.ucCmd == 0x24) {
        const ST_KESTA_JSON *b = Kesta_Json_GetObjectItem(o, "BODY");
        const char *pcDid = Text(b, "DID");
        const char *pcCtei = Text(b, "CTEI");
        PEER_LOG(QUIL_LOG_INFO, "Parse set wifi success msg: %s", pcDid);
        PFUN_NQ_DevConnectWifiSuccess pfun = g_pfunWifi.load();
        // An empty identifier is accepted, as a device may send just one of the two, but a
        // malformed one suppresses the whole notification.
        if (pfun != nullptr && (pcDid[0] == '\0' || Quil_IdCheck(QUIL_ID_DEVICE, pcDid) == 0) &&
            (pcCtei[0] == '\0' || Quil_IdCheck(QUIL_ID_DEVICE, pcCtei) == 0)) {
            pfun(pcDid, pcCtei);
        }
    } else if (h.ucCmd == 0x28) {
        ParseBound(o);
    }
    // Freed last, because the handlers above read from this tree; all paths after the successful
    // parse come through here.
    Kesta_Json_Delete(o);
}

namespace {

void OnUdpReadable(void *pvOwner, int iSock) {
    auto *l = static_cast<stru_TRAS_LOCAL_LAN *>(pvOwner);
    // The socket may have been closed or replaced after it was registered for this round; a stale
    // number must not be read.
    if (l->iUdpSock4 != iSock) {
        return;
    }
    uint8_t aucBuf[kDatagramMax];
    stru_QUIL_ADDR struFrom = {};
    int iFlag = 0;
    int n = Quil_SocketRecvFrom(iSock, aucBuf, sizeof(aucBuf), &struFrom, &iFlag);
    if (n < 0) {
        PEER_LOG(QUIL_LOG_WARN, "Broadcast recv peer msg error socket type %u", 0u);
        // This flag value means the socket is of no further use. With the state back at open, the
        // next TrasLocalLan_SearchDevice binds a new one without the retry delay; other errors
        // keep the socket.
        if (iFlag == 1) {
            CloseSock(&l->iUdpSock4);
            l->ucUdpState = kListenOpen;
        }
        return;
    }
    if (n > 0) {
        TrasLocalLan_ParseBroadMsg(aucBuf, static_cast<uint32_t>(n), &struFrom);
    }
}

// Accepts one connection per call and hands it to a new TCP slot. An error other than "try again"
// closes the listener and lets the next TrasLocalLan_SearchDevice open it again on the same port.
void OnTcpAcceptable(void *pvOwner, int iSock) {
    auto *l = static_cast<stru_TRAS_LOCAL_LAN *>(pvOwner);
    if (l->iTcpSock4 != iSock) {
        return;
    }
    stru_QUIL_ADDR struPeer = {};
    int iNew = Quil_SocketAccept(iSock, &struPeer);
    if (iNew < 0) {
        if (Quil_SocketGetLastError() == QUIL_EAGAIN) {
            return;
        }
        PEER_LOG(QUIL_LOG_ERR, "TCP LocalListen Error socket type %u.", 0u);
        CloseSock(&l->iTcpSock4);
        l->ucTcpState = kListenOpen;
        return;
    }
    stru_TRAS_SLOT *s = TrasP2PSlot_NewTcp(iNew, &struPeer);
    // Without a slot nobody else owns the accepted socket, so it has to be closed here.
    if (s == nullptr) {
        Quil_SocketClose(iNew);
        return;
    }
    stru_TRAS_P2P_SLOT *p = TrasSlot_Part(s);
    // An accepted connection is already established, so the slot skips the connecting phase and
    // starts out as connected.
    p->ucConn = TRAS_CONN_CONNECTED;
    p->llStateTime = Quil_Time();
    p->ucState = TRAS_SLOT_ST_CONNECTED;
    PEER_LOG(QUIL_LOG_INFO, "tcpslot %p turn to connected for accept peer port %u", static_cast<void *>(s),
             struPeer.usPort);
}

}  // namespace

void TrasLocalLan_RegisterSocks(stru_TRAS_SELECT *pstruSel, void * /*pvOwner*/) {
    // Read directly and not through TrasLocalLan_Get, so that registering sockets does not create
    // a context.
    stru_TRAS_LOCAL_LAN *l = g_pstruLan;
    if (l == nullptr) {
        return;
    }
    if (l->iUdpSock4 >= 0) {
        TrasSelect_AddSock(pstruSel, l->iUdpSock4, 0, nullptr, OnUdpReadable, l);
    }
    if (l->iTcpSock4 >= 0) {
        TrasSelect_AddSock(pstruSel, l->iTcpSock4, 0, nullptr, OnTcpAcceptable, l);
    }
}

void TrasLocalLan_UpnpCallback(int iResult, const char *pcLanAddr, const char *pcExtIp, uint16_t usInPort,
                               uint16_t usExtPort) {
    (void)pcLanAddr;
    (void)usInPort;
    // The worker may answer while the SDK is destroyed: the context is only touched under its life lock.
    std::lock_guard<std::mutex> life(g_lanMutex);
    stru_TRAS_LOCAL_LAN *l = g_pstruLan;
    if (l == nullptr) {
        PEER_LOG(QUIL_LOG_WARN, "LocalLan is Nil.");
        return;
    }
    // Only the mapped flag is dropped. usMappedPort keeps the value of an earlier success, so
    // TrasLocalLan_RemoveUpnp can still take that mapping down.
    if (iResult != 0) {
        l->ucUpnpMapped = 0;
        return;
    }
    l->usMappedPort = usExtPort;
    {
        std::lock_guard<std::mutex> lock(l->upnpMutex);
        // A missing or all-zero external address leaves the last known one in place.
        if (pcExtIp != nullptr && std::strcmp(pcExtIp, "0.0.0.0") != 0) {
            std::snprintf(l->acUpnpIp, sizeof(l->acUpnpIp), "%s", pcExtIp);
        }
    }
    l->usUpnpExtPort = usExtPort;
    // Set after the address and ports, so a thread that reads 1 here finds them already filled in.
    l->ucUpnpMapped = 1;
}

int TrasLocalLan_SetLanKey(const char *pcKey) {
    if (pcKey == nullptr || std::strlen(pcKey) != TRAS_LAN_KEY_LEN) {
        return -1;
    }
    std::lock_guard<std::mutex> lock(g_keyMutex);
    // The copy includes the terminator, 17 bytes in all, which LanKeyRecord copies in turn. The
    // new key applies from the next message deciphered.
    std::memcpy(g_acLanKey, pcKey, TRAS_LAN_KEY_LEN + 1);
    return 0;
}

// ---- exports ----

int NQ_SetLocalLanKey(const char *pcKey) { return TrasLocalLan_SetLanKey(pcKey); }

// Sends nothing itself on the new search path: it sets the state that the processing thread picks
// up in its next TrasLocalLan_SearchDevice. It returns 0 even if there is no context.
int NQ_StartLanSearch(void) {
    stru_TRAS_BASE *b = TrasBase_GetBase();
    stru_TRAS_LOCAL_LAN *l = TrasLocalLan_Get();
    if (b == nullptr || l == nullptr) {
        return 0;
    }
    b->llLanSearchStart = Quil_Time();
    TRAS_FLAG_SET(b->ucLanSearch, 1);
    // A search already under way starts again from the lower half, including its multicast.
    l->ucBroadcastCounter = 0;
    l->ucSearchPending = 1;
    TrasOldLan_StartSearch();
    TrasPeer_SetLanNotifyFlag();
    PEER_LOG(QUIL_LOG_INFO, "start lansearch");
    return 0;
}

// Unlike NQ_StartLanSearch this sends at once on the caller's thread, one datagram per call and no
// sweep, so it suits repeated calls.
int NQ_FindLocalProduceDevice(void) {
    stru_TRAS_BASE *b = TrasBase_GetBase();
    stru_TRAS_LOCAL_LAN *l = TrasLocalLan_Get();
    if (b == nullptr || l == nullptr) {
        return 0;
    }
    std::vector<uint8_t> frame;
    uint32_t uiLen = BuildSearchFrame(l, &frame);
    uint32_t uiCall = ++g_uiProduceCalls;
    if (uiLen > 0) {
        // The counter is raised first, so call 1 broadcasts, call 2 uses multicast, call 3
        // broadcasts again. Calls without a user token count too.
        if (uiCall % 2 == 1) {
            TrasLocalLan_Broadcast(l, frame.data(), uiLen, 0);
        } else {
            Multicast(l, frame.data(), uiLen);
        }
    }
    int64_t llNow = Quil_Time();
    TRAS_FLAG_SET(b->ucLanSearch, 1);
    // Calls in quick succession keep the earlier start time; it only moves once it is more than a
    // second old.
    if (llNow - b->llLanSearchStart > 1) {
        b->llLanSearchStart = llNow;
    }
    TrasPeer_SetLanNotifyFlag();
    PEER_LOG(QUIL_LOG_INFO, "send Dearch lcoal Dev boadcast ok");
    return 0;
}

int NQ_CheckNetBoolApDevice(uint32_t uiSeqId) {
    stru_TRAS_LOCAL_LAN *l = TrasLocalLan_Get();
    if (l == nullptr) {
        return 0;
    }
    char acBody[48];
    // The longest text, with a ten-digit sequence number, is 38 characters, so it fits the 48-byte
    // buffer and n is the true length. This frame is sent without padding.
    int n = std::snprintf(acBody, sizeof(acBody), "{\"METHOD\":\"3126\",\"SEQID\":\"%u\"}", uiSeqId);
    std::vector<uint8_t> frame(TRAS_MSG_HEAD_LEN + static_cast<size_t>(n));
    stru_TRAS_MSG_HEAD struHead;
    Tras_MsgHeadInit(&struHead, TRAS_CLASS_LOCAL_LAN, 0x26, static_cast<uint16_t>(n));
    std::memcpy(frame.data(), &struHead, sizeof(struHead));
    std::memcpy(frame.data() + TRAS_MSG_HEAD_LEN, acBody, static_cast<size_t>(n));
    TrasLocalLan_Broadcast(l, frame.data(), static_cast<uint32_t>(frame.size()), 0);
    // The time is stored before the flag, so the processing thread can't see a pending check with
    // an old start time and report a timeout at once.
    l->uiApCheckTick = Quil_GetTickCount();
    l->ucApCheckPending = 1;
    return 0;
}

// A null pointer switches the reports off, as each call site tests for it.
int NQ_SetCheckNetBoolApDeviceCb(PFUN_NQ_CheckApDevice pfunCb) {
    g_pfunApCheck = pfunCb;
    return 0;
}

int NQ_SetDevConnectWifiSunccessCbFunc(PFUN_NQ_DevConnectWifiSuccess pfunCb) {
    g_pfunWifi = pfunCb;
    return 0;
}

// Finds or makes the node for this address, prepares it under the list lock and gives it the
// access-point port; the older LAN path is started afterwards, outside the lock. Anything but a
// valid IPv4 address gives -1.
int NQ_ConnectDeviceByAP(const char *pcIp) {
    stru_QUIL_ADDR a = {};
    stru_TRAS_BASE *b = TrasBase_GetBase();
    if (b == nullptr || pcIp == nullptr || Quil_InetAddr(pcIp, TRAS_LAN_AP_PORT, &a) != 0 ||
        a.usFamily != QUIL_AF_INET) {
        return -1;
    }
    Quil_MutexLock(b->hPeerListMutex);
    stru_TRAS_PEER_NODE *n = TrasPeer_FindNodeByAddr(&a);
    if (n == nullptr) {
        // A node for the access point, named by nothing until the device answers.
        char acName[QUIL_ADDR_TEXT_LEN + 4];
        std::snprintf(acName, sizeof(acName), "AP_%s", pcIp);
        n = TrasPeer_FindOrCreatNode(TRAS_ENTITY_DEVICE, acName);
        if (n != nullptr) {
            n->acDid[0] = '\0';
        }
    }
    if (n == nullptr) {
        Quil_MutexUnLock(b->hPeerListMutex);
        return -1;
    }
    // A node that is usable or already has its local TCP connection keeps its identity and is only
    // reported again. Otherwise the stored identifiers are dropped, since a different device may
    // now answer at this address.
    if (n->ucUsable || n->aucLocalTcpMade[0]) {
        n->uiSlotLossTick = 0;
        n->ucReportPending = 1;
    } else {
        n->ucPresence = 0;
        n->acDid[0] = '\0';
        n->acCtei[0] = '\0';
        n->acGid[0] = '\0';
        n->acDToken[0] = '\0';
    }
    n->ucApDirect = 1;
    TrasPeer_SetLocalTCPPort(n, &a);
    // Copied under the lock for the log line below, which must not read the node after the unlock.
    uint8_t ucUsable = n->ucUsable;
    Quil_MutexUnLock(b->hPeerListMutex);
    TrasOldLan_DirectConnect(pcIp);
    PEER_LOG(QUIL_LOG_INFO, "start direct node %p connect ip %s:%u tcp useflag %u", static_cast<void *>(n), pcIp,
             TRAS_LAN_AP_PORT, ucUsable);
    return 0;
}

// Undoes the direct mark and returns 0 in every case, also for a bad address or an unknown node.
int NQ_DisconnectDeviceByAP(const char *pcIp) {
    stru_QUIL_ADDR a = {};
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    if (b == nullptr || pcIp == nullptr || Quil_InetAddr(pcIp, TRAS_LAN_AP_PORT, &a) != 0) {
        return 0;
    }
    Quil_MutexLock(b->hPeerListMutex);
    stru_TRAS_PEER_NODE *n = TrasPeer_FindNodeByAddr(&a);
    if (n != nullptr) {
        n->ucApDirect = 0;
        // A node without a DID, or whose DID is just its CTEI, is marked deleted; one with a
        // separate DID stays in the list and only loses the direct mark.
        if (n->acDid[0] == '\0' || std::strcmp(n->acDid, n->acCtei) == 0) {
            n->ucUsed = TRAS_NODE_DELETED;
            PEER_LOG(QUIL_LOG_INFO, "stop direct node %p ip %s", static_cast<void *>(n), pcIp);
        }
    }
    Quil_MutexUnLock(b->hPeerListMutex);
    return 0;
}

// Looks up the identifiers of the node at an address. The CTEI stands in while the DID is still
// empty, and on -1 the two outputs are left untouched.
int NQ_GetDeviceIdByPeerIp(const char *pcIp, char **ppcDid, char **ppcGid) {
    stru_QUIL_ADDR a = {};
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    if (b == nullptr || pcIp == nullptr || ppcDid == nullptr || ppcGid == nullptr ||
        Quil_InetAddr(pcIp, 0, &a) != 0) {
        return -1;
    }
    Quil_MutexLock(b->hPeerListMutex);
    stru_TRAS_PEER_NODE *n = TrasPeer_FindNodeByAddr(&a);
    if (n != nullptr) {
        *ppcDid = n->acDid[0] != '\0' ? n->acDid : n->acCtei;
        *ppcGid = n->acGid;
    }
    Quil_MutexUnLock(b->hPeerListMutex);
    return n != nullptr ? 0 : -1;
}
