// A platform answer to a queued login, parsed with its length as the dispatcher does, through the login handler.
#include <cstddef>
#include <cstdint>

#include "account/acc_store.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    ST_KESTA_JSON *pstruMsg = Kesta_Json_ParseWithLength(reinterpret_cast<const char *>(data), size);
    if (pstruMsg == nullptr) {
        return 0;
    }
    NQ_AllocUsrReqNode(7);
    NQ_UserProcLoginRsp(7, pstruMsg);
    return 0;
}
