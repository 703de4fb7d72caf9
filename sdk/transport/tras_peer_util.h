// Small helpers shared by the peer, slot, relay and LAN files: JSON member reads of peer messages, bounded text
// copies into node fields, and the peer list lock as a scope.
#ifndef TRAS_PEER_UTIL_H
#define TRAS_PEER_UTIL_H

#include <cstring>

#include "kesta.h"
#include "transport/link_seam.h"
#include "transport/tras_base.h"
#include "transport/tras_rsp.h"

namespace peerutil {

// The member's text, "" when it is missing or no string.
inline const char *Text(const ST_KESTA_JSON *o, const char *pcName) {
    const char *pc = "";
    Kesta_Json_GetString(Kesta_Json_GetObjectItem(o, pcName), &pc);
    return pc;
}

// The member as a number or a decimal string, else iDefault.
inline int Int(const ST_KESTA_JSON *o, const char *pcName, int iDefault = 0) {
    int v = 0;
    return Kesta_Json_GetIntegerEx(Kesta_Json_GetObjectItem(o, pcName), &v) == 0 ? v : iDefault;
}

// Copies at most uiMax characters of a text into a field of uiSize bytes (always terminated; NULL as "").
inline void CopyText(char *pcDst, size_t uiSize, const char *pcSrc, size_t uiMax) {
    size_t n = pcSrc == nullptr ? 0 : strnlen(pcSrc, uiMax < uiSize ? uiMax : uiSize - 1);
    if (n > 0) {
        std::memcpy(pcDst, pcSrc, n);
    }
    pcDst[n] = '\0';
}

// host:port resolved for the socket kind (QUIL_SOCK_TCP or QUIL_SOCK_UDP) into *pstruOut; false for an empty host,
// a port outside 1..65535 or a host that does not resolve.
inline bool Resolve(const char *pcHost, int iPort, int iKind, stru_QUIL_ADDR *pstruOut) {
    if (pcHost == nullptr || pcHost[0] == '\0' || iPort <= 0 || iPort > 0xFFFF) {
        return false;
    }
    stru_QUIL_HOST_LIST struList = {};
    if (Quil_InetGetAddrInfo(pcHost, static_cast<uint16_t>(iPort), iKind, QUIL_AI_ANY, &struList) != 0 ||
        struList.uiCount == 0) {
        return false;
    }
    *pstruOut = struList.astruAddr[0];
    return true;
}

// Members of messages this side builds: numbers go as decimal strings.
inline void AddNum(ST_KESTA_JSON *o, const char *pcName, double v) {
    Kesta_Json_AddItemToObject(o, pcName, Kesta_Json_CreateStrWithNum(v));
}
inline void AddText(ST_KESTA_JSON *o, const char *pcName, const char *pc) {
    Kesta_Json_AddItemToObject(o, pcName, Kesta_Json_CreateString(pc));
}

// {"METHOD", "SEQID": a new session id}, or NULL.
inline ST_KESTA_JSON *NewMsg(const char *pcMethod) {
    ST_KESTA_JSON *o = Kesta_Json_CreateObject();
    if (o != nullptr) {
        AddText(o, "METHOD", pcMethod);
        AddNum(o, "SEQID", Quil_GetSessionId());
    }
    return o;
}

// The compact text of a document (free with Kesta_Json_DePrint), which is deleted; NULL for NULL.
inline char *PrintAndFree(ST_KESTA_JSON *o) {
    char *pc = o != nullptr ? Kesta_Json_Print(o) : nullptr;
    Kesta_Json_Delete(o);
    return pc;
}

// Holds the peer list mutex of the context (when there is one) for a scope.
class PeerListLock {
public:
    PeerListLock() : m_b(TrasBase_PeekBase()) {
        if (m_b != nullptr) {
            Quil_MutexLock(m_b->hPeerListMutex);
        }
    }
    ~PeerListLock() {
        if (m_b != nullptr) {
            Quil_MutexUnLock(m_b->hPeerListMutex);
        }
    }
    PeerListLock(const PeerListLock &) = delete;
    PeerListLock &operator=(const PeerListLock &) = delete;

private:
    stru_TRAS_BASE *m_b;
};

// Sends a request to the link server with its answer handler registered under uiSeqId first; the handler is taken back
// when the send fails, so a late answer finds nothing. 0 when sent, else -1.
inline int SendAwaitingAnswer(uint32_t uiSeqId, PFUN_TRAS_RSP_CB pfunCb, uint8_t ucClass, uint8_t ucCmd,
                              const char *pcText) {
    if (Tras_AddRspCbNode(uiSeqId, pfunCb) == nullptr) {
        return -1;
    }
    if (TrasLink_SendMsg(ucClass, ucCmd, pcText, static_cast<uint32_t>(std::strlen(pcText))) <= 0) {
        Tras_TakeRspCbNode(uiSeqId);
        return -1;
    }
    return 0;
}

}  // namespace peerutil

#endif  // TRAS_PEER_UTIL_H
