// Shared set-up of the dispatch tests: the recording seam fakes, recording hooks and callbacks, and helpers that feed
// messages through the dispatcher as the server link would.
#ifndef DISPATCH_FIXTURE_H
#define DISPATCH_FIXTURE_H

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "seam_fakes.h"
#include "transport/tras_dispatch.h"
#include "transport/tras_rsp.h"

namespace dispatch_test {

// Fills the seams with the shared recording fakes, plus recording fakes of the relay notices and the recorder
// manager, and sets every hook and callback to a recorder. Every hook and callback frees what it receives.
void InstallAll();
// Leaves every hook and callback unset (the dispatcher must then free what nobody takes).
void ClearHooksAndCallbacks();
void RemoveAll();

// Frames the envelope {METHOD of class/command, SEQID, BODY} as text and hands it to Tras_HandleNetBuf, with the
// padding bytes behind it that a frame carries.
int Feed(uint8_t ucClass, uint8_t ucCmd, uint32_t uiSeqId, const std::string &strBodyJson = "{}");
// The same message text without padding, for a caller that builds it itself.
std::string Envelope(uint8_t ucClass, uint8_t ucCmd, uint32_t uiSeqId, const std::string &strBodyJson = "{}");

// Registers a recording answer callback ("rsp(<seq>)") for the SEQID.
void Register(uint32_t uiSeqId);

// The recorded calls that start with one of the prefixes, in order (other calls are dropped).
std::vector<std::string> CallsStartingWith(const std::vector<std::string> &vecPrefixes);

class DispatchTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    nqfake::LogCapture *m_pLog = nullptr;
};

}  // namespace dispatch_test

#endif  // DISPATCH_FIXTURE_H
