// A recording fake of the capture caches for the stream senders' tests: frames handed to it are cut into nodes
// with the real headroom; readers walk them in order; every hold and release is counted, so a test can check that
// each node sent in place is let go exactly once.
#ifndef CAPTURE_FAKE_H
#define CAPTURE_FAKE_H

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "media/md_capture_seam.h"

namespace capfake {

class CaptureFake {
public:
    CaptureFake();   // fills the seam's slots
    ~CaptureFake();  // empties them
    // Appends one frame, cut into nodes of at most 320 (audio) or 1400 (video) bytes.
    void WriteAudio(const std::vector<uint8_t> &frame, uint32_t uiTs);
    void WriteVideo(const std::vector<uint8_t> &frame, uint32_t uiTs, bool bKey);
    int Holds() const { return iHolds_; }        // holds not yet released
    int Releases() const { return iReleases_; }  // releases so far
    int Readers() const { return iReaders_; }

    struct Reader;

private:
    friend struct Access;
    void Write(bool bVideo, const std::vector<uint8_t> &frame, uint32_t uiTs, uint8_t ucType);
    std::deque<std::unique_ptr<stru_MD_CAP_NODE>> audio_, video_;
    std::vector<std::unique_ptr<Reader>> readers_;
    int iHolds_ = 0;
    int iReleases_ = 0;
    int iReaders_ = 0;
    uint16_t usSeq_ = 0;
};

}  // namespace capfake

#endif  // CAPTURE_FAKE_H
