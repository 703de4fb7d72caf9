/*
 * The behaviour option store's steps, reached by its tests and fuzz target without the thread. Every call below
 * belongs to BHavr_task while it runs.
 */
#ifndef CLOUD_BHAVR_H
#define CLOUD_BHAVR_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Where bavior.db lies (set by the start step from the cache folder; tests set their own). */
void BHavr_SetStorePath(const char *pcPath);
/* Reads bavior.db into the option list (replacing it). */
void BHavr_StoreLoad(void);
/* Replaces the option list with the whole 520-byte records of mark 72 at the start of the data; their count. */
uint32_t BHavr_ParseStore(const uint8_t *pucData, uint32_t uiLen);
/* One pass: takes the queued options, rewrites the file when changed and, with bUpload, runs the upload step. */
void BHavr_StoreStep(int bUpload);
/* The upload step: a batch of up to 12 options (388A), its 15-s wait, or dropping the answered batch. */
void BHavr_ProcUploadOpt(void);
/* The 388A text of the first 12 options, which take the request id as their batch tag (free with free()). */
char *BHavr_BuildUpload(uint32_t uiReqId);
uint32_t BHavr_OptionCount(void);

#ifdef __cplusplus
}
#endif

#endif /* CLOUD_BHAVR_H */
