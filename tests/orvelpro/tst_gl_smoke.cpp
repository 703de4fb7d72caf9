// OpenGL reaches the screen here: a QOpenGLWidget cleared to #5A80E5 reads that colour back (llvmpipe).
#include <QOpenGLFunctions>
#include <QOpenGLWidget>

#include "orvtest.h"

namespace {
class ClearWidget : public QOpenGLWidget, protected QOpenGLFunctions {
protected:
    // Qt makes the widget's context current before this call, and the inherited gl functions can
    // only be resolved then; paintGL would have no functions to call without it.
    void initializeGL() override { initializeOpenGLFunctions(); }
    void paintGL() override {
        // Each component is a byte over 255, so an 8-bit framebuffer gives the same byte back
        // (0x5A / 255 returns as 0x5A) and the test can compare exactly.
        glClearColor(0x5A / 255.0f, 0x80 / 255.0f, 0xE5 / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
};
}  // namespace

class TestGlSmoke : public QObject {
    Q_OBJECT
private slots:
    void clearColourReadsBack() {
        ClearWidget widget;
        widget.resize(64, 64);
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        QVERIFY(widget.isValid());
        const QImage image = widget.grabFramebuffer();
        QCOMPARE(image.pixelColor(32, 32).name(), QString("#5a80e5"));
        orvtest::shot(&widget, "gl-clear");
    }
};

ORV_QTEST_MAIN(TestGlSmoke)
#include "tst_gl_smoke.moc"
