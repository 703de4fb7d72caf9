// Fixture of the server link tests: the seams' fakes, a fake HTTP client for the lookup, a loopback TCP peer that
// plays the link server, and the test clock. The processing thread is not started: the tests run its passes.
#ifndef LINK_FIXTURE_H
#define LINK_FIXTURE_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "kesta.h"
#include "seam_fakes.h"
#include "transport/tras_frame.h"
#include "transport/tras_link.h"

namespace linktest {

// One POST the link handed to the HTTP client.
struct Post {
    std::string host;
    uint16_t usPort;
    std::string path;
    std::string body;
    void *pvUser;
    uint32_t uiHandle;
    int64_t llTime;  // test clock, seconds
};

// A received frame with its body deciphered.
struct Frame {
    uint8_t ucClass = 0;
    uint8_t ucCmd = 0;
    uint8_t ucEncType = 0;
    std::string body;  // padding cut at the first NUL
};

// A loopback TCP listener that accepts one link at a time.
class LinkPeer {
public:
    LinkPeer();
    ~LinkPeer();
    uint16_t Port() const { return m_usPort; }
    bool Accept();  // takes a pending connection; false when none
    bool Connected() const { return m_iConn >= 0; }
    void CloseConn();    // drops the accepted connection
    void CloseListen();  // no more connections: a connect is refused
    bool SendRaw(const std::string &bytes);
    // Builds and sends one frame enciphered with the given record (NULL plain).
    bool SendFrame(uint8_t ucClass, uint8_t ucCmd, const std::string &body, stru_TRAS_ENC_INFO *pstruEnc);
    static std::string BuildFrame(uint8_t ucClass, uint8_t ucCmd, const std::string &body,
                                  stru_TRAS_ENC_INFO *pstruEnc);
    // Reads what is waiting and splits it into frames deciphered with the record.
    std::vector<Frame> Read(stru_TRAS_ENC_INFO *pstruEnc);

private:
    int m_iListen = -1;
    int m_iConn = -1;
    uint16_t m_usPort = 0;
    std::string m_pending;
};

class LinkTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // One pass of the processing thread at the test clock's time.
    void Pass();
    // Moves the test clock on by uiSeconds, one pass per second (and one at the end).
    void Advance(uint32_t uiSeconds);
    // Passes (at most uiMaxPasses, no clock change) until the predicate holds; false when it never did.
    template <typename F>
    bool PassUntil(F pred, int iMaxPasses = 100) {
        for (int i = 0; i < iMaxPasses; ++i) {
            if (pred()) {
                return true;
            }
            Pass();
            m_peer.Accept();
        }
        return pred();
    }
    // Reads frames from the peer, running passes, until one of this class and command came.
    bool WaitFrame(uint8_t ucClass, uint8_t ucCmd, stru_TRAS_ENC_INFO *pstruEnc, Frame *pOut, int iMaxPasses = 100);

    // Answers the last lookup POST with a body for the peer's port and the unauthenticated cipher.
    std::string LookupAnswer(uint32_t uiSeq, int iCode = 0) const;
    void AnswerLookup(const std::string &answer);
    void FailLookup(int iCode);
    uint32_t LastLookupSeq() const;
    // Runs the link until it is running (state 5) with the peer connected.
    void BringUp();
    // BringUp, then answers the 4116 with CODE 0 and TimeOut iTimeOut.
    void BringUpAuthorised(int iTimeOut = 5);
    std::string AuthAnswer(uint32_t uiSeq, int iCode, int iTimeOut) const;

    stru_TRAS_LINK *Link() { return TrasLink_PeekLink(); }
    std::vector<std::pair<int, int>> Statuses();

    LinkPeer m_peer;
    stru_TRAS_ENC_INFO m_struUnAuth = {};
    stru_TRAS_ENC_INFO m_struSession = {};
    nqfake::LogCapture m_log;

public:
    std::string LookupAnswerFor(uint32_t uiSeq, int iCode) const { return LookupAnswer(uiSeq, iCode); }
    static std::vector<Post> s_posts;
    static int s_iPostResult;
    static std::vector<uint32_t> s_cancels;
    static std::vector<std::pair<int, int>> s_statuses;
    static std::vector<std::string> s_events;  // "post" and "status:<s>,<c>" in order
};

uint32_t SeqOf(const std::string &json);
std::string JsonText(const std::string &json, const std::string &path);  // "BODY.UserToken" -> value or "<absent>"

}  // namespace linktest

#endif  // LINK_FIXTURE_H
