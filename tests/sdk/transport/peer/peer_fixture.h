// Fixture of the peer and slot tests: the real peer part over recording fakes of the account side's group data, the
// device configuration, the recorder manager, the event module and the command client; slots over socket pairs
// whose far end the test reads and writes.
#ifndef PEER_FIXTURE_H
#define PEER_FIXTURE_H

#include <sys/socket.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "seam_fakes.h"
#include "transport/peer_seam.h"
#include "transport/tras_peer.h"

namespace peertest {

// One device entry of the fake group data.
struct GroupDev {
    std::string gid;
    std::string did;
    std::string secret;
    std::string ctei;
    uint8_t presence = 1;
    uint8_t groupUsed = 1;
    uint8_t deviceUsed = 1;
};
std::vector<GroupDev> &Groups();
// Devices whose configuration holds a ChargeList package in use.
std::set<std::string> &ChargeDevices();

// Device status callback lines "gid|name|status" and P2P result lines "did|status|local|peer".
std::vector<std::string> &StatusLines();
std::vector<std::string> &P2pLines();

// A frame read back from the far end of a socket pair.
struct Frame {
    uint8_t ucClass = 0;
    uint8_t ucCmd = 0;
    uint8_t ucEnc = 0;
    std::vector<uint8_t> body;
};

class PeerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A node used by a group device, with the GID as its DToken.
    stru_TRAS_PEER_NODE *Device(const char *pcDid, const char *pcGid = "G1", uint8_t ucPresence = 1);
    // A TCP slot over a socket pair, connected, owned by the node (or none); *piFar gets the test's end.
    stru_TRAS_SLOT *Slot(stru_TRAS_PEER_NODE *n, uint8_t ucType, int *piFar);
    // The same, brought to state 8 through state 7 (set to user) at llNow.
    stru_TRAS_SLOT *AliveSlot(stru_TRAS_PEER_NODE *n, uint8_t ucType, int *piFar, int64_t llNow = 100);
    // Everything the slot has queued, flushed and read back as frames.
    std::vector<Frame> Drain(stru_TRAS_SLOT *s, int iFar);
    // Raw bytes waiting at the far end.
    std::vector<uint8_t> ReadAll(int iFar);
    // Writes bytes at the far end and lets the slot read them.
    void Feed(stru_TRAS_SLOT *s, int iFar, const std::vector<uint8_t> &bytes);
    // Runs state machine steps of every slot at llNow, marking closed ones as both threads do.
    void SlotSteps(int64_t llNow, int iTimes = 1);
    // Marks closed slots as seen by the receive thread.
    void MarkReceiveSawClose();

    std::vector<int> m_fds;
};

// A plain frame of class and command around the body.
std::vector<uint8_t> MakeFrame(uint8_t ucClass, uint8_t ucCmd, const std::string &body, uint8_t ucEnc = 0);
// The JSON member at a dotted path as text ("<absent>" when missing).
std::string JsonText(const std::vector<uint8_t> &body, const std::string &path);

}  // namespace peertest

#endif  // PEER_FIXTURE_H
