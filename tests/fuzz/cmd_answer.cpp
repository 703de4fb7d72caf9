// Device answers from the network through the command client: the first two bytes pick the answer's class and
// command, the rest is the JSON text; a pending request waits for it, so its handler and records run.
#include <cstddef>
#include <cstdint>

#include "cmd/cmd_internal.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pucData, size_t uiSize) {
    static const int s_iInit = Cmd_Init();
    if (s_iInit != 0 || uiSize < 2) {
        return 0;
    }
    stru_CMD_REQ_NODE *pstruNode = Cmd_AllocReqNode(1, "DEV1");
    if (pstruNode == nullptr) {
        return 0;
    }
    ST_KESTA_JSON *pstruMsg = Kesta_Json_ParseWithLength(reinterpret_cast<const char *>(pucData + 2), uiSize - 2);
    Cmd_PushRecvNetMsg("link_server", pucData[0], pucData[1], 1, pstruMsg);
    Cmd_ProcRecvNetMsg();
    Cmd_ReleaseReqNode(pstruNode);
    return 0;
}
