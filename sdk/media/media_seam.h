/*
 * The media engine and the media-server client as the transport reaches them. The media modules fill the slots when
 * they initialise (Media_FillSlots); until then each call takes its failure path (-1 or nothing done) and logs that
 * once.
 *
 * Their hooks: the media task's start step stores Md_NtyPlayStatus, Md_GetGroupJpgsStatus, Md_RcvDownFileStatus,
 * Md_Cloud_ProcEventSliceNtc and Md_RecvPeerFileList in the context (transport/tras_base.h); the media-server client
 * stores its notice handler as pfunMediaServerHook. Their life steps join the life-cycle table with
 * NqCore_RegisterModule (NQ_MOD_MEDIA, NQ_MOD_MEDIA_SERVER).
 */
#ifndef MEDIA_SEAM_H
#define MEDIA_SEAM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct stru_MEDIA_SLOTS {
    void (*pfunSetNetStatus)(uint8_t ucNetType);
    int (*pfunCloudPushCleanReq)(const char *pcDid, int iValue);
} stru_MEDIA_SLOTS;

/* Copies the non-NULL entries in (the others keep what they hold); NULL empties the table. */
void Media_FillSlots(const stru_MEDIA_SLOTS *pstruSlots);

/* Media-server half of NQ_SetNetStatus: every stream in neither state 0 nor 6 goes to state 6; the type is kept. */
void MultiMedia_SetNetStatus(uint8_t ucNetType);
/* Pushes a clean request {device id (empty: every device), days to keep} on the cloud queue: 0 queued; -1 for a
 * non-empty id that is no device id, a full queue, or without the module. */
int Md_Cloud_PushCleanReq(const char *pcDid, int iValue);

#ifdef __cplusplus
}
#endif

#endif /* MEDIA_SEAM_H */
