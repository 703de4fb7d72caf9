#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Reads the licence-list column of an .xlsx workbook: the texts of column A of the first sheet, from the row after
// the first used row to the last used row. The workbook is read in memory (nothing is extracted to disk); every
// part, relationship and XML step is checked, and any failure gives an error with nothing read.
namespace orv::sheet {

enum class ErrorKind {
    None = 0,
    Ole2,             // an OLE2 compound file: an .xls workbook, or an .xlsx under a password
    NotZip,           // not a zip archive at all
    DamagedZip,       // a zip archive that is truncated or inconsistent, or an entry that fails to inflate
    Encrypted,        // a zip entry that needs a password
    MissingWorkbook,  // no workbook part
    MissingSheet,     // the workbook lists no sheet, or its first sheet's part is missing
    BadXml,           // a part whose XML does not parse
    Doctype,          // a part with a document type declaration (refused, so no entity is ever expanded)
    BadSharedString,  // a cell naming a shared string that does not exist
    PartTooLarge,     // a part that inflates beyond kMaxPartBytes, whatever its header says
    TooManyRows,      // more than kMaxRows rows
    OpenFailed,       // the file cannot be read
};

constexpr qint64 kMaxPartBytes = 32LL * 1024 * 1024;
constexpr int kMaxRows = 100000;

struct ColumnResult {
    ErrorKind error = ErrorKind::None;
    QString detail;     // what failed, for the log (a part name, the zip library's message)
    QStringList texts;  // one text per row after the header, empty for rows without a cell in column A
    bool ok() const { return error == ErrorKind::None; }
};

// The first column of the first sheet of the workbook at path. The suffix is not looked at.
ColumnResult readFirstColumn(const QString &path);
// The same over a workbook held in memory.
ColumnResult readFirstColumnFromData(const QByteArray &bytes);
// A short stable name of the kind ("ole2", "not_zip", ...), for logs and tests.
const char *errorKindName(ErrorKind kind);

}  // namespace orv::sheet
