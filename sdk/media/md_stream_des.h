/*
 * Stream descriptions as devices, the media server and cloud files send them in JSON: one video description
 * (`VideoParam`, or an element of `VideoArray`) becomes the stream-information record of the video play cache, an
 * `AudioParam` the audio description. Numbers are taken as JSON numbers or as decimal text.
 */
#ifndef MD_STREAM_DES_H
#define MD_STREAM_DES_H

#include <stdint.h>

#include "kesta.h"
#include "media/md_cache.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Reads CamId (also CamID; 0 when absent), EncType, FrameRate, Width, Height, LensType, Interval, VideoCircle
 * {Radius, Angle, C1X, C1Y, C2X, C2Y} and VideoDistortion {Fx, Fy, Fa, Fb, Scale} into a zeroed record; members
 * that are missing stay 0. 0; -1 for a NULL argument or a description that is not an object. */
int Md_ParseVideoDesJson(const ST_KESTA_JSON *pstruDes, int32_t *piCamId, stru_MD_STREAM_INF *pstruInf);
/* Reads EncType, SampleRate, Channel and Depth into a zeroed record. 0; -1 as above. */
int Md_ParseAudioDesJson(const ST_KESTA_JSON *pstruDes, stru_NQ_AUDIO_PARAM *pstruParam);

#ifdef __cplusplus
}
#endif

#endif /* MD_STREAM_DES_H */
