// Fixture of the legacy slot tests: the peer fixture's real peer part and fakes, with the legacy module installed;
// legacy slots over socket pairs whose far end the test reads and writes.
#ifndef LEGACY_FIXTURE_H
#define LEGACY_FIXTURE_H

#include <string>
#include <vector>

#include "peer_fixture.h"
#include "transport/tras_old.h"

namespace legacytest {

// One legacy channel message read back from the far end.
struct Msg {
    uint8_t ucType = 0;
    uint8_t ucSub = 0;
    uint16_t usStream = 0;
    std::vector<uint8_t> bytes;  // whole message, header included
};

// A legacy channel message: header with the total length, then the body.
std::vector<uint8_t> Make(uint8_t ucType, uint8_t ucSub, const std::vector<uint8_t> &body, uint16_t usStream = 0);
// A body of n zero bytes with texts placed at offsets counted from the message start (offset >= 8).
std::vector<uint8_t> Body(size_t uiTotal, std::initializer_list<std::pair<size_t, std::string>> texts);
std::string Field(const std::vector<uint8_t> &m, size_t at, size_t width);

class LegacyTest : public peertest::PeerTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A slot accepted on the listener over a socket pair (state 3, no owner).
    stru_TRAS_OLD_SLOT *Accepted(int *piFar, int64_t llNow = 100);
    // An outgoing slot of the type owned by the node, connected, in state s.
    stru_TRAS_OLD_SLOT *Outgoing(stru_TRAS_PEER_NODE *n, uint8_t ucType, int *piFar, uint8_t ucState);
    // An owned slot brought to use (state 8) at llNow.
    stru_TRAS_OLD_SLOT *Used(stru_TRAS_PEER_NODE *n, uint8_t ucType, int *piFar, int64_t llNow = 100);
    std::vector<Msg> Drain(stru_TRAS_OLD_SLOT *s, int iFar);
    void Feed(stru_TRAS_OLD_SLOT *s, int iFar, const std::vector<uint8_t> &bytes);
    // Steps every legacy slot, marking closed ones as the send and receive threads do.
    void Steps(int64_t llNow, int iTimes = 1);
};

}  // namespace legacytest

#endif  // LEGACY_FIXTURE_H
