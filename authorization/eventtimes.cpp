/*
 * Reads the time-driven functions of the controllers with the time model assigned to each, and
 * changes those assignments. The reads are static and take a transaction number, while Assign and
 * Remove write through transdlg under a savepoint. Both hand their result to changed, which on
 * success queues the controller and remembers it in m_touched. RequeueAfterCommit goes through
 * that set once the transaction has committed, queues each controller again and empties it.
 */
#include "authorization/eventtimes.h"

#include "controllers/todo.h"
#include "foundation/database.h"
#include "foundation/messages.h"

namespace tav {

const QString EventTimeDialogLock = QStringLiteral("Zeit/Ereignis");

QString EventKindCaption(int typeField)
{
    switch (typeField) {
    case EventTimeEntry: return QStringLiteral("Zeitfunktion (Eintritt)");
    case EventTimeExit: return QStringLiteral("Zeitfunktion (Austritt)");
    case EventFunction: return QStringLiteral("Ereignisfunktion");
    case EventTimeInterval: return QStringLiteral("Zeitintervallfunktion");
    default: return QString();
    }
}

bool EventKindTakesModel(int typeField)
{
    return typeField == EventTimeEntry || typeField == EventTimeExit || typeField == EventTimeInterval;
}

QList<TEventTimeRow> TEventTimeEditor::Rows(int transaction)
{
    // The left join keeps functions without an assignment, whose rows end up with an empty
    // shiftId. It matches on zelid, functionfield and typefield together, so the same
    // functionfield under two kinds can have two different models.
    const QString sql = QStringList{
        QStringLiteral("select tblzelevents.zelid,tblzelevents.functionname,tblzelevents.functionfield,tblzelevents.keycode,"
                       "tblzelevents.typefield,tblzeleventsshift.shiftid"),
        QStringLiteral("from tblzelevents left join tblzeleventsshift on"),
        QStringLiteral("(tblzelevents.zelid = tblzeleventsshift.zelid"),
        QStringLiteral("and tblzelevents.functionfield = tblzeleventsshift.functionfield"),
        QStringLiteral("and tblzelevents.typefield = tblzeleventsshift.typefield)"),
        QStringLiteral("where tblzelevents.typefield <> :typ"),
        QStringLiteral("order by tblzelevents.zelid,tblzelevents.typefield")}
                            .join(QLatin1Char('\n'));
    QList<TEventTimeRow> rows;
    for (const auto& row : SqlQuery(transaction, sql, {{QStringLiteral("typ"), int(EventHidden)}})) {
        TEventTimeRow r;
        r.zelId = row[QStringLiteral("zelid")].AsString();
        r.functionName = row[QStringLiteral("functionname")].AsString();
        r.functionField = row[QStringLiteral("functionfield")].AsInteger();
        r.keyCode = row[QStringLiteral("keycode")].AsString();
        r.typeField = row[QStringLiteral("typefield")].AsInteger();
        r.shiftId = row[QStringLiteral("shiftid")].AsString();
        // Kinds without a caption are dropped here, so a typefield of 7 is left out although the
        // query lets it through.
        if (!EventKindCaption(r.typeField).isEmpty())
            rows << r;
    }
    return rows;
}

QList<TTimeRange> TEventTimeEditor::ModelRanges(int transaction, const QString& shiftId)
{
    QList<TTimeRange> ranges;
    for (const auto& row : SqlQuery(transaction, QStringLiteral("select * from tbltimezone where shiftid = :shift order by timezoneid"),
                                    {{QStringLiteral("shift"), shiftId}})) {
        // Checked before appending, so a model with 60 rows yields the 51 with the lowest
        // timezoneid.
        if (ranges.size() >= MaxEventBarRanges)
            break;
        TTimeRange r;
        r.id = row[QStringLiteral("timezoneid")].AsInteger();
        r.model = shiftId;
        r.start = row[QStringLiteral("startfield")].AsDateTime();
        r.end = row[QStringLiteral("endfield")].AsDateTime();
        for (int d = 0; d < 7; ++d)
            r.weekdays[std::size_t(d)] = row[QStringLiteral("wd%1").arg(d + 1)].AsBoolean();
        ranges << r;
    }
    return ranges;
}

namespace {
TSqlParams keyParams(const TEventTimeRow& f)
{
    return {{QStringLiteral("zel"), f.zelId}, {QStringLiteral("func"), f.functionField}, {QStringLiteral("typ"), f.typeField}};
}
const QString DeleteAssignment = QStringLiteral(
    "delete from tblzeleventsshift where zelid = :zel and functionfield = :func and typefield = :typ");
} // namespace

bool TEventTimeEditor::Assign(const TEventTimeRow& function, const QString& shiftId)
{
    if (!EventKindTakesModel(function.typeField) || shiftId.isEmpty())
        return false;
    // On an error the previous model is restored with the savepoint.
    return changed(function, RunUnderSavepoint([&] {
                       // The old row goes first so that a new model replaces it; a second row for
                       // the same key would make the join in Rows list the function twice.
                       SqlExec(transdlg, DeleteAssignment, keyParams(function));
                       TSqlParams p = keyParams(function);
                       p << TSqlParam(QStringLiteral("shift"), shiftId);
                       SqlExec(transdlg,
                               QStringLiteral("insert into tblzeleventsshift (zelid,functionfield,typefield,shiftid) "
                                              "values (:zel,:func,:typ,:shift)"),
                               p);
                   }));
}

// A function without a model also counts as changed: the delete matches no row, which is no SQL
// error, and the controller is still queued.
bool TEventTimeEditor::Remove(const TEventTimeRow& function)
{
    return changed(function, RunUnderSavepoint([&] { SqlExec(transdlg, DeleteAssignment, keyParams(function)); }));
}

bool TEventTimeEditor::changed(const TEventTimeRow& function, bool ok)
{
    // The savepoint work has already run as the argument, so a failed write neither queues nor
    // remembers the controller.
    if (ok) {
        m_touched.insert(function.zelId);
        AddTodo(function.zelId, TodoConfiguration);
    }
    return ok;
}

// The set holds a controller once, so three changes on one controller give a single AddTodo here.
// A second call without new changes does nothing.
void TEventTimeEditor::RequeueAfterCommit()
{
    for (const QString& zel : m_touched)
        AddTodo(zel, TodoConfiguration);
    m_touched.clear();
}

} // namespace tav
