#include "configuration/persons.h"

#include "configuration/groups.h"
#include "controllers/keytable.h"

#include "controllers/todo.h"
#include "foundation/cmdline.h"
#include "foundation/database.h"
#include "foundation/defaults.h"
#include "foundation/keynumbers.h"
#include "foundation/messages.h"
#include "foundation/platform/uiservices.h"
#include "foundation/translate.h"

#include <QVariant>

#include <algorithm>
#include <climits>
#include <memory>

namespace tav {
namespace {

// max(validnr) of a query; fallback when the value is null.
int maxValue(const TQueryResult& r, int fallback)
{
    const TTavField& f = r.First()[QStringLiteral("maxvalid")];
    return f.IsNull() ? fallback : f.AsInteger();
}

QStringList groupsOf(const QString& persId)
{
    QStringList groups;
    for (const auto& row :
         SqlQuery(transdlg, QStringLiteral("select pgroupid from tblpgrouppers where persid = :pid"), {{"pid", persId}}))
        groups << row[QStringLiteral("pgroupid")].AsString();
    return groups;
}

bool isTransactionActive() { return ClientDatabase && ClientDatabase->InTransaction(transdlg); }

TPersonEditorServices& readers()
{
    static TPersonEditorServices r;
    return r;
}

// The text input of the shared input dialog: true only on OK with a non-empty entry.
bool inputText(const QString& prompt, QString& text)
{
    QString value = text;
    const QString caption = TranslateText(prompt);
    if (!Ui().inputText(caption, caption, value) || value.isEmpty())
        return false;
    text = value;
    return true;
}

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

TPersonField RefuseUnstorablePersonText(const TPersonData& person)
{
    const std::pair<TPersonField, const QString*> fields[] = {{TPersonField::PersId, &person.persid},
                                                             {TPersonField::FirstName, &person.firstname},
                                                             {TPersonField::LastName, &person.lastname},
                                                             {TPersonField::Remark, &person.remark}};
    for (const auto& [field, text] : fields) {
        const QString args = UnstorableTextArgs(*text);
        if (!args.isEmpty()) {
            ShowWarning(UnstorableTextTemplate, args);
            return field;
        }
    }
    return TPersonField::None;
}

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
    default:
        return TranslateText(QStringLiteral("gültig"));
    }
}

QString KeyTypeColumn(int keyType, int validNr)
{
    QString text = KeyTypeName(keyType);
    if (validNr > 1)
        text += QStringLiteral("[%1]").arg(validNr);
    return text;
}

QString ShortKeyText(const QString& keyNr)
{
    const auto bytes = ParseKeyNumber(keyNr);
    if (!bytes)
        return QString();
    return QStringLiteral("001") + FormatKeyShort(*bytes) + QStringLiteral("255255255255");
}

bool KeyboardEntryToKey(const QString& entry, int codeType, QString& keyNr, int& keyType)
{
    if (codeType == 2) {
        if (entry.size() != 8)
            return false;
        for (const QChar c : entry) {
            const char16_t u = c.unicode();
            if (!((u >= '0' && u <= '9') || (u >= 'A' && u <= 'F') || (u >= 'a' && u <= 'f')))
                return false;
        }
        keyNr = FormatKeyNumber(ReaderCodeToKey(QStringLiteral("000001") + entry));
        keyType = KeyTypeKey;
        return true;
    }
    keyNr = FormatKeyNumber(PinToKeyNumber(entry));
    keyType = KeyTypeCode;
    return true;
}

void SetPersonEditorServices(const TPersonEditorServices& services) { readers() = services; }
const TPersonEditorServices& PersonEditorServices() { return readers(); }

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
    const auto& c = captions[kind - 1];
    const QString second = QString::fromUtf8(c[1]);
    return {TranslateText(QString::fromUtf8(c[0])), second.isEmpty() ? QString() : TranslateText(second)};
}

QString CodeTypeName(int codeType)
{
    return TranslateText(codeType == 2 ? QStringLiteral("Lesercode") : QStringLiteral("Tastaturcode"));
}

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

int PlantPasswordFromCommandLine()
{
    bool ok = false;
    const int value = GetParamValue(QStringLiteral("USRID")).trimmed().toInt(&ok);
    return ok && value >= 0 ? value : -1;
}

bool CaptureKey(int inputKind, bool Double, int& plantPassword, QString& KeyNr, QString& OriginalKey, int& KeyType)
{
    KeyNr.clear();
    OriginalKey.clear();
    switch (inputKind) {
    case KeyInputController: {
        if (plantPassword < 0) {
            int value = 0;
            if (inputNumber(QStringLiteral("Anlagenpasswort eingeben"), value) && value >= 0)
                plantPassword = value;
        }
        if (plantPassword < 0 || !readers().readAtLine)
            return false;
        const QString zelId = GetDefault(QStringLiteral("Inputgate"), QString());
        const int line = GetDefaultInt(QStringLiteral("Inputline"), -1);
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
            if (second != first) {
                ShowWarning(QStringLiteral("Codes stimmen nicht überein"));
                return false;
            }
        }
        return KeyboardEntryToKey(first, GetDefaultInt(QStringLiteral("Codetype"), 1), KeyNr, KeyType);
    }
    default:
        return false;
    }
}

TPersonEditor::TPersonEditor() = default;

TPersonEditor::~TPersonEditor()
{
    if (isTransactionActive())
        ClientDatabase->Rollback(transdlg);
}

bool TPersonEditor::Begin()
{
    if (!ClientDatabase)
        return false;
    m_touched.clear();
    if (!ClientDatabase->InTransaction(transdlg))
        ClientDatabase->StartTransaction(transdlg);
    return ClientDatabase->InTransaction(transdlg);
}

bool TPersonEditor::Commit()
{
    if (!isTransactionActive())
        return false;
    ClientDatabase->Commit(transdlg);
    if (ClientDatabase->InTransaction(transdlg)) {
        ClientDatabase->Rollback(transdlg);
        ShowWarning(QStringLiteral("Datensatz nicht gespeichert"));
        m_touched.clear();
        return false;
    }
    // The rows queued while editing were committed before the data they stand for; queue
    // them again now that the data is visible to every workstation.
    for (const QString& zelId : TouchedControllers())
        AddTodo(zelId, TodoKeyTable);
    m_touched.clear();
    return true;
}

void TPersonEditor::Rollback()
{
    if (isTransactionActive())
        ClientDatabase->Rollback(transdlg);
    m_touched.clear();
}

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

bool TPersonEditor::PersonExists(const QString& persId) const
{
    return !SqlQuery(transdlg, QStringLiteral("select persid from tblperson where persid = :pid"), {{"pid", persId}}).IsEmpty();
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
        return groupsOf(persId);
    } catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("ReadGroups|%"), e.message());
        return {};
    }
}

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
        if (p.persid != oldId && PersonExists(p.persid)) {
            ShowWarning(QStringLiteral("Personen-ID % existiert bereits"), p.persid);
            return false;
        }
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
            SqlExec(transdlg, QStringLiteral("update tblperson set persid = :pid, firstname = :first, lastname = :last, "
                                   "entrydate = :denter, exitdate = :dexit, remark = :rem, usedates = :duse "
                                   "where persid = :old"),
                    TSqlParams(data) << TSqlParam(QStringLiteral("pid"), p.persid));
            const TSqlParams ids{{"new", p.persid}, {"old", oldId}};
            const TSqlParams personIds{{"new", p.persid}, {"old", oldId}, {"rel", KtcRelPerson}};
            SqlExec(transdlg, QStringLiteral("update tblkey set persid = :new where persid = :old"), ids);
            for (const char* table : {"tblgatepers", "tblgatepersshift", "tblgatepersfunc", "tblareapers",
                                      "tblareapersfunc", "tblareapersshift"})
                SqlExec(transdlg, QStringLiteral("update %1 set persid = :new where persid = :old and reltype = :rel")
                            .arg(QLatin1String(table)),
                        personIds);
            SqlExec(transdlg, QStringLiteral("update tblpasspers set persid = :new where persid = :old and typefield = :rel"), personIds);
            for (const char* table : {"tblavail", "tblpgrouppers", "tblpersimg"})
                SqlExec(transdlg, QStringLiteral("update %1 set persid = :new where persid = :old").arg(QLatin1String(table)), ids);
        }
        scheduleKeyTable(p.persid);
        sp.Release();
        return true;
    } catch (const EDatabaseError& e) {
        ShowWarning(QStringLiteral("Fehler beim Ändern der Person %|%"), oldId + u'|' + e.message());
        return false;
    }
}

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
        const TSqlParams id{{"pid", persId}};
        const TSqlParams personId{{"pid", persId}, {"rel", KtcRelPerson}};
        SqlExec(transdlg, QStringLiteral("delete from tblkey where persid = :pid"), id);
        scheduleKeyTable(persId);
        for (const char* table : {"tblgatepers", "tblgatepersshift", "tblgatepersfunc"})
            SqlExec(transdlg, QStringLiteral("delete from %1 where persid = :pid and reltype = :rel").arg(QLatin1String(table)), personId);
        SqlExec(transdlg, QStringLiteral("delete from tblpasspers where persid = :pid and typefield = :rel"), personId);
        for (const QString& group : groupsOf(persId))
            RemoveGroupCodeFunctions(group, transdlg);
        SqlExec(transdlg, QStringLiteral("delete from tblavail where persid = :pid"), id);
        for (const char* table : {"tblareapers", "tblareapersfunc", "tblareapersshift"})
            SqlExec(transdlg, QStringLiteral("delete from %1 where persid = :pid and reltype = :rel").arg(QLatin1String(table)), personId);
        for (const char* table : {"tblperson", "tblpgrouppers", "tblpersimg"})
            SqlExec(transdlg, QStringLiteral("delete from %1 where persid = :pid").arg(QLatin1String(table)), id);
        sp.Release();
        return true;
    } catch (const EDatabaseError& e) {
        ShowWarning(QStringLiteral("Fehler beim Löschen der Person %|%"), persId + u'|' + e.message());
        return false;
    }
}

int TPersonEditor::maxValidNr(const QString& persId, int keyType) const
{
    return maxValue(SqlQuery(transdlg, QStringLiteral("select max(validnr) as maxvalid from tblkey where persid = :pid and keytype = :ktyp"),
                             {{"pid", persId}, {"ktyp", keyType}}),
                    0);
}

bool TPersonEditor::validKeyAllowed(const QString& persId, int keyType) const
{
    const int m = maxValidNr(persId, keyType);
    return keyType == KeyTypeCode ? m <= 1 : m == 0;
}

std::optional<QString> TPersonEditor::keyOwnerRow(const QString& keyNr) const
{
    const QString sql = QStringLiteral("select persid from tblkey where keynr = :key");
    TQueryResult r = SqlQuery(transdlg, sql, {{"key", keyNr}});
    if (r.IsEmpty()) {
        const QString shortText = ShortKeyText(keyNr);
        if (shortText.isEmpty() || shortText == keyNr)
            return std::nullopt;
        r = SqlQuery(transdlg, sql, {{"key", shortText}});
        if (r.IsEmpty())
            return std::nullopt;
    }
    return r.First()[QStringLiteral("persid")].AsString();
}

bool TPersonEditor::AddKey(const QString& persId, const QString& keyNr, const QString& originalKey, int keyType)
{
    try {
        const int m = maxValidNr(persId, keyType);
        if ((keyType == KeyTypeCode && m > 1) || (keyType != KeyTypeCode && m != 0)) {
            ShowWarning(QStringLiteral("es gibt bereits eine gültige %-Berechtigung"), KeyTypeName(keyType));
            return false;
        }
        if (m == 1 && !AskQuestion(QStringLiteral("Wollen Sie wirklich eine zweite Code-Berechtigung anlegen?")))
            return false;
        if (keyOwnerRow(keyNr)) {
            ShowInfo(QStringLiteral("Schlüssel bereits vergeben"));
            return false;
        }
        TSavepoint sp(transdlg);
        SqlExec(transdlg, QStringLiteral("insert into tblkey (keynr, persid, keytype, keystate, validnr, originalkey) "
                               "values (:key, :pid, :ktyp, :kstate, :nr, :orig)"),
                {{"key", keyNr}, {"pid", persId}, {"ktyp", keyType}, {"kstate", int(KeyStateValid)}, {"nr", m + 1},
                 {"orig", originalKey}});
        scheduleKeyTable(persId);
        sp.Release();
        return true;
    } catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("AddKey|%"), e.message());
        ShowInfo(QStringLiteral("Schlüssel bereits vergeben"));
        return false;
    }
}

bool TPersonEditor::SetKeyState(const QString& persId, const QString& keyNr, int newState)
{
    try {
        const TQueryResult r = SqlQuery(transdlg, QStringLiteral("select keytype, keystate from tblkey where keynr = :key"), {{"key", keyNr}});
        if (r.IsEmpty())
            return false;
        const auto row = r.First();
        const int keyType = row[QStringLiteral("keytype")].AsInteger();
        const int oldState = row[QStringLiteral("keystate")].AsInteger();
        if (oldState == newState)
            return true;
        if (newState == KeyStateValid && !validKeyAllowed(persId, keyType)) {
            ShowWarning(QStringLiteral("es gibt bereits eine gültige %-Berechtigung"), KeyTypeName(keyType));
            return false;
        }
        TSavepoint sp(transdlg);
        SqlExec(transdlg, QStringLiteral("update tblkey set keystate = :newstate where keynr = :key"), {{"newstate", newState}, {"key", keyNr}});
        renumber(persId, keyType);
        removeSecondCodeFunctions(persId);
        scheduleKeyTable(persId);
        sp.Release();
        return true;
    } catch (const EDatabaseError& e) {
        ShowWarning(QStringLiteral("Fehler beim Ändern der Berechtigung|%"), e.message());
        return false;
    }
}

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
        const bool bothCodes = keyState == KeyStateValid && keyType == KeyTypeCode && maxValidNr(persId, KeyTypeCode) >= 2;
        if (bothCodes
            && !AskQuestion(QStringLiteral("Persion % hat 2 Code-Berechtigungen.|Wollen Sie wirklich beide löschen?"), persId))
            return false;
        TSavepoint sp(transdlg);
        if (bothCodes)
            SqlExec(transdlg, QStringLiteral("delete from tblkey where persid = :pid and keytype = :ktyp and keystate = :kstate"),
                    {{"pid", persId}, {"ktyp", int(KeyTypeCode)}, {"kstate", int(KeyStateValid)}});
        else
            SqlExec(transdlg, QStringLiteral("delete from tblkey where keynr = :key"), {{"key", keyNr}});
        renumber(persId, keyType);
        if (PersonExists(persId))
            removeSecondCodeFunctions(persId);
        scheduleKeyTable(persId);
        sp.Release();
        return true;
    } catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("DeleteKey|%"), e.message());
        ShowWarning(QStringLiteral("Löschen gescheitert"));
        return false;
    }
}

std::optional<QString> TPersonEditor::FindKeyOwner(const QString& keyNr) const
{
    try {
        const auto owner = keyOwnerRow(keyNr);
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
        if (SqlQuery(transdlg, QStringLiteral("select persid from tblpersimg where persid = :pid"), {{"pid", persId}}).IsEmpty())
            SqlExec(transdlg, QStringLiteral("insert into tblpersimg (persid, img) values (:pid, :img)"), {{"pid", persId}, {"img", jpeg}});
        else
            SqlExec(transdlg, QStringLiteral("update tblpersimg set img = :img where persid = :pid"), {{"pid", persId}, {"img", jpeg}});
        return true;
    } catch (const EDatabaseError& e) {
        ShowWarning(QStringLiteral("Fehler beim Speichern des Bildes|%"), e.message());
        return false;
    }
}

bool TPersonEditor::DeletePhoto(const QString& persId)
{
    try {
        SqlExec(transdlg, QStringLiteral("delete from tblpersimg where persid = :pid"), {{"pid", persId}});
        return true;
    } catch (const EDatabaseError& e) {
        ShowWarning(QStringLiteral("Löschen gescheitert"));
        DebugTrace(QStringLiteral("DeletePhoto|%"), e.message());
        return false;
    }
}

void TPersonEditor::renumber(const QString& persId, int keyType)
{
    struct Row {
        QString keynr;
        int state;
        int validnr;
        int order;
    };
    QList<Row> rows;
    for (const auto& row : SqlQuery(transdlg, QStringLiteral("select keynr, keystate, validnr from tblkey where persid = :pid and keytype = :ktyp"),
                                    {{"pid", persId}, {"ktyp", keyType}}))
        rows.append({row[QStringLiteral("keynr")].AsString(), row[QStringLiteral("keystate")].AsInteger(),
                     row[QStringLiteral("validnr")].AsInteger(), int(rows.size())});
    // Keys that were valid keep their order; a key that became valid again comes after them.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        const int ka = a.validnr > 0 ? a.validnr : INT_MAX;
        const int kb = b.validnr > 0 ? b.validnr : INT_MAX;
        return ka < kb;
    });
    int next = 0;
    for (const Row& row : std::as_const(rows))
        SqlExec(transdlg, QStringLiteral("update tblkey set validnr = :nr where keynr = :key"),
                {{"nr", row.state == KeyStateValid ? ++next : 0}, {"key", row.keynr}});
}

void TPersonEditor::removeSecondCodeFunctions(const QString& persId)
{
    // A group's functions for codes are needed while any member holds a second code.
    for (const QString& group : groupsOf(persId))
        RemoveGroupCodeFunctions(group, transdlg);
    if (maxValue(SqlQuery(transdlg, QStringLiteral("select max(validnr) as maxvalid from tblkey where persid = :pid"), {{"pid", persId}}), 0) < 2)
        SqlExec(transdlg, QStringLiteral("delete from tblgatepersfunc where persid = :pgid and reltype = :rel and keyval >= :one"),
                {{"pgid", persId}, {"rel", KtcRelPerson}, {"one", 1}});
}

void TPersonEditor::ScheduleKeyTableForPerson(const QString& persId)
{
    try {
        scheduleKeyTable(persId);
    } catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("ScheduleKeyTableForPerson|%"), e.message());
    }
}

void TPersonEditor::scheduleKeyTable(const QString& persId)
{
    const bool useArea = GetDefaultBool(QStringLiteral("UseArea"), false);
    const QString sql = useArea ? QStringLiteral("select distinct zelid from tblareagate, tblareapersfunc "
                                                 "where persid = :pid and reltype = :rel and tblareagate.areaid = tblareapersfunc.areaid")
                                : QStringLiteral("select distinct zelid from tblgatepers where persid = :pid and reltype = :rel");
    QStringList controllers;
    auto collect = [&](const QString& id, int rel) {
        for (const auto& row : SqlQuery(transdlg, sql, {{"pid", id}, {"rel", rel}})) {
            const QString zelId = row[QStringLiteral("zelid")].AsString();
            if (!controllers.contains(zelId))
                controllers << zelId;
        }
    };
    collect(persId, KtcRelPerson);
    for (const QString& group : groupsOf(persId))
        collect(group, KtcRelGroup);
    for (const QString& zelId : std::as_const(controllers)) {
        AddTodo(zelId, TodoKeyTable);
        m_touched.insert(zelId);
    }
}

QStringList TPersonEditor::TouchedControllers() const
{
    QStringList list(m_touched.begin(), m_touched.end());
    list.sort();
    return list;
}

} // namespace tav
