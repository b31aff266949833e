#include "control/ctrlstart.h"

#include "control/rights/userrightsdlg.h"
#include "foundation/database.h"
#include "foundation/messages.h"
#include "foundation/shareddialogs.h"
#include "foundation/userrights.h"

#include <set>

namespace tav {

namespace {

// Whether the statement finds a row, read without leaving a transaction open; an error warns as
// the count of the other programs does and finds none.
bool HasRows(const QString& sql) {
    try {
        return !SqlRead(sql).IsEmpty();
    } catch (const EDatabaseError& e) {
        ShowWarning(QStringLiteral("QueryCount : %"), e.message());
        return false;
    }
}

const QString StartAborted = QStringLiteral("Programm wird abgebrochen");
const QString UnavailableText = QStringLiteral("Folgende Steuerungen sind nicht verfügbar.|%");

bool UserMayStart() {
    return UserRights && UserRights->RightEnabled(UserRightNames().at(RightTavControl - 1));
}

} // namespace

TControlCentre::TControlCentre(IControlView* view) : m_view(view) {}

TControlCentre::~TControlCentre() { Shutdown(); }

TLineParams TControlCentre::ReadLineParams(const QString& zelId) {
    TLineParams params = NoLineParams;
    const TQueryResult r = SqlRead("select * from tblzelprotocol where zelid = :zel", {{"zel", zelId}});
    if (r.Count() != 1)
        return params;
    const auto row = r.First();
    for (int k = 0; k < 4; ++k) {
        const TTavField& f = row[QStringLiteral("line%1").arg(k + 1)];
        // An empty column is a line without parameter, as a negative value is.
        const int value = f.IsNull() ? -1 : f.AsInteger();
        params[std::size_t(k)] = qint16(value < 0 ? -1 : value);
    }
    return params;
}

bool TControlCentre::checkInstallation() const {
    if (!HasRows(QStringLiteral("select first 1 1 from tblzel where address > 0"))) {
        ShowWarning(QStringLiteral("Keine Steuerung eingerichtet|") + StartAborted);
        return false;
    }
    if (!HasRows(QStringLiteral("select first 1 1 from tblnetwork"))) {
        ShowWarning(QStringLiteral("Kein Netzwerk gefunden.") + StartAborted);
        return false;
    }
    if (!UserMayStart()) {
        ShowWarning(QStringLiteral("Sie haben keine Berechtigung das Programm zu starten"));
        return false;
    }
    return true;
}

void TControlCentre::addControllers(QString& unreachable) {
    std::set<std::pair<QString, QString>> failed; // networks tried in vain: not asked again
    const TQueryResult zels = SqlRead(
                                       "select distinct p.zelid, z.address, n.rpcserver, n.port, n.localport "
                                       "from tblnodeport p join tblzel z on z.zelid = p.zelid "
                                       "join tblnetwork n on n.zoneid = z.zoneid "
                                       "where z.address > 0 order by p.zelid");
    for (const auto& row : zels) {
        const QString zelId = row["zelid"].AsString();
        const QString server = row["rpcserver"].AsString();
        const QString port = row["port"].AsString();
        TCtrl* ctrl = m_container->FindConnection(server, port);
        if (!ctrl && !failed.count({server, port})) {
            const int index = m_container->AddConnection(server, port, row["localport"].AsInteger());
            if (index < 0)
                failed.insert({server, port});
            else
                ctrl = m_container->GetConnection(index);
        }
        if (!ctrl) {
            // Named with the controllers that do not answer, so the operator learns of it.
            unreachable += zelId + QLatin1Char(';');
            continue;
        }
        if (ctrl->FindController(zelId))
            continue;
        const TLineParams params = ReadLineParams(zelId);
        m_params[zelId] = params;
        const bool useParams = params != NoLineParams;
        ctrl->AddController(zelId, std::make_unique<TMyRec>(zelId, quint8(row["address"].AsInteger()), m_engine.get()), false, true,
                            false, useParams, params);
    }
}

bool TControlCentre::Start() {
    try {
        if (!checkInstallation())
            return false;
        m_engine = std::make_unique<TAlarmEngine>(m_view);
        m_mailer = std::make_unique<TAlarmMailer>();
        m_engine->SetMailSender(
            [this](int type, const MYALARM& alarm) {
                if (m_mailer) // gone at the end
                    SendAlarmEmail(*m_engine, *m_mailer, alarm, type);
            });
        m_engine->Start();
        m_container = std::make_unique<TCtrlContainer>(-1);
        if (!m_container->PasswordGiven) {
            ShowWarning(StartAborted);
            return false;
        }
        m_engine->SetContainer(m_container.get());
        // The ports alarm as defined here should the database go away before they are read.
        m_engine->LoadPortDefs();
        m_engine->UseAlarmFile(TAlarmStore::DefaultFileName());
        QString unreachable;
        addControllers(unreachable);
        m_container->RefreshAll();
        QString unavailable;
        const bool started = m_container->StartAll(unavailable);
        unavailable = unreachable + unavailable;
        if (!started) {
            if (!unavailable.isEmpty())
                ShowWarning(UnavailableText + QStringLiteral("|Programm wird abgebrochen."), unavailable);
            return false;
        }
        if (!unavailable.isEmpty())
            ShowWarning(UnavailableText, unavailable);
        return true;
    } catch (const EDatabaseError& e) {
        ShowWarning(QStringLiteral("%"), e.message());
        return false;
    }
}

void TControlCentre::Shutdown() {
    // The mailer breaks off a mail under way; the alarm thread's ticks and the connection
    // threads' hooks reach the engine, which goes last.
    m_mailer.reset();
    if (m_engine) {
        m_engine->Thread().Terminate();
        m_engine->Thread().wait();
    }
    m_container.reset();
    m_engine.reset();
}

} // namespace tav
