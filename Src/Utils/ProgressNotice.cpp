/*
 * Decides for each report whether a notice goes out now or stays owed, and settles owed notices
 * later. deliver() acts on the verdict of report(), and both the trailing timer and payOwed() go
 * through takeOwed(), which clears the debt under the mutex, so one debt is paid once. The
 * callbacks run after the mutex is released, so they may report again without deadlock.
 */
#include "Utils/ProgressNotice.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QObject>
#include <QTimer>

namespace {
std::function<qint64()> &testClock() {
    static std::function<qint64()> clock;
    return clock;
}
}  // namespace

void ProgressNotice::setClockForTest(std::function<qint64()> clock_ms) { testClock() = std::move(clock_ms); }

qint64 ProgressNotice::nowMs() {
    if (testClock()) return testClock()();
    static QElapsedTimer *timer = [] {
        auto *t = new QElapsedTimer;
        t->start();
        return t;
    }();
    return timer->elapsed();
}

ProgressNotice::Verdict ProgressNotice::report() {
    const qint64 now = nowMs();
    std::lock_guard<std::mutex> lock(m_mutex);
    // With 40 ms, reports at 0, 10, 20 and 45 give Notify, HoldFirst, Hold, Notify. The last one
    // also clears the debt, so the timer armed at 10 then finds nothing to pay.
    if (!m_noticed || now - m_lastNoticeMs >= kIntervalMs) {
        m_noticed = true;
        m_lastNoticeMs = now;
        m_owed = false;
        return Verdict::Notify;
    }
    if (m_owed) return Verdict::Hold;
    m_owed = true;
    return Verdict::HoldFirst;
}

bool ProgressNotice::takeOwed() {
    const qint64 now = nowMs();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_owed) return false;
    m_owed = false;
    // A payment counts as a notice, so the next interval is measured from here.
    m_lastNoticeMs = now;
    return true;
}

void ProgressNotice::reset() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_noticed = false;
    m_owed = false;
}

void ProgressNotice::deliver(QObject *context, const std::function<void()> &notify) {
    switch (report()) {
        case Verdict::Notify:
            notify();
            break;
        case Verdict::HoldFirst:
            // Queued to the context's thread, where the timer can live; the context's end drops both.
            QMetaObject::invokeMethod(
                context,
                [this, context, notify] {
                    QTimer::singleShot(kIntervalMs, context, [this, notify] { payOwed(notify); });
                },
                Qt::QueuedConnection);
            break;
        case Verdict::Hold:
            break;
    }
}

void ProgressNotice::payOwed(const std::function<void()> &notify) {
    if (takeOwed()) notify();
}
