// Converters of the SDK's event records (nimbal.h's stru_EVENT_NODE with its AI, identification and name entries),
// and the event list a deletion request hands to the SDK.
#include <algorithm>
#include <cstdlib>

#include "WConverters.h"
#include "WLibraryInfo.h"

namespace orvel {

namespace {

// The list's record count, to size the output once (the head keeps it); only a hint, so a wrong count costs no more
// than a bounded reservation.
size_t Count(const stru_QUIL_LIST *list) { return list == nullptr ? 0 : std::min<size_t>(list->uiCount, 1u << 16); }

std::vector<win::IdentifyNode> IdentifyList(const stru_QUIL_LIST *identifications, int language) {
    std::vector<win::IdentifyNode> out;
    out.reserve(Count(identifications));
    ForEachRecord<stru_EVENT_AI_IDENT_NODE>(identifications, [&](const stru_EVENT_AI_IDENT_NODE &ident) {
        win::IdentifyNode node;
        node.confidence = ident.dConfidence;
        const std::string *chosen = nullptr;
        ForEachRecord<stru_EVENT_AI_NAME_NODE>(&ident.struNameList, [&](const stru_EVENT_AI_NAME_NODE &name) {
            // Names usually come numbered in rising order: the end is the right place then. A number given twice
            // keeps its last text.
            auto at = node.names.insert_or_assign(node.names.end(), name.iIndex, FieldText(name.acName));
            if (name.iIndex == language) chosen = &at->second;
        });
        // No name in the library's language: the smallest number's.
        if (chosen != nullptr) {
            node.name = *chosen;
        } else if (!node.names.empty()) {
            node.name = node.names.begin()->second;
        }
        out.push_back(std::move(node));
    });
    std::stable_sort(out.begin(), out.end(), [](const win::IdentifyNode &a, const win::IdentifyNode &b) {
        return a.confidence > b.confidence;
    });
    return out;
}

std::vector<win::EventPictureNode> PictureList(const stru_QUIL_LIST *pictures, int language) {
    std::vector<win::EventPictureNode> out;
    out.reserve(Count(pictures));
    ForEachRecord<stru_EVENT_AI_NODE>(pictures, [&](const stru_EVENT_AI_NODE &ai) {
        win::EventPictureNode node;
        node.picIndex = ai.iPicIndex;
        node.correctFlag = ai.iAICorrectFlag;
        node.x = ai.dX;
        node.y = ai.dY;
        node.w = ai.dW;
        node.h = ai.dH;
        node.fileId = FieldText(ai.acAIFileID);
        node.labelId = FieldText(ai.acAILabelID);
        node.labelName = FieldText(ai.acAILabelName);
        node.groupId = FieldText(ai.acAIGroupID);
        node.identifyList = IdentifyList(&ai.struIdentList, language);
        out.push_back(std::move(node));
    });
    return out;
}

win::DeviceEventInfo EventInfo(const stru_EVENT_NODE *event, int language) {
    win::DeviceEventInfo info;
    if (event == nullptr) return info;
    info.eventId = static_cast<int>(event->uiEventID);
    info.duration = event->iDuration;
    info.customType = event->iCustomType;
    info.showFlag = event->iShowFlag;
    info.eid = FieldText(event->acCloudEid);
    info.isCloudEvent = !info.eid.empty();
    if (!info.isCloudEvent) info.eid = FieldText(event->acLocalEid);
    info.createTime = FieldText(event->acCreateTime);
    info.customMsg = FieldText(event->acCustomMsg);
    info.pictureList = PictureList(&event->struAIList, language);
    return info;
}

int Language() { return WLibraryInfo::instance()->language(); }

}  // namespace

std::vector<win::IdentifyNode> toIdentifyList(const stru_QUIL_LIST *identifications) {
    return IdentifyList(identifications, Language());
}

std::vector<win::EventPictureNode> toEventPictureList(const stru_QUIL_LIST *pictures) {
    return PictureList(pictures, Language());
}

win::DeviceEventInfo toDeviceEventInfo(const stru_EVENT_NODE *event) { return EventInfo(event, Language()); }

std::vector<win::DeviceEventInfo> toDeviceEventInfoList(const stru_QUIL_LIST *events) {
    std::vector<win::DeviceEventInfo> out;
    out.reserve(Count(events));
    const int language = Language();
    ForEachRecord<stru_EVENT_NODE>(events, [&](const stru_EVENT_NODE &e) { out.push_back(EventInfo(&e, language)); });
    return out;
}

namespace {
// Copies at most the field's size less one, so the SDK always reads a terminated text.
template <size_t N>
void PutText(char (&field)[N], const std::string &text) {
    const size_t n = std::min(text.size(), N - 1);
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}
}  // namespace

stru_QUIL_LIST *toQuilEventList(const std::vector<win::DeviceEventInfo> &events) {
    auto *list = static_cast<stru_QUIL_LIST *>(calloc(1, sizeof(stru_QUIL_LIST)));
    if (list == nullptr) return nullptr;
    for (const win::DeviceEventInfo &info : events) {
        auto *e = static_cast<stru_EVENT_NODE *>(calloc(1, sizeof(stru_EVENT_NODE)));
        if (e == nullptr) break;
        e->uiEventID = static_cast<uint32_t>(info.eventId);
        PutText(info.isCloudEvent ? e->acCloudEid : e->acLocalEid, info.eid);
        PutText(e->acCreateTime, info.createTime);
        PutText(e->acCustomMsg, info.customMsg);
        Quil_list_NodeInit(&e->struNode, e);
        Quil_List_NodeAddTail(list, &e->struNode);
    }
    return list;
}

}  // namespace orvel
