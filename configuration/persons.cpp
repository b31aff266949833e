/*
 * Reads and changes persons with their keys, codes, groups and photo, and turns what a controller
 * line, desktop reader or keyboard delivers into a key number. A caller runs Begin, then the reads
 * and changes, then Commit or Rollback; the SQL here runs on the one dialog transaction transdlg.
 * Changes that affect authorizations queue a key-table action per controller and remember it in
 * m_touched, so that Commit can queue it again. CaptureKey stands apart from the transaction: it
 * only delivers the number and type that a caller can pass on to AddKey. The free functions supply
 * translated captions and input checks.
 */
#include "configuration/persons.h"

#include "configuration/groups.h"
#include "controllers/keytable.h"
#include "controllers/todo.h"
#include "foundation/cmdline.h"
#include "foundation/database.h"
#include "foundation/dbfailure.h"
#include "foundation/defaults.h"
#include "foundation/keynumbers.h"
#include "foundation/messages.h"
#include "foundation/platform/uiservices.h"
#include "foundation/strhelpers.h"
#include "foundation/translate.h"

#include <QVariant>

#include <algorithm>
#include <climits>
#include <memory>

namespace tav {
namespace {

// Tests the pointer first, so this can be called without a database; Commit, Rollback and the
// destructor rely on that.
bool isTransactionActive() { return ClientDatabase && ClientDatabase->InTransaction(transdlg); }

TPersonEditorServices& readers()
{
    // One shared set of callbacks, built on first use, so a unit may install its services at any
    // time, even during static initialisation. Until then each std::function in it is empty and
    // has to be tested before a call.
    static TPersonEditorServices r;
    return r;
}

// The text input of the shared input dialog: true only on OK with a non-empty entry.
bool inputText(const QString& prompt, QString& text)
{
    // The dialog works on a copy that starts with the caller's text, so a cancelled or empty entry
    // leaves the caller's value as it was.
    QString value = text;
    const QString caption = TranslateText(prompt);
    if (!Ui().inputText(caption, caption, value) || value.isEmpty())
        return false;
    text = value;
    return true;
}

// Offers the current number as the preset. Blanks around the entry are ignored; an empty entry,
// letters or a value outside the int range fail in toInt and give false, with number unchanged and
// no message.
bool inputNumber(const QString& prompt, int& number)
{
    QString value = QString::number(number);
    const QString caption = TranslateText(prompt);
    if (!Ui().inputText(caption, caption, value))
        return false;
    bool ok = false;
    const int n = value.trimmed().toInt(&ok);
    if (!ok)
        return false;
    number = n;
    return true;
}

} // namespace

// Stops at the first refused field, so the user sees one warning at a time and the caller can go
// to the field returned. CreatePerson and ChangePerson call it before they touch the database.
TPersonField RefuseUnstorablePersonText(const TPersonData& person)
{
    // The id and the names by the name rule (no control character), the remark by what the
    // column holds; each named as the person form labels it.
    const struct {
        // The table holds pointers into person, not copies, so it must not outlive this call. Its
        // order decides which field is reported when several are bad.
        TPersonField field;
        const QString* text;
        const char* label;
    } fields[] = {{TPersonField::PersId, &person.persid, "PersonenID"},
                  {TPersonField::FirstName, &person.firstname, "Vorname"},
                  {TPersonField::LastName, &person.lastname, "Nachname"},
                  {TPersonField::Remark, &person.remark, nullptr}};
    for (const auto& f : fields) {
        // The label also selects the rule: with a label the text is checked as a name, without one
        // only for what the column can hold.
        if (f.label) {
            const TTextRefusal refusal = NameTextRefusal(*f.text, TranslateText(QString::fromUtf8(f.label)));
            if (refusal.refused()) {
                ShowWarning(refusal.templ, refusal.args.join(u'|'));
                return f.field;
            }
            continue;
        }
        const QString args = UnstorableTextArgs(*f.text);
        if (!args.isEmpty()) {
            ShowWarning(UnstorableTextTemplate, args);
            return f.field;
        }
    }
    return TPersonField::None;
}

// Every type other than KeyTypeCode is shown as "Key", so an unknown value from the database still
// gets a caption.
QString KeyTypeName(int keyType)
{
    return TranslateText(keyType == KeyTypeCode ? QStringLiteral("Code") : QStringLiteral("Key"));
}

QString KeyStateName(int keyState)
{
    switch (keyState) {
    case KeyStateLost:
        return TranslateText(QStringLiteral("verloren"));
    case KeyStateBlocked:
        return TranslateText(QStringLiteral("gesperrt"));
    // Takes the valid state and also any value that is neither lost nor blocked.
    default:
        return TranslateText(QStringLiteral("gültig"));
    }
}

// Type Code with number 2 gives "Code[2]"; with 1 or 0 it stays "Code".
QString KeyTypeColumn(int keyType, int validNr)
{
    QString text = KeyTypeName(keyType);
    if (validNr > 1)
        text += QStringLiteral("[%1]").arg(validNr);
    return text;
}

// ParseKeyNumber decides whether keyNr is a key number at all; if not, the result is an empty
// string, which callers must not take for a key.
QString ShortKeyText(const QString& keyNr)
{
    const auto bytes = ParseKeyNumber(keyNr);
    if (!bytes)
        return QString();
    return QStringLiteral("001") + FormatKeyShort(*bytes) + QStringLiteral("255255255255");
}

// Any codeType other than 2 is read as a PIN. On false, keyNr and keyType keep their old values,
// since both are set only after the entry has passed its check.
bool KeyboardEntryToKey(const QString& entry, int codeType, QString& keyNr, int& keyType)
{
    if (codeType == 2) {
        if (entry.size() != 8 || !IsAsciiHexDigits(entry))
            return false;
        // The typed 8 digits get a fixed six-digit prefix, so "0012ABCD" goes on as the 14 digits
        // "0000010012ABCD". The length check above keeps that total constant.
        keyNr = FormatKeyNumber(ReaderCodeToKey(QStringLiteral("000001") + entry));
        keyType = KeyTypeKey;
        return true;
    }
    // A character the PIN rule does not read would be stored as 0: "12x4" as the code 1204.
    if (!IsPinCode(entry))
        return false;
    keyNr = FormatKeyNumber(PinToKeyNumber(entry));
    keyType = KeyTypeCode;
    return true;
}

// Replaces the whole set. A unit that wants to add one callback has to start from a copy of
// PersonEditorServices(), or it drops those installed by others.
void SetPersonEditorServices(const TPersonEditorServices& services) { readers() = services; }
const TPersonEditorServices& PersonEditorServices() { return readers(); }

// Always returns two entries, so a caller can index both lines without a size check; an unknown
// kind gives two empty ones.
QStringList ReaderKindCaption(int kind)
{
    static const char* const captions[][2] = {
        {"PS2-Eingabesystem", "Kontaktschlüssel"},
        {"PS2-Eingabesystem", "für EM4102/EM4200"},
        {"USB-Eingabesystem", "für EM4102/EM4200"},
        {"USB-Eingabe Mifare(alt)", ""},
        {"USB-Eingabesystem", "Mifare unverschlüsselt"},
        {"USB-Eingabesystem", "mit Sonderprog."},
        {"USB-Eingabesystem", "Mifare verschlüsselt"},
    };
    if (kind < 1 || kind > 7)
        return {QString(), QString()};
    // Kinds count from 1 and the table from 0: kind 7 reads captions[6], the last row. A new kind
    // needs a row here and a higher limit in the check above.
    const auto& c = captions[kind - 1];
    const QString second = QString::fromUtf8(c[1]);
    // Kind 4 has no second line; its empty text is returned directly and not sent through the
    // translation.
    return {TranslateText(QString::fromUtf8(c[0])), second.isEmpty() ? QString() : TranslateText(second)};
}

// Uses the same split as KeyboardEntryToKey: 2 is the reader code, anything else the keyboard
// code.
QString CodeTypeName(int codeType)
{
    return TranslateText(codeType == 2 ? QStringLiteral("Lesercode") : QStringLiteral("Tastaturcode"));
}

// A line that exists with an empty name gives an empty string, while a missing line, a missing
// database or a failed query gives nothing. Failures are only traced, so the caller can't tell
// them from a missing line.
std::optional<QString> ReadLineName(const QString& zelId, int lineNo)
{
    if (!ClientDatabase)
        return std::nullopt;
    try {
        const TQueryResult r = SqlQuery(transdlg, QStringLiteral("select linename from tblline where zelid = :zel and lineno = :no"),
                                        {{"zel", zelId}, {"no", lineNo}});
        if (r.IsEmpty())
            return std::nullopt;
        return r.First()[QStringLiteral("linename")].AsString();
    } catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("ReadLineName|%"), e.message());
        return std::nullopt;
    }
}

// The dialog starts at 0, and 0 is a valid password. plantPassword is written only on success, so
// a cancelled question leaves a caller's -1 in place.
bool AskPlantPassword(int& plantPassword)
{
    int value = 0;
    if (!inputNumber(QStringLiteral("Anlagenpasswort eingeben"), value) || value < 0)
        return false;
    plantPassword = value;
    return true;
}

// The -1 for "no password" is the value that makes CaptureKey ask for one, so the result can be
// handed straight to it.
int PlantPasswordFromCommandLine()
{
    bool ok = false;
    const int value = GetParamValue(QStringLiteral("USRID")).trimmed().toInt(&ok);
    return ok && value >= 0 ? value : -1;
}

// True means that KeyNr holds a usable key and KeyType its type. OriginalKey is filled only by the
// desktop reader; the other kinds leave it empty.
bool CaptureKey(int inputKind, bool Double, int& plantPassword, QString& KeyNr, QString& OriginalKey, int& KeyType)
{
    // Cleared first so that a failed reading can't leave the previous key in the caller's
    // variables. KeyType is not reset and counts only when the result is true.
    KeyNr.clear();
    OriginalKey.clear();
    switch (inputKind) {
    case KeyInputController: {
        if (plantPassword < 0)
            AskPlantPassword(plantPassword);
        // The result of the question is not needed: after a cancel the password is still negative
        // and is caught here, before any reading starts.
        if (plantPassword < 0 || !readers().readAtLine)
            return false;
        const QString zelId = GetDefault(QStringLiteral("Inputgate"), QString());
        const int line = GetDefaultInt(QStringLiteral("Inputline"), -1);
        // A reading that reports success but delivers no number counts as failed, here and at the
        // desktop reader.
        return readers().readAtLine(Double, plantPassword, zelId, line, KeyNr, KeyType) && !KeyNr.isEmpty();
    }
    case KeyInputDesktopReader: {
        if (!readers().readDesktop)
            return false;
        const int kind = GetDefaultInt(QStringLiteral("Inputtype"), 1);
        return readers().readDesktop(kind, Double, KeyNr, OriginalKey, KeyType) && !KeyNr.isEmpty();
    }
    case KeyInputKeyboard: {
        QString first;
        if (!inputText(QStringLiteral("Berechtigung eingeben"), first))
            return false;
        if (Double) {
            QString second;
            if (!inputText(QStringLiteral("erneut eingeben"), second))
                return false;
            // Compares the raw texts, so upper and lower case count as different: "ab12" and
            // "AB12" are refused although both are hexadecimal.
            if (second != first) {
                ShowWarning(QStringLiteral("Codes stimmen nicht überein"));
                return false;
            }
        }
        const int codeType = GetDefaultInt(QStringLiteral("Codetype"), 1);
        if (KeyboardEntryToKey(first, codeType, KeyNr, KeyType))
            return true;
        // Say what the field takes: a transponder number is neither a PIN nor a reader code.
        if (codeType == 2)
            ShowWarning(QStringLiteral("Ungültiger Lesercode|Ein Lesercode hat genau 8 Zeichen 0-9 oder A-F."));
        else
            ShowWarning(QStringLiteral("Ungültiger Tastaturcode|Ein Tastaturcode hat 1 bis % Zeichen 0-9 oder A-F."),
                        QString::number(PinCodeDigits));
        return false;
    }
    default:
        return false;
    }
}

// m_ops gets the same transaction as the queries here, so both sides see each other's uncommitted
// changes.
TPersonEditor::TPersonEditor() : m_ops(transdlg) {}

// Covers an editor that is closed without Commit or Rollback; after either of them no transaction
// is active and nothing happens.
TPersonEditor::~TPersonEditor()
{
    if (isTransactionActive())
        ClientDatabase->Rollback(transdlg);
}

// Forgets the controllers and the change mark of an earlier session. A dialog transaction that is
// already open is taken over, not restarted, so its pending changes belong to this session too.
bool TPersonEditor::Begin()
{
    if (!ClientDatabase)
        return false;
    m_touched.clear();
    m_changed = false;
    if (!ClientDatabase->InTransaction(transdlg))
        ClientDatabase->StartTransaction(transdlg);
    // Asks the database again instead of assuming the start worked; edits must not begin on false.
    return ClientDatabase->InTransaction(transdlg);
}

// Order matters: commit first, then queue the controllers, and clear m_touched last because the
// loop reads it.
bool TPersonEditor::Commit()
{
    if (!isTransactionActive())
        return false;
    try {
        ClientDatabase->Transaction(transdlg)->Commit();
    } catch (const std::exception& e) {
        // One box: that the person was not saved, and why when a person can act on it.
        DebugTrace(QStringLiteral("Commit: %"), QString::fromUtf8(e.what()));
        ClientDatabase->Rollback(transdlg);
        // An empty text means there is no reason worth showing, and the warning then uses the
        // template without a placeholder.
        const QString why = FailureText(e, QString());
        ShowWarning(why.isEmpty() ? QStringLiteral("Datensatz nicht gespeichert") : QStringLiteral("Datensatz nicht gespeichert|%"),
                    why);
        m_touched.clear();
        return false;
    }
    // The rows queued while editing were committed before the data they stand for; queue
    // them again now that the data is visible to every workstation.
    for (const QString& zelId : TouchedControllers())
        AddTodo(zelId, TodoKeyTable);
    m_touched.clear();
    m_changed = false;
    return true;
}

// Clears the bookkeeping even when no transaction is open, so HasChanges and TouchedControllers
// always start afresh afterwards.
void TPersonEditor::Rollback()
{
    if (isTransactionActive())
        ClientDatabase->Rollback(transdlg);
    m_touched.clear();
    m_changed = false;
}

// A read error is only traced and gives the rows collected so far, so an empty list does not prove
// that there are no persons.
QList<TPersonEditor::ListRow> TPersonEditor::ListPersons() const
{
    QList<ListRow> rows;
    try {
        for (const auto& row : SqlQuery(transdlg, QStringLiteral("select persid, firstname, lastname from tblperson order by persid")))
            rows.append({row[QStringLiteral("persid")].AsString(), row[QStringLiteral("firstname")].AsString(),
                         row[QStringLiteral("lastname")].AsString()});
    } catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("ListPersons|%"), e.message());
    }
    return rows;
}

std::optional<TPersonData> TPersonEditor::ReadPerson(const QString& persId) const
{
    try {
        const TQueryResult r = SqlQuery(transdlg, QStringLiteral("select * from tblperson where persid = :pid"), {{"pid", persId}});
        // No row and several rows are treated alike: without a unique match there is no record
        // that could be edited.
        if (r.Count() != 1)
            return std::nullopt;
        const auto row = r.First();
        TPersonData p;
        p.persid = row[QStringLiteral("persid")].AsString();
        p.firstname = row[QStringLiteral("firstname")].AsString();
        p.lastname = row[QStringLiteral("lastname")].AsString();
        p.entrydate = row[QStringLiteral("entrydate")].AsDateTime();
        p.exitdate = row[QStringLiteral("exitdate")].AsDateTime();
        p.remark = row[QStringLiteral("remark")].AsString();
        p.usedates = row[QStringLiteral("usedates")].AsBoolean();
        return p;
    } catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("ReadPerson|%"), e.message());
        return std::nullopt;
    }
}

// Catches nothing, unlike the other reads: an EDatabaseError goes on to the caller. The methods
// here therefore call it inside their own try block.
bool TPersonEditor::PersonExists(const QString& persId) const
{
    return m_ops.PersonExists(persId);
}

QList<TKeyRow> TPersonEditor::ReadKeys(const QString& persId) const
{
    QList<TKeyRow> keys;
    try {
        for (const auto& row : SqlQuery(transdlg, QStringLiteral("select * from tblkey where persid = :pid"), {{"pid", persId}})) {
            TKeyRow k;
            k.keynr = row[QStringLiteral("keynr")].AsString();
            k.value.persid = row[QStringLiteral("persid")].AsString();
            k.value.keytype = row[QStringLiteral("keytype")].AsInteger();
            k.value.keystate = row[QStringLiteral("keystate")].AsInteger();
            k.value.validnr = row[QStringLiteral("validnr")].AsInteger();
            // Looked up with Find because the column may be absent from the result; originalkey
            // then stays empty and the rest of the row is still read.
            if (const TTavField* original = row.Find(QStringLiteral("originalkey")))
                k.originalkey = original->AsString();
            keys.append(k);
        }
    } catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("ReadKeys|%"), e.message());
    }
    return keys;
}

QStringList TPersonEditor::ReadGroups(const QString& persId) const
{
    try {
        return m_ops.GroupsOf(persId);
    } catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("ReadGroups|%"), e.message());
        return {};
    }
}

// Nothing means no photo row or a failed read; a row with an empty image gives an empty byte array
// instead.
std::optional<QByteArray> TPersonEditor::ReadPhoto(const QString& persId) const
{
    try {
        const TQueryResult r = SqlQuery(transdlg, QStringLiteral("select img from tblpersimg where persid = :pid"), {{"pid", persId}});
        if (r.IsEmpty())
            return std::nullopt;
        return r.First()[QStringLiteral("img")].AsBytes();
    } catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("ReadPhoto|%"), e.message());
        return std::nullopt;
    }
}

// Checks the texts, then the id, then inserts. The id check runs in the dialog transaction, so it
// also finds a person added earlier in the same session.
bool TPersonEditor::CreatePerson(const TPersonData& p)
{
    if (RefuseUnstorablePersonText(p) != TPersonField::None)
        return false;
    try {
        if (PersonExists(p.persid)) {
            ShowWarning(QStringLiteral("Personen-ID % existiert bereits"), p.persid);
            return false;
        }
        SqlExec(transdlg, QStringLiteral("insert into tblperson (persid, firstname, lastname, entrydate, exitdate, remark, usedates) "
                               "values (:pid, :first, :last, :denter, :dexit, :rem, :duse)"),
                {{"pid", p.persid},
                 {"first", p.firstname},
                 {"last", p.lastname},
                 {"denter", p.entrydate},
                 {"dexit", p.exitdate},
                 {"rem", p.remark},
                 {"duse", p.usedates}});
        m_changed = true;
        return true;
    } catch (const EDatabaseError& e) {
        ShowWarning(QStringLiteral("Fehler beim Anlegen der person|%"), e.message());
        return false;
    }
}

bool TPersonEditor::ChangePerson(const QString& oldId, const TPersonData& p)
{
    if (RefuseUnstorablePersonText(p) != TPersonField::None)
        return false;
    try {
        // Only a changed id is checked; an unchanged one would find the person itself and refuse
        // every edit.
        if (p.persid != oldId && PersonExists(p.persid)) {
            ShowWarning(QStringLiteral("Personen-ID % existiert bereits"), p.persid);
            return false;
        }
        // Groups the update with the moved references inside the dialog transaction, so this step
        // can fail as a unit while earlier edits of the session stay.
        TSavepoint sp(transdlg);
        const TSqlParams data{{"first", p.firstname},
                          {"last", p.lastname},
                          {"denter", p.entrydate},
                          {"dexit", p.exitdate},
                          {"rem", p.remark},
                          {"duse", p.usedates},
                          {"old", oldId}};
        if (p.persid == oldId) {
            SqlExec(transdlg, QStringLiteral("update tblperson set firstname = :first, lastname = :last, entrydate = :denter, "
                                   "exitdate = :dexit, remark = :rem, usedates = :duse where persid = :old"),
                    data);
        } else {
            // Only this statement names :pid, so the parameter is added to a copy of the shared
            // list and the other branch never carries it.
            SqlExec(transdlg, QStringLiteral("update tblperson set persid = :pid, firstname = :first, lastname = :last, "
                                   "entrydate = :denter, exitdate = :dexit, remark = :rem, usedates = :duse "
                                   "where persid = :old"),
                    TSqlParams(data) << TSqlParam(QStringLiteral("pid"), p.persid));
            m_ops.MovePersonReferences(oldId, p.persid);
        }
        // Uses the new id and runs after the move, because by then the authorizations are found
        // under that id; the old one would no longer lead to them.
        scheduleKeyTable(p.persid);
        sp.Release();
        m_changed = true;
        return true;
    } catch (const EDatabaseError& e) {
        ShowWarning(QStringLiteral("Fehler beim Ändern der Person %|%"), oldId + u'|' + e.message());
        return false;
    }
}

// Both questions come before the savepoint, so a No at either leaves nothing to undo. The second
// is asked only when the person has keys, whatever their state.
bool TPersonEditor::DeletePerson(const QString& persId)
{
    if (persId.isEmpty())
        return false;
    if (!AskQuestion(QStringLiteral("Wollen Sie den Datensatz wirklich löschen?")))
        return false;
    try {
        const bool hasKeys =
            !SqlQuery(transdlg, QStringLiteral("select keynr from tblkey where persid = :pers"), {{"pers", persId}}).IsEmpty();
        if (hasKeys && !AskQuestion(QStringLiteral("Es existieren Berechtigungen zu dieser Person|trotzdem löschen ?")))
            return false;
        TSavepoint sp(transdlg);
        // Queued while the person's authorizations still exist.
        scheduleKeyTable(persId);
        m_ops.DeletePersonCascade(persId, true);
        sp.Release();
        m_changed = true;
        return true;
    } catch (const EDatabaseError& e) {
        ShowWarning(QStringLiteral("Fehler beim Löschen der Person %|%"), persId + u'|' + e.message());
        return false;
    }
}

// True means refused, with the warning already shown. On false, validNr holds the number the new
// valid key would get, which AddKey stores with the key.
bool TPersonEditor::refuseValidKey(const QString& persId, int keyType, int& validNr) const
{
    if (m_ops.NextValidNr(persId, keyType, KeyStateValid, validNr))
        return false;
    ShowWarning(QStringLiteral("es gibt bereits eine gültige %-Berechtigung"), KeyTypeName(keyType));
    return true;
}

// The limit is checked first, then the second-code question, then whether the number is taken, so
// the user isn't asked about a key that the limit rules out.
bool TPersonEditor::AddKey(const QString& persId, const QString& keyNr, const QString& originalKey, int keyType)
{
    try {
        int validNr = 0;
        if (refuseValidKey(persId, keyType, validNr))
            return false;
        // A person with one valid code gets number 2 for the next, which triggers the question; a
        // second transponder key is added without asking.
        if (keyType == KeyTypeCode && validNr == 2
            && !AskQuestion(QStringLiteral("Wollen Sie wirklich eine zweite Code-Berechtigung anlegen?")))
            return false;
        if (m_ops.KeyTaken(keyNr, true)) {
            ShowInfo(QStringLiteral("Schlüssel bereits vergeben"));
            return false;
        }
        TSavepoint sp(transdlg);
        m_ops.InsertKey(keyNr, persId, keyType, KeyStateValid, validNr, originalKey);
        scheduleKeyTable(persId);
        sp.Release();
        m_changed = true;
        return true;
    } catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("AddKey|%"), e.message());
        ShowInfo(QStringLiteral("Schlüssel bereits vergeben"));
        return false;
    }
}

// The key is found by its number alone, while persId is used for the limit, the renumbering and
// the controllers, so it has to be the key's owner.
bool TPersonEditor::SetKeyState(const QString& persId, const QString& keyNr, int newState)
{
    try {
        const TQueryResult r = SqlQuery(transdlg, QStringLiteral("select keytype, keystate from tblkey where keynr = :key"), {{"key", keyNr}});
        if (r.IsEmpty())
            return false;
        const auto row = r.First();
        const int keyType = row[QStringLiteral("keytype")].AsInteger();
        const int oldState = row[QStringLiteral("keystate")].AsInteger();
        // Setting the present state again counts as success but writes nothing, queues nothing and
        // leaves HasChanges as it was. It also keeps a valid key from being counted against its
        // own limit.
        if (oldState == newState)
            return true;
        // The number is needed only for the call; the stored numbers are left to
        // RenumberPersonKeys after the update. That step has to follow the update, as it works on
        // the new states.
        int validNr = 0;
        if (newState == KeyStateValid && refuseValidKey(persId, keyType, validNr))
            return false;
        TSavepoint sp(transdlg);
        SqlExec(transdlg, QStringLiteral("update tblkey set keystate = :newstate where keynr = :key"), {{"newstate", newState}, {"key", keyNr}});
        m_ops.RenumberPersonKeys(persId);
        m_ops.RemoveSecondCodeFunctions(persId);
        scheduleKeyTable(persId);
        sp.Release();
        m_changed = true;
        return true;
    } catch (const EDatabaseError& e) {
        ShowWarning(QStringLiteral("Fehler beim Ändern der Berechtigung|%"), e.message());
        return false;
    }
}

// The key is read again after the first question, and its stored type and state decide whether the
// second one is asked. A key that has vanished gives false without a message.
bool TPersonEditor::DeleteKey(const QString& persId, const QString& keyNr)
{
    if (keyNr.isEmpty()) {
        ShowWarning(QStringLiteral("kein Datensatz gewählt"));
        return false;
    }
    if (!AskQuestion(QStringLiteral("Wollen Sie den Datensatz wirklich löschen?")))
        return false;
    try {
        const TQueryResult r = SqlQuery(transdlg, QStringLiteral("select keytype, keystate from tblkey where keynr = :key"), {{"key", keyNr}});
        if (r.IsEmpty())
            return false;
        const auto row = r.First();
        const int keyType = row[QStringLiteral("keytype")].AsInteger();
        const int keyState = row[QStringLiteral("keystate")].AsInteger();
        // True only if the chosen key is itself a valid code and the person's highest valid code
        // number is 2 or more. Choosing a lost code of the same person deletes just that row.
        const bool bothCodes = keyState == KeyStateValid && keyType == KeyTypeCode && m_ops.GetMaxValidNrOfPerson(persId, KeyTypeCode) >= 2;
        if (bothCodes
            && !AskQuestion(QStringLiteral("Persion % hat 2 Code-Berechtigungen.|Wollen Sie wirklich beide löschen?"), persId))
            return false;
        TSavepoint sp(transdlg);
        // Restricted to valid codes: lost and blocked codes of the person stay, as do all
        // transponder keys.
        if (bothCodes)
            SqlExec(transdlg, QStringLiteral("delete from tblkey where persid = :pid and keytype = :ktyp and keystate = :kstate"),
                    {{"pid", persId}, {"ktyp", int(KeyTypeCode)}, {"kstate", int(KeyStateValid)}});
        else
            m_ops.DeleteKey(keyNr);
        m_ops.RenumberPersonKeys(persId);
        // Keys can outlast their person row; they can still be deleted here, and only the step
        // that needs the person is skipped.
        if (PersonExists(persId))
            m_ops.RemoveSecondCodeFunctions(persId);
        scheduleKeyTable(persId);
        sp.Release();
        m_changed = true;
        return true;
    } catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("DeleteKey|%"), e.message());
        ShowWarning(QStringLiteral("Löschen gescheitert"));
        return false;
    }
}

// An unknown number, an owner without a person row and a database error all end in the same
// warning; only the error is also traced.
std::optional<QString> TPersonEditor::FindKeyOwner(const QString& keyNr) const
{
    try {
        const auto owner = m_ops.KeyOwner(keyNr, true);
        if (owner && !owner->isEmpty() && PersonExists(*owner))
            return owner;
    } catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("FindKeyOwner|%"), e.message());
    }
    ShowWarning(QStringLiteral("Schlüssel nicht gefunden"));
    return std::nullopt;
}

bool TPersonEditor::StorePhoto(const QString& persId, const QByteArray& jpeg)
{
    try {
        // Chooses between insert and update so that storing again replaces the photo instead of
        // adding a second row. The photo does not concern the key table, so no controller is
        // queued.
        if (SqlQuery(transdlg, QStringLiteral("select persid from tblpersimg where persid = :pid"), {{"pid", persId}}).IsEmpty())
            SqlExec(transdlg, QStringLiteral("insert into tblpersimg (persid, img) values (:pid, :img)"), {{"pid", persId}, {"img", jpeg}});
        else
            SqlExec(transdlg, QStringLiteral("update tblpersimg set img = :img where persid = :pid"), {{"pid", persId}, {"img", jpeg}});
        m_changed = true;
        return true;
    } catch (const EDatabaseError& e) {
        ShowWarning(QStringLiteral("Fehler beim Speichern des Bildes|%"), e.message());
        return false;
    }
}

// Also gives true when the person had no photo, since a delete that matches no row is not an
// error.
bool TPersonEditor::DeletePhoto(const QString& persId)
{
    try {
        SqlExec(transdlg, QStringLiteral("delete from tblpersimg where persid = :pid"), {{"pid", persId}});
        m_changed = true;
        return true;
    } catch (const EDatabaseError& e) {
        ShowWarning(QStringLiteral("Löschen gescheitert"));
        DebugTrace(QStringLiteral("DeletePhoto|%"), e.message());
        return false;
    }
}

// For callers outside the class: an error is traced and not reported, whereas the private version
// throws so that the calling change fails with it.
void TPersonEditor::ScheduleKeyTableForPerson(const QString& persId)
{
    try {
        scheduleKeyTable(persId);
    } catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("ScheduleKeyTableForPerson|%"), e.message());
    }
}

// Call it while the authorizations exist under persId: after an insert or move, but before a
// delete.
void TPersonEditor::scheduleKeyTable(const QString& persId)
{
    for (const QString& zelId : m_ops.KeyTableControllers(persId)) {
        AddTodo(zelId, TodoKeyTable);
        // Being a set, m_touched holds a controller once however often it was queued: three key
        // changes on one controller queue it three times while editing, but once more after the
        // commit.
        m_touched.insert(zelId);
    }
}

QStringList TPersonEditor::TouchedControllers() const
{
    QStringList list(m_touched.begin(), m_touched.end());
    // A QSet has no defined order; sorting makes the list, and the order in which Commit queues
    // the controllers, the same each time.
    list.sort();
    return list;
}

} // namespace tav
