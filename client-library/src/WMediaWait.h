// One seam for the media classes' waits and their millisecond tick: the OS layer's tick and a real sleep, unless a
// test installs a sleeper (which can record each wait and move the OS layer's test clock on by it).
#ifndef WMEDIAWAIT_H
#define WMEDIAWAIT_H

#include <cstdint>

namespace orvel {

using MediaSleeper = void (*)(unsigned ms);

void mediaWait(unsigned ms);
uint32_t mediaTick();
// Null goes back to the real sleep.
void setMediaSleeper(MediaSleeper sleeper);

}  // namespace orvel

#endif
