/*
 * Provides the media classes' blocking wait and tick count; waits use Quil_Sleep unless a
 * replacement sleeper is set, and null restores it.
 */
#include "WMediaWait.h"

#include <atomic>

#include <quil.h>

namespace orvel {

namespace {
std::atomic<MediaSleeper> g_sleeper{nullptr};
}

void mediaWait(unsigned ms) {
    MediaSleeper sleeper = g_sleeper.load();
    if (sleeper != nullptr) {
        sleeper(ms);
    } else {
        Quil_Sleep(ms);
    }
}

uint32_t mediaTick() { return Quil_GetTickCount(); }

void setMediaSleeper(MediaSleeper sleeper) { g_sleeper.store(sleeper); }

}  // namespace orvel
