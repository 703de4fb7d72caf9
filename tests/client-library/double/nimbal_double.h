// The SDK test double: a stand-in for libnimbal that unit tests of liborvel link in its place. It keeps a journal of
// every NQ_ call, answers with scripted results and stores the callbacks the library installs, so a test can fire
// them on a thread named like the SDK's own.
#ifndef NIMBAL_DOUBLE_H
#define NIMBAL_DOUBLE_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nimbal.h>
#include <quil.h>

// Exports that nimbal.h does not declare yet, with the signatures the SDK's accounts side gives them. The build sets
// ORV_SDK_HAS_<name> once the header has its own declaration.
extern "C" {
#if !defined(ORV_SDK_HAS_NQ_GetOneReqId)
uint32_t NQ_GetOneReqId(void);
#endif
#if !defined(ORV_SDK_HAS_NQ_SetSeverStatus)
typedef void (*PFUN_NQ_SeverStatus)(int iStatus, int iReason);
int NQ_SetSeverStatus(PFUN_NQ_SeverStatus pfunCb);
#endif
#if !defined(ORV_SDK_HAS_NQ_SetDeviceCommonRspFun)
typedef void (*PFUN_NQ_DeviceCommonRsp)(uint32_t uiReqId, int iCode);
int NQ_SetDeviceCommonRspFun(PFUN_NQ_DeviceCommonRsp pfunCb);
#endif
#if !defined(ORV_SDK_HAS_NQ_LoginByMobile)
int NQ_LoginByMobile(uint32_t uiReqId, const char *pcMobile, const char *pcPassword);
#endif
}

namespace nqd {

// One call: its number (from 1), the name of the thread that made it, the function and its arguments, each already
// written as a JSON value (texts as given, null apart from "", numbers, records field by field, lists walked).
struct Entry {
    uint64_t seq = 0;
    std::string thread;
    std::string function;
    std::vector<std::string> args;
    std::string json() const;
};

// Forgets the journal, the scripts, the call counts and the stored callbacks; the id counter goes back to 1.
void reset();
std::vector<Entry> journal();
// The journal as JSON lines, for a failing test to print.
std::string journalText();
// Entries of one function, in call order.
std::vector<Entry> calls(const std::string &function);

// The next id of the counter that NQ_GetOneReqId reads, which numbers play ids too (1, 2, 3, ... after reset()).
uint32_t NextId();

// Results: 0 unless scripted; a fixed value for every call, or a value for the n-th call (from 1) only.
void scriptResult(const std::string &function, int value);
void scriptResultAt(const std::string &function, int nth, int value);
// Used by the double's own functions: counts the call and gives its scripted result.
int resultFor(const std::string &function);

// Stored callback slots, by setter name and slot index (0 first); null while not set.
void *slot(const std::string &setter, int index = 0);
// Extra values a setter stores besides its pointers.
long slotValue(const std::string &setter, int index = 0);
void storeSlot(const std::string &setter, int index, void *fn);
void storeSlotValue(const std::string &setter, int index, long value);

// Runs fn on a new thread named threadName ("transport", "command" or "media") and waits until it returns.
void fireOn(const char *threadName, const std::function<void()> &fn);

struct RecordType;
[[noreturn]] void failEmptySlot(const std::string &setter, int index);

// Heap copies handed to a fired callback, as the SDK hands its own records: valid only during the call. release()
// (run by fire right after the call) fills them with 0xA5 and frees them; under ASan they are freed untouched so a
// late read is reported as heap-use-after-free.
class FireArena {
public:
    FireArena() = default;
    FireArena(const FireArena &) = delete;
    FireArena &operator=(const FireArena &) = delete;
    ~FireArena() { release(); }

    template <typename T>
    T *copy(const T &value) {
        return static_cast<T *>(keep(&value, sizeof(T)));
    }
    template <typename T>
    T *copyArray(const std::vector<T> &values) {
        return values.empty() ? nullptr : static_cast<T *>(keep(values.data(), sizeof(T) * values.size()));
    }
    const char *copyText(const char *text);
    // A deep copy of a list of records of that type.
    stru_QUIL_LIST *copyList(const RecordType &type, stru_QUIL_LIST *list);
    void release();

private:
    void *keep(const void *bytes, size_t size);
    std::vector<std::pair<void *, size_t>> blocks_;
};

// Calls the callback stored in the setter's slot with args, on a thread of that name, and waits until it returns;
// the arena's copies are released right after. Aborts when the slot is empty.
template <typename Fn, typename... Args>
void fire(const std::string &setter, int index, const char *threadName, FireArena &arena, Args... args) {
    auto fn = reinterpret_cast<Fn>(slot(setter, index));
    if (fn == nullptr) {
        failEmptySlot(setter, index);
    }
    fireOn(threadName, [&] { fn(args...); });
    arena.release();
}

// Writes one journal entry (the double's functions call it).
// Benchmarks turn the journal off so that they time the class library and the store, not the test's bookkeeping.
void setJournalling(bool on);
bool journalling();
void record(const char *function, std::vector<std::string> args);
std::string jsonText(const char *text);
std::string jsonNumber(long long value);
std::string jsonPointer(const void *pointer);
// A record or a Quil list as journal argument: field by field, lists walked.
std::string jsonRecord(const RecordType &type, const void *rec);
std::string jsonList(const RecordType &type, stru_QUIL_LIST *list);

}  // namespace nqd

#endif
