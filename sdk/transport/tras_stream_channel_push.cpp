// The push (talk) sender: the request 2118 with the local stream's description, the answer 2119, and the send step
// that reads the capture caches. A piece that starts a frame and is long enough to be enciphered is copied into a
// packet of its own and the cache node let go at once; every other piece goes out in place, its header written into
// the room the cache keeps in front of the payload, and stays pinned for this channel's reader until its record is
// acknowledged or the channel goes.
#include <cstring>

#include "account/acc_store.h"
#include "media/md_cache.h"
#include "media/md_capture_seam.h"
#include "nimbal_cfg.h"
#include "quil.h"
#include "transport/tras_peer.h"
#include "transport/tras_peer_util.h"
#include "transport/tras_stream_channel_internal.h"

#define CHAN_LOG(level, ...) Quil_LogPrintf(__func__, __LINE__, "TRAS_TASK", (level), __VA_ARGS__)

namespace {

constexpr uint32_t kHead = 8;
constexpr uint32_t kPieceHead = 6;  // channel id, sequence id, flags, type
constexpr uint32_t kFirstExtra = 8; // total frame length and time stamp of a frame's first piece
constexpr uint32_t kCopyAbove = 32; // first pieces longer than this are enciphered, so they go in a copy
constexpr uint8_t kTypeVideo = 0x01;
constexpr uint8_t kTypeAudio = 0x02;

void PutBe16(uint8_t *p, uint32_t u) {
    p[0] = static_cast<uint8_t>(u >> 8);
    p[1] = static_cast<uint8_t>(u);
}
void PutBe32(uint8_t *p, uint32_t u) {
    PutBe16(p, u >> 16);
    PutBe16(p + 2, u);
}

bool IsAudio(uint8_t ucPayload) {
    return ucPayload == TRAS_SENT_AUDIO_INPLACE || ucPayload == TRAS_SENT_AUDIO_COPY;
}

// The media piece's headers for this node at pucAt: its length (header included).
uint32_t WriteHead(const stru_TRAS_STREAM_CHANNEL *c, const stru_MD_CAP_NODE *pstruNode, uint16_t usSeq, bool bAudio,
                   uint8_t *pucAt) {
    const bool bFirst = (pstruNode->ucFlags & MD_CAP_FLAG_START) != 0;
    const uint32_t uiBody = kPieceHead + (bFirst ? kFirstExtra : 0) + pstruNode->usLen;
    pucAt[0] = 0x23;
    pucAt[1] = 0x24;
    pucAt[2] = TRAS_CLASS_STREAM_PKT;
    pucAt[3] = c->ucPktCmd;
    PutBe16(pucAt + 4, uiBody);
    pucAt[6] = 0;
    pucAt[7] = 0;
    PutBe16(pucAt + 8, c->struSt.usChanId);
    PutBe16(pucAt + 10, usSeq);
    // The wire knows the frame kind (high nibble), first piece (bit 3) and last piece (bit 2); the cache's NAL-unit
    // marks stay at home.
    pucAt[12] = static_cast<uint8_t>(pstruNode->ucFlags & 0xFC);
    pucAt[13] = bAudio ? kTypeAudio : kTypeVideo;
    if (bFirst) {
        PutBe32(pucAt + 14, pstruNode->uiRemain);
        PutBe32(pucAt + 18, pstruNode->uiTimeStamp);
    }
    return kHead + uiBody;
}

uint32_t HeadLen(const stru_MD_CAP_NODE *pstruNode) {
    return kHead + kPieceHead + ((pstruNode->ucFlags & MD_CAP_FLAG_START) != 0 ? kFirstExtra : 0);
}

// Where the in-place header of the node goes; NULL when the room in front of the payload is too small.
uint8_t *InPlaceAt(stru_MD_CAP_NODE *pstruNode) {
    const uint32_t uiHead = HeadLen(pstruNode);
    if (pstruNode->usHeadroom < uiHead || pstruNode->usHeadroom > MD_CAP_HEADROOM) return nullptr;
    return pstruNode->aucData + pstruNode->usHeadroom - uiHead;
}

void LetGo(stru_TRAS_STREAM_CHANNEL *c, bool bAudio) {
    if (bAudio) {
        Md_AudioSetNodeUsed(c->struPush.pstruAudio);
    } else {
        Md_VideoSetNodeUsed(c->struPush.pstruVideo);
    }
}

// One piece of the cache out: 1 when something went (or the node was settled), 0 the slot took nothing, -1 a
// failed send or no room for the record.
int SendNode(stru_TRAS_STREAM_CHANNEL *c, stru_MD_CAP_NODE *pstruNode, bool bAudio, uint32_t uiNowMs, int *piBytes) {
    stru_TRAS_CHAN_TX &tx = c->struTx;
    if (tx.uiSentCount >= TRAS_CHAN_TX_MAX) return 0;
    const uint16_t usSeq = static_cast<uint16_t>(tx.usLastSent + 1);
    const bool bCopy = (pstruNode->ucFlags & MD_CAP_FLAG_START) != 0 && pstruNode->usLen > kCopyAbove;
    stru_TRAS_CHAN_SENT sent = {};
    sent.usSeq = usSeq;
    sent.uiSendMs = uiNowMs;
    sent.ucState = 1;
    const uint8_t *pucOut = nullptr;
    uint32_t uiLen = 0;
    if (bCopy) {
        stru_TRAS_PKT_NODE *pstruPkt = TrasBase_PopPktA();
        if (pstruPkt == nullptr) return -1;
        uint8_t *p = pstruPkt->aucData;
        const uint32_t uiHead = WriteHead(c, pstruNode, usSeq, bAudio, p) - pstruNode->usLen;
        if (uiHead + pstruNode->usLen > TRAS_PKT_DATA_SIZE) {
            TrasBase_PushPktA(pstruPkt);
            LetGo(c, bAudio);
            return 1;
        }
        std::memcpy(p + uiHead, pstruNode->aucData + pstruNode->usHeadroom, pstruNode->usLen);
        uiLen = uiHead + pstruNode->usLen;
        pstruPkt->usLen = static_cast<uint16_t>(uiLen);
        TrasChanTx_Encipher(c, p, uiLen);
        LetGo(c, bAudio);
        sent.pstruPkt = pstruPkt;
        sent.ucPayload = bAudio ? TRAS_SENT_AUDIO_COPY : TRAS_SENT_VIDEO_COPY;
        pucOut = p;
    } else {
        uint8_t *p = InPlaceAt(pstruNode);
        if (p == nullptr) {
            LetGo(c, bAudio);
            return 1;
        }
        uiLen = WriteHead(c, pstruNode, usSeq, bAudio, p);
        if (bAudio) {
            Md_AudioShiftNextNode(c->struPush.pstruAudio);
        } else {
            Md_VideoShiftNextNode(c->struPush.pstruVideo);
        }
        sent.pstruNode = pstruNode;
        sent.ucPayload = bAudio ? TRAS_SENT_AUDIO_INPLACE : TRAS_SENT_VIDEO_INPLACE;
        pucOut = p;
    }
    tx.usLastSent = usSeq;
    tx.astruSent[tx.uiSentCount++] = sent;
    const int iRet = TrasChan_SendStream(c->pstruPeer, pucOut, uiLen);
    if (iRet < 0) return -1;
    if (iRet == 0) {
        // Kept for the resend pass: the peer asks for it or it is late.
        if (c->struPush.ucKeyState != 1) {
            c->struPush.ucKeyState = 1;
            CHAN_LOG(QUIL_LOG_INFO, "chanid %u send data slow need Key frame ", c->struSt.usChanId);
        }
        return 0;
    }
    *piBytes += iRet;
    return 1;
}

int SendAudio(stru_TRAS_STREAM_CHANNEL *c, uint32_t uiNowMs, int *piBytes) {
    stru_TRAS_CHAN_PUSH &push = c->struPush;
    if (push.pstruAudio == nullptr || push.ucAudioOn == 0) return 1;
    stru_MD_CAP_NODE *n = MD_AudioGetCurData(push.pstruAudio);
    if (n == nullptr) return 1;
    if (push.ucAudioPause != 0) {
        Md_AudioSetNodeUsed(push.pstruAudio);
        return 1;
    }
    return SendNode(c, n, true, uiNowMs, piBytes);
}

int SendVideo(stru_TRAS_STREAM_CHANNEL *c, uint32_t uiNowMs, int *piBytes) {
    stru_TRAS_CHAN_PUSH &push = c->struPush;
    if (push.pstruVideo == nullptr) return 1;
    stru_MD_CAP_NODE *n = Md_VideoGetOneNode(push.pstruVideo);
    if (n == nullptr) return 1;
    if (push.ucVideoPause != 0) {
        Md_VideoSetNodeUsed(push.pstruVideo);
        return 1;
    }
    const bool bKeyStart = (n->ucFlags & 0xF0) == 0x10 && (n->ucFlags & MD_CAP_FLAG_START) != 0;
    if (push.ucKeyState == 1) {
        if (!bKeyStart) {
            Md_VideoSetNodeUsed(push.pstruVideo);
            return 1;
        }
        push.ucKeyState = 2;
        push.ucAudioOn = 1;
        CHAN_LOG(QUIL_LOG_INFO, "chanid %u send data from Key frame ", c->struSt.usChanId);
    }
    const bool bLast = (n->ucFlags & MD_CAP_FLAG_END) != 0;
    const int iRet = SendNode(c, n, false, Quil_GetTickCount(), piBytes);
    (void)uiNowMs;
    if (iRet > 0 && bLast && push.ucKeyState == 2) push.ucKeyState = 0;
    return iRet;
}

bool AddNum(ST_KESTA_JSON *o, const char *pcName, double d) {
    ST_KESTA_JSON *i = Kesta_Json_CreateStrWithNum(d);
    if (i == nullptr) return false;
    if (Kesta_Json_AddItemToObject(o, pcName, i) != 0) {
        Kesta_Json_Delete(i);
        return false;
    }
    return true;
}

bool AddObject(ST_KESTA_JSON *o, const char *pcName, ST_KESTA_JSON *pstruItem) {
    if (pstruItem == nullptr) return false;
    if (Kesta_Json_AddItemToObject(o, pcName, pstruItem) != 0) {
        Kesta_Json_Delete(pstruItem);
        return false;
    }
    return true;
}

// A video description of the local camera's stream, or NULL when the stream has none.
ST_KESTA_JSON *VideoParam(uint32_t uiStream) {
    stru_MD_STREAM_INF inf = {};
    if (Cfg_GetLocalStreamVideoParam(uiStream, &inf) != 0) return nullptr;
    ST_KESTA_JSON *v = Kesta_Json_CreateObject();
    bool bOk = v != nullptr && AddNum(v, "EncType", inf.struVideo.uiEncType) &&
               AddNum(v, "FrameRate", inf.struVideo.uiFrameRate) && AddNum(v, "Width", inf.struVideo.uiWidth) &&
               AddNum(v, "Height", inf.struVideo.uiHeight) && AddNum(v, "LensType", inf.uiLensType);
    if (bOk && inf.uiLensType != 0) {
        ST_KESTA_JSON *circle = Kesta_Json_CreateObject();
        bOk = circle != nullptr && AddNum(circle, "Radius", inf.struCircle.uiRadius) &&
              AddNum(circle, "Angle", inf.struCircle.dAngle) && AddNum(circle, "C1X", inf.struCircle.uiC1X) &&
              AddNum(circle, "C1Y", inf.struCircle.uiC1Y) && AddNum(circle, "C2X", inf.struCircle.uiC2X) &&
              AddNum(circle, "C2Y", inf.struCircle.uiC2Y);
        if (!bOk) Kesta_Json_Delete(circle);
        bOk = bOk && AddObject(v, "VideoCircle", circle);
        ST_KESTA_JSON *dist = bOk ? Kesta_Json_CreateObject() : nullptr;
        bOk = dist != nullptr && AddNum(dist, "Fx", inf.struDistortion.dFx) &&
              AddNum(dist, "Fy", inf.struDistortion.dFy) && AddNum(dist, "Fa", inf.struDistortion.dFa) &&
              AddNum(dist, "Fb", inf.struDistortion.dFb) && AddNum(dist, "Scale", inf.struDistortion.dScale);
        if (!bOk) Kesta_Json_Delete(dist);
        bOk = bOk && AddObject(v, "VideoDistortion", dist);
    }
    if (!bOk) {
        Kesta_Json_Delete(v);
        return nullptr;
    }
    return v;
}

ST_KESTA_JSON *AudioParam() {
    const ST_NQ_AUDIO_NODE *a = Cfg_GetLocalCamStreamInf();
    if (a == nullptr) return nullptr;
    ST_KESTA_JSON *o = Kesta_Json_CreateObject();
    if (o == nullptr || !AddNum(o, "EncType", a->EncType) || !AddNum(o, "SampleRate", a->SampleRate) ||
        !AddNum(o, "Channel", a->Channel) || !AddNum(o, "Depth", a->Depth)) {
        Kesta_Json_Delete(o);
        return nullptr;
    }
    return o;
}

}  // namespace

uint16_t TrasStreamChannel_CreatPushStream(stru_TRAS_PEER_NODE *pstruPeer, int32_t iChannelNum, int32_t iCamId,
                                           int32_t iStreamId) {
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    if (b == nullptr || pstruPeer == nullptr) return 0;
    ChanListLock lock;
    b->usStreamId = static_cast<uint16_t>(b->usStreamId + 1);
    if (b->usStreamId == 0) b->usStreamId = 1;
    stru_TRAS_STREAM_CHANNEL *c = TrasStreamChannel_Create(TRAS_CHAN_PUSH, TRAS_CHAN_ROLE_SENDER, b->usStreamId);
    if (c == nullptr) return 0;
    c->pstruPeer = pstruPeer;
    peerutil::CopyText(c->acDid, sizeof(c->acDid), TrasChan_PeerDid(pstruPeer), TRAS_CHAN_DID_SIZE - 1);
    c->iChannelNum = iChannelNum;
    c->iCamId = iCamId;
    c->iStreamId = iStreamId;
    c->ucAudioFlag = 1;
    // Audio only flows at once; with video the receiver is given a key frame first.
    c->struPush.ucAudioOn = iStreamId < 0 ? 1 : 0;
    c->struPush.ucKeyState = iStreamId < 0 ? 0 : 1;
    c->struPush.ucVideoParam = iStreamId >= 0 ? 1 : 0;
    ST_KESTA_JSON *o = Kesta_Json_CreateObject();
    bool bOk = o != nullptr && AddNum(o, "ChannelID", c->struSt.usChanId) && AddNum(o, "ChannelNum", iChannelNum) &&
               AddNum(o, "CamID", iCamId) && AddNum(o, "StreamID", iStreamId) && AddNum(o, "AudioFlag", 1);
    if (bOk && iStreamId >= 0) {
        ST_KESTA_JSON *v = VideoParam(static_cast<uint32_t>(iStreamId));
        if (v != nullptr) bOk = AddObject(o, "VideoParam", v);
    }
    if (bOk) {
        ST_KESTA_JSON *a = AudioParam();
        if (a != nullptr) bOk = AddObject(o, "AudioParam", a);
    }
    if (!bOk) {
        Kesta_Json_Delete(o);
        c->struSt.ucEvent = TRAS_CHAN_EV_FAIL;
        return 0;
    }
    c->struSt.ucEvent = TRAS_CHAN_EV_REQ_SENT;
    const int iRet = TrasChan_SendJson(pstruPeer, 0x18, Quil_GetSessionId(), o);
    if (iRet <= 0) {
        CHAN_LOG(QUIL_LOG_ERR, "chanid %u send requst %02X err %d", c->struSt.usChanId, 0x18, iRet);
        c->struSt.ucEvent = TRAS_CHAN_EV_FAIL;
        return 0;
    }
    return c->struSt.usChanId;
}

void TrasChanPush_OnAnswer(stru_TRAS_STREAM_CHANNEL *c, const ST_KESTA_JSON *pstruBody) {
    int iCode = peerutil::Int(pstruBody, "Code", 0);
    if (iCode == -17) iCode = -16;
    TrasChan_PlayStatus(c, 1, iCode);
    if (iCode != 0) {
        c->struSt.ucEvent = TRAS_CHAN_EV_FAIL;
        return;
    }
    stru_TRAS_CHAN_PUSH &push = c->struPush;
    if (push.ucVideoParam != 0 && push.pstruVideo == nullptr) {
        push.pstruVideo = Md_VideoCreatReadHandle(static_cast<uint32_t>(c->iCamId),
                                                  static_cast<uint32_t>(c->iStreamId < 0 ? 0 : c->iStreamId), 1);
    }
    if (c->ucAudioFlag == 1 && push.pstruAudio == nullptr) push.pstruAudio = Md_AudioCreatReadHandle(0);
    c->struSt.ucEvent = TRAS_CHAN_EV_GO;
}

int TrasChanPush_SendStep(stru_TRAS_STREAM_CHANNEL *c, uint32_t uiNowMs) {
    if (TrasChanTx_Retransmit(c, uiNowMs) < 0) return 0;
    if (c->struTx.uiSentCount >= c->struTx.usWindow) return 0;
    int iBytes = 0;
    int iRet = SendAudio(c, uiNowMs, &iBytes);
    if (iRet < 0) return -1;
    if (iRet > 0 && c->struTx.uiSentCount < c->struTx.usWindow) {
        iRet = SendVideo(c, uiNowMs, &iBytes);
        if (iRet < 0) return -1;
    }
    return iBytes;
}

void TrasChanPush_Pause(stru_TRAS_STREAM_CHANNEL *c, int iSelector, bool bPause) {
    stru_TRAS_CHAN_PUSH &push = c->struPush;
    const bool bVideo = iSelector != 2;
    const bool bAudio = iSelector != 1;
    if (bVideo) {
        // Video that comes back starts at the next key frame.
        if (!bPause && push.ucVideoPause != 0) push.ucKeyState = 1;
        push.ucVideoPause = bPause ? 1 : 0;
    }
    if (bAudio) push.ucAudioPause = bPause ? 1 : 0;
}

const uint8_t *TrasChanTx_SentBytes(stru_TRAS_STREAM_CHANNEL *c, const stru_TRAS_CHAN_SENT *s, uint32_t *puiLen) {
    if (s->pstruPkt != nullptr) {
        *puiLen = s->pstruPkt->usLen;
        return s->pstruPkt->aucData;
    }
    if (s->pstruNode == nullptr) return nullptr;
    // Other readers of the same node write their own headers into the same room: write ours again.
    uint8_t *p = InPlaceAt(s->pstruNode);
    if (p == nullptr) return nullptr;
    *puiLen = WriteHead(c, s->pstruNode, s->usSeq, IsAudio(s->ucPayload), p);
    return p;
}

void TrasChanTx_FreeSent(stru_TRAS_STREAM_CHANNEL *c, stru_TRAS_CHAN_SENT *s) {
    if (s->pstruPkt != nullptr) TrasBase_PushPktA(s->pstruPkt);
    if (s->pstruNode != nullptr) {
        if (IsAudio(s->ucPayload)) {
            if (s->pstruNode->ucTag.load() != 0x25) CHAN_LOG(QUIL_LOG_ERR, "audio data node err");
            Md_AudioSetNodeUsedEx(c->struPush.pstruAudio, s->pstruNode);
        } else {
            Md_VideoSetNodeUsedEx(c->struPush.pstruVideo, s->pstruNode);
        }
    }
    s->pstruPkt = nullptr;
    s->pstruNode = nullptr;
}

void TrasChanPush_Release(stru_TRAS_STREAM_CHANNEL *c) {
    stru_TRAS_CHAN_PUSH &push = c->struPush;
    if (push.pstruVideo != nullptr) Md_VideoDestroyReadHandle(push.pstruVideo);
    if (push.pstruAudio != nullptr) Md_AudioDestroyReadHandle(push.pstruAudio);
    push.pstruVideo = nullptr;
    push.pstruAudio = nullptr;
}
