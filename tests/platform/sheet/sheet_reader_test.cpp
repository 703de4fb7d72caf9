/*
 * Checks the reading of a sheet's first column against workbooks made by Python. A script fills a
 * temporary folder before the first test, the tests share it, and it goes away after the last one.
 * A table pairs each file with the expected error kind and texts; a file that can be opened is
 * read by path and again from its bytes in memory, and both ways must give the same answer. The
 * first used row is the heading and is left out of the texts, while empty cells between later rows
 * stay as empty strings to keep the positions.
 */
#include "orv_sheet.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

using orv::sheet::ErrorKind;

namespace {

// The fixtures are written once per run into a folder of their own.
class SheetReader : public ::testing::Test {
protected:
    // Being static, this runs once for the whole suite, so the tests must leave the shared files
    // unchanged.
    static void SetUpTestSuite() {
        dir = new QTemporaryDir;
        ASSERT_TRUE(dir->isValid());
        QProcess make;
        make.start("/usr/bin/python3", {ORV_MAKE_XLSX, dir->path()});
        // The exit code means something only once the process has finished. The wait also returns
        // false when python3 can't be started.
        ASSERT_TRUE(make.waitForFinished(120000));
        ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();
    }
    static void TearDownTestSuite() {
        // Deleting the object removes the folder and its files from disk. The null pointer lets a
        // repeated run of the suite begin anew.
        delete dir;
        dir = nullptr;
    }
    static QString path(const char *name) { return dir->filePath(QString::fromUtf8(name)); }
    static QTemporaryDir *dir;
};
QTemporaryDir *SheetReader::dir = nullptr;

// For a faulty file texts is empty, which demands that no partly read column comes back with the
// error.
struct Case {
    const char *file;
    ErrorKind error;
    QStringList texts;
};

// The separators make empty cells visible in a failure message: "A2", three empty texts and "A6"
// show as [A2||||A6].
std::string show(const QStringList &texts) { return ("[" + texts.join("|") + "]").toStdString(); }

TEST_F(SheetReader, ReadsColumnAAfterTheFirstUsedRowOrNamesTheFault) {
    // With the heading in row 1, entry i stands in row i + 2, so the empty entry at index 3 is
    // cell A5.
    const QStringList tenWithEmptyA5 = {"LIC0000", "LIC0001", "LIC0002", "",        "LIC0004",
                                        "LIC0005", "LIC0006", "LIC0007", "LIC0008", "LIC0009"};
    const Case cases[] = {
        {"shared.xlsx", ErrorKind::None, {"LIC0001", "LIC0002"}},
        {"inline.xlsx", ErrorKind::None, {"LIC 7"}},
        {"rich.xlsx", ErrorKind::None, {"LIC0042"}},
        {"number.xlsx", ErrorKind::None, {"123456789012345678", "42"}},
        {"no_refs.xlsx", ErrorKind::None, {"A2", "", "", "", "A6"}},  // rows 2 to 6; row 5 holds only B5
        {"range_row3.xlsx", ErrorKind::None, {"LIC0004", "LIC0005"}},
        {"a5_empty.xlsx", ErrorKind::None, tenWithEmptyA5},
        {"header_only.xlsx", ErrorKind::None, {}},
        {"sheet2_first.xlsx", ErrorKind::None, {"FIRST"}},
        {"absolute_targets.xlsx", ErrorKind::None, {"LIC-ABS"}},
        {"not_zip.xlsx", ErrorKind::NotZip, {}},
        {"truncated.xlsx", ErrorKind::DamagedZip, {}},
        {"no_workbook.xlsx", ErrorKind::MissingWorkbook, {}},
        {"no_sheet.xlsx", ErrorKind::MissingSheet, {}},
        {"bad_xml.xlsx", ErrorKind::BadXml, {}},
        {"doctype.xlsx", ErrorKind::Doctype, {}},
        {"bad_index.xlsx", ErrorKind::BadSharedString, {}},
        {"bomb.xlsx", ErrorKind::PartTooLarge, {}},
        {"many_rows.xlsx", ErrorKind::TooManyRows, {}},
        {"encrypted.xlsx", ErrorKind::Encrypted, {}},
        {"ole2.xlsx", ErrorKind::Ole2, {}},
        {"old.xls", ErrorKind::Ole2, {}},
        {"missing.xlsx", ErrorKind::OpenFailed, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const orv::sheet::ColumnResult fromFile = orv::sheet::readFirstColumn(path(c.file));
        // Comparing names instead of enum values makes a failure print readable kinds, and the
        // std::string makes it a comparison of text.
        EXPECT_EQ(orv::sheet::errorKindName(fromFile.error), std::string(orv::sheet::errorKindName(c.error)))
            << fromFile.detail.toStdString();
        EXPECT_EQ(show(fromFile.texts), show(c.texts));
        // This file doesn't exist, so there are no bytes to read from memory.
        if (c.error == ErrorKind::OpenFailed) continue;
        // The same bytes from memory, as the fuzz target reads them.
        QFile file(path(c.file));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const orv::sheet::ColumnResult fromData = orv::sheet::readFirstColumnFromData(file.readAll());
        EXPECT_EQ(orv::sheet::errorKindName(fromData.error), std::string(orv::sheet::errorKindName(c.error)));
        EXPECT_EQ(show(fromData.texts), show(c.texts));
    }
}

// A workbook as a real spreadsheet tool writes it (styles, theme, a stale dimension, shared strings).
TEST_F(SheetReader, ReadsAWorkbookWrittenByOpenpyxl) {
    const QString file = path("openpyxl.xlsx");
    QProcess tool;
    // For i = 3 only column B is written, so row 5 exists with an empty A5 and must give an empty
    // text rather than vanish. The "no" in the second sheet must not turn up in the result.
    tool.start("/usr/bin/python3", {"-c",
                                    "import openpyxl, sys\n"
                                    "wb = openpyxl.Workbook(); ws = wb.active\n"
                                    "ws['A1'] = 'License'; ws['B1'] = 'Name'\n"
                                    "for i in range(10):\n"
                                    "    if i != 3: ws.cell(row=i + 2, column=1, value='LIC%04d' % i)\n"
                                    "    ws.cell(row=i + 2, column=2, value='n%d' % i)\n"
                                    "wb.create_sheet('Other')['A2'] = 'no'\n"
                                    "wb.save(sys.argv[1])\n",
                                    file});
    ASSERT_TRUE(tool.waitForFinished(60000));
    if (tool.exitCode() != 0) GTEST_SKIP() << "python3-openpyxl is not installed";
    const orv::sheet::ColumnResult result = orv::sheet::readFirstColumn(file);
    ASSERT_TRUE(result.ok()) << result.detail.toStdString();
    EXPECT_EQ(show(result.texts), show({"LIC0000", "LIC0001", "LIC0002", "", "LIC0004", "LIC0005", "LIC0006", "LIC0007",
                                        "LIC0008", "LIC0009"}));
}

}  // namespace
