/*
 * MP4 writer: elementary video (H.264 / H.265 in Annex-B form, or JPEG pictures) and audio (AAC in ADTS form, or
 * G.711) into a file laid out as ftyp, mdat (samples as they come), moov (written at close). Up to 32 files at once;
 * a task is used by one thread from open to close, only taking and freeing slots is locked.
 */
#ifndef MD_MP4_MUXER_H
#define MD_MP4_MUXER_H

#include <stdint.h>

#include "kesta.h"

#define MD_MP4_MODE_JPEG 1
#define MD_MP4_MODE_H265 4
#define MD_MP4_MODE_H264 2

#define MD_MP4_AUDIO_PCM 1
#define MD_MP4_AUDIO_ALAW 2
#define MD_MP4_AUDIO_ULAW 4
#define MD_MP4_AUDIO_AAC 8

#define MD_MP4_MAX_SAMPLES 89999u
#define MD_MP4_MAX_NALS 32u
#define MD_MP4_PARAM_AREA 1024u

/* Task id 32..63, or 0 when all 32 tasks are busy, the path is NULL, empty or longer than 255 characters. The file
 * is created at the first key frame (the first picture in JPEG mode). Mode 1 JPEG, 4 H.265, any other H.264. */
uint32_t Md_Mp4Muxer_OpenFile(const char *pcPath, int iMode, uint16_t usWidth, uint16_t usHeight);
/* Once per task: 1 set (an unknown kind is set as 0); 0 already set; -1 unknown task. Kinds 1 (16-bit PCM), 2 A-law
 * and 4 mu-law are converted to AAC when a converter can be made, and stored raw otherwise. */
int Md_Mp4Muxer_SetAudioType(uint32_t uiTaskId, int iAudioType, uint32_t uiSampleRate);
/* Bytes written for this sample (the file header included for the first); JPEG mode: the header's 44 for the first
 * picture, 0 later; 0 before the first key frame; -1 unknown task, NULL data or length <= 4; -2 too many samples;
 * -3 an empty unit, or parameter sets beyond 1024 bytes; -4 file cannot be created; -5 write error; -100 no unit, or
 * more than 32. */
int Md_Mp4Muxer_VideoWrite(uint32_t uiTaskId, const unsigned char *pucData, uint32_t uiLen, uint32_t uiTimeStamp);
/* Payload bytes written; 0 before the first video sample or while the converter holds output back; -1 unknown task
 * or AAC of 7 bytes or less; -2 too many samples, length 0 or a failed conversion; -3 not ADTS; -5 write error. */
int Md_Mp4Muxer_AudioWrite(uint32_t uiTaskId, const unsigned char *pucData, uint32_t uiLen, uint32_t uiTimeStamp);
/* Size of the moov box written; -1 unknown task, no file or no video sample (the file keeps no moov); -5 write or
 * seek error; -6 no memory. The task is free again in every case but the unknown id. */
int Md_Mp4Muxer_CloseFile(uint32_t uiTaskId);

/* Converter maker, replaceable by tests that need the raw G.711 road (NULL restores the default). */
typedef ST_KESTA_G711_AAC *(*pfun_MD_G711_AAC_ALLOC)(unsigned int, unsigned int, unsigned int, unsigned int,
                                                    unsigned int);
void Md_Mp4Muxer_SetConverterAlloc(pfun_MD_G711_AAC_ALLOC pfunAlloc);

/* Frees every task record (the media module's destroy step); open tasks are closed without moov. */
void Md_Mp4Muxer_Destroy(void);

#endif
