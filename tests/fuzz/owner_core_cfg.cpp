// ownercfg.db and corecfg.db texts into the owner and core records.
#include <cstddef>
#include <cstdint>

#include "account/acc_store.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Cfg_ParseOwnerUsrCfg(reinterpret_cast<const char *>(data), static_cast<uint32_t>(size));
    Cfg_ParseCoreCfgJson(reinterpret_cast<const char *>(data), static_cast<uint32_t>(size));
    return 0;
}
