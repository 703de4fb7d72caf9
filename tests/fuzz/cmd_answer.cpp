// Device answers from the network through the command client: the first two bytes pick the answer's class and
// command, the rest is the JSON text; a pending request waits for it, with the record copies the record requests
// leave, so its handler, its records and the freeing of the copies run.
#include <cstddef>
#include <cstdint>

#include "cmd/cmd_internal.h"
#include "fuzz_util.h"

namespace {

// The copies a record request leaves in its node, so that the answers of those requests run their store paths and
// free what they hold; the set, the operation and the channel depend on the input's length.
void FillRecordCopies(stru_CMD_REQ_NODE *n, size_t uiSize) {
    n->uiPresetOp = 1 + (uiSize & 1);
    n->iChannel = (uiSize & 2) != 0 ? 1 : -1;
    n->pstruVideoParam = static_cast<stru_NQ_STREAM_NODE *>(Quil_MallocClr(sizeof(stru_NQ_STREAM_NODE)));
    n->pstruAudioParam = static_cast<ST_NQ_AUDIO_NODE *>(Quil_MallocClr(sizeof(ST_NQ_AUDIO_NODE)));
    n->pstruGbConfig = static_cast<stru_ST_NQ_GB_CONFIG *>(Quil_MallocClr(sizeof(stru_ST_NQ_GB_CONFIG)));
    n->pstruTimerPolicy = CmdRec_CopyTimerPolicy(nullptr, 0);
    n->pstruAlarmPolicy = CmdRec_CopyAlarmPolicy(nullptr, 0);
    n->pstruEnergyMode = CmdRec_CopyEnergyMode(nullptr);
    n->pstruCruise = CmdRec_CopyCruise(nullptr);
    if (n->pstruTimerPolicy != nullptr) {
        CmdRec_AddAction(&n->pstruTimerPolicy->struActionList, 1002, 0, "{}");
    }
    if (n->pstruEnergyMode != nullptr) {
        CmdRec_AddAction(&n->pstruEnergyMode->struActionList, 1002, 0, nullptr);
    }
    n->puiFenceIds = static_cast<uint32_t *>(Quil_MallocClr(2 * sizeof(uint32_t)));
    n->uiFenceIdCnt = n->puiFenceIds == nullptr ? 0 : 2;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pucData, size_t uiSize) {
    static const int s_iInit = Cmd_Init();
    if (s_iInit != 0 || uiSize < 2) {
        return 0;
    }
    stru_CMD_REQ_NODE *pstruNode = Cmd_AllocReqNode(1, "DEV1");
    if (pstruNode == nullptr) {
        return 0;
    }
    FillRecordCopies(pstruNode, uiSize);
    ST_KESTA_JSON *pstruMsg = Kesta_Json_ParseWithLength(reinterpret_cast<const char *>(pucData + 2), uiSize - 2);
    Cmd_PushRecvNetMsg("link_server", pucData[0], pucData[1], 1, pstruMsg);
    Cmd_ProcRecvNetMsg();
    Cmd_ReleaseReqNode(pstruNode);
    return 0;
}
