/*
 * Turns an .xlsx package into the list of column A texts. The two entry points turn away OLE2
 * input, open the archive with libzip and hand it to readPackage, which goes from the package
 * relationships to the workbook, its first sheet, the shared strings and last the sheet's cells.
 * Each part is inflated by readPart and parsed from memory with QXmlStreamReader. One Failure
 * object is passed down through these steps and keeps the first error, so callers test it after
 * each step and return before any text is added to the result.
 */
#include "orv_sheet.h"

#include <QFile>
#include <QHash>
#include <QMap>
#include <QXmlStreamReader>

#include <zip.h>

#include <memory>

namespace orv::sheet {
namespace {

// The first eight bytes of every OLE2 compound file (.xls, and .xlsx files saved under a password).
const char kOle2Magic[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
// Tells a broken archive from a file of some other type once libzip has refused it; see
// kindOfOpenError.
const char kZipMagic[] = "PK\x03\x04";

// Discarding closes the archive without writing anything back, which suits a reader that only
// opens with ZIP_RDONLY.
struct ZipCloser {
    void operator()(zip_t *za) const { zip_discard(za); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

// The open entry belongs to the archive, so it must be closed before the ZipPtr goes; readPart
// keeps it in a local for that reason.
struct FileCloser {
    void operator()(zip_file_t *zf) const { zip_fclose(zf); }
};

// A failure on the way; the first one set wins.
struct Failure {
    ErrorKind kind = ErrorKind::None;
    QString detail;
    // Gives false in both cases, so a bool function can record and leave in one statement: return
    // failure.set(...). A later call keeps the earlier kind and detail, so the innermost cause is
    // the one reported.
    bool set(ErrorKind k, const QString &d) {
        if (kind == ErrorKind::None) {
            kind = k;
            detail = d;
        }
        return false;
    }
};

// The text is copied into a QString before zip_error_fini, since the message may be held by the
// error object itself.
QString zipMessage(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

// No password given, a wrong one, or an encryption method libzip can't handle: the user sees all
// three as an encrypted file, not a damaged one.
bool isPasswordError(int code) {
    return code == ZIP_ER_NOPASSWD || code == ZIP_ER_WRONGPASSWD || code == ZIP_ER_ENCRNOTSUPP;
}

// Whether the part exists (names in a package are case-insensitive).
bool hasPart(zip_t *za, const QString &name) {
    return zip_name_locate(za, name.toUtf8().constData(), ZIP_FL_NOCASE) >= 0;
}

// Inflates one part into memory, counting the bytes as they come: the size in the entry's header is not trusted.
bool readPart(zip_t *za, const QString &name, ErrorKind missingKind, QByteArray &out, Failure &failure) {
    const QByteArray utf8 = name.toUtf8();
    const zip_int64_t index = zip_name_locate(za, utf8.constData(), ZIP_FL_NOCASE);
    // The caller picks the kind for an absent part, since a missing workbook and a missing sheet
    // are reported differently.
    if (index < 0) return failure.set(missingKind, name);
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, zip_uint64_t(index), 0, &st) != 0)
        return failure.set(ErrorKind::DamagedZip, name + ": " + QString::fromUtf8(zip_strerror(za)));
    // The field is only meaningful when its valid bit is set. Entries that slip past here are
    // still caught by the error code of zip_fopen_index below.
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
        return failure.set(ErrorKind::Encrypted, name);
    std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(za, zip_uint64_t(index), 0));
    if (!file) {
        const int code = zip_error_code_zip(zip_get_error(za));
        return failure.set(isPasswordError(code) ? ErrorKind::Encrypted : ErrorKind::DamagedZip,
                           name + ": " + zipMessage(code));
    }
    out.clear();
    char chunk[64 * 1024];
    for (;;) {
        const zip_int64_t n = zip_fread(file.get(), chunk, sizeof chunk);
        if (n < 0)
            return failure.set(ErrorKind::DamagedZip, name + ": " + QString::fromUtf8(zip_file_strerror(file.get())));
        if (n == 0) break;
        // Tested before the append, so out can reach kMaxPartBytes exactly but not pass it, and a
        // small entry that inflates hugely stops within one chunk of the limit.
        if (out.size() + n > kMaxPartBytes) return failure.set(ErrorKind::PartTooLarge, name);
        out.append(chunk, int(n));
    }
    return true;
}

// A relationship target resolved against the folder of the part that names it; absolute targets start at the
// package root. Empty when the target climbs above the root.
QString resolveTarget(const QString &baseFolder, const QString &target) {
    // From "xl/", the target "worksheets/sheet1.xml" gives "xl/worksheets/sheet1.xml", "/xl/a.xml"
    // gives "xl/a.xml", and "../../a.xml" gives an empty string because the second ".." finds
    // nothing left to remove.
    QString path = target.startsWith('/') ? target.mid(1) : baseFolder + target;
    QStringList parts;
    for (const QString &piece : path.split('/', Qt::SkipEmptyParts)) {
        if (piece == ".") continue;
        if (piece == "..") {
            if (parts.isEmpty()) return QString();
            parts.removeLast();
            continue;
        }
        parts << piece;
    }
    return parts.join('/');
}

// The element's name without its prefix. The sheet and the shared strings are read without namespace processing
// (it costs more than the rest of the parse on a large sheet), so a writer's prefix ("x:row") is cut here.
QStringRef localName(const QXmlStreamReader &xml) {
    // The returned reference points into the reader's own storage: use it before the next step, or
    // copy it.
    const QStringRef name = xml.qualifiedName();
    const int colon = name.indexOf(QLatin1Char(':'));
    return colon < 0 ? name : name.mid(colon + 1);
}

// Steps the reader once; refuses a DOCTYPE and reports a parse error with the part's name.
bool step(QXmlStreamReader &xml, const QString &part, Failure &failure) {
    const QXmlStreamReader::TokenType token = xml.readNext();
    if (token == QXmlStreamReader::DTD) return failure.set(ErrorKind::Doctype, part);
    if (token == QXmlStreamReader::Invalid)
        return failure.set(ErrorKind::BadXml,
                           QString("%1 line %2: %3").arg(part).arg(xml.lineNumber()).arg(xml.errorString()));
    return true;
}

// Runs over a whole part, calling onStart for every start element. Fails on a parse error or a DOCTYPE.
template <typename OnStart>
bool scanPart(const QByteArray &bytes, const QString &part, Failure &failure, OnStart onStart, bool namespaces = true) {
    // onStart may advance the reader itself, as the shared-string callback does, but must leave it
    // on an end element. To stop the scan it returns false after setting the failure. With
    // namespaces false the callback has to compare localName, not name().
    QXmlStreamReader xml(bytes);
    xml.setNamespaceProcessing(namespaces);
    while (!xml.atEnd()) {
        if (!step(xml, part, failure)) return false;
        if (xml.isStartElement() && !onStart(xml)) return false;
    }
    if (failure.kind != ErrorKind::None) return false;
    return true;
}

// The text of a string item (<si> or <is>) at its start element: every <t> joined, rich-text runs included,
// phonetic runs (<rPh>) left out as a spreadsheet application shows the cell. Leaves the reader on the end element.
bool readStringItem(QXmlStreamReader &xml, const QString &part, Failure &failure, QString &text) {
    int depth = 1;
    // Both marks hold the depth at which the element was opened, 0 meaning outside one. For si, r,
    // t the depth runs 1, 2, 3, so textDepth is 3 until the end tag met at depth 3 clears it; this
    // is why the marks are compared before depth is lowered.
    int phoneticDepth = 0;
    int textDepth = 0;
    while (depth > 0) {
        if (!step(xml, part, failure)) return false;
        if (xml.atEnd()) return failure.set(ErrorKind::BadXml, part + ": string item not closed");
        if (xml.isStartElement()) {
            ++depth;
            if (localName(xml) == QLatin1String("rPh") && phoneticDepth == 0) phoneticDepth = depth;
            if (localName(xml) == QLatin1String("t") && textDepth == 0) textDepth = depth;
        } else if (xml.isEndElement()) {
            if (depth == phoneticDepth) phoneticDepth = 0;
            if (depth == textDepth) textDepth = 0;
            --depth;
        } else if (xml.isCharacters() && textDepth != 0 && phoneticDepth == 0) {
            text += xml.text();
        }
    }
    return true;
}

// Maps relationship ids to resolved part names; a repeated id keeps its last target. The optional
// outputs take the first relationship of their type. The scan's result is not returned, so the
// caller must check failure before using the map.
QMap<QString, QString> readRelationships(const QByteArray &bytes, const QString &part, const QString &baseFolder,
                                         Failure &failure, QString *officeDocument, QString *sharedStrings) {
    QMap<QString, QString> targets;
    scanPart(bytes, part, failure, [&](QXmlStreamReader &xml) {
        if (xml.name() != QLatin1String("Relationship")) return true;
        const QXmlStreamAttributes attrs = xml.attributes();
        // An external target is an address outside the package, not a part name, so it must not
        // enter the map.
        if (attrs.value("TargetMode") == QLatin1String("External")) return true;
        const QString type = attrs.value("Type").toString();
        const QString target = resolveTarget(baseFolder, attrs.value("Target").toString());
        targets.insert(attrs.value("Id").toString(), target);
        // Only the end of the type is compared, because the transitional and strict forms of the
        // format use different URI prefixes.
        if (officeDocument && officeDocument->isEmpty() && type.endsWith("/officeDocument")) *officeDocument = target;
        if (sharedStrings && sharedStrings->isEmpty() && type.endsWith("/sharedStrings")) *sharedStrings = target;
        return true;
    });
    return targets;
}

// Keeps the trailing slash, so a relative target can be appended directly: "xl/workbook.xml" gives
// "xl/", and a part at the root gives an empty string.
QString folderOf(const QString &part) {
    const int slash = part.lastIndexOf('/');
    return slash < 0 ? QString() : part.left(slash + 1);
}

// "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels". Without a slash lastIndexOf gives -1, so
// the left part is empty and the whole name goes after "_rels/".
QString relsOf(const QString &part) {
    const int slash = part.lastIndexOf('/');
    return part.left(slash + 1) + "_rels/" + part.mid(slash + 1) + ".rels";
}

// The column number (A = 1) of a cell reference such as "B12"; 0 when it holds no letters.
int columnOf(QStringRef ref) {
    int column = 0;
    for (QChar c : ref) {
        const ushort u = c.toUpper().unicode();
        if (u < 'A' || u > 'Z') break;
        // Base 26 with digits 1 to 26: "AB7" gives 1, then 1 * 26 + 2 = 28, and stops at the 7.
        column = column * 26 + (u - 'A' + 1);
        // 16384 is column XFD, the last one of the format. Stopping just above it keeps a long run
        // of letters from overflowing the int.
        if (column > 16384) return 16385;
    }
    return column;
}

// Accepts 1 to 2147483647, the range of a positive int; value is left as it was on failure.
bool parsePositive(QStringRef text, int &value) {
    bool ok = false;
    const qlonglong v = text.toLongLong(&ok);
    if (!ok || v < 1 || v > 0x7fffffff) return false;
    value = int(v);
    return true;
}

// The used range and the column A texts by row number. With firstRow 3 and lastRow 6, readPackage
// takes row 3 as the header and gives three texts, for rows 4 to 6; a row absent from columnA
// gives an empty one.
struct SheetRows {
    int firstRow = 0;  // 0 while no row holds a cell
    int lastRow = 0;
    QHash<int, QString> columnA;
};

// Cells of every column are parsed, not just A, because any cell makes its row part of the used
// range. A bad shared-string index therefore fails the read in whatever column it stands.
bool readSheet(const QByteArray &bytes, const QString &part, const QStringList &shared, Failure &failure,
               SheetRows &rows) {
    QXmlStreamReader xml(bytes);
    xml.setNamespaceProcessing(false);
    int rowCount = 0;
    int rowNumber = 0;
    int column = 0;
    bool rowUsed = false;
    // Uses minimum and maximum since row numbers need not come in ascending order. Calling it
    // twice for the same row changes nothing.
    auto finishRow = [&] {
        if (!rowUsed) return;
        if (rows.firstRow == 0 || rowNumber < rows.firstRow) rows.firstRow = rowNumber;
        if (rowNumber > rows.lastRow) rows.lastRow = rowNumber;
    };
    while (!xml.atEnd()) {
        if (!step(xml, part, failure)) return false;
        if (xml.isEndElement() && localName(xml) == QLatin1String("row")) finishRow();
        if (!xml.isStartElement()) continue;
        if (localName(xml) == QLatin1String("row")) {
            // Counts row elements, empty ones included; 100000 pass and the next one fails.
            if (++rowCount > kMaxRows) return failure.set(ErrorKind::TooManyRows, part);
            const QXmlStreamAttributes rowAttrs = xml.attributes();  // the reference below points into it
            const QStringRef r = rowAttrs.value(QLatin1String("r"));
            // A row without a number follows the one before it: after row 5 it is row 6, and at
            // the start of the sheet it is row 1.
            int number = rowNumber + 1;
            if (!r.isEmpty() && !parsePositive(r, number))
                return failure.set(ErrorKind::BadXml, part + ": row number " + r.toString());
            rowNumber = number;
            column = 0;
            rowUsed = false;
            continue;
        }
        if (localName(xml) != QLatin1String("c")) continue;
        if (rowNumber == 0) rowNumber = 1;  // a cell outside any row: take it as the first row
        rowUsed = true;
        const QXmlStreamAttributes attrs = xml.attributes();
        const QStringRef ref = attrs.value(QLatin1String("r"));
        const int refColumn = ref.isEmpty() ? 0 : columnOf(ref);
        // A cell without a usable reference stands right of the previous one: after C4 it counts
        // as column 4. The row start resets column to 0, so a first cell without a reference is
        // column A.
        column = refColumn > 0 ? refColumn : column + 1;
        const bool sharedString = attrs.value(QLatin1String("t")) == QLatin1String("s");
        // Read the cell's contents up to its end element.
        QString value;
        bool haveInline = false;
        int depth = 1;
        while (depth > 0) {
            if (!step(xml, part, failure)) return false;
            if (xml.atEnd()) return failure.set(ErrorKind::BadXml, part + ": cell not closed");
            if (xml.isStartElement()) {
                if (localName(xml) == QLatin1String("is")) {
                    QString text;
                    // Returns on the end tag of the inline string, which this loop has already
                    // stepped past by then, so depth must not change here. The same holds for
                    // readElementText below.
                    if (!readStringItem(xml, part, failure, text)) return false;
                    value = text;
                    haveInline = true;
                } else if (localName(xml) == QLatin1String("v")) {
                    const QString v = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                    // readElementText reports nothing to failure itself; stepping a reader in
                    // error yields Invalid, and step then records it with part and line and
                    // returns false.
                    if (xml.hasError()) return step(xml, part, failure);
                    // Inline text wins over a plain value, whichever comes first in the cell.
                    if (!haveInline) value = v;
                } else {
                    ++depth;
                }
            } else if (xml.isEndElement()) {
                --depth;
            }
        }
        // The value of such a cell is a zero-based index: with three shared strings, 0 to 2 are
        // valid and 3 fails. Other cells keep their stored text, without any number or date
        // formatting.
        if (sharedString && !haveInline) {
            bool ok = false;
            const int index = value.trimmed().toInt(&ok);
            if (!ok || index < 0 || index >= shared.size())
                return failure.set(ErrorKind::BadSharedString, QString("%1: index %2").arg(part, value));
            value = shared.at(index);
        }
        // If the same row and column come twice, the later cell replaces the earlier.
        if (column == 1) rows.columnA.insert(rowNumber, value);
    }
    if (rowNumber > 0) finishRow();  // a last row left open by a cell outside any row
    // The span needs its own limit: two rows numbered 1 and 2000000 pass the row count, yet would
    // yield 1999999 texts.
    if (rows.firstRow != 0 && qint64(rows.lastRow) - rows.firstRow + 1 > kMaxRows)
        return failure.set(ErrorKind::TooManyRows, part);
    return true;
}

// Borrows the archive; the caller keeps ownership and closes it afterwards.
ColumnResult readPackage(zip_t *za) {
    ColumnResult result;
    Failure failure;
    auto fail = [&] {
        result.error = failure.kind;
        result.detail = failure.detail;
        return result;
    };

    // The package relationships name the workbook; a package without them is read at the usual place.
    QString workbookPart;
    // One buffer serves all the parts, and readPart refills it, so each part must be fully parsed
    // into its own structures before the next is read.
    QByteArray bytes;
    if (hasPart(za, "_rels/.rels")) {
        if (!readPart(za, "_rels/.rels", ErrorKind::MissingWorkbook, bytes, failure)) return fail();
        readRelationships(bytes, "_rels/.rels", QString(), failure, &workbookPart, nullptr);
        if (failure.kind != ErrorKind::None) return fail();
    }
    if (workbookPart.isEmpty()) workbookPart = "xl/workbook.xml";
    if (!readPart(za, workbookPart, ErrorKind::MissingWorkbook, bytes, failure)) return fail();

    // "The first sheet" is the first <sheet> of the workbook, whatever its part is called.
    QString firstSheetId;
    scanPart(bytes, workbookPart, failure, [&](QXmlStreamReader &xml) {
        // Needs namespace processing: the relationship id is an "id" attribute inside a namespace,
        // and a plain "id" without one must not be taken for it.
        if (firstSheetId.isEmpty() && xml.name() == QLatin1String("sheet")) {
            for (const QXmlStreamAttribute &attr : xml.attributes())
                if (attr.name() == QLatin1String("id") && !attr.namespaceUri().isEmpty())
                    firstSheetId = attr.value().toString();
            // Marks the first sheet as found though it has no relationship id. Left empty, the
            // test above would let a later sheet take its place; the lookup of the mark then ends
            // in MissingSheet.
            if (firstSheetId.isEmpty()) firstSheetId = QStringLiteral("?");
        }
        return true;
    });
    if (failure.kind != ErrorKind::None) return fail();
    if (firstSheetId.isEmpty()) {
        failure.set(ErrorKind::MissingSheet, workbookPart + ": no sheet");
        return fail();
    }

    QString sharedPart;
    QMap<QString, QString> targets;
    const QString workbookRels = relsOf(workbookPart);
    if (!readPart(za, workbookRels, ErrorKind::MissingSheet, bytes, failure)) return fail();
    targets = readRelationships(bytes, workbookRels, folderOf(workbookPart), failure, nullptr, &sharedPart);
    if (failure.kind != ErrorKind::None) return fail();
    const QString sheetPart = targets.value(firstSheetId);
    // Covers an unknown id as well as a target that resolved to nothing, such as one climbing
    // above the package root.
    if (sheetPart.isEmpty()) {
        failure.set(ErrorKind::MissingSheet, workbookRels + ": no target for " + firstSheetId);
        return fail();
    }

    QStringList shared;
    // Shared strings are optional: a workbook with only inline texts or numbers reads without
    // them. If a cell does refer to one, the empty list makes readSheet report BadSharedString.
    if (!sharedPart.isEmpty() && hasPart(za, sharedPart)) {
        if (!readPart(za, sharedPart, ErrorKind::BadSharedString, bytes, failure)) return fail();
        scanPart(
            bytes, sharedPart, failure,
            [&](QXmlStreamReader &xml) {
                if (localName(xml) != QLatin1String("si")) return true;
                QString text;
                if (!readStringItem(xml, sharedPart, failure, text)) return false;
                // Empty items are added too, since cells refer to strings by position and skipping
                // one would shift all that follow.
                shared << text;
                return true;
            },
            false);
        if (failure.kind != ErrorKind::None) return fail();
    }

    if (!readPart(za, sheetPart, ErrorKind::MissingSheet, bytes, failure)) return fail();
    SheetRows rows;
    if (!readSheet(bytes, sheetPart, shared, failure, rows)) return fail();
    // The used range's first row is the header.
    if (rows.firstRow != 0)
        for (int row = rows.firstRow + 1; row <= rows.lastRow; ++row) result.texts << rows.columnA.value(row);
    return result;
}

ColumnResult openFailure(ErrorKind kind, const QString &detail) {
    ColumnResult result;
    result.error = kind;
    result.detail = detail;
    return result;
}

// ZIP_ER_NOZIP means that no archive directory was found. If the file still begins like a zip it
// was probably cut short, so it counts as damaged; otherwise it is another type of file.
ErrorKind kindOfOpenError(int code, const QByteArray &head) {
    if (code == ZIP_ER_NOZIP) return head.startsWith(kZipMagic) ? ErrorKind::DamagedZip : ErrorKind::NotZip;
    if (code == ZIP_ER_OPEN || code == ZIP_ER_READ || code == ZIP_ER_NOENT) return ErrorKind::OpenFailed;
    return ErrorKind::DamagedZip;
}

}  // namespace

ColumnResult readFirstColumn(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return openFailure(ErrorKind::OpenFailed, file.errorString());
    const QByteArray head = file.read(8);
    file.close();
    // Checked before libzip sees the file, which would only report that it is not a zip. A file
    // shorter than eight bytes simply doesn't match.
    if (head == QByteArray(kOle2Magic, 8)) return openFailure(ErrorKind::Ole2, path);
    int code = 0;
    // ZIP_CHECKCONS makes libzip run stricter consistency checks and refuse an archive that fails
    // them, before any part is read.
    ZipPtr za(zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
    if (!za) return openFailure(kindOfOpenError(code, head), zipMessage(code));
    return readPackage(za.get());
}

ColumnResult readFirstColumnFromData(const QByteArray &bytes) {
    const QByteArray head = bytes.left(8);
    if (head == QByteArray(kOle2Magic, 8)) return openFailure(ErrorKind::Ole2, QString());
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer. It reads straight from bytes, which must stay
    // alive and unchanged until the archive is closed at the end of this function.
    zip_source_t *source = zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &error);
    if (source == nullptr) {
        const int code = zip_error_code_zip(&error);
        zip_error_fini(&error);
        return openFailure(ErrorKind::DamagedZip, zipMessage(code));
    }
    ZipPtr za(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!za) {
        const int code = zip_error_code_zip(&error);
        // libzip takes over the source only when the open succeeds. After a failure it is still
        // ours to free; after success, freeing it here would release it twice.
        zip_source_free(source);
        zip_error_fini(&error);
        return openFailure(kindOfOpenError(code, head), zipMessage(code));
    }
    zip_error_fini(&error);
    return readPackage(za.get());
}

// Without a default case, a compiler can warn when a new kind is not named here; the last return
// serves values outside the enum.
const char *errorKindName(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::None:
            return "none";
        case ErrorKind::Ole2:
            return "ole2";
        case ErrorKind::NotZip:
            return "not_zip";
        case ErrorKind::DamagedZip:
            return "damaged_zip";
        case ErrorKind::Encrypted:
            return "encrypted";
        case ErrorKind::MissingWorkbook:
            return "no_workbook";
        case ErrorKind::MissingSheet:
            return "no_sheet";
        case ErrorKind::BadXml:
            return "bad_xml";
        case ErrorKind::Doctype:
            return "doctype";
        case ErrorKind::BadSharedString:
            return "bad_shared_string";
        case ErrorKind::PartTooLarge:
            return "part_too_large";
        case ErrorKind::TooManyRows:
            return "too_many_rows";
        case ErrorKind::OpenFailed:
            return "open_failed";
    }
    return "unknown";
}

}  // namespace orv::sheet
