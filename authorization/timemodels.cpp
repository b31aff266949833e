/*
 * Edits time models and their time ranges directly in the database, all within transaction
 * transdlg. Each change runs through RunUnderSavepoint, so a failing one is undone alone while the
 * earlier edits of the dialog stay pending. User input comes through the callbacks in m_dialogs,
 * which are called again until the input is valid or the user cancels. CheckClose looks for models
 * without ranges, and FinishDialogTransaction ends the work by committing or rolling back
 * everything and queuing the action for the controllers.
 */
#include "authorization/timemodels.h"

#include "controllers/keytable.h"
#include "controllers/todo.h"
#include "foundation/database.h"
#include "foundation/datehelpers.h"
#include "foundation/defaults.h"
#include "foundation/messages.h"
#include "foundation/translate.h"

#include <algorithm>

namespace tav {

const QString TimeModelDialogLock = QStringLiteral("Zeitmodelle");

namespace {

const QString NoValidName = QStringLiteral("Sie müssen einen gültigen Namen eingeben");
const QString ModelExists = QStringLiteral("Zeitmodel % existiert bereits");
const QString NothingChosen = QStringLiteral("Nichts gewählt");
// Asked before a model that authorizations or time functions use is deleted: the model and the
// list of its users, each line ended by a carriage return.
const QString ModelInUseQuestion =
    QStringLiteral("Das Zeitmodell % wird noch verwendet von:|%Diese Berechtigungen und Zeitfunktionen behalten das "
                   "gelöschte Zeitmodell und gelten zu keiner Zeit mehr, bis ihnen ein anderes Zeitmodell zugewiesen "
                   "ist.||Soll das Zeitmodell trotzdem gelöscht werden?");
// The users the question names at most; the others are counted.
constexpr qsizetype NamedModelUsers = 10;

// The order must match the list :wd1 to :wd7 written out in the insert statements of NewModel and
// NewRange.
QString weekdayColumns()
{
    return QStringLiteral("wd1, wd2, wd3, wd4, wd5, wd6, wd7");
}

// Serves rows of tblshift and of tbltimezone, since both hold the same seven columns. Index 0 of
// the array is column wd1, index 6 is wd7.
TWeekdays readWeekdays(const TQueryResult::Row& row)
{
    TWeekdays days{};
    for (int d = 0; d < 7; ++d)
        days[std::size_t(d)] = row[QStringLiteral("wd%1").arg(d + 1)].AsBoolean();
    return days;
}

// The parameter names wd1 to wd7 fit both the insert statements and weekdayAssignments; the caller
// appends the remaining parameters of its statement.
TSqlParams weekdayParams(const TWeekdays& days)
{
    TSqlParams params;
    for (int d = 0; d < 7; ++d)
        params << TSqlParam(QStringLiteral("wd%1").arg(d + 1), QVariant(TTavQuery::BoolText(days[std::size_t(d)])));
    return params;
}

QString weekdayAssignments()
{
    QStringList parts;
    for (int d = 1; d <= 7; ++d)
        parts << QStringLiteral("wd%1 = :wd%1").arg(d);
    return parts.join(QStringLiteral(", "));
}

// The select passed in must deliver a column called holidayid, whatever table it reads.
QStringList ids(const QString& sql, const TSqlParams& params)
{
    QStringList out;
    for (const auto& row : SqlQuery(transdlg, sql, params))
        out << row[QStringLiteral("holidayid")].AsString();
    return out;
}

// A time of day on day 0, seconds 0, as the rows of tbltimezone hold it.
TDateTime dayZeroTime(TDateTime t)
{
    // Going through minutes drops the date and the seconds: 17:45:30 on any day gives 1065, which
    // is encoded again as 17 and 45.
    const int m = TimeToMinutes(t);
    return EncodeHourMinute(m / 60, m % 60);
}

// This just adds rows. For a model that already has holidays the caller has to delete the old ones
// first, as EditModel does.
void insertShiftHolidays(const QString& model, const QStringList& holidays)
{
    for (const QString& h : holidays)
        SqlExec(transdlg, QStringLiteral("insert into tblshiftholiday (shiftid, holidayid) values (:shift, :holi)"),
                {{QStringLiteral("shift"), model}, {QStringLiteral("holi"), h}});
}

// Deleting first makes the list replace the old one, so an empty list leaves the range without
// holidays. A new range simply has nothing to delete. Call it under a savepoint, or a failing
// insert would leave the list half written.
void replaceRangeHolidays(int rangeId, const QStringList& holidays)
{
    SqlExec(transdlg, QStringLiteral("delete from tbltimezoneholiday where timezoneid = :tz"), {{QStringLiteral("tz"), rangeId}});
    for (const QString& h : holidays)
        SqlExec(transdlg, QStringLiteral("insert into tbltimezoneholiday (timezoneid, holidayid) values (:tz, :holi)"),
                {{QStringLiteral("tz"), rangeId}, {QStringLiteral("holi"), h}});
}

} // namespace

// Runs one change so that it takes effect completely or not at all, and gives true only after the
// savepoint was released. The inner handler undoes a failed change and shows the error; the outer
// one catches an error from setting the savepoint or from the rollback itself. Other exception
// types pass through to the caller. The surrounding transaction is neither committed nor rolled
// back here.
bool RunUnderSavepoint(const std::function<void()>& change)
{
    try {
        TSavepoint sp(transdlg);
        try {
            change();
            sp.Release();
            return true;
        } catch (const EDatabaseError& e) {
            sp.Rollback();
            ShowWarning(QStringLiteral("Fehler %"), e.message());
        }
    } catch (const EDatabaseError& e) {
        ShowWarning(QStringLiteral("Fehler %"), e.message());
    }
    return false;
}

int RangeDeviationFlags(const TWeekdays& modelDays, const QStringList& modelHolidays, const TWeekdays& rangeDays,
                        const QStringList& rangeHolidays, int holiUse, const QStringList& existing)
{
    int flags = 0;
    if (modelDays != rangeDays)
        flags |= DeviationWeekdays;
    // A model has no such setting of its own, so the range is measured against the fixed value
    // that NewRange and EditModel write.
    if (NormalizedHoliUse(holiUse) != HoliUseNotOnHolidays)
        flags |= DeviationHoliUse;
    // Just the holidays in existing count, so an id that is no longer defined makes no deviation.
    // With model {A, B}, range {A} and existing {A} the flag stays off; with existing {A, B} it is
    // set, because B is in one list only.
    for (const QString& h : existing) {
        if (rangeHolidays.contains(h) != modelHolidays.contains(h)) {
            flags |= DeviationHolidays;
            break;
        }
    }
    return flags;
}

// The flags are independent bits, so several texts can follow one another; the trailing blanks of
// the first two separate them. No deviation gives an empty string.
QString DeviationHeader(int flags)
{
    QString text;
    if (flags & DeviationHolidays)
        text += QStringLiteral("Geänderte Feiertage     ");
    if (flags & DeviationHoliUse)
        text += QStringLiteral("Geänderte Gültigkeit der Feiertage     ");
    if (flags & DeviationWeekdays)
        text += QStringLiteral("Geänderte Wochentage");
    return text;
}

TTimeModelEditor::TTimeModelEditor(TTimeModelDialogs dialogs) : m_dialogs(std::move(dialogs)) {}

int TTimeModelEditor::MaxModelCount()
{
    return GetDefaultBool(QStringLiteral("UseMulti"), false) ? MaxTimeModelsMulti : MaxTimeModels;
}

QStringList TimeModelNames(TSqlTarget where)
{
    QStringList names;
    for (const auto& row : SqlQuery(where, QStringLiteral("select shiftid from tblshift order by shiftid")))
        names << row[QStringLiteral("shiftid")].AsString();
    return names;
}

QStringList TTimeModelEditor::Models() const { return TimeModelNames(transdlg); }

// The result is empty when no row has this name, which callers must tell apart from a model
// without holidays.
std::optional<TTimeModel> TTimeModelEditor::Model(const QString& name) const
{
    const TQueryResult r = SqlQuery(transdlg, QStringLiteral("select * from tblshift where shiftid = :shift"),
                                    {{QStringLiteral("shift"), name}});
    if (r.IsEmpty())
        return std::nullopt;
    TTimeModel m;
    m.name = name;
    m.weekdays = readWeekdays(r.First());
    m.holidays = ids(QStringLiteral("select holidayid from tblshiftholiday where shiftid = :shift order by holidayid"),
                     {{QStringLiteral("shift"), name}});
    return m;
}

QStringList TTimeModelEditor::HolidayIds() const
{
    return ids(QStringLiteral("select holidayid from tblholiday order by holidayid"), {});
}

QList<TTimeRange> TTimeModelEditor::Ranges(const QString& model) const
{
    QList<TTimeRange> ranges;
    const std::optional<TTimeModel> m = Model(model);
    // An unknown model gives the same empty list as a model without ranges.
    if (!m)
        return ranges;
    const QStringList existing = HolidayIds();
    for (const auto& row : SqlQuery(transdlg, QStringLiteral("select * from tbltimezone where shiftid = :shift order by timezoneid"),
                                    {{QStringLiteral("shift"), model}})) {
        TTimeRange r;
        r.id = row[QStringLiteral("timezoneid")].AsInteger();
        r.model = model;
        r.start = row[QStringLiteral("startfield")].AsDateTime();
        r.end = row[QStringLiteral("endfield")].AsDateTime();
        r.weekdays = readWeekdays(row);
        r.holiUse = NormalizedHoliUse(row[QStringLiteral("holiuse")].AsInteger());
        ranges << r;
    }
    // The flags are not stored but worked out afresh on each read from the current model, so they
    // follow later changes to the model, its ranges or the list of holidays.
    for (TTimeRange& r : ranges) {
        r.holidays = ids(QStringLiteral("select holidayid from tbltimezoneholiday where timezoneid = :tz order by holidayid"),
                         {{QStringLiteral("tz"), r.id}});
        r.flags = RangeDeviationFlags(m->weekdays, m->holidays, r.weekdays, r.holidays, r.holiUse, existing);
    }
    return ranges;
}

bool TTimeModelEditor::NameTaken(const QString& name, const QString& own) const
{
    for (const QString& other : Models()) {
        // The model's own name is skipped by exact comparison, other names are compared without
        // regard to case. So "Nacht" may be renamed to "NACHT", but a second model cannot be
        // called "nacht".
        if (other != own && other.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Asks for name, weekdays and holidays until the name is usable; false means the user cancelled.
// The callback changes m in place, so after a message the dialog opens again with what was
// entered. A null own marks a new model.
bool TTimeModelEditor::askName(TTimeModel& m, const QString& own)
{
    for (;;) {
        // A callback that is not set acts like a cancel.
        if (!m_dialogs.editName || !m_dialogs.editName(m.weekdays, m.holidays, m.name))
            return false;
        // Cut before the checks, so that two long names differing only beyond the limit are
        // recognised as the same.
        m.name = m.name.left(MaxTimeModelNameLength);
        // An unchanged name is accepted without further checks, so weekdays and holidays can be
        // edited alone.
        if (!own.isNull() && m.name == own)
            return true;
        if (m.name.trimmed().isEmpty())
            ShowInfo(NoValidName);
        else if (NameTaken(m.name, own))
            ShowInfo(ModelExists, m.name);
        else
            return true;
    }
}

QString TTimeModelEditor::NewModel()
{
    // This handler covers the reads made while counting models and checking names, which happen
    // outside the savepoint.
    try {
        const int max = MaxModelCount();
        if (Models().size() >= max) {
            ShowInfo(QStringLiteral("Es können nicht mehr als % Zeitmodelle angelegt werden"), QString::number(max));
            return QString();
        }
        TTimeModel m;
        // The dialog for a new model starts with all seven weekdays set and no holidays.
        m.weekdays.fill(true);
        if (!askName(m, QString()))
            return QString();
        const bool ok = RunUnderSavepoint([&] {
            TSqlParams params = weekdayParams(m.weekdays);
            params << TSqlParam(QStringLiteral("shift"), m.name);
            SqlExec(transdlg,
                    QStringLiteral("insert into tblshift (shiftid, %1) values (:shift, :wd1, :wd2, :wd3, :wd4, :wd5, :wd6, :wd7)")
                        .arg(weekdayColumns()),
                    params);
            insertShiftHolidays(m.name, m.holidays);
        });
        // A null string means that nothing was created, be it through the limit, a cancel or an
        // error.
        return ok ? m.name : QString();
    } catch (const EDatabaseError& e) {
        ShowWarning(QStringLiteral("Fehler %"), e.message());
        return QString();
    }
}

// Returns the name the model bears afterwards: the new one once the change succeeded, otherwise
// the old one. The caller can use it to select the model again.
QString TTimeModelEditor::EditModel(const QString& name)
{
    try {
        std::optional<TTimeModel> found = Model(name);
        if (!found) {
            ShowInfo(QStringLiteral("Zeitmodell nicht gefunden"));
            return name;
        }
        TTimeModel m = *found;
        if (!askName(m, name))
            return name;
        const bool ok = RunUnderSavepoint([&] {
            const TSqlParams rename{{QStringLiteral("newshift"), m.name}, {QStringLiteral("oldshift"), name}};
            if (m.name != name) {
                // The name itself is the key, so the rename has to reach the authorizations, time
                // functions, ranges and holidays as well as the model. One savepoint holds them
                // all together; otherwise an error midway would leave users pointing to a name
                // without a model.
                for (const char* table : {"tblzeleventsshift", "tblgatepersshift", "tblareapersshift", "tbltimezone",
                                          "tblshiftholiday", "tblshift"})
                    SqlExec(transdlg,
                            QStringLiteral("update %1 set shiftid = :newshift where shiftid = :oldshift").arg(QLatin1String(table)),
                            rename);
            }
            TSqlParams params = weekdayParams(m.weekdays);
            params << TSqlParam(QStringLiteral("shift"), m.name);
            // From here on the statements look for the new name and therefore must follow the
            // rename.
            SqlExec(transdlg, QStringLiteral("update tblshift set %1 where shiftid = :shift").arg(weekdayAssignments()), params);
            SqlExec(transdlg, QStringLiteral("delete from tblshiftholiday where shiftid = :shift"), {{QStringLiteral("shift"), m.name}});
            insertShiftHolidays(m.name, m.holidays);
        });
        if (!ok)
            return name;
        // Asked once the model itself is changed. Answering no, or an error in the second
        // savepoint, leaves that change in place, and the new name is returned either way.
        if (AskQuestion(QStringLiteral("Sollen auch alle Zeitbereiche für Zeitmodel % geändert werden?"), m.name)) {
            RunUnderSavepoint([&] {
                TSqlParams params = weekdayParams(m.weekdays);
                params << TSqlParam(QStringLiteral("shift"), m.name) << TSqlParam(QStringLiteral("holiuse"), int(HoliUseNotOnHolidays));
                // Takes the model's weekdays and the standard holiday use into all its ranges;
                // with the holidays copied below, their deviation flags become 0. Start and end
                // times are not touched.
                SqlExec(transdlg, QStringLiteral("update tbltimezone set %1, holiuse = :holiuse where shiftid = :shift").arg(weekdayAssignments()),
                        params);
                // Ranges reads in the same transaction and so finds the ranges under the new name
                // before anything is committed.
                for (const TTimeRange& r : Ranges(m.name))
                    replaceRangeHolidays(r.id, m.holidays);
            });
        }
        return m.name;
    } catch (const EDatabaseError& e) {
        ShowWarning(QStringLiteral("Fehler %"), e.message());
        return name;
    }
}

// Builds one translated line per use, in the order areas, gates, time functions. DeleteModel shows
// these lines to the user and takes an empty list as leave to delete without asking.
QStringList TTimeModelEditor::ModelUsers(const QString& name) const
{
    // Compared without regard to letter case, as the key table finds a model by its name.
    const TSqlParams p{{QStringLiteral("shift"), name}};
    const auto kind = [](const TTavField& rel) {
        return TranslateText(rel.AsInteger() == KtcRelGroup ? QStringLiteral("Personengruppe") : QStringLiteral("Person"));
    };
    QStringList users;
    for (const auto& row : SqlQuery(transdlg,
                                    QStringLiteral("select areaid, reltype, persid from tblareapersshift "
                                                   "where upper(shiftid) = upper(:shift) order by areaid, reltype, persid"),
                                    p))
        users << TranslateText(QStringLiteral("Raumzone")) + u' ' + row[QStringLiteral("areaid")].AsString() + QStringLiteral(": ") +
                     kind(row[QStringLiteral("reltype")]) + u' ' + row[QStringLiteral("persid")].AsString();
    for (const auto& row : SqlQuery(transdlg,
                                    QStringLiteral("select zelid, gateid, reltype, persid from tblgatepersshift "
                                                   "where upper(shiftid) = upper(:shift) order by zelid, gateid, reltype, persid"),
                                    p))
        users << TranslateText(QStringLiteral("Steuerung")) + u' ' + row[QStringLiteral("zelid")].AsString() + u' ' +
                     TranslateText(QStringLiteral("Tor")) + u' ' + row[QStringLiteral("gateid")].AsString() + QStringLiteral(": ") +
                     kind(row[QStringLiteral("reltype")]) + u' ' + row[QStringLiteral("persid")].AsString();
    // The left join keeps a time function that has no matching row in tblzelevents; its
    // functionfield then stands in for the missing name.
    for (const auto& row : SqlQuery(transdlg,
                                    QStringLiteral("select s.zelid, e.functionname, s.functionfield from tblzeleventsshift s "
                                                   "left join tblzelevents e on (e.zelid = s.zelid and e.functionfield = "
                                                   "s.functionfield and e.typefield = s.typefield) "
                                                   "where upper(s.shiftid) = upper(:shift) order by s.zelid, s.functionfield"),
                                    p)) {
        const TTavField& function = row[QStringLiteral("functionname")];
        users << TranslateText(QStringLiteral("Steuerung")) + u' ' + row[QStringLiteral("zelid")].AsString() + QStringLiteral(": ") +
                     TranslateText(QStringLiteral("Zeitfunktion")) + u' ' +
                     (function.IsNull() ? row[QStringLiteral("functionfield")].AsString() : function.AsString());
    }
    return users;
}

bool TTimeModelEditor::DeleteModel(const QString& name)
{
    if (name.isEmpty()) {
        ShowInfo(QStringLiteral("Zeitmodell nicht gefunden"));
        return false;
    }
    QStringList users;
    try {
        users = ModelUsers(name);
    } catch (const EDatabaseError& e) {
        ShowWarning(QStringLiteral("Fehler %"), e.message());
        return false; // who uses the model is not known: nothing is deleted unasked
    }
    if (!users.isEmpty()) {
        QString list;
        // With 12 users this lists ten, and the line added below counts the other 2.
        for (qsizetype i = 0; i < std::min<qsizetype>(users.size(), NamedModelUsers); ++i)
            list += users[i] + QChar(13);
        if (users.size() > NamedModelUsers)
            list += ExpandMessage(QStringLiteral("... und % weitere"), QString::number(users.size() - NamedModelUsers), false) +
                    QChar(13);
        // The bar separates the values for the two placeholders of the question: the name and the
        // list of users.
        if (!AskQuestion(ModelInUseQuestion, name + u'|' + list))
            return false;
    }
    // The authorizations keep the name of the model: the key table gives a name without its
    // model no access at all, so deleting a model never widens anyone's access. They are
    // open again only when a model is chosen for them (or one of that name is made again).
    return RunUnderSavepoint([&] {
        const TSqlParams p{{QStringLiteral("shift"), name}};
        // The ranges' holidays are found through tbltimezone, so they must go before the ranges
        // do. In the reverse order the subselect would find nothing and the rows would remain.
        SqlExec(transdlg,
                QStringLiteral("delete from tbltimezoneholiday where timezoneid in "
                               "(select timezoneid from tbltimezone where shiftid = :shift)"),
                p);
        SqlExec(transdlg, QStringLiteral("delete from tbltimezone where shiftid = :shift"), p);
        SqlExec(transdlg, QStringLiteral("delete from tblshiftholiday where shiftid = :shift"), p);
        SqlExec(transdlg, QStringLiteral("delete from tblshift where shiftid = :shift"), p);
    });
}

// Returns the id of the new range, or no value if the model is missing, the user cancels or the
// insert fails. Id 0 is valid, so test for a value and not for non-zero.
std::optional<int> TTimeModelEditor::NewRange(const QString& model)
{
    try {
        const std::optional<TTimeModel> m = model.isEmpty() ? std::nullopt : Model(model);
        if (!m) {
            ShowInfo(QStringLiteral("Zeitmodell nicht gefunden"));
            return std::nullopt;
        }
        TDateTime start, end;
        if (!m_dialogs.inputSpan || !m_dialogs.inputSpan(start, end))
            return std::nullopt;
        int id = 0;
        const bool ok = RunUnderSavepoint([&] {
            const TQueryResult r = SqlQuery(transdlg, QStringLiteral("select max(timezoneid) as top from tbltimezone"));
            const TTavField& top = r.First()[QStringLiteral("top")];
            // The highest id in the whole table counts, not just that of this model: 41 gives 42.
            // On an empty table max is null and numbering starts at 0.
            id = top.IsNull() ? 0 : top.AsInteger() + 1;
            // A new range takes over the model's weekdays, holidays and standard holiday use, so
            // it starts without deviations.
            TSqlParams params = weekdayParams(m->weekdays);
            params << TSqlParam(QStringLiteral("tz"), id) << TSqlParam(QStringLiteral("shift"), model)
                   << TSqlParam(QStringLiteral("st"), dayZeroTime(start)) << TSqlParam(QStringLiteral("en"), dayZeroTime(end))
                   << TSqlParam(QStringLiteral("holiuse"), int(HoliUseNotOnHolidays));
            SqlExec(transdlg,
                    QStringLiteral("insert into tbltimezone (timezoneid, shiftid, startfield, endfield, %1, holiuse) values "
                                   "(:tz, :shift, :st, :en, :wd1, :wd2, :wd3, :wd4, :wd5, :wd6, :wd7, :holiuse)")
                        .arg(weekdayColumns()),
                    params);
            replaceRangeHolidays(id, m->holidays);
        });
        if (!ok)
            return std::nullopt;
        return id;
    } catch (const EDatabaseError& e) {
        ShowWarning(QStringLiteral("Fehler %"), e.message());
        return std::nullopt;
    }
}

bool TTimeModelEditor::editAndCheckRange(TTimeRange& r)
{
    for (;;) {
        if (!m_dialogs.editRange || !m_dialogs.editRange(r.weekdays, r.holidays, r.start, r.end, r.holiUse))
            return false;
        // A time of day is a fraction of a day, from 0 up to but not including 1: 0.5 is 12:00,
        // while 1.0 would already be the next day. The order of start and end is not checked,
        // since a range may run over midnight.
        if (r.start.value() < 0 || r.start.value() >= 1)
            ShowInfo(QStringLiteral("falsche Startzeit"));
        else if (r.end.value() < 0 || r.end.value() >= 1)
            ShowInfo(QStringLiteral("falsche Endzeit"));
        else
            return true;
    }
}

bool TTimeModelEditor::EditRange(const QString& model, std::optional<int> rangeId)
{
    if (!rangeId) {
        ShowInfo(NothingChosen);
        return false;
    }
    try {
        TTimeRange range;
        bool found = false;
        // Searching just the ranges of the given model means that an id belonging to another model
        // counts as nothing chosen.
        for (const TTimeRange& r : Ranges(model)) {
            if (r.id == *rangeId) {
                range = r;
                found = true;
            }
        }
        if (!found) {
            ShowInfo(NothingChosen);
            return false;
        }
        if (!editAndCheckRange(range))
            return false;
        return RunUnderSavepoint([&] {
            TSqlParams params = weekdayParams(range.weekdays);
            // Times are reduced to hour and minute on day 0 here as well, so edited rows have the
            // same form as new ones.
            params << TSqlParam(QStringLiteral("tz"), range.id) << TSqlParam(QStringLiteral("st"), dayZeroTime(range.start))
                   << TSqlParam(QStringLiteral("en"), dayZeroTime(range.end))
                   << TSqlParam(QStringLiteral("holiuse"), NormalizedHoliUse(range.holiUse));
            SqlExec(transdlg,
                    QStringLiteral("update tbltimezone set %1, startfield = :st, endfield = :en, holiuse = :holiuse "
                                   "where timezoneid = :tz")
                        .arg(weekdayAssignments()),
                    params);
            replaceRangeHolidays(range.id, range.holidays);
        });
    } catch (const EDatabaseError& e) {
        ShowWarning(QStringLiteral("Fehler %"), e.message());
        return false;
    }
}

bool TTimeModelEditor::DeleteRange(std::optional<int> rangeId)
{
    if (!rangeId) {
        ShowInfo(NothingChosen);
        return false;
    }
    return RunUnderSavepoint([&] {
        // The holiday rows go first, and the savepoint keeps both deletions together.
        SqlExec(transdlg, QStringLiteral("delete from tbltimezoneholiday where timezoneid = :tz"), {{QStringLiteral("tz"), *rangeId}});
        SqlExec(transdlg, QStringLiteral("delete from tbltimezone where timezoneid = :tz"), {{QStringLiteral("tz"), *rangeId}});
    });
}

bool TTimeModelEditor::CheckClose()
{
    try {
        QString names;
        // The left join returns a model without ranges once, with a null timezoneid; a model with
        // three ranges comes three times and is never null.
        for (const auto& row : SqlQuery(transdlg, QStringLiteral("select tblshift.shiftid, tbltimezone.timezoneid from tblshift left join "
                                                                 "tbltimezone on(tblshift.shiftid = tbltimezone.shiftid) order by shiftid"))) {
            if (row[QStringLiteral("timezoneid")].IsNull())
                names += row[QStringLiteral("shiftid")].AsString() + QChar(13);
        }
        if (names.isEmpty())
            return true;
        ShowWarning(QStringLiteral("Folgende Zeitmodelle haben keine Zeitbereiche:|%Löschen Sie die Zeitmodelle oder ergänzen Sie "
                                   "die fehlenden Zeitbereiche."),
                    names);
        // The changes stay pending: this neither commits nor rolls back, so the user can still add
        // ranges or delete the models named.
        return false;
    } catch (const EDatabaseError& e) {
        ShowWarning(QStringLiteral("Fehler %"), e.message());
        return false;
    }
}

// Ends the dialog's transaction. True means the data was committed; false covers a cancel as well
// as a missing database or a failed commit.
bool FinishDialogTransaction(bool ok, int action)
{
    if (!ClientDatabase)
        return false;
    if (!ok) {
        if (ClientDatabase->InTransaction(transdlg))
            ClientDatabase->Rollback(transdlg);
        return false;
    }
    const bool queued = AddTodoForAllControllers(action);
    if (ClientDatabase->InTransaction(transdlg))
        ClientDatabase->Commit(transdlg);
    // A transaction still open after Commit shows that the commit did not go through, so the data
    // is rolled back and failure is reported.
    if (ClientDatabase->InTransaction(transdlg)) {
        ClientDatabase->Rollback(transdlg);
        return false;
    }
    // The rows queued above were committed before the data they stand for. A failure already
    // warned about is not warned about twice.
    AddTodoForAllControllers(action, queued);
    return true;
}

} // namespace tav
