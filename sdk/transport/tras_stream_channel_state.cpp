// The state step of a stream channel. Time-outs are polled against the caller's seconds, never armed.
#include "transport/tras_stream_channel_state.h"

#include <cstring>

#include "quil.h"

// Moves a stream channel record one poll at a time from opening through running to closing, and at
// last frees it for reuse. Callers leave an event or a heard mark in the record; ProcessStatus
// combines these with the elapsed seconds, changes the state and calls the owner's operations.
// StateInit has to come first, since a step ignores a record whose ucUsed is 0. PeerClosed only
// reports the peer's code and marks the record as closing; later steps do the waiting and the
// release.
#define TRAS_ST_LOG(level, ...) Quil_LogPrintf(__func__, __LINE__, "TRAS_TASK", (level), __VA_ARGS__)

namespace {

constexpr int64_t kLongAnswerWaitS = 60;  // log files and push streams take longer to answer
constexpr int64_t kCloseLingerS = 2;
constexpr uint8_t kMaxMissed = 3;

// Picks the kinds whose peer close goes to the file hook. Time-lapse is not among them and reports
// to the play hook.
bool IsFileKind(uint8_t ucKind) {
    return ucKind == TRAS_CHAN_PICTURE || ucKind == TRAS_CHAN_LOGFILE || ucKind == TRAS_CHAN_SOUNDFILE;
}

// The send result is dropped on purpose: both callers have already set the closing state, so a
// failed send changes nothing.
void SendClose(const stru_TRAS_CHAN_OPS *pstruOps, uint16_t usChanId, int iCode) {
    if (pstruOps != nullptr && pstruOps->pfunSendClose != nullptr) {
        pstruOps->pfunSendClose(pstruOps->pvOwner, usChanId, iCode);
    }
}

}  // namespace

void TrasStreamChannel_StateInit(stru_TRAS_CHAN_STATE *pstruSt, uint8_t ucKind, uint16_t usChanId) {
    if (pstruSt == nullptr) return;
    // Zeroing leaves state NEW with no event, so steps only refresh the time until a caller sets
    // an event.
    std::memset(pstruSt, 0, sizeof(*pstruSt));
    pstruSt->ucUsed = 1;
    pstruSt->ucKind = ucKind;
    pstruSt->ucHbInterval = 10;
    pstruSt->usChanId = usChanId;
}

void TrasStreamChannel_ProcessStatus(stru_TRAS_CHAN_STATE *pstruSt, int64_t llNow, const stru_TRAS_CHAN_OPS *pstruOps) {
    if (pstruSt == nullptr || pstruSt->ucUsed == 0) return;
    stru_TRAS_CHAN_STATE &st = *pstruSt;
    const int64_t llHb = st.ucHbInterval;
    // Runs before the state branches so that a failure closes the channel from any state,
    // including NEW, whose branch returns early.
    if (st.ucEvent == TRAS_CHAN_EV_FAIL) st.ucState = TRAS_CHAN_ST_CLOSING;

    if (st.ucState == TRAS_CHAN_ST_NEW) {
        // Refreshed on each step spent in NEW, so the later waits count from the step that leaves
        // NEW and not from StateInit.
        st.llStateTime = llNow;
        switch (st.ucEvent) {
            case TRAS_CHAN_EV_REQ_SENT:
                st.ucState = TRAS_CHAN_ST_REQUESTED;
                break;
            case TRAS_CHAN_EV_REQ_RECEIVED:
                st.ucState = TRAS_CHAN_ST_ANSWER_PENDING;
                break;
            case TRAS_CHAN_EV_GO:
            case TRAS_CHAN_EV_ANSWER_SENT:
                st.ucState = TRAS_CHAN_ST_RUNNING;
                break;
            case TRAS_CHAN_EV_ANSWER_LATER:
                st.ucState = TRAS_CHAN_ST_ANSWER_PENDING;
                // The event becomes GO so that the next step sends the answer.
                st.ucEvent = TRAS_CHAN_EV_GO;
                break;
            default:
                break;
        }
        return;
    }
    if (st.ucState == TRAS_CHAN_ST_REQUESTED) {
        const int64_t llLimit =
            (st.ucKind == TRAS_CHAN_LOGFILE || st.ucKind == TRAS_CHAN_PUSH) ? kLongAnswerWaitS : llHb;
        // GO is tested before the limit, so an answer noted before this step wins even when the
        // wait has run out.
        if (st.ucEvent == TRAS_CHAN_EV_GO) {
            st.ucState = TRAS_CHAN_ST_RUNNING;
        } else if (st.ucEvent == TRAS_CHAN_EV_REFUSED || llNow - st.llStateTime > llLimit) {
            st.ucState = TRAS_CHAN_ST_CLOSING;
        }
    } else if (st.ucState == TRAS_CHAN_ST_ANSWER_PENDING) {
        if (st.ucEvent == TRAS_CHAN_EV_GO) {
            int iSent = pstruOps != nullptr && pstruOps->pfunSendAnswer != nullptr
                            ? pstruOps->pfunSendAnswer(pstruOps->pvOwner, st.usChanId)
                            : -1;
            // A negative result closes the channel; 0 changes nothing, so the answer is tried
            // again at the next step until the time-out below.
            if (iSent < 0) {
                st.ucEvent = TRAS_CHAN_EV_FAIL;
                st.ucState = TRAS_CHAN_ST_CLOSING;
            } else if (iSent > 0) {
                st.ucState = TRAS_CHAN_ST_RUNNING;
            }
        } else if (st.ucEvent == TRAS_CHAN_EV_REFUSED) {
            st.ucState = TRAS_CHAN_ST_CLOSING;
            TRAS_ST_LOG(QUIL_LOG_INFO, "chanid %d send close requst for reject", st.usChanId);
            SendClose(pstruOps, st.usChanId, st.iRefuseCode);
        }
        // The state is tested again because the branches above may have left it; a refused channel
        // would otherwise send a second close. With an interval of 10 the limit is 35, so it
        // closes from 36 seconds on.
        if (st.ucState == TRAS_CHAN_ST_ANSWER_PENDING && llNow - st.llStateTime > 3 * llHb + 5) {
            st.ucState = TRAS_CHAN_ST_CLOSING;
            TRAS_ST_LOG(QUIL_LOG_INFO, "chanid %d send close requst for time out", st.usChanId);
            SendClose(pstruOps, st.usChanId, st.iTimeoutCloseCode);
        }
    } else if (st.ucState == TRAS_CHAN_ST_RUNNING) {
        if (st.ucHeard != 0) {
            st.ucHeard = 0;
            st.ucMissed = 0;
            st.llStateTime = llNow;
        }
        // With an interval of 10 and one step a second, a silent peer gets heartbeats at 11, 22
        // and 33 seconds, and the third one closes the channel.
        if (llNow - st.llStateTime > llHb) {
            if (pstruOps != nullptr && pstruOps->pfunSendHeartbeat != nullptr) {
                pstruOps->pfunSendHeartbeat(pstruOps->pvOwner, st.usChanId);
            }
            st.llStateTime = llNow;
            st.ucMissed += 1;
            if (st.ucMissed >= kMaxMissed) {
                TRAS_ST_LOG(QUIL_LOG_INFO, "chanid %u heatbeat time out ", st.usChanId);
                st.ucState = TRAS_CHAN_ST_CLOSING;
            }
        }
    }

    // A state that became CLOSING above is handled in the same step.
    if (st.ucState != TRAS_CHAN_ST_CLOSING) return;
    // The first closing step reports and sets ucUsed to 2; later steps wait for the linger time
    // and then release.
    if (st.ucUsed == 1) {
        // A close the peer sent has been reported with its own code already; a second report would hide it.
        if (st.ucCloseReported == 0 && pstruOps != nullptr && pstruOps->pfunPlayStatus != nullptr) {
            pstruOps->pfunPlayStatus(pstruOps->pvOwner, st.usChanId, TRAS_PLAY_EV_CLOSED, 0);
        }
        st.ucUsed = 2;
        st.llStateTime = llNow;
        TRAS_ST_LOG(QUIL_LOG_INFO, "chanid %u will be close", st.usChanId);
    } else if (llNow - st.llStateTime >= kCloseLingerS) {
        TRAS_ST_LOG(QUIL_LOG_INFO, "chanid %u close ok", st.usChanId);
        if (pstruOps != nullptr && pstruOps->pfunRelease != nullptr)
            pstruOps->pfunRelease(pstruOps->pvOwner, st.usChanId);
        st.ucUsed = 0;
        st.ucState = 0;
        st.ucEvent = 0;
        st.llStateTime = 0;
    }
}

void TrasStreamChannel_PeerClosed(stru_TRAS_CHAN_STATE *pstruSt, int iCode, const stru_TRAS_CHAN_OPS *pstruOps) {
    // A record that is free, lingering or already closing is left alone, so a repeated close is
    // not reported twice.
    if (pstruSt == nullptr || pstruSt->ucUsed != 1 || pstruSt->ucState == TRAS_CHAN_ST_CLOSING) return;
    if (pstruOps != nullptr) {
        if (IsFileKind(pstruSt->ucKind) && pstruOps->pfunFileStatus != nullptr) {
            pstruOps->pfunFileStatus(pstruOps->pvOwner, pstruSt->usChanId, iCode);
        } else if (pstruOps->pfunPlayStatus != nullptr) {
            pstruOps->pfunPlayStatus(pstruOps->pvOwner, pstruSt->usChanId, TRAS_PLAY_EV_CLOSED, iCode);
        }
    }
    pstruSt->ucCloseReported = 1;
    pstruSt->ucState = TRAS_CHAN_ST_CLOSING;
    pstruSt->ucEvent = TRAS_CHAN_EV_FAIL;
    TRAS_ST_LOG(QUIL_LOG_INFO, "chanid %u recv close req, iCode %d", pstruSt->usChanId, iCode);
}
