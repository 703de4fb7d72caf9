// Start-up pieces: identity, look, switches, the single-instance guard and shutdown with restart.
#include <QLockFile>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionFocusRect>
#include <QTranslator>

#include "Application.h"
#include "Utils/LogUtils.h"
#include "Window/LoginWindow/AccountLoginWidget.h"
#include "Window/LoginWindow/LoginWindow.h"
#include "orvtest.h"

class TestStartup : public QObject {
    Q_OBJECT
public:
    TestStartup() {
        // The guard has to be contested from another process. This child tries to take it and
        // reports through its exit code, 0 for taken and 1 for refused, which runChild hands back
        // to the test.
        orvtest::registerChild("guard", [](const QStringList &) {
            Application application(QStringList{"orvelpro"});
            return application.acquireInstanceGuard() ? 0 : 1;
        });
    }

private slots:
    // Runs once before the tests; the identity, palette, font and style sheet checks read what
    // this call has set on the application.
    void initTestCase() { Application::setupApplication(); }

    void identityAndLook() {
        QCOMPARE(QCoreApplication::organizationName(), QString("Tamsa"));
        QCOMPARE(QCoreApplication::applicationName(), QString("OrvelPro"));
        QCOMPARE(QCoreApplication::applicationVersion(), QString("2.3.5.4"));
        const QPalette palette = QApplication::palette();
        QCOMPARE(palette.color(QPalette::Window), QColor("#FFFFFF"));
        QCOMPARE(palette.color(QPalette::Base), QColor("#FFFFFF"));
        QCOMPARE(palette.color(QPalette::Text), QColor("#333333"));
        QCOMPARE(palette.color(QPalette::Disabled, QPalette::ButtonText), QColor("#333333"));
        QCOMPARE(QApplication::font().pixelSize(), 16);
    }

    void styleSheetMatchesTheTablePieceByPiece() {
        // One piece per line, so a piece containing a line break would shift all the lines after
        // it. The size check below is on the pieces, as a trailing newline in the table adds an
        // empty last entry here.
        const QStringList expected =
            orvtest::readFile(orvtest::sourcePath("tests/fixtures/orvelpro/stylesheet-pieces.txt")).split('\n');
        const QStringList pieces = Application::styleSheetPieces();
        QCOMPARE(pieces.size(), 8);
        for (int i = 0; i < pieces.size(); ++i) QCOMPARE(pieces.at(i), expected.at(i));
        QCOMPARE(qApp->styleSheet(), pieces.join(QString()));
    }

    void noFocusRectangles() {
        QImage image(40, 20, QImage::Format_ARGB32);
        image.fill(Qt::white);
        {
            // The inner block destroys the painter, and so ends the painting, before the image is
            // compared.
            QPainter painter(&image);
            QStyleOptionFocusRect option;
            option.rect = image.rect();
            QApplication::style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter);
        }
        QImage white(40, 20, QImage::Format_ARGB32);
        white.fill(Qt::white);
        QCOMPARE(image, white);

        QWidget window;
        auto *focused = new QPushButton("OK", &window);
        auto *other = new QPushButton("OK", &window);
        other->move(0, 40);
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Focus goes to the other button first, because an active window may already have given it
        // to the first one and the baseline picture would then be of a focused button. The window
        // has to be active for focus to show at all.
        other->setFocus(Qt::TabFocusReason);
        const QImage unfocusedLook = focused->grab().toImage();
        focused->setFocus(Qt::TabFocusReason);
        QVERIFY(focused->hasFocus());
        QCOMPARE(focused->grab().toImage(), unfocusedLook);
    }

    void switchesAreLowerCasedAndRestartKeepsServerAndRenderer() {
        // Writable arrays, since argv is a char ** and string literals cannot be bound to it.
        char a0[] = "/opt/orvelpro", a1[] = "-T", a2[] = "-O", a3[] = "-A", a4[] = "--Other";
        char *argv[] = {a0, a1, a2, a3, a4};
        const QStringList switches = Application::switchList(5, argv);
        QCOMPARE(switches, (QStringList{"/opt/orvelpro", "-t", "-o", "-a", "--other"}));
        // The program path, "-a" and "--other" are dropped: of the five entries only "-t" and "-o"
        // go on to the restarted process.
        QCOMPARE(Application::restartArguments(switches), (QStringList{"-t", "-o"}));
        QCOMPARE(Application::restartArguments({"orvelpro", "-a"}), QStringList());
    }

    void secondInstanceIsRefusedUntilTheFirstLetsGo() {
        Application first(QStringList{"orvelpro"});
        QVERIFY(first.acquireInstanceGuard());
        QElapsedTimer timer;
        timer.start();
        // The first instance still holds the guard here, so the child exits with 1. finish(0) then
        // releases it and hands back its argument as the exit code, after which the same child
        // gets the guard and exits with 0.
        QCOMPARE(orvtest::runChild("guard", {}), 1);
        const qint64 refused = timer.elapsed();
        QCOMPARE(first.finish(0), 0);
        timer.restart();
        QCOMPARE(orvtest::runChild("guard", {}), 0);
        const qint64 taken = timer.elapsed();
        // Three probes 100 ms apart, not a wait: the refused child takes about as long as one that gets the guard at
        // once (a child's own start-up, slow under the sanitizers, is in both).
        QVERIFY2(refused < taken + 2000, qPrintable(QString("refused after %1 ms, taken after %2 ms").arg(refused).arg(taken)));
    }

    void restartStartsOneProcessAfterTheGuardAndLogAreReleased() {
        Application application(QStringList{"orvelpro", "-t", "-o", "-a"});
        QVERIFY(application.acquireInstanceGuard());
        application.startLog();
        int starts = 0;
        bool guardFree = false, logStopped = false;
        QStringList arguments;
        // Called from inside finish(), so the values captured here show the state at the very
        // moment the new process would start. Checking after finish() returned could not tell
        // whether the guard and the log were released before the start or after it.
        application.setProcessStarter([&](const QString &program, const QStringList &args) {
            ++starts;
            arguments = args;
            // tryLock(0) does not wait, so the guard must already be free. The probe is local to
            // the starter and lets go of the lock on return, which leaves it free for the second
            // Application below.
            QLockFile probe(Application::instanceLockPath());
            guardFree = probe.tryLock(0);
            logStopped = !LogUtils::instance()->isStarted();
            return program == QCoreApplication::applicationFilePath();
        });
        // The restart code is used up by the restart: when the starter reports success, finish()
        // returns 0 instead of the code.
        QCOMPARE(application.finish(Application::kRestartCode), 0);
        QCOMPARE(starts, 1);
        QVERIFY(guardFree);
        QVERIFY(logStopped);
        QCOMPARE(arguments, (QStringList{"-t", "-o"}));

        Application other(QStringList{"orvelpro"});
        QVERIFY(other.acquireInstanceGuard());
        int otherStarts = 0;
        // Reports success and counts the call, so an unwanted start would show up in otherStarts.
        // An ordinary code such as 3 must come back unchanged with nothing started.
        other.setProcessStarter([&](const QString &, const QStringList &) { return ++otherStarts > 0; });
        QCOMPARE(other.finish(3), 3);
        QCOMPARE(otherStarts, 0);
    }

    // Each row names a translation without folder or suffix, so "language_en" is loaded as
    // ":/Trans/Translation/language_en.qm" and also names the screenshot "login-language_en".
    void signInSpeaksTheLanguage_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("text");
        QTest::newRow("zh_CN") << "language_zh_CN" << QString::fromUtf8("欢迎");
        QTest::newRow("en") << "language_en" << "Welcome";
        QTest::newRow("zh_TW") << "language_zh_TW" << QString::fromUtf8("歡迎");
    }
    void signInSpeaksTheLanguage() {
        QFETCH(QString, file);
        QFETCH(QString, text);
        // Every case under the same locale: only the installed translation decides the texts.
        QLocale::setDefault(QLocale::c());
        QTranslator translator;
        QVERIFY(translator.load(":/Trans/Translation/" + file + ".qm"));
        // Installed before the window is built, so that texts translated during its construction
        // already come from this file.
        QCoreApplication::installTranslator(&translator);
        LoginWindow window;
        window.show();
        QCOMPARE(window.accountPage()->titleText(), text);
        QVERIFY(!orvtest::shot(&window, "login-" + file).isEmpty());
        // Keeps the next row from finding this translation still installed. When a check above
        // fails and returns early, the translator's destructor removes it instead.
        QCoreApplication::removeTranslator(&translator);
    }
};

ORV_QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
