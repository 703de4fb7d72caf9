/*
 * The capture caches: frames the application captures for talk (microphone 0) and encodes locally (camera 0,
 * streams 0 and 1), kept as chains of pooled nodes until every push channel reading them has sent them. The readers
 * are the ones of media/md_capture_seam.h; Md_CaptureInit puts them behind the seam.
 */
#ifndef MD_CAPTURE_H
#define MD_CAPTURE_H

#include <stdint.h>

#include "media/md_capture_seam.h"

/* Fills the seam's slots and allows writes (media module init); Md_AuidoDestroy and Md_VideoDestroy free what the
 * caches hold and empty the slots again (media module destroy). */
void Md_CaptureInit(void);
void Md_AuidoDestroy(void);
void Md_VideoDestroy(void);
/* True between Md_CaptureInit and the destroy steps. */
bool Md_CaptureReady(void);

/* One captured audio frame into microphone 0's cache: -2 null data, else 0 (dropped while no reader wants it). */
int MD_AudioLocalWriteFrame(const uint8_t *pucData, uint32_t uiLen, uint32_t uiTimeStamp);
/* One Annex-B frame into camera 0 stream 0's cache (dropped while no reader wants it): -1 for null data or a length
 * of 4 or less, 0 otherwise. ucTypeHint is the frame type (1 key frame) when the unit types do not tell. */
int MD_VideoWriteFrame(uint32_t uiStream, const uint8_t *pucData, uint32_t uiLen, uint32_t uiTimeStamp,
                       uint8_t ucTypeHint);
/* The talk switch callback: 1 when the first audio reader comes, 0 when the last one leaves. */
void Md_SetPushAudioSwitchCb(void (*pfunCb)(int iOn));

/* For tests: nodes in the chain, in second caches and in the pool, of the audio cache of the microphone or the
 * video cache of camera 0's stream; all -1 when the cache does not exist. */
typedef struct stru_MD_CAP_COUNTS {
    int iChain;
    int iDetached;
    int iPoolFree;
    int iPoolTotal;
    int iHolds; /* hold flags set, in the chain and the second caches */
} stru_MD_CAP_COUNTS;
stru_MD_CAP_COUNTS Md_CaptureCounts(bool bVideo, uint32_t uiId);

#endif /* MD_CAPTURE_H */
