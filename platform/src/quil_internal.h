// Shared internals of the OS layer; never installed, never exported.
#ifndef QUIL_INTERNAL_H
#define QUIL_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "quil.h"

namespace quil {

// Logs "invalid argument" at error level for the named entry point (the caller then returns its neutral value).
void LogBadArg(const char *func);
// Sets the log level mask (0 = every level).
void LogSetDMode(int mode);
// Drops the sink and the repeat counters and restores the debug mode.
void LogReset();
// Forgets every data root of Quil_DirAddDataRoot (the layer's end).
void DirDropDataRoots();

// The one clock: milliseconds since 1970 UTC, and the 32-bit monotonic tick. Both follow the test clock when set.
int64_t ClockEpochMs();
uint32_t ClockTick();

// Test hook: the next session id becomes next (1 .. 2^31-1).
void SessionIdSetNext(uint32_t next);

// Masks secrets and URL queries in text of length len; appends to out. Throws std::bad_alloc.
void MaskJsonText(const char *text, size_t len, std::string &out);

}  // namespace quil

#endif  // QUIL_INTERNAL_H
