#pragma once

#include <QtGlobal>

#include <functional>
#include <mutex>

class QObject;

// Thins the progress reports a library thread delivers into notices for the GUI thread. The first report notifies at
// once, later ones at most once per interval; a report held back is owed until it is paid, which the task does right
// before a file, finish or failure notice (takeOwed) and by a trailing timer on its own thread, so the last value
// always reaches the windows. Thread-safe.
class ProgressNotice {
public:
    enum class Verdict {
        Notify,     // send a notice now
        HoldFirst,  // held back, the first since the last notice: the owner schedules the trailing payment
        Hold,       // held back, a payment is scheduled already
    };

    static constexpr int kIntervalMs = 40;

    Verdict report();
    // True once for reports held back since the last notice; the caller then sends one notice.
    bool takeOwed();
    // Forgets the history, so the next report notifies at once (a new job of the same task).
    void reset();

    // What a task's report handler calls (any thread): notify now, or owe the notice and pay it from a single-shot
    // timer on the context's thread one interval later, unless a file, finish or failure paid it first.
    void deliver(QObject *context, const std::function<void()> &notify);
    // Pays an owed notice now (before a file, finish or failure notice).
    void payOwed(const std::function<void()> &notify);

    // Milliseconds of the clock the notices are measured against (monotonic; tests replace it, null restores it).
    static void setClockForTest(std::function<qint64()> clock_ms);
    static qint64 nowMs();

private:
    std::mutex m_mutex;
    qint64 m_lastNoticeMs = 0;
    bool m_noticed = false;
    bool m_owed = false;
};
