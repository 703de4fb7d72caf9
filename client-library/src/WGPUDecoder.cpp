/*
 * Chooses which display card kind hardware decoding should use. A scan fills the card list and
 * sets the index to its start; getDecoderType gives the kind at the index, and advanceAfterFailure
 * moves on when that kind fails. Kind 0 means no hardware decoding. One mutex guards the list,
 * index and switch.
 */
#include "WGPUDecoder.h"

#include <quil_display.h>

#include "WLibraryInfo.h"

namespace {
constexpr uint32_t kMaxAdapters = 32;
}

WGPUDecoder *WGPUDecoder::instance() {
    static std::mutex creation;
    static WGPUDecoder *made = nullptr;
    std::lock_guard<std::mutex> lock(creation);
    if (made == nullptr) {
        made = new WGPUDecoder();
        made->resetInfo();
    }
    return made;
}

void WGPUDecoder::queryDisplayCards() {
    cards_.clear();
    stru_QUIL_DISPLAY_ADAPTER found[kMaxAdapters] = {};
    int count = Quil_SysGetDisplayAdapters(found, kMaxAdapters);
    // The count is capped at the array size so that the loop stays within found; a negative count
    // adds no cards.
    if (count > static_cast<int>(kMaxAdapters)) {
        count = static_cast<int>(kMaxAdapters);
    }
    for (int i = 0; i < count; ++i) {
        DisplayCardInfo card;
        card.kind = found[i].iKind;
        card.name = found[i].acName;
        if (card.kind == 2) {
            // Scanned kinds 1, 2, 3, 2 end up as 2, 2, 1, 3, with the later 2 first.
            cards_.insert(cards_.begin(), card);  // NVIDIA first, in reverse order of the scan
        } else {
            cards_.push_back(card);
        }
    }
}

void WGPUDecoder::resetInfo() {
    std::vector<DisplayCardInfo> list;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queryDisplayCards();
        index_ = 0;
        // Copied so that the logging below runs without the mutex.
        list = cards_;
    }
    WLibraryInfo *log = WLibraryInfo::instance();
    log->writeLog(1, __LINE__, "WGPUDecoder::resetInfo", "get display card number: " + std::to_string(list.size()));
    for (const DisplayCardInfo &card : list) {
        log->writeLog(1, __LINE__, "WGPUDecoder::resetInfo", "display card name: " + card.name);
    }
}

int WGPUDecoder::getDecoderType() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!enabled_ || cards_.empty() || index_ == -1) {
        return 0;
    }
    if (index_ >= 0 && index_ < static_cast<int>(cards_.size())) {
        return cards_[index_].kind;
    }
    // Past the last card: -1 keeps the answer at 0 until resetInfo starts over.
    index_ = -1;
    return 0;
}

void WGPUDecoder::advanceAfterFailure(int kind) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The kind must match the current card, so a late report is ignored: with kinds 2, 1, two
    // failures of kind 2 advance only once.
    if (enabled_ && kind != 0 && index_ >= 0 && index_ < static_cast<int>(cards_.size()) &&
        cards_[index_].kind == kind) {
        ++index_;
    }
}

void WGPUDecoder::openHwDecode() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (enabled_) {
            return;
        }
        enabled_ = true;
    }
    // resetInfo takes the mutex itself: it must not be held here.
    resetInfo();
}

// Leaves cards and index alone; openHwDecode rescans when it switches decoding back on.
void WGPUDecoder::closeHwDecode() {
    std::lock_guard<std::mutex> lock(mutex_);
    enabled_ = false;
}

bool WGPUDecoder::isHwDecode() {
    std::lock_guard<std::mutex> lock(mutex_);
    return enabled_;
}

int WGPUDecoder::currentIndex() {
    std::lock_guard<std::mutex> lock(mutex_);
    return index_;
}

std::vector<DisplayCardInfo> WGPUDecoder::cards() {
    std::lock_guard<std::mutex> lock(mutex_);
    return cards_;
}
