// Cloud stream sessions: the pool, creation and control, the slice descriptor ("3618", .des), the init, get-URL,
// connect and run steps of kind 1, the private packet parser into the play caches, slice changes and the close.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "account/account_seam.h"
#include "cfg/cfg_store.h"
#include "media/cloud/md_cloud_session.h"
#include "media/md_stream_des.h"
#include "transport/link_seam.h"
#include "transport/tras_rsp.h"

// A macro rather than a function, so that __func__ and __LINE__ name the place of the call.
#define CL_LOG(level, ...) Quil_LogPrintf(__func__, __LINE__, "MD_CLOUD", (level), __VA_ARGS__)

namespace {

// Records are reached through raw pointers, so each is a heap block of its own whose address stays
// put when the deque grows. A closed session leaves its record here with uiUsed 0 for the next
// TakeTask; records are freed in Md_Cloud_Stream_Destroy.
struct Pool {
    bool bInit = false;
    // Guards the record fields that several threads touch. Where CreatStream holds both locks, the
    // index lock is taken first and this one second; keep that order, since the reverse could
    // deadlock.
    QUIL_MUTEX hMutex = nullptr;
    // The records are calloc'd (zeroed plain data), so they go back with free.
    struct FreeRecord {
        void operator()(stru_MD_CLOUD_STREAM_TASK *p) const { std::free(p); }
    };
    std::deque<std::unique_ptr<stru_MD_CLOUD_STREAM_TASK, FreeRecord>> tasks;
    // Counts packets that arrive with no open frame, video and audio together and over all
    // sessions. Taken modulo 35 it thins the log: the 1st, 36th and 71st are written.
    uint32_t uiPktErr = 0;
};
Pool g_pool;

// Cuts text that is too long, still ends it with a zero, and takes a null source as an empty
// string.
void Copy(char *pcDst, size_t uiSize, const char *pcSrc) { std::snprintf(pcDst, uiSize, "%s", pcSrc ? pcSrc : ""); }

// An empty path counts as a failure too; joined with "/cloud" it would otherwise point at the root
// of the file system.
int CacheDir(char *pcOut, size_t uiSize) {
    if (Cfg_GetCachePath(pcOut, static_cast<uint32_t>(uiSize)) != 0 || pcOut[0] == 0) return -1;
    return 0;
}

// Frees what the record owns before memset wipes the pointers, so the record must be zeroed or
// properly filled beforehand. It closes no cache file and no play handle: CloseStep has to do that
// first. The memset also clears uiUsed, which puts the record back among the free ones.
void ResetTask(stru_MD_CLOUD_STREAM_TASK *s) {
    Md_Cloud_FreeDes(&s->struDes);
    std::free(s->pcPath);
    std::free(s->pcHost);
    std::free(s->pcSign);
    std::memset(s, 0, sizeof(*s));
    Md_Cloud_ConnReset(&s->struConn);
    s->iChannel = -1;
    s->aucNeedKey[0] = s->aucNeedKey[1] = 1;
    // Each camera starts out waiting for a key frame: Md_Cloud_ParseData skips its frames until
    // one comes, because other frames can't be decoded without it.
    for (auto &k : s->aucNeedKey) k = 1;
    // Camera 0 is a real camera, so "none" has to be -1.
    s->iCurCam = -1;
}

}  // namespace

// Takes the first unused record, or adds a new one when all are in use. The record comes back
// cleared and already claimed; a caller that then fails must hand it back with Release, as
// CreatStream does. Null means no pool or no memory.
stru_MD_CLOUD_STREAM_TASK *Md_Cloud_TakeTask(void) {
    if (!g_pool.bInit) return nullptr;
    Md_Cloud_Lock();
    stru_MD_CLOUD_STREAM_TASK *s = nullptr;
    for (auto &p : g_pool.tasks) {
        if (p->uiUsed == 0) {
            s = p.get();
            break;
        }
    }
    if (s == nullptr) {
        auto *n = static_cast<stru_MD_CLOUD_STREAM_TASK *>(std::calloc(1, sizeof(stru_MD_CLOUD_STREAM_TASK)));
        if (n == nullptr) {
            Md_Cloud_UnLock();
            return nullptr;
        }
        g_pool.tasks.emplace_back(n);
        s = n;
    }
    ResetTask(s);
    s->uiUsed = 1;
    // This number also serves as the SEQID of the 3618 request and as the base of the play cache
    // handles, so answers find their way back to the session by it.
    s->uiSessionId = Quil_GetSessionId();
    Md_Cloud_UnLock();
    return s;
}

namespace {

// After this the record can be taken by another session at once, so the caller's pointer must not
// be used again.
void Release(stru_MD_CLOUD_STREAM_TASK *s) {
    Md_Cloud_Lock();
    ResetTask(s);
    Md_Cloud_UnLock();
}

// The caller must hold the pool lock, and keep it for as long as it uses the result: once
// unlocked, the record may be released and taken by another session.
stru_MD_CLOUD_STREAM_TASK *Find(uint32_t uiSession) {
    for (auto &p : g_pool.tasks) {
        if (p->uiUsed != 0 && p->uiSessionId == uiSession) return p.get();
    }
    return nullptr;
}

// ".des" and ".data" paths of the current slice; the .des has no channel level.
bool DesPath(const stru_MD_CLOUD_STREAM_TASK *s, const char *pcFid, std::string *out) {
    char acCache[512];
    // The identifiers become parts of a file path, so each is checked before it is joined. With
    // cache directory /c, device D, day 2024-05-06 and file F the result is
    // /c/cloud/D/2024-05-06/F.des.
    if (CacheDir(acCache, sizeof(acCache)) != 0 || Quil_IdCheck(QUIL_ID_DEVICE, s->acDid) != 0 ||
        Quil_IdCheck(QUIL_ID_DAY, s->acDay) != 0 || Quil_IdCheck(QUIL_ID_FILENAME, pcFid) != 0) {
        return false;
    }
    *out = std::string(acCache) + "/cloud/" + s->acDid + "/" + s->acDay + "/" + pcFid + ".des";
    return true;
}

bool DataPath(const stru_MD_CLOUD_STREAM_TASK *s, const char *pcFid, std::string *out) {
    char ac[1024];
    if (Quil_IdCheck(QUIL_ID_FILENAME, pcFid) != 0 ||
        Md_Cloud_DayDir(ac, sizeof(ac), s->acDid, s->iChannel, s->acDay, nullptr) != 0) {
        return false;
    }
    *out = std::string(ac) + "/" + pcFid + ".data";
    return true;
}

// Returns 0 only if the slice's .des is on disk and parses. InitStep uses that as the test whether
// the descriptor is known already; GetUrlStep calls it again after the answer handler has written
// the file.
int GetDes(stru_MD_CLOUD_STREAM_TASK *s) {
    std::string path;
    if (s->pstruSlice == nullptr || !DesPath(s, s->pstruSlice->struRec.FileID, &path)) return -1;
    char *pc = nullptr;
    int n = Quil_FileLoad(path.c_str(), &pc);
    if (n <= 0) return -1;
    Md_Cloud_FreeDes(&s->struDes);
    int iOld = 0;
    // The flag of an old device changes how Md_Cloud_ParseDes reads audio type 3.
    if (stru_CFG_PEERDEV_NODE *d = Cfg_FindPeerDevNode(s->acDid)) iOld = d->struDevInfo.OldDevFlag != 0 ? 1 : 0;
    // The file is stored with its closing zero, so the text ends there; n bounds the search if the
    // zero is missing.
    int iRet = Md_Cloud_ParseDes(pc, static_cast<uint32_t>(strnlen(pc, static_cast<size_t>(n))), iOld, &s->struDes);
    std::free(pc);
    return iRet;
}

// Range start and just time from the descriptor's key-frame index for the play time (first turn).
void Position(stru_MD_CLOUD_STREAM_TASK *s, int iExtraSec) {
    const int64_t play = Md_Cloud_TextToTime(s->acPlayTime);
    const int64_t start = Md_Cloud_TextToTime(s->pstruSlice->struRec.StartTime);
    // The wanted time on the clock of the index, in milliseconds. Play time 10:00:20, slice start
    // 10:00:05, iSp 3000 and no extra second give 15 * 1000 + 3000 = 18000.
    const int64_t t = (play - start + iExtraSec) * 1000 + s->struDes.iSp;
    s->struConn.uiRangeStart = 0;
    s->iJustTime = 0;
    // Walks from the last entry down, so with times in rising order it stops at the latest key
    // frame not after t. For t = 18000 and key frames at 16000 and 21000 it takes 16000, and
    // iJustTime becomes -2000. If no entry fits, the start and the just time stay 0 and play
    // begins at the head.
    for (uint32_t i = s->struDes.uiIndexCount; i-- > 0;) {
        if (s->struDes.piIndexT[i] <= t) {
            // A position at or past the object's end cannot start a range.
            s->struConn.uiRangeStart = s->struDes.puiIndexP[i] < s->struDes.uiMs ? s->struDes.puiIndexP[i] : 0;
            s->iJustTime = static_cast<int32_t>(s->struDes.piIndexT[i] - t);
            return;
        }
    }
    CL_LOG(QUIL_LOG_INFO, "session %u can't find Iframe from head play", s->uiSessionId);
}

// 0xFFFF asks for all cameras, and the configured count is then held between 1 and MD_CLOUD_CAMS;
// another value, say 2, makes a cache for camera 2 alone. Packets of a camera without a cache are
// dropped by the parser. Handles that exist are kept, so a second call adds only what is missing.
void CreateCaches(stru_MD_CLOUD_STREAM_TASK *s) {
    uint32_t first = s->uiStream == 0xFFFF ? 0 : s->uiStream, end = first + 1;
    if (s->uiStream == 0xFFFF) {
        int n = cfg_GetCameraMngCacheConfig(s->acDid, s->iChannel);
        end = n < 1 ? 1 : (n > MD_CLOUD_CAMS ? MD_CLOUD_CAMS : static_cast<uint32_t>(n));
    }
    for (uint32_t c = first; c < end && c < MD_CLOUD_CAMS; ++c) {
        if (s->apstruVideo[c] != nullptr) continue;
        const stru_MD_STREAM_INF &inf = s->struDes.astruCam[c];
        // Gives each camera of a session its own number: session 5, camera 2 becomes 82.
        s->apstruVideo[c] = Md_VideoPlayCreatWriteHandle(s->acDid, s->uiSessionId * 16 + c, &inf.struVideo);
        if (s->apstruVideo[c] != nullptr) {
            Md_VideoPlaySetExtInfo(s->apstruVideo[c], inf.uiLensType, &inf.struCircle, &inf.struDistortion);
        }
    }
    if (s->pstruAudio == nullptr) {
        s->pstruAudio = Md_AudioPlayCreatWriteHandle(s->acDid, s->uiSessionId, &s->struDes.struAudio);
    }
}

// Closes the file held before, and leaves hCache null on failure. The download paths ignore the
// result on purpose of the flow: RecvPrivate checks hCache before each write, so play goes on
// without a local copy.
bool OpenData(stru_MD_CLOUD_STREAM_TASK *s, int iMode) {
    std::string path;
    if (s->hCache != nullptr) Quil_FileClose(s->hCache);
    s->hCache = nullptr;
    if (!DataPath(s, s->pstruSlice->struRec.FileID, &path)) return false;
    // A download goes to "<FileID>.data.tmp" and takes its name once whole, so a .data is always a whole copy.
    if (iMode != QUIL_FILE_READ) path += ".tmp";
    s->hCache = Quil_FileOpen(path.c_str(), iMode);
    return s->hCache != nullptr;
}

// Ends the slice's download: a whole copy becomes the .data, a partial one stays behind as .data.tmp.
void FinishCopy(stru_MD_CLOUD_STREAM_TASK *s, bool bWhole) {
    if (s->hCache == nullptr) return;
    Quil_FileClose(s->hCache);
    s->hCache = nullptr;
    std::string path;
    // While iLocalRead is set, the handle was the finished .data opened for reading, so there is
    // nothing to rename. The slice is needed for the name; it is null once its list has been
    // detached.
    if (!bWhole || s->iLocalRead != 0 || s->pstruSlice == nullptr || !DataPath(s, s->pstruSlice->struRec.FileID, &path)) {
        return;
    }
    Quil_FileRename((path + ".tmp").c_str(), path.c_str());
}

// Decides where a slice is played from: no slice ends the session, a missing descriptor or an
// unsuitable local copy leads to CS_GETURL, a fitting copy straight to CS_RUN. The steps collect
// (code, value) pairs in rep, and UnblockPass reports them after the step: {1, 0} opened, {1, -1}
// open failed, {3, 0} played out. iFirstPending stays set until the first answer has been given,
// which picks between the two failure forms.
void InitStep(stru_MD_CLOUD_STREAM_TASK *s, std::vector<std::pair<int, int>> *rep) {
    // A paused session does not go on to its next slice until it is resumed.
    if (s->iPause != 0 && s->iSeekReq == 0) return;
    if (s->pstruSlice == nullptr) {
        CL_LOG(QUIL_LOG_INFO, "session %u can't find slice", s->uiSessionId);
        rep->push_back(s->iFirstPending ? std::make_pair(1, -1) : std::make_pair(3, 0));
        s->iFirstPending = 0;
        Md_Cloud_SetState(s, CS_OVER);
        return;
    }
    if (GetDes(s) != 0) {
        // Without a descriptor neither the object's length nor its key frames are known, so the
        // range is left at 0 here and worked out in GetUrlStep after the answer.
        s->iLocalRead = 0;
        Md_Cloud_MakeDayDir(s->acDid, s->iChannel, s->acDay, nullptr);
        OpenData(s, QUIL_FILE_WRITE);
        s->struConn.uiRangeStart = 0;
        Md_Cloud_SetState(s, CS_GETURL);
        return;
    }
    // Turn 1 is the slice play starts in: it begins at the play time and needs the caches made.
    // Later slices follow on from byte 0 into the same caches.
    if (s->iTurn == 1) {
        Position(s, 0);
        CreateCaches(s);
    } else {
        s->struConn.uiRangeStart = 0;
    }
    std::string path;
    DataPath(s, s->pstruSlice->struRec.FileID, &path);
    // A copy holds the object from where its download started to the end: it serves any range starting there or
    // later (reading from the matching place).
    const int64_t size = Quil_FileSize(path.c_str());
    // With an object of 1000000 bytes and a copy of 400000, the copy starts at 600000. A range
    // from 700000 can be read at place 100000 of the file; one from 500000 begins before the copy
    // and has to be downloaded. A copy larger than the object gives a negative start and is
    // refused.
    const int64_t copyStart = static_cast<int64_t>(s->struDes.uiMs) - size;
    if (size > 0 && copyStart >= 0 && s->struConn.uiRangeStart >= copyStart && s->struDes.uiMs > 0 &&
        OpenData(s, QUIL_FILE_READ)) {
        s->iLocalRead = 1;
        Quil_FileSeek(s->hCache, s->struConn.uiRangeStart - copyStart, QUIL_SEEK_SET);
        s->struConn.uiRangeEnd = s->struDes.uiMs;
        Md_Cloud_SetState(s, CS_RUN);
        if (s->iFirstPending) {
            s->iFirstPending = 0;
            rep->push_back({1, 0});
        }
        CL_LOG(QUIL_LOG_INFO, "seesion %u proc init status ok, read file %s duration %u range [%u - %u]from local ",
               s->uiSessionId, s->pstruSlice->struRec.FileID, s->pstruSlice->struRec.Duration,
               s->struConn.uiRangeStart, s->struDes.uiMs);
        return;
    }
    Md_Cloud_MakeDayDir(s->acDid, s->iChannel, s->acDay, nullptr);
    OpenData(s, QUIL_FILE_WRITE);
    s->struConn.uiRangeEnd = s->struDes.uiMs;
    // Position yields a start below uiMs or 0, so the subtraction can't wrap. GetUrlStep works out
    // these values again once the answer has come.
    s->struConn.uiToRecv = s->struDes.uiMs - s->struConn.uiRangeStart;
    s->struConn.uiRecv = 0;
    Md_Cloud_SetState(s, CS_GETURL);
}

// The session number goes out as SEQID and comes back as uiSeqId of the answer handler. The body
// is deleted together with its parent. The caller gives the text back with Kesta_Json_DePrint.
char *Envelope3618(uint32_t uiSeq, uint32_t uiFileType, const char *pcDid, const char *pcFid) {
    ST_KESTA_JSON *o = Kesta_Json_CreateObject();
    Kesta_Json_AddItemToObject(o, "METHOD", Kesta_Json_CreateString("3618"));
    Kesta_Json_AddItemToObject(o, "SEQID", Kesta_Json_CreateStrWithNum(uiSeq));
    ST_KESTA_JSON *b = Kesta_Json_CreateObject();
    Kesta_Json_AddItemToObject(b, "FileType", Kesta_Json_CreateStrWithNum(uiFileType));
    Kesta_Json_AddItemToObject(b, "DID", Kesta_Json_CreateString(pcDid));
    Kesta_Json_AddItemToObject(b, "FileID", Kesta_Json_CreateString(pcFid));
    Kesta_Json_AddItemToObject(o, "BODY", b);
    char *pc = Kesta_Json_Print(o);
    Kesta_Json_Delete(o);
    return pc;
}

// Moves the URL request on by one step per pass without waiting in it. URL_NONE sends the request;
// Md_Cloud_RecvSliceDesRspData then turns URL_ASKED into URL_HOST or URL_FAILED, and a later pass
// acts on that. ConnectStep sets URL_NONE again after its request, so the next slice asks anew.
void GetUrlStep(stru_MD_CLOUD_STREAM_TASK *s, std::vector<std::pair<int, int>> *rep) {
    if (s->pstruSlice == nullptr) {
        CL_LOG(QUIL_LOG_INFO, "session %u find slice is null", s->uiSessionId);
        rep->push_back(s->iFirstPending ? std::make_pair(1, -1) : std::make_pair(3, 0));
        s->iFirstPending = 0;
        Md_Cloud_SetState(s, CS_OVER);
        return;
    }
    switch (s->iUrlState) {
        case URL_NONE: {
            // The answer handler names the .des from this copy, so it need not touch the slice
            // node, which may be gone by then.
            Copy(s->acFileId, sizeof(s->acFileId), s->pstruSlice->struRec.FileID);
            char *pc = Envelope3618(s->uiSessionId, 1, s->acDid, s->acFileId);
            int iRet = -1;
            // The callback is registered before the message is sent, so that a quick answer
            // already finds it. If the send fails it is taken out again.
            if (pc != nullptr && Tras_AddRspCbNode(s->uiSessionId, Md_Cloud_RecvSliceDesRspData) != nullptr) {
                iRet = TrasLink_SendMsg(0x36, 0x18, pc, static_cast<uint32_t>(std::strlen(pc)));
                if (iRet <= 0) Tras_TakeRspCbNode(s->uiSessionId);
            }
            Kesta_Json_DePrint(pc);
            s->llUrlTime = Quil_Time();
            s->iUrlState = URL_ASKED;
            CL_LOG(QUIL_LOG_INFO, "session %u start get streamUrl,ret %d", s->uiSessionId, iRet);
            break;
        }
        case URL_ASKED:
        case URL_FAILED:
            // A request whose send failed ends here as well, since it gets no answer and the wait
            // runs out.
            if (s->iUrlState == URL_FAILED || Quil_Time() - s->llUrlTime > 120) {
                Tras_TakeRspCbNode(s->uiSessionId);
                CL_LOG(QUIL_LOG_INFO, "session %u get url time out ", s->uiSessionId);
                // The play task must learn of it: a failed open while the first answer is pending, else played out.
                rep->push_back(s->iFirstPending ? std::make_pair(1, -1) : std::make_pair(3, 0));
                s->iFirstPending = 0;
                Md_Cloud_SetState(s, CS_OVER);
            }
            break;
        case URL_HOST:
            // The handler has stored the descriptor by now, if it got a usable one; without it
            // neither the range nor the caches can be set up.
            if (GetDes(s) != 0) {
                rep->push_back(s->iFirstPending ? std::make_pair(1, -1) : std::make_pair(3, 0));
                s->iFirstPending = 0;
                Md_Cloud_SetState(s, CS_OVER);
                break;
            }
            if (s->iTurn == 1) {
                // Aims one second later than InitStep does: a play time that gives t = 18000 there
                // gives 19000 here.
                Position(s, 1);
                CreateCaches(s);
            } else {
                s->struConn.uiRangeStart = 0;
            }
            s->struConn.uiRangeEnd = s->struDes.uiMs;
            // The check keeps the unsigned difference from wrapping when the start is not below
            // the length.
            s->struConn.uiToRecv = s->struDes.uiMs > s->struConn.uiRangeStart ? s->struDes.uiMs - s->struConn.uiRangeStart : 0;
            s->struConn.uiRecv = 0;
            Md_Cloud_SetState(s, CS_CONNECT);
            CL_LOG(QUIL_LOG_INFO, "session %u get url ok startpos %u timestamp %d", s->uiSessionId,
                   s->struConn.uiRangeStart, s->iJustTime);
            break;
        default:
            break;
    }
}

// ---- packet parser ----

void DropVideo(stru_MD_CLOUD_STREAM_TASK *s) {
    // Gives up the frame being put together. Its buffer is memory reserved in the cache of
    // iCurCam, so it is cancelled there and not freed. Packets that still arrive for that frame
    // find pucVFrame null and are skipped.
    if (s->pucVFrame != nullptr && s->iCurCam >= 0) Md_VideoPlayCancelFrameBuff(s->apstruVideo[s->iCurCam]);
    s->pucVFrame = nullptr;
    s->uiVGot = 0;
}

// Same for audio, which has a single cache and so needs no camera number.
void DropAudio(stru_MD_CLOUD_STREAM_TASK *s) {
    if (s->pucAFrame != nullptr) Md_AudioPlayCancelFrameBuff(s->pstruAudio);
    s->pucAFrame = nullptr;
    s->uiAGot = 0;
}

// Reads four bytes, highest first: 00 00 10 00 is 4096. The caller must have made sure that four
// bytes are there. The cast keeps the top byte from being shifted into the sign bit of an int.
uint32_t Be32(const uint8_t *p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

// Handles a change of stream parameters in mid-stream: the new values go into the play caches as
// MD_NODE_STREAMINF nodes, next to the frames they concern. Text that doesn't parse is ignored.
void StreamInfo(stru_MD_CLOUD_STREAM_TASK *s, const uint8_t *p, uint32_t n) {
    ST_KESTA_JSON *j = Kesta_Json_ParseWithLength(reinterpret_cast<const char *>(p), n);
    if (j == nullptr) return;
    auto put = [s](const ST_KESTA_JSON *d) {
        int32_t cam = 0;
        stru_MD_STREAM_INF inf;
        // True means "carry on", and is also the result for a camera that is unknown or has no
        // cache. False comes only when a cache gives no buffer, and then ends the rest of the
        // update, audio included.
        if (Md_ParseVideoDesJson(d, &cam, &inf) != 0 || cam < 0 || cam >= MD_CLOUD_CAMS) return true;
        stru_MD_VPLAY_WRITE_HANDLE *h = s->apstruVideo[cam];
        if (h == nullptr) return true;
        // An open frame holds a reservation in the same cache, so it is cancelled before another
        // buffer is asked for.
        if (s->iCurCam == cam) DropVideo(s);
        uint8_t *b = Md_VideoPlayGetFrameBuff(h, sizeof(inf));
        if (b == nullptr) return false;
        std::memcpy(b, &inf, sizeof(inf));
        Md_VideoPlaySetFrameInfo(h, sizeof(inf), MD_FRAME_KEY, 0, MD_NODE_STREAMINF);
        return true;
    };
    bool bGoOn = true;
    // VideoArray describes several cameras; without it a single VideoParam is used.
    const ST_KESTA_JSON *arr = Kesta_Json_GetObjectItem(j, "VideoArray");
    if (arr != nullptr) {
        for (int i = 0; bGoOn && i < Kesta_Json_GetArraySize(arr); ++i) bGoOn = put(Kesta_Json_GetArrayItem(arr, i));
    } else if (const ST_KESTA_JSON *v = Kesta_Json_GetObjectItem(j, "VideoParam")) {
        bGoOn = put(v);
    }
    stru_NQ_AUDIO_PARAM a;
    if (bGoOn && s->pstruAudio != nullptr &&
        Md_ParseAudioDesJson(Kesta_Json_GetObjectItem(j, "AudioParam"), &a) == 0) {
        DropAudio(s);
        uint8_t *b = Md_AudioPlayGetFrameBuff(s->pstruAudio, sizeof(a));
        if (b != nullptr) {
            std::memcpy(b, &a, sizeof(a));
            Md_AudioPlaySetFrameInfo(s->pstruAudio, sizeof(a), 0, MD_NODE_STREAMINF);
        }
    }
    Kesta_Json_Delete(j);
}

}  // namespace

// Takes one packet from p and returns how many bytes it used up. A packet is '$', a type, a
// two-byte length L with the high byte first, then L bytes: 00 64 means L = 100 and 104 bytes in
// all. The result 0 uses nothing and asks the caller to come again with the same bytes, either
// because the packet is incomplete or because a play cache has no room. The result never exceeds
// n, so callers can add it up unchecked.
uint32_t Md_Cloud_ParseData(stru_MD_CLOUD_STREAM_TASK *s, const uint8_t *p, uint32_t n) {
    if (n < 4) return 0;
    // Out of step with the packets: move on a single byte, so that the next '$' can't be jumped
    // over.
    if (p[0] != '$') return 1;
    const uint32_t L = (static_cast<uint32_t>(p[2]) << 8) | p[3];
    // Tested before the wait for the full packet; a broken length would otherwise keep the parser
    // waiting for bytes that don't belong to it.
    if (L > MD_CLOUD_MAX_PKT) return 4;
    if (n < L + 4) return 0;
    const uint32_t total = L + 4;
    const uint8_t type = p[1];
    // Bit 8 marks the first packet of a frame, bit 4 the last, and for video the upper half is the
    // frame type, where nonzero means a key frame. 0x1C is thus a whole key frame of type 1 in one
    // packet.
    const uint8_t flags = total > 4 ? p[4] : 0;
    // Media packets have eight bytes before their payload; a shorter one is passed over as a
    // whole.
    if ((type == 1 || type == 50 || type == 2 || type == 64) && total < 8) return total;
    if (type == 1 || type == 50) {
        const uint32_t cam = p[5];
        if (cam >= MD_CLOUD_CAMS || s->apstruVideo[cam] == nullptr) return total;  // no cache of that camera
        uint32_t off = 8;
        if (flags & 8) {
            // A first packet carries eight more bytes, the frame length and the time stamp, so its
            // payload starts at 16.
            if (total < 16) return total;
            // A new frame begins although the last one never ended. The old one is dropped even if
            // the new one is then skipped, so that later packets can't be added to the wrong
            // frame.
            if (s->pucVFrame != nullptr) DropVideo(s);
            const uint32_t flen = Be32(p + 8);
            const uint32_t ts = Be32(p + 12);
            off = 16;
            if (s->aucNeedKey[cam]) {
                // Only this packet is passed over here; the rest of the frame falls out below
                // because no frame is open.
                if ((flags >> 4) == 0) return total;
                s->aucNeedKey[cam] = 0;
            }
            uint8_t *b = Md_VideoPlayGetFrameBuff(s->apstruVideo[cam], flen);
            if (b == nullptr) {
                // The cache is full: hold the parser on this packet (it is parsed again, as a key frame again).
                if ((flags >> 4) != 0) s->aucNeedKey[cam] = 1;
                return 0;
            }
            s->pucVFrame = b;
            s->uiVLen = flen;
            s->uiVGot = 0;
            s->uiVTs = ts;
            s->uiVFrameType = flags >> 4;
            s->iCurCam = static_cast<int32_t>(cam);
        }
        // The rest of a frame that was skipped or dropped, or a packet of another camera than the
        // open frame's. It can't be placed, so it is passed over.
        if (s->pucVFrame == nullptr || s->iCurCam != static_cast<int32_t>(cam)) {
            if ((g_pool.uiPktErr++ % 35) == 0) CL_LOG(QUIL_LOG_INFO, "video recv man err need I frame Flag %u", flags);
            return total;
        }
        // For packets of 104 bytes, a first one brings 104 - 16 = 88 and a following one 104 - 8 =
        // 96. A frame of 184 bytes is complete after these two.
        const uint32_t pay = total - off;
        // The frame length and the payload come from the object: an append never passes the reservation.
        if (s->uiVGot + pay > s->uiVLen) {
            CL_LOG(QUIL_LOG_ERR, "video framelen %u recv len %u", s->uiVLen, s->uiVGot + pay);
            DropVideo(s);
            // The frames after a lost one may refer to it, so this camera waits for its next key
            // frame.
            s->aucNeedKey[cam] = 1;
            return total;
        }
        std::memcpy(s->pucVFrame + s->uiVGot, p + off, pay);
        s->uiVGot += pay;
        if (flags & 4) {
            // A frame is handed over only if exactly the announced number of bytes has come; a
            // short one is dropped like an overlong one.
            if (s->uiVGot == s->uiVLen) {
                Md_VideoPlaySetFrameInfo(s->apstruVideo[cam], s->uiVLen, static_cast<uint8_t>(s->uiVFrameType),
                                         s->uiVTs, MD_NODE_FRAME);
                // The cache has the frame now. The pointer is cleared without a cancel, or the
                // next DropVideo would cancel a buffer already handed over.
                s->pucVFrame = nullptr;
                s->uiVGot = 0;
            } else {
                CL_LOG(QUIL_LOG_ERR, "video framelen %u recv len %u", s->uiVLen, s->uiVGot);
                DropVideo(s);
                s->aucNeedKey[cam] = 1;
            }
        }
        return total;
    }
    // Audio follows the same pattern, but without cameras and without waiting for key frames:
    // after a dropped frame the next first packet simply starts afresh.
    if (type == 2 || type == 64) {
        if (s->pstruAudio == nullptr) return total;
        uint32_t off = 8;
        if (flags & 8) {
            if (total < 16) return total;
            DropAudio(s);
            const uint32_t flen = Be32(p + 8);
            uint8_t *b = Md_AudioPlayGetFrameBuff(s->pstruAudio, flen);
            // No room: the packet is kept and parsed again later. Nothing of the new frame has
            // been recorded yet, so the second try runs the same way.
            if (b == nullptr) return 0;
            s->pucAFrame = b;
            s->uiALen = flen;
            s->uiAGot = 0;
            s->uiATs = Be32(p + 12);
            off = 16;
        }
        if (s->pucAFrame == nullptr) {
            if ((g_pool.uiPktErr++ % 35) == 0) CL_LOG(QUIL_LOG_INFO, "audio recv man err");
            return total;
        }
        const uint32_t pay = total - off;
        if (s->uiAGot + pay > s->uiALen) {
            CL_LOG(QUIL_LOG_ERR, "audio framelen %u recv len %u", s->uiALen, s->uiAGot + pay);
            DropAudio(s);
            return total;
        }
        std::memcpy(s->pucAFrame + s->uiAGot, p + off, pay);
        s->uiAGot += pay;
        if (flags & 4) {
            if (s->uiAGot == s->uiALen) {
                Md_AudioPlaySetFrameInfo(s->pstruAudio, s->uiALen, s->uiATs, MD_NODE_FRAME);
                s->pucAFrame = nullptr;
                s->uiAGot = 0;
            } else {
                CL_LOG(QUIL_LOG_ERR, "audio framelen %u recv len %u", s->uiALen, s->uiAGot);
                DropAudio(s);
            }
        }
        return total;
    }
    // Stream parameters as JSON text behind the eight header bytes. The packet counts as used
    // whether or not the text could be applied.
    if (type == 6) {
        if (total > 8) StreamInfo(s, p + 8, total - 8);
        return total;
    }
    // Unknown type: step over the marker and the type byte, and let the next calls search for
    // another '$'.
    return 2;
}

// ---- descriptor ----

void Md_Cloud_FreeDes(stru_MD_CLOUD_SLICE_DES *d) {
    // Leaves null pointers and a count of 0, so a second call does no harm and Position finds no
    // entries. The record must have been zeroed or filled before the first call.
    std::free(d->puiIndexP);
    std::free(d->piIndexT);
    d->puiIndexP = nullptr;
    d->piIndexT = nullptr;
    d->uiIndexCount = 0;
}

namespace {
// The default stands in for a missing field and for one of another type: a number sent as text is
// not converted.
int Int(const ST_KESTA_JSON *o, const char *k, int iDef) {
    const ST_KESTA_JSON *i = Kesta_Json_GetObjectItem(o, k);
    int t = Kesta_Json_GetType(i);
    if (t != 3 /* number */) return iDef;
    int v = iDef;
    Kesta_Json_GetInteger(i, &v);
    return v;
}
double Dbl(const ST_KESTA_JSON *o, const char *k) {
    const ST_KESTA_JSON *i = Kesta_Json_GetObjectItem(o, k);
    double v = 0;
    if (Kesta_Json_GetType(i) == 3) Kesta_Json_GetDouble(i, &v);
    return v;
}
}  // namespace

// Fills d from the descriptor text. What d held is freed first, so d must not be uninitialised
// memory. It returns -1 only if the text is not a JSON object, and d is then left zeroed; missing
// fields merely get their defaults.
int Md_Cloud_ParseDes(const char *pcText, uint32_t uiLen, int iOld, stru_MD_CLOUD_SLICE_DES *d) {
    Md_Cloud_FreeDes(d);
    std::memset(d, 0, sizeof(*d));
    ST_KESTA_JSON *j = Kesta_Json_ParseWithLength(pcText, uiLen);
    if (j == nullptr || Kesta_Json_GetType(j) != 6) {
        Kesta_Json_Delete(j);
        return -1;
    }
    d->iSs = Int(j, "ss", 0);
    // Despite its name this is used as the length of the object in bytes: InitStep and GetUrlStep
    // take it as the end of the range.
    d->uiMs = static_cast<uint32_t>(Int(j, "ms", 0));
    // A position or index time outside the 32-bit range (or not a number) from the platform is cut to it, never
    // converted as is.
    auto pos = [](double v) -> int32_t {
        // NaN is the one value that differs from itself. The bounds are tested before the cast,
        // because converting a double outside the range of int32_t is undefined; 3000000000
        // becomes 2147483647.
        if (!(v == v)) return 0;
        if (v >= 2147483647.0) return INT32_MAX;
        if (v <= -2147483648.0) return INT32_MIN;
        return static_cast<int32_t>(v);
    };
    d->iSp = pos(Dbl(j, "sp"));
    d->iEp = pos(Dbl(j, "ep"));
    int at = Int(j, "at", 4);
    // Old devices write 3 for what this code otherwise knows as type 2.
    if (at == 3 && iOld) at = 2;
    d->struAudio.uiEncType = static_cast<uint32_t>(at);
    d->struAudio.uiChannel = static_cast<uint32_t>(Int(j, "ch", 1));
    d->struAudio.uiDepth = static_cast<uint32_t>(Int(j, "dp", 16));
    d->struAudio.uiSampleRate = static_cast<uint32_t>(Int(j, "smp", 8000));
    const ST_KESTA_JSON *cams = Kesta_Json_GetObjectItem(j, "CamDes");
    // Without CamDes the top object itself describes the only camera, and camid falls back to 0.
    const int n = cams != nullptr ? Kesta_Json_GetArraySize(cams) : 1;
    for (int i = 0; i < n; ++i) {
        const ST_KESTA_JSON *c = cams != nullptr ? Kesta_Json_GetArrayItem(cams, i) : j;
        const int id = Int(c, "camid", 0);
        if (id < 0 || id >= MD_CLOUD_CAMS) continue;  // eight cameras at most
        stru_MD_STREAM_INF &e = d->astruCam[id];
        e.struVideo.uiEncType = static_cast<uint32_t>(Int(c, "vt", 2));
        e.struVideo.uiWidth = static_cast<uint32_t>(Int(c, "w", 640));
        e.struVideo.uiHeight = static_cast<uint32_t>(Int(c, "h", 480));
        int f = Int(c, "f", 16), iv = Int(c, "i", 100);
        // A rate or interval of 0 is treated like a missing one: f = 0 gives 16, i = 0 gives 100.
        e.struVideo.uiFrameRate = static_cast<uint32_t>(f == 0 ? 16 : f);
        e.struVideo.uiInterval = static_cast<uint32_t>(iv == 0 ? 100 : iv);
        e.uiLensType = static_cast<uint32_t>(Int(c, "lt", 0));
        e.struCircle.uiRadius = static_cast<uint32_t>(Int(c, "r", 0));
        e.struCircle.dAngle = Dbl(c, "a");
        e.struCircle.uiC1X = static_cast<uint32_t>(Int(c, "cx1", 0));
        e.struCircle.uiC1Y = static_cast<uint32_t>(Int(c, "cy1", 0));
        e.struCircle.uiC2X = static_cast<uint32_t>(Int(c, "cx2", 0));
        e.struCircle.uiC2Y = static_cast<uint32_t>(Int(c, "cy2", 0));
        e.struDistortion.dFx = Dbl(c, "fx");
        e.struDistortion.dFy = Dbl(c, "fy");
        e.struDistortion.dFa = Dbl(c, "fa");
        e.struDistortion.dFb = Dbl(c, "fb");
        e.struDistortion.dScale = Dbl(c, "scale");
        // One bit per camera described: cameras 0 and 2 give 5.
        d->uiCamMask |= 1u << id;
    }
    const ST_KESTA_JSON *idx = Kesta_Json_GetObjectItem(j, "index");
    const int m = Kesta_Json_GetArraySize(idx);
    if (m > 0) {
        d->puiIndexP = static_cast<uint32_t *>(std::calloc(static_cast<size_t>(m), sizeof(uint32_t)));
        d->piIndexT = static_cast<int32_t *>(std::calloc(static_cast<size_t>(m), sizeof(int32_t)));
        // If either array can't be had, the count stays 0 and play starts at the head of the
        // object. The array that was allocated remains in d and goes with Md_Cloud_FreeDes.
        if (d->puiIndexP != nullptr && d->piIndexT != nullptr) {
            for (int i = 0; i < m; ++i) {
                const ST_KESTA_JSON *e = Kesta_Json_GetArrayItem(idx, i);
                d->puiIndexP[i] = static_cast<uint32_t>(Int(e, "p", 0));
                d->piIndexT[i] = pos(Dbl(e, "t"));
            }
            d->uiIndexCount = static_cast<uint32_t>(m);
        }
    }
    d->iEncType = Int(Kesta_Json_GetObjectItem(j, "EncInfo"), "EncType", 0);
    Kesta_Json_Delete(j);
    return 0;
}

// Answer to the 3618 request: stores the descriptor as .des and leaves path, host and signature in
// the session for ConnectStep. It owns pstruMsg and deletes it on both ways out. The pool lock is
// held throughout, so the session can't be released meanwhile. iCode is only logged; success is
// judged by the fields themselves.
int Md_Cloud_RecvSliceDesRspData(uint32_t uiSeqId, ST_KESTA_JSON *pstruMsg) {
    int iCode = 0;
    Kesta_Json_GetIntegerEx(Kesta_Json_GetObjectItem(pstruMsg, "CODE"), &iCode);
    ST_KESTA_JSON *b = Kesta_Json_GetObjectItem(pstruMsg, "BODY");
    Md_Cloud_Lock();
    stru_MD_CLOUD_STREAM_TASK *s = Find(uiSeqId);
    // Late and repeated answers end here, as do those for a session that has gone: only URL_ASKED
    // is waiting for one.
    if (s == nullptr || b == nullptr || s->iUrlState != URL_ASKED) {
        Md_Cloud_UnLock();
        Kesta_Json_Delete(pstruMsg);
        return 0;
    }
    CL_LOG(QUIL_LOG_INFO, "session %u recv des code %d", uiSeqId, iCode);
    // The descriptor as the platform sent it, with EncInfo but never its key or load.
    const ST_KESTA_JSON *des = Kesta_Json_GetObjectItem(b, "Description");
    const char *pcDes = nullptr;
    ST_KESTA_JSON *obj = nullptr;
    // The description comes either as text that holds JSON or as an object. The object is printed
    // and parsed again to get a separate copy, which can be changed and deleted without touching
    // the message.
    if (Kesta_Json_GetString(des, &pcDes) == 0) {
        obj = Kesta_Json_ParseWithLength(pcDes, std::strlen(pcDes));
    } else if (Kesta_Json_GetType(des) == 6) {
        char *pc = Kesta_Json_Print(des);
        if (pc != nullptr) obj = Kesta_Json_Parse(pc);
        Kesta_Json_DePrint(pc);
    }
    std::string path;
    if (obj != nullptr && Kesta_Json_GetType(obj) == 6 && DesPath(s, s->acFileId, &path)) {
        const ST_KESTA_JSON *enc = Kesta_Json_GetObjectItem(b, "EncInfo");
        if (enc != nullptr) {
            ST_KESTA_JSON *e = Kesta_Json_CreateObject();
            for (const ST_KESTA_JSON *c = Kesta_Json_GetChild(enc); c != nullptr; c = Kesta_Json_GetNext(c)) {
                const char *name = nullptr;
                Kesta_Json_GetName(c, &name);
                // The names are compared without regard to case, so other spellings of the two are
                // left out as well.
                if (name == nullptr || strcasecmp(name, "EncKey") == 0 || strcasecmp(name, "EncLoad") == 0) continue;
                int v = 0;
                const char *t = nullptr;
                // Only strings and whole numbers are carried over; a nested value inside EncInfo
                // is left out.
                if (Kesta_Json_GetString(c, &t) == 0) {
                    Kesta_Json_AddItemToObject(e, name, Kesta_Json_CreateString(t));
                } else if (Kesta_Json_GetInteger(c, &v) == 0) {
                    Kesta_Json_AddItemToObject(e, name, Kesta_Json_CreateNumber(v));
                }
            }
            // Removed first, so that the stored object does not end up with two members of this
            // name.
            Kesta_Json_DeleteItemFromObject(obj, "EncInfo");
            Kesta_Json_AddItemToObject(obj, "EncInfo", e);
        }
        char *pc = Kesta_Json_Print(obj);
        if (pc != nullptr) {
            char acCache[512];
            CacheDir(acCache, sizeof(acCache));
            std::string dir = std::string(acCache) + "/cloud";
            // The directories are made from the top down, one level at a time, because each needs
            // its parent.
            Quil_DirMake(dir.c_str(), 511);
            dir += std::string("/") + s->acDid;
            Quil_DirMake(dir.c_str(), 511);
            dir += std::string("/") + s->acDay;
            Quil_DirMake(dir.c_str(), 511);
            CL_LOG(QUIL_LOG_INFO, "file %s.des start saving locally", s->acFileId);
            // The closing zero is written too; GetDes finds the end of the text by it.
            Quil_FileSave(path.c_str(), pc, static_cast<uint32_t>(std::strlen(pc) + 1));
            Kesta_Json_DePrint(pc);
        }
    }
    Kesta_Json_Delete(obj);
    const ST_KESTA_JSON *data = Kesta_Json_GetObjectItem(b, "Data");
    // Missing fields stay empty strings, so the tests below need no null checks. The texts are
    // used and copied before the message is deleted.
    const char *pcPath = "", *pcHost = "", *pcSha = "", *pcAuth = "", *pcDate = "";
    Kesta_Json_GetString(Kesta_Json_GetObjectItem(data, "Path"), &pcPath);
    Kesta_Json_GetString(Kesta_Json_GetObjectItem(data, "Host"), &pcHost);
    Kesta_Json_GetString(Kesta_Json_GetObjectItem(data, "x-amz-content-sha256"), &pcSha);
    Kesta_Json_GetString(Kesta_Json_GetObjectItem(data, "Authorization"), &pcAuth);
    Kesta_Json_GetString(Kesta_Json_GetObjectItem(data, "X-Amz-Date"), &pcDate);
    std::free(s->pcPath);
    std::free(s->pcHost);
    std::free(s->pcSign);
    s->pcPath = s->pcHost = s->pcSign = nullptr;
    // One of the three fields is enough to call the request signed. If no signature block can then
    // be built, the answer counts as failed and no unsigned request is sent in its place.
    bool bSigned = pcSha[0] != 0 || pcAuth[0] != 0 || pcDate[0] != 0;
    if (bSigned) s->pcSign = Md_Cloud_SignBlock(pcSha, pcDate, pcAuth);
    // Values that would change the request line or add header lines are refused.
    if (Md_Cloud_SafeText(pcHost) && Quil_IdCheck(QUIL_ID_URLPATH, pcPath) == 0 && (!bSigned || s->pcSign)) {
        s->pcPath = Quil_StrCpyAlloc(pcPath);
        s->pcHost = Quil_StrCpyAlloc(pcHost);
        s->iUrlState = URL_HOST;
    } else {
        s->iUrlState = URL_FAILED;
    }
    CL_LOG(QUIL_LOG_INFO, "session %u get url host %s", uiSeqId, s->iUrlState == URL_HOST ? pcHost : "");
    Md_Cloud_UnLock();
    Kesta_Json_Delete(pstruMsg);
    return 0;
}

// ---- connect (cloud_block), run, change, close ----

namespace {

// Runs from BlockPass while a session is in CS_CONNECT. One call starts the connection, and the
// call that finds it established sends the request and moves the session to CS_RUN.
void ConnectStep(stru_MD_CLOUD_STREAM_TASK *s) {
    stru_MD_CLOUD_CONN *c = &s->struConn;
    const bool bPs = s->uiKind != MD_CLOUD_KIND_SLICE;
    if (!bPs && s->pcPath == nullptr) return;
    if (c->ucConnState == CONN_IDLE) {
        Md_Cloud_ConnectServer(c, bPs ? s->pcHost : s->pcHost, static_cast<int>(s->uiPlain));
        CL_LOG(QUIL_LOG_INFO, "stream session %u start connect aws host %s port %u", s->uiSessionId, c->acHost,
               c->usPort);
        // A connection that is established at once goes on to the request in the same call;
        // otherwise a later pass looks again.
        if (c->ucConnState != CONN_CONNECTED) return;
    }
    if (c->ucConnState == CONN_FAILED) {
        Md_Cloud_ConnClose(c);
        c->uiAttempt += 1;
        return;
    }
    if (c->ucConnState != CONN_CONNECTED) return;
    char req[1500];
    const char *pcHost = s->pcHost;
    if (!bPs) {
        if (s->pcSign != nullptr) {
            // An HTTP range includes its last byte, hence the - 1: from 600000 to an end of
            // 1000000 the header says 600000-999999, which is 400000 bytes, just as many as
            // uiToRecv.
            std::snprintf(req, sizeof(req), "GET /%s HTTP/1.1\r\nHost: %s\r\n%s\r\nRange: bytes=%u-%u\r\n\r\n",
                          s->pcPath, pcHost, s->pcSign, c->uiRangeStart, c->uiRangeEnd - 1);
        } else {
            std::snprintf(req, sizeof(req), "GET /%s HTTP/1.1\r\nHost: %s\r\nRange: bytes=%u-%u\r\n\r\n", s->pcPath,
                          pcHost, c->uiRangeStart, c->uiRangeEnd - 1);
        }
    } else {
        const char *path = s->pcPath != nullptr ? s->pcPath : "";
        // In this state the whole file is fetched, so no Range header is sent.
        if (s->uiCacheState == 1) {
            std::snprintf(req, sizeof(req), "GET /%s HTTP/1.1\r\nHost: %s\r\nConnection: keep-alive\r\n\r\n", path,
                          pcHost);
        } else {
            std::snprintf(req, sizeof(req),
                          "GET /%s HTTP/1.1\r\nHost: %s\r\nRange: bytes=%u-%u\r\nConnection: keep-alive\r\n\r\n", path,
                          pcHost, c->uiRangeStart, s->uiTotal - 1);
        }
    }
    // Until the request has gone out the session stays in CS_CONNECT, and a later pass comes back
    // here.
    if (Md_Cloud_SendReqMsg(c, req, static_cast<int>(s->uiPlain)) != 0) return;
    if (!bPs) {
        // A slice's path and signature serve for one request; the next slice gets its own through
        // GetUrlStep.
        std::free(s->pcPath);
        std::free(s->pcSign);
        s->pcPath = s->pcSign = nullptr;
    }
    s->iUrlState = URL_NONE;
    // The reply begins with an HTTP header, which RecvPrivate has to strip before it parses
    // packets.
    c->ucHeader = 0;
    c->uiAttempt += 1;
    // The connection itself stays in use for the reply. Idle here only means that the next
    // ConnectStep starts a new one.
    c->ucConnState = CONN_IDLE;
    // Keeps the unparsed tail of the previous slice at the front of the buffer, with the reply to
    // follow right behind it.
    s->uiBufLen = s->uiCarry;
    Md_Cloud_Lock();
    // The state may have been changed by another thread since the pass began, so it is checked
    // again under the lock.
    if (Md_Cloud_State(s) == CS_CONNECT) Md_Cloud_SetState(s, CS_RUN);
    Md_Cloud_UnLock();
    char acUrl[600];
    std::snprintf(acUrl, sizeof(acUrl), "https://%s/%s", c->acHost, bPs ? (s->pcPath ? s->pcPath : "") : "");
    char acLog[600];
    Quil_LogUrl(acUrl, acLog, sizeof(acLog));
    CL_LOG(QUIL_LOG_INFO, "stream session %u connected now data len %u http head %s", s->uiSessionId, c->uiToRecv,
           acLog);
}

// Reads the reply into aucBuf and parses what has come. The first uiCarry bytes of the buffer are
// the tail of the previous slice; the new reply starts behind them. Returns the body bytes
// received, -1 on an error, or -101 once the object has come and been parsed.
int RecvPrivate(stru_MD_CLOUD_STREAM_TASK *s, std::vector<std::pair<int, int>> *rep) {
    stru_MD_CLOUD_CONN *c = &s->struConn;
    int iGot = 0;
    // The second condition lets the header be read even when no body bytes are expected.
    while (c->uiRecv < c->uiToRecv || c->ucHeader == 0) {
        if (s->uiBufLen >= MD_CLOUD_RECV_BUF) break;
        int n = Md_Cloud_ConnRead(c, s->aucBuf + s->uiBufLen, MD_CLOUD_RECV_BUF - s->uiBufLen, 0);
        if (n < 0) return -1;
        if (n == 0) break;
        const uint32_t before = s->uiBufLen;
        s->uiBufLen += static_cast<uint32_t>(n);
        if (c->ucHeader == 0) {
            // The header may arrive in pieces; 0 means its end has not come yet, and the loop
            // reads on.
            const uint32_t h = Md_Cloud_HttpHeadLen(s->aucBuf + s->uiCarry, s->uiBufLen - s->uiCarry);
            if (h == 0) {
                if (s->uiBufLen >= MD_CLOUD_RECV_BUF) return -1;  // a header that never ends
                continue;
            }
            const int code = Md_Cloud_HttpStatus(s->aucBuf + s->uiCarry, h);
            if (code < 200 || code > 299) {
                if (s->iFirstPending) {
                    s->iFirstPending = 0;
                    rep->push_back({1, -1});
                }
                CL_LOG(QUIL_LOG_ERR, "session %u recv http code %d", s->uiSessionId, code);
                return -1;
            }
            // With 100 bytes carried over, 1600 in the buffer and a header of 500, the body is
            // 1000 bytes. It moves to place 100 and the fill becomes 1100.
            const uint32_t body = s->uiBufLen - s->uiCarry - h;
            // Closing the gap puts the body directly behind the tail, so a packet split between
            // two slices is parsed as one. The ranges may overlap, hence memmove.
            std::memmove(s->aucBuf + s->uiCarry, s->aucBuf + s->uiCarry + h, body);
            // The copy on disk gets body bytes only: no header, and no tail of the slice before.
            if (s->hCache != nullptr && body > 0) Quil_FileWrite(s->hCache, s->aucBuf + s->uiCarry, body);
            s->uiBufLen = s->uiCarry + body;
            c->uiRecv += body;
            c->ucHeader = 1;
            iGot += static_cast<int>(body);
            CL_LOG(QUIL_LOG_INFO, "session %u connect aws ok", s->uiSessionId);
            if (s->iFirstPending) {
                s->iFirstPending = 0;
                rep->push_back({1, 0});
            }
        } else {
            if (s->hCache != nullptr) Quil_FileWrite(s->hCache, s->aucBuf + before, static_cast<uint32_t>(n));
            c->uiRecv += static_cast<uint32_t>(n);
            iGot += n;
        }
    }
    // Header bytes must not reach the packet parser.
    if (c->ucHeader == 0) return 0;
    uint32_t used = 0;
    while (used < s->uiBufLen) {
        uint32_t k = Md_Cloud_ParseData(s, s->aucBuf + used, s->uiBufLen - used);
        // When a play cache has no room the remaining bytes stay in the buffer. Once that is full,
        // reading stops as well, so the download is slowed to the pace of play.
        if (k == 0) break;
        used += k;
    }
    std::memmove(s->aucBuf, s->aucBuf + used, s->uiBufLen - used);
    s->uiBufLen -= used;
    // From here on the tail and the body are one run of bytes.
    s->uiCarry = 0;
    // A long rest means that packets are still waiting for room in the caches, so the slice isn't
    // finished yet. A short rest goes along to the next slice as its tail.
    if (c->uiRecv >= c->uiToRecv && s->uiBufLen < 2048) return -101;
    return iGot;
}

int RecvFile(stru_MD_CLOUD_STREAM_TASK *s) {
    if (s->hCache == nullptr) return -101;
    int n = 0;
    // Reads only as much as the buffer has room for; a read error is treated like having read
    // nothing.
    if (s->uiBufLen < MD_CLOUD_RECV_BUF) {
        n = Quil_FileRead(s->hCache, s->aucBuf + s->uiBufLen, MD_CLOUD_RECV_BUF - s->uiBufLen);
        if (n < 0) n = 0;
        s->uiBufLen += static_cast<uint32_t>(n);
    }
    uint32_t used = 0;
    while (used < s->uiBufLen) {
        uint32_t k = Md_Cloud_ParseData(s, s->aucBuf + used, s->uiBufLen - used);
        if (k == 0) break;
        used += k;
    }
    std::memmove(s->aucBuf, s->aucBuf + used, s->uiBufLen - used);
    s->uiBufLen -= used;
    if (n == 0 && used == 0) {
        CL_LOG(QUIL_LOG_INFO, "read file len %u need read len %u", s->uiBufLen, s->struDes.uiMs);
        return -101;
    }
    // If nothing was read but packets were parsed, their size is returned, which tells the caller
    // that play is still moving.
    return n > 0 ? n : static_cast<int>(used);
}

// Moves the session to the slice that follows in its list. 0 means it starts over in CS_INIT with
// that slice; -1 means there is none to go on with, and RunStep ends the session.
int ChangeSlice(stru_MD_CLOUD_STREAM_TASK *s) {
    if (s->pstruSliceList == nullptr || s->pstruSlice == nullptr) return -1;
    // The links between slices belong to the index, so they are followed under its lock.
    Md_Cloud_IndexLock();
    stru_QUIL_LIST_NODE *nx = s->pstruSlice->struNode.pstruNext;
    stru_MD_CLOUD_SLICE_NODE *next =
        nx != nullptr && nx->pstruList == s->pstruSliceList ? static_cast<stru_MD_CLOUD_SLICE_NODE *>(nx->pvOwner)
                                                           : nullptr;
    if (next == nullptr) {
        Md_Cloud_IndexUnLock();
        return -1;
    }
    Md_Cloud_ConnClose(&s->struConn);
    if (s->hCache != nullptr) Quil_FileClose(s->hCache);
    s->hCache = nullptr;
    // Going from a fixed slice to a normal one starts again at turn 1, so that InitStep looks up
    // the position and makes any missing caches instead of just following on.
    if (s->pstruSlice->uiFixed != 0 && next->uiFixed == 0) {
        s->iTurn = 1;
        CL_LOG(QUIL_LOG_INFO, "session %u cloud slice fix switch to normal", s->uiSessionId);
    } else {
        s->iTurn += 1;
    }
    const int64_t gap = Md_Cloud_TextToTime(next->struRec.StartTime) - Md_Cloud_TextToTime(s->pstruSlice->struRec.EndTime);
    // The gap is in seconds. After an end at 10:00:30 a start at 10:00:34 still follows on, while
    // 10:00:35 ends play; with uiGapSel 1 up to 15 seconds are allowed.
    if (gap > (s->uiGapSel == 1 ? 15 : 4)) {
        Md_Cloud_IndexUnLock();
        return -1;
    }
    // A packet can run across the border between two slices, so its first part is kept for
    // RecvPrivate to join.
    s->uiCarry = s->uiBufLen;
    s->pstruSlice = next;
    // Position measures from this time; with the slice's own start it finds the beginning of the
    // new slice.
    if (s->iTurn == 1) Copy(s->acPlayTime, sizeof(s->acPlayTime), next->struRec.StartTime);
    Md_Cloud_FreeDes(&s->struDes);
    s->struConn.ucHeader = 0;
    s->iLocalRead = 0;
    Md_Cloud_SetState(s, CS_INIT);
    CL_LOG(QUIL_LOG_INFO, "session %u switch to play slice fid %s", s->uiSessionId, next->struRec.FileID);
    Md_Cloud_IndexUnLock();
    return 0;
}

// One step of a playing session: seek, pause, then a read from file or network according to kind.
// A result of 0 or more means play goes on; a negative one that isn't handled here ends it.
int RunStep(stru_MD_CLOUD_STREAM_TASK *s, std::vector<std::pair<int, int>> *rep) {
    const bool bSeek = s->iSeekReq != 0;
    if (bSeek) {
        if (s->uiKind == MD_CLOUD_KIND_SLICE) {
            // A slice session can't seek, so the request is dropped.
            s->iSeekReq = 0;
        } else if (Md_Cloud_ProcSeekPsStatus(s) == 1) {
            // The request is cleared once the seek is done, and only then is it reported, with
            // code 9.
            if (s->iSeekReq == 0) rep->push_back({9, 0});
            return 0;
        }
        // else the index tail is still arriving: receive it
    }
    if (s->iPause != 0 && !bSeek) {
        // A paused session skips 40 passes and does its work in the 41st, so its source is still
        // read, but slowly.
        if (++s->uiPauseCnt <= 40) return 0;
        s->uiPauseCnt = 0;
    }
    int r;
    if (s->iLocalRead != 0 && s->uiKind == MD_CLOUD_KIND_SLICE) {
        r = RecvFile(s);
    } else if (s->iLocalRead != 0) {
        int iFirst = 0;
        r = Md_Cloud_PlayPsFile(s, &iFirst);
        if (iFirst != 0) rep->push_back({1, iFirst > 0 ? 0 : -1});
    } else if (s->uiKind == MD_CLOUD_KIND_SLICE) {
        r = RecvPrivate(s, rep);
    } else {
        r = Md_Cloud_RecvPsDataFromNet(s);
        if (r == -102) {
            // A redirect: the session starts again at the new URL.
            return 0;
        }
    }
    if (r >= 0) return r;
    if (r == -101 && s->uiKind == MD_CLOUD_KIND_SLICE) {
        // Must come before ChangeSlice: that one moves pstruSlice on, and the copy takes its name
        // from the slice just finished.
        FinishCopy(s, true);
        if (ChangeSlice(s) == 0) return 0;
    }
    if (s->uiKind != MD_CLOUD_KIND_SLICE && r == -101 && (s->iLocalRead != 0 || s->uiKind == MD_CLOUD_KIND_PS_CACHE)) {
        // A PS file being played, and a cached PS file, stay open for seeks and the close: a whole download is then
        // played from the file, and a played-out file is told once.
        if (s->iLocalRead != 0) {
            rep->push_back({3, 0});
        } else {
            s->iLocalRead = 1;
        }
        return 0;
    }
    FinishCopy(s, false);
    CL_LOG(QUIL_LOG_INFO, "session %u play over wait close", s->uiSessionId);
    Md_Cloud_SetState(s, CS_OVER);
    // An open failure is told only if the first answer is still due and the data did not simply
    // run out; all else counts as played out.
    if (s->uiKind == MD_CLOUD_KIND_SLICE && s->iFirstPending && r != -101) {
        s->iFirstPending = 0;
        rep->push_back({1, -1});
    } else {
        rep->push_back({3, 0});
    }
    return r;
}

// Takes a session apart completely and frees its record. Only the thread whose turn the session's
// state makes it may call this: BlockPass in CS_CONNECT, UnblockPass otherwise.
void CloseStep(stru_MD_CLOUD_STREAM_TASK *s) {
    Md_Cloud_ClosePsFile(s);
    if (s->hCache != nullptr) Quil_FileClose(s->hCache);
    if (s->hReadBack != nullptr) Quil_FileClose(s->hReadBack);
    s->hCache = s->hReadBack = nullptr;
    Md_Cloud_ConnClose(&s->struConn);
    // Before the handles go: cancelling an open frame still uses them.
    DropVideo(s);
    DropAudio(s);
    if (s->pstruAudio != nullptr) MD_AudioPlayFreeMemBuff(s->pstruAudio);
    for (auto &v : s->apstruVideo) {
        if (v != nullptr) Md_VideoPlayDestroyWriteHandle(v);
        v = nullptr;
    }
    s->pstruAudio = nullptr;
    Tras_TakeRspCbNode(s->uiSessionId);
    CL_LOG(QUIL_LOG_INFO, "session %u close ok", s->uiSessionId);
    // Last, because it clears the record that all the steps above read from.
    Release(s);
}

}  // namespace

void Md_Cloud_Lock(void) { Quil_MutexLock(g_pool.hMutex); }
void Md_Cloud_UnLock(void) { Quil_MutexUnLock(g_pool.hMutex); }

int Md_Cloud_Stream_Init(void) {
    if (g_pool.bInit) return 0;
    // Recursive, so a thread that holds the lock can call a function that takes it again.
    if (Quil_MutexCreateRecursive(&g_pool.hMutex) != 0) return -1;
    g_pool.bInit = true;
    return 0;
}

// Works on the sessions without taking the pool lock, so both passes must have stopped before the
// call.
void Md_Cloud_Stream_Destroy(void) {
    if (!g_pool.bInit) return;
    for (auto &p : g_pool.tasks) {
        if (p->uiUsed != 0) CloseStep(p.get());
        // The record is freed by hand here, and release leaves the pointer empty, so that clear
        // does not free it a second time.
        std::free(p.release());
    }
    g_pool.tasks.clear();
    Quil_MutexDelete(g_pool.hMutex);
    g_pool.hMutex = nullptr;
    g_pool.bInit = false;
}

void Md_Cloud_Report(stru_MD_CLOUD_STREAM_TASK *s, int iCode, int iValue);

// Opens a slice session at a play time and returns its number, or 0 if the input is bad, no record
// can be had or no slice covers the time. It only prepares the record; the work starts when
// UnblockPass finds it in CS_INIT, and success or failure is reported from there.
uint32_t Md_Cloud_CreatStream(const char *pcDid, int32_t iChannel, uint32_t uiStream, const char *pcPlayTime,
                              uint32_t uiGapSel) {
    if (!g_pool.bInit || Quil_IdCheck(QUIL_ID_DEVICE, pcDid) != 0 || Md_Cloud_TextToTime(pcPlayTime) < 0) return 0;
    stru_MD_CLOUD_STREAM_TASK *s = Md_Cloud_TakeTask();
    if (s == nullptr) return 0;
    // Held until the list and the node are stored in the session, so that they can't go away
    // between the search and the storing.
    Md_Cloud_IndexLock();
    stru_QUIL_LIST *list = nullptr;
    stru_MD_CLOUD_SLICE_NODE *n = Md_Cloud_Slice_FindSliceNode(pcDid, iChannel, 0, pcPlayTime, &list);
    if (n == nullptr) {
        Md_Cloud_IndexUnLock();
        CL_LOG(QUIL_LOG_INFO, "Not found cloud slice: %s channel: %d", pcPlayTime, iChannel);
        Release(s);
        return 0;
    }
    Md_Cloud_Lock();
    s->uiKind = MD_CLOUD_KIND_SLICE;
    Copy(s->acDid, sizeof(s->acDid), pcDid);
    s->iChannel = iChannel;
    s->uiStream = uiStream;
    Copy(s->acPlayTime, sizeof(s->acPlayTime), pcPlayTime);
    // The size of 11 keeps ten characters, the date part: "2024-05-06 10:00:00" becomes
    // "2024-05-06".
    std::snprintf(s->acDay, 11, "%s", pcPlayTime);
    s->uiGapSel = uiGapSel;
    s->pstruSliceList = list;
    s->pstruSlice = n;
    s->iTurn = 1;
    s->iFirstPending = 1;
    Md_Cloud_SetState(s, CS_INIT);
    CL_LOG(QUIL_LOG_INFO,
           "creat cloud play task did %s channelNum %d sessionid %u play time %s,slice fid %s start %s duration %u",
           pcDid, iChannel, s->uiSessionId, pcPlayTime, n->struRec.FileID, n->struRec.StartTime, n->struRec.Duration);
    // Read while locked; after that the session may be closed and its record taken by another.
    const uint32_t id = s->uiSessionId;
    Md_Cloud_UnLock();
    Md_Cloud_IndexUnLock();
    return id;
}

namespace {
// Sets only the flag; InitStep and RunStep look at it in their next pass. Returns -1 for an
// unknown session.
int SetPause(uint32_t uiSessionId, int iPause) {
    Md_Cloud_Lock();
    stru_MD_CLOUD_STREAM_TASK *s = Find(uiSessionId);
    if (s != nullptr) {
        s->iPause = iPause;
        CL_LOG(QUIL_LOG_INFO, iPause ? "cloud session %u pause" : "cloud session %u resume", uiSessionId);
    }
    Md_Cloud_UnLock();
    return s != nullptr ? 0 : -1;
}
}  // namespace

int Md_Cloud_PauseStream(uint32_t uiSessionId) { return SetPause(uiSessionId, 1); }

int Md_Cloud_ResumeStream(uint32_t uiSessionId) { return SetPause(uiSessionId, 0); }

// Only asks for the close. The pass that owns the session carries it out later, so the caller must
// not expect the handles to be gone on return. A second request gets -1.
int Md_Cloud_CloseStream(uint32_t uiSessionId) {
    Md_Cloud_Lock();
    stru_MD_CLOUD_STREAM_TASK *s = Find(uiSessionId);
    int iRet = -1;
    if (s != nullptr && s->iCloseReq == 0) {
        s->iCloseReq = 1;
        iRet = 0;
    }
    Md_Cloud_UnLock();
    return iRet;
}

// For sessions other than slices. It also pauses the session: RunStep works in spite of the pause
// while the seek is pending, and afterwards play stands still until it is resumed.
int Md_Cloud_SeekStreamPs(uint32_t uiSessionId, uint32_t uiTimeMs) {
    Md_Cloud_Lock();
    stru_MD_CLOUD_STREAM_TASK *s = Find(uiSessionId);
    int iRet = -1;
    if (s != nullptr && s->iCloseReq == 0 && s->uiKind != MD_CLOUD_KIND_SLICE) {
        s->uiSeekTime = uiTimeMs;
        s->iPause = 1;
        s->iSeekReq = 1;
        // A connecting session belongs to BlockPass and keeps its state; others, even one that has
        // played out, go back to running.
        if (Md_Cloud_State(s) != CS_CONNECT) Md_Cloud_SetState(s, CS_RUN);
        CL_LOG(QUIL_LOG_INFO, "session %u seek to timestamp %u", uiSessionId, uiTimeMs);
        iRet = 0;
    }
    Md_Cloud_UnLock();
    return iRet;
}

// How far the key frame chosen by Position lies from the wanted time, in milliseconds, so 0 or
// below: -2000 means play starts two seconds early. An unknown session also gives 0.
int Md_Cloud_GetJustTime(uint32_t uiSessionId) {
    Md_Cloud_Lock();
    stru_MD_CLOUD_STREAM_TASK *s = Find(uiSessionId);
    int v = s != nullptr ? s->iJustTime : 0;
    Md_Cloud_UnLock();
    return v;
}

// To be called before a slice list goes away, so that no session keeps a pointer into it. The
// steps take a null slice as the end of play.
void Md_Cloud_DetachSliceList(stru_QUIL_LIST *pstruList) {
    Md_Cloud_Lock();
    for (auto &p : g_pool.tasks) {
        if (p->uiUsed != 0 && p->pstruSliceList == pstruList) {
            // The close goes through whichever thread owns the session now; its slices are gone from here on.
            p->iCloseReq = 1;
            p->pstruSliceList = nullptr;
            p->pstruSlice = nullptr;
        }
    }
    Md_Cloud_UnLock();
}

// Drives all sessions except the connecting ones, one step each. The lock is held only while the
// work is collected, so a slow step doesn't hold up other callers. Each step goes by the state
// noted then; a change it makes takes effect in the next pass. The result is that of the last
// RunStep, not a sum.
int Md_Cloud_Stream_UnblockPass(void) {
    if (!g_pool.bInit) return 0;
    int iLast = 0;
    std::vector<std::pair<stru_MD_CLOUD_STREAM_TASK *, uint32_t>> work;
    Md_Cloud_Lock();
    for (auto &p : g_pool.tasks) {
        if (p->uiUsed == 0) continue;
        if (p->iCloseReq != 0 && Md_Cloud_State(p.get()) != CS_CONNECT) Md_Cloud_SetState(p.get(), CS_CLOSE);
        work.emplace_back(p.get(), Md_Cloud_State(p.get()));
    }
    Md_Cloud_UnLock();
    for (auto &w : work) {
        stru_MD_CLOUD_STREAM_TASK *s = w.first;
        std::vector<std::pair<int, int>> rep;
        switch (w.second) {
            case CS_INIT:
                if (s->uiKind == MD_CLOUD_KIND_SLICE) {
                    InitStep(s, &rep);
                } else {
                    Md_Cloud_ProcStreamPsInitStatus(s);
                }
                break;
            case CS_GETURL:
                GetUrlStep(s, &rep);
                break;
            case CS_RUN:
                iLast = RunStep(s, &rep);
                break;
            case CS_CLOSE:
                CloseStep(s);
                // The record is already released, so nothing may be reported for it any more.
                continue;
            default:
                break;
        }
        for (auto &r : rep) Md_Cloud_Report(s, r.first, r.second);
    }
    return iLast;
}

// Looks after the sessions in CS_CONNECT, which UnblockPass leaves alone: it waits for their
// sockets, closes those that are to end and lets ConnectStep do the rest.
void Md_Cloud_Stream_BlockPass(QUIL_FDSET hSet) {
    if (!g_pool.bInit) return;
    Quil_InetFDZero(hSet);
    int iMax = -1;
    std::vector<stru_MD_CLOUD_STREAM_TASK *> work, closing;
    Md_Cloud_Lock();
    for (auto &p : g_pool.tasks) {
        if (p->uiUsed == 0 || Md_Cloud_State(p.get()) != CS_CONNECT) continue;
        if (p->iCloseReq != 0) {
            // Connecting sessions are this thread's: it closes them itself (cloud_unblock leaves state 3 alone).
            closing.push_back(p.get());
            continue;
        }
        work.push_back(p.get());
        // Sessions whose connection has not been started yet have no socket to wait for;
        // ConnectStep below starts it.
        if (p->struConn.ucConnState == CONN_CONNECTING && p->struConn.iSock >= 0) {
            Quil_InetFDSet(p->struConn.iSock, hSet);
            if (p->struConn.iSock > iMax) iMax = p->struConn.iSock;
        }
    }
    Md_Cloud_UnLock();
    if (iMax >= 0) {
        // The set is passed for writing, since a finished connect shows as a writable socket.
        int r = Quil_SocketSelect(iMax + 1, nullptr, hSet, nullptr, 10);
        for (auto *s : work) {
            if (r > 0) {
                Md_Cloud_ConnCheck(&s->struConn, hSet);
            } else if (r < 0 && s->struConn.ucConnState == CONN_CONNECTING) {
                CL_LOG(QUIL_LOG_ERR, "session %u socket fd %d", s->uiSessionId, s->struConn.iSock);
            }
        }
    }
    for (auto *s : closing) CloseStep(s);
    for (auto *s : work) ConnectStep(s);
}

// Marks every open session for closing and shuts its connection down, but frees nothing. The
// passes must run on afterwards, as they do the actual closing.
void Md_Cloud_Stream_StopAll(void) {
    Md_Cloud_Lock();
    for (auto &p : g_pool.tasks) {
        if (p->uiUsed == 0 || Md_Cloud_State(p.get()) == CS_CLOSE) continue;
        CL_LOG(QUIL_LOG_INFO, "sessionId %u start shutdownStream", p->uiSessionId);
        p->iCloseReq = 1;
        Md_Cloud_ConnShutdown(&p->struConn);
    }
    Md_Cloud_UnLock();
}
