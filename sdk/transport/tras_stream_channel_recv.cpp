// Sequence judgement and media reassembly of received stream packets. Pieces are copied once, straight into the
// room the play cache reserved for the frame.
#include "transport/tras_stream_channel_recv.h"

#include <cstring>

#include "kesta.h"
#include "media/md_stream_des.h"
#include "quil.h"

#define TRAS_RX_LOG(level, ...) Quil_LogPrintf(__func__, __LINE__, "TRAS_TASK", (level), __VA_ARGS__)

namespace {

// The length field at bytes 4 and 5 counts what follows these 8 bytes, so the whole packet is 8
// plus that field.
constexpr uint32_t kHeadLen = 8;
constexpr uint32_t kPieceHead = 14;       // frame header, channel id, sequence id, flags, type
constexpr uint32_t kFirstPieceHead = 22;  // and the frame length and time stamp
constexpr uint8_t kFlagFirst = 0x08;
constexpr uint8_t kFlagLast = 0x04;
constexpr uint8_t kFrameKey = 1;

enum Content : uint8_t { kVideo = 1, kAudio = 2, kRegion = 4, kMarker = 5, kDescription = 6 };

uint32_t Be32(const uint8_t *p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// Cancels the cache reservation if one is held, then makes the camera wait for a key frame,
// because later frames may be coded against the one just lost. With no frame in progress it still
// sets the wait.
void DropFrame(stru_TRAS_RX_CAM &cam) {
    if (cam.pucFrame != nullptr) Md_VideoPlayCancelFrameBuff(cam.pstruVideo);
    cam.pucFrame = nullptr;
    cam.uiRecv = 0;
    cam.ucNeedKey = 1;
}

// Audio has no key frame wait: after a drop the next piece flagged as first starts afresh.
void DropAudio(stru_TRAS_STREAM_RX &rx) {
    if (rx.pucAudio != nullptr) Md_AudioPlayCancelFrameBuff(rx.pstruAudio);
    rx.pucAudio = nullptr;
    rx.uiAudioRecv = 0;
}

// One parsed packet. pucData points into the caller's packet and owns nothing, so a Piece must not
// outlive that buffer. uiFrameLen and uiTimeStamp stay 0 unless the first-piece flag is set.
struct Piece {
    uint8_t ucFlags;
    uint8_t ucCam;
    uint8_t ucContent;
    uint32_t uiFrameLen;
    uint32_t uiTimeStamp;
    const uint8_t *pucData;
    uint32_t uiLen;
};

// The piece's fields, bounded by both the length field and the bytes there are; false for a packet too short.
bool ParsePiece(const uint8_t *pucPkt, uint32_t uiLen, Piece &piece) {
    if (pucPkt == nullptr || uiLen < kPieceHead) return false;
    uint32_t uiTotal = kHeadLen + ((static_cast<uint32_t>(pucPkt[4]) << 8) | pucPkt[5]);
    // The smaller length wins, so a truncated packet is never read past its end. A first piece
    // with a length field of 20 claims 28 bytes and carries 28 - 22 = 6 of payload; if only 25
    // bytes arrived, 3 remain.
    if (uiTotal > uiLen) uiTotal = uiLen;
    if (uiTotal < kPieceHead) return false;
    piece.ucFlags = pucPkt[12];
    // The type byte holds two values: 0x12 is camera 1 with content 2, audio.
    piece.ucCam = pucPkt[13] >> 4;
    piece.ucContent = pucPkt[13] & 0x0F;
    uint32_t uiStart = kPieceHead;
    piece.uiFrameLen = 0;
    piece.uiTimeStamp = 0;
    if ((piece.ucFlags & kFlagFirst) != 0) {
        if (uiTotal < kFirstPieceHead) return false;
        piece.uiFrameLen = Be32(pucPkt + 14);
        piece.uiTimeStamp = Be32(pucPkt + 18);
        uiStart = kFirstPieceHead;
    }
    piece.pucData = pucPkt + uiStart;
    piece.uiLen = uiTotal - uiStart;
    return true;
}

// Turns an empty piece into 1, so a result of 0 never stands for a consumed piece.
int Accepted(uint32_t uiLen) { return uiLen > 0 ? static_cast<int>(uiLen) : 1; }

// Adds one piece to the camera's frame. A first piece reserves cache room for the whole frame,
// later pieces are appended at uiRecv, and the last one commits it. Pieces carry no offset, so
// they must come in sequence order. Flags 0x1C mean a key frame (kind 1) held in a single piece.
int WriteVideo(stru_TRAS_STREAM_RX &rx, stru_TRAS_RX_CAM &cam, const Piece &piece) {
    const unsigned uiCam = piece.ucCam;
    const uint8_t ucKind = piece.ucFlags >> 4;
    if ((piece.ucFlags & kFlagFirst) != 0) {
        // A new start while a frame is still open means its end was never seen. DropFrame also
        // sets ucNeedKey, so unless the new frame is a key frame it is refused below.
        if (cam.pucFrame != nullptr) DropFrame(cam);
        // In this mode only key frames are kept. The choice made at the first piece holds for the
        // rest of the frame, whose skipped pieces still count as accepted.
        if (rx.ucMode == TRAS_RX_TLPS) cam.ucDrop = ucKind != kFrameKey ? 1 : 0;
        cam.uiFrameLen = piece.uiFrameLen;
        cam.uiTimeStamp = piece.uiTimeStamp;
        cam.ucFrameKind = ucKind;
        cam.uiRecv = 0;
        if (ucKind == kFrameKey) {
            cam.ucNeedKey = 0;
            if (rx.ucMode == TRAS_RX_RECORD) {
                TRAS_RX_LOG(QUIL_LOG_INFO_REPEAT, "chanid %u cam %u Recv keyframe timestamp %u len %u", rx.usChanId,
                            uiCam, piece.uiTimeStamp, piece.uiFrameLen);
            }
        }
        if (rx.ucMode == TRAS_RX_TLPS && cam.ucDrop != 0) return Accepted(piece.uiLen);
        // No room is reserved while a key frame is awaited, so nothing is left to cancel when the
        // check below refuses the piece.
        cam.pucFrame = cam.ucNeedKey != 0 ? nullptr : Md_VideoPlayGetFrameBuff(cam.pstruVideo, cam.uiFrameLen);
    } else if (rx.ucMode == TRAS_RX_TLPS && cam.ucDrop != 0) {
        return Accepted(piece.uiLen);
    }
    if (cam.ucNeedKey != 0) {
        TRAS_RX_LOG(QUIL_LOG_ERR_REPEAT, "chanid %u cam %u recv data may err need I Frame", rx.usChanId, uiCam);
        return -1;
    }
    // Reached when the cache gave no room at the first piece, or when a later piece arrives with
    // no frame open.
    if (cam.pucFrame == nullptr) {
        TRAS_RX_LOG(QUIL_LOG_WARN, "chanid %u cam %u recv data may err frame len %u", rx.usChanId, uiCam,
                    cam.uiFrameLen);
        cam.ucNeedKey = 1;
        return -1;
    }
    // The sum is taken in 64 bits so that it can't wrap past the check. With a frame length of
    // 3000 and 2000 bytes held, a piece of 1200 would reach 3200 and drops the frame.
    if (static_cast<uint64_t>(cam.uiRecv) + piece.uiLen > cam.uiFrameLen) {
        DropFrame(cam);
        TRAS_RX_LOG(QUIL_LOG_WARN, "chanid %u cam %u recv data may err len too big", rx.usChanId, uiCam);
        return -1;
    }
    std::memcpy(cam.pucFrame + cam.uiRecv, piece.pucData, piece.uiLen);
    cam.uiRecv += piece.uiLen;
    if ((piece.ucFlags & kFlagLast) == 0) return Accepted(piece.uiLen);
    if (cam.uiRecv != cam.uiFrameLen) {
        DropFrame(cam);
        TRAS_RX_LOG(QUIL_LOG_WARN, "chanid %u cam %u recv data may err total len err", rx.usChanId, uiCam);
        return -1;
    }
    // The pointer is cleared before the commit, so a later DropFrame can't cancel a frame already
    // handed over.
    cam.pucFrame = nullptr;
    cam.uiRecv = 0;
    if (Md_VideoPlaySetFrameInfo(cam.pstruVideo, cam.uiFrameLen, cam.ucFrameKind, cam.uiTimeStamp, MD_NODE_FRAME) !=
        0) {
        // The cache wants a key frame (a flush after a seek): wait for one here too.
        cam.ucNeedKey = 1;
        return -1;
    }
    return Accepted(piece.uiLen);
}

// Follows the same reserve, append and commit path as WriteVideo, but the state is per receiver,
// not per camera. Returns -2 when there is no audio cache and -1 when the frame is lost.
int WriteAudio(stru_TRAS_STREAM_RX &rx, const Piece &piece) {
    if (rx.pstruAudio == nullptr) return -2;
    if ((piece.ucFlags & kFlagFirst) != 0) {
        DropAudio(rx);
        rx.uiAudioLen = piece.uiFrameLen;
        rx.uiAudioTimeStamp = piece.uiTimeStamp;
        rx.pucAudio = Md_AudioPlayGetFrameBuff(rx.pstruAudio, rx.uiAudioLen);
    }
    // Catches both a piece without an open frame and one that would overrun the reserved room.
    if (rx.pucAudio == nullptr || static_cast<uint64_t>(rx.uiAudioRecv) + piece.uiLen > rx.uiAudioLen) {
        DropAudio(rx);
        return -1;
    }
    std::memcpy(rx.pucAudio + rx.uiAudioRecv, piece.pucData, piece.uiLen);
    rx.uiAudioRecv += piece.uiLen;
    // Counts every piece copied, not every finished frame.
    rx.uiAudioFrames += 1;
    if ((piece.ucFlags & kFlagLast) == 0) return Accepted(piece.uiLen);
    if (rx.uiAudioRecv != rx.uiAudioLen) {
        DropAudio(rx);
        return -1;
    }
    rx.pucAudio = nullptr;
    rx.uiAudioRecv = 0;
    if (Md_AudioPlaySetFrameInfo(rx.pstruAudio, rx.uiAudioLen, rx.uiAudioTimeStamp, MD_NODE_FRAME) != 0) return -1;
    return Accepted(piece.uiLen);
}

// Commits a node of its own (marker or description) to a camera's video cache; the frame in progress goes.
void PutVideoNode(stru_TRAS_RX_CAM &cam, const void *pvData, uint32_t uiLen, uint16_t usKind) {
    // DropFrame leaves ucNeedKey set even when the node is stored, so video after a marker or
    // description resumes at a key frame.
    DropFrame(cam);
    uint8_t *p = Md_VideoPlayGetFrameBuff(cam.pstruVideo, uiLen);
    if (p == nullptr) return;
    std::memcpy(p, pvData, uiLen);
    Md_VideoPlaySetFrameInfo(cam.pstruVideo, uiLen, kFrameKey, 0, usKind);
}

void PutVideoDescription(stru_TRAS_STREAM_RX &rx, const ST_KESTA_JSON *pstruDes) {
    int32_t iCam = 0;
    stru_MD_STREAM_INF struInf;
    if (Md_ParseVideoDesJson(pstruDes, &iCam, &struInf) != 0) return;
    // Cameras beyond the per-camera state are not this receiver's.
    if (iCam < 0 || iCam >= TRAS_RX_CAMS) return;
    PutVideoNode(rx.astruCam[iCam], &struInf, sizeof(struInf), MD_NODE_STREAMINF);
}

// Stores stream parameters as nodes in the same caches as the media, so a reader meets them in
// order with the frames. VideoArray takes precedence over VideoParam. Entries that don't parse or
// name a camera out of range are skipped without changing the result; only a body that isn't JSON
// gives -1.
int WriteDescription(stru_TRAS_STREAM_RX &rx, const Piece &piece) {
    ST_KESTA_JSON *pstruJson = Kesta_Json_ParseWithLength(reinterpret_cast<const char *>(piece.pucData), piece.uiLen);
    if (pstruJson == nullptr) return -1;
    const ST_KESTA_JSON *pstruArray = Kesta_Json_GetObjectItem(pstruJson, "VideoArray");
    if (pstruArray != nullptr) {
        for (int i = 0; i < Kesta_Json_GetArraySize(pstruArray); ++i) {
            PutVideoDescription(rx, Kesta_Json_GetArrayItem(pstruArray, i));
        }
    } else {
        PutVideoDescription(rx, Kesta_Json_GetObjectItem(pstruJson, "VideoParam"));
    }
    stru_NQ_AUDIO_PARAM struAudio;
    if (rx.pstruAudio != nullptr &&
        Md_ParseAudioDesJson(Kesta_Json_GetObjectItem(pstruJson, "AudioParam"), &struAudio) == 0) {
        // An open audio frame is cancelled first, since its reservation would otherwise be
        // overtaken by this node's.
        DropAudio(rx);
        uint8_t *p = Md_AudioPlayGetFrameBuff(rx.pstruAudio, sizeof(struAudio));
        if (p != nullptr) {
            std::memcpy(p, &struAudio, sizeof(struAudio));
            Md_AudioPlaySetFrameInfo(rx.pstruAudio, sizeof(struAudio), 0, MD_NODE_STREAMINF);
        }
    }
    Kesta_Json_Delete(pstruJson);
    return Accepted(piece.uiLen);
}

}  // namespace

// Sorts a packet by its distance from the last sequence number taken. The thresholds differ by
// column, and a repeat of usLast counts as 0 behind.
int TrasStreamChannel_JudgeSeq(int iColumn, uint16_t usLast, uint16_t usRecv) {
    if (usRecv > usLast) {
        const uint32_t uiAhead = static_cast<uint32_t>(usRecv) - usLast;
        if (uiAhead == 1) return TRAS_SEQ_IN_ORDER;
        if (uiAhead < 512) return TRAS_SEQ_QUEUE;
        // From 512 ahead the file column drops, while the others queue up to 575 and skip from 576
        // to 639.
        if (uiAhead < 576) return iColumn == TRAS_SEQ_COL_FILE ? TRAS_SEQ_DROP : TRAS_SEQ_QUEUE;
        if (uiAhead < 640) return iColumn == TRAS_SEQ_COL_FILE ? TRAS_SEQ_DROP : TRAS_SEQ_SKIP;
        if (uiAhead < 1024) return TRAS_SEQ_DROP;
        return TRAS_SEQ_DROP_ACK;
    }
    const uint32_t uiBehind = static_cast<uint32_t>(usLast) - usRecv;
    if (uiBehind <= 512) return TRAS_SEQ_DROP_ACK;
    if (uiBehind <= 1024) return TRAS_SEQ_DROP;
    if (uiBehind <= 60000) return iColumn == TRAS_SEQ_COL_MEDIA ? TRAS_SEQ_DROP : TRAS_SEQ_QUEUE;
    // A received number far below the last one has probably wrapped. With last 65000 and received
    // 100 the difference is 64900, really 636 ahead, so the media column skips and the others
    // queue.
    if (uiBehind <= 65000) return iColumn == TRAS_SEQ_COL_MEDIA ? TRAS_SEQ_SKIP : TRAS_SEQ_QUEUE;
    return TRAS_SEQ_QUEUE;
}

// Clears everything without releasing it, so cache handles must be attached after this call. Each
// camera starts out waiting for a key frame.
void TrasStreamRx_Init(stru_TRAS_STREAM_RX *pstruRx, uint8_t ucMode, uint16_t usChanId) {
    if (pstruRx == nullptr) return;
    std::memset(pstruRx, 0, sizeof(*pstruRx));
    pstruRx->ucMode = ucMode;
    pstruRx->usChanId = usChanId;
    for (auto &cam : pstruRx->astruCam) cam.ucNeedKey = 1;
}

void TrasStreamRx_DropAll(stru_TRAS_STREAM_RX *pstruRx) {
    if (pstruRx == nullptr) return;
    for (auto &cam : pstruRx->astruCam) DropFrame(cam);
    DropAudio(*pstruRx);
}

void TrasStreamRx_Release(stru_TRAS_STREAM_RX *pstruRx) {
    if (pstruRx == nullptr) return;
    // Open reservations are cancelled through the handles, so this must come before the handles
    // are destroyed. Clearing the pointers afterwards makes a second call harmless.
    TrasStreamRx_DropAll(pstruRx);
    for (auto &cam : pstruRx->astruCam) {
        if (cam.pstruVideo != nullptr) Md_VideoPlayDestroyWriteHandle(cam.pstruVideo);
        if (cam.pstruRgn != nullptr) Md_RgnPlayWriteDestroy(cam.pstruRgn);
        cam.pstruVideo = nullptr;
        cam.pstruRgn = nullptr;
    }
    if (pstruRx->pstruAudio != nullptr) MD_AudioPlayFreeMemBuff(pstruRx->pstruAudio);
    pstruRx->pstruAudio = nullptr;
}

// A region cache alone doesn't count.
int TrasStreamRx_HasCaches(const stru_TRAS_STREAM_RX *pstruRx) {
    if (pstruRx == nullptr) return 0;
    if (pstruRx->pstruAudio != nullptr) return 1;
    for (const auto &cam : pstruRx->astruCam) {
        if (cam.pstruVideo != nullptr) return 1;
    }
    return 0;
}

// Content that the mode doesn't want leaves the switch and is reported as accepted, not as an
// error.
int TrasStreamRx_WriteMedia(stru_TRAS_STREAM_RX *pstruRx, const uint8_t *pucPkt, uint32_t uiLen) {
    Piece piece{};
    if (pstruRx == nullptr || !ParsePiece(pucPkt, uiLen, piece)) return -1;
    stru_TRAS_STREAM_RX &rx = *pstruRx;
    // The type byte can name cameras up to 15; only 0..7 have state here.
    if (piece.ucCam >= TRAS_RX_CAMS) {
        TRAS_RX_LOG(QUIL_LOG_ERR_REPEAT, "chanid %u cam %u out of range", rx.usChanId,
                    static_cast<unsigned>(piece.ucCam));
        return -1;
    }
    stru_TRAS_RX_CAM &cam = rx.astruCam[piece.ucCam];
    const bool bLive = rx.ucMode == TRAS_RX_LIVE;
    switch (piece.ucContent) {
        case kVideo:
            return WriteVideo(rx, cam, piece);
        case kAudio:
            // Recording takes audio from camera 0 only.
            if (rx.ucMode == TRAS_RX_TLPS || (rx.ucMode == TRAS_RX_RECORD && piece.ucCam != 0)) break;
            return WriteAudio(rx, piece);
        case kRegion:
            if (!bLive || cam.pstruRgn == nullptr) break;
            if (piece.uiLen < 8) return -1;
            {
                uint32_t uiValue = 0;
                // The first four bytes are read as big endian, while these are copied in their
                // stored order.
                std::memcpy(&uiValue, piece.pucData + 4, 4);
                Md_RgnPlayWriteNode(cam.pstruRgn, Be32(piece.pucData), uiValue);
            }
            break;
        case kMarker:
            if (!bLive) break;
            {
                static const uint8_t kEnd[4] = {0x00, 0x00, 0x00, 0x01};
                PutVideoNode(cam, kEnd, sizeof(kEnd), MD_NODE_FRAME);
            }
            break;
        case kDescription:
            if (rx.ucMode == TRAS_RX_TLPS) break;
            return WriteDescription(rx, piece);
        default:
            break;
    }
    return Accepted(piece.uiLen);
}

int TrasStreamRx_Receive(stru_TRAS_STREAM_RX *pstruRx, uint16_t *pusLast, uint16_t usSeq, const uint8_t *pucPkt,
                         uint32_t uiLen) {
    if (pstruRx == nullptr || pusLast == nullptr) return -1;
    // Leaves *pusLast alone, so sequence numbers don't advance before a cache exists.
    if (pstruRx->ucMode == TRAS_RX_LIVE && !TrasStreamRx_HasCaches(pstruRx)) return TRAS_SEQ_QUEUE;
    const int iColumn = pstruRx->ucMode == TRAS_RX_TLPS ? TRAS_SEQ_COL_TLPS : TRAS_SEQ_COL_MEDIA;
    int iVerdict = TrasStreamChannel_JudgeSeq(iColumn, *pusLast, usSeq);
    if (iVerdict == TRAS_SEQ_SKIP) {
        // Gives up one missing number per call and discards all open frames, as their data now has
        // a gap. With last 100 and received 680 the distance is 580; five such calls bring last to
        // 105, and at 575 the packet is simply queued.
        TRAS_RX_LOG(QUIL_LOG_WARN, "chanid %u next seqid %u recv seqid %u start lost data %s", pstruRx->usChanId,
                    static_cast<unsigned>(static_cast<uint16_t>(*pusLast + 1)), static_cast<unsigned>(usSeq),
                    usSeq > *pusLast ? "small" : "bigger");
        *pusLast = static_cast<uint16_t>(*pusLast + 1);
        TrasStreamRx_DropAll(pstruRx);
        return TRAS_SEQ_QUEUE;
    }
    if (iVerdict != TRAS_SEQ_IN_ORDER) {
        if (iVerdict != TRAS_SEQ_QUEUE) {
            TRAS_RX_LOG(QUIL_LOG_INFO_REPEAT, "chanid %u next seqid %u recv seqid %u", pstruRx->usChanId,
                        static_cast<unsigned>(static_cast<uint16_t>(*pusLast + 1)), static_cast<unsigned>(usSeq));
        }
        return iVerdict;
    }
    *pusLast = usSeq;
    // The sequence number has already moved on, so a piece refused here still counts as received.
    return TrasStreamRx_WriteMedia(pstruRx, pucPkt, uiLen);
}
