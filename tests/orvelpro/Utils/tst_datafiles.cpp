// The per-user data files, judged by jq, and their survival when the writer is killed mid-write.
#include <QFileInfo>
#include <QRandomGenerator>

#include "Utils/FileUtils.h"
#include "Utils/JsonUtils.h"
#include "orvtest.h"

namespace {

// Reads HOME at each call, so it follows the value in force when a test runs.
QString dir() { return qEnvironmentVariable("HOME") + "/files"; }

// Runs bash and not a plain sh, because the scripts use process substitution, <( ). Error output
// is merged in, so a failed check can show what diff or jq complained about.
int sh(const QString &script, QString *out = nullptr) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("bash", {"-c", script});
    p.waitForFinished(30000);
    if (out) *out = QString::fromUtf8(p.readAll());
    return p.exitCode();
}

// Ids count up from 1000. The padding of 40 characters makes each entry long, so a large file
// needs fewer of them.
QList<GroupInfo> manyGroups(int count) {
    QList<GroupInfo> groups;
    for (int i = 0; i < count; ++i) groups.append(GroupInfo{1000 + i, QString("分组 %1 ").arg(i) + QString(40, 'x')});
    return groups;
}

}  // namespace

class TestDataFiles : public QObject {
    Q_OBJECT
public:
    TestDataFiles() {
        // Registered in the constructor so that the name is known before any test asks startChild
        // for it. The text is built once, so the child spends its life writing until it is killed;
        // the loop has no other end.
        orvtest::registerChild("rewrite", [](const QStringList &args) {
            const QString text = JsonUtils::writeGroupData(manyGroups(args.at(1).toInt()));
            for (;;) FileUtils::write(args.at(0), text);
            return 0;
        });
    }

private slots:
    void initTestCase() { QDir().mkpath(dir()); }

    void filesAreJqIndentedAndTyped() {
        const QString device = dir() + "/device.data", group = dir() + "/group.data", play = dir() + "/pw.data";
        FileUtils::write(device, JsonUtils::writeDeviceData({{"ABCD-000123", 1000}, {"NVR01_3", 1005}}));
        FileUtils::write(group, JsonUtils::writeGroupData({{1000, "默认分组"}, {1001, "Garage \"east\""}}));
        FileUtils::write(play, JsonUtils::writePlayWindowData({{0, "ABCD-000123"}, {8, "NVR01_3"}}));
        // Each file must equal its own jq rendering with four spaces and sorted keys, so a
        // difference in spacing or key order fails. "set -e" makes every step count, where
        // otherwise only the last exit code would; "jq -e" turns a false result into a failing
        // one.
        const QString checks = QString(
            "set -e; for f in '%1' '%2' '%3'; do diff <(jq --indent 4 -S . \"$f\") \"$f\"; done;"
            "jq -e '.DeviceIdList|type==\"array\" and all(.[]; (.DeviceId|type==\"string\") and "
            "(.GroupId|type==\"number\"))' '%1';"
            "jq -e '.groupList|all(.[]; (.Id|type==\"number\") and (.Name|type==\"string\"))' '%2';"
            "jq -e '.groupList[0].Name==\"默认分组\"' '%2';"
            "jq -e '.ReviewPlayWindow|all(.[]; (.WindowId|type==\"number\") and (.DeviceId|type==\"string\"))' '%3'")
                                   .arg(device, group, play);
        QString out;
        QVERIFY2(sh(checks, &out) == 0, qPrintable(out));
        QCOMPARE(JsonUtils::readGroupData(FileUtils::read(group)).at(0).Name, QString("默认分组"));
        QCOMPARE(JsonUtils::readDeviceData(FileUtils::read(device)).value("NVR01_3"), 1005);
        QCOMPARE(JsonUtils::readPlayWindowData(FileUtils::read(play)).value(8), QString("NVR01_3"));
        QCOMPARE(JsonUtils::readDeviceData(JsonUtils::writeDeviceData({})), (QMap<QString, int>()));
    }

    void malformedInput_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("devices");
        QTest::addColumn<int>("groupOfFirst");
        // -2 marks rows that yield no entry, so there is no first group to compare.
        QTest::newRow("not JSON") << "{DeviceIdList:" << 0 << -2;
        QTest::newRow("top-level array") << "[{\"DeviceId\":\"a\",\"GroupId\":1}]" << 0 << -2;
        QTest::newRow("not an array") << "{\"DeviceIdList\":{\"DeviceId\":\"a\"}}" << 0 << -2;
        // A missing field doesn't drop the entry: the group falls back to 0, and in the next row
        // the group 7 survives without a device id.
        QTest::newRow("missing GroupId") << "{\"DeviceIdList\":[{\"DeviceId\":\"a\"}]}" << 1 << 0;
        QTest::newRow("missing DeviceId") << "{\"DeviceIdList\":[{\"GroupId\":7}]}" << 1 << 7;
        QTest::newRow("duplicate: later wins")
            << "{\"DeviceIdList\":[{\"DeviceId\":\"a\",\"GroupId\":1},{\"DeviceId\":\"a\",\"GroupId\":2}]}" << 1 << 2;
        QTest::newRow("element not an object") << "{\"DeviceIdList\":[3]}" << 1 << 0;
    }
    void malformedInput() {
        QFETCH(QString, text);
        QFETCH(int, devices);
        QFETCH(int, groupOfFirst);
        const QMap<QString, int> map = JsonUtils::readDeviceData(text);
        QCOMPARE(map.size(), devices);
        // first() on an empty map is invalid, so it is called only where an entry is expected.
        if (groupOfFirst != -2) QCOMPARE(map.first(), groupOfFirst);
        // Groups keep duplicates.
        QCOMPARE(JsonUtils::readGroupData("{\"groupList\":[{\"Id\":1001,\"Name\":\"a\"},{\"Id\":1001,\"Name\":\"a\"}]}")
                     .size(),
                 2);
    }

    void jsonToDataMapForms() {
        const QMap<QString, QString> map = JsonUtils::jsonToDataMap(
            "{\"a\":2.0,\"b\":1234567,\"c\":true,\"d\":\"DWell\",\"e\":null,\"f\":[1],\"g\":1.5}");
        QCOMPARE(map.value("a"), QString("2"));
        // Numbers are turned into text with six significant digits, so 1234567 loses its last
        // digit and gains an exponent, while 2.0 becomes plain 2.
        QCOMPARE(map.value("b"), QString("1.23457e+06"));
        QCOMPARE(map.value("c"), QString(""));
        QCOMPARE(map.value("d"), QString("DWell"));
        QCOMPARE(map.value("e"), QString(""));
        QCOMPARE(map.value("f"), QString(""));
        QCOMPARE(map.value("g"), QString("1.5"));
        QCOMPARE(JsonUtils::jsonToDataMap(JsonUtils::dataMapToJson({{"DWell", "5"}})).value("DWell"), QString("5"));
    }

    void killedWriterLeavesAWholeFile() {
        const QString path = dir() + "/killed/group.data";
        QDir().mkpath(QFileInfo(path).path());
        // Aims at somewhat more than 1 MiB. The size of a one-group file includes the enclosing
        // brackets and so overstates each entry, which makes the quotient too small; the factor 5
        // / 4 makes up for it. At 150 bytes it would give 6990 * 5 / 4 = 8737 groups.
        const int count = 1024 * 1024 / int(JsonUtils::writeGroupData(manyGroups(1)).toUtf8().size()) * 5 / 4;
        // A complete file is there before the first child starts, so a child killed before its
        // first write still leaves something valid to check.
        FileUtils::write(path, JsonUtils::writeGroupData(manyGroups(count)));
        QVERIFY(QFileInfo(path).size() >= 1000000);
        for (int round = 0; round < 20; ++round) {
            QProcess *child = orvtest::startChild("rewrite", {path, QString::number(count)});
            // A delay of 20 to 139 ms, new in each round, lets the kill land at different points
            // of the write.
            QTest::qWait(20 + int(QRandomGenerator::global()->bounded(120)));
            child->kill();
            // Waits until the child is really gone, so that jq doesn't read while it is still
            // writing. A file cut off in the middle fails to parse.
            child->waitForFinished();
            delete child;
            QString out;
            QVERIFY2(sh(QString("jq . '%1' > /dev/null").arg(path), &out) == 0, qPrintable(out));
        }
    }

    void writingIntoAMissingFolderLeavesNoFile() {
        const QString path = dir() + "/no/such/folder/device.data";
        // The warning has to be announced before the call, and the test also fails if it doesn't
        // come. The folder isn't created on the way, and reading the absent file gives an empty
        // string.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("文件打开失败:.*no/such/folder"));
        FileUtils::write(path, "{}");
        QVERIFY(!QFileInfo::exists(path));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("文件打开失败:"));
        QCOMPARE(FileUtils::read(path), QString());
    }
};

ORV_QTEST_MAIN(TestDataFiles)
#include "tst_datafiles.moc"
