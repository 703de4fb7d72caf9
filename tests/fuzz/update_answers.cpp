// Firmware update answers: the first piece of the input is the update server's check answer, handed over as the
// HTTP client's data and finished callbacks; the second is the bytes of the direct socket of the device's update
// process, cut into messages by its reader, each also offered as a legacy-slot update answer. A check that reports a
// version always hands on a sign of 32 lower-case hexadecimal digits; the reader never consumes more than it was
// given, and each message it hands on lies within the bytes and the receive chunk.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_util.h"
#include "update/update.h"

namespace {

PFUN_TRAS_HTTP_DATA g_pfunData = nullptr;
PFUN_TRAS_HTTP_FINISHED g_pfunDone = nullptr;
void *g_pvUser = nullptr;

int Post(const stru_QUIL_ADDR *, const char *, const char *, const char *, uint32_t, PFUN_TRAS_HTTP_DATA d,
         PFUN_TRAS_HTTP_FINISHED f, PFUN_TRAS_HTTP_FAILED, void *u, uint32_t *) {
    g_pfunData = d;
    g_pfunDone = f;
    g_pvUser = u;
    return 0;
}
int Resolve(const char *, uint16_t usPort, stru_QUIL_ADDR *o) { return Quil_InetAddr("127.0.0.1", usPort, o); }
int Info(const char *, stru_TRAS_UPDATE_DEV *o) {
    *o = {"C", "A", "1.0", 0, 0, 1};
    return 0;
}
int SendLegacy(const char *, const uint8_t *, uint32_t n) { return static_cast<int>(n); }

void OnCheck(const char *, int, const stru_RV_VERSION_INFO *pstruInfo, uint32_t, int) {
    if (pstruInfo == nullptr) {
        return;
    }
    FUZZ_CHECK(std::strlen(pstruInfo->acFileSign) == 32, "sign of %zu characters", std::strlen(pstruInfo->acFileSign));
    for (int i = 0; i < 32; ++i) {
        char c = pstruInfo->acFileSign[i];
        FUZZ_CHECK((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'), "sign character %d", c);
    }
}

struct Seen {
    const uint8_t *pucStart;
    uint32_t uiLen;
};

void OnMsg(void *pvUser, uint8_t, uint8_t, const uint8_t *pucBody, uint32_t uiLen) {
    auto *s = static_cast<Seen *>(pvUser);
    FUZZ_CHECK(pucBody >= s->pucStart + 8 && pucBody + uiLen <= s->pucStart + s->uiLen, "message outside the bytes");
    FUZZ_CHECK(uiLen + 8 <= TRAS_SOCK_BUF_SIZE, "message of %u bytes", uiLen);
    std::vector<uint8_t> m(pucBody - 8, pucBody + uiLen);
    TrasUpdate_ProcLegacyCmd("FUZZDEV", m.data(), static_cast<uint32_t>(m.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pucData, size_t uiSize) {
    static const bool s_bReady = [] {
        stru_TRAS_UPDATE_OPS ops = {};
        ops.pfunPost = Post;
        ops.pfunResolve = Resolve;
        ops.pfunDeviceInfo = Info;
        ops.pfunSendLegacy = SendLegacy;
        TrasUpdate_SetOps(&ops);
        NQ_SetUpdateServer("localhost", 0);
        RV_SetNoticeFunc(OnCheck, nullptr, nullptr, 0);
        return true;
    }();
    (void)s_bReady;
    size_t auiLens[2] = {};
    fuzzutil::Split(pucData, uiSize, 1, auiLens);
    if (RV_CheckVersion("FUZZDEV") == 0 && g_pfunData != nullptr) {
        g_pfunData(pucData, static_cast<uint32_t>(auiLens[0]), g_pvUser);
        g_pfunDone(g_pvUser);
    }
    const uint8_t *pucDirect = pucData + auiLens[0];
    uint32_t uiLen = static_cast<uint32_t>(auiLens[1]);
    Seen s = {pucDirect, uiLen};
    uint32_t uiUsed = 0;
    if (TrasUpdate_ParseDirect(pucDirect, uiLen, &uiUsed, OnMsg, &s) == 0) {
        FUZZ_CHECK(uiUsed <= uiLen, "used %u of %u", uiUsed, uiLen);
    }
    return 0;
}
