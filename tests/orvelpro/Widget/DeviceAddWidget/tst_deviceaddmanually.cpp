// The manual page of the add-device dialog over the SDK double: typed codes and ids, the group box, each result's
// toast and group, the workbook import (picked, dropped, refused), the masked log line and the template.
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMutex>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <unistd.h>

#include "Dialog/MsgTipToast.h"
#include "Info/DeviceInfo.h"
#include "Manager/ConfigManager.h"
#include "Manager/DeviceManager.h"
#include "Manager/GroupManager.h"
#include "Manager/SdkManager.h"
#include "Utils/FileDialogs.h"
#include "Utils/FileUtils.h"
#include "Utils/JsonUtils.h"
#include "Widget/BasicPushButton.h"
#include "Widget/DeviceAddWidget/DeviceAddManuallyWidget.h"
#include "Widget/LineEditFrame.h"
#include "double_stack.h"
#include "orvtest.h"

namespace {
// Drives the manual page by its own controls, and judges it by the calls the SDK double recorded,
// the toasts under the page, the device and group managers and the files on disk. An entry or a
// workbook turns into lookup calls. The results are then played in, either as answers fired on the
// double's transport thread or as the SdkManager signal emitted directly. Each test starts from a
// cleared home, a fresh account and newly built managers, because all of these are shared by the
// process. Log messages are collected for the masking test, under a mutex since they may come from
// several threads.
QMutex g_logMutex;
QStringList g_log;
// Takes the bare message without any formatting. It locks the mutex itself, so a thread that
// already holds it must not log.
void captureLog(QtMsgType, const QMessageLogContext &, const QString &message) {
    QMutexLocker lock(&g_logMutex);
    g_log << message;
}
// Looks texts up in the page's own translation context, so expected and shown toasts go through
// the same lookup.
QString text(const char *key) { return QCoreApplication::translate("DeviceAddManuallyWidget", key); }
// Toasts are found as children of the page, so those still alive from an earlier step are
// included; clearToasts has to come between steps that are judged apart.
QStringList toasts(QWidget *page) {
    QStringList out;
    for (MsgTipToast *toast : page->findChildren<MsgTipToast *>()) out << toast->text();
    return out;
}
// Deletes at once instead of through deleteLater, so the next call of toasts() already finds none.
void clearToasts(QWidget *page) { qDeleteAll(page->findChildren<MsgTipToast *>()); }
// The licence codes asked of the SDK, in order.
QStringList lookups() {
    QStringList out;
    // The code is the fourth argument and is recorded as a JSON string, so its quotes are removed:
    // "LIC-9" in quotes becomes plain LIC-9.
    for (const nqd::Entry &e : nqd::calls("NQ_GetDeviceIdByCTEI"))
        out << QString::fromStdString(e.args.at(3)).remove('"');
    return out;
}
int countOf(const std::string &function) { return int(nqd::calls(function).size()); }
QStringList codes(std::initializer_list<int> numbers) {
    QStringList out;
    // Pads to four digits with zeros, so 7 becomes LIC0007.
    for (int n : numbers) out << QString("LIC%1").arg(n, 4, 10, QChar('0'));
    return out;
}
const QStringList kCodesXlsx = codes({0, 1, 2, 4, 5, 6, 7, 8, 9});  // A2:A11 of codes.xlsx without the empty A5

// Returns the page's own verdict: the event is set to ignored first, so it comes back accepted
// only if the page accepted it.
bool dragAccepted(QWidget *page, const QList<QUrl> &urls) {
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent event(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    event.ignore();
    QCoreApplication::sendEvent(page, &event);
    return event.isAccepted();
}
// Sends the drop alone, without the drag enter that comes first in real use, so the drop handler
// is tested by itself.
void drop(QWidget *page, const QList<QUrl> &urls) {
    QMimeData data;
    data.setUrls(urls);
    QDropEvent event(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(page, &event);
}
// Entry 0 has to be chosen first, because it makes the box editable and setEditText does nothing
// on a box that is not.
void typeGroup(DeviceAddManuallyWidget &page, const QString &name) {
    page.groupBox()->setCurrentIndex(0);
    page.groupBox()->setEditText(name);
}
}  // namespace

class TestDeviceAddManually : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QVERIFY(m_fixtures.isValid());
        // The workbooks, damaged ones included, are generated once for all tests; without them
        // every import case would fail for the wrong reason, so the exit code is checked.
        QProcess make;
        make.start("/usr/bin/python3",
                   {orvtest::sourcePath("tests/fixtures/orvelpro/make_xlsx.py"), m_fixtures.path()});
        QVERIFY(make.waitForFinished(120000));
        QCOMPARE(make.exitCode(), 0);
        qInstallMessageHandler(captureLog);
    }
    void cleanupTestCase() { qInstallMessageHandler(nullptr); }
    void init() {
        orvtest::clearHome();
        nqd::reset();
        // The account is loaded before the managers are released and DeviceManager is built again,
        // so that the new instance starts from this account and the cleared home and not from the
        // previous test's devices.
        stack::loadBasicAccount();
        GroupManager::release();
        DeviceManager::release();
        DeviceManager::instance();
        FileDialogs::clearScript();
    }
    void cleanup() {
        FileDialogs::clearScript();
        DeviceManager::release();
        GroupManager::release();
    }

    void typedEntries_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<QStringList>("lookedUp");
        QTest::addColumn<int>("addsById");
        QTest::newRow("empty") << "" << text("placeholder_enter_license") << QStringList() << 0;
        // Every character of "1A2B" is a hexadecimal digit, so it is taken for a device id and
        // added directly, without a licence lookup.
        QTest::newRow("hexadecimal id") << "1A2B"
                                        << "" << QStringList() << 1;
        QTest::newRow("licence") << "LIC-9"
                                 << "" << QStringList{"LIC-9"} << 0;
        // The G is no hexadecimal digit, and this one character turns the entry into a licence
        // code.
        QTest::newRow("hex-looking licence") << "1A2G"
                                             << "" << QStringList{"1A2G"} << 0;
    }
    void typedEntries() {
        QFETCH(QString, entry);
        QFETCH(QString, toast);
        QFETCH(QStringList, lookedUp);
        QFETCH(int, addsById);
        DeviceAddManuallyWidget page;
        page.licenseEdit()->setText(entry);
        QTest::mouseClick(page.addButton(), Qt::LeftButton);
        QCOMPARE(toasts(&page), toast.isEmpty() ? QStringList() : QStringList{toast});
        QCOMPARE(lookups(), lookedUp);
        // Adding by id starts with a new SDK group, so this call tells that path from the licence
        // path, which must make none.
        QCOMPARE(countOf("NQ_CreateNewGroup"), addsById);
        QCOMPARE(page.licenseEdit()->getText(), entry);  // not cleared
        if (addsById) {
            // Added under the name "111" once the add succeeds.
            nqd::fireOn("transport", [&] {
                orvel::handlers::OnGroupTokenAnswer(uint32_t(stack::requestId("NQ_CreateNewGroup")), "g7", "tok", 0);
            });
            // The add goes out only after the group token has been answered, and it carries the id
            // as a quoted JSON string.
            QCOMPARE(QString::fromStdString(nqd::calls("NQ_AddDeviceinGroup").back().args.at(2)), QString("\"1A2B\""));
            stack::answer(stack::requestId("NQ_AddDeviceinGroup"), 0);
            // The answer is followed by a rename that may arrive through the event loop, so the
            // check waits for it.
            QTRY_COMPARE(countOf("NQ_SetPeerDevName"), 1);
            QCOMPARE(QString::fromStdString(nqd::calls("NQ_SetPeerDevName").back().args.at(2)), QString("\"111\""));
            QVERIFY(toasts(&page).isEmpty());  // the local-network page tells that result
        }
    }

    void groupBoxRules() {
        GroupInfo lab{-1, "Lab"};
        // Lab is added before the page is built. The box then holds three entries: the one for a
        // new group with data -1, the default group 1000, and Lab.
        QVERIFY(GroupManager::instance()->addGroup(lab));
        DeviceAddManuallyWidget page;
        page.resize(720, 520);
        orvtest::shot(&page, "empty");
        QComboBox *box = page.groupBox();
        QCOMPARE(box->count(), 3);
        QCOMPARE(box->itemData(0).toInt(), -1);
        // The page opens on the default group and not on entry 0, so a device added without
        // touching the box joins group 1000.
        QCOMPARE(box->currentIndex(), 1);
        QCOMPARE(box->currentData().toInt(), 1000);
        QCOMPARE(box->itemText(2), QString("Lab"));
        QVERIFY(!box->isEditable());
        box->setCurrentIndex(0);
        QVERIFY(box->isEditable());
        // A new group's name may have 1 to 20 characters; an empty one and one of 21 disable the
        // add button.
        const struct {
            QString name;
            bool enabled;
        } cases[] = {{"", false}, {QString(21, 'x'), false}, {QString(20, 'x'), true}, {"Warehouse", true}};
        for (const auto &c : cases) {
            box->setEditText(c.name);
            QCOMPARE(page.addButton()->isEnabled(), c.enabled);
        }
        orvtest::shot(&page, "add_group_typed");
        box->setCurrentIndex(2);
        QVERIFY(!box->isEditable());
        // Choosing an existing group makes the typed name irrelevant, so the button must be
        // enabled whatever was typed before.
        QVERIFY(page.addButton()->isEnabled());

        // The two import buttons inside the import box.
        QCOMPARE(page.fileButton()->parentWidget(), static_cast<QWidget *>(page.importBox()));
        // The geometry is relative to the parent, which is why the parent is checked first.
        QCOMPARE(page.fileButton()->geometry(), QRect(460, 202, 76, 38));
        QCOMPARE(page.templateButton()->geometry(), QRect(556, 202, 104, 38));
    }

    void resultToasts() {
        DeviceAddManuallyWidget page;
        SdkManager *sdk = SdkManager::instance();
        // Code 0 and the unlisted code 9 use the page's own texts with the device id filled in,
        // while -1 and -2 show the message that came with the result, word for word.
        const struct {
            int code;
            const char *id, *msg;
            QString toast;
        } cases[] = {
            {0, "C1", "", text("toast_added_successfully").arg("C1")},
            {-1, "LIC7", "未找到设备对应的设备", QString::fromUtf8("未找到设备对应的设备")},
            {-2, "C2", "The device has been bound by account (Bob)", "The device has been bound by account (Bob)"},
            {9, "C5", "", text("toast_added_failed").arg("C5")}};
        for (const auto &c : cases) {
            clearToasts(&page);
            // The signal is emitted directly, so this checks only how the page treats a result and
            // needs no lookup before it.
            emit sdk->sendDeviceLicenseAddResult(c.code, c.id, QString::fromUtf8(c.msg));
            QCOMPARE(toasts(&page), QStringList{c.toast});
        }
        // The success joined the current group (the default one).
        QCOMPARE(DeviceManager::instance()->getDeviceInfo("C1")->getGroupId(), 1000);
    }

    void importFromDialogAndDrop() {
        DeviceAddManuallyWidget page;
        const QString codes = m_fixtures.filePath("codes.xlsx");
        // The script stands in for the user: the outer list has one entry for each dialog opened,
        // and the inner one holds the files picked in it.
        FileDialogs::setScript({{codes}});
        QTest::mouseClick(page.fileButton(), Qt::LeftButton);
        QCOMPARE(lookups(), kCodesXlsx);
        QCOMPARE(FileDialogs::requests().size(), 1);
        QCOMPARE(FileDialogs::requests().first().filter, QString("(*.xlsx *.xls)"));
        QCOMPARE(FileDialogs::requests().first().dir,
                 QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
        QVERIFY(toasts(&page).isEmpty());
        FileDialogs::setScript({{}});  // cancelled
        QTest::mouseClick(page.fileButton(), Qt::LeftButton);
        // Still the nine lookups of the first import, so cancelling added none.
        QCOMPARE(lookups().size(), 9);

        // Drag enter compares the suffix as it stands; a drop reads the first URL only.
        const QString upper = m_fixtures.filePath("codes.XLSX");
        // The content is the same as the accepted file's, so only the capital letters of the
        // suffix can cause the refusal.
        QVERIFY(QFile::copy(codes, upper));
        QVERIFY(!dragAccepted(&page, {QUrl::fromLocalFile(upper)}));
        QVERIFY(dragAccepted(&page, {QUrl::fromLocalFile(codes)}));
        QVERIFY(dragAccepted(&page, {QUrl::fromLocalFile(m_fixtures.filePath("old.xls"))}));
        QVERIFY(!dragAccepted(&page, {QUrl::fromLocalFile(m_fixtures.filePath("shared.csv"))}));
        QVERIFY(!dragAccepted(&page, {}));
        // Resetting the double forgets the recorded calls, so lookups() then shows the drop alone.
        // It is followed by loading the account again, as in init().
        nqd::reset();
        stack::loadBasicAccount();
        drop(&page, {QUrl::fromLocalFile(codes), QUrl::fromLocalFile(m_fixtures.filePath("shared.xlsx"))});
        QCOMPARE(lookups(), kCodesXlsx);

        // The same cells from a workbook written by openpyxl.
        const QString tool = m_fixtures.filePath("openpyxl_codes.xlsx");
        QProcess openpyxl;
        // Row i + 2 gets code i, so LIC0000 is in A2 and LIC0009 in A11. Skipping i = 3 leaves A5
        // empty, which gives the same nine codes as codes.xlsx.
        openpyxl.start("/usr/bin/python3", {"-c",
                                            "import openpyxl, sys\n"
                                            "wb = openpyxl.Workbook(); ws = wb.active; ws['A1'] = 'License'\n"
                                            "for i in range(10):\n"
                                            "    if i != 3: ws.cell(row=i + 2, column=1, value='LIC%04d' % i)\n"
                                            "wb.save(sys.argv[1])\n",
                                            tool});
        QVERIFY(openpyxl.waitForFinished(60000));
        // Python exits with an error where openpyxl is not installed, and this part is then
        // skipped instead of failing.
        if (openpyxl.exitCode() == 0) {
            nqd::reset();
            stack::loadBasicAccount();
            page.openExcelFile(tool);
            QCOMPARE(lookups(), kCodesXlsx);
        }
    }

    void unreadableWorkbooksAddNothing_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("key");  // empty: no toast
        QTest::newRow("not a zip") << "not_zip.xlsx"
                                   << "toast_parsing_failed";
        QTest::newRow("truncated") << "truncated.xlsx"
                                   << "toast_parsing_failed";
        QTest::newRow("doctype") << "doctype.xlsx"
                                 << "toast_parsing_failed";
        QTest::newRow("zip bomb part") << "bomb.xlsx"
                                       << "toast_parsing_failed";
        QTest::newRow("too many rows") << "many_rows.xlsx"
                                       << "toast_parsing_failed";
        QTest::newRow("shared string out of range") << "bad_index.xlsx"
                                                    << "toast_parsing_failed";
        QTest::newRow("encrypted entry") << "encrypted.xlsx"
                                         << "toast_parsing_failed";
        QTest::newRow("xls") << "old.xls"
                             << "toast_xls_not_supported";
        // The name ends in .xlsx, yet the toast is the one for old workbooks, so the suffix alone
        // does not decide which message is shown.
        QTest::newRow("ole2 named xlsx") << "ole2.xlsx"
                                         << "toast_xls_not_supported";
        QTest::newRow("missing") << "nothing_here.xlsx"
                                 << "toast_parsing_failed";
        // A readable workbook without codes is no error: nothing is looked up and no toast
        // appears.
        QTest::newRow("header only") << "header_only.xlsx"
                                     << "";
    }
    void unreadableWorkbooksAddNothing() {
        QFETCH(QString, file);
        QFETCH(QString, key);
        DeviceAddManuallyWidget page;
        const QString path = m_fixtures.filePath(file);
        page.openExcelFile(path);
        // Checked for every row, so a workbook that fails part of the way through must not have
        // sent the codes read before the failure.
        QVERIFY(lookups().isEmpty());
        QCOMPARE(toasts(&page), key.isEmpty() ? QStringList() : QStringList{text(key.toUtf8()).arg(path)});
        if (file == "not_zip.xlsx") orvtest::shot(&page, "import_error_toast");
    }

    // A typed group is made by the first success and joined by the later ones; devices that reach the model after
    // their result still join it, and the choice is on disk for the next start.
    void importIntoATypedGroup() {
        DeviceAddManuallyWidget page;
        typeGroup(page, "Warehouse");
        page.openExcelFile(m_fixtures.filePath("codes.xlsx"));
        QCOMPARE(lookups().size(), 9);
        SdkManager *sdk = SdkManager::instance();
        // The results are played in by hand for ids the model does not know yet, so their group
        // can only be remembered at this point and not applied.
        for (const char *id : {"N1", "N2", "N3"}) emit sdk->sendDeviceLicenseAddResult(0, id, QString());
        // A refusal shows its message and nothing more; C1 is already in the account.
        emit sdk->sendDeviceLicenseAddResult(-2, "C1", QString::fromUtf8("该设备已在列表中"));
        orvtest::shot(&page, "import_toasts");
        QCOMPARE(toasts(&page),
                 (QStringList{text("toast_added_successfully").arg("N1"), text("toast_added_successfully").arg("N2"),
                              text("toast_added_successfully").arg("N3"), QString::fromUtf8("该设备已在列表中")}));
        GroupManager *gm = GroupManager::instance();
        int named = 0;
        // Each match adds 1, so the sum shows whether three successes made one group or three of
        // the same name.
        for (const GroupInfo &g : gm->getGroupList()) named += g.Name == "Warehouse";
        QCOMPARE(named, 1);
        const int warehouse = gm->findGroupId("Warehouse");
        const QList<GroupInfo> stored =
            JsonUtils::readGroupData(FileUtils::read(ConfigManager::instance()->getGroupDataFile()));
        QCOMPARE(stored.last().Name, QString("Warehouse"));

        std::string error;
        // C1 opens the list so that the existing camera stays in the account, and each new one is
        // appended with its leading comma.
        QString list = R"({"uiUseFlag":1,"acDid":"C1"})";
        for (const char *id : {"N1", "N2", "N3"}) {
            list += QString(R"(,{"uiUseFlag":1,"acDid":"%1"})").arg(id);
            nqd::setCamera(id, 0, R"({"StreamCount":1})", &error);
        }
        nqd::setGroups(
            QString(R"([{"uiUseFlag":1,"acGroupId":"g1","acOwnerId":"U","struDevList":[%1]}])").arg(list).toStdString(),
            &error);
        // Only this update brings N1, N2 and N3 into the model, after their results, and the
        // remembered group must be applied to them now.
        DeviceManager::instance()->updateDevice();
        for (const char *id : {"N1", "N2", "N3"})
            QCOMPARE(DeviceManager::instance()->getDeviceInfo(id)->getGroupId(), warehouse);
        // Reads the file anew on each call, so the waiting check below sees a write that comes
        // later.
        auto onDisk = [] {
            return JsonUtils::readDeviceData(FileUtils::read(ConfigManager::instance()->getDeviceDataFile()));
        };
        // The file may be written some time after the model changes, so the check waits up to 5
        // seconds; -1 stands for a device that is not in the file.
        QTRY_COMPARE_WITH_TIMEOUT(onDisk().value("N3", -1), warehouse, 5000);
        QCOMPARE(onDisk().value("N1", -1), warehouse);
        QCOMPARE(onDisk().value("N2", -1), warehouse);
    }

    void fullGroupsLeaveTheDeviceInTheDefaultGroup() {
        GroupManager *gm = GroupManager::instance();
        // Fills up to the manager's own limit. The list grows with each round, so the names g1, g2
        // and so on do not repeat.
        while (!gm->isGroupFull()) {
            GroupInfo g{-1, QString("g%1").arg(gm->getGroupList().size())};
            QVERIFY(gm->addGroup(g));
        }
        DeviceAddManuallyWidget page;
        typeGroup(page, "One more");
        // The add itself succeeds and only making the group fails. Hence there are two toasts, the
        // success first, and the device stays in group 1000.
        emit SdkManager::instance()->sendDeviceLicenseAddResult(0, "C1", QString());
        QCOMPARE(
            toasts(&page),
            (QStringList{text("toast_added_successfully").arg("C1"),
                         QCoreApplication::translate("GroupManager", "validate_toast_failed_add_group_up").arg(20)}));
        QCOMPARE(gm->getGroupList().size(), 20);
        QCOMPARE(gm->findGroupId("One more"), -1);
        QCOMPARE(DeviceManager::instance()->getDeviceInfo("C1")->getGroupId(), 1000);
    }

    void licenceCodesAreLoggedMasked() {
        DeviceAddManuallyWidget page;
        {
            // The inner block frees the mutex before the page logs. captureLog takes the same
            // mutex, which is not recursive, so holding it any longer would block the test for
            // good.
            QMutexLocker lock(&g_logMutex);
            g_log.clear();
        }
        // The empty entry is passed over: three are given, but two are looked up and two lines are
        // logged.
        page.addDeviceList({"", "ABCD-SECRET-WXYZ", "LIC0001"});
        QCOMPARE(lookups(), (QStringList{"ABCD-SECRET-WXYZ", "LIC0001"}));
        // A lookup that finds nothing: the bridge's warning carries the code masked too.
        const int request = stack::requestId("NQ_GetDeviceIdByCTEI");
        nqd::fireOn("transport", [&] { orvel::handlers::OnDeviceIdAnswer(uint32_t(request), "", "", 1, 9); });
        // The answer comes from another thread, so its toast is waited for before the log is read.
        QTRY_COMPARE(toasts(&page).size(), 1);
        QMutexLocker lock(&g_logMutex);
        const QStringList lines = g_log.filter(QString::fromUtf8("license添加"));
        QCOMPARE(lines.size(), 2);
        const QStringList failed = g_log.filter(QString::fromUtf8("license获取设备Id失败"));
        QCOMPARE(failed.size(), 1);
        // LIC0001 has 7 characters and is not shown even in part; the line gives only the length,
        // "(7)".
        QVERIFY2(!failed.first().contains("LIC0001") && failed.first().contains("(7)"), qPrintable(failed.first()));
        // The longer code keeps its first and last four characters and its length: 4 + 1 + 6 + 1 +
        // 4 = 16.
        QVERIFY2(lines.at(0).contains("ABCD...WXYZ (16)"), qPrintable(lines.at(0)));
        QVERIFY2(lines.at(1).contains("(7)"), qPrintable(lines.at(1)));
        for (const QString &line : lines) {
            QVERIFY2(!line.contains("SECRET"), qPrintable(line));
            QVERIFY2(!line.contains("LIC0001"), qPrintable(line));
        }
    }

    void templateDownload() {
        DeviceAddManuallyWidget page;
        QTemporaryDir out;
        const QString target = out.filePath("template.xlsx");
        orvtest::writeFile(target, "old");  // replaced
        FileDialogs::setScript({{target}});
        QTest::mouseClick(page.templateButton(), Qt::LeftButton);
        QCOMPARE(FileDialogs::requests().first().filter, QString("(*.xlsx)"));
        QCOMPARE(FileDialogs::requests().first().dir,
                 QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) + "/license_list_template");
        QCOMPARE(toasts(&page), QStringList{text("toast_template_download_complete")});
        QProcess stat;
        // Prints the permissions in octal; 644 means the saved copy can be edited by its owner.
        stat.start("stat", {"-c", "%a", target});
        QVERIFY(stat.waitForFinished());
        QCOMPARE(QString::fromUtf8(stat.readAllStandardOutput()).trimmed(), QString("644"));
        QProcess read;
        read.start("/usr/bin/python3", {"-c",
                                        "import openpyxl, sys\n"
                                        "ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]\n"
                                        "print(ws['A1'].value); print(ws['B1'].value); print(ws.max_row)\n",
                                        target});
        QVERIFY(read.waitForFinished(60000));
        // Skipped where openpyxl is missing. The third printed line is the number of rows, and 1
        // means the template holds the header alone.
        if (read.exitCode() == 0)
            QCOMPARE(
                QString::fromUtf8(read.readAllStandardOutput()).split('\n').mid(0, 3),
                (QStringList{QString::fromUtf8("设备License（必填）"), QString::fromUtf8("设备名称（非必填）"), "1"}));
        // Our own reader finds the header and nothing under it.
        page.openExcelFile(target);
        QVERIFY(lookups().isEmpty());

        // A missing parent folder is not created for the user; saving there must fail and say so.
        QStringList failing{out.filePath("no/such/folder/template.xlsx")};
        if (geteuid() != 0) {  // root writes into read-only folders
            QDir(out.path()).mkdir("ro");
            // Read and execute rights let the folder be entered, but no file can be made in it.
            QFile::setPermissions(out.filePath("ro"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
            failing << out.filePath("ro/template.xlsx");
        }
        for (const QString &path : failing) {
            // Removes the toast of the earlier save, so that exactly one failure toast is expected
            // for each path.
            clearToasts(&page);
            FileDialogs::setScript({{path}});
            QTest::mouseClick(page.templateButton(), Qt::LeftButton);
            QCOMPARE(toasts(&page), QStringList{text("toast_template_download_failed")});
        }
    }

private:
    // Lives as long as the test object, so the workbooks generated once serve every test and are
    // removed with it at the end.
    QTemporaryDir m_fixtures;
};

ORV_QTEST_MAIN(TestDeviceAddManually)
#include "tst_deviceaddmanually.moc"
