#pragma once
// The text import: persons with their group, up to two codes and one transponder, one person
// per line of a delimited text file, stored in the import transaction (transspecial) that the
// window commits or rolls back at its end.
//
// Every line is checked field by field; a refused line names its line number in the log and
// leaves nothing behind: each record is stored inside a savepoint and rolled back whole on any
// storing error. A byte order mark names the file's encoding (UTF-8, UTF-16); without one each
// line is UTF-8 when it is valid UTF-8, else CP1252. Ids and names with a control character are
// refused, as is a transponder UID that a key cannot hold whole.
#include "configuration/personops.h"
#include "foundation/platform/tavdatetime.h"

#include <QString>
#include <QStringList>

namespace tav {

// The fields of an import line, in file order.
enum TImportField : int {
    ImpPersId,
    ImpLastName,
    ImpFirstName,
    ImpEntryDate,
    ImpExitDate,
    ImpGroup,
    ImpCode1,
    ImpCode2,
    ImpUid,
    ImpFamily,
    ImpOrder,
    ImpFill,
    ImportFieldCount
};
// The field's name in the log ("Personen-ID", …).
QString ImportFieldName(int field);

// The remark of every person the import stores.
inline const QString ImportRemark = QStringLiteral("Import text");

// One line's fields.
struct imprec {
    QString fields[ImportFieldCount];
};

// The date formats offered.
QStringList ImportDateFormats();

// Splits at the separator: at most 12 fields, text after the twelfth separator is dropped,
// each field at most 255 characters; with a quote character, one at the end and then one at the
// start of each non-empty field are removed.
QStringList SplitLine(const QString& line, QChar separator, QChar quote);

// Reads a date by the format; an empty text is no date (0) and succeeds. Two-digit years 00–49
// are 2000–2049, 50–99 are 1950–1999.
bool ParseImportDate(const QString& text, const QString& format, TDateTime& date);

// The outcome of checking one field: the value to use, a refusal, or a cut text field. A
// refusal that needs more words than "Fehler in Feld ..." carries its reason for the log.
struct TFieldCheck {
    bool ok = true;
    bool cut = false;
    QString value;
    QString reason; // template; empty when the field's name and value say it all
    QStringList reasonArgs;
};
// Checks one field; uidGiven tells whether the line carries a transponder UID.
TFieldCheck CheckImportField(int field, const QString& text, const QString& dateFormat, bool uidGiven);

struct TTextImportOptions {
    QChar separator;
    QChar quote; // null: none
    QString dateFormat;
    bool overwriteKeys = false;
    bool useMulti = false;
};

// The end of the window: with save the key table of every controller is queued in the import's
// transaction and committed with the data; on a failure nothing is stored (the warning says so
// and that the file stays). Without save the transaction is rolled back. True when committed.
bool FinishTextImport(bool save);

class TTextImport {
public:
    TTextImport();

    // A test reads only the first line and stores nothing; an import stores every valid line.
    // False when it could not run (no separator, no date format, file not readable; the
    // information is shown).
    bool Run(const QString& fileName, bool test, const TTextImportOptions& options);
    const QStringList& Log() const { return m_log; }
    // The last import (not test) ended without errors; no import yet counts as error-free.
    bool ErrorFree() const { return !m_importFailed; }

private:
    // Arguments apart, so that a value may hold "|" and "%".
    void logError(int lineNo, const QString& templ, const QStringList& args);
    void logLine(const QString& templ, const QStringList& args = {});
    void openErrorBlock(int lineNo);
    bool checkRecord(int lineNo, const QStringList& split, const QString& dateFormat, imprec& rec);
    void storeRecord(int lineNo, const imprec& rec, const TTextImportOptions& options);
    void storeKeys(const imprec& rec, const TTextImportOptions& options);

    TPersonOps m_ops;
    QStringList m_log;
    bool m_runFailed = false;
    bool m_importFailed = false;
    int m_blockLine = -1;
};

} // namespace tav
