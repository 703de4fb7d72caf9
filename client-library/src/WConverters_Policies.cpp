// The action, scene and cruise records the library builds for the SDK's policy and cruise commands.
#include <cstdlib>

#include "WConverters.h"

namespace orvel {

void linkRecord(stru_QUIL_LIST *list, stru_QUIL_LIST_NODE *node, void *rec, bool atHead) {
    Quil_list_NodeInit(node, rec);
    if (atHead) {
        Quil_List_NodeAddHead(list, node);
    } else {
        Quil_List_NodeAddTail(list, node);
    }
}

bool addActionRecords(stru_QUIL_LIST *list, const std::vector<win::PolicyOutputNode> &outputs, bool atHead) {
    for (const win::PolicyOutputNode &output : outputs) {
        auto *action = static_cast<stru_CFG_ACTION_NODE *>(calloc(1, sizeof(stru_CFG_ACTION_NODE)));
        if (action == nullptr) {
            return false;
        }
        action->uiUsed = 1;
        action->AIIoTType = static_cast<uint32_t>(output.aiIotType);
        action->AIIoTID = static_cast<uint64_t>(output.aiIotId);
        // The SDK reads the word beside the text as its capacity: a terminated text and its length plus one.
        action->uiOutPutLen = static_cast<uint32_t>(output.output.size() + 1);
        action->OutPut = const_cast<char *>(output.output.c_str());
        linkRecord(list, &action->struNode, action, atHead);
    }
    return true;
}

void freeQuilRecords(stru_QUIL_LIST *list) {
    if (list == nullptr) {
        return;
    }
    stru_QUIL_LIST_ITER iter;
    for (void *rec = Quil_ListLoopHead(list, &iter); rec != nullptr; rec = Quil_ListLoopNext(list, &iter)) {
        free(rec);
    }
    *list = stru_QUIL_LIST{};
}

std::string sdkText(const char *text, uint32_t capacity) {
    if (text == nullptr) {
        return std::string();
    }
    return capacity != 0 ? std::string(text, strnlen(text, capacity)) : std::string(text);
}

}  // namespace orvel
