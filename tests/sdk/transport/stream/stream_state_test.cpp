// The state step of a stream channel: answer time-outs by kind, heartbeats of a silent running channel, the close
// that reports once and releases two seconds later, and the peer's close code reaching the right hook once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transport/tras_stream_channel_state.h"

namespace {

// Records every call as a short text, with the second it happened at.
struct Recorder {
    int64_t llNow = 0;
    // What the answer hook returns: above 0 for sent, 0 to be asked again, below 0 for a failed
    // send.
    int iAnswerResult = 1;
    std::vector<std::string> calls;
    void Add(const std::string &s) { calls.push_back(std::to_string(llNow) + " " + s); }
    // The lambdas capture nothing, so they fit plain function pointers, and the recorder travels
    // as pvOwner. It must therefore outlive the use of the returned table.
    stru_TRAS_CHAN_OPS Ops() {
        stru_TRAS_CHAN_OPS ops{};
        ops.pvOwner = this;
        ops.pfunSendHeartbeat = [](void *p, uint16_t) {
            static_cast<Recorder *>(p)->Add("heartbeat");
            return 1;
        };
        ops.pfunSendClose = [](void *p, uint16_t, int iCode) {
            static_cast<Recorder *>(p)->Add("close " + std::to_string(iCode));
            return 0;
        };
        ops.pfunSendAnswer = [](void *p, uint16_t) {
            static_cast<Recorder *>(p)->Add("answer");
            return static_cast<Recorder *>(p)->iAnswerResult;
        };
        ops.pfunPlayStatus = [](void *p, uint16_t, int iEvent, int iCode) {
            static_cast<Recorder *>(p)->Add("play " + std::to_string(iEvent) + " " + std::to_string(iCode));
        };
        ops.pfunFileStatus = [](void *p, uint16_t, int iCode) {
            static_cast<Recorder *>(p)->Add("file " + std::to_string(iCode));
        };
        ops.pfunRelease = [](void *p, uint16_t) { static_cast<Recorder *>(p)->Add("release"); };
        return ops;
    }
    // Steps once per second from the current second up to llEnd.
    void Run(stru_TRAS_CHAN_STATE &st, int64_t llEnd) {
        stru_TRAS_CHAN_OPS ops = Ops();
        // llEnd itself is stepped too. The loop leaves llNow one past it, so it is set back, and a
        // following Run starts by repeating that second: Run(25) and then Run(60) step second 25
        // twice.
        for (; llNow <= llEnd; ++llNow) TrasStreamChannel_ProcessStatus(&st, llNow, &ops);
        llNow = llEnd;
    }
};

using Calls = std::vector<std::string>;

TEST(StreamStateTest, UnansweredRequestClosesByKind) {
    struct Case {
        uint8_t ucKind;
        Calls expected;
    } cases[] = {
        {TRAS_CHAN_LIVE, {"11 play 6 0", "13 release"}},
        {TRAS_CHAN_RECORD, {"11 play 6 0", "13 release"}},
        {TRAS_CHAN_LOGFILE, {"61 play 6 0", "63 release"}},
        {TRAS_CHAN_PUSH, {"61 play 6 0", "63 release"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.ucKind));
        stru_TRAS_CHAN_STATE st;
        TrasStreamChannel_StateInit(&st, c.ucKind, 3);
        // The wait starts with the step at second 0. A limit of 10 seconds has to be exceeded, so
        // it fires at 11, and the 60-second kinds at 61. The release follows two seconds after the
        // report.
        st.ucEvent = TRAS_CHAN_EV_REQ_SENT;
        Recorder rec;
        rec.Run(st, 80);
        EXPECT_EQ(c.expected, rec.calls);
        // The release also marks the state as unused.
        EXPECT_EQ(0, st.ucUsed);
    }
}

TEST(StreamStateTest, SilentRunningChannelSendsThreeHeartbeatsThenCloses) {
    stru_TRAS_CHAN_STATE st;
    TrasStreamChannel_StateInit(&st, TRAS_CHAN_LIVE, 3);
    st.ucEvent = TRAS_CHAN_EV_GO;
    Recorder rec;
    rec.Run(st, 40);
    // A heartbeat goes out after more than 10 silent seconds, hence every 11. The third one and
    // the close report happen in the same step, at 33.
    EXPECT_EQ((Calls{"11 heartbeat", "22 heartbeat", "33 heartbeat", "33 play 6 0", "35 release"}), rec.calls);

    // Anything heard restarts the count.
    TrasStreamChannel_StateInit(&st, TRAS_CHAN_LIVE, 3);
    st.ucEvent = TRAS_CHAN_EV_GO;
    Recorder heard;
    heard.Run(st, 25);
    // The mark is taken up by the step at second 25, so the next heartbeat is due at 25 + 11 = 36
    // and three more silent spells are needed before the close.
    st.ucHeard = 1;
    heard.Run(st, 60);
    EXPECT_EQ((Calls{"11 heartbeat", "22 heartbeat", "36 heartbeat", "47 heartbeat", "58 heartbeat", "58 play 6 0",
                     "60 release"}),
              heard.calls);
}

TEST(StreamStateTest, PeersCloseCodeIsReportedOnceToTheRightHook) {
    // Live and record channels report through the play hook with event 6 and the peer's code;
    // picture and sound file channels use the file hook, which gets the code alone.
    struct Case {
        uint8_t ucKind;
        int iCode;
        Calls expected;
    } cases[] = {
        {TRAS_CHAN_LIVE, 504, {"5 play 6 504", "7 release"}},
        {TRAS_CHAN_RECORD, -1, {"5 play 6 -1", "7 release"}},
        {TRAS_CHAN_PICTURE, 501, {"5 file 501", "7 release"}},
        {TRAS_CHAN_SOUNDFILE, 502, {"5 file 502", "7 release"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.ucKind));
        stru_TRAS_CHAN_STATE st;
        TrasStreamChannel_StateInit(&st, c.ucKind, 3);
        st.ucEvent = TRAS_CHAN_EV_GO;
        Recorder rec;
        rec.Run(st, 4);
        // PeerClosed is given no time, so the recorder's second is set by hand to stamp the
        // report. The run after it starts at the same second, which puts the release at 7.
        rec.llNow = 5;
        stru_TRAS_CHAN_OPS ops = rec.Ops();
        TrasStreamChannel_PeerClosed(&st, c.iCode, &ops);
        TrasStreamChannel_PeerClosed(&st, c.iCode, &ops);  // a second close of a closing channel changes nothing
        rec.Run(st, 10);
        EXPECT_EQ(c.expected, rec.calls);
    }
}

TEST(StreamStateTest, DeviceRoleAnswersRefusalsAndTimeOut) {
    // A failed answer closes in the very step that tried it. The refused row has no refuse code
    // set and expects no calls at all; the last part of the test covers a refusal with a code. The
    // row with result 0 leaves its list empty because it is checked separately below.
    struct Case {
        const char *pcWhat;
        uint8_t ucEvent;
        int iAnswerResult;
        Calls expected;
    } cases[] = {
        {"answered, then silent",
         TRAS_CHAN_EV_ANSWER_LATER,
         1,
         {"1 answer", "11 heartbeat", "22 heartbeat", "33 heartbeat", "33 play 6 0", "35 release"}},
        {"send to try again", TRAS_CHAN_EV_ANSWER_LATER, 0, {}},
        {"send failed", TRAS_CHAN_EV_ANSWER_LATER, -1, {"1 answer", "1 play 6 0", "3 release"}},
        {"refused", TRAS_CHAN_EV_REFUSED, 1, {}},
        {"never answered", TRAS_CHAN_EV_REQ_RECEIVED, 1, {"36 close -7", "36 play 6 0", "38 release"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pcWhat);
        stru_TRAS_CHAN_STATE st;
        TrasStreamChannel_StateInit(&st, TRAS_CHAN_LIVE, 3);
        st.ucEvent = c.ucEvent;
        st.iTimeoutCloseCode = -7;
        Recorder rec;
        rec.iAnswerResult = c.iAnswerResult;
        rec.Run(st, 40);
        if (c.iAnswerResult == 0) {
            // Tried on every step until the 35-s answer time-out closes it.
            ASSERT_EQ(39u, rec.calls.size());
            // Answers are tried at seconds 1 to 36, which fills indexes 0 to 35. The close, the
            // play report and the release bring the total to 39.
            EXPECT_EQ("36 close -7", rec.calls[36]);
            EXPECT_EQ("38 release", rec.calls.back());
        } else {
            EXPECT_EQ(c.expected, rec.calls);
        }
    }
    // Refusal of a pending answer: a close with the refuse code.
    stru_TRAS_CHAN_STATE st;
    TrasStreamChannel_StateInit(&st, TRAS_CHAN_LIVE, 3);
    st.ucEvent = TRAS_CHAN_EV_REQ_RECEIVED;
    st.iRefuseCode = -5;
    Recorder rec;
    // Stops at second 2 with the answer pending. The next Run repeats that second, so the refusal
    // is acted on at 2 and not at 3.
    rec.Run(st, 2);
    st.ucEvent = TRAS_CHAN_EV_REFUSED;
    rec.Run(st, 6);
    EXPECT_EQ((Calls{"2 close -5", "2 play 6 0", "4 release"}), rec.calls);
}

}  // namespace
