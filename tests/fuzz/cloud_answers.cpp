// The first byte picks the input's kind: even, an upload-address answer (3610) handed to the pool that waits for
// it; odd, a bavior.db file read back by the behaviour store. Every address a pool keeps is one the channel can
// send (it parses), with its texts terminated in their fields.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "cloud/cloud.h"
#include "cloud/cloud_bhavr.h"
#include "fuzz_util.h"

namespace {

template <size_t N>
void Terminated(const char (&field)[N]) {
    FUZZ_CHECK(strnlen(field, N) < N, "text not terminated in its field of %zu", N);
}

bool Init() {
    Cloud_ResInit();
    Cloud_ResSetAllocWait(1, 0);
    Quil_TestClockSet(1773482400000LL);
    return true;
}

stru_CLOUD_URL_NODE *Take() {
    stru_CLOUD_CONN c = {};
    c.uiFileType = CLOUD_FILE_AIFACE;
    c.uiKind = CLOUD_KIND_OTHER;
    return Cloud_ResAllocUrl(&c, "");
}

void Address(const uint8_t *data, size_t size) {
    static const bool bInit = Init();
    (void)bInit;
    for (stru_CLOUD_URL_NODE *u = Take(); u != nullptr; u = Take()) {
        Cloud_ResFreeUrl(u);
    }
    // A pool that waits for an answer: past any earlier request's time-out, then asked again.
    Quil_TestClockAdvance(21000);
    Cloud_Res_ProcUrl();
    Cloud_Res_ProcUrl();
    uint32_t uiReqId = 0;
    Cloud_ResPoolInfo(CLOUD_FILE_AIFACE, CLOUD_KIND_OTHER, "", nullptr, nullptr, &uiReqId);
    if (uiReqId == 0) {
        return;
    }
    Cloud_RecvGetUrlRspData(uiReqId, Kesta_Json_ParseWithLength(reinterpret_cast<const char *>(data), size));
    for (stru_CLOUD_URL_NODE *u = Take(); u != nullptr; u = Take()) {
        Terminated(u->acUrl);
        Terminated(u->acFileID);
        Terminated(u->acBucket);
        Terminated(u->acPath);
        Terminated(u->acDate);
        char acHost[CLOUD_HOST_LEN];
        char acPath[CLOUD_REQ_PATH_LEN];
        uint16_t usPort = 0;
        FUZZ_CHECK(Cloud_ParseUrl(u->acUrl, acHost, &usPort, acPath) == 0, "kept an address that does not parse");
        Cloud_ResFreeUrl(u);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) {
        return 0;
    }
    if ((data[0] & 1) == 0) {
        Address(data + 1, size - 1);
    } else {
        uint32_t uiCount = BHavr_ParseStore(data + 1, static_cast<uint32_t>(size - 1));
        FUZZ_CHECK(uiCount * 520u <= size - 1, "%u records from %zu bytes", uiCount, size - 1);
        BHavr_ParseStore(nullptr, 0);
    }
    return 0;
}
