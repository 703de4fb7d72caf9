/*
 * Keeps the shared memory of the SDK double: a journal of calls, scripted results, stored callback
 * pointers and an id counter, all in one process-wide State behind one mutex. A call to the double
 * is noted by record(), which appends an entry, and answered by resultFor(), which counts the call
 * and picks its return value. Tests script results beforehand, read copies of the journal
 * afterwards, and use fireOn() to run a callback on a thread with a chosen name. Without reset()
 * between tests, scripts and counts carry over.
 */
#include "nimbal_double.h"
#include "nimbal_double_stores.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>

namespace nqd {

namespace {

struct State {
    std::mutex mutex;
    uint64_t seq = 0;
    std::vector<Entry> journal;
    std::map<std::string, int> fixed;
    std::map<std::string, std::map<int, int>> nth;
    std::map<std::string, int> counts;
    std::map<std::string, std::map<int, void *>> slots;
    std::map<std::string, std::map<int, long>> values;
    uint32_t nextId = 1;
};

// Allocated once and not destroyed, so threads still running while static objects are torn down at
// exit can go on using it.
State &S() {
    static State *state = new State();
    return *state;
}

std::string ThreadName() {
    char name[32] = "";
    pthread_getname_np(pthread_self(), name, sizeof(name));
    return name;
}

}  // namespace

std::string Entry::json() const {
    std::string out = "{\"seq\":" + std::to_string(seq) + ",\"thread\":" + jsonText(thread.c_str()) +
                      ",\"function\":" + jsonText(function.c_str()) + ",\"args\":[";
    for (size_t i = 0; i < args.size(); ++i) {
        out += (i ? "," : "") + args[i];
    }
    return out + "]}";
}

// The State mutex stays held while resetStores() takes the stores' own mutex. Code that holds the
// stores' mutex must therefore not call anything that locks State, or two threads could deadlock.
void reset() {
    State &s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.seq = 0;
    s.journal.clear();
    s.fixed.clear();
    s.nth.clear();
    s.counts.clear();
    s.slots.clear();
    s.values.clear();
    s.nextId = 1;
    setJournalling(true);
    // Weak: a program that links only the double's core (the frame splitter's fuzz target) has no stores.
    if (&resetStores != nullptr) {
        resetStores();
    }
}

std::vector<Entry> journal() {
    State &s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.journal;
}

std::string journalText() {
    std::string out;
    for (const Entry &e : journal()) {
        out += e.json() + "\n";
    }
    return out;
}

std::vector<Entry> calls(const std::string &function) {
    std::vector<Entry> out;
    for (Entry &e : journal()) {
        if (e.function == function) {
            out.push_back(std::move(e));
        }
    }
    return out;
}

void scriptResult(const std::string &function, int value) {
    State &s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.fixed[function] = value;
}

void scriptResultAt(const std::string &function, int nth, int value) {
    State &s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.nth[function][nth] = value;
}

int resultFor(const std::string &function) {
    State &s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Counting comes before the lookup, so the first call is number 1. After scriptResult(f, 5)
    // and scriptResultAt(f, 2, -1), three calls of f give 5, -1 and 5.
    int n = ++s.counts[function];
    auto it = s.nth.find(function);
    if (it != s.nth.end()) {
        auto at = it->second.find(n);
        if (at != it->second.end()) {
            return at->second;
        }
    }
    auto fixed = s.fixed.find(function);
    return fixed == s.fixed.end() ? 0 : fixed->second;
}

void *slot(const std::string &setter, int index) {
    State &s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.slots.find(setter);
    // Tested with count() first, so that asking for an unset slot does not insert one.
    if (it == s.slots.end() || it->second.count(index) == 0) {
        return nullptr;
    }
    return it->second[index];
}

long slotValue(const std::string &setter, int index) {
    State &s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.values[setter][index];
}

void storeSlot(const std::string &setter, int index, void *fn) {
    State &s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.slots[setter][index] = fn;
}

void storeSlotValue(const std::string &setter, int index, long value) {
    State &s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.values[setter][index] = value;
}

namespace {
struct Fire {
    const std::function<void()> *fn;
};
int FireEntry(void *arg) {
    (*static_cast<Fire *>(arg)->fn)();
    return 0;
}
}  // namespace

void fireOn(const char *threadName, const std::function<void()> &fn) {
    // Lives on this stack frame and points at the caller's function, so the new thread must be
    // done with both before fireOn() returns.
    Fire fire{&fn};
    QUIL_THREAD thread = nullptr;
    if (Quil_ThreadCreate(threadName, 0, 0, FireEntry, &fire, 0, &thread) != 0) {
        std::fprintf(stderr, "nimbal double: thread %s not started\n", threadName);
        std::abort();
    }
    Quil_ThreadDelete(thread);
}

namespace {
std::atomic<bool> g_journalling{true};
}

void setJournalling(bool on) { g_journalling.store(on); }
bool journalling() { return g_journalling.load(std::memory_order_relaxed); }

void record(const char *function, std::vector<std::string> args) {
    if (!g_journalling.load(std::memory_order_relaxed)) {
        return;
    }
    Entry e;
    e.thread = ThreadName();
    e.function = function;
    e.args = std::move(args);
    State &s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Numbered and appended under the same lock, so sequence numbers follow journal order
    // whichever threads call. While journalling is off no number is used up, though resultFor()
    // still counts the calls.
    e.seq = ++s.seq;
    s.journal.push_back(std::move(e));
}

std::string jsonText(const char *text) {
    if (text == nullptr) {
        return "null";
    }
    std::string out = "\"";
    for (const char *p = text; *p != '\0'; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof(esc), "\\u%04x", c);
            out += esc;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string jsonNumber(long long value) { return std::to_string(value); }

// The address itself is left out, so the journal text does not change from run to run.
std::string jsonPointer(const void *pointer) { return pointer == nullptr ? "null" : "\"ptr\""; }

uint32_t NextId() {
    State &s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.nextId++;
}

}  // namespace nqd
