/*
 * MP4 reader: one video and one audio track of a file, handed out one sample at a time in file order, rebuilt for
 * the decoders: Annex-B video with start codes and the parameter sets in front of key frames, AAC with an ADTS
 * header. Up to 32 files at once; opening is locked, an open task is used by one thread at a time.
 */
#ifndef MD_MP4_DEMUXER_H
#define MD_MP4_DEMUXER_H

#include <stdint.h>

#define MD_MP4_READ_HEADROOM 1024u /* free bytes in front of every sample in the caller's buffer */
#define MD_MP4_READ_UNITS 32u

/* video codecs */
#define MD_MP4_CODEC_JPEG 1
#define MD_MP4_CODEC_H264 2
#define MD_MP4_CODEC_H265 4
/* audio codecs (those of stru_NQ_AUDIO_PARAM) */
#define MD_MP4_ACODEC_PCM 1
#define MD_MP4_ACODEC_ALAW 2
#define MD_MP4_ACODEC_ULAW 4
#define MD_MP4_ACODEC_AAC 8

/* Task id (above 31; an id is not handed out twice while the program runs) and in *puiBufSize the buffer size every
 * read needs (largest sample + 1024); 0 for a NULL argument, no free task, a file that can't be opened, or one
 * without a usable sample table (a file whose writer never closed it, parameter sets beyond 1024 bytes). */
uint32_t Md_Mp4DeMuxer_OpenFile(const char *pcPath, uint32_t *puiBufSize);
/* One sample into pucBuf (of the size given at open), at pucBuf + *puiOffset: 1 delivered; 0 end of both tracks;
 * -1 unknown task or NULL argument; -2 a sample that could not be read or whose length prefixes do not add up (it is
 * skipped). *puiKind 1 video, 2 audio; video gets up to 32 unit lengths (parameter sets put in front included; a
 * sample of more units has its last entry cover the rest). */
int Md_Mp4DeMuxer_ReadFrame(uint32_t uiTaskId, unsigned char *pucBuf, uint32_t *puiUnitCount,
                            uint32_t auiUnitLen[MD_MP4_READ_UNITS], uint32_t *puiKind, uint32_t *puiTimeMs,
                            uint32_t *puiOffset, uint32_t *puiKeyFrame);
/* Video to the first key frame at or after the time (the last key frame when none is), audio to the first sample
 * stored at or after it. 0, or -1 unknown task. */
int Md_Mp4DeMuxer_SeekFile(uint32_t uiTaskId, uint32_t uiTimeMs);
/* 0 with the audio codec, sample rate and channel count; -1 unknown task or no audio. */
int Md_Mp4DeMuxer_GetAudioDes(uint32_t uiTaskId, uint32_t *puiCodec, uint32_t *puiRate, uint32_t *puiChannels);
/* 0 with the video codec (0 none), width and height; -1 unknown task. */
int Md_Mp4DeMuxer_GetVideoDes(uint32_t uiTaskId, uint32_t *puiCodec, uint32_t *puiWidth, uint32_t *puiHeight);
/* Length of the video and audio tracks in ms (the longer); -1 unknown task. */
int64_t Md_Mp4DeMuxer_GetDuration(uint32_t uiTaskId);
/* 1 when every sample the tables list lies inside the file, 0 when the file was cut short, -1 unknown task. */
int Md_Mp4DeMuxer_IsWhole(uint32_t uiTaskId);
/* Closes the file and frees the task: 0, or -1 unknown task. */
int Md_Mp4DeMuxer_CloseFile(uint32_t uiTaskId);
/* From the movie header and the first visual sample entry: 0 with the length in ms, width, height and video codec;
 * -1 NULL argument or file not opened; -3 when the length is 0. */
int Md_Mp4DeMuxer_GetTotalTime(const char *pcPath, uint32_t *puiTotalMs, uint32_t *puiWidth, uint32_t *puiHeight,
                               uint32_t *puiCodec);
/* Copies the first sample of the first track, as stored (length-prefixed units), into pucBuf when it fits in
 * uiBufSize bytes: 0 copied; -1 NULL argument, file not opened or unreadable, no sample, or a sample too large. */
int Md_Mp4DeMuxer_GetFirstFrame(const char *pcPath, uint32_t uiBufSize, unsigned char *pucBuf);
/* Frees every task record (the media module's destroy step). */
void Md_Mp4DeMuxer_Destroy(void);

#endif
