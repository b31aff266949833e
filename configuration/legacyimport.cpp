/*
 * Imports persons and their keys from three sources: the text file made from a DOS database, the
 * two tables of a TAccessSource, and persons already read from another database. Everything is
 * written in transaction transspecial. Each source row is checked first, and a refused one is
 * logged or noted and skipped while the rest goes on. Persons are stored before their keys, and a
 * person's keys are renumbered once they are all in. ImportLegacyDosData and StoreAccessTables
 * commit or roll back; StoreDosRecords, ImportAccessRows and ImportOtherPersons leave that to
 * their caller.
 */
#include "configuration/legacyimport.h"

#include "configuration/personops.h"
#include "configuration/persons.h"
#include "controllers/fileapi.h"
#include "foundation/database.h"
#include "foundation/filehelpers.h"
#include "foundation/platform/uiservices.h"
#include "foundation/keynumbers.h"
#include "foundation/messages.h"
#include "foundation/platform/cp1252.h"
#include "foundation/strhelpers.h"
#include "foundation/transferlog.h"
#include "foundation/translate.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QStringDecoder>

namespace tav {
namespace {

const QString KeyNotAddedTemplate = QStringLiteral("Kann Berechtigung zu Person % nicht hinzufügen");

// Removes the F's in front, in either case, and keeps those further inside: "FF12F3" becomes
// "12F3". A code of nothing but F's becomes empty.
QString withoutLeadingF(QString code)
{
    while (code.startsWith(u'F') || code.startsWith(u'f'))
        code.remove(0, 1);
    return code;
}

// A code is converted from its text without leading F's; for other key types the padded hex digits
// are framed instead: "00ABCD" becomes "FFFFFF00ABCD01". Each type uses only one of the two texts.
QString keyNumberOf(int keyType, const QString& code, const QString& hexPadded)
{
    if (keyType == KeyTypeCode)
        return FormatKeyNumber(PinToKeyNumber(withoutLeadingF(code)));
    return FormatKeyNumber(ImportHexTextToKey(QStringLiteral("FFFFFF") + hexPadded + QStringLiteral("01")));
}

// Used by all three imports. The values are bound as parameters, so quotes in names need no
// escaping. The dates are stored, but with usedates false. A failed insert throws EDatabaseError,
// which the callers treat differently.
void insertPerson(const QString& persId, const QString& first, const QString& last, const TDateTime& entry,
                  const TDateTime& exit, const QString& remark)
{
    SqlExec(transspecial,
            QStringLiteral("insert into tblperson (persid, firstname, lastname, entrydate, exitdate, remark, usedates) "
                           "values (:pid, :first, :last, :denter, :dexit, :rem, :duse)"),
            {{"pid", persId}, {"first", first}, {"last", last}, {"denter", entry}, {"dexit", exit}, {"rem", remark}, {"duse", false}});
}

} // namespace

// A field is recognised by its position within the record as well as by its prefix; a line with
// another prefix at that position leaves the field empty.
QList<TDosRecord> ParseDosImportLines(const QStringList& lines)
{
    QList<TDosRecord> records;
    TDosRecord current;
    auto value = [](const QString& line, const char* name, QString& into) {
        const QString prefix = QLatin1String(name) + u':';
        if (line.startsWith(prefix))
            into = line.mid(prefix.size());
    };
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QString line = lines[i];
        // Removes spaces inside the value too: "Name: Max Muster" gives "MaxMuster". The carriage
        // return is left over from splitting the file at line feeds.
        line.remove(u' ');
        line.remove(u'\r');
        const int at = int((i - 1) % DosRecordLines);
        if (at == 0)
            current = TDosRecord();
        if (at == 0)
            value(line, "Name", current.name);
        else if (at == 1)
            value(line, "Type", current.type);
        else if (at == 2)
            value(line, "Code", current.code);
        else if (at == 5)
            value(line, "Key_Valid", current.keyValid);
        // A record is added with its last line only, so one cut off at the end of the file is
        // dropped.
        if (at == DosRecordLines - 1)
            records << current;
    }
    return records;
}

// keyType and keyState are set even when the result is empty. Any validity other than "1" means
// blocked, and any type other than DosContactKeyType is treated as a code.
QString DosKeyNumber(const TDosRecord& record, int& keyType, int& keyState)
{
    keyState = record.keyValid == QLatin1String("1") ? KeyStateValid : KeyStateBlocked;
    keyType = record.type == DosContactKeyType ? KeyTypeKey : KeyTypeCode;
    const QString code = withoutLeadingF(record.code);
    if (code.isEmpty())
        return QString();
    // The code goes in without padding: for a contact key "FF12AB" is stripped to "12AB" and
    // becomes "FFFFFF12AB01".
    return keyNumberOf(keyType, code, code);
}

// Refused records are logged and skipped, but a database error is not caught here: it leaves the
// loop and makes the caller give up the whole import.
void StoreDosRecords(const QList<TDosRecord>& records, const TImportLog& log)
{
    TPersonOps ops(transspecial);
    QSet<QString> imported;
    int number = 0;
    for (const TDosRecord& r : records) {
        // Counts the skipped records as well, so the number in the log is the record's position
        // among those parsed.
        const QString at = QString::number(++number);
        const QString name = VisibleText(r.name);
        if (r.name.isEmpty()) {
            log(QStringLiteral("Datensatz % ohne Namen nicht übernommen"), at);
            continue;
        }
        if (r.name.size() > MaxPersIdLength) {
            log(QStringLiteral("Datensatz %: Personen-ID % zu lang"), at + u'|' + name);
            // The arguments are joined with '|' and fill the % places in order: "3|Meier" names
            // record 3 and the ID Meier.
            continue;
        }
        // The name serves as both person ID and last name, so it is checked in both roles. The
        // refusal brings its own template, and its arguments therefore follow the record number
        // and the name.
        if (const TTextRefusal refusal = PersonTextRefusal(r.name, QString(), r.name, QString()); refusal.refused()) {
            log(QStringLiteral("Datensatz %: Person \"%\" nicht übernommen:|") + refusal.templ,
                (QStringList{at, name} + refusal.args).join(u'|'));
            continue;
        }
        // An existing person is left as it is and just receives the key. Several records with the
        // same name thus give one person with several keys.
        if (!ops.PersonExists(r.name))
            insertPerson(r.name, QString(), r.name, TDateTime(), TDateTime(), QString());
        int keyType = 0, keyState = 0;
        const QString keyNr = DosKeyNumber(r, keyType, keyState);
        // The person stays stored even though it gets no key.
        if (keyNr.isEmpty()) {
            log(QStringLiteral("Datensatz %: Person % ohne Code, keine Berechtigung übernommen"), at + u'|' + name);
            continue;
        }
        if (ops.KeyTaken(keyNr, false)) {
            log(QStringLiteral("Datensatz %: Schlüssel zu Person % bereits vorhanden"), at + u'|' + name);
            continue;
        }
        ops.InsertKey(keyNr, r.name, keyType, keyState, 1, QString());
        // A set, so that each person is renumbered once after the loop, however many keys it
        // received.
        imported.insert(r.name);
    }
    for (const QString& persId : std::as_const(imported))
        ops.RenumberPersonKeys(persId);
}

bool ImportLegacyDosData()
{
    if (!ClientDatabase)
        return false;
    const QString folder = GetCurrentFolder();
    const QString source = Ui().openFileName(TranslateText(QStringLiteral("QDX-Daten")), folder, QStringLiteral("QDX-Daten (*.db)"));
    const QString target = QDir(folder).filePath(DosImportFileName);
    bool ok = true;
    QList<std::pair<QString, QString>> skipped;
    if (!source.isEmpty()) {
        ok = MakeImportFile(TAVFILE_IMPORT_KIND_DOS, source, target) == 0;
        if (ok) {
            QFile file(target);
            ok = file.open(QIODevice::ReadOnly);
            QStringList lines;
            if (ok) {
                QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
                for (const QByteArray& bytes : file.readAll().split('\n')) {
                    // The conversion happens on assignment to the QString, so hasError can be
                    // asked only afterwards. A line that is not valid UTF-8 is read as CP1252,
                    // where a lone byte FC is "ü".
                    const QString text = utf8(bytes);
                    lines << (utf8.hasError() ? FromCp1252(bytes) : text);
                }
            }
            file.close();
            try {
                // Refusals are only collected here and shown after the commit, so no log window
                // appears while the transaction is open.
                if (ok)
                    StoreDosRecords(ParseDosImportLines(lines),
                                    [&skipped](const QString& templ, const QString& args) { skipped.append({templ, args}); });
            } catch (const EDatabaseError& e) {
                DebugTrace(QStringLiteral("ImportLegacyDosData|%"), e.message());
                ok = false;
            }
        }
        // Also after a converter that stopped half way: the file holds key information.
        if (QFile::exists(target) && !QFile::remove(target))
            ShowWarning(QStringLiteral("Kann Datei Impdata.txt nicht löschen|Löschen Sie diese Datei manuell, da sie "
                                       "Schlüsselinformationen enthält"));
    }
    // Commit's success is read from the transaction state: if it is still open afterwards, the
    // commit failed and the rollback below follows. Without an open transaction there is nothing
    // to commit and ok keeps its value.
    if (ok && ClientDatabase->InTransaction(transspecial)) {
        ClientDatabase->Commit(transspecial);
        ok = !ClientDatabase->InTransaction(transspecial);
    }
    if (!ok) {
        if (ClientDatabase->InTransaction(transspecial))
            ClientDatabase->Rollback(transspecial);
        ShowInfo(QStringLiteral("Import mit Fehlern beendet"));
        return false;
    }
    // Reached only after success; a failed import returns above without listing its refusals,
    // since none of its records were kept.
    if (!skipped.isEmpty()) {
        TProtokoll log; // shown when it ends
        for (const auto& [templ, args] : std::as_const(skipped))
            log.AddError(templ, args);
    }
    ShowInfo(QStringLiteral("Import beendet"));
    return true;
}

// The number is taken as 32 bits, so a negative one gives eight digits: -60876 is "FFFF1234",
// which as a code becomes "1234". For the other types short numbers are padded to six digits: 255
// becomes "0000FF".
QString AccessKeyNumber(qint64 keynr, int keyType)
{
    const QString hex = QString::number(quint32(qint32(keynr)), 16).toUpper();
    return keyNumberOf(keyType, hex, hex.rightJustified(6, u'0'));
}

// Returns one line per refused row, or a single "no errors" line, so the list is not empty after a
// completed run. Database errors outside the two inner try blocks reach the caller and end the
// import.
QStringList ImportAccessRows(const QList<TSourcePerson>& persons, const QList<TSourceKey>& keys)
{
    TPersonOps ops(transspecial);
    QStringList memo;
    for (const TSourcePerson& p : persons) {
        if (p.persid.size() > MaxPersIdLength) {
            memo << TranslateText(QStringLiteral("Personen-ID ")) + p.persid + TranslateText(QStringLiteral(" zu lang"));
            continue;
        }
        const TTextRefusal refusal = PersonTextRefusal(p.persid, p.firstname, p.lastname, p.remark);
        if (refusal.refused()) {
            memo << TranslateText(QStringLiteral("Kann Person ")) + VisibleText(p.persid) + TranslateText(QStringLiteral(" nicht hinzufügen")) +
                        QStringLiteral(": ") + ExpandMessageArgs(TranslateText(refusal.templ), refusal.args, false);
            continue;
        }
        try {
            // The savepoint limits a failed insert to this person; what was stored before it stays
            // in the transaction.
            TSavepoint sp(transspecial);
            insertPerson(p.persid, p.firstname, p.lastname, p.entrydate, p.exitdate, p.remark);
            sp.Release();
        } catch (const EDatabaseError& e) {
            DebugTrace(QStringLiteral("Access import|%"), e.message());
            memo << TranslateText(QStringLiteral("Kann Person ")) + p.persid + TranslateText(QStringLiteral(" nicht hinzufügen"));
        }
    }
    QSet<QString> imported;
    for (const TSourceKey& k : keys) {
        const QString keyNr = AccessKeyNumber(k.keynr, k.keytype);
        // Also catches the keys of persons refused in the first loop, unless a person with that ID
        // was already in the database.
        if (!ops.PersonExists(k.persid)) {
            memo << TranslateText(QStringLiteral("Person nicht gefunden ")) + VisibleText(k.persid);
            continue;
        }
        // An unreadable number arrives as 0 and would otherwise be stored as if it were a real
        // key.
        if (!k.numberOk) {
            memo << ExpandMessage(TranslateText(KeyNotAddedTemplate), k.persid, false);
            continue;
        }
        if (ops.KeyTaken(keyNr, true)) {
            memo << TranslateText(QStringLiteral("Schlüssel zu Person ")) + k.persid + TranslateText(QStringLiteral(" bereits vorhanden"));
            continue;
        }
        try {
            TSavepoint sp(transspecial);
            ops.InsertKey(keyNr, k.persid, k.keytype, k.keystate, 1, QString());
            sp.Release();
            // Set only after the release, so a person whose inserts all failed is not renumbered.
            imported.insert(k.persid);
        } catch (const EDatabaseError& e) {
            DebugTrace(QStringLiteral("Access import|%"), e.message());
            memo << ExpandMessage(TranslateText(KeyNotAddedTemplate), k.persid, false);
        }
    }
    for (const QString& persId : std::as_const(imported))
        ops.RenumberPersonKeys(persId);
    if (memo.isEmpty())
        memo << TranslateText(QStringLiteral("Keine Fehler"));
    return memo;
}

TSourcePerson SourcePersonOf(const TSourceRow& row)
{
    TSourcePerson p;
    p.persid = row.value(QStringLiteral("persid"));
    p.firstname = row.value(QStringLiteral("firstname"));
    p.lastname = row.value(QStringLiteral("lastname"));
    p.remark = row.value(QStringLiteral("remark"));
    auto date = [&row](const char* column) {
        // A wall-clock time: read without a time zone, so that no hour of a summer-time Sunday is lost.
        const QDateTime dt = QDateTime::fromString(row.value(QLatin1String(column)) + QLatin1Char('Z'),
                                                   QStringLiteral("yyyy-MM-dd HH:mm:sst"));
        // An empty column or a text in another format gives an empty date, not an error.
        return dt.isValid() ? TDateTime::fromWallClock(dt) : TDateTime();
    };
    p.entrydate = date("entrydate");
    p.exitdate = date("exitdate");
    return p;
}

TSourceKey SourceKeyOf(const TSourceRow& row)
{
    TSourceKey k;
    // numberOk records whether the text was a number, because the value 0 alone cannot show it.
    // Key type and state have no such flag: unreadable text there simply becomes 0.
    k.keynr = row.value(QStringLiteral("keynr")).trimmed().toLongLong(&k.numberOk);
    k.persid = row.value(QStringLiteral("persid"));
    k.keytype = row.value(QStringLiteral("keytype")).toInt();
    k.keystate = row.value(QStringLiteral("keystate")).toInt();
    return k;
}

// Both tables are read completely before the result is touched, so on failure the caller's tables
// keep their content and error comes from the source. The progress callback may be empty.
bool ReadAccessTables(TAccessSource& source, const QString& fileName, TAccessTables& tables, QString& error,
                      const std::function<void(int step)>& progress)
{
    auto step = [&progress](int s) {
        if (progress)
            progress(s);
    };
    QList<TSourceRow> personRows, keyRows;
    step(AccessReadOpen);
    if (!source.Open(fileName, error))
        return false;
    step(AccessReadPersons);
    if (!source.ReadTable(QStringLiteral("tblperson"), personRows, error))
        return false;
    step(AccessReadKeys);
    if (!source.ReadTable(QStringLiteral("tblkey"), keyRows, error))
        return false;
    tables = {};
    for (const TSourceRow& row : std::as_const(personRows))
        tables.persons << SourcePersonOf(row);
    for (const TSourceRow& row : std::as_const(keyRows))
        tables.keys << SourceKeyOf(row);
    return true;
}

void ShowAccessReadError(const QString& fileName, const QString& error)
{
    ShowWarning(QStringLiteral("Fehler beim Öffnen der Datenbank|%|%"), fileName + u'|' + error);
}

// The result tells the outcomes apart: the notes of a committed run, the error text alone after a
// database error, or an empty list when the commit failed.
QStringList StoreAccessTables(const TAccessTables& tables)
{
    QStringList memo;
    try {
        memo = ImportAccessRows(tables.persons, tables.keys);
    } catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("Access import|%"), e.message());
        ClientDatabase->Rollback(transspecial);
        ShowWarning(QStringLiteral("Import mit Fehlern beendet"));
        return {e.message()};
    }
    if (ClientDatabase->InTransaction(transspecial))
        ClientDatabase->Commit(transspecial);
    if (ClientDatabase->InTransaction(transspecial)) {
        // The commit failed and said so; nothing of this run stays.
        ClientDatabase->Rollback(transspecial);
        return {};
    }
    return memo;
}

// Nothing is written before both tables have been read, so a read error needs no rollback; it is
// shown and gives an empty list.
QStringList RunAccessImport(TAccessSource& source, const QString& fileName)
{
    TAccessTables tables;
    QString error;
    if (!ReadAccessTables(source, fileName, tables, error)) {
        ShowAccessReadError(fileName, error);
        return {};
    }
    return StoreAccessTables(tables);
}

// Unlike the other two imports, this one takes a person with all its keys or not at all. A person
// already present is skipped completely and gets none of the source's keys.
void ImportOtherPersons(const QList<TOtherPerson>& persons, const TImportLog& log)
{
    TPersonOps ops(transspecial);
    for (const TOtherPerson& source : persons) {
        const TSourcePerson& p = source.person;
        const TTextRefusal refusal = PersonTextRefusal(p.persid, p.firstname, p.lastname, p.remark);
        if (refusal.refused()) {
            log(QStringLiteral("Person \"%\" nicht übernommen:|") + refusal.templ,
                (QStringList{VisibleText(p.persid)} + refusal.args).join(u'|'));
            continue;
        }
        if (ops.PersonExists(p.persid)) {
            log(QStringLiteral("Person \"%\" bereits vorhanden"), p.persid);
            continue;
        }
        // One key already in use is enough to refuse the whole person. Tested before the
        // savepoint, so there is nothing to undo yet.
        bool keyHere = false;
        for (const TOtherKey& k : source.keys)
            keyHere = keyHere || ops.KeyTaken(k.keynr, false);
        if (keyHere) {
            log(QStringLiteral("Person \"%\": Berechtigung bereits vorhanden"), p.persid);
            continue;
        }
        // The person and its keys go in together or not at all.
        TSavepoint sp(transspecial);
        try {
            insertPerson(p.persid, p.firstname, p.lastname, p.entrydate, p.exitdate, p.remark);
        } catch (const EDatabaseError& e) {
            DebugTrace(QStringLiteral("ImportFromOtherDatabase|%"), e.message());
            // Undone before logging and moving on, so the next person starts from a clean state of
            // the transaction.
            sp.Rollback();
            log(QStringLiteral("Kann Person % nicht hinzufügen"), p.persid);
            continue;
        }
        try {
            for (const TOtherKey& k : source.keys)
                ops.InsertKey(k.keynr, p.persid, k.keytype, k.keystate, k.validnr, QString());
            // Renumbering lies inside the savepoint too: if it fails, the person and all its keys
            // are taken back, while persons imported earlier stay.
            ops.RenumberPersonKeys(p.persid);
            sp.Release();
        } catch (const EDatabaseError& e) {
            DebugTrace(QStringLiteral("ImportFromOtherDatabase|%"), e.message());
            sp.Rollback();
            log(KeyNotAddedTemplate, p.persid);
        }
    }
}

} // namespace tav
