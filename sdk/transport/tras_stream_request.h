/*
 * Stream requests: what the media engine and the stream exports ask of a peer device by its id. A device that
 * speaks the current protocol gets a stream channel (tras_stream_channel.h); a legacy device would take the legacy
 * text road, which this SDK does not have yet, so its requests log "device %s have no slot used" and open nothing.
 * Stream ids come from the transport context's 16-bit counter, shared by both roads.
 */
#ifndef TRAS_STREAM_REQUEST_H
#define TRAS_STREAM_REQUEST_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Opening requests: the stream id; 0 when it can't be opened or the peer is unknown (pictures, log files and sound
 * files: -1 for an unknown peer). */
int Tras_CreateLiveStream(const char *pcDid, int32_t iChannelNum, int32_t iCamId, int32_t iStreamId,
                          int32_t iAudioFlag, int32_t iAudioId);
/* A push (talk) stream: the local camera's stream iStreamId (negative: audio only) and the microphone. */
int Tras_CreatPushStream(const char *pcDid, int32_t iChannelNum, int32_t iCamId, int32_t iStreamId);
/* pcPlayTime: at most 24 characters; iDownFlag 1 downloads. */
int Tras_CreateRecordStream(const char *pcDid, int32_t iChannelNum, int32_t iCamId, const char *pcPlayTime,
                            int32_t iDownFlag);
int Tras_CreateTlpsStream(const char *pcDid, const char *pcPlayTime, uint32_t uiInterval);
int Tras_ReqAliveJpeg(const char *pcDid, int32_t iChannelNum, int32_t iCamId, int32_t iLenId, uint8_t ucPicType);
int Tras_ReqOneJpegFile(const char *pcDid, int32_t iChannelNum, const char *pcFileName);
/* Legacy devices only: 0 with "can't find device node %s" for others. */
int Tras_GetCamTimesJpeg(const char *pcDid, int32_t iCamId, const char *pcTimeList, const char *pcFolder);
int Tras_CollectLogFiles(const char *pcDid, const char *pcFolder);
int Tras_PushSoundFile(const char *pcDid, const char *pcPath);

/* Play control: 0 sent; -1 unknown peer or stream, or a failed send (the channel then closes). */
int Tras_PausePlay(const char *pcDid, uint16_t usStreamId, int32_t iAvType);
int Tras_ResumePlay(const char *pcDid, uint16_t usStreamId, int32_t iAvType);
/* Sends the close with code 0 and closes the channel. */
int Tras_StopPlay(const char *pcDid, uint16_t usStreamId);
/* Scale as a string, seek time as a string, speed as a JSON number; a legacy peer gets nothing (0). */
int Tras_SetStreamPlayScale(const char *pcDid, uint16_t usStreamId, int32_t iScale, uint32_t uiSeekTime,
                            double dSpeed);

/* What a record stream's answers left: the JustTime of its answer, the Param of its last scale answer; -1 unknown
 * peer, 0 when the stream is missing or not a record stream. */
int Tras_GetRecordJustTime(const char *pcDid, uint16_t usStreamId);
int Tras_GetRecordlastRecvTime(const char *pcDid, uint16_t usStreamId);

#ifdef __cplusplus
}
#endif

#endif /* TRAS_STREAM_REQUEST_H */
