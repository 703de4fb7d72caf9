// The OpenGL views: where the picture goes, zoom and pan, the person follower, the frame rate, JPEG pictures and
// the pixels the shader draws against the colour formula, read back from the framebuffer.
#include <QBuffer>
#include <QFrame>
#include <QImage>
#include <QMouseEvent>

#include <cmath>

#include "Manager/ConfigManager.h"
#include "Player/PlayGL.h"
#include "orvtest.h"
#include "player_frames.h"

namespace {
// A view whose picture arrivals come from the test's clock.
class ClockedView : public PlayGL {
public:
    using PlayGL::PlayGL;
    // Time in nanoseconds that the next picture will seem to arrive at. A test sets it before each
    // onRefreshYuv, so the measured rate doesn't depend on how fast the machine runs.
    qint64 now_ns = 0;

protected:
    qint64 arrivalNs() const override { return now_ns; }
};

// Sends press, move and release with sendEvent, which returns after delivery, so the caller can
// check the pan offset at once. The move names no button of its own but reports the left one as
// held, as Qt does during a real drag.
void drag(QWidget *w, QPoint from, QPoint to) {
    QMouseEvent press(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent move(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

// Smooth planes (linear in x and y), so the texture sampler's bilinear reading has an exact reference.
struct Planes {
    int w, h;
    QByteArray y, u, v, uv;
};

// Chroma has half the luma size in both directions, rounded down. Both the separate U and V planes
// and the interleaved copy are filled, so one result serves planar and NV12 rows alike.
Planes makePlanes(int w, int h) {
    Planes p{w, h, QByteArray(w * h, 0), {}, {}, {}};
    const int cw = w >> 1, ch = h >> 1;
    p.u.resize(cw * ch);
    p.v.resize(cw * ch);
    p.uv.resize(cw * ch * 2);
    // Luma depends on the column only. At width 1920 it runs from 30 to 30 + 189 = 219. Values
    // above 127 may turn negative in a signed char, which is why sample() reads them back as
    // unsigned.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p.y[y * w + x] = char(30 + (190 * x) / w);
    for (int y = 0; y < ch; ++y)
        for (int x = 0; x < cw; ++x) {
            // U changes only down the rows and V only along the columns, in opposite directions.
            // Swapped planes or a flipped axis therefore give visibly different colours instead of
            // cancelling out.
            const char u = char(88 + (80 * y) / ch);
            const char v = char(168 - (80 * x) / cw);
            p.u[y * cw + x] = u;
            p.v[y * cw + x] = v;
            p.uv[2 * (y * cw + x)] = u;
            p.uv[2 * (y * cw + x) + 1] = v;
        }
    return p;
}

// The plane sampled bilinearly at texel centres, clamped at the edges, as the texture sampler does.
double sample(const QByteArray &plane, int pw, int ph, int stride, int offset, double s, double t) {
    // Texel i has its centre at (i + 0.5) / pw, hence the half texel taken off. With pw = 4 and s
    // = 0.5 this gives 1.5, halfway between texels 1 and 2; s = 0.05 gives -0.3 and is held at 0.
    const double fx = qBound(0.0, s * pw - 0.5, pw - 1.0), fy = qBound(0.0, t * ph - 0.5, ph - 1.0);
    // At the last texel x0 + 1 would lie outside the plane. Its weight is zero there, but the byte
    // would still be read, so the index is held too.
    const int x0 = int(fx), y0 = int(fy), x1 = qMin(x0 + 1, pw - 1), y1 = qMin(y0 + 1, ph - 1);
    const double ax = fx - x0, ay = fy - y0;
    // Stride and offset pick one channel out of an interleaved plane: 2 and 1 read the V bytes of
    // NV12, while 1 and 0 read a plain plane.
    auto at = [&](int x, int y) { return static_cast<unsigned char>(plane[(y * pw + x) * stride + offset]) / 255.0; };
    return (1 - ay) * ((1 - ax) * at(x0, y0) + ax * at(x1, y0)) + ay * ((1 - ax) * at(x0, y1) + ax * at(x1, y1));
}

QColor reference(const Planes &p, bool nv12, double s, double t) {
    const int cw = p.w >> 1, ch = p.h >> 1;
    const double Y = sample(p.y, p.w, p.h, 1, 0, s, t);
    // Chroma is stored around the middle of the byte range, so 0.5 is taken off to get a signed
    // value.
    const double U = (nv12 ? sample(p.uv, cw, ch, 2, 0, s, t) : sample(p.u, cw, ch, 1, 0, s, t)) - 0.5;
    const double V = (nv12 ? sample(p.uv, cw, ch, 2, 1, s, t) : sample(p.v, cw, ch, 1, 0, s, t)) - 0.5;
    QColor c;
    // The sums can leave the range 0 to 1. Luma 219 with U 167 gives blue 0.859 + 2.03211 * 0.155
    // = 1.17, which has to saturate at 1 as it does in the framebuffer.
    c.setRgbF(qBound(0.0, Y + 1.13983 * V, 1.0), qBound(0.0, Y - 0.39465 * U - 0.58060 * V, 1.0),
              qBound(0.0, Y + 2.03211 * U, 1.0));
    return c;
}

QByteArray jpegBytes(Qt::GlobalColor colour) {
    QImage image(32, 24, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    // The buffer writes straight into the array it points to, so no file is needed and the array
    // holds the encoded picture once save returns.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}
}  // namespace

class TestPlayView : public QObject {
    Q_OBJECT
private slots:
    void geometry_data() {
        QTest::addColumn<int>("fillMode");
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QRect>("display");
        // The smaller of 800 / 1920 and 600 / 1080 wins, giving 800 by 450, and the 150 rows left
        // over are split into 75 above and 75 below. The tall row works the same way sideways: 400
        // wide, with 200 on each side.
        QTest::newRow("keep aspect, wide") << 1 << QSize(1920, 1080) << QRect(0, 75, 800, 450);
        QTest::newRow("keep aspect, tall") << 1 << QSize(600, 900) << QRect(200, 0, 400, 600);
        QTest::newRow("stretch") << 0 << QSize(1920, 1080) << QRect(0, 0, 800, 600);
    }
    void geometry() {
        QFETCH(int, fillMode);
        QFETCH(QSize, picture);
        QFETCH(QRect, display);
        // The setting lives in a shared singleton and outlasts a row, so each row sets it before
        // building its view.
        ConfigManager::instance()->setVideoFillMode(fillMode);
        PlayGL view("C1", 0);
        view.resize(800, 600);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QVERIFY(view.infoOverlay()->isHidden());
        view.onRefreshYuv(playertest::greyFrame(picture.width(), picture.height()), 0);
        QCOMPARE(view.displayRect(), display);
        QVERIFY(view.infoOverlay()->isVisible());
        // The overlay sits 6 pixels inside the lower left corner of the picture, not of the
        // widget. QRect::bottom() is the last row inside the rectangle, so 1 is added to get the
        // edge.
        QCOMPARE(view.infoOverlay()->pos(),
                 QPoint(display.x() + 6, display.bottom() + 1 - view.infoOverlay()->height() - 6));
        QCOMPARE(view.resolutionText(), QString("%1*%2").arg(picture.width()).arg(picture.height()));
        // A stream switch to another size runs the computation again.
        view.onRefreshYuv(playertest::greyFrame(640, 480), 0);
        QCOMPARE(view.resolutionText(), QString("640*480"));
        // 640 by 480 has the same shape as the 800 by 600 view, so keeping the aspect and
        // stretching both end at the full view.
        QCOMPARE(view.displayRect(), fillMode == 1 ? QRect(0, 0, 800, 600) : QRect(0, 0, 800, 600));
        orvtest::shot(&view, QString("geometry-%1").arg(QTest::currentDataTag()).replace(' ', '_').remove(','));
    }

    void zoomAndPan() {
        ConfigManager::instance()->setVideoFillMode(1);
        PlayGL view("C1", 0);
        view.resize(800, 600);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Scales below 1 are raised to 1. At that scale no part of the picture lies outside the
        // view, so the drag that follows must not move it.
        view.setZoomScale(0.5);
        QCOMPARE(view.getZoomScale(), 1.0f);
        QCOMPARE(view.panOffset(), QPoint(0, 0));
        drag(&view, QPoint(100, 100), QPoint(300, 250));
        QCOMPARE(view.panOffset(), QPoint(0, 0));
        view.setZoomScale(2);
        // The pan is limited to half of what the zoom adds: 800 * (2 - 1) / 2 = 400 across and 300
        // down. This drag asks for 600 and 450 and is cut to that.
        drag(&view, QPoint(100, 100), QPoint(700, 550));
        QCOMPARE(view.panOffset(), QPoint(400, 300));
        // One drag of -700, -550 only gets from 400, 300 to -300, -250. The second one reaches the
        // opposite limit.
        drag(&view, QPoint(700, 550), QPoint(0, 0));
        drag(&view, QPoint(700, 550), QPoint(0, 0));
        QCOMPARE(view.panOffset(), QPoint(-400, -300));
        // Back to scale 1 the picture sits in place again.
        view.setZoomScale(1);
        QCOMPARE(view.panOffset(), QPoint(0, 0));
    }

    void followsAPerson() {
        PlayGL view("C1", 0);
        view.resize(800, 600);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // The region is in percent of the picture: half of 800 by 600 is 400 by 300, and a margin
        // factor of 1.2 gives a scale of 800 / 480 = 1.67. Its centre is the picture's centre, so
        // no pan is needed.
        view.onHumanRegion(QRect(25, 25, 50, 50));
        QCOMPARE(view.getZoomScale(), std::min(800.0f / (400 * 1.2f), 600.0f / (300 * 1.2f)));
        QCOMPARE(view.panOffset(), QPoint(0, 0));
        // Ten percent is 80 by 60, or 96 by 72 with the margin, so the scale is about 8.33.
        view.onHumanRegion(QRect(0, 0, 10, 10));
        QVERIFY(view.getZoomScale() > 8.0f);
        const QPoint pan = view.panOffset();
        const float scale = view.getZoomScale();
        // A region without width would mean a division by zero, so the view has to ignore it and
        // keep its last pan and scale.
        view.onHumanRegion(QRect(50, 50, 0, 10));
        QCOMPARE(view.panOffset(), pan);
        QCOMPARE(view.getZoomScale(), scale);
    }

    void frameRate() {
        ClockedView view("C1", 0);
        view.resize(320, 240);
        auto frame = playertest::greyFrame(64, 48);
        for (int i = 0; i < 6; ++i) {
            // Arrivals at 0, 40, ... 200 ms make five gaps of 40 ms, hence 25 pictures a second.
            // The view is never shown; the rate follows arrivals and not painting.
            view.now_ns = qint64(i) * 40 * 1000000;
            view.onRefreshYuv(frame, 0);
        }
        QCOMPARE(view.frameRateText(), QString("25"));
        // Six queued pictures delivered back to back: no division by nothing, the label stays.
        for (int i = 0; i < 5; ++i) {
            view.now_ns += 100000;
            view.onRefreshYuv(frame, 0);
        }
        QCOMPARE(view.frameRateText(), QString("25"));
        for (int i = 0; i < 5; ++i) {
            // Gaps of 100 ms must bring the label to 10, which shows that the burst before didn't
            // freeze the measurement.
            view.now_ns += 100 * 1000000;
            view.onRefreshYuv(frame, 0);
        }
        QCOMPARE(view.frameRateText(), QString("10"));
    }

    void blackBeforeTheFirstPicture() {
        PlayGL view("C1", 0);
        view.resize(200, 150);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QImage image = view.grabFramebuffer();
        for (int y = 0; y < image.height(); y += 7)
            for (int x = 0; x < image.width(); x += 7) QCOMPARE(image.pixelColor(x, y), QColor(Qt::black));
    }

    void pixels_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("nv12");
        QTest::newRow("planar 1920x1080") << QSize(1920, 1080) << false;
        QTest::newRow("nv12 1920x1080") << QSize(1920, 1080) << true;
        // Rows of 1366 bytes, and 683 for chroma, are not multiples of four, OpenGL's default row
        // alignment for uploads. An upload that assumed padded rows would shear the picture.
        QTest::newRow("planar 1366x768") << QSize(1366, 768) << false;
    }
    void pixels() {
        QFETCH(QSize, size);
        QFETCH(bool, nv12);
        ConfigManager::instance()->setVideoFillMode(1);
        const Planes p = makePlanes(size.width(), size.height());
        PlayGL view("C1", 0);
        view.resize(800, 600);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // For NV12 the interleaved plane travels in the U position and the V plane is empty.
        view.onRefreshYuv(playertest::yuvFrame(p.w, p.h, p.y, nv12 ? p.uv : p.u, nv12 ? QByteArray() : p.v), 0);
        const QImage image = view.grabFramebuffer();
        const qreal dpr = view.devicePixelRatioF();
        QCOMPARE(image.size(), QSize(qRound(800 * dpr), qRound(600 * dpr)));
        const QRect d = view.displayRect();
        // The framebuffer counts device pixels while displayRect() counts widget units. At a ratio
        // of 2 the picture's top edge moves from 75 to 150.
        const QRect px(int(d.x() * dpr), int(d.y() * dpr), int(d.width() * dpr), int(d.height() * dpr));
        double err[3] = {0, 0, 0};
        int n = 0;
        for (int y = px.top(); y <= px.bottom(); y += 3) {
            for (int x = px.left(); x <= px.right(); x += 3) {
                // Positions are taken at pixel centres, as the rasteriser does. The first of 800
                // columns over 1920 texels gives s = 0.000625, which falls at 0.7, between texels
                // 0 and 1.
                const double s = (x - px.x() + 0.5) / px.width(), t = (y - px.y() + 0.5) / px.height();
                const QColor want = reference(p, nv12, s, t);
                const QColor got = image.pixelColor(x, y);
                err[0] += std::abs(got.redF() - want.redF());
                err[1] += std::abs(got.greenF() - want.greenF());
                err[2] += std::abs(got.blueF() - want.blueF());
                ++n;
            }
        }
        // Each channel has its own mean, so a fault in one isn't diluted by the others. The
        // allowance of 2 steps in 255 covers rounding to bytes and small differences in sampling.
        for (double e : err) QVERIFY2(e / n <= 2.0 / 255, qPrintable(QString("mean error %1/255").arg(e / n * 255)));
        for (int y = 0; y < px.top(); y += 2)
            for (int x = 0; x < image.width(); x += 5) QCOMPARE(image.pixelColor(x, y), QColor(Qt::black));
        orvtest::shot(&view, QString("pixels-%1").arg(QTest::currentDataTag()).replace(' ', '_'));
    }

    void uploadTakesRawPlanes() {
        const Planes p = makePlanes(64, 48);
        PlayGL view("C1", 0);
        view.resize(64, 48);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // OpenGL calls need a current context, and outside the view's own painting the caller has
        // to provide it. The planes in p stay alive until glFinish has returned.
        view.makeCurrent();
        view.uploadPlanes(0, p.w, p.h, reinterpret_cast<const unsigned char *>(p.y.constData()),
                          reinterpret_cast<const unsigned char *>(p.u.constData()),
                          reinterpret_cast<const unsigned char *>(p.v.constData()));
        QOpenGLContext::currentContext()->functions()->glFinish();
        QCOMPARE(int(QOpenGLContext::currentContext()->functions()->glGetError()), 0);
        view.doneCurrent();
    }

    void jpegPictures() {
        PlayGL view("C1", 0);
        view.resize(320, 240);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.onJpeg(jpegBytes(Qt::green));
        QVERIFY(view.jpegLabel() != nullptr);
        // The label takes the size of the view, not of the 32 by 24 picture. The check retries
        // because the layout may need a turn of the event loop.
        QTRY_COMPARE(view.jpegLabel()->size(), QSize(320, 240));
        view.onJpeg(jpegBytes(Qt::green));
        const qint64 key = view.jpegLabel()->pixmap()->cacheKey();
        // The message must be announced before the call that logs it, and the test fails if it
        // never comes. The unchanged cache key below shows that bad bytes leave the last good
        // picture in place.
        QTest::ignoreMessage(QtDebugMsg, "----------------jpeg-failed");
        view.onJpeg(QByteArray("not a jpeg"));
        QCOMPARE(view.jpegLabel()->pixmap()->cacheKey(), key);
        orvtest::shot(&view, "jpeg");
    }
};

ORV_QTEST_MAIN(TestPlayView)
#include "tst_playview.moc"
