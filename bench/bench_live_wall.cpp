// The live page's speed over the SDK double (xvfb-run, llvmpipe, release tree, one run):
//   - a 1920 x 1080 ReviewWindow whose 25 panes play D01 to D25, each task reading its own place of a 640 x 360
//     H.264 25 fps source (stream 99, as the panes choose on 25), for 30 s (BENCH_LIVE_WALL_SECONDS changes it):
//     pictures shown per second in the slowest pane (at least 24), the GUI thread's CPU (utime + stime of its /proc
//     task, at most 70% of a core), the p99 lateness of a 10-ms QTimer probe (at most 50 ms);
//   - beside it, in the same run, a bare 5 x 5 wall of PlayGL panes fed the same pictures, decoded beforehand, through
//     PlayModel::onVideoFrame: the page's GUI-thread CPU per shown picture is at most 1.5 x the bare wall's;
//   - a split change 25 -> 4 -> 25 with all 25 panes bound, stream work excluded: at most 50 ms.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/bench_live_wall
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QProcess>
#include <QSurfaceFormat>
#include <QTemporaryDir>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <WVideoFramePrivate.h>

#include "Manager/ConfigManager.h"
#include "Manager/DeviceManager.h"
#include "Manager/GroupManager.h"
#include "Manager/ReviewPlayerManager.h"
#include "Player/PlayGL.h"
#include "Player/PlayModel.h"
#include "Player/VideoPlayer.h"
#include "Window/ReviewWindow/ReviewPlayCardWidget.h"
#include "Window/ReviewWindow/ReviewPlayView.h"
#include "Window/ReviewWindow/ReviewWindow.h"
#include "double_stack.h"
#include "nimbal_double_media.h"
#include "orvel_log.h"

namespace {
constexpr int kW = 640, kH = 360, kPanes = 25, kFps = 25;

int seconds() {
    const char *env = std::getenv("BENCH_LIVE_WALL_SECONDS");
    return env != nullptr && std::atoi(env) > 0 ? std::atoi(env) : 30;
}

QString deviceId(int k) { return QString("D%1").arg(k + 1, 2, 10, QChar('0')); }

// The 640 x 360 source, long enough to outlast the run (made once per length).
std::string sourceFile() {
    const int frames = kFps * (seconds() + 15);
    const std::string file = "/tmp/bench_live_wall_360p_" + std::to_string(frames) + ".h264";
    const std::string cmd = "test -s " + file +
                            " || ffmpeg -v error -y -f lavfi -i testsrc2=size=640x360:rate=25 -frames:v " +
                            std::to_string(frames) + " -c:v libx264 -bf 0 -g 25 -pix_fmt yuv420p -f h264 " + file;
    return std::system(cmd.c_str()) == 0 ? file : std::string();
}

// CPU seconds of the calling thread's /proc task: utime + stime.
double guiTaskCpuSeconds() {
    std::ifstream in("/proc/self/task/" + std::to_string(gettid()) + "/stat");
    std::string line;
    std::getline(in, line);
    const size_t close = line.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

// What a wall's panes show: paints of each view, and pictures that reached it, over a window of time.
class PaneCounter : public QObject {
public:
    std::vector<int> painted;
    std::vector<int> arrived;
    explicit PaneCounter(int panes) : painted(panes, 0), arrived(panes, 0) {}
    void watch(int pane, PlayGL *view, PlayModel *model) {
        view->setProperty("benchPane", pane);
        view->installEventFilter(this);
        QObject::connect(model, &PlayModel::sendYuv, this, [this, pane] { ++arrived[pane]; });
    }
    void clear() {
        std::fill(painted.begin(), painted.end(), 0);
        std::fill(arrived.begin(), arrived.end(), 0);
    }
    // A paint counts as a shown picture while a new one has come since the last paint.
    int shown(int pane) const { return std::min(painted[pane], arrived[pane]); }
    int fewestShown() const {
        int fewest = INT32_MAX;
        for (size_t k = 0; k < painted.size(); ++k) fewest = std::min(fewest, shown(int(k)));
        return fewest;
    }
    long totalShown() const {
        long total = 0;
        for (size_t k = 0; k < painted.size(); ++k) total += shown(int(k));
        return total;
    }
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Paint) ++painted[size_t(watched->property("benchPane").toInt())];
        return false;
    }
};

// A 10-ms precise timer's lateness against its previous firing, in ms.
class LatenessProbe {
public:
    LatenessProbe() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            if (m_last >= 0) m_late.push_back(std::max(0.0, (now - m_last) / 1e6 - 10.0));
            m_last = now;
        });
    }
    void start() {
        m_late.clear();
        m_last = -1;
        m_clock.start();
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    double p99() {
        if (m_late.empty()) return -1;
        std::sort(m_late.begin(), m_late.end());
        return m_late[m_late.size() * 99 / 100];
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = -1;
    std::vector<double> m_late;
};

// Runs the event loop for that long.
void spin(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The GUI thread's figures over one measured window.
struct WallFigures {
    double seconds = 0;
    double guiCpu = 0;
    long shown = 0;
    int fewest = 0;
    double p99 = 0;
};

WallFigures measure(PaneCounter &counter, int ms) {
    LatenessProbe probe;
    counter.clear();
    const double cpu0 = guiTaskCpuSeconds();
    QElapsedTimer t;
    t.start();
    probe.start();
    spin(ms);
    probe.stop();
    WallFigures f;
    f.seconds = t.elapsed() / 1000.0;
    f.guiCpu = guiTaskCpuSeconds() - cpu0;
    f.shown = counter.totalShown();
    f.fewest = counter.fewestShown();
    f.p99 = probe.p99();
    return f;
}

// The GUI-thread CPU per shown picture of the bare wall, figured by BM_BareWall25 and read by BM_LiveWall25.
double g_bareCpuPerPicture = -1;

// The account: 25 cameras D01 to D25 in group "Wall", two streams each, online.
void loadWallAccount() {
    std::string error;
    stack::signIn("U");
    std::string devices;
    for (int k = 0; k < kPanes; ++k) {
        const std::string id = deviceId(k).toStdString();
        devices += std::string(k ? "," : "") + R"({"uiUseFlag":1,"acDid":")" + id + R"("})";
        nqd::setDeviceInfo(id, R"({"DevName":"Camera )" + id + R"(","GroupId":"gw"})", &error);
        nqd::setCamera(id, 0, R"({"StreamCount":2})", &error);
        nqd::media::setDevice(id, 0x03070000, 1, 2);
    }
    nqd::setGroups(R"([{"uiUseFlag":1,"acGroupId":"gw","acOwnerId":"U","acGroupName":"Wall","struDevList":[)" +
                       devices + "]}]",
                   &error);
    GroupManager::release();
    DeviceManager::release();
    for (int k = 0; k < kPanes; ++k) DeviceManager::instance()->onDeviceStateChange(deviceId(k), 1);
}

bool setUpSource(const std::string &file) {
    nqd::media::reset();
    if (!nqd::media::setSource(0, file, nqd::FrameSource::Codec::H264, kFps)) return false;
    stru_NQ_VIDEO_PARAM v{};
    v.uiEncType = 2;
    v.uiWidth = kW;
    v.uiHeight = kH;
    v.uiFrameRate = kFps;
    nqd::media::setDescription(0, v);
    nqd::media::setPaced(true);
    nqd::media::setSourcePerTask(true);
    return true;
}

// Pictures of the source decoded beforehand, planar 4:2:0.
std::vector<std::shared_ptr<WVideoFrame>> decodedPictures(const std::string &file, int count) {
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-i", QString::fromStdString(file), "-frames:v", QString::number(count),
                            "-pix_fmt", "yuv420p", "-f", "rawvideo", "-"});
    ffmpeg.waitForFinished(60000);
    const QByteArray raw = ffmpeg.readAllStandardOutput();
    const int size = kW * kH * 3 / 2;
    std::vector<std::shared_ptr<WVideoFrame>> out;
    for (int at = 0; at + size <= raw.size(); at += size) {
        auto *d = new WVideoFramePrivate;
        d->width = kW, d->height = kH, d->format = win::FrameFormatYUV420P;
        const size_t sizes[3] = {size_t(kW) * kH, size_t(kW) * kH / 4, size_t(kW) * kH / 4};
        size_t offset = 0;
        for (int i = 0; i < 3; ++i) {
            d->plane[i] = static_cast<unsigned char *>(std::malloc(sizes[i]));
            std::memcpy(d->plane[i], raw.constData() + at + offset, sizes[i]);
            offset += sizes[i];
        }
        out.push_back(std::make_shared<WVideoFrame>(d));
    }
    return out;
}

void report(benchmark::State &state, const WallFigures &f) {
    state.counters["slowest_pane_fps"] = f.fewest / f.seconds;
    state.counters["gui_cpu_share"] = f.guiCpu / f.seconds;
    state.counters["probe_p99_late_ms"] = f.p99;
    state.counters["gui_cpu_us_per_shown_picture"] = f.shown > 0 ? f.guiCpu / f.shown * 1e6 : -1;
}

void BM_BareWall25(benchmark::State &state) {
    const std::string file = sourceFile();
    const std::vector<std::shared_ptr<WVideoFrame>> pictures =
        file.empty() ? std::vector<std::shared_ptr<WVideoFrame>>() : decodedPictures(file, 2 * kFps);
    if (pictures.empty()) {
        state.SkipWithError("ffmpeg could not make or decode the source");
        return;
    }
    for (auto _ : state) {
        QWidget wall;
        auto *grid = new QGridLayout(&wall);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setSpacing(1);
        PaneCounter counter(kPanes);
        std::vector<std::unique_ptr<PlayModel>> models;
        for (int k = 0; k < kPanes; ++k) {
            models.push_back(std::make_unique<PlayModel>(deviceId(k), static_cast<win::PlayStreamType>(0)));
            auto *pane = new PlayGL(deviceId(k), 0);
            grid->addWidget(pane, k / 5, k % 5);
            QObject::connect(models.back().get(), &PlayModel::sendYuv, pane,
                             [pane](int, std::shared_ptr<WVideoFrame> f, long t) { pane->onRefreshYuv(f, t); });
            counter.watch(k, pane, models.back().get());
        }
        wall.resize(1920, 1080);
        wall.show();
        spin(500);
        std::atomic<bool> stop{false};
        std::vector<std::thread> feeders;
        const auto begin = std::chrono::steady_clock::now();
        for (int k = 0; k < kPanes; ++k) {
            feeders.emplace_back([&, k] {
                nq_st_human_region none = 0;
                auto next = begin;
                for (size_t i = 0; !stop.load(); ++i) {
                    std::shared_ptr<WVideoFrame> f = pictures[(i + size_t(k)) % pictures.size()];
                    models[size_t(k)]->onVideoFrame(0, f, none);
                    next += std::chrono::milliseconds(1000 / kFps);
                    std::this_thread::sleep_until(next);
                }
            });
        }
        spin(1000);
        const WallFigures f = measure(counter, seconds() * 1000);
        stop = true;
        for (auto &t : feeders) t.join();
        report(state, f);
        g_bareCpuPerPicture = f.shown > 0 ? f.guiCpu / f.shown : -1;
        QCoreApplication::processEvents();
    }
}

void BM_LiveWall25(benchmark::State &state) {
    const std::string file = sourceFile();
    if (file.empty() || !setUpSource(file)) {
        state.SkipWithError("ffmpeg could not make the source");
        return;
    }
    for (auto _ : state) {
        loadWallAccount();
        ConfigManager::instance()->setReviewSplitScreenMode(25);
        auto page = std::make_unique<ReviewWindow>();
        page->resize(1920, 1080);
        page->show();
        spin(500);
        ReviewPlayView *view = page->playView();
        view->onSplitModeChange(SplitScreen25);
        PaneCounter counter(kPanes);
        for (int k = 0; k < kPanes; ++k) {
            ReviewPlayCardWidget *card = view->cardByIndex(k);
            card->setPlayDevice(deviceId(k));
            VideoPlayer *player = ReviewPlayerManager::instance()->getPlayer(deviceId(k));
            if (player != nullptr && player->getMainView() != nullptr)
                counter.watch(k, player->getMainView(), player->model());
        }
        // Stream choice, first pictures and the decoders' start settle before the measured window.
        spin(3000);
        const WallFigures f = measure(counter, seconds() * 1000);
        report(state, f);
        const double perPicture = f.shown > 0 ? f.guiCpu / f.shown : -1;
        state.counters["bare_gui_cpu_us_per_shown_picture"] = g_bareCpuPerPicture * 1e6;
        state.counters["ratio_to_bare"] = g_bareCpuPerPicture > 0 ? perPicture / g_bareCpuPerPicture : -1;
        state.counters["limit_ratio"] = 1.5;

        // 25 -> 4 -> 25 with the panes bound: the calls and the layouts they post. The stream work is left out:
        // panes 4 to 24 stop their streams first (timed on its own), staying bound to their players and devices.
        QElapsedTimer t;
        t.start();
        for (int k = 4; k < kPanes; ++k) {
            if (VideoPlayer *player = ReviewPlayerManager::instance()->getPlayer(deviceId(k))) player->stopPlay();
        }
        state.counters["stream_stop_21_ms"] = t.nsecsElapsed() / 1e6;
        const double cpuBefore = threadCpuSeconds();
        t.restart();
        view->onSplitModeChange(SplitScreen4);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const double down = t.nsecsElapsed() / 1e6;
        state.counters["split_25_4_cpu_ms"] = (threadCpuSeconds() - cpuBefore) * 1e3;
        t.restart();
        view->onSplitModeChange(SplitScreen25);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const double up = t.nsecsElapsed() / 1e6;
        state.counters["split_25_4_ms"] = down;
        state.counters["split_4_25_ms"] = up;
        state.counters["split_25_4_25_ms"] = down + up;
        state.counters["cards_after"] = view->getSortedCards().size();
        page.reset();
        spin(500);
    }
}

BENCHMARK(BM_BareWall25)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_LiveWall25)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
}  // namespace

int main(int argc, char **argv) {
    // Settings, data and cache in a folder of the run's own.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toUtf8());
    // Panes are drawn as pictures come, not at the display's refresh.
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setSwapInterval(0);
    QSurfaceFormat::setDefaultFormat(format);
    QApplication app(argc, argv);
    orvel::setLogSink([](const char *) {});
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
