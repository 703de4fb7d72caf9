// The Device, Camera and System item readers on any JSON a device, the platform or a file may hold, and their
// writers on what was read: the written text always parses again.
#include <initializer_list>

#include "cfg/cfg_store.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    ST_KESTA_JSON *j = Kesta_Json_ParseWithLength(reinterpret_cast<const char *>(data), size);
    if (j == nullptr) return 0;
    static stru_NQ_DEVICE_INFO dev;  // kept between runs: readers meet stored values as they do in a node
    static stru_CFG_CAMERA_INFO cam;
    uint32_t uiSign = 0;
    Cfg_ParseDeviceJsonObject(&dev, &uiSign, j);
    Cfg_ParseSystemJsonObject(&dev, &uiSign, j);
    Cfg_ParseCameraJsonObject(&cam, &uiSign, j);
    for (char *pc :
         {Cfg_BuildDeviceJson(&dev, uiSign), Cfg_BuildSystemJson(&dev, uiSign), Cfg_BuildCameraJson(&cam, uiSign)}) {
        FUZZ_CHECK(pc != nullptr, "a writer gave no text");
        ST_KESTA_JSON *again = Kesta_Json_Parse(pc);
        FUZZ_CHECK(again != nullptr, "a written item does not parse: %s", pc);
        Kesta_Json_Delete(again);
        Kesta_Json_DePrint(pc);
    }
    Kesta_Json_Delete(j);
    return 0;
}
