/*
 * Shared by the seam files: an empty slot logs its first use once per call site, then stays quiet, so a missing
 * module shows in the log without flooding it.
 */
#ifndef SEAM_UTIL_H
#define SEAM_UTIL_H

#include <atomic>

#include "quil.h"

#define SEAM_LOG_MODULE "SEAM"

/* Logs "<name>: module not present" the first time this call site runs. */
#define SEAM_NOTE_EMPTY(name)                                                                               \
    do {                                                                                                    \
        static std::atomic<bool> s_bLogged{false};                                                          \
        if (!s_bLogged.exchange(true)) {                                                                    \
            Quil_LogPrintf(name, __LINE__, SEAM_LOG_MODULE, QUIL_LOG_WARN, "%s: module not present", name); \
        }                                                                                                   \
    } while (0)

/* Returns the slot's result, or notes the empty slot and returns fail. Slots are filled before the threads that
 * call them start (when the module initialises), so they are read without a lock. */
#define SEAM_FORWARD(pfun, fail, ...)  \
    do {                               \
        auto pfunSlot_ = (pfun);       \
        if (pfunSlot_ == nullptr) {    \
            SEAM_NOTE_EMPTY(__func__); \
            return (fail);             \
        }                              \
        return pfunSlot_(__VA_ARGS__); \
    } while (0)

/* Runs a void slot, or notes the empty slot. */
#define SEAM_RUN(pfun, ...)            \
    do {                               \
        auto pfunSlot_ = (pfun);       \
        if (pfunSlot_ == nullptr) {    \
            SEAM_NOTE_EMPTY(__func__); \
            return;                    \
        }                              \
        pfunSlot_(__VA_ARGS__);        \
    } while (0)

/* Copies a slot table in (NULL empties it). */
#define SEAM_FILL(table, src)   \
    do {                        \
        if ((src) == nullptr) { \
            (table) = {};       \
        } else {                \
            (table) = *(src);   \
        }                       \
    } while (0)

#endif /* SEAM_UTIL_H */
