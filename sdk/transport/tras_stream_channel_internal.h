// Shared between the stream channel files (records and signalling, packets, the file sender); not an interface of
// the transport.
#ifndef TRAS_STREAM_CHANNEL_INTERNAL_H
#define TRAS_STREAM_CHANNEL_INTERNAL_H

#include "transport/tras_stream_channel.h"

// Holds the channel-list lock for a scope.
class ChanListLock {
public:
    ChanListLock() { TrasStreamChannel_Lock(); }
    ~ChanListLock() { TrasStreamChannel_UnLock(); }
    ChanListLock(const ChanListLock &) = delete;
    ChanListLock &operator=(const ChanListLock &) = delete;
};

// Through the wire table.
int TrasChan_SendStream(stru_TRAS_PEER_NODE *pstruPeer, const uint8_t *pucData, uint32_t uiLen);
const char *TrasChan_PeerDid(stru_TRAS_PEER_NODE *pstruPeer);
int TrasChan_IsLegacy(stru_TRAS_PEER_NODE *pstruPeer);
stru_TRAS_ENC_INFO *TrasChan_PeerEnc(stru_TRAS_PEER_NODE *pstruPeer);

// A class-0x21 message {METHOD, SEQID, BODY} (the body is taken): the peer send's result, -2 when it can't be made.
int TrasChan_SendJson(stru_TRAS_PEER_NODE *pstruPeer, uint8_t ucCmd, uint32_t uiSeqId, ST_KESTA_JSON *pstruBody);
// VOD control {ChannelID, Vod, Param}, and the scale change {ChannelID, Vod 8, Scale, Speed, SeekTime}.
int TrasChan_SendVod(stru_TRAS_STREAM_CHANNEL *pstruChan, int iVod, int iParam);
int TrasChan_SendScale(stru_TRAS_STREAM_CHANNEL *pstruChan, int iScale, uint32_t uiSeekTime, double dSpeed);
// The stream status hook with the channel's device id and id (nothing without a hook).
void TrasChan_PlayStatus(const stru_TRAS_STREAM_CHANNEL *pstruChan, int iEvent, int iCode);
// Writes what waited for the play caches or the file (after the answer made them).
void TrasChan_DrainWaiting(stru_TRAS_STREAM_CHANNEL *pstruChan);

// The file sender: one piece per step while the window allows, resends after the round-trip estimate; the ack and
// resend request of the receiver.
int TrasChanTx_SendStep(stru_TRAS_STREAM_CHANNEL *pstruChan, uint32_t uiNowMs);
void TrasChanTx_OnAck(stru_TRAS_STREAM_CHANNEL *pstruChan, const uint8_t *pucPkt, uint32_t uiLen);
// 0, or -1 when a listed id is no longer held (the channel closes with 504).
int TrasChanTx_OnResendReq(stru_TRAS_STREAM_CHANNEL *pstruChan, const uint8_t *pucPkt, uint32_t uiLen);
void TrasChanTx_Release(stru_TRAS_STREAM_CHANNEL *pstruChan);
// The bytes of a sent record as they go out again (an in-place piece gets its header written anew); NULL when the
// record holds nothing.
const uint8_t *TrasChanTx_SentBytes(stru_TRAS_STREAM_CHANNEL *pstruChan, const stru_TRAS_CHAN_SENT *pstruSent,
                                    uint32_t *puiLen);
// Gives back what a sent record holds: its packet, or its pinned capture node.
void TrasChanTx_FreeSent(stru_TRAS_STREAM_CHANNEL *pstruChan, stru_TRAS_CHAN_SENT *pstruSent);

// The push sender (tras_stream_channel_push.cpp): the answer 2119, one send step, the local pause and resume of
// its media (selector bit 0 video, bit 1 audio), and the release of its capture readers.
void TrasChanPush_OnAnswer(stru_TRAS_STREAM_CHANNEL *pstruChan, const ST_KESTA_JSON *pstruBody);
int TrasChanPush_SendStep(stru_TRAS_STREAM_CHANNEL *pstruChan, uint32_t uiNowMs);
void TrasChanPush_Pause(stru_TRAS_STREAM_CHANNEL *pstruChan, int iSelector, bool bPause);
void TrasChanPush_Release(stru_TRAS_STREAM_CHANNEL *pstruChan);
// Shared with the push sender: the 32-byte partial cipher of a packet of its own, and the window-and-resend pass.
void TrasChanTx_Encipher(stru_TRAS_STREAM_CHANNEL *pstruChan, uint8_t *pucPkt, uint32_t uiLen);
int TrasChanTx_Retransmit(stru_TRAS_STREAM_CHANNEL *pstruChan, uint32_t uiNowMs);

#endif  // TRAS_STREAM_CHANNEL_INTERNAL_H
