// The old protocol's request to a device on its own access point to join a group and a Wi-Fi network: one fixed
// 224-byte message through the device's legacy slot. It carries the group token, the owner's token and the Wi-Fi
// password in clear, so it goes only over a direct slot, never through a relay, and a text longer than its field is
// refused rather than cut.
#include <cstring>

#include "account/acc_store.h"
#include "account/account_seam.h"
#include "cmd/cmd_internal.h"
#include "transport/peer_seam.h"

namespace {

constexpr uint32_t kApMsgLen = 224;
constexpr int kNetRelay = 0;

// Copies a text into its field; false when it does not fit.
bool PutFitting(uint8_t *pucAt, const char *pcText, size_t uiWidth) {
    size_t n = pcText == nullptr ? 0 : strnlen(pcText, uiWidth + 1);
    if (n > uiWidth) {
        return false;
    }
    std::memcpy(pucAt, pcText, n);
    return true;
}

}  // namespace

int CmdOld_NtfApDeviceJoinGroup(uint32_t uiReqId, const char *pcDid, const char *pcGid, const char *pcSsid,
                                const char *pcPassword) {
    if (pcDid == nullptr || pcGid == nullptr || Quil_IdCheck(QUIL_ID_DEVICE, pcDid) != 0) {
        return -1;
    }
    char acGroupToken[40] = {};
    bool bGroup = false;
    Cfg_GroupLock();
    stru_NQ_GROUP_NODE *g = Cfg_FindGroupNode(pcGid);
    if (g != nullptr) {
        std::memcpy(acGroupToken, g->acGroupToken, sizeof(g->acGroupToken));
        bGroup = true;
    }
    Cfg_GroupUnlock();
    if (!bGroup) {
        CMD_LOG(QUIL_LOG_INFO, "can't find DeviceId %s node ", pcGid);
        return -1;
    }
    char acUserToken[64] = {};
    if (Cfg_GetOwnerUserToken(acUserToken, sizeof(acUserToken)) != 0) {
        acUserToken[0] = '\0';
    }
    uint8_t m[kApMsgLen] = {};
    m[0] = 0x23;
    m[2] = 0x04;
    m[3] = 0x03;
    m[4] = 0x00;
    m[5] = static_cast<uint8_t>(kApMsgLen);
    m[8] = static_cast<uint8_t>(uiReqId >> 24);
    m[9] = static_cast<uint8_t>(uiReqId >> 16);
    m[10] = static_cast<uint8_t>(uiReqId >> 8);
    m[11] = static_cast<uint8_t>(uiReqId);
    bool bFits = PutFitting(m + 12, pcGid, 20) && PutFitting(m + 52, acGroupToken, 36) &&
                 PutFitting(m + 88, acUserToken, 36) && PutFitting(m + 126, pcSsid, 64) &&
                 PutFitting(m + 190, pcPassword, 32);
    std::memset(acGroupToken, 0, sizeof(acGroupToken));
    std::memset(acUserToken, 0, sizeof(acUserToken));
    int iRet = -1;
    stru_TRAS_PEER_NODE *n = TrasPeer_FindNode(pcDid);
    stru_TRAS_OLD_SLOT *s = n == nullptr ? nullptr : TrasPeer_GetOldSlot(n);
    if (!bFits) {
        CMD_LOG(QUIL_LOG_ERR, "diza %u ap device %s: a text is longer than its field, nothing sent", uiReqId, pcDid);
    } else if (n == nullptr) {
        CMD_LOG(QUIL_LOG_ERR, "peerid %s can't find", pcDid);
    } else if (s == nullptr || Tras_CheckLocalNetType(pcDid) == kNetRelay) {
        CMD_LOG(QUIL_LOG_ERR, "diza %u ap device %s has no direct legacy slot, nothing sent", uiReqId, pcDid);
    } else {
        const void *apv[1] = {m};
        const uint32_t auiLen[1] = {kApMsgLen};
        iRet = Tras_SlotSendIov(s, apv, auiLen, 1) > 0 ? 0 : -1;
        CMD_LOG(QUIL_LOG_INFO, "diza %u nty ap device %s join group %s", uiReqId, pcDid, pcGid);
    }
    std::memset(m, 0, sizeof(m));
    return iRet;
}
