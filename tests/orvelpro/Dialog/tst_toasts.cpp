// Toasts: the size from the font, the life and fade, where they go over their parent and at a point, and
// postTip from other threads.
#include <QPointer>
#include <QScreen>
#include <thread>

#include "../Widget/kittest.h"
#include "Dialog/MsgTipToast.h"
#include "Dialog/TipToastTool.h"

namespace {

QList<MsgTipToast *> toastsOf(QWidget *parent) { return parent->findChildren<MsgTipToast *>(); }

QList<MsgTipToast *> allToasts() {
    QList<MsgTipToast *> out;
    for (QWidget *w : QApplication::allWidgets())
        if (auto *t = qobject_cast<MsgTipToast *>(w)) out << t;
    return out;
}

QRect avail() { return QGuiApplication::primaryScreen()->availableGeometry(); }

}  // namespace

class TestToasts : public QObject {
    Q_OBJECT
private slots:
    // Made first on another thread, as a library answer may make it: the tool still lives on the GUI thread, so the
    // calls queued to it run.
    void initTestCase() {
        std::thread([] { TipToastTool::instance(); }).join();
        QCOMPARE(TipToastTool::instance()->thread(), qApp->thread());
        bool ran = false;
        QMetaObject::invokeMethod(TipToastTool::instance(), [&ran] { ran = true; }, Qt::QueuedConnection);
        QTRY_VERIFY(ran);
    }
    void cleanup() {
        qDeleteAll(allToasts());
        QCoreApplication::processEvents();
    }

    void sizeFollowsTheFont_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("lines");
        QTest::newRow("one line") << "Nickname changed successfully" << 1;
        QTest::newRow("two lines") << "Saved\nto the pictures folder" << 2;
        QTest::newRow("empty") << "" << 1;
        QTest::newRow("trailing line feed") << "Saved\n" << 2;
    }
    void sizeFollowsTheFont() {
        QFETCH(QString, text);
        QFETCH(int, lines);
        MsgTipToast toast(text);
        const QFontMetrics fm(toast.font());
        const int h = fm.height();
        const int w = fm.boundingRect(QRect(0, 0, 100000, 100000), Qt::AlignLeft | Qt::AlignTop, text).width();
        QCOMPARE(toast.width(), qMax(w, 10) + 30);
        QCOMPARE(toast.height(), lines == 1 ? h + 16 : lines * h + (lines - 1) * 4 + 16);
        if (text.isEmpty()) QCOMPARE(toast.width(), 40);
        if (lines == 2) QCOMPARE(toast.height(), 2 * h + 20);
        QCOMPARE(toast.minimumSize(), toast.maximumSize());
        // setText sizes the same way.
        toast.setText("x");
        QCOMPARE(toast.height(), h + 16);
    }

    void visibleForItsLifeThenTenStepsAndGone() {
        QPointer<MsgTipToast> toast = TipToastTool::showTip("one line toast");
        QVERIFY(toast->isVisible());
        QCOMPARE(toast->windowFlags() & (Qt::ToolTip | Qt::FramelessWindowHint), Qt::ToolTip | Qt::FramelessWindowHint);
        QVERIFY(!kittest::shot(toast, "one-line").isEmpty());
        // Timers only ever fire late, so half the life time in, nothing has faded yet.
        QTest::qWait(toast->lifeTime() / 2);
        QCOMPARE(toast->windowOpacity(), 1.0);
        QTRY_VERIFY_WITH_TIMEOUT(toast.isNull(), 10000);

        QPointer<MsgTipToast> stepped = TipToastTool::showTip("two\nlines");
        QVERIFY(!kittest::shot(stepped, "two-lines").isEmpty());
        for (int i = 0; i < 9; ++i) stepped->onTimeout();
        QVERIFY(stepped->isVisible());
        QVERIFY(stepped->windowOpacity() > 0.0);
        stepped->onTimeout();
        QVERIFY(!stepped->isVisible());
        QTRY_VERIFY(stepped.isNull());
    }

    void paintsTheDimmedCardWithLightText() {
        MsgTipToast *toast = TipToastTool::showTip("WWWWWWWW");
        const QImage img = kittest::image(toast);
        // The corner is transparent (rounded), the middle of the left padding is black at 0.6.
        QVERIFY(img.pixelColor(0, 0).alpha() < 80);
        const QColor pad = img.pixelColor(5, toast->height() / 2);
        QVERIFY2(qAbs(pad.alpha() - 153) <= 2 && pad.red() == 0, qPrintable(pad.name(QColor::HexArgb)));
        bool light = false;
        for (int x = 15; x < toast->width() - 15 && !light; ++x) light = img.pixelColor(x, toast->height() / 2).red() > 200;
        QVERIFY(light);
    }

    void placement() {
        const QRect a = avail();
        // No parent: left where it was made.
        MsgTipToast *free = TipToastTool::showTip("free");
        QCOMPARE(free->pos(), QPoint(0, 0));

        // A top-level parent: centred over it, even past the screen's edge.
        QWidget top;
        top.setGeometry(a.right() - 100, 200, 400, 300);
        top.show();
        MsgTipToast *over = TipToastTool::showTip("over a window", &top);
        const QPoint t = top.geometry().topLeft();
        QCOMPARE(over->pos(), QPoint(t.x() + (400 - over->width()) / 2, t.y() + (300 - over->height()) / 2));
        QVERIFY(over->geometry().right() > a.right());

        // A child near the right edge: pulled in to 4 px from the available area's edge.
        QWidget window;
        window.setGeometry(a.right() - 300, 100, 300, 200);
        auto *child = new QWidget(&window);
        child->setGeometry(260, 20, 40, 40);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        MsgTipToast *pulled = TipToastTool::showTip("a rather long message for a narrow child", child);
        QCOMPARE(pulled->geometry().right() + 1, a.x() + a.width() - 4);
        const QPoint g = child->mapToGlobal(QPoint(0, 0));
        QCOMPARE(pulled->y(), g.y() + (40 - pulled->height()) / 2);
        // A child well inside the screen is only centred.
        child->setGeometry(20, 20, 200, 100);
        MsgTipToast *centred = TipToastTool::showTip("ok", child);
        const QPoint c = child->mapToGlobal(QPoint(0, 0));
        QCOMPARE(centred->pos(), QPoint(c.x() + (200 - centred->width()) / 2, c.y() + (100 - centred->height()) / 2));

        MsgTipToast *atCentred = TipToastTool::showTipAt("here", QPoint(400, 300), true);
        QCOMPARE(atCentred->pos(), QPoint(400 - atCentred->width() / 2,
                                          300 - atCentred->height() / 2 - atCentred->height()));
        MsgTipToast *atCorner = TipToastTool::showTipAt("here", QPoint(400, 300), false);
        QCOMPARE(atCorner->pos(), QPoint(400, 300 - atCorner->height()));
    }

    void postTipFromThreadsKeepsOrderAndDropsTheDestroyedParent() {
        QWidget window;
        window.resize(300, 200);
        window.show();
        std::thread([&window] { TipToastTool::postTip("first", &window); }).join();
        std::thread([&window] { TipToastTool::postTip("second", &window); }).join();
        QTRY_COMPARE(toastsOf(&window).size(), 2);
        QCOMPARE(toastsOf(&window)[0]->text(), QString("first"));
        QCOMPARE(toastsOf(&window)[1]->text(), QString("second"));
        for (MsgTipToast *t : toastsOf(&window)) QCOMPARE(t->thread(), qApp->thread());

        // On the GUI thread it is there before the call returns.
        TipToastTool::postTip("direct", &window);
        QCOMPARE(toastsOf(&window).size(), 3);
        QVERIFY(toastsOf(&window).last()->isVisible());

        // The parent goes before the queued call is handled: nothing is shown, not even over the screen.
        qDeleteAll(allToasts());
        auto *doomed = new QWidget;
        doomed->show();
        std::thread([doomed] { TipToastTool::postTip("late", doomed); }).join();
        delete doomed;
        QTest::qWait(50);
        QVERIFY(allToasts().isEmpty());
        // A toast posted without a parent does show.
        std::thread([] { TipToastTool::postTip("no parent"); }).join();
        QTRY_COMPARE(allToasts().size(), 1);
    }

    void manyThreadsPostingAtOnce() {
        QWidget window;
        window.resize(300, 200);
        window.show();
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&window, t] {
                for (int i = 0; i < 100; ++i) TipToastTool::postTip(QString("%1-%2").arg(t).arg(i), &window);
            });
        for (std::thread &t : threads) t.join();
        QTRY_COMPARE_WITH_TIMEOUT(toastsOf(&window).size(), 400, 30000);
        // Each thread's toasts come in its own order.
        QVector<int> next(4, 0);
        for (MsgTipToast *toast : toastsOf(&window)) {
            const QStringList parts = toast->text().split('-');
            const int t = parts[0].toInt();
            QCOMPARE(parts[1].toInt(), next[t]);
            ++next[t];
        }
    }
};

ORV_KIT_TEST_MAIN(TestToasts)
#include "tst_toasts.moc"
