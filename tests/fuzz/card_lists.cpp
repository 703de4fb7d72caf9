// A memory card's text lists on any content: a day's description file and a channel's date list, split from one
// input. Every day listed is a real day (never a path), no more entries come out than whole entries fit, and the
// lookups by time and by file number end.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_util.h"
#include "media/file/md_card_store.h"

namespace {
std::string g_strRoot;

void Put(const std::string &strPath, const uint8_t *p, size_t n) {
    FILE *f = std::fopen(strPath.c_str(), "wb");
    if (f == nullptr) return;
    std::fwrite(p, 1, n, f);
    std::fclose(f);
}

void FreeList(stru_QUIL_LIST *l) {
    while (void *p = Quil_list_NodeRmvHead(l)) std::free(p);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool bInit = Md_CardStoreInit() == 0;
    if (!bInit) return 0;
    if (g_strRoot.empty()) {
        char acTmpl[] = "/tmp/fuzz_card_XXXXXX";
        if (mkdtemp(acTmpl) == nullptr) return 0;
        g_strRoot = acTmpl;
        mkdir((g_strRoot + "/0").c_str(), 0700);
        mkdir((g_strRoot + "/0/2026-12-01").c_str(), 0700);
    }
    size_t auiLens[2];
    fuzzutil::Split(data, size, 1, auiLens);
    Put(g_strRoot + "/0/2026-12-01/filedes.txt", data, auiLens[0]);
    Put(g_strRoot + "/0/date.txt", data + auiLens[0], auiLens[1]);

    stru_QUIL_LIST l = {};
    if (Rcrd_File_GetDateListIn(g_strRoot.c_str(), 0, &l) == 0) {
        FUZZ_CHECK(l.uiCount <= (auiLens[1] > 16 ? (auiLens[1] - 16) / 16 : 0), "days %u", l.uiCount);
        stru_QUIL_LIST_ITER it;
        for (auto *n = static_cast<stru_NQ_CALENDER_NODE *>(Quil_ListLoopHead(&l, &it)); n != nullptr;
             n = static_cast<stru_NQ_CALENDER_NODE *>(Quil_ListLoopNext(&l, &it))) {
            FUZZ_CHECK(Quil_IdCheck(QUIL_ID_DAY, n->acDay) == 0, "day %.16s", n->acDay);
        }
    }
    FreeList(&l);
    if (Rcrd_File_GetFilesListIn(g_strRoot.c_str(), 0, "2026-12-01", 0, 100000, &l) == 0) {
        FUZZ_CHECK(l.uiCount <= (auiLens[0] > 16 ? (auiLens[0] - 16) / 24 : 0), "files %u", l.uiCount);
    }
    FreeList(&l);
    stru_RCRD_FILE_DES e;
    Rcrd_File_GetFileDes(g_strRoot.c_str(), 0, "2026-12-01", 1796119205, &e);
    Rcrd_File_GetNextFileDes(g_strRoot.c_str(), 0, "2026-12-01", 1, &e);
    int iOffset = 0;
    stru_RCRD_READ_HANDLE *h = Rcrd_Read_OpenFileByTime(g_strRoot.c_str(), 0, "2026-12-01 10:00:05", &iOffset);
    FUZZ_CHECK(h == nullptr, "a handle without any data file");
    MS_Event_CheckFileDes(g_strRoot.c_str(), 0, "2026-12-01");
    return 0;
}
