// The video wall's drawing: 25 PlayGL panes (5 x 5 in 1920 x 1080) fed 1280 x 720 planar pictures at 25 fps by 25
// threads through PlayModel::onVideoFrame, over 20 s: pictures shown per second in the slowest pane, the most
// pictures queued to one pane, and the process's CPU time per shown picture. Beside it, the upload of one pane's
// planes against a bare loop of glTexSubImage2D of the same three planes into three textures in one
// QOpenGLContext on the same display (CPU time per upload, glFinish after each in both). Figures: every pane at
// least 24 pictures a second, at most 3 queued, the pane's upload at most 1.2 x the bare loop.
//
//   xvfb-run -s "-screen 0 1920x1080x24" build/bench/bench_player_gl
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QGridLayout>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QProcess>
#include <QSurfaceFormat>
#include <QWidget>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <WVideoFramePrivate.h>

#include "Player/PlayGL.h"
#include "Player/PlayModel.h"

namespace {
// Both sides are even, so each 4:2:0 chroma plane is exactly 640 x 360: Y takes 921600 bytes, U
// and V 230400 each, 1382400 in all. The wall places its panes by k / 5 and k % 5, so a change of
// kPanes changes the grid's shape too.
constexpr int kW = 1280, kH = 720, kPanes = 25;

// One 1280 x 720 planar picture from ffmpeg's test source (grey when ffmpeg is missing).
QByteArray rawPicture() {
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "testsrc2=s=1280x720", "-frames:v", "1", "-pix_fmt",
                            "yuv420p", "-f", "rawvideo", "-"});
    // The result is not looked at, because the size check below catches a failed start, a timeout
    // and short output alike.
    ffmpeg.waitForFinished(30000);
    QByteArray raw = ffmpeg.readAllStandardOutput();
    if (raw.size() != kW * kH * 3 / 2) raw = QByteArray(kW * kH * 3 / 2, char(128));
    return raw;
}

// Copies the three planes out of raw into blocks of their own, at offsets 0, 921600 and 1152000,
// so the frame does not depend on raw staying alive.
std::shared_ptr<WVideoFrame> frameOf(const QByteArray &raw) {
    auto *d = new WVideoFramePrivate;
    d->width = kW, d->height = kH, d->format = win::FrameFormatYUV420P;
    const size_t sizes[3] = {size_t(kW) * kH, size_t(kW) * kH / 4, size_t(kW) * kH / 4};
    size_t at = 0;
    for (int i = 0; i < 3; ++i) {
        d->plane[i] = static_cast<unsigned char *>(std::malloc(sizes[i]));
        std::memcpy(d->plane[i], raw.constData() + at, sizes[i]);
        at += sizes[i];
    }
    return std::make_shared<WVideoFrame>(d);
}

// User plus system time of all threads of the process, so the wall's figure includes the feeders
// as well as the drawing.
double processCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Time of the calling thread alone, which leaves out sleeping waits and work done on other
// threads.
double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

// A pane that counts what reaches it and what it paints.
class CountingPane : public PlayGL {
public:
    using PlayGL::PlayGL;
    // Raised when a picture is delivered, before the base class handles it; the wall subtracts it
    // from the feeder's sent count to get the queue length.
    std::atomic<int> arrived{0};
    int painted = 0;
    void onRefreshYuv(std::shared_ptr<WVideoFrame> f, long t) override {
        ++arrived;
        PlayGL::onRefreshYuv(std::move(f), t);
    }

protected:
    void paintGL() override {
        PlayGL::paintGL();
        // Paints before the first picture has come are not counted. This counts paints rather than
        // arrivals, so pictures that arrive between two paints add one.
        if (m_frame) ++painted;
    }
};

void BM_BareTexSubImageUpload(benchmark::State &state) {
    const QByteArray raw = rawPicture();
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    context.create();
    context.makeCurrent(&surface);
    QOpenGLFunctions *gl = context.functions();
    GLuint tex[3];
    gl->glGenTextures(3, tex);
    const int w[3] = {kW, kW / 2, kW / 2}, h[3] = {kH, kH / 2, kH / 2};
    const char *plane[3] = {raw.constData(), raw.constData() + kW * kH, raw.constData() + kW * kH * 5 / 4};
    // The planes are packed with no padding between rows, which an alignment of 1 states for any
    // width.
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (int i = 0; i < 3; ++i) {
        gl->glBindTexture(GL_TEXTURE_2D, tex[i]);
        // Storage is allocated once with no data, so the timed loop only replaces contents and
        // never reallocates.
        gl->glTexImage2D(GL_TEXTURE_2D, 0, 0x8229 /* GL_R8 */, w[i], h[i], 0, 0x1903 /* GL_RED */, GL_UNSIGNED_BYTE,
                         nullptr);
    }
    double cpu = 0;
    for (auto _ : state) {
        const double start = threadCpuSeconds();
        for (int i = 0; i < 3; ++i) {
            gl->glActiveTexture(GL_TEXTURE0 + i);
            gl->glBindTexture(GL_TEXTURE_2D, tex[i]);
            gl->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w[i], h[i], 0x1903, GL_UNSIGNED_BYTE, plane[i]);
        }
        // Inside the timed span, so each upload is completed before the next starts and none of
        // its cost slips into a later iteration.
        gl->glFinish();
        cpu += threadCpuSeconds() - start;
    }
    state.counters["cpu_us_per_upload"] = cpu / state.iterations() * 1e6;
    gl->glDeleteTextures(3, tex);
    context.doneCurrent();
}

void BM_PaneUpload(benchmark::State &state) {
    const QByteArray raw = rawPicture();
    PlayGL pane("B1", 0);
    pane.resize(384, 216);
    // The widget has no valid context until it has been shown and events have run, hence the wait
    // before makeCurrent.
    pane.show();
    while (!pane.isValid()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // uploadPlanes is called here directly and not from paintGL, so the context has to be made
    // current by hand.
    pane.makeCurrent();
    const auto *p = reinterpret_cast<const unsigned char *>(raw.constData());
    double cpu = 0;
    for (auto _ : state) {
        const double start = threadCpuSeconds();
        pane.uploadPlanes(0, kW, kH, p, p + kW * kH, p + kW * kH * 5 / 4);
        QOpenGLContext::currentContext()->functions()->glFinish();
        cpu += threadCpuSeconds() - start;
    }
    state.counters["cpu_us_per_upload"] = cpu / state.iterations() * 1e6;
    pane.doneCurrent();
}

void BM_Wall25(benchmark::State &state) {
    const QByteArray raw = rawPicture();
    for (auto _ : state) {
        QWidget wall;
        auto *grid = new QGridLayout(&wall);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setSpacing(0);
        std::vector<std::unique_ptr<PlayModel>> models;
        std::vector<CountingPane *> panes;
        std::vector<std::shared_ptr<WVideoFrame>> frames;
        // Atomics can be neither copied nor moved, so the vector gets its full size at once
        // instead of growing with the others.
        std::vector<std::atomic<int>> sent(kPanes);
        for (int k = 0; k < kPanes; ++k) {
            models.push_back(std::make_unique<PlayModel>(QString("B%1").arg(k), static_cast<win::PlayStreamType>(0)));
            auto *pane = new CountingPane(QString("B%1").arg(k), 0);
            // The layout hands the pane to the wall, which deletes it; panes only borrows the
            // pointers. Pane 7, for example, lands in row 1, column 2.
            grid->addWidget(pane, k / 5, k % 5);
            panes.push_back(pane);
            // With the pane as context object, a signal emitted on a feeder thread is queued to
            // the pane's own thread, so the widget is not touched from the feeder.
            QObject::connect(models.back().get(), &PlayModel::sendYuv, pane,
                             [pane](int, std::shared_ptr<WVideoFrame> f, long t) { pane->onRefreshYuv(f, t); });
            frames.push_back(frameOf(raw));
        }
        wall.resize(1920, 1080);
        wall.show();
        for (int i = 0; i < 50; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::atomic<bool> stop{false};
        std::vector<std::thread> feeders;
        const auto begin = std::chrono::steady_clock::now();
        for (int k = 0; k < kPanes; ++k) {
            // k is captured by value because the loop changes it; the rest is shared by reference
            // and must outlive the join below.
            feeders.emplace_back([&, k] {
                nq_st_human_region none = 0;
                auto next = begin;
                while (!stop.load()) {
                    models[k]->onVideoFrame(0, frames[k], none);
                    ++sent[k];
                    // The deadline advances from the common start, not from the present time, so
                    // lateness does not add up: a feeder that falls behind sends at once until it
                    // has caught up.
                    next += std::chrono::milliseconds(40);
                    std::this_thread::sleep_until(next);
                }
            });
        }
        const double cpuStart = processCpuSeconds();
        int maxQueued = 0;
        const auto end = begin + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            // sent rises only after onVideoFrame returns, so the difference can briefly be one too
            // low; starting from 0 keeps a negative value out of the maximum.
            for (int k = 0; k < kPanes; ++k) maxQueued = std::max(maxQueued, sent[k].load() - panes[k]->arrived.load());
        }
        stop = true;
        // A feeder sees the flag only after its current sleep, up to about 40 ms. Joining must
        // come before models and frames are destroyed.
        for (auto &t : feeders) t.join();
        const double cpu = processCpuSeconds() - cpuStart;
        int slowest = INT32_MAX, total = 0;
        for (CountingPane *pane : panes) {
            slowest = std::min(slowest, pane->painted);
            total += pane->painted;
        }
        // Divided by the 20 s of the run: 480 paints give 24 a second.
        state.counters["slowest_pane_fps"] = slowest / 20.0;
        state.counters["max_queued"] = maxQueued;
        state.counters["cpu_us_per_shown_picture"] = total > 0 ? cpu / total * 1e6 : 0;
        // Delivers pictures still queued while the panes exist; the figures are already taken, so
        // these do not count.
        QCoreApplication::processEvents();
    }
}

BENCHMARK(BM_BareTexSubImageUpload)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaneUpload)->Unit(benchmark::kMicrosecond);
// One iteration is a whole 20 s run, and a further one would overwrite its counters.
BENCHMARK(BM_Wall25)->Iterations(1)->Unit(benchmark::kSecond);
}  // namespace

int main(int argc, char **argv) {
    // Panes are drawn as pictures come, not at the display's refresh.
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setSwapInterval(0);
    // Widgets pick up the default format when they are created, so it is set before any exists.
    QSurfaceFormat::setDefaultFormat(format);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
