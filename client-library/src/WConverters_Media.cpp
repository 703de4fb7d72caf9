// The lists of texts the media and album classes hand to the SDK.
#include <cstdlib>

#include "WConverters.h"
#include "orvel_request.h"
#include "orvel_sdk_calls.h"

namespace orvel {

namespace {

// One zero-filled record per text, the text in the record's field, linked through the record's link (the layout of
// quil.h's list node, whatever the header calls it).
template <typename Record, size_t N, typename Link, typename Text>
stru_QUIL_LIST *TextList(const std::vector<Text> &items, char (Record::*field)[N], Link Record::*link,
                         const std::string &(*textOf)(const Text &)) {
    static_assert(sizeof(Link) == sizeof(stru_QUIL_LIST_NODE), "a record's link is a Quil list node");
    auto *list = static_cast<stru_QUIL_LIST *>(calloc(1, sizeof(stru_QUIL_LIST)));
    if (list == nullptr) {
        return nullptr;
    }
    for (const Text &item : items) {
        auto *rec = static_cast<Record *>(calloc(1, sizeof(Record)));
        if (rec == nullptr) {
            freeQuilList(list);
            return nullptr;
        }
        PutField(rec->*field, textOf(item));
        auto *node = reinterpret_cast<stru_QUIL_LIST_NODE *>(&(rec->*link));
        Quil_list_NodeInit(node, rec);
        Quil_List_NodeAddTail(list, node);
    }
    return list;
}

const std::string &FileIdOf(const win::AlbumFileNode &picture) { return picture.fileId; }
const std::string &Itself(const std::string &text) { return text; }

}  // namespace

stru_QUIL_LIST *toQuilAlbumFileIdList(const std::vector<win::AlbumFileNode> &pictures) {
    return TextList(pictures, &stru_NQ_AIBUM_FILE_NODE::acFileID, &stru_NQ_AIBUM_FILE_NODE::struNode, &FileIdOf);
}

stru_QUIL_LIST *toQuilMediaFileList(const std::vector<std::string> &paths) {
    return TextList(paths, &orvel_media_file_node::acFileName, &orvel_media_file_node::struNode, &Itself);
}

}  // namespace orvel
