// groupcfg.db text into the group store (the file comes from disk and may be anything).
#include <cstddef>
#include <cstdint>

#include "account/acc_store.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Cfg_ParseGroupInfItem(reinterpret_cast<const char *>(data), static_cast<uint32_t>(size));
    Cfg_CleanGroupList();
    return 0;
}
