// Emoji test, released-object registry, file copies, device file names and layout clearing.
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <new>

#include "Utils/FileUtils.h"
#include "Utils/ResUtils.h"
#include "Utils/WidgetUtils.h"
#include "orvtest.h"

namespace {

// Registers itself as the registry's users do.
struct Tracked {
    Tracked() { ResUtils::addLiveObject(this); }
    // The registry goes by address alone, so the destructor has to report the address before its
    // memory can be used by another object.
    ~Tracked() { ResUtils::removeLiveObject(this); }
    int payload = 0;
};

}  // namespace

class TestUtils : public QObject {
    Q_OBJECT
private slots:
    void containsEmoji_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("hit");
        QTest::newRow("copyright") << QString::fromUtf8("name\u00A9") << true;
        QTest::newRow("tab") << "a\tb" << true;
        // The four bytes are the UTF-8 form of U+1F600. In a QString it takes two UTF-16 units,
        // D83D and DE00, so a check of single units has to cope with surrogates.
        QTest::newRow("U+1F600") << QString::fromUtf8("smile\xF0\x9F\x98\x80") << true;
        QTest::newRow("ideographic full stop") << QString::fromUtf8("名字\u3002") << true;
        QTest::newRow("latin") << "PlainName" << false;
        QTest::newRow("digits") << "0123456789" << false;
        QTest::newRow("chinese") << QString::fromUtf8("张三李四") << false;
        QTest::newRow("empty") << "" << false;
    }
    void containsEmoji() {
        QFETCH(QString, text);
        QFETCH(bool, hit);
        QCOMPARE(ResUtils::containsEmoji(text), hit);
    }

    void registryFollowsDestructionAndAddressReuse() {
        // Placement new in a fixed buffer makes sure both objects have the same address, which new
        // and delete on the heap would not promise.
        alignas(Tracked) unsigned char storage[sizeof(Tracked)];
        int neverRegistered = 0;
        // An address the registry has never seen counts as live; only a removal makes it dead.
        QVERIFY(ResUtils::isLiveObject(&neverRegistered));
        auto *first = new (storage) Tracked;
        QVERIFY(ResUtils::isLiveObject(first));
        first->~Tracked();
        QVERIFY(!ResUtils::isLiveObject(storage));
        // Registering again must cancel the earlier removal, or a new object at a reused address
        // would be taken for a released one.
        auto *second = new (storage) Tracked;  // the same address, a new object
        QCOMPARE(static_cast<void *>(second), static_cast<void *>(storage));
        QVERIFY(ResUtils::isLiveObject(second));
        second->~Tracked();
        QVERIFY(!ResUtils::isLiveObject(storage));
    }

    void copyFileReplacesTheTargetOwnerWritableOnly() {
        const QString dir = qEnvironmentVariable("HOME");
        const QString target = dir + "/template.xlsx";
        orvtest::writeFile(target, "old");
        // The old target is made read-only, so the copy has to replace it rather than simply open
        // it for writing.
        QFile::setPermissions(target, QFileDevice::ReadOwner);
        QVERIFY(FileUtils::copyFile(":/Icon/Icon/Normal/app_logo.svg", target));
        QVERIFY(orvtest::readFile(target).contains("<svg"));
        // The User flags describe whoever runs the test, so they are masked out. What remains must
        // be 0644: the owner reads and writes, the others read.
        QCOMPARE(QFileInfo(target).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser |
                                                      QFileDevice::ExeUser),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
        // A failed copy leaves no target behind, not even the file that was there before.
        QVERIFY(!FileUtils::copyFile(dir + "/missing.xlsx", target));
        QVERIFY(!QFileInfo::exists(target));
    }

    // The name part of a device's picture or recording: what a hostile or odd device name becomes.
    void deviceFilePathKeepsTheFileInItsFolder_data() {
        QTest::addColumn<QString>("deviceName");
        QTest::addColumn<QString>("namePart");
        QTest::newRow("ordinary") << "Porch"
                                  << "Porch";
        // Each slash becomes an underscore, giving ".._.._x_evil:*?", and then the leading dots
        // go. Dots further in, the colon, the star and the question mark stay.
        QTest::newRow("parent folders") << "../../x/evil:*?"
                                        << "_.._x_evil:*?";
        QTest::newRow("backslash and dots") << "..\\..\\etc"
                                            << "_.._etc";
        // Once the leading dots are removed nothing is left, so the device id D1 stands in, as it
        // does for an empty name.
        QTest::newRow("only dots") << ".."
                                   << "D1";
        // The NUL is appended as a QChar because a string literal would end at it.
        QTest::newRow("control characters") << QString("a\nb\tc") + QChar(0) + "d"
                                            << "a_b_c_d";
        QTest::newRow("empty") << ""
                               << "D1";
        // The name part is cut to 64 characters, from 100 here.
        QTest::newRow("long") << QString(100, 'n') << QString(64, 'n');
    }
    void deviceFilePathKeepsTheFileInItsFolder() {
        QFETCH(QString, deviceName);
        QFETCH(QString, namePart);
        const QString folder = qEnvironmentVariable("HOME") + "/shots";
        QVERIFY(QDir().mkpath(folder));
        const QString path = FileUtils::deviceFilePath(folder, deviceName, "D1", ".png");
        const QFileInfo info(path);
        QCOMPARE(info.absolutePath(), QFileInfo(folder).absoluteFilePath());
        // The greedy group takes everything up to the last underscore that is followed by 14
        // digits and the suffix, so underscores inside the name part stay in it.
        const QRegularExpression form("^(.*)_\\d{14}\\.png$");
        const QRegularExpressionMatch m = form.match(info.fileName());
        QVERIFY2(m.hasMatch(), qPrintable(info.fileName()));
        QCOMPARE(m.captured(1), namePart);
    }

    void deviceFilePathNeverReplacesAFile() {
        const QString folder = qEnvironmentVariable("HOME") + "/records";
        QVERIFY(QDir().mkpath(folder));
        // The suffix is given without its dot here and with it in the other tests; both must end
        // in exactly one dot and the suffix.
        const QString first = FileUtils::deviceFilePath(folder, "Porch", "D1", "mp4");
        QVERIFY(first.endsWith(".mp4"));
        // The returned path is only a name until something is written, so the file is made here to
        // force the second call to avoid it.
        orvtest::writeFile(first, "one");
        const QString second = FileUtils::deviceFilePath(folder, "Porch", "D1", "mp4");
        QVERIFY(second != first);
        QVERIFY(!QFileInfo::exists(second));
        // Within the same second the stamp repeats and the count goes before the suffix.
        const QString stem = first.left(first.size() - 4);
        // If the clock reached the next second between the two calls, the stamps differ and no
        // count is added, so the exact name is checked only for equal stems.
        if (second.startsWith(stem)) QCOMPARE(second, stem + "_2.mp4");
        orvtest::writeFile(second, "two");
        QCOMPARE(orvtest::readFile(first), QString("one"));
        // An empty folder gives an empty path, which callers can test for.
        QVERIFY(FileUtils::deviceFilePath("", "Porch", "D1", ".png").isEmpty());
    }

    // A fresh account's default folder (the download folder) may not exist yet: it is made, so the first picture
    // lands.
    void deviceFilePathMakesAMissingFolder() {
        const QString folder = qEnvironmentVariable("HOME") + "/new/Downloads";
        QVERIFY(!QFileInfo::exists(folder));
        const QString path = FileUtils::deviceFilePath(folder, "Porch", "D1", ".png");
        QVERIFY(QFileInfo(folder).isDir());
        QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(folder).absoluteFilePath());
    }

    void clearLayoutDeletesItsWidgets() {
        WidgetUtils::clearLayout(nullptr);
        QWidget host;
        auto *grid = new QGridLayout(&host);
        // A QPointer turns null when its object is destroyed. This tells deleted labels from ones
        // merely taken out of the layout, which would live on as children of the host.
        QList<QPointer<QLabel>> labels;
        for (int i = 0; i < 3; ++i) {
            labels << new QLabel(QString::number(i));
            grid->addWidget(labels.last(), 0, i);
        }
        WidgetUtils::clearLayout(grid);
        QCOMPARE(grid->count(), 0);
        // No event loop runs between the call and this check, so the labels must be deleted at
        // once and not through deleteLater.
        for (const QPointer<QLabel> &l : labels) QVERIFY(l.isNull());
        WidgetUtils::clearLayout(grid);  // empty: nothing happens
    }
};

ORV_QTEST_MAIN(TestUtils)
#include "tst_utils.moc"
