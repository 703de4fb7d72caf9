/*
 * Play tasks: one record per stream the application plays, known by its play id. The openers (md_api.cpp) allocate
 * and start a task under the media-task lock; the md_mng loop opens what could not be opened at once, moves tasks
 * from state to state and closes them; answers and status changes come back through Md_NtyPlayStatus; the frame
 * getters (md_pacing.cpp) read the task's play caches and pace them.
 *
 * Records are never freed while the engine runs, only reused, so a record taken from the list stays valid after
 * the list lock is released. Fields that several threads write (the application's exports, the transport's hook,
 * the loop, the player threads) are atomics: the last writer wins, and the behaviour stays defined.
 *
 * What the tasks use of the transport, the media-server client, the store and the command client goes through one
 * table (stru_MD_PLAY_WIRE): the defaults call those modules, tests put recording doubles in.
 */
#ifndef MD_PLAY_TASK_H
#define MD_PLAY_TASK_H

#include <stdint.h>

#include <atomic>

#include "media/md_cache.h"
#include "nimbal.h"

#define MD_STREAMS 8

/* BussType values */
#define MD_BUSS_LIVE 1
#define MD_BUSS_RECORD 2
#define MD_BUSS_CLOUD 3
#define MD_BUSS_LOCALFILE 4
#define MD_BUSS_PUSH 6
#define MD_BUSS_MULMEDIA 7
#define MD_BUSS_TFCARD 8
#define MD_BUSS_LIVE_WAIT 9
#define MD_BUSS_TLPS 10
#define MD_BUSS_RECORD_WAIT 17
#define MD_BUSS_RECORD_FILE 18

/* task states */
#define MD_TASK_FREE 0
#define MD_TASK_CREATING 1
#define MD_TASK_RUNNING 2
#define MD_TASK_CLOSING 3
#define MD_TASK_RESTART 4

/* hook codes */
#define MD_NTY_PEER_OPEN 0
#define MD_NTY_CREATED 1
#define MD_NTY_END 3
#define MD_NTY_CLOSED 6
#define MD_NTY_SEEKED 9
#define MD_NTY_SPEED 10

/* play statuses to the application */
#define MD_STATUS_OPENED 1
#define MD_STATUS_SEEKED 3
#define MD_STATUS_CLOSED 6
#define MD_STATUS_OVER 10
#define MD_STATUS_LOW_FLOW 20
#define MD_RESTRICTION_CODE (-84)

#define MD_SDK_MEDIA_SERVER 0x3060000u /* first device SDK version that streams through the media server */
#define MD_ALL_CAMS 0xFFFFu

struct stru_MD_PLAY_TASK {
    std::atomic<uint8_t> ucUsed{0};
    std::atomic<uint32_t> uiOpenMode{0}; /* bit 0 the peer slot may be tried, bit 1 the media server or the cloud */
    std::atomic<uint32_t> uiMsTries{0};
    std::atomic<uint32_t> uiMsStartTick{0};
    std::atomic<int32_t> iCloseCount{20};
    std::atomic<uint8_t> ucBussType{MD_BUSS_LIVE};
    std::atomic<uint8_t> ucAutoPause{0};
    std::atomic<uint8_t> ucEnd{0}; /* 1 the source ended, 2 reported */
    std::atomic<uint8_t> ucPause{0};
    std::atomic<uint8_t> ucSourceTime{0};
    std::atomic<uint32_t> uiWakeTick{0};
    std::atomic<uint32_t> uiScaleTick{0};
    std::atomic<uint32_t> uiState{MD_TASK_FREE};
    int32_t iChannel = -1;
    uint32_t uiCam = 0;
    uint32_t uiStream = 0;
    uint32_t uiAudioFlag = 0;
    uint32_t uiExtra = 0;
    std::atomic<uint32_t> uiStopReq{0};
    char acPlayTime[32] = {};
    std::atomic<uint32_t> uiPlayId{0};
    std::atomic<uint32_t> uiSessionId{0};
    std::atomic<uint32_t> uiKeyWindow{6000};

    std::atomic<stru_MD_PLAY_READ_HANDLE *> pstruAudio{nullptr};
    std::atomic<stru_MD_PLAY_READ_HANDLE *> apstruVideo[MD_STREAMS] = {};
    std::atomic<stru_MD_RGN_READ_HANDLE *> apstruRgn[MD_STREAMS] = {};
    char acDid[36] = {};

    /* pacing */
    std::atomic<uint32_t> uiHighCnt{0};
    std::atomic<uint8_t> ucSpeedPending{0};
    std::atomic<uint32_t> uiAwaitTs{0};
    std::atomic<uint32_t> uiLooked{0};
    std::atomic<int32_t> iSpeedNum{1};
    std::atomic<double> dReqSpeed{1.0};
    std::atomic<double> dSpeed{1.0};
    std::atomic<uint32_t> uiBasePlay{0};
    std::atomic<uint32_t> uiAudioBase{0};
    std::atomic<uint32_t> uiStartTick{0};
    std::atomic<uint32_t> auiPos[MD_STREAMS] = {};
    std::atomic<uint32_t> uiAudioOff{0};
    std::atomic<uint32_t> auiDue[MD_STREAMS] = {};
    std::atomic<uint32_t> auiLastTs[MD_STREAMS] = {};
    std::atomic<uint32_t> uiLastAudioTs{0};
    std::atomic<uint8_t> ucFirstFrame{0};
    std::atomic<uint32_t> uiHold{0};
    std::atomic<uint32_t> uiPauseLog{0};

    /* low flow */
    std::atomic<uint32_t> uiAutoSwitch{0};
    std::atomic<uint16_t> usFlowState{0};
    std::atomic<uint16_t> usLowSecs{0};
    std::atomic<uint32_t> uiThreshold{20};
    std::atomic<uint32_t> uiFlowTick{0};
    std::atomic<uint32_t> uiFlowCount{0};
    int64_t llCreateTime = 0;

    /* local file (BussType 4, md_local_file.cpp): requests from the application, the rest of md_mng's own */
    std::atomic<uint8_t> ucLocalSeek{0};
    std::atomic<uint32_t> uiLocalSeekTs{0};
    std::atomic<uint8_t> ucLocalPause{0};
    uint32_t uiMp4Reader = 0;
    uint8_t *pucLocalBuf = nullptr;
    uint32_t uiLocalBufLen = 0;
    uint32_t uiLocalPending = 0; /* a sample read but not yet taken by its full play cache: its length */
    uint32_t uiLocalKind = 0, uiLocalTs = 0, uiLocalKey = 0, uiLocalOff = 0;
    stru_MD_VPLAY_WRITE_HANDLE *pstruLocalVideo = nullptr;
    stru_MD_APLAY_WRITE_HANDLE *pstruLocalAudio = nullptr;
    char acLocalPath[256] = {};
    void *pvCardPlay = nullptr; /* memory-card playback (md_card_play.cpp) */

    /* recording and downloads (md_record.cpp) */
    std::atomic<uint8_t> ucFileWrite{0}; /* 0 none, 1 md_mng writes files, 2 the application stopped recording */
    uint8_t ucDownFlag = 0;              /* 1 a download by time */
    struct stru_MD_TASK_FILE *pstruFile = nullptr;
    struct stru_MD_TASK_TLPS *pstruTlps = nullptr; /* time-lapse downloads (md_tlps.cpp) */
};

/* What the tasks use of the other modules. */
typedef struct stru_MD_PLAY_WIRE {
    /* The device's peer node: 0 with its facts (usable slot, asleep, legacy stream protocol), -1 without a node. */
    int (*pfunPeerState)(const char *pcDid, int *piUsable, int *piAsleep, int *piLegacy);
    int (*pfunCreateLive)(const char *pcDid, int32_t iChannel, int32_t iCamId, int32_t iStreamId, int32_t iAudioFlag,
                          int32_t iAudioId);
    int (*pfunCreateRecord)(const char *pcDid, int32_t iChannel, int32_t iCamId, const char *pcPlayTime,
                            int32_t iDownFlag);
    int (*pfunStopPlay)(const char *pcDid, uint16_t usStreamId);
    int (*pfunPausePlay)(const char *pcDid, uint16_t usStreamId, int32_t iAvType);
    int (*pfunResumePlay)(const char *pcDid, uint16_t usStreamId, int32_t iAvType);
    int (*pfunSetScale)(const char *pcDid, uint16_t usStreamId, int32_t iScale, uint32_t uiSeekTime, double dSpeed);
    int (*pfunJustTime)(const char *pcDid, uint16_t usStreamId);
    int (*pfunLastRecvTime)(const char *pcDid, uint16_t usStreamId);
    uint32_t (*pfunMsCreate)(const char *pcDid, int32_t iCamId, int32_t iStreamId, int32_t iAudioFlag,
                             int32_t iAudioId);
    int (*pfunMsClose)(uint32_t uiSessionId);
    int (*pfunMsRunning)(const char *pcDid);
    /* The device's SDK version from its configuration node: 1 with *puiVersion, 0 without a node. */
    int (*pfunSdkVersion)(const char *pcDid, uint32_t *puiVersion);
    /* Stream count of a camera of the device (0 unknown). */
    uint32_t (*pfunStreamCount)(const char *pcDid, int32_t iCamId);
    /* Camera count of a device or recorder channel (1 when unknown). */
    int (*pfunCameraCount)(const char *pcDid, int32_t iChannel);
    /* The device's play restriction: 0 with flag and length in seconds, -1 unknown. */
    int (*pfunPlayRestriction)(const char *pcDid, uint32_t *puiFlag, uint32_t *puiLen);
    int (*pfunWake)(const char *pcDid);
    /* Region data on or off over the stream channel: 0 sent, 1 legacy device (nothing sent), -1 unknown peer or
     * channel, -2 failed send (the channel is marked failed). */
    int (*pfunRgnSwitch)(const char *pcDid, uint16_t usStreamId, int iFlag);
    /* Cloud sessions: open at the kept play time as a reopen (the session id, 0 none), pause, resume. */
    uint32_t (*pfunCloudReopen)(const char *pcDid, int32_t iChannel, uint32_t uiCamId, const char *pcPlayTime);
    int (*pfunCloudPause)(uint32_t uiSessionId);
    int (*pfunCloudResume)(uint32_t uiSessionId);
    /* Cloud sessions: close request (-1 unknown or already asked), and the session's just time (0 without one). */
    int (*pfunCloudClose)(uint32_t uiSessionId);
    int (*pfunCloudJustTime)(uint32_t uiSessionId);
    /* A push (talk) stream towards the device's peer slot: the stream id, 0 when none could be asked for. */
    int (*pfunCreatePush)(const char *pcDid, int32_t iChannel, int32_t iCamId, int32_t iStreamId);
} stru_MD_PLAY_WIRE;

/* Copies the non-NULL entries over the defaults; NULL restores every default. */
void Md_SetPlayWire(const stru_MD_PLAY_WIRE *pstruWire);
const stru_MD_PLAY_WIRE *Md_PlayWire(void);

/* Engine life (NQ_MOD_MEDIA): init clears the tasks and makes the locks; start installs the hook and starts md_mng;
 * stop ends md_mng and takes the hook away; destroy releases every reader and record. */
int Md_PlayTaskInit(void);
int Md_PlayTaskStart(void);
int Md_PlayTaskStop(void);
void Md_PlayTaskDestroy(void);

void Md_MediaTaskLock(void);
void Md_MediaTaskUnLock(void);

/* Under the media-task lock: a free or new record with the defaults and a new play id; NULL when none. */
stru_MD_PLAY_TASK *Md_AllocPlayTask(const char *pcName);
/* Gives a task that could not be started back (play id 0, unused). */
void Md_FreePlayTask(stru_MD_PLAY_TASK *pstruTask);
stru_MD_PLAY_TASK *Md_FindPlayTask(uint32_t uiPlayId);

/* Stops the task's remote stream (peer, media server or cloud) and clears its session id. */
void Md_StopTaskRemote(stru_MD_PLAY_TASK *pstruTask);
/* The live-open decision of NQ_CreatLiveStreamEx (the task is kept in every case). */
void Md_OpenLiveTask(stru_MD_PLAY_TASK *pstruTask);
int Md_StopStream(uint32_t uiPlayId);
/* The stream-status hook of the transport and the media-server client. 0 when a task has that session, else -1. */
int Md_NtyPlayStatus(const char *pcDid, uint32_t uiSessionId, int iCode, int iValue);
/* One pass of md_mng (the thread runs it every 10 ms; tests call it on the test clock). */
void Md_MngTask_LoopOnce(void);

/* Reports to the application's play-status callback. */
void Md_ReportPlayStatus(stru_MD_PLAY_TASK *pstruTask, int iStatus, int iValue);
void Md_SetPlayStatusCb(PFUN_NQ_PlayMediaStatus pfunCb);

/* Pacing (md_pacing.cpp). */
int Md_GetVideoFrame(uint32_t uiPlayId, uint8_t **ppucData, uint32_t *puiType, uint32_t *puiTimeStamp,
                     uint32_t *puiPending, int iStreamIndex, uint32_t *puiSrcTimeStamp);
int Md_GetAudioFrame(uint32_t uiPlayId, uint8_t **ppucData, uint32_t *puiTimeStamp, uint32_t *puiPending,
                     uint32_t *puiSrcTimeStamp);
void Md_AjustCacheStream(stru_MD_PLAY_TASK *pstruTask, uint32_t uiPending, int iVideo);
int Md_GetStreamCachePercent(uint32_t uiPlayId);
void Md_CalcAliveStreamFlow(stru_MD_PLAY_TASK *pstruTask);
/* Clears the clock and the readers' positions as a seek or a speed answer does. */
void Md_ResetPlayReaders(stru_MD_PLAY_TASK *pstruTask);
int Md_PauseTask(uint32_t uiPlayId, int iAvFlag);
int Md_ResumeTask(uint32_t uiPlayId, int iAvFlag);
int Md_SetTaskScale(uint32_t uiPlayId, int iSpeed, double dScale);
int Md_SetStreamRgnModelOpenFlag(uint32_t uiPlayId, int iFlag);

/* Local files (md_local_file.cpp): md_mng's steps for BussType 4 in states 1 and 2, and the close step's release
 * of the reader, the write handles and the frame buffer. */
void Md_ProcLocalFileCreatStatus(stru_MD_PLAY_TASK *pstruTask);
void Md_ProcLocalFileRunStatus(stru_MD_PLAY_TASK *pstruTask);
void Md_LocalFileClose(stru_MD_PLAY_TASK *pstruTask);
/* Memory-card playback (md_card_play.cpp): md_mng's steps for BussType 8 in states 1 and 2, the offset of the
 * first frame from the play time (ms, -60000..0) for the create answer, and the close step's release. */
void Md_ProcTfCardCreatStatus(stru_MD_PLAY_TASK *pstruTask);
void Md_ProcTfCardRunStatus(stru_MD_PLAY_TASK *pstruTask);
/* The same for BussType 18 (one record file by its path); its run step handles a seek first. */
void Md_ProcRecordFileCreatStatus(stru_MD_PLAY_TASK *pstruTask);
void Md_ProcRecordFileRunStatus(stru_MD_PLAY_TASK *pstruTask);
int Md_TfCardJustTime(stru_MD_PLAY_TASK *pstruTask);
void Md_TfCardClose(stru_MD_PLAY_TASK *pstruTask);
/* Conversions of card files to MP4 (md_card_convert.cpp): md_mng's step of every request, each pass; and the media
 * module's teardown, which closes what is still open without reports. */
void Md_ProcFormatStatus(void);
void Md_FormatDestroy(void);

/* The 32-bit production-mode flag of NQ_SetWorkInProduct (the store's and the link's source); cleared at init. */
int Md_GetWorkInProduct(void);
void Md_ClearWorkInProduct(void);

#endif /* MD_PLAY_TASK_H */
