// Emoji test, released-object registry, file copies and layout clearing.
#include <QFileInfo>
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
        alignas(Tracked) unsigned char storage[sizeof(Tracked)];
        int neverRegistered = 0;
        QVERIFY(ResUtils::isLiveObject(&neverRegistered));
        auto *first = new (storage) Tracked;
        QVERIFY(ResUtils::isLiveObject(first));
        first->~Tracked();
        QVERIFY(!ResUtils::isLiveObject(storage));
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
        QFile::setPermissions(target, QFileDevice::ReadOwner);
        QVERIFY(FileUtils::copyFile(":/Icon/Icon/Normal/app_logo.svg", target));
        QVERIFY(orvtest::readFile(target).contains("<svg"));
        QCOMPARE(QFileInfo(target).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser |
                                                      QFileDevice::ExeUser),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
        QVERIFY(!FileUtils::copyFile(dir + "/missing.xlsx", target));
        QVERIFY(!QFileInfo::exists(target));
    }

    void clearLayoutDeletesItsWidgets() {
        WidgetUtils::clearLayout(nullptr);
        QWidget host;
        auto *grid = new QGridLayout(&host);
        QList<QPointer<QLabel>> labels;
        for (int i = 0; i < 3; ++i) {
            labels << new QLabel(QString::number(i));
            grid->addWidget(labels.last(), 0, i);
        }
        WidgetUtils::clearLayout(grid);
        QCOMPARE(grid->count(), 0);
        for (const QPointer<QLabel> &l : labels) QVERIFY(l.isNull());
        WidgetUtils::clearLayout(grid);  // empty: nothing happens
    }
};

ORV_QTEST_MAIN(TestUtils)
#include "tst_utils.moc"
