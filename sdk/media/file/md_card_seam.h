/*
 * What the list requests read of a memory card copied to this computer, as the memory-card record store gives it.
 * The store fills the slots when it initialises (MdCard_FillSlots); until then every call fails (-1, nothing added)
 * and logs that once. The root is the one NQ_SetTfCardPath set (Md_GetTfCardRoot).
 */
#ifndef MD_CARD_SEAM_H
#define MD_CARD_SEAM_H

#include <stdint.h>

#include "quil.h"

typedef struct stru_MD_CARD_SLOTS {
    /* The days of the channel's date list as stru_NQ_CALENDER_NODE records (malloc'ed) appended to pstruOut. */
    int (*pfunGetDateList)(int iChannel, stru_QUIL_LIST *pstruOut);
    /* The files of the day that start at or after llFrom (seconds), at most uiMost, as stru_CMD_RECORD_AXIS_NODE
     * records (malloc'ed) appended to pstruOut. */
    int (*pfunGetFilesList)(int iChannel, const char *pcDay, int64_t llFrom, uint32_t uiMost, stru_QUIL_LIST *pstruOut);
} stru_MD_CARD_SLOTS;

/* Fills the table (NULL entries stay empty); NULL empties it. */
void MdCard_FillSlots(const stru_MD_CARD_SLOTS *pstruSlots);
/* 0 with the records appended, or -1 (nothing readable, or no record store). */
int Rcrd_File_GetDateList(int iChannel, stru_QUIL_LIST *pstruOut);
int Rcrd_File_GetFilesList(int iChannel, const char *pcDay, int64_t llFrom, uint32_t uiMost, stru_QUIL_LIST *pstruOut);

#endif /* MD_CARD_SEAM_H */
