// Lifetimes of the record data manager and its workers under answers from another thread: a thousand answers
// arrive while the GUI thread reads, resets, destroys the singleton and builds it again. Run under ASan and TSan: an
// answer that reached a destroyed worker would be a use after free or a race there.
#include <QElapsedTimer>

#include <atomic>
#include <thread>

#include "Manager/RecordVideoManager.h"
#include "Utils/GuiThread.h"
#include "orvtest.h"
#include "record_answers.h"

#include <time.h>

#if defined(__SANITIZE_THREAD__)
// The system's Qt is not instrumented: what it does through the sanitizer's interceptors (its own allocations, its
// test watchdog's wait condition torn down after a join the sanitizer cannot see) is not judged; its locking is.
extern "C" const char *__tsan_default_options() { return "ignore_noninstrumented_modules=1"; }
#endif

class TestRecordDataThreads : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        rec::pinTimeZone();
        rec::freshAccount();
    }
    void cleanup() { RecordPlayVideoManager::destroyInstance(); }

    void answersWhileTheGuiThreadResetsAndRebuilds() {
        const QDate first(2024, 5, 1);
        const QString device = "R1_1";
        std::string slices = "[";
        for (int i = 0; i < 50; ++i)
            slices += (i ? "," : "") + rec::slice(first, qPrintable(QTime(8, 0).addSecs(i * 120).toString("HH:mm:ss")), 100);
        slices += "]";
        std::string events = "[";
        for (int i = 0; i < 20; ++i)
            events += (i ? "," : "") + rec::cloudEvent(("e" + std::to_string(i)).c_str(), 100000, first,
                                                       qPrintable(QTime(9, i).toString("HH:mm:ss")));
        events += "]";
        stru_QUIL_LIST *sliceList = rec::listOf(rec::sliceType(), slices);
        stru_QUIL_LIST *eventList = rec::listOf(rec::eventNodeType(), events);
        const int violations = GuiThread::violations();

        std::atomic<int> fired{0};
        std::atomic<bool> stop{false};
        std::thread library([&] {
            const char *functions[] = {"NQ_GetPeerRecordSliceList", "NQ_GetCloudMediaSliceList", "NQ_GetCloudEventList"};
            for (int n = 0; n < 1000 && !stop; ++n) {
                const char *function = functions[n % 3];
                const auto calls = nqd::calls(function);
                if (calls.empty()) {
                    std::this_thread::yield();
                    --n;
                    continue;
                }
                const int id = std::stoi(calls.back().args.at(0));
                if (n % 3 == 2)
                    orvel::handlers::OnEventListAnswer(id, eventList, 0);
                else
                    orvel::handlers::OnSliceAnswer(uint32_t(id), sliceList, 0);
                ++fired;
            }
        });
        // The rounds keep pace with the answers (each waits for the next one): the journal the library thread reads
        // stays short, so a slow tree sees the same mix as a fast one.
        QElapsedTimer clock;
        clock.start();
        int round = 0;
        while (fired < 1000 && clock.elapsed() < 120000) {
            ++round;
            const int before = fired;
            RecordPlayVideoManager *pm = RecordPlayVideoManager::instance();
            const QDate day = first.addDays(round % 5);
            pm->getRecordVideoList(device, day);
            pm->getEventVideoList(device, day, -1);
            RecordVideoInfo out;
            pm->getRecordVideo(device, QDateTime(day, QTime(8, 30)), out);
            if (round % 7 == 0) pm->reset();
            if (round % 13 == 0) RecordPlayVideoManager::destroyInstance();
            do QCoreApplication::processEvents();
            while (fired == before && clock.elapsed() < 120000);
        }
        stop = true;
        library.join();
        rec::settle();
        nqd::freeList(rec::sliceType(), sliceList);
        nqd::freeList(rec::eventNodeType(), eventList);
        QCOMPARE(fired.load(), 1000);
        QCOMPARE(GuiThread::violations(), violations);
        // Whatever arrived last, the manager still answers whole days.
        RecordPlayVideoManager *pm = RecordPlayVideoManager::instance();
        pm->reset();
        pm->getRecordVideoList(device, first);
        rec::answerSlices(rec::lastRequestFor("NQ_GetPeerRecordSliceList", device), slices);
        rec::settle();
        QCOMPARE(pm->getRecordVideoList(device, first).size(), 50);
    }
};

ORV_QTEST_MAIN(TestRecordDataThreads)
#include "tst_recorddata_threads.moc"
