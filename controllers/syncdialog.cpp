/*
 * Builds the list of work that the synchronisation dialog shows and hands it to
 * RunSynchronisation. Open loads the options and the view from the settings and ends in SetView,
 * which reads the choices and calls Refill. Refill clears the list and picks listController,
 * listNetwork or listAll, which pass their SQL to addRows. A new choice, protocol option or port
 * override goes through Refill as well. The fills share m_transaction, which a ReadScope sets and
 * clears, and Run works on a copy of the rows.
 */
#include "controllers/syncdialog.h"

#include "controllers/netchecks.h"
#include "controllers/protocolfetchsync.h"
#include "controllers/todo.h"
#include "foundation/database.h"
#include "foundation/defaults.h"
#include "foundation/interfaceversions.h"
#include "foundation/locks.h"
#include "foundation/translate.h"
#include "foundation/datehelpers.h"

#include <QScopeGuard>

namespace tav {

namespace {

// The id comes from tbltodo, not tblzel, so a joined row without pending work carries a null id
// and a null actionfield.
const char* const kColumns = "select tbltodo.zelid, tbltodo.actionfield, tblnetwork.rpcserver, tblnetwork.localport, "
                             "tblnetwork.port, tblnetwork.rpcversion, tblnetwork.zelnetversion";

// Turns the nulls that the left joins produce into the fallback. For localport that is -1, so a
// controller without a network is not mistaken for kind 0, the modem.
int fieldInt(TTavQuery& q, const char* name, int fallback)
{
    const QVariant v = q.FieldByName(QLatin1String(name)).Value();
    return v.isValid() && !v.isNull() ? q.FieldByName(QLatin1String(name)).AsInteger() : fallback;
}

} // namespace

TSyncDialogLogic::TSyncDialogLogic(bool protocolDialog) : m_protocolDialog(protocolDialog) {}

// Defined here because the header only forward-declares TTavTransaction, and the unique_ptr member
// needs the complete type to delete it.
TSyncDialogLogic::~TSyncDialogLogic() = default;

// The dialog's reads: each fill of the choice and the list reads in a read-only transaction that
// ends with the fill, so nothing stays open while the dialog waits for the operator. A fill
// inside another (the list after the choice) reads in the outer one's transaction.
class TSyncDialogLogic::ReadScope {
public:
    explicit ReadScope(TSyncDialogLogic& owner) : m_owner(owner)
    {
        // An outer scope already supplies the transaction, so this one stays passive and m_owns
        // remains false.
        if (owner.m_transaction || !ClientDatabase)
            return;
        auto t = std::make_unique<TTavTransaction>(ClientDatabase, TTavTransaction::ReadOnly);
        try {
            t->StartTransaction();
        } catch (const EDatabaseError&) {
            return; // the reads fail and leave the lists empty
        }
        // Handed over only after a successful start, so m_transaction is either null or was
        // started by the scope that owns it.
        owner.m_transaction = std::move(t);
        m_owns = true;
    }
    ~ReadScope()
    {
        if (!m_owns)
            return;
        // An exception leaving a destructor would end the program, so a failed commit is
        // swallowed; the transaction only read.
        try {
            m_owner.m_transaction->Commit();
        } catch (const EDatabaseError&) {
        }
        // Runs after a failed commit too. A pointer left behind would make the next ReadScope
        // passive and keep the old transaction in use.
        m_owner.m_transaction.reset();
    }
    ReadScope(const ReadScope&) = delete;
    ReadScope& operator=(const ReadScope&) = delete;

private:
    TSyncDialogLogic& m_owner;
    bool m_owns = false;
};

void TSyncDialogLogic::Open()
{
    // Interfaces and comm servers whose versions are not recorded as current are checked first:
    // a passed check records them, so their controllers' rows can run.
    if (ClientDatabase) {
        if (NeedsZelNetCheck())
            CheckZelNetInterfaces();
        if (NeedsCommServerCheck())
            CheckCommServers();
    }
    m_portOverride.clear();
    alwaysSendClock = GetDefaultBool(QStringLiteral("PCtime"), true);
    fetchProtocols = GetDefaultBool(QStringLiteral("Protokoll"), false);
    serialInit = GetDefaultBool(QStringLiteral("Serialinit"), false);
    detailedLog = GetDefaultBool(QStringLiteral("Protokolldetail"), false);
    int view = 0;
    if (GetDefaultBool(QStringLiteral("Networkallowed"), true)) {
        // Anything but 0, 1 or 2 falls back to the single controller: "2" gives AllControllers,
        // while "7" or "abc" gives 0. The range check must come before the cast to View.
        bool number = false;
        view = GetDefault(QStringLiteral("Network"), QStringLiteral("0")).trimmed().toInt(&number);
        if (!number || view < 0 || view > 2)
            view = 0;
        m_viewEnabled = true;
    } else {
        m_viewEnabled = false;
    }
    m_view = View(view);
    m_protocolEnabled = true;
    // A protocol collector holding the collection lock fetches the protocols itself.
    {
        tlock probe;
        // Only a test: the lock is given back at once, so opening the dialog does not keep a
        // collector out.
        if (probe.Lock(tlock::Collect)) {
            probe.Unlock();
        } else {
            fetchProtocols = false;
            m_protocolEnabled = false;
        }
    }
    // Comes last because the fill asks protocolRows(), which depends on the fetchProtocols value
    // settled by the probe above.
    SetView(m_view);
}

bool TSyncDialogLogic::Close(bool ok)
{
    // The run still uses this object while its windows process events, so closing has to wait
    // until Run has returned.
    if (m_running)
        return false;
    SetDefaultBool(QStringLiteral("PCtime"), alwaysSendClock);
    SetDefaultBool(QStringLiteral("Protokoll"), fetchProtocols);
    SetDefaultBool(QStringLiteral("Serialinit"), serialInit);
    SetDefaultBool(QStringLiteral("Protokolldetail"), detailedLog);
    SetDefault(QStringLiteral("Network"), QString::number(int(m_view)));
    Q_UNUSED(ok) // nothing of the dialog's own is left to keep or undo: its reads ended with each fill
    return true;
}

void TSyncDialogLogic::SetView(View view)
{
    // Spans the Refill at the end as well, so the choices and the list are read in the same
    // transaction.
    const ReadScope read(*this);
    m_view = view;
    m_choices.clear();
    // Stays -1 when no choice could be read, and for AllControllers, which needs none. In the two
    // single views Refill then lists nothing.
    m_chosen = -1;
    if (view != AllControllers) {
        TTavQuery q;
        if (m_transaction)
            q.SetTransaction(m_transaction.get());
        q.SetSQL(view == SingleController ? QStringLiteral("select zelid from tblzel order by zelid")
                                          : QStringLiteral("select zoneid from tblnetwork order by zoneid"));
        try {
            q.Open();
            for (; !q.Eof(); q.Next())
                m_choices << q.Fields(0).AsString();
        } catch (...) {
        }
        if (!m_choices.isEmpty())
            m_chosen = 0;
    }
    Refill();
}

void TSyncDialogLogic::Choose(int index)
{
    // An index outside the choices becomes -1 and empties the list of a single view: with 3
    // choices, 0 to 2 are kept, 3 and -1 both give -1.
    m_chosen = index >= 0 && index < m_choices.size() ? index : -1;
    Refill();
}

void TSyncDialogLogic::SetFetchProtocols(bool on)
{
    // The option cannot be switched on while Open found the collection lock taken.
    fetchProtocols = on && m_protocolEnabled;
    Refill();
}

void TSyncDialogLogic::SetPortOverride(const QString& port)
{
    // The override does not filter the rows. It changes the text from Connection and goes into the
    // options of Run.
    m_portOverride = port;
    Refill();
}

void TSyncDialogLogic::Refill()
{
    const ReadScope read(*this);
    m_rows.clear();
    switch (m_view) {
    case SingleController:
        if (m_chosen >= 0)
            listController(m_choices.at(m_chosen));
        break;
    case SingleNetwork:
        if (m_chosen >= 0)
            listNetwork(m_choices.at(m_chosen));
        break;
    case AllControllers:
        listAll();
        break;
    }
}

void TSyncDialogLogic::addRow(const otodo& row)
{
    // Every row enters the list here. The protocol dialog forces the action, so no queue action
    // can slip into it, and the time is that of listing, not of the pending work.
    otodo r = row;
    if (m_protocolDialog)
        r.action = TodoFetchProtocol;
    r.listed = QDateTime::currentDateTime();
    m_rows.append(r);
}

void TSyncDialogLogic::addProtocolRow(const otodo& like)
{
    // False in the protocol dialog, where the rows are protocol fetches already and a second one
    // per controller would be a duplicate.
    if (!protocolRows())
        return;
    otodo r = like;
    r.action = TodoFetchProtocol;
    addRow(r);
}

// Reads the rows of a query with the list columns; in the synchronisation dialog a protocol row
// follows the last row of each controller.
void TSyncDialogLogic::addRows(const QString& sql, const QString& param, const QString& value)
{
    TTavQuery q;
    if (m_transaction)
        q.SetTransaction(m_transaction.get());
    q.SetSQL(sql);
    if (!param.isEmpty())
        q.ParamByName(param).SetString(value);
    // The previous row is remembered because the end of a controller shows only when the next id
    // differs. The SQL must therefore keep a controller's rows together: A/1, A/3, B/2 becomes
    // A/1, A/3, A/protocol, B/2, B/protocol.
    otodo last;
    bool any = false;
    try {
        q.Open();
        for (; !q.Eof(); q.Next()) {
            otodo r;
            r.zelId = q.FieldByName(QStringLiteral("zelid")).AsString();
            if (r.zelId.isEmpty())
                continue; // a network without controllers
            r.action = m_protocolDialog ? TodoFetchProtocol : fieldInt(q, "actionfield", 0);
            r.networkKind = fieldInt(q, "localport", -1);
            r.rpcVersion = fieldInt(q, "rpcversion", 0);
            r.zelnetVersion = fieldInt(q, "zelnetversion", 0);
            r.rpcServer = q.FieldByName(QStringLiteral("rpcserver")).AsString();
            r.port = q.FieldByName(QStringLiteral("port")).AsString();
            // A null actionfield from the left join arrives here as 0 through fieldInt.
            if (r.action == 0 && !m_protocolDialog)
                continue; // a controller without pending work in the network view
            if (any && last.zelId != r.zelId)
                addProtocolRow(last);
            addRow(r);
            last = r;
            any = true;
        }
    } catch (...) {
    }
    // The last controller has no successor to trigger its protocol row in the loop. This also runs
    // after a read error, for the rows read up to then.
    if (any)
        addProtocolRow(last);
}

void TSyncDialogLogic::listController(const QString& zelId)
{
    if (m_protocolDialog) {
        addRows(QStringLiteral("select zelid, rpcserver, localport, port, rpcversion, zelnetversion from tblzel "
                               "left join tblnetwork on (tblzel.zoneid=tblnetwork.zoneid) where zelid = :zel"),
                QStringLiteral("zel"), zelId);
        return;
    }
    // Lets the code below tell whether addRows found pending work for this controller.
    const int before = m_rows.size();
    const bool protocol = fetchProtocols;
    // Switched off so that addRows adds no protocol row itself; otherwise a controller with
    // pending work would get two. The operator's setting is put back right after the call.
    fetchProtocols = false; // the single controller's protocol row comes even without pending work
    addRows(QString::fromLatin1(kColumns) + QStringLiteral(" from tbltodo left join tblzel on (tbltodo.zelid = tblzel.zelid) "
                                                           "left join tblnetwork on (tblzel.zoneid = tblnetwork.zoneid) "
                                                           "where tbltodo.zelid = :zel order by actionfield"),
            QStringLiteral("zel"), zelId);
    fetchProtocols = protocol;
    if (protocolRows()) {
        otodo r;
        if (m_rows.size() > before) {
            // The last pending row already carries the network data, so no second query is needed.
            r = m_rows.last();
        } else {
            TTavQuery q;
            if (m_transaction)
                q.SetTransaction(m_transaction.get());
            q.SetSQL(QStringLiteral("select tblzel.zelid, rpcserver, localport, port, rpcversion, zelnetversion from tblzel "
                                    "left join tblnetwork on (tblzel.zoneid=tblnetwork.zoneid) where tblzel.zelid = :zel"));
            q.ParamByName(QStringLiteral("zel")).SetString(zelId);
            // Set before the query, so the protocol row names its controller even if the read
            // fails or finds nothing; networkKind then stays -1.
            r.zelId = zelId;
            try {
                q.Open();
                if (!q.Eof()) {
                    r.networkKind = fieldInt(q, "localport", -1);
                    r.rpcVersion = fieldInt(q, "rpcversion", 0);
                    r.zelnetVersion = fieldInt(q, "zelnetversion", 0);
                    r.rpcServer = q.FieldByName(QStringLiteral("rpcserver")).AsString();
                    r.port = q.FieldByName(QStringLiteral("port")).AsString();
                }
            } catch (...) {
            }
        }
        addProtocolRow(r);
    }
}

void TSyncDialogLogic::listNetwork(const QString& zoneId)
{
    if (m_protocolDialog) {
        addRows(QStringLiteral("select zelid, rpcserver, localport, port, rpcversion, zelnetversion from tblzel "
                               "left join tblnetwork on (tblzel.zoneid=tblnetwork.zoneid) where tblzel.zoneid = :zone order by zelid"),
                QStringLiteral("zone"), zoneId);
        return;
    }
    // Starts from the network, so controllers without work come along with null fields and addRows
    // drops them. The order by id keeps each controller's rows adjacent for the protocol rows.
    addRows(QString::fromLatin1(kColumns) + QStringLiteral(" from tblnetwork left join tblzel on (tblnetwork.zoneid = tblzel.zoneid) "
                                                           "left join tbltodo on (tblzel.zelid = tbltodo.zelid) "
                                                           "where tblnetwork.zoneid = :zone order by tbltodo.zelid, actionfield"),
            QStringLiteral("zone"), zoneId);
}

void TSyncDialogLogic::listAll()
{
    if (m_protocolDialog) {
        addRows(QStringLiteral("select zelid, rpcserver, localport, port, rpcversion, zelnetversion from tblzel "
                               "left join tblnetwork on (tblzel.zoneid=tblnetwork.zoneid) order by tblzel.zelid"),
                QString(), QString());
        return;
    }
    // Starts from tbltodo, so only controllers with pending work appear. Sorting by network first
    // lists the controllers of one network one after another.
    addRows(QString::fromLatin1(kColumns) + QStringLiteral(" from tbltodo left join tblzel on (tbltodo.zelid = tblzel.zelid) "
                                                           "left join tblnetwork on (tblzel.zoneid = tblnetwork.zoneid) "
                                                           "order by tblzel.zoneid,tblzel.zelid, actionfield"),
            QString(), QString());
}

QString TSyncDialogLogic::RowText(const otodo& row)
{
    QString name;
    GetTodoActionName(row.action, name);
    return row.zelId + QLatin1Char('|') + name + QLatin1Char('|') + row.listed.toString(DisplayDateTimeFormat());
}

bool TSyncDialogLogic::WrongVersion(const otodo& row)
{
    // The qualification is needed: inside the class the plain name finds this static member, which
    // hides the namespace function.
    return tav::WrongVersion(row.networkKind, row.rpcVersion, row.zelnetVersion) != NetworkVersionFault::None;
}

TConnectionText TSyncDialogLogic::Connection() const
{
    TConnectionText c;
    if (m_rows.isEmpty())
        return c;
    // The first row stands for the whole list, even if later rows belong to other networks.
    const otodo& r = m_rows.first();
    // Set before the override is looked at, so it follows the row's network kind even while an
    // override is shown.
    c.changeEnabled = r.networkKind != KindModem && r.networkKind != KindNet && r.networkKind != KindNetOnServer;
    if (!m_portOverride.isEmpty()) {
        c.text = TranslateText(QStringLiteral("Sonderverbindung Port ")) + m_portOverride;
        c.red = true;
        return c;
    }
    switch (r.networkKind) {
    case 0:
        c.text = TranslateText(QStringLiteral("Verbindung über Modem : ")) + r.port;
        break;
    case 1:
        c.text = TranslateText(QStringLiteral("Verbindung mit Port : ")) + r.port;
        break;
    case 2:
        c.text = TranslateText(QStringLiteral("Verbindung mit TavComm Server : ")) + r.rpcServer;
        break;
    case 3:
    case 4:
        c.text = TranslateText(QStringLiteral("Verbindung mit ZEL-Net : ")) + r.port;
        break;
    default:
        break;
    }
    return c;
}

bool TSyncDialogLogic::Run(TSyncOptions options, int userId)
{
    if (m_running)
        return false;
    m_running = true;
    // Resets the flag on every way out, exceptions included. Left set, it would block each later
    // Run and Close.
    const auto done = qScopeGuard([this] { m_running = false; });
    QList<TSyncRow> rows;
    // The run gets a copy, since events processed meanwhile can call Refill and change m_rows. The
    // last value is true only for queue actions other than a protocol fetch.
    for (const otodo& r : m_rows)
        rows.append(TSyncRow{r.zelId, r.action, !m_protocolDialog && r.action != TodoFetchProtocol});
    // The dialog's own settings replace these fields of the caller's options; the other fields
    // pass through unchanged. The protocol dialog never asks for the clock to be sent.
    options.portOverride = m_portOverride;
    options.serialInit = serialInit;
    options.alwaysSendClock = m_protocolDialog ? false : alwaysSendClock;
    options.detailedLog = detailedLog;
    options.protocolDialog = m_protocolDialog;
    return RunSynchronisation(rows, options, SyncProtocolFetch(), userId);
}

} // namespace tav
