// The slice descriptor (.des / the platform's Description): every camera entry lands at an index below eight and
// the index list holds as many entries as it says.
#include "fuzz_util.h"
#include "media/cloud/md_cloud_session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pucData, size_t uiSize) {
    stru_MD_CLOUD_SLICE_DES d{};
    if (Md_Cloud_ParseDes(reinterpret_cast<const char *>(pucData), static_cast<uint32_t>(uiSize), uiSize & 1, &d) == 0) {
        FUZZ_CHECK((d.uiCamMask & ~0xFFu) == 0, "camera mask %x", d.uiCamMask);
        uint64_t sum = 0;
        for (uint32_t i = 0; i < d.uiIndexCount; ++i) sum += d.puiIndexP[i] + static_cast<uint32_t>(d.piIndexT[i]);
        (void)sum;
    }
    Md_Cloud_FreeDes(&d);
    return 0;
}
