#pragma once
// The imports from the older programs: the DOS program's data (converted by the file library
// into impdata.txt) and the earlier Windows program's Access database (read through a source of
// rows). Both store in the import transaction (transspecial); imported keys are renumbered per
// person, so two codes of one person carry 1 and 2.
#include <QList>
#include <QString>
#include <QStringList>
#include <QHash>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>

#include "foundation/platform/tavdatetime.h"
#include "outside/tavapifile/tavapifile.h"

namespace tav {

// --- DOS data ----------------------------------------------------------------------------

// The Type value of the DOS data that marks a contact key (any other value is a code).
inline const QString DosContactKeyType = QStringLiteral(TAVFILE_DOS_CONTACT_KEY_TYPE);
inline const QString DosImportFileName = QStringLiteral("impdata.txt");
constexpr int DosRecordLines = 16;

struct TDosRecord {
    QString name;
    QString type;
    QString code;
    QString keyValid;
};
// The records of impdata.txt: the first line is skipped, then 16 lines per record with every
// blank removed; a line gives a value only when it starts with the name and a colon. Each record
// starts empty.
QList<TDosRecord> ParseDosImportLines(const QStringList& lines);
// The key number and type of a record; empty without a code.
QString DosKeyNumber(const TDosRecord& record, int& keyType, int& keyState);
// What an import says about a record it skipped: a message template and its "|"-separated
// arguments.
using TImportLog = std::function<void(const QString& templ, const QString& args)>;
// Stores the records in transspecial; throws EDatabaseError. A record without Name, with more
// than 32 characters or with a text the database cannot hold is skipped; one without Code stores
// the person and no key; a key number that exists is skipped. Each skip is logged with the
// record's number (from 1) and the reason.
void StoreDosRecords(const QList<TDosRecord>& records, const TImportLog& log);
// The DOS import: asks for the *.db file, converts it into impdata.txt in the current folder,
// stores its records and deletes impdata.txt (it holds key information) after every run. A
// refused or unfinished conversion commits nothing and shows "Import mit Fehlern beendet". After
// a committed run with skipped records, the log names each of them before "Import beendet".
bool ImportLegacyDosData();

// --- the earlier program's Access database ---------------------------------------------------

struct TSourcePerson {
    QString persid, firstname, lastname, remark;
    TDateTime entrydate, exitdate;
};
struct TSourceKey {
    qint64 keynr = 0; // the integer of the source
    QString persid;
    int keytype = 0;
    int keystate = 0;
    bool numberOk = true; // false when the source's keynr is no integer
};
// The key number of an integer key of the source: its 32-bit value as upper-case hexadecimal
// (a negative number gives its 8-digit two's-complement form), then the code or key rule.
QString AccessKeyNumber(qint64 keynr, int keyType);
// Imports the rows in transspecial; the memo lines (translated), "Keine Fehler" when none.
QStringList ImportAccessRows(const QList<TSourcePerson>& persons, const QList<TSourceKey>& keys);

// One row of a source table: its columns by lower-case name, each value as text (a date as
// "yyyy-MM-dd hh:mm:ss", an empty text for NULL). A column the file lacks is simply absent.
using TSourceRow = QHash<QString, QString>;

// The earlier program's database as tables of rows, opened read-only. Open and ReadTable may run
// in a thread of their own; Cancel, from any thread, ends a read under way soon.
class TAccessSource {
public:
    virtual ~TAccessSource() = default;
    // Opens the file; false with the reason in error.
    virtual bool Open(const QString& fileName, QString& error) = 0;
    // Every row of a table; false with the reason in error (a missing table included).
    virtual bool ReadTable(const QString& table, QList<TSourceRow>& rows, QString& error) = 0;
    // Asks the read under way, and every later one, to stop; they fail.
    void Cancel()
    {
        m_cancelled = true;
        cancelRequested();
    }
    bool Cancelled() const { return m_cancelled; }

protected:
    // Called by Cancel in the cancelling thread, after Cancelled() has become true: a source that
    // waits for something wakes its wait here.
    virtual void cancelRequested() {}

private:
    std::atomic_bool m_cancelled{false};
};

// A row of tblperson or tblkey as the import takes it; columns are found by name.
TSourcePerson SourcePersonOf(const TSourceRow& row);
TSourceKey SourceKeyOf(const TSourceRow& row);

// The tables of an Access file as the import takes them.
struct TAccessTables {
    QList<TSourcePerson> persons;
    QList<TSourceKey> keys;
};
// The steps of reading an Access file, in their order, for the progress shown meanwhile.
enum TAccessReadStep : int { AccessReadOpen, AccessReadPersons, AccessReadKeys, AccessReadSteps };
// Reads tblperson and tblkey of the file. It touches no database and shows nothing, so it may
// run outside the window's thread; progress(step) is called before each step. False with the
// reason in error when the file cannot be opened or read, or the read was cancelled.
bool ReadAccessTables(TAccessSource& source, const QString& fileName, TAccessTables& tables, QString& error,
                      const std::function<void(int step)>& progress = {});
// Imports what was read in transspecial and commits; the memo lines (see ImportAccessRows). A
// database error rolls everything back, shows "Import mit Fehlern beendet" and gives the error;
// a failed commit gives no memo.
QStringList StoreAccessTables(const TAccessTables& tables);
// The warning for a file that cannot be opened or read: "Fehler beim Öffnen der Datenbank|%|%"
// with the file and the reason.
void ShowAccessReadError(const QString& fileName, const QString& error);

// The Access import of one file in this thread: ReadAccessTables, then StoreAccessTables. A file
// that cannot be opened or read shows ShowAccessReadError, imports nothing and gives no memo.
QStringList RunAccessImport(TAccessSource& source, const QString& fileName);
// The limits of the reader program that reads an Access file for the import; it is ended when it
// reaches one, and the file is refused.
struct TAccessReaderLimits {
    qint64 memoryBytes = qint64(1) << 30; // its address space
    int cpuSeconds = 60;                  // processor time
    int wallSeconds = 120;                // time until it has ended
    qint64 outputBytes = qint64(256) << 20; // the rows it may hand over
};
// The reader program beside the program: tavmdbread in its folder.
QString AccessReaderProgram();
// The reader of Access (Jet 3 and 4) files: each Open and ReadTable runs the reader program (an
// empty program: AccessReaderProgram()) within the limits. Its crash, time-out or excess is a
// refusal with the reason.
std::unique_ptr<TAccessSource> MakeAccessFileSource(const QString& program = QString(),
                                                    const TAccessReaderLimits& limits = TAccessReaderLimits());

// --- another database of this system ----------------------------------------------------

struct TOtherKey {
    QString keynr;
    int keytype = 0;
    int keystate = 0;
    int validnr = 0;
};
struct TOtherPerson {
    TSourcePerson person;
    QList<TOtherKey> keys;
};
// Imports the persons of another database in transspecial: a person that exists here, or any of
// whose keys exists here, is skipped; otherwise the person and all its keys go in together or not
// at all. log(template, arguments) receives every refusal.
void ImportOtherPersons(const QList<TOtherPerson>& persons, const TImportLog& log);

} // namespace tav
