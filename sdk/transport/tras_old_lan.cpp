// The legacy LAN protocol: the TCP listener that old devices connect back to, the UDP socket of their search
// answers, the search broadcast rounds, the direct datagram to one device, and the handling of search answers.
#include <cstring>
#include <mutex>

#include "account/account_seam.h"
#include "transport/peer_seam.h"
#include "transport/tras_old.h"
#include "transport/tras_old_lan.h"
#include "transport/tras_peer_util.h"

using peerutil::CopyText;
using peerutil::PeerListLock;

namespace {

// Values of ucUdpState and ucTcpState. A handler that loses its socket only sets kSockOpenNeeded;
// TrasOldLan_Proc does the reopening. kSockFailed makes it wait until more than kRetryS has
// passed, so a TCP failure at second 100 is retried at 106, not at 105.
constexpr uint8_t kSockOpenNeeded = 1;
constexpr uint8_t kSockOpen = 2;
constexpr uint8_t kSockFailed = 4;
constexpr int64_t kRetryS = 5;
constexpr int kTcpBindTries = 7;
// A search covers the host numbers in two rounds, one per processing step: the counter goes 0,
// 130, 260, and reaching kHostRoundsEnd ends the search.
constexpr uint32_t kHostsPerRound = 130;
constexpr uint32_t kHostRoundsEnd = 260;
constexpr uint8_t kAnswerSearch = 0x10;
constexpr uint8_t kAnswerQr = 0x40;

std::mutex g_lanMutex;  // the record's life; its fields change on the processing thread only
stru_TRAS_OLD_LAN *g_pstruLan = nullptr;
// Copied into a record only when it is made, while the device port below is read at each send.
uint16_t g_usFirstTcpPort = TRAS_OLD_LAN_TCP_PORT;
uint16_t g_usDevicePort = TRAS_OLD_LAN_DEVICE_PORT;
constexpr uint16_t g_usUpdatePort = TRAS_OLD_LAN_UPDATE_PORT;

// Sets the descriptor to -1 after closing, so a second call does nothing and RegisterSocks stops
// offering the socket to the select.
void CloseSock(int *piSock) {
    if (*piSock >= 0) {
        Quil_SocketClose(*piSock);
        *piSock = -1;
    }
}

// Binds the listener to the first free port from usTcpPort on and leaves the port it got in the
// record, because BuildSearch announces that field to the devices. Returns false with iTcpSock at
// -1 on failure; the caller sets the state.
bool OpenListener(stru_TRAS_OLD_LAN *l) {
    if (l->usTcpPort == 0) {
        TRAS_LOG(QUIL_LOG_ERR, "Listen LocalPort is 0.");
        return false;
    }
    // After a network change the old listener is still open here; overwriting the field without
    // closing it would leak the descriptor.
    CloseSock(&l->iTcpSock);
    for (int i = 0; i < kTcpBindTries; ++i) {
        int iSock = Quil_SocketOpen(QUIL_AF_INET, QUIL_SOCK_TCP, 0, 1);
        if (iSock < 0) {
            TRAS_LOG(QUIL_LOG_ERR, "Listen Open Socket Error!");
            return false;
        }
        stru_QUIL_ADDR a = {};
        Quil_InetAddr("0.0.0.0", l->usTcpPort, &a);
        if (Quil_SocketBind(iSock, &a) != 0) {
            TRAS_LOG(QUIL_LOG_WARN, "Listen Bind Error the port is %u.", l->usTcpPort);
            Quil_SocketClose(iSock);
            // The record's own field moves on, not a local copy, so the advance outlasts this
            // call: if 9001 to 9007 are all taken, the next attempt starts at 9008. Going past
            // 65535 wraps to 0, which the check at the top refuses.
            ++l->usTcpPort;
            continue;
        }
        // A listen failure ends the attempt without trying another port, and usTcpPort stays, so
        // the retry starts from the same one.
        if (Quil_SocketListen(iSock, 16) != 0) {
            TRAS_LOG(QUIL_LOG_ERR, "Listen Error the port is %u.", l->usTcpPort);
            Quil_SocketClose(iSock);
            return false;
        }
        l->iTcpSock = iSock;
        TRAS_LOG(QUIL_LOG_INFO, "Listen success, the port is %u.", l->usTcpPort);
        return true;
    }
    TRAS_LOG(QUIL_LOG_ERR, "Bind Socket Error!");
    return false;
}

// Opens the socket for search answers on the first of two fixed ports that can be bound. One
// socket serves both tries, since a failed bind leaves it unbound. usUdpPort changes only on
// success and is the port the datagrams announce.
bool OpenUdp(stru_TRAS_OLD_LAN *l) {
    CloseSock(&l->iUdpSock);
    int iSock = Quil_SocketOpen(QUIL_AF_INET, QUIL_SOCK_UDP, 0, 1);
    if (iSock < 0) {
        TRAS_LOG(QUIL_LOG_ERR, "Open Scan Socket Error.");
        return false;
    }
    const uint16_t ausPorts[2] = {TRAS_OLD_LAN_UDP_PORT, TRAS_OLD_LAN_UDP_PORT2};
    for (uint16_t usPort : ausPorts) {
        stru_QUIL_ADDR a = {};
        Quil_InetAddr("0.0.0.0", usPort, &a);
        if (Quil_SocketBind(iSock, &a) == 0) {
            l->iUdpSock = iSock;
            l->usUdpPort = usPort;
            return true;
        }
    }
    Quil_SocketClose(iSock);
    return false;
}

// The search and direct datagram: ports of this side, the user's id and token.
bool BuildSearch(const stru_TRAS_OLD_LAN *l, uint8_t *m) {
    // Without a user token no datagram is built and m stays untouched; a missing user id only
    // leaves its field empty.
    char acToken[TRAS_PEER_TOKEN_SIZE + 1] = {};
    TrasPeer_UserToken(acToken, sizeof(acToken));
    if (acToken[0] == '\0') {
        return false;
    }
    char acUid[64] = {};
    if (Cfg_GetOwnerUserId(acUid, sizeof(acUid)) != 0) {
        acUid[0] = '\0';
    }
    // Zeroing first pads the text fields: a shorter id or token ends in zero bytes, while one of
    // full width fills its field with no terminator.
    std::memset(m, 0, TRAS_OLD_LAN_DGRAM);
    m[0] = 0x23;
    m[2] = 0x02;
    m[3] = 0x01;
    m[8] = 2;
    m[9] = 1;
    // Ports go out high byte first: 9001 is 0x2329, so m[12] is 0x23 and m[13] is 0x29. Both must
    // be the bound ports, which is why TrasOldLan_Proc opens the sockets before it sends a search.
    m[12] = static_cast<uint8_t>(l->usTcpPort >> 8);
    m[13] = static_cast<uint8_t>(l->usTcpPort & 0xFF);
    m[14] = static_cast<uint8_t>(l->usUdpPort >> 8);
    m[15] = static_cast<uint8_t>(l->usUdpPort & 0xFF);
    // The id takes bytes 92 to 111 and the token bytes 112 to 147; the strnlen limits keep each
    // inside its field.
    std::memcpy(m + 92, acUid, strnlen(acUid, 20));
    std::memcpy(m + 112, acToken, strnlen(acToken, 36));
    std::memset(acToken, 0, sizeof(acToken));
    return true;
}

void SendTo(int iSock, const uint8_t *m, const char *pcIp, uint16_t usPort) {
    stru_QUIL_ADDR a = {};
    if (Quil_InetAddr(pcIp, usPort, &a) == 0) {
        int iFlag = 0;
        Quil_SocketSendTo(iSock, m, TRAS_OLD_LAN_DGRAM, &a, &iFlag);
    }
}

void SendBroadcast(int iSock, const uint8_t *m, uint16_t usPort) {
    stru_QUIL_ADDR a = {};
    if (Quil_InetGetBroadcastAddr(usPort, &a) == 0) {
        // The socket API refuses a send to the broadcast address until this option is set, so it
        // has to come before the send.
        Quil_SocketSetBroadcast(iSock, 1);
        int iFlag = 0;
        Quil_SocketSendTo(iSock, m, TRAS_OLD_LAN_DGRAM, &a, &iFlag);
    }
}

// The datagram to hosts uiFirst..uiLast (at most 255) of every local IPv4 network, the own host left out.
void SendToLocalHosts(int iSock, const uint8_t *m, uint32_t uiFirst, uint32_t uiLast, uint16_t usPort) {
    stru_QUIL_HOST_LIST list = {};
    if (Quil_InetGetLocalAddrs(QUIL_AI_IPV4, &list) <= 0) {
        return;
    }
    // Only the last number of each local address is replaced, so a network is treated as 256
    // addresses whatever its real mask. With own host 20 and the range 2 to 129, 127 datagrams go
    // out.
    for (uint32_t i = 0; i < list.uiCount; ++i) {
        char acIp[QUIL_ADDR_TEXT_LEN] = {};
        Quil_InetAddrNtoa(&list.astruAddr[i], acIp, sizeof(acIp));
        unsigned a = 0, bb = 0, c = 0, d = 0;
        if (std::strcmp(acIp, "127.0.0.1") == 0 || std::strcmp(acIp, "0.0.0.0") == 0 ||
            std::sscanf(acIp, "%u.%u.%u.%u", &a, &bb, &c, &d) != 4) {
            continue;
        }
        TRAS_LOG(QUIL_LOG_INFO, "get local ip %s:%u", acIp, 0u);
        // The cap at 255 matters in the second search round, which asks for 130 to 259.
        for (uint32_t j = uiFirst; j <= uiLast && j <= 255; ++j) {
            if (j == d || j == 0) {
                continue;
            }
            char acTo[QUIL_ADDR_TEXT_LEN];
            std::snprintf(acTo, sizeof(acTo), "%u.%u.%u.%u", a, bb, c, j);
            SendTo(iSock, m, acTo, usPort);
        }
    }
}

// The group of a device as the user's groups hold it.
struct GroupOf {
    const char *pcDid;
    const char *pcGid;
    int iFound;
};
// Visitor for Cfg_ForEachGroupDevice: sets iFound when a used group holds a used device with both
// the wanted DID and the wanted GID. It never clears the flag, so later entries can't undo a
// match.
void FindPair(const stru_CFG_GROUP_DEV_VIEW *d, void *pv) {
    auto *ctx = static_cast<GroupOf *>(pv);
    if (d->ucGroupUsed && d->ucDeviceUsed && d->pcDid != nullptr && d->pcGid != nullptr &&
        std::strncmp(d->pcDid, ctx->pcDid, TRAS_PEER_DID_MAX) == 0 &&
        std::strncmp(d->pcGid, ctx->pcGid, TRAS_PEER_GID_SIZE) == 0) {
        ctx->iFound = 1;
    }
}

// Copies a fixed-width field that may lack a terminator: stops at the first zero byte or the
// field's end and always terminates the result. A 20-byte field needs a 21-byte buffer to be kept
// whole.
void GetText(const uint8_t *pucAt, size_t uiWidth, char *pcOut, size_t uiSize) {
    size_t n = strnlen(reinterpret_cast<const char *>(pucAt), uiWidth < uiSize ? uiWidth : uiSize - 1);
    std::memcpy(pcOut, pucAt, n);
    pcOut[n] = '\0';
}

void OnUdpReadable(void *pvOwner, int iSock) {
    auto *l = static_cast<stru_TRAS_OLD_LAN *>(pvOwner);
    // The socket may have been closed or replaced since it was registered with the select; an
    // event for the old descriptor is dropped.
    if (l == nullptr || l->iUdpSock != iSock) {
        return;
    }
    // At most 16 datagrams are read per call, so heavy traffic can't hold the thread; what is left
    // waits for the next select round.
    for (int i = 0; i < 16; ++i) {
        uint8_t m[TRAS_OLD_LAN_DGRAM] = {};
        stru_QUIL_ADDR from = {};
        int iFlag = 0;
        int n = Quil_SocketRecvFrom(iSock, m, sizeof(m), &from, &iFlag);
        if (n < 0) {
            // On a receive error the socket is closed at once and marked, and the next
            // TrasOldLan_Proc opens a new one without the retry delay.
            CloseSock(&l->iUdpSock);
            l->ucUdpState = kSockOpenNeeded;
            return;
        }
        if (n == 0) {
            return;
        }
        TrasOldLan_ProcDatagram(m, static_cast<uint32_t>(n), &from);
    }
}

void OnAccept(void *pvOwner, int iSock) {
    auto *l = static_cast<stru_TRAS_OLD_LAN *>(pvOwner);
    if (l == nullptr || l->iTcpSock != iSock) {
        return;
    }
    stru_QUIL_ADDR from = {};
    int iNew = Quil_SocketAccept(iSock, &from);
    if (iNew < 0) {
        // The pending connection can be gone by the time it is accepted; that is no fault of the
        // listener, so it stays open. Other errors close it and have it reopened.
        if (Quil_SocketGetLastError() == QUIL_EAGAIN) {
            return;
        }
        TRAS_LOG(QUIL_LOG_ERR, "Accept Error.");
        CloseSock(&l->iTcpSock);
        l->ucTcpState = kSockOpenNeeded;
        return;
    }
    // On success the slot owns the socket. On NULL it is still ours and must be closed here, or
    // the descriptor leaks.
    if (TrasOld_AcceptSlot(iNew, &from, Quil_Time()) == nullptr) {
        Quil_SocketClose(iNew);
    }
}

// Offers whichever sockets are open at the moment, with the record as owner, so the handlers can
// compare the descriptor they are given with the current one.
void RegisterSocks(stru_TRAS_SELECT *pstruSel, void * /*pvOwner*/) {
    stru_TRAS_OLD_LAN *l = TrasOldLan_Get();
    if (l == nullptr) {
        return;
    }
    if (l->iTcpSock >= 0) {
        TrasSelect_AddSock(pstruSel, l->iTcpSock, 0, nullptr, OnAccept, l);
    }
    if (l->iUdpSock >= 0) {
        TrasSelect_AddSock(pstruSel, l->iUdpSock, 0, nullptr, OnUdpReadable, l);
    }
}

// Sends nothing itself: it rewinds the host counter and leaves the rounds to TrasOldLan_Proc. A
// call during a running search starts it again from the first round.
void StartSearch() {
    stru_TRAS_OLD_LAN *l = TrasOldLan_Get();
    if (l != nullptr) {
        l->uiHostCounter = 0;
        l->ucBroadcastPending = 1;
    }
}

void DirectConnect(const char *pcIp) { TrasOldLan_SendDirect(pcIp); }

std::atomic<bool> g_bInstalled{false};

}  // namespace

// The mutex covers making and freeing the record, not its use: the pointer is used after the lock
// is released, so TrasOldLan_Destroy must not run while a caller still holds it.
stru_TRAS_OLD_LAN *TrasOldLan_Get(void) {
    std::lock_guard<std::mutex> lock(g_lanMutex);
    if (g_pstruLan == nullptr) {
        g_pstruLan = new (std::nothrow) stru_TRAS_OLD_LAN{};
        if (g_pstruLan != nullptr) {
            g_pstruLan->ucUdpState = kSockOpenNeeded;
            g_pstruLan->ucTcpState = kSockOpenNeeded;
            g_pstruLan->usTcpPort = g_usFirstTcpPort;
            // Zero is a valid descriptor, so the zeroed record needs -1 here; otherwise CloseSock
            // would close descriptor 0, which isn't ours.
            g_pstruLan->iUdpSock = -1;
            g_pstruLan->iTcpSock = -1;
        }
    }
    return g_pstruLan;
}

void TrasOldLan_SetPorts(uint16_t usTcpPort, uint16_t usDevicePort) {
    g_usFirstTcpPort = usTcpPort;
    g_usDevicePort = usDevicePort;
}

int TrasOldLan_Proc(int64_t llNow) {
    stru_TRAS_OLD_LAN *l = TrasOldLan_Get();
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    if (l == nullptr || b == nullptr) {
        TRAS_LOG(QUIL_LOG_ERR, "Local is Nil.");
        return -1;
    }
    if (l->ucTcpState == kSockOpenNeeded || (l->ucTcpState == kSockFailed && llNow - l->llStateTime > kRetryS)) {
        if (OpenListener(l)) {
            l->ucTcpState = kSockOpen;
        } else {
            l->ucTcpState = kSockFailed;
            l->llStateTime = llNow;
        }
    }
    if (l->ucUdpState == kSockOpenNeeded || (l->ucUdpState == kSockFailed && llNow - l->llStateTime > kRetryS)) {
        if (OpenUdp(l)) {
            l->ucUdpState = kSockOpen;
        } else {
            l->ucUdpState = kSockFailed;
            l->llStateTime = llNow;
        }
    }
    // While the network type is local only, the pending flag stays set and the search waits.
    // Otherwise each step sends one round, and the flag is cleared after the second.
    if (TRAS_FLAG_GET(b->ucNetType) != TRAS_NET_LOCAL_ONLY && l->ucBroadcastPending) {
        TrasOldLan_SendBroadcast();
        if (l->uiHostCounter < kHostRoundsEnd) {
            l->uiHostCounter += kHostsPerRound;
        }
        if (l->uiHostCounter >= kHostRoundsEnd) {
            l->ucBroadcastPending = 0;
        }
    }
    return 0;
}

int TrasOldLan_SendBroadcast(void) {
    stru_TRAS_OLD_LAN *l = TrasOldLan_Get();
    uint8_t m[TRAS_OLD_LAN_DGRAM];
    if (l == nullptr || !BuildSearch(l, m)) {
        return -1;
    }
    // The round is sent from a short-lived socket, not from iUdpSock. The datagram itself names
    // the port for answers, so the sender's own port doesn't matter.
    int iSock = Quil_SocketOpen(QUIL_AF_INET, QUIL_SOCK_UDP, 0, 1);
    if (iSock < 0) {
        return -1;
    }
    // The first round starts at host 2 and ends at 129; the second runs from 130 to the cap of
    // 255. Host 1 gets only the broadcast.
    uint32_t uiFirst = l->uiHostCounter < 2 ? 2 : l->uiHostCounter;
    SendToLocalHosts(iSock, m, uiFirst, l->uiHostCounter + kHostsPerRound - 1, g_usDevicePort);
    SendBroadcast(iSock, m, g_usDevicePort);
    Quil_SocketClose(iSock);
    std::memset(m, 0, sizeof(m));
    TRAS_LOG(QUIL_LOG_INFO, "send broadcast ok lancnt %u", l->uiHostCounter);
    return 0;
}

int TrasOldLan_SendDirect(const char *pcIp) {
    stru_TRAS_OLD_LAN *l = TrasOldLan_Get();
    uint8_t m[TRAS_OLD_LAN_DGRAM];
    if (l == nullptr || pcIp == nullptr) {
        return -1;
    }
    if (!BuildSearch(l, m)) {
        TRAS_LOG(QUIL_LOG_WARN, "usertoken is null");
        return -1;
    }
    int iSock = Quil_SocketOpen(QUIL_AF_INET, QUIL_SOCK_UDP, 0, 1);
    if (iSock < 0) {
        return -1;
    }
    SendTo(iSock, m, pcIp, g_usDevicePort);
    Quil_SocketClose(iSock);
    std::memset(m, 0, sizeof(m));
    TRAS_LOG(QUIL_LOG_INFO, " send direct data ok");
    return 0;
}

int TrasOldLan_SendUpdateDiscovery(void) {
    stru_TRAS_OLD_LAN *l = TrasOldLan_Get();
    uint8_t m[TRAS_OLD_LAN_DGRAM];
    // The search datagram is built only with a user token; the discovery needs one as well.
    if (l == nullptr || TrasBase_PeekBase() == nullptr || !BuildSearch(l, m)) {
        return -1;
    }
    // BuildSearch served only as the token check. Its content is wiped before the discovery
    // message is laid out, so neither the user id nor the token is sent; this layout has the UDP
    // port at bytes 10 and 11.
    std::memset(m, 0, sizeof(m));
    m[0] = 0x23;
    m[2] = 0x02;
    m[3] = 0x02;
    m[10] = static_cast<uint8_t>(l->usUdpPort >> 8);
    m[11] = static_cast<uint8_t>(l->usUdpPort & 0xFF);
    int iSock = Quil_SocketOpen(QUIL_AF_INET, QUIL_SOCK_UDP, 0, 1);
    if (iSock < 0) {
        return -1;
    }
    // Unlike the search, this covers all its hosts in one call and leaves the host counter alone.
    SendToLocalHosts(iSock, m, 1, 254, g_usUpdatePort);
    SendBroadcast(iSock, m, g_usUpdatePort);
    Quil_SocketClose(iSock);
    TRAS_LOG(QUIL_LOG_INFO, "send update discovery ok");
    return 0;
}

int TrasOldLan_ProcDatagram(const uint8_t *m, uint32_t uiLen, const stru_QUIL_ADDR *pstruFrom) {
    // The length check comes first, because the header bytes and the handler's fixed offsets are
    // read without further checks; the last field read is bytes 56 to 75, hence the minimum of 76.
    if (m == nullptr || pstruFrom == nullptr || uiLen < TRAS_OLD_LAN_ANSWER_MIN || m[2] != 0x02 ||
        (m[3] != kAnswerSearch && m[3] != kAnswerQr)) {
        return -1;
    }
    uint16_t usTcp = static_cast<uint16_t>((m[12] << 8) | m[13]);
    uint16_t usUdp = static_cast<uint16_t>((m[14] << 8) | m[15]);
    char acIp[QUIL_ADDR_TEXT_LEN] = {};
    Quil_InetAddrNtoa(pstruFrom, acIp, sizeof(acIp));
    TRAS_LOG(QUIL_LOG_INFO, "Broadcast recv peer msgtype[%u] Ip[%s] tcpport[%d] udpport[%d]",
             static_cast<unsigned>(m[3]), acIp, usTcp, usUdp);
    return TrasOld_ProcLansearch(m, pstruFrom);
}

// Takes no length, so the caller must have made sure of TRAS_OLD_LAN_ANSWER_MIN bytes. All
// refusals come before the OVFlag and address are set, so a refused answer leaves those alone.
int TrasOld_ProcLansearch(const uint8_t *m, const stru_QUIL_ADDR *pstruFrom) {
    char acGid[21];
    char acDid[21];
    char acCtei[21];
    GetText(m + 16, 20, acGid, sizeof(acGid));
    GetText(m + 36, 20, acDid, sizeof(acDid));
    GetText(m + 56, 20, acCtei, sizeof(acCtei));
    uint16_t usTcp = static_cast<uint16_t>((m[12] << 8) | m[13]);
    if (usTcp == 0) {
        return -1;
    }
    // The device's IP is taken from the datagram's sender and only the port from its content.
    stru_QUIL_ADDR struTcp = *pstruFrom;
    struTcp.usPort = usTcp;
    // Held to the end of the function, since the node is looked up, checked and changed as one
    // step.
    PeerListLock lock;
    stru_TRAS_PEER_NODE *n = nullptr;
    if (m[10] != 0) {
        // A device of the user's groups, named by its own DID, in the group the answer gives.
        GroupOf ctx{acDid, acGid, 0};
        // The ids and the group membership are checked before TrasPeer_FindOrCreatNode, so an
        // answer naming an unknown device or group can't add a node to the list.
        if (Quil_IdCheck(QUIL_ID_DEVICE, acDid) != 0 || Quil_IdCheck(QUIL_ID_GROUP, acGid) != 0) {
            TRAS_LOG(QUIL_LOG_WARN, "search answer with a bad device or group id dropped");
            return -1;
        }
        Cfg_ForEachGroupDevice(FindPair, &ctx);
        if (!ctx.iFound) {
            return -1;
        }
        n = TrasPeer_FindOrCreatNode(TRAS_ENTITY_DEVICE, acDid);
        if (n == nullptr) {
            return -1;
        }
        // A node without a group takes the one from the answer; one that already has a different
        // group keeps it and the answer is refused.
        if (n->acGid[0] == '\0') {
            CopyText(n->acGid, sizeof(n->acGid), acGid, TRAS_PEER_GID_SIZE);
        } else if (std::strncmp(n->acGid, acGid, TRAS_PEER_GID_SIZE) != 0) {
            return -1;
        }
    } else {
        // No group: only the node already known at this address, and only when it has no other name.
        n = TrasPeer_FindNodeByAddr(pstruFrom);
        // Here the CTEI serves as the device's DID, so it must pass the device id check and may
        // fill an empty DID or confirm an equal one, but not rename the node.
        if (n == nullptr || Quil_IdCheck(QUIL_ID_DEVICE, acCtei) != 0 ||
            (n->acDid[0] != '\0' && std::strncmp(n->acDid, acCtei, TRAS_PEER_DID_MAX) != 0)) {
            return -1;
        }
        CopyText(n->acCtei, sizeof(n->acCtei), acCtei, TRAS_PEER_CTEI_MAX);
        CopyText(n->acDid, sizeof(n->acDid), acCtei, TRAS_PEER_DID_MAX);
    }
    // Marks the node as an old-protocol device, which puts it under the legacy step.
    n->ucOVFlag = 1;
    TrasPeer_SetLocalTCPPort(n, &struTcp);
    // For these devices the group id doubles as the device token. This has to follow the branches
    // above, which may just have filled acGid.
    CopyText(n->acDToken, sizeof(n->acDToken), n->acGid, TRAS_PEER_DTOKEN_SIZE - 1);
    n->ucLanReportPending = 1;
    TRAS_LOG(QUIL_LOG_INFO, "lansearch node %p peer %s group %s", static_cast<void *>(n), n->acDid, n->acGid);
    return 0;
}

// Only marks the work: the old sockets stay open until the next TrasOldLan_Proc, whose open
// functions close and replace them and which then sends the first search round with the new ports.
// usTcpPort is kept, so the listener tries its last port first.
void TrasOldLan_NetChange(void) {
    stru_TRAS_OLD_LAN *l = TrasOldLan_Get();
    if (l != nullptr) {
        l->uiHostCounter = 0;
        l->ucUdpState = kSockOpenNeeded;
        l->ucBroadcastPending = 1;
        l->ucTcpState = kSockOpenNeeded;
        l->llStateTime = 0;
    }
}

// Works on g_pstruLan directly: TrasOldLan_Get would take the same non-recursive mutex again and
// would make a record if there were none.
void TrasOldLan_Destroy(void) {
    std::lock_guard<std::mutex> lock(g_lanMutex);
    if (g_pstruLan != nullptr) {
        CloseSock(&g_pstruLan->iTcpSock);
        CloseSock(&g_pstruLan->iUdpSock);
        delete g_pstruLan;
        g_pstruLan = nullptr;
    }
}

void TrasOldLan_Install(void) {
    stru_PEER_SLOTS struSlots = {};
    struSlots.pfunOldLanStartSearch = StartSearch;
    struSlots.pfunOldLanDirectConnect = DirectConnect;
    Peer_FillSlots(&struSlots);
    stru_TRAS_STEPS struSteps = {};
    struSteps.pfunOldLanNetChange = TrasOldLan_NetChange;
    struSteps.pfunOldLanProc = [](int64_t llNow) { TrasOldLan_Proc(llNow); };
    TrasBase_FillSteps(&struSteps);
    // The slots and steps may be filled again by a repeated call, but the select part is added
    // only on the first, so the sockets aren't registered twice.
    if (!g_bInstalled.exchange(true)) {
        TrasBase_AddSelectPart(TRAS_SELECT_BASE, RegisterSocks, nullptr);
    }
}

void TrasOldLan_Uninstall(void) {
    // The select part goes before the record is freed, because RegisterSocks calls TrasOldLan_Get
    // and would make a new record.
    if (g_bInstalled.exchange(false)) {
        TrasBase_RemoveSelectPart(TRAS_SELECT_BASE, RegisterSocks, nullptr);
    }
    stru_PEER_SLOTS struSlots = {};
    struSlots.pfunOldLanStartSearch = StartSearch;
    struSlots.pfunOldLanDirectConnect = DirectConnect;
    Peer_ClearSlots(&struSlots);
    TrasOldLan_Destroy();
}
