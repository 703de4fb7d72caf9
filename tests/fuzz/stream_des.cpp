// Stream descriptions from a peer: the JSON of a description packet, each VideoArray element (or VideoParam) and
// the AudioParam read into the play caches' records.
#include <cstddef>
#include <cstdint>

#include "fuzz_util.h"
#include "media/md_stream_des.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pucData, size_t uiSize) {
    ST_KESTA_JSON *pstruJson = Kesta_Json_ParseWithLength(reinterpret_cast<const char *>(pucData), uiSize);
    if (pstruJson == nullptr) return 0;
    int32_t iCam = 0;
    stru_MD_STREAM_INF struInf;
    const ST_KESTA_JSON *pstruArray = Kesta_Json_GetObjectItem(pstruJson, "VideoArray");
    for (int i = 0; i < Kesta_Json_GetArraySize(pstruArray); ++i) {
        Md_ParseVideoDesJson(Kesta_Json_GetArrayItem(pstruArray, i), &iCam, &struInf);
    }
    Md_ParseVideoDesJson(Kesta_Json_GetObjectItem(pstruJson, "VideoParam"), &iCam, &struInf);
    stru_NQ_AUDIO_PARAM struAudio;
    Md_ParseAudioDesJson(Kesta_Json_GetObjectItem(pstruJson, "AudioParam"), &struAudio);
    Kesta_Json_Delete(pstruJson);
    return 0;
}
