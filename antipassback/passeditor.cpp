/*
 * Holds the edit rules for access passes as SQL on one shared client database, and pushes the
 * result to a Windows-style service. Begin opens or adopts the transaction and derives the
 * configuration type, which later decides which lines and members are offered. The edit methods
 * then write straight to the tables inside that transaction, so each query sees earlier
 * uncommitted edits. Ok ends the work: it checks line directions, builds the configuration from
 * the same transaction, lets deploy stop the service, copy the file and start it again, and
 * finally commits. Errors in most edit methods are shown to the user and reported as a false
 * result.
 */
#include "antipassback/passeditor.h"

#include "antipassback/passconfig.h"
#include "foundation/cmdline.h"
#include "foundation/messages.h"
#include "foundation/platform/registry.h"
#include "foundation/platform/tavdatetime.h"
#include "foundation/servicekeeper.h"
#include "foundation/strhelpers.h"
#include "foundation/translate.h"

#include <QThread>

namespace tav {

// The position in this list is the stored port number minus one, so "X7_1" at index 4 is port 5.
// Reordering or inserting names would change the meaning of ports already saved in tblpassalarm.
const QStringList AlarmOutputNames = {QStringLiteral("X3"),   QStringLiteral("X4"),   QStringLiteral("X5"),
                                      QStringLiteral("X6"),   QStringLiteral("X7_1"), QStringLiteral("X7_2"),
                                      QStringLiteral("X8")};

// A const at namespace scope normally has internal linkage. The extern declarations in the
// included header are what make these texts usable from other sources.
const QString PassExistsText = QStringLiteral("% existiert bereits");
const QString ChooseTypeText = QStringLiteral("Sie müssen den Typ auswählen");
const QString ChooseOutputText = QStringLiteral("Sie müssen einen Ausgang wählen");
const QString PortInUseText = QStringLiteral("Steuerung % Port % wird bereits verwendet");
// Takes six values in this order: controller, line name, the conflicting pass and its direction,
// then the earlier pass and its direction. CheckLineDirections must supply them in the same order.
const QString LineConflictText = QStringLiteral("Steurung % Linie %|Konflikt zwischen % % und % % ");
const QString CannotStopText = QStringLiteral("Kann AntipassbackService nicht stoppen.|%");
const QString StopTimeoutText = QStringLiteral("Der Dienst wurde nicht rechtzeitig beendet.");
const QString CopyFailedText = QStringLiteral("Kopieren der Konfigurationdatei fehlgeschlagen.");
const QString CannotStartText = QStringLiteral("Kann AntipassbackService nicht starten.|%");

namespace {
const QString AntipassbackType = QStringLiteral("Antipassback");
// Fixed wait after the stop request, before the first status poll. Together with 60 polls of 500
// ms it bounds the waiting at about 35 seconds, plus the time the status calls themselves take.
constexpr int StopWaitMs = 5000;
constexpr int StatusAskMs = 500;
constexpr int StatusAsks = 60;
constexpr int ServiceRunning = 0;
constexpr int ServiceStopped = 1;

// A version part as the firmware test reads it: an unsigned 16-bit number, -1 when not a number.
quint16 versionPart(const QString& text)
{
    bool ok = false;
    // The cast wraps modulo 65536, so the -1 for unreadable text becomes 65535 and compares as a
    // very high version, not a low one.
    const int n = text.trimmed().toInt(&ok);
    return quint16(ok ? n : -1);
}

QString directionName(int direction)
{
    switch (direction) {
    case 1: return TranslateText(QStringLiteral("Kommt"));
    case 2: return TranslateText(QStringLiteral("Geht"));
    default: return TranslateText(QStringLiteral("Unbestimmt"));
    }
}

bool isNonNegativeInteger(const QString& text, int& value)
{
    bool ok = false;
    // The out parameter is written even when the check fails: unreadable or empty text gives 0,
    // and a negative number is stored as it is. Callers must look at the result before using the
    // value.
    value = text.trimmed().toInt(&ok);
    return ok && value >= 0;
}

// Adapts the concrete keeper to the interface that Ok and deploy work with, so that a caller can
// pass another implementation through OkContext. It owns its keeper and forwards each call
// unchanged.
class KeeperClient : public IPassServiceKeeper {
public:
    KeeperClient(const QString& host, const tservicekeeper::Options& options) : m_keeper(host, options) {}
    int ServiceStatus(const QString& name) override { return m_keeper.ServiceStatus(name); }
    bool StopService(const QString& name) override { return m_keeper.StopService(name); }
    bool StartService(const QString& name) override { return m_keeper.StartService(name); }
    bool UploadFile(const QString& localFile, const QString& target) override
    {
        return m_keeper.UploadFile(localFile, target);
    }
    QString GetLastError() const override { return m_keeper.GetLastError(); }

private:
    tservicekeeper m_keeper;
};
} // namespace

bool FirmwareSuitable(const QString& version)
{
    // Splits at the first dot only. For "4.37.2" the minor part is "37.2", which is not an
    // integer, so it reads as 65535 and passes the minor test.
    const int dot = version.indexOf(QLatin1Char('.'));
    const quint16 major = dot < 0 ? quint16(-1) : versionPart(version.left(dot));
    const quint16 minor = dot < 0 ? quint16(-1) : versionPart(version.mid(dot + 1));
    // The minor number counts only for majors 4 and 5: "5.10" fails because 10 is below 37, while
    // "6.0" passes on its major alone.
    return major > 5 || (major >= 4 && minor >= 37);
}

QString AlarmOutputName(int port)
{
    // The range test comes first because the list is indexed with port - 1; port 0 or 8 gives an
    // empty name instead of an access outside the list.
    return port >= 1 && port <= AlarmOutputNames.size() ? AlarmOutputNames[port - 1] : QString();
}

int AlarmPortOfOutput(const QString& name)
{
    // indexOf gives -1 for an unknown name, so adding one yields 0, which CheckAlarmPort refuses
    // as a port. The comparison is case-sensitive.
    return int(AlarmOutputNames.indexOf(name)) + 1;
}

int NextLineDirection(int direction)
{
    // Cycles 0, 1, 2 and back to 0. Expects a value already in 0..2, which LineTree guarantees for
    // the lines it returns.
    return (direction + 1) % 3;
}

QString PassTypeName(int type)
{
    // Type 2 has a name for passes already stored with it, although CheckNewPass accepts only 1
    // and 3 for new ones.
    switch (type) {
    case 1: return TranslateText(QStringLiteral("Antipassback"));
    case 2: return TranslateText(QStringLiteral("zeitgesteuertes Antipassback"));
    case 3: return TranslateText(QStringLiteral("Kontingent"));
    default: return TranslateText(QStringLiteral("unbestimmt"));
    }
}

QString TPassMember::key() const
{
    // The prefix keeps a person and a group with the same id apart; id "12" becomes "P12" or
    // "G12".
    return (type == PassGroupType ? QStringLiteral("G") : QStringLiteral("P")) + id;
}

QString PassMemberName(const QString& firstName, const QString& lastName)
{
    // Only the first name is trimmed, so a first name of blanks counts as missing, and " hans"
    // with "Meier" gives "H. Meier".
    const QString first = firstName.trimmed();
    if (first.isEmpty())
        return lastName;
    return first.left(1).toUpper() + QStringLiteral(". ") + lastName;
}

std::unique_ptr<IPassServiceKeeper> MakePassServiceKeeper(const QString& host, const tservicekeeper::Options& options)
{
    return std::make_unique<KeeperClient>(host, options);
}

TSvcList::TSvcList()
{
    TRegistry reg(RegistryRoot::LocalMachine);
    // The services are subkeys of this key, one per service. If the root cannot be opened the list
    // stays empty, and ServiceName then falls back to its default.
    const QString root = GetSysValue(QStringLiteral("$LanguageKey")) + QStringLiteral("\\Services");
    if (!reg.openKeyReadOnly(root))
        return;
    const QStringList names = reg.getKeyNames();
    for (const QString& name : names) {
        TRegistry svc(RegistryRoot::LocalMachine);
        if (!svc.openKeyReadOnly(root + QLatin1Char('\\') + name))
            continue;
        TSvcDesc desc;
        desc.Name = name;
        svc.readString(QStringLiteral("ConfigFile"), desc.ConfigFile);
        svc.readString(QStringLiteral("Type"), desc.Type);
        // The base string list and m_descs grow together, so an index into one fits the other. A
        // subkey that cannot be opened is left out of both.
        append(name);
        m_descs.append(desc);
    }
}

const TSvcDesc* TSvcList::FindByType(const QString& type) const
{
    // Returns the first match in registry order. The pointer refers into m_descs and is valid only
    // while this list lives and is not changed.
    for (const TSvcDesc& d : m_descs)
        if (d.Type.compare(type, Qt::CaseInsensitive) == 0)
            return &d;
    return nullptr;
}

TPassEditor::TPassEditor(int transaction) : m_transaction(transaction) {}

void TPassEditor::Begin()
{
    // The start-up may have left the transaction running; the form takes it over.
    if (!ClientDatabase->InTransaction(m_transaction))
        ClientDatabase->StartTransaction(m_transaction);
    // Free places are reset to the full number for every pass, so occupied() reads 0 at the start.
    // The update runs inside the transaction, so a rollback restores the former values.
    SqlExec(m_transaction, QStringLiteral("update tblpass set actual=accesscount"));
    DerivePassType();
}

bool TPassEditor::Commit()
{
    try {
        // A failed commit is shown and reported but not rolled back here; Rollback is a separate
        // call that the caller makes.
        ClientDatabase->Commit(m_transaction);
        return true;
    } catch (const EDatabaseError& e) {
        ShowWarning(QStringLiteral("%"), e.message());
        return false;
    }
}

void TPassEditor::Rollback()
{
    // Does nothing without a database object or without a running transaction, so it can be called
    // after a successful Commit.
    if (ClientDatabase && ClientDatabase->InTransaction(m_transaction))
        ClientDatabase->Rollback(m_transaction);
}

int TPassEditor::DerivePassType()
{
    const TQueryResult rows = SqlQuery(m_transaction, QStringLiteral("select distinct passtype from tblpass"));
    // Only a single distinct type counts. No passes at all, or a mixture such as 1 and 3, gives 0,
    // and SetPassType also turns a stored type outside 0..3 into 0.
    SetPassType(rows.Count() == 1 ? rows.First()[QStringLiteral("passtype")].AsInteger() : 0);
    return m_type;
}

QStringList TPassEditor::Passes() const
{
    QStringList out;
    for (const auto& row : SqlQuery(m_transaction, QStringLiteral("select * from tblpass order by passid")))
        out << row[QStringLiteral("passid")].AsString();
    return out;
}

TContingentValues TPassEditor::Contingent(const QString& pass) const
{
    // Expects the id of a stored pass, since the first row is read without testing for an empty
    // result.
    const TQueryResult rows = SqlQuery(m_transaction,
                                       QStringLiteral("select passtype,accesscount,actual from tblpass where passid = :pass"),
                                       {{QStringLiteral("pass"), pass}});
    TContingentValues v;
    v.accessCount = rows.First()[QStringLiteral("accesscount")].AsInteger();
    v.actual = rows.First()[QStringLiteral("actual")].AsInteger();
    return v;
}

void TPassEditor::SetTotal(const QString& pass, int total)
{
    try {
        // Changes only the total, not the free places. With accesscount 10 and actual 7, raising
        // the total to 12 makes occupied() rise from 3 to 5 until SetOccupied stores a new value.
        SqlExec(m_transaction, QStringLiteral("update tblpass set accesscount = :cnt where passid = :pass"),
                {{QStringLiteral("cnt"), total}, {QStringLiteral("pass"), pass}});
    } catch (const EDatabaseError&) {
        // The value stays as it was; the edit shows it again on the next selection.
    }
}

void TPassEditor::SetOccupied(const QString& pass, int total, int occupied)
{
    try {
        // The table holds free places, not occupied ones: total 10 with 3 occupied stores 7. The
        // total comes from the caller and must equal the stored accesscount, or Contingent reports
        // a different occupied number.
        SqlExec(m_transaction, QStringLiteral("update tblpass set actual = :cnt where passid = :pass"),
                {{QStringLiteral("cnt"), total - occupied}, {QStringLiteral("pass"), pass}});
    } catch (const EDatabaseError&) {
    }
}

void TPassEditor::SetUseStartValues(bool use)
{
    // Acts on every pass at once and overwrites occupied values entered earlier: either all places
    // become free again or actual becomes -1.
    SqlExec(m_transaction, use ? QStringLiteral("update tblpass set actual = accesscount")
                               : QStringLiteral("update tblpass set actual = -1"));
}

QList<TPassController> TPassEditor::LineTree(const QString& pass) const
{
    QList<TPassController> out;
    // The pass id stands in the join condition, not in a where clause, so lines this pass does not
    // hold still appear, with a null event. The order by zelid is also needed: the loop below
    // groups rows by comparing them with the last controller only.
    const TQueryResult rows = SqlQuery(
        m_transaction,
        QStringLiteral("select distinct tblline.zelid,tblline.lineno,linename,version,passid,tblpassline.event from tblline "
                       "left join tblzel on (tblline.zelid = tblzel.zelid) "
                       "left join tblpassline on (tblline.zelid = tblpassline.zelid and tblline.lineno = tblpassline.lineno "
                       "and tblpassline.passid = :pass) order by tblline.zelid,lineno"),
        {{QStringLiteral("pass"), pass}});
    for (const auto& row : rows) {
        const QString zel = row[QStringLiteral("zelid")].AsString();
        // A new controller starts when the id changes. It is added before its firmware is
        // considered, so an unsuitable one still shows up in the tree, just without lines.
        if (out.isEmpty() || out.last().zelId != zel) {
            TPassController c;
            c.zelId = zel;
            c.suitable = FirmwareSuitable(row[QStringLiteral("version")].AsString());
            out.append(c);
        }
        // The reference points into the list and is used only until the next row; appending a
        // controller may move the elements.
        TPassController& c = out.last();
        if (!c.suitable)
            continue;
        TPassLine line;
        line.lineNo = row[QStringLiteral("lineno")].AsInteger();
        line.name = row[QStringLiteral("linename")].AsString();
        // A null event means the line is not in this pass and reads as 0, as does a stored value
        // outside 0..2. Later code can therefore rely on the range.
        line.direction = row[QStringLiteral("event")].IsNull() ? 0 : row[QStringLiteral("event")].AsInteger();
        if (line.direction < 0 || line.direction > 2)
            line.direction = 0;
        // Outside contingents a line belongs to at most one pass.
        if (line.direction == 0 && m_type != 3 &&
            !SqlQuery(m_transaction, QStringLiteral("select passid from tblpassline where zelid = :zel and lineno = :line"),
                      {{QStringLiteral("zel"), zel}, {QStringLiteral("line"), line.lineNo}})
                 .IsEmpty())
            continue;
        c.lines.append(line);
    }
    return out;
}

bool TPassEditor::StoreDirection(const QString& pass, const QString& zelId, int lineNo, int direction)
{
    // Two parameter sets are needed because the update has no pass condition: it addresses the
    // line in all passes, while select and delete address it in this pass alone.
    const TSqlParams key{{QStringLiteral("pass"), pass}, {QStringLiteral("zel"), zelId}, {QStringLiteral("line"), lineNo}};
    const TSqlParams update{{QStringLiteral("evt"), direction}, {QStringLiteral("zel"), zelId}, {QStringLiteral("line"), lineNo}};
    const QString updateSql = QStringLiteral("update tblpassline set event = :evt where zelid = :zel and lineno = :line");
    try {
        const bool exists =
            !SqlQuery(m_transaction,
                      QStringLiteral("select passid from tblpassline where passid = :pass and zelid = :zel and lineno = :line"), key)
                 .IsEmpty();
        // Direction 0 removes the line from this pass only. If there was no row, nothing is
        // written and the call still succeeds.
        if (exists && direction == 0) {
            SqlExec(m_transaction, QStringLiteral("delete from tblpassline where passid = :pass and zelid = :zel and lineno = :line"),
                    key);
        } else if (direction != 0) {
            if (!exists)
                SqlExec(m_transaction, QStringLiteral("insert into tblpassline values(:zel,:line,:pass,:state,:nul)"),
                        {{QStringLiteral("zel"), zelId},
                         {QStringLiteral("line"), lineNo},
                         {QStringLiteral("pass"), pass},
                         {QStringLiteral("state"), direction},
                         {QStringLiteral("nul"), 0}});
            // One line has the same direction in every pass that holds it.
            SqlExec(m_transaction, updateSql, update);
        }
        return true;
    } catch (const EDatabaseError& e) {
        ShowInfo(QStringLiteral("%"), e.message());
        return false;
    }
}

int TPassEditor::CycleDirection(const QString& pass, const QString& zelId, int lineNo, int direction)
{
    const int next = NextLineDirection(direction);
    // On a database error the old direction is returned, so the caller can display the result
    // directly without it differing from the table.
    return StoreDirection(pass, zelId, lineNo, next) ? next : direction;
}

namespace {
// Persons before groups, each in the German order of their ids (the engine orders by bytes).
void sortMembers(QList<TPassMember>& members)
{
    std::stable_sort(members.begin(), members.end(), [](const TPassMember& a, const TPassMember& b) {
        // The type decides first, and the ids are compared only within one type; this keeps the
        // ordering consistent, as the sort requires.
        if (a.type != b.type)
            return a.type == PassPersonType;
        return GermanLess(a.id, b.id);
    });
}
} // namespace

QList<TPassMember> TPassEditor::Assigned(const QString& pass) const
{
    QList<TPassMember> out;
    // The left join keeps groups, which share tblpasspers with persons and need no match in
    // tblperson.
    for (const auto& row :
         SqlQuery(m_transaction,
                  QStringLiteral("select tblpasspers.persid,typefield,firstname,lastname from tblpasspers left join tblperson "
                                 "on (tblpasspers.persid = tblperson.persid) where passid = :pass"),
                  {{QStringLiteral("pass"), pass}})) {
        TPassMember m;
        m.id = row[QStringLiteral("persid")].AsString();
        // Any type other than group is treated as a person. The name is filled for persons only,
        // because a group id could match a person id in the join.
        m.type = row[QStringLiteral("typefield")].AsInteger() == PassGroupType ? PassGroupType : PassPersonType;
        if (m.type == PassPersonType)
            m.name = PassMemberName(row[QStringLiteral("firstname")].AsString(), row[QStringLiteral("lastname")].AsString());
        out.append(m);
    }
    sortMembers(out);
    return out;
}

QList<TPassMember> TPassEditor::Available(const QString& pass) const
{
    QList<TPassMember> out;
    const auto assignedElsewhere = [&](const QString& id, int type) {
        // Asks about all passes without excluding the current one. That is enough because offered
        // has already rejected members of the current pass.
        return !SqlQuery(m_transaction, QStringLiteral("select passid from tblpasspers where persid = :pers and typefield = :rel"),
                         {{QStringLiteral("pers"), id}, {QStringLiteral("rel"), type}})
                    .IsEmpty();
    };
    const auto offered = [&](const TQueryResult::Row& row, const QString& id, int type) {
        // The join is limited to the current pass, so a non-null passid means the member is
        // already in it.
        if (!row[QStringLiteral("passid")].IsNull())
            return false;
        // In a contingent configuration a person or group belongs to at most one pass.
        return m_type != 3 || !assignedElsewhere(id, type);
    };
    // The type belongs in the join condition: without it, a group assigned under the same id would
    // make the person look assigned.
    for (const auto& row :
         SqlQuery(m_transaction,
                  QStringLiteral("select tblperson.persid,firstname,lastname,passid from tblperson left join tblpasspers on "
                                 "(tblperson.persid = tblpasspers.persid and tblpasspers.typefield = :rel and "
                                 "tblpasspers.passid=:pass) order by persid"),
                  {{QStringLiteral("rel"), PassPersonType}, {QStringLiteral("pass"), pass}})) {
        const QString id = row[QStringLiteral("persid")].AsString();
        if (offered(row, id, PassPersonType))
            out.append({id, PassMemberName(row[QStringLiteral("firstname")].AsString(), row[QStringLiteral("lastname")].AsString()),
                        PassPersonType});
    }
    for (const auto& row :
         SqlQuery(m_transaction,
                  QStringLiteral("select pgroupid,passid from tblpgroup left join tblpasspers on (tblpgroup.pgroupid = "
                                 "tblpasspers.persid and tblpasspers.typefield = :rel and tblpasspers.passid=:pass) "
                                 "order by pgroupid"),
                  {{QStringLiteral("rel"), PassGroupType}, {QStringLiteral("pass"), pass}})) {
        const QString id = row[QStringLiteral("pgroupid")].AsString();
        if (offered(row, id, PassGroupType))
            out.append({id, QString(), PassGroupType});
    }
    sortMembers(out);
    return out;
}

bool TPassEditor::Assign(const QString& pass, const TPassMember& member)
{
    try {
        // The values are matched by position, so their order must follow the columns of
        // tblpasspers. The same holds for the inserts into the other pass tables.
        SqlExec(m_transaction, QStringLiteral("insert into tblpasspers values(:pass,:pers,:rel,:evt,:stamp)"),
                {{QStringLiteral("pass"), pass},
                 {QStringLiteral("pers"), member.id},
                 {QStringLiteral("rel"), member.type},
                 {QStringLiteral("evt"), 0},
                 {QStringLiteral("stamp"), TDateTime::now()}});
        return true;
    } catch (const EDatabaseError&) {
        ShowInfo(QStringLiteral("Kann Person % nicht hinzufügen"), member.id);
        return false;
    }
}

bool TPassEditor::Unassign(const QString& pass, const TPassMember& member)
{
    try {
        // Needs the type as well as the id, otherwise removing a person would also remove a group
        // with the same id.
        SqlExec(m_transaction, QStringLiteral("delete from tblpasspers where passid = :pass and persid = :pers and typefield = :rel"),
                {{QStringLiteral("pass"), pass}, {QStringLiteral("pers"), member.id}, {QStringLiteral("rel"), member.type}});
        return true;
    } catch (const EDatabaseError&) {
        ShowInfo(QStringLiteral("Kann Person % nicht entfernen"), member.id);
        return false;
    }
}

TTextRefusal TPassEditor::CheckNewPass(const QString& name, int type)
{
    const QString trimmed = name.trimmed();
    // An empty name returns the same unrefused result as valid input, so the caller has to test
    // for it separately before calling AddPass.
    if (trimmed.isEmpty())
        return {}; // the dialog moves the focus to the name
    const QString field = TranslateText(QStringLiteral("Name"));
    // The first refusal wins: characters, then length, then type. The checks use the trimmed name,
    // whereas AddPass stores the name exactly as it receives it.
    TTextRefusal refusal = NameTextRefusal(trimmed, field);
    if (!refusal.refused())
        refusal = TooLongTextRefusal(trimmed, field, MaxPassNameLength);
    if (!refusal.refused() && type != 1 && type != 3)
        refusal = {ChooseTypeText, {}};
    return refusal;
}

bool TPassEditor::AddPass(const TNewPass& request)
{
    SetPassType(request.type);
    try {
        // Looks for the name first so that a duplicate gets a message naming the pass rather than
        // a database error.
        if (!SqlQuery(m_transaction, QStringLiteral("select passid from tblpass where passid = :pass"),
                      {{QStringLiteral("pass"), request.name}})
                 .IsEmpty()) {
            ShowInfo(PassExistsText, request.name);
            return false;
        }
        // Only a contingent has places; for type 1 the count is ignored and 0 is stored. The same
        // number goes into accesscount and actual, so a new contingent of 20 starts with 20 free
        // and none occupied.
        const int places = request.type == 3 ? request.count : 0;
        SqlExec(m_transaction, QStringLiteral("insert into tblpass values(:pass,:typ,:access,:sync,:actual)"),
                {{QStringLiteral("pass"), request.name},
                 {QStringLiteral("typ"), request.type},
                 {QStringLiteral("access"), places},
                 {QStringLiteral("sync"), TDateTime::now()},
                 {QStringLiteral("actual"), places}});
        return true;
    } catch (const EDatabaseError& e) {
        ShowInfo(QStringLiteral("%"), e.message());
        return false;
    }
}

bool TPassEditor::DeletePass(const QString& pass)
{
    bool ok = true;
    try {
        // Removes the pass together with its lines, members and alarm, so no row is left pointing
        // to a missing pass. The table names are put into the text because SQL parameters cannot
        // stand for names. An error ends the loop at that table.
        for (const char* table : {"tblpass", "tblpassline", "tblpasspers", "tblpassalarm"})
            SqlExec(m_transaction, QStringLiteral("delete from %1 where passid = :passid").arg(QLatin1String(table)),
                    {{QStringLiteral("passid"), pass}});
    } catch (const EDatabaseError& e) {
        ShowInfo(QStringLiteral("Fehler beim Löschen %"), e.message());
        ok = false;
    }
    // Runs after success and failure alike, since deleting can change the type: with passes of
    // type 1, 1 and 3, removing the last leaves a single type and the result goes from 0 to 1.
    DerivePassType();
    return ok;
}

QStringList TPassEditor::ControllerIds() const
{
    QStringList out;
    for (const auto& row : SqlQuery(m_transaction, QStringLiteral("select zelid from tblzel order by zelid")))
        out << row[QStringLiteral("zelid")].AsString();
    return out;
}

std::optional<TAlarmChoice> TPassEditor::Alarm(const QString& pass) const
{
    const TQueryResult rows = SqlQuery(m_transaction, QStringLiteral("select * from tblpassalarm where passid = :pass"),
                                       {{QStringLiteral("pass"), pass}});
    // No row means that the pass has no alarm output, which is different from an alarm whose state
    // is -1.
    if (rows.IsEmpty())
        return std::nullopt;
    const auto row = rows.First();
    return TAlarmChoice{row[QStringLiteral("zelid")].AsString(), row[QStringLiteral("port")].AsInteger(),
                        row[QStringLiteral("alarmstate")].AsInteger()};
}

QString TPassEditor::CheckAlarmPort(const QString& pass, const QString& zelId, int port) const
{
    if (zelId.isEmpty() || port < 1 || port > AlarmOutputNames.size())
        return ChooseOutputText;
    const TQueryResult rows =
        SqlQuery(m_transaction, QStringLiteral("select passid from tblpassalarm where zelid = :zel and port = :port"),
                 {{QStringLiteral("zel"), zelId}, {QStringLiteral("port"), port}});
    // A port is free when nobody uses it or when the only user is this pass, so confirming the
    // dialog unchanged is not refused.
    if (rows.IsEmpty() || (rows.Count() == 1 && rows.First()[QStringLiteral("passid")].AsString() == pass))
        return QString();
    return ExpandMessageArgs(TranslateText(PortInUseText), {zelId, AlarmOutputName(port)}, false);
}

bool TPassEditor::SetAlarm(const QString& pass, const TAlarmChoice& choice)
{
    // Deleting first keeps one alarm row per pass, which Alarm relies on when it reads only the
    // first row.
    if (!DeleteAlarm(pass))
        return false;
    try {
        SqlExec(m_transaction, QStringLiteral("insert into tblpassalarm values (:pass,:zel,:port,:state)"),
                {{QStringLiteral("pass"), pass},
                 {QStringLiteral("zel"), choice.zelId},
                 {QStringLiteral("port"), choice.port},
                 {QStringLiteral("state"), choice.state}});
        return true;
    } catch (const EDatabaseError& e) {
        ShowInfo(QStringLiteral("%"), e.message());
        return false;
    }
}

bool TPassEditor::DeleteAlarm(const QString& pass)
{
    try {
        SqlExec(m_transaction, QStringLiteral("delete from tblpassalarm where passid = :pass"), {{QStringLiteral("pass"), pass}});
        return true;
    } catch (const EDatabaseError& e) {
        ShowInfo(QStringLiteral("%"), e.message());
        return false;
    }
}

bool TPassEditor::CheckLineDirections() const
{
    // The sorting puts all passes of one line next to each other, with equal directions together,
    // so one walk over the rows finds each conflict. Rows with event 0 carry no direction and
    // cannot conflict.
    const TQueryResult rows = SqlQuery(
        m_transaction,
        QStringLiteral("select tblpassline.zelid,tblpassline.lineno,tblpassline.event,tblpassline.passid, tblline.linename "
                       "from tblpassline left join tblline on (tblline.zelid = tblpassline.zelid and tblline.lineno = "
                       "tblpassline.lineno)where tblpassline.event <> 0 order by tblpassline.zelid, tblpassline.lineno, "
                       "tblpassline.event"));
    QString zel, previousPass;
    // No row matches the empty controller with line -1, so the first row opens a group of its own.
    int line = -1, firstDirection = 0;
    for (const auto& row : rows) {
        const QString rowZel = row[QStringLiteral("zelid")].AsString();
        const int rowLine = row[QStringLiteral("lineno")].AsInteger();
        const int direction = row[QStringLiteral("event")].AsInteger();
        const QString pass = row[QStringLiteral("passid")].AsString();
        if (rowZel == zel && rowLine == line) {
            // For one line with A=1, B=1 and C=2, the third row differs and the warning sets C
            // against B. Because of the sorting by event, the row before the first difference has
            // firstDirection, so previousPass fits the direction shown with it.
            if (direction != firstDirection) {
                ShowWarning(QStringLiteral("%"),
                            ExpandMessageArgs(TranslateText(LineConflictText),
                                              {rowZel, row[QStringLiteral("linename")].AsString(), pass,
                                               directionName(direction), previousPass, directionName(firstDirection)},
                                              true));
                return false;
            }
        } else {
            zel = rowZel;
            line = rowLine;
            firstDirection = direction;
        }
        previousPass = pass;
    }
    return true;
}

QString TPassEditor::ServiceName()
{
    const TSvcList services;
    const TSvcDesc* desc = services.FindByType(AntipassbackType);
    // The name is copied into the result before the local list, and with it the descriptor, is
    // destroyed.
    return desc ? desc->Name : AntipassbackServiceName;
}

bool TPassEditor::Ok(const OkContext& context)
{
    if (!AskQuestion(QStringLiteral("Wollen Sie den Antipassback-Dienst mit geänderter Konfiguration neu starten?")))
        return false;
    // The line directions are checked before anything reaches the service: a configuration the
    // form refuses to commit must not run.
    if (!CheckLineDirections())
        return false;
    const QString serviceName = ServiceName();
    int userId = 0;
    // The plant password must be a whole number from 0 upwards and is passed to the configuration
    // as the user id. An empty entry fails here, before any file is written.
    if (!isNonNegativeInteger(context.plantPassword, userId)) {
        ShowInfo(QStringLiteral("Sie müßen ein gültiges Anlagenpasswort eingeben."));
        if (context.focusPassword)
            context.focusPassword();
        return false;
    }
    const auto status = [&](const QString& text) {
        if (context.status)
            context.status(text.isEmpty() ? text : TranslateText(text));
    };
    status(QStringLiteral("Erzeuge Konfiguration.."));
    const QString folder = context.configFolder.isEmpty() ? GetConfigDir() : context.configFolder;
    QString errorText;
    bool built = false;
    try {
        // Reads through the same transaction number, so the configuration contains the edits that
        // are not committed yet. A failure without an exception leaves its reason in errorText; a
        // database error supplies it in the catch.
        built = BuildServiceConfig(m_transaction, folder, userId, context.useStartValues, errorText);
    } catch (const EDatabaseError& e) {
        errorText = e.message();
    }
    if (!built) {
        status(QString());
        ShowWarning(QStringLiteral("%"), errorText);
        return false;
    }
    // Owns the default keeper until the function ends. A keeper from the context stays the
    // caller's property, so only a raw pointer is used for both cases.
    std::unique_ptr<IPassServiceKeeper> own;
    IPassServiceKeeper* keeper = context.keeper;
    if (!keeper) {
        own = MakePassServiceKeeper(QStringLiteral("localhost"));
        keeper = own.get();
    }
    // The copy carries the resolved folder, because deploy must upload from where the file was
    // just built even if the context left the folder empty.
    OkContext local = context;
    local.configFolder = folder;
    deploy(local, *keeper, serviceName);
    status(QString());
    // The commit comes last and does not depend on deploy, which shows its own warnings and
    // returns nothing. The result is therefore false here only when the commit fails.
    return Commit();
}

void TPassEditor::deploy(const OkContext& context, IPassServiceKeeper& keeper, const QString& serviceName)
{
    const auto status = [&](const char* text) {
        if (context.status)
            context.status(TranslateText(QLatin1String(text)));
    };
    const auto sleep = [&](int ms) {
        if (context.sleep)
            context.sleep(ms);
        else
            QThread::msleep(ulong(ms));
    };
    // Only a service reported as running is stopped and waited for. With any other status,
    // including an unknown one, the code goes straight to the upload.
    if (keeper.ServiceStatus(serviceName) == ServiceRunning) {
        status("Stoppe Service..");
        if (!keeper.StopService(serviceName)) {
            ShowWarning(CannotStopText, keeper.GetLastError());
            return;
        }
        sleep(StopWaitMs);
        bool stopped = false;
        for (int ask = 0; ask < StatusAsks && !stopped; ++ask) {
            // The status is asked before each pause, so a service that has already stopped costs
            // no extra wait. Only the explicit stopped value ends the loop; an unknown status
            // keeps polling.
            stopped = keeper.ServiceStatus(serviceName) == ServiceStopped;
            if (!stopped)
                sleep(StatusAskMs);
        }
        if (!stopped) {
            // Uploading now would leave the old configuration running.
            ShowWarning(CannotStopText, TranslateText(StopTimeoutText));
            return;
        }
    }
    status("Schreibe Konfiguration..");
    // The local file carries the default service name, while the target below uses the name found
    // in the registry. The two differ when the service was registered under another name.
    const QString local = context.configFolder + QLatin1Char('/') + ServiceConfigFileName(AntipassbackServiceName);
    const QString target = QStringLiteral("$ALLUSER\\") + GetSysValue(QStringLiteral("$company")) +
                           QStringLiteral("\\AntipassbackService\\") + ServiceConfigFileName(serviceName);
    // After a failed copy the start is skipped, so this call does not start the service with an
    // outdated file.
    if (!keeper.UploadFile(local, target)) {
        ShowWarning(CopyFailedText);
        return;
    }
    status("Starte Service..");
    if (!keeper.StartService(serviceName))
        ShowWarning(CannotStartText, keeper.GetLastError());
}

} // namespace tav
