// Memory-card store seam: forwards to the record store's slots, or fails until it is present.
#include "media/file/md_card_seam.h"

#include "transport/seam_util.h"

namespace {
stru_MD_CARD_SLOTS g_struCardSlots;
}

void MdCard_FillSlots(const stru_MD_CARD_SLOTS *pstruSlots) { SEAM_FILL(g_struCardSlots, pstruSlots); }

int Rcrd_File_GetDateList(int iChannel, stru_QUIL_LIST *pstruOut) {
    SEAM_FORWARD(g_struCardSlots.pfunGetDateList, -1, iChannel, pstruOut);
}

int Rcrd_File_GetFilesList(int iChannel, const char *pcDay, int64_t llFrom, uint32_t uiMost, stru_QUIL_LIST *pstruOut) {
    SEAM_FORWARD(g_struCardSlots.pfunGetFilesList, -1, iChannel, pcDay, llFrom, uiMost, pstruOut);
}
