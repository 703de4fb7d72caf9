// The download, transcoding and picture tasks with their managers over the SDK double (release tree, by hand:
// build/bench/bench_media_tasks). Each figure beside its measure:
//   PictureDecode: one 1280x720 JPEG block decoded by PictureDownInfo, beside FfmpegDecodePerPicture, the CPU time
//   per picture of "ffmpeg -v error -stream_loop 999 -f mjpeg -i pic.jpg -f null -": at most 1.5x.
//   ProgressFlood: 6,000 reports a second (3 downloads, 3 conversions) fired on the double's thread for one second;
//   gui_cpu_pct, the GUI thread's CPU time over that second, under 10; lost_last 0 (each task's last value seen).
//   AddRanges and AddFiles: 1,000 download ranges or 1,000 files added on the GUI thread: under 50 ms each.
//   FaceCache: resident memory per 1,000 cached face pictures (reported; the cache has no bound).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <thread>

#include <sys/resource.h>
#include <time.h>

#include "Info/MediaDownloadInfo.h"
#include "Info/PictureDownInfo.h"
#include "Info/TransCodeInfo.h"
#include "Manager/MediaVideoDownloadManager.h"
#include "Manager/PictureDownloadManager.h"
#include "Manager/TransCodeManager.h"
#include "media_tasks.h"

namespace {

QTemporaryDir *g_dir = nullptr;

double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

long residentKb() {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

QString picturePath() { return g_dir->filePath("pic.jpg"); }

// ffmpeg's own picture, so both sides decode the same bytes.
bool makePicture() {
    if (QFile::exists(picturePath())) return true;
    return QProcess::execute("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=1280x720", "-frames:v",
                                        "1", "-q:v", "3", picturePath()}) == 0;
}

class DecodingTask : public PictureDownInfo {
public:
    DecodingTask() : PictureDownInfo(1) {}
    using PictureDownInfo::onRequestFinished;
};

void BM_PictureDecode(benchmark::State &state) {
    if (!makePicture()) return state.SkipWithError("ffmpeg could not make the picture");
    QFile file(picturePath());
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();
    DecodingTask task;
    const win::ImageDataInfo block{reinterpret_cast<const unsigned char *>(bytes.constData()), int32_t(bytes.size())};
    for (auto _ : state) {
        task.onRequestFinished("f1", {block});
        benchmark::DoNotOptimize(task.getPixmap().cacheKey());
    }
    if (task.getPixmap().width() != 1280) state.SkipWithError("the picture did not decode");
}
BENCHMARK(BM_PictureDecode)->Unit(benchmark::kMillisecond);

void BM_FfmpegDecodePerPicture(benchmark::State &state) {
    if (!makePicture()) return state.SkipWithError("ffmpeg could not make the picture");
    for (auto _ : state) {
        rusage before{}, after{};
        getrusage(RUSAGE_CHILDREN, &before);
        QProcess::execute(
            "ffmpeg", {"-v", "error", "-stream_loop", "999", "-f", "mjpeg", "-i", picturePath(), "-f", "null", "-"});
        getrusage(RUSAGE_CHILDREN, &after);
        auto ms = [](const rusage &r) {
            return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1e3 + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e3;
        };
        state.SetIterationTime((ms(after) - ms(before)) / 1000.0 / 1e3);
    }
}
BENCHMARK(BM_FfmpegDecodePerPicture)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

RecordVideoInfo range(int n) {
    RecordVideoInfo r;
    r.deviceId = "C1";
    r.playType = win::PlayStreamRecord;
    r.startTime = QDateTime(QDate(2024, 5, 1), QTime(0, 0)).addSecs(60 * n);
    r.endTime = r.startTime.addSecs(30);
    return r;
}

void clearManagers() {
    for (MediaDownloadInfo *t : MediaVideoDownloadManager::instance()->getTaskList())
        MediaVideoDownloadManager::instance()->removeTask(t->getId());
    for (int id : TransCodeManager::instance()->getTaskList()) TransCodeManager::instance()->removeTask(id);
    media::settle();
}

void BM_ProgressFlood(benchmark::State &state) {
    nqd::setJournalling(false);
    for (auto _ : state) {
        media::freshDouble();
        nqd::setJournalling(true);
        MediaVideoDownloadManager *dm = MediaVideoDownloadManager::instance();
        TransCodeManager *tm = TransCodeManager::instance();
        for (int n = 0; n < 3; ++n) dm->addDownloadItem("C1", range(n), "/tmp/out");
        tm->addTransTask({"/card/a.ps", "/card/b.ps", "/card/c.ps"}, "/tmp/out");
        // Opens and requests count 1, 2, ... after the reset: the downloads took 1 to 3, the conversions 4 to 6
        // (their request ids are drawn in the same counter).
        std::vector<uint32_t> downloads, conversions;
        for (const nqd::Entry &e : nqd::calls("NQ_FormatTfcardMediaListToMp4"))
            conversions.push_back(std::stoul(e.args[0]));
        for (uint32_t id = 1; id <= 3; ++id) downloads.push_back(id);
        nqd::setJournalling(false);
        QMap<int, int> lastDownload, lastTrans;
        QObject::connect(dm, &MediaVideoDownloadManager::sendDownloadProgressChange, dm,
                         [&](int id) { lastDownload[id] = dm->getTask(id)->getDownLoadProgress(); });
        QObject::connect(tm, &TransCodeManager::sendTaskProgressChange, tm,
                         [&](int id) { lastTrans[id] = tm->getTask(id)->getTransProgress(); });
        const uint32_t kReports = 1000;  // per task in one second: 6,000 in all
        // The GUI thread sleeps in its event loop, as the program's does, until the reports end and the trailing
        // payments (one interval after the last report) have come.
        QEventLoop loop;
        std::thread media([&] {
            QElapsedTimer clock;
            clock.start();
            for (uint32_t i = 1; i <= kReports; ++i) {
                for (uint32_t id : downloads) nqd::downloads::fireProgressHere(id, i, 10 * kReports);
                for (uint32_t id : conversions) nqd::downloads::fireProgressHere(id, i, 10 * kReports);
                const qint64 due_us = qint64(i) * 1000000 / kReports;
                while (clock.nsecsElapsed() / 1000 < due_us)
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
            QMetaObject::invokeMethod(
                &loop, [&loop] { QTimer::singleShot(200, &loop, &QEventLoop::quit); }, Qt::QueuedConnection);
        });
        const double cpu0 = threadCpuMs();
        QElapsedTimer wall;
        wall.start();
        loop.exec();
        media.join();
        const double cpu = threadCpuMs() - cpu0;
        const double elapsed = wall.elapsed();
        int lost = 0;
        for (int id = 100; id < 103; ++id) lost += lastDownload.value(id) != int(kReports);
        for (int id = 100; id < 103; ++id) lost += lastTrans.value(id) != int(kReports);
        state.counters["gui_cpu_pct"] = 100.0 * cpu / elapsed;
        state.counters["lost_last"] = lost;
        dm->disconnect(dm);
        tm->disconnect(tm);
        clearManagers();
    }
    nqd::setJournalling(true);
}
BENCHMARK(BM_ProgressFlood)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_AddRanges(benchmark::State &state) {
    media::freshDouble();
    nqd::setJournalling(false);
    QList<RecordVideoInfo> ranges;
    for (int n = 0; n < 1000; ++n) ranges << range(n);
    for (auto _ : state) {
        for (const RecordVideoInfo &r : ranges)
            MediaVideoDownloadManager::instance()->addDownloadItem("C1", r, "/tmp/out");
        state.PauseTiming();
        clearManagers();
        state.ResumeTiming();
    }
    nqd::setJournalling(true);
}
BENCHMARK(BM_AddRanges)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_AddFiles(benchmark::State &state) {
    media::freshDouble();
    nqd::setJournalling(false);
    QStringList files;
    for (int n = 0; n < 1000; ++n) files << QString("/card/rec_%1.ps").arg(n);
    for (auto _ : state) {
        TransCodeManager::instance()->addTransTask(files, "/tmp/out");
        state.PauseTiming();
        clearManagers();
        state.ResumeTiming();
    }
    nqd::setJournalling(true);
}
BENCHMARK(BM_AddFiles)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_FaceCache(benchmark::State &state) {
    media::freshDouble();
    // A 160x160 face, as the strip shows them, in a picture file the double hands over.
    QImage face(160, 160, QImage::Format_RGB32);
    face.fill(Qt::darkCyan);
    QPainter(&face).drawEllipse(20, 20, 120, 120);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    face.save(&buffer, "JPEG");
    const QString path = g_dir->filePath("face.jpg");
    QFile out(path);
    out.open(QIODevice::WriteOnly);
    out.write(bytes);
    out.close();
    PictureDownloadManager *pm = PictureDownloadManager::instance();
    int round = 0;
    for (auto _ : state) {
        const long before = residentKb();
        for (int i = 0; i < 1000; ++i) {
            const QString id = QString("face-%1-%2").arg(round).arg(i);
            pm->downFacePicture("C1", id, QDateTime::currentDateTime());
            const uint32_t req = std::stoul(nqd::calls("NQ_DownOneCloudFaceFile").back().args.at(0));
            nqd::downloads::fireFileHere(req, path.toUtf8().constData(), 0);
        }
        media::settle();
        ++round;
        state.counters["rss_kb_per_1000"] = double(residentKb() - before);
    }
    state.counters["cached"] = pm->getCacheSize();
}
BENCHMARK(BM_FaceCache)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    g_dir = &dir;
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
