// Stream requests by device id: the peer is looked up, a legacy peer is turned away (no legacy road yet), and the
// stream-channel operations do the rest.
#include "transport/tras_stream_request.h"

#include "quil.h"
#include "transport/peer_seam.h"
#include "transport/tras_base.h"
#include "transport/tras_stream_channel_internal.h"

// Turns requests that name a device by its id into calls on that device's stream channels. Opening
// requests look the peer up and hand back the new channel's id. Control requests find an existing
// channel under the channel-list lock and send a command on it. A failed command or a stop only
// sets the FAIL event; the channel's state step then does the closing and the release.
#define REQ_LOG(level, ...) Quil_LogPrintf(__func__, __LINE__, "TRAS_TASK", (level), __VA_ARGS__)

namespace {

// Passing NULL for %s is undefined, so log lines go through this.
const char *Safe(const char *pcDid) { return pcDid != nullptr ? pcDid : ""; }

// The channel road's peer, or NULL: unknown peers are logged, legacy peers have no legacy slot here.
stru_TRAS_PEER_NODE *ChannelPeer(const char *pcDid, bool *pbKnown) {
    stru_TRAS_PEER_NODE *n = TrasPeer_FindNode(pcDid);
    *pbKnown = n != nullptr;
    if (n == nullptr) {
        REQ_LOG(QUIL_LOG_INFO, "can't find peerid %s ", Safe(pcDid));
        return nullptr;
    }
    // The known flag is already true here, which lets callers tell a legacy peer from an unknown
    // one although both get NULL.
    if (TrasChan_IsLegacy(n)) {
        REQ_LOG(QUIL_LOG_ERR, "device %s have no slot used", Safe(pcDid));
        return nullptr;
    }
    return n;
}

// A 16-bit id widens to 0..65535, so an opened stream can't be mistaken for the -1 of an unknown
// peer.
int Opened(uint16_t usId) { return static_cast<int>(usId); }

// The channel of a stream id, under the lock the caller holds.
stru_TRAS_STREAM_CHANNEL *StreamOf(const char *pcDid, uint16_t usStreamId, bool *pbKnown) {
    stru_TRAS_PEER_NODE *n = ChannelPeer(pcDid, pbKnown);
    // NULL covers three cases: an unknown peer, a legacy peer, and a peer without a channel of
    // this id.
    return n != nullptr ? TrasStreamChannel_Find(n, usStreamId) : nullptr;
}

// The shared body of pause (iVod 1) and resume (iVod 2); iParam is the caller's iAvType.
int Vod(const char *pcDid, uint16_t usStreamId, int iVod, int32_t iParam) {
    bool bKnown = false;
    // Taken before the lookup because StreamOf expects it held, and kept until return so that the
    // send and the event write use the channel under the same lock.
    ChanListLock lock;
    stru_TRAS_STREAM_CHANNEL *c = StreamOf(pcDid, usStreamId, &bKnown);
    if (c == nullptr) return -1;
    // A push sender holds back what it pauses at once, before the peer hears of it.
    if (c->struSt.ucKind == TRAS_CHAN_PUSH && c->ucRole == TRAS_CHAN_ROLE_SENDER) {
        // The last argument is true for a pause and false for a resume, so both directions pass
        // through here.
        TrasChanPush_Pause(c, iParam, iVod == 1);
    }
    // A result of 0 counts as a failure too. The event makes the next state step close the
    // channel, so the caller should not expect to retry on this stream id.
    if (TrasChan_SendVod(c, iVod, iParam) < 1) {
        c->struSt.ucEvent = TRAS_CHAN_EV_FAIL;
        return -1;
    }
    return 0;
}

// A result of 0 is ambiguous: it may be the stored value, a missing stream, a legacy peer or
// another kind of stream. The log tells them apart.
int RecordValue(const char *pcDid, uint16_t usStreamId, bool bJustTime) {
    ChanListLock lock;
    stru_TRAS_PEER_NODE *n = TrasPeer_FindNode(pcDid);
    if (n == nullptr) return -1;
    // A legacy peer is treated as having no such stream, so it takes the logged 0 path below and
    // not the -1 of an unknown peer.
    stru_TRAS_STREAM_CHANNEL *c = TrasChan_IsLegacy(n) ? nullptr : TrasStreamChannel_Find(n, usStreamId);
    if (c == nullptr) {
        REQ_LOG(QUIL_LOG_ERR, "device %s can't find sessionid %u ", Safe(pcDid), usStreamId);
        return 0;
    }
    if (c->struSt.ucKind != TRAS_CHAN_RECORD) {
        REQ_LOG(QUIL_LOG_ERR, "stream type %u or stream handle is null ", c->struSt.ucKind);
        return 0;
    }
    return static_cast<int>(bJustTime ? c->uiJustTime : c->uiLastScale);
}

}  // namespace

int Tras_CreateLiveStream(const char *pcDid, int32_t iChannelNum, int32_t iCamId, int32_t iStreamId,
                          int32_t iAudioFlag, int32_t iAudioId) {
    bool bKnown = false;
    stru_TRAS_PEER_NODE *n = ChannelPeer(pcDid, &bKnown);
    // Unknown and legacy peers both give 0 here; the known flag is needed only for the ChannelPeer
    // call. The push, record and time-lapse requests do the same.
    if (n == nullptr) return 0;
    return Opened(TrasStreamChannel_CreatLiveStream(n, iChannelNum, iCamId, iStreamId, iAudioFlag, iAudioId));
}

int Tras_CreatPushStream(const char *pcDid, int32_t iChannelNum, int32_t iCamId, int32_t iStreamId) {
    bool bKnown = false;
    stru_TRAS_PEER_NODE *n = ChannelPeer(pcDid, &bKnown);
    if (n == nullptr) return 0;
    return Opened(TrasStreamChannel_CreatPushStream(n, iChannelNum, iCamId, iStreamId));
}

int Tras_CreateRecordStream(const char *pcDid, int32_t iChannelNum, int32_t iCamId, const char *pcPlayTime,
                            int32_t iDownFlag) {
    bool bKnown = false;
    stru_TRAS_PEER_NODE *n = ChannelPeer(pcDid, &bKnown);
    if (n == nullptr) return 0;
    return Opened(TrasStreamChannel_CreatRecordStream(n, iChannelNum, iCamId, pcPlayTime, iDownFlag));
}

int Tras_CreateTlpsStream(const char *pcDid, const char *pcPlayTime, uint32_t uiInterval) {
    bool bKnown = false;
    stru_TRAS_PEER_NODE *n = ChannelPeer(pcDid, &bKnown);
    if (n == nullptr) return 0;
    return Opened(TrasStreamChannel_CreatTlpsStream(n, pcPlayTime, uiInterval));
}

int Tras_ReqAliveJpeg(const char *pcDid, int32_t iChannelNum, int32_t iCamId, int32_t iLenId, uint8_t ucPicType) {
    bool bKnown = false;
    stru_TRAS_PEER_NODE *n = ChannelPeer(pcDid, &bKnown);
    // Unlike the stream requests above, this separates the cases: -1 for an unknown peer, 0 for a
    // legacy one.
    if (n == nullptr) return bKnown ? 0 : -1;
    // The second argument tells the two picture requests apart: 1 here with camera values and no
    // file name, 2 in Tras_ReqOneJpegFile with a file name and zero camera values.
    return Opened(TrasStreamChannel_CreatPictureStream(n, 1, iChannelNum, iCamId, iLenId, ucPicType, nullptr));
}

int Tras_ReqOneJpegFile(const char *pcDid, int32_t iChannelNum, const char *pcFileName) {
    bool bKnown = false;
    stru_TRAS_PEER_NODE *n = ChannelPeer(pcDid, &bKnown);
    if (n == nullptr) return bKnown ? 0 : -1;
    return Opened(TrasStreamChannel_CreatPictureStream(n, 2, iChannelNum, 0, 0, 0, pcFileName));
}

int Tras_GetCamTimesJpeg(const char *pcDid, int32_t iCamId, const char *pcTimeList, const char *pcFolder) {
    (void)iCamId;
    (void)pcTimeList;
    (void)pcFolder;
    // Looks the node up directly because ChannelPeer would turn away the legacy peers this request
    // is meant for. Both paths return 0 and differ only in the log line.
    stru_TRAS_PEER_NODE *n = TrasPeer_FindNode(pcDid);
    if (n == nullptr || !TrasChan_IsLegacy(n)) {
        REQ_LOG(QUIL_LOG_ERR, "can't find device node %s", Safe(pcDid));
        return 0;
    }
    REQ_LOG(QUIL_LOG_ERR, "device %s have no slot used", Safe(pcDid));
    return 0;
}

int Tras_CollectLogFiles(const char *pcDid, const char *pcFolder) {
    bool bKnown = false;
    stru_TRAS_PEER_NODE *n = ChannelPeer(pcDid, &bKnown);
    if (n == nullptr) {
        // Adds an error line to the info line ChannelPeer has already written; a legacy peer was
        // logged there as an error.
        if (!bKnown) REQ_LOG(QUIL_LOG_ERR, "Not found peer[%s] node", Safe(pcDid));
        return bKnown ? 0 : -1;
    }
    return Opened(TrasStreamChannel_CreatLogFileStream(n, pcFolder));
}

int Tras_PushSoundFile(const char *pcDid, const char *pcPath) {
    bool bKnown = false;
    stru_TRAS_PEER_NODE *n = ChannelPeer(pcDid, &bKnown);
    if (n == nullptr) return bKnown ? 0 : -1;
    return Opened(TrasStreamChannel_CreatSoundFileStream(n, pcPath));
}

int Tras_PausePlay(const char *pcDid, uint16_t usStreamId, int32_t iAvType) { return Vod(pcDid, usStreamId, 1, iAvType); }

int Tras_ResumePlay(const char *pcDid, uint16_t usStreamId, int32_t iAvType) {
    return Vod(pcDid, usStreamId, 2, iAvType);
}

int Tras_StopPlay(const char *pcDid, uint16_t usStreamId) {
    bool bKnown = false;
    ChanListLock lock;
    stru_TRAS_STREAM_CHANNEL *c = StreamOf(pcDid, usStreamId, &bKnown);
    if (c == nullptr) return -1;
    // The send result is not looked at: the channel closes locally whether or not the peer hears
    // of it.
    TrasStreamChannel_SendClose(c->pstruPeer, usStreamId, TRAS_CLOSE_LOCAL);
    // The next state step reports the closed event with code 0, unless the peer's own close was
    // reported first, and the record is released about two seconds later.
    c->struSt.ucEvent = TRAS_CHAN_EV_FAIL;
    REQ_LOG(QUIL_LOG_INFO, "chanid %d send close requst", usStreamId);
    return 0;
}

int Tras_SetStreamPlayScale(const char *pcDid, uint16_t usStreamId, int32_t iScale, uint32_t uiSeekTime,
                            double dSpeed) {
    stru_TRAS_PEER_NODE *n = TrasPeer_FindNode(pcDid);
    if (n == nullptr) return -1;
    // The 0 for a legacy peer equals the success result, so 0 alone does not prove that a command
    // was sent.
    if (TrasChan_IsLegacy(n)) return 0;
    ChanListLock lock;
    stru_TRAS_STREAM_CHANNEL *c = TrasStreamChannel_Find(n, usStreamId);
    if (c == nullptr) return -1;
    // Follows the failure rule of Vod: below 1 the channel is marked as failed and closes at its
    // next state step.
    if (TrasChan_SendScale(c, iScale, uiSeekTime, dSpeed) < 1) {
        c->struSt.ucEvent = TRAS_CHAN_EV_FAIL;
        return -1;
    }
    return 0;
}

int Tras_GetRecordJustTime(const char *pcDid, uint16_t usStreamId) { return RecordValue(pcDid, usStreamId, true); }

// The value comes from uiLastScale, which RecordValue picks when bJustTime is false.
int Tras_GetRecordlastRecvTime(const char *pcDid, uint16_t usStreamId) {
    return RecordValue(pcDid, usStreamId, false);
}
