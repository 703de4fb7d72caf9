// mdtool tf-convert: memory-card recordings to MP4 through the conversion exports.
//
//   mdtool tf-convert --work DIR --out DIR --card ROOT --cam N --day YYYY-MM-DD
//   mdtool tf-convert --work DIR --out DIR --card ROOT --cam N --from "YYYY-MM-DD hh:mm:ss" --to "..."
//   mdtool tf-convert --work DIR --out DIR FILE...        (a list of .data or .ps files)
//
// The media task's passes are run here on the test clock until the conversion ends: by day or time at the progress
// (count, count), a list once every file has its result. Every report is a line: "progress ID DONE TOTAL",
// "file ID PATH CODE" ("-" for no path); "convert-end ID" at the end. Exit 0 when every file result was 0.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mdtool.h"
#include "media/md_play_task.h"
#include "nimbal.h"
#include "quil.h"

namespace {

constexpr uint32_t kReqId = 1;
constexpr int kMaxPasses = 10000000;

struct ListNode {
    char acFileName[256];  // the path in a 256-byte field, as the client library lists it
    stru_QUIL_LIST_NODE struNode;
};

bool g_bEnd = false;
int g_iFiles = 0, g_iFailed = 0;
size_t g_uiWanted = 0;  // list mode: results expected

void OnProgress(uint32_t uiId, uint32_t uiDone, uint32_t uiTotal) {
    std::printf("progress %u %u %u\n", uiId, uiDone, uiTotal);
    if (g_uiWanted == 0 && uiDone >= uiTotal) g_bEnd = true;
}

void OnFile(uint32_t uiId, const char *pcPath, int iCode) {
    std::printf("file %u %s %d\n", uiId, pcPath != nullptr ? pcPath : "-", iCode);
    ++g_iFiles;
    if (iCode != 0) ++g_iFailed;
    if (g_uiWanted != 0 && static_cast<size_t>(g_iFiles) >= g_uiWanted) g_bEnd = true;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: mdtool tf-convert --work DIR --out DIR (--card ROOT --cam N (--day DAY | --from TIME --to "
                 "TIME) | FILE...)\n");
    return 2;
}

}  // namespace

int mdtool_tf_convert_main(int argc, char **argv) {
    std::string work, out, card, day, from, to;
    int iCam = 0;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool bValue = i + 1 < argc;
        if (a == "--work" && bValue) {
            work = argv[++i];
        } else if (a == "--out" && bValue) {
            out = argv[++i];
        } else if (a == "--card" && bValue) {
            card = argv[++i];
        } else if (a == "--cam" && bValue) {
            iCam = std::atoi(argv[++i]);
        } else if (a == "--day" && bValue) {
            day = argv[++i];
        } else if (a == "--from" && bValue) {
            from = argv[++i];
        } else if (a == "--to" && bValue) {
            to = argv[++i];
        } else if (a.compare(0, 2, "--") == 0) {
            return Usage();
        } else {
            files.push_back(a);
        }
    }
    const bool bByCard = !card.empty() && (!day.empty() || (!from.empty() && !to.empty()));
    if (work.empty() || out.empty() || bByCard == !files.empty()) return Usage();
    Quil_TestClockSet(1800000000000LL);  // the media task's passes are run here, not by its thread
    if (NQ_Init(work.c_str(), work.c_str()) != 0) {
        std::fprintf(stderr, "mdtool tf-convert: the SDK did not initialise\n");
        return 1;
    }
    NQ_SetDownMediaProgressCallBackFun(OnProgress);
    NQ_SetDownFileCbFunc(OnFile);
    int iRet = -1;
    if (bByCard) {
        NQ_SetTfCardPath(card.c_str());
        iRet = !day.empty() ? NQ_FormatTfcardMediaToMp4Ex(kReqId, iCam, day.c_str(), out.c_str())
                            : NQ_FormatTfcardMediaToMp4ByTimeEx(kReqId, iCam, from.c_str(), to.c_str(), out.c_str());
    } else {
        stru_QUIL_LIST list{};
        for (const std::string &f : files) {
            auto *n = static_cast<ListNode *>(std::calloc(1, sizeof(ListNode)));
            std::snprintf(n->acFileName, sizeof(n->acFileName), "%s", f.c_str());
            Quil_list_NodeInit(&n->struNode, n);
            Quil_List_NodeAddTail(&list, &n->struNode);
        }
        g_uiWanted = files.size();
        iRet = NQ_FormatTfcardMediaListToMp4(kReqId, &list, out.c_str());
        while (void *p = Quil_list_NodeRmvHead(&list)) std::free(p);
    }
    if (iRet != 0) {
        std::fprintf(stderr, "mdtool tf-convert: the conversion was refused\n");
    } else {
        for (int i = 0; i < kMaxPasses && !g_bEnd; ++i) {
            Quil_TestClockAdvance(10);
            Md_MngTask_LoopOnce();
        }
        if (g_bEnd) std::printf("convert-end %u\n", kReqId);
        iRet = g_bEnd && g_iFailed == 0 ? 0 : 1;
    }
    std::fflush(stdout);
    NQ_SetDownMediaProgressCallBackFun(nullptr);
    NQ_SetDownFileCbFunc(nullptr);
    NQ_Destroy();
    Quil_TestClockReset();
    return iRet;
}
