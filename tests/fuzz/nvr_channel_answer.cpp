// The recorder channel records on any JSON a recorder's answer or a channel file may hold: every kind's reader
// (device information, abilities, properties, time and linkage policies) applied to configurations that live across
// runs, as a channel's do. Every writer's text parses again.
#include <cstdlib>
#include <string>

#include "fuzz_util.h"
#include "nvrcfg/nvr_internal.h"

namespace {
nvr::Config *g_configs[5];
const uint32_t kKinds[] = {nvr::kKindDevice, nvr::kKindLinkage, nvr::kKindAbility, nvr::kKindProp, nvr::kKindTime};

void FreeAll() {
    for (nvr::Config *&c : g_configs) {
        if (c != nullptr) {
            nvr::ConfigFree(c);
            c = nullptr;
        }
    }
    nvr::RetireFreeAll();
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    for (int i = 0; i < 5; ++i) {
        g_configs[i] = new nvr::Config{};
        g_configs[i]->uiKind = kKinds[i];
        g_configs[i]->iChannel = 1;
        g_configs[i]->uiUsed = 1;
    }
    std::atexit(FreeAll);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    ST_KESTA_JSON *j = Kesta_Json_ParseWithLength(reinterpret_cast<const char *>(data), size);
    if (j == nullptr) {
        return 0;
    }
    static unsigned s_uiRuns = 0;
    for (nvr::Config *c : g_configs) {
        if (++s_uiRuns % 256 == 0) {
            nvr::ConfigReset(c);
        }
        nvr::ConfigFromJson(c, j);
        ST_KESTA_JSON *out = nvr::ConfigToJson(c);
        char *pc = Kesta_Json_Print(out);
        FUZZ_CHECK(pc != nullptr, "kind %x gave no text", c->uiKind);
        ST_KESTA_JSON *back = Kesta_Json_Parse(pc);
        FUZZ_CHECK(back != nullptr, "kind %x wrote text that does not parse: %s", c->uiKind, pc);
        Kesta_Json_Delete(back);
        Kesta_Json_DePrint(pc);
        Kesta_Json_Delete(out);
    }
    // The answer form: a Device member and the property objects of single-property answers.
    bool bChanged = false;
    nvr::DeviceFromJson(&g_configs[0]->dev, Kesta_Json_GetObjectItem(j, "Device"), &bChanged);
    for (nvr::PropNode *p : g_configs[3]->props) {
        nvr::PropFromJson(p, Kesta_Json_GetObjectItem(j, "Prop"));
    }
    Kesta_Json_Delete(j);
    return 0;
}
