#include "antipassback/passservice.h"

#include "foundation/cmdline.h"
#include "foundation/messages.h"
#include "foundation/platform/registry.h"
#include "foundation/servicekeeper.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <chrono>
#include <thread>

namespace tav {

const QString TurnwardEventSource = QStringLiteral("Turnward");

namespace {
// Connection types the daemon cannot keep open.
constexpr int kConnectionModem = 0;
constexpr int kConnectionSerial = 1;
// The line parameters of the permit and line-event service requests.
constexpr std::array<qint16, 4> kLineParams{6, 6, 6, 6};
// How long the start waits between looks at its initialization threads.
constexpr int kInitWaitMs = 2000;
constexpr int kWaitStepMs = 50;
// The stop thread looks every 500 ms; every sixth look it reports.
constexpr int kStopLookMs = 500;
constexpr int kStopLooksPerReport = 6;

const char kUnitTemplate[] =
#include "turnwardunit.inc"
    ;

QString servicesKey(const QString& name)
{
    return QStringLiteral("SYSTEM\\CurrentControlSet\\services\\") + name;
}

QString languageServicesKey(const QString& name)
{
    return GetSysValue(QStringLiteral("$LanguageKey")) + QStringLiteral("\\Services\\") + name;
}

QString unitFile(const QString& folder, const QString& name)
{
    return folder + QLatin1Char('/') + UnitNameEscape(name) + QStringLiteral(".service");
}

// Specifiers and variables of a unit file stand for themselves.
QString unitLiteral(const QString& text)
{
    QString out = text;
    out.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return out;
}
} // namespace

void TStartThread::run()
{
    m_service.runStart();
}

void TInitThread::run()
{
    bool ok = true;
    const QString folder = m_service.m_settings.ConfigDir + QStringLiteral("/InitPass%1").arg(m_slot);
    for (int i = 0; i < Connection->GetControllerCount() && ok; ++i) {
        if (m_service.StopRequested()) {
            ok = false;
            break;
        }
        auto* rec = dynamic_cast<tmyrec*>(Connection->GetController(i));
        if (!rec)
            continue;
        Connection->WithDevice([&] { ok = rec->InitialReplay(*Connection->Api, folder, Entries, Positions); });
    }
    Success = ok;
    Done = true;
}

void TStopThread::Finish()
{
    StopRequested = true;
}

void TStopThread::run()
{
    int looks = 0;
    while (!StopRequested.load()) {
        QThread::msleep(kStopLookMs);
        if (++looks % kStopLooksPerReport == 0)
            DebugTrace(QStringLiteral("ReportStatus stop pending"));
    }
    DebugTrace(QStringLiteral("Stopthread finished"));
    Finished = true;
}

TAntipassbackService::TAntipassbackService(Settings settings)
    : m_settings(std::move(settings)), m_name(AntipassbackServiceName)
{
    m_output = m_settings.AlarmOutput ? m_settings.AlarmOutput : std::make_shared<TDeviceAlarmOutput>();
}

TAntipassbackService::~TAntipassbackService()
{
    if (m_startThread)
        ServiceStop();
}

void TAntipassbackService::ServiceCreate()
{
    // The name also names files (unit, configuration): it keeps its case.
    const QString name = GetParamValueKeepCase(QStringLiteral("SVCNAME"), m_name);
    if (name != m_name) {
        DebugTrace(QStringLiteral("Create Servicename %"), name);
        m_name = name;
    }
}

QString TAntipassbackService::ConfigFilePath() const
{
    return m_settings.DataDir + QLatin1Char('/') + ServiceConfigFileName(m_name);
}

QString TAntipassbackService::LastGoodFilePath() const
{
    return m_settings.DataDir + QLatin1Char('/') + m_name + QStringLiteral(".lastgood.cfg");
}

QString TAntipassbackService::StateFilePath() const
{
    return m_settings.DataDir + QLatin1Char('/') + ServiceStateFileName(m_name);
}

void TAntipassbackService::LogInfo(const QString& message)
{
    LogEventInfo(TurnwardEventSource, message);
}

void TAntipassbackService::LogError(const QString& message)
{
    LogEventError(TurnwardEventSource, message);
}

bool TAntipassbackService::ServiceStart()
{
    LogInfo(QStringLiteral("try to start AntipassbackService"));
    m_startThread = std::make_unique<TStartThread>(*this);
    m_startThread->start();
    LogInfo(QStringLiteral("AntipassbackService started"));
    return true;
}

void TAntipassbackService::failStart(const QString& text)
{
    m_startFailed = true;
    LogError(text);
    LogError(QStringLiteral("Stop service"));
    std::call_once(m_stopSelfOnce, [this] {
        if (m_settings.StopSelf)
            m_settings.StopSelf();
    });
}

void TAntipassbackService::runStart()
{
    m_states = std::make_unique<TSetState>();
    m_model = std::make_unique<tpassdb>();
    if (!m_model->LoadFile(ConfigFilePath())) {
        // A file that is there but cannot be read does not stop the doors: the service goes on
        // with the configuration it ran with last.
        const QString error = m_model->ErrorText();
        if (!QFile::exists(ConfigFilePath()) || !m_model->LoadFile(LastGoodFilePath())) {
            failStart(error);
            return;
        }
        LogError(error);
        LogError(QStringLiteral("the last good configuration is used"));
    }
    // The stored file gives up its start values at once, so the next start replays.
    QString target = m_settings.UploadTarget;
    if (target.isEmpty())
        target = QStringLiteral("$ALLUSER\\") + GetSysValue(QStringLiteral("$company")) +
                 QStringLiteral("\\AntipassbackService\\") + ServiceConfigFileName(m_name);
    WriteBackServiceConfig(m_model->WriteBackDocument(), m_settings.TempDir, target, m_settings.Upload);
    if (m_model->ControlCount() < 1) {
        failStart(QFile::remove(ConfigFilePath()) ? QStringLiteral("Invalid configfile is deleted.")
                                                  : QStringLiteral("Cannot delete invalid configfile."));
        return;
    }
    if (!EncryptConfigFile(m_model->WriteBackDocument(), LastGoodFilePath(), PassKeyFromPassword(PassConfigPassword)))
        LogError(QStringLiteral("cannot write ") + LastGoodFilePath());
    // The directions, free places and protocol positions of the last run; the start values of a
    // new document stand for now.
    m_stateFile = std::make_unique<TPassStateFile>(StateFilePath(), [this](const QString& message) { LogError(message); });
    m_stateRestored = m_stateFile->Restore(*m_model, m_model->InitValues());
    if (m_model->InitValues()) {
        const TDateTime now = TDateTime::now();
        for (int i = 0; i < m_model->ControlCount(); ++i)
            m_model->SetControllerSync(m_model->GetControl(i)->Name, now);
    }
    // A state that cannot be written (a full disk) is reported; the doors are answered from the
    // model all the same, and the next changes write the state once there is room again.
    QString stateError;
    if (!m_stateFile->Rewrite(*m_model, stateError))
        LogError(stateError);
    m_rules = std::make_unique<TPassRules>(*m_model, *m_output, m_stateFile.get());
    if (StopRequested())
        return;
    if (!CreateControllers()) {
        if (!StopRequested())
            failStart(QStringLiteral("cannot create threads"));
        return;
    }
    m_running = true;
    LogInfo(QStringLiteral("AntipassbackService is running"));
}

bool TAntipassbackService::CreateControllers()
{
    m_container = std::make_unique<TCtrlContainer>(m_model->UserId());
    if (!m_container->PasswordGiven)
        return false;
    for (int i = 0; i < m_model->ControlCount() && !StopRequested(); ++i) {
        const tcontrol* c = m_model->GetControl(i);
        if (c->LocalPort == kConnectionModem || c->LocalPort == kConnectionSerial || c->Address <= 0)
            continue;
        TCtrl* connection = m_container->FindConnection(c->RpcServer, c->Port);
        if (!connection) {
            const int index = m_container->AddConnection(c->RpcServer, c->Port, c->LocalPort);
            if (index == -1)
                continue;
            connection = m_container->GetConnection(index);
        }
        if (!connection->FindController(c->Name))
            connection->AddController(c->Name, std::make_unique<tmyrec>(c->Name, quint8(c->Address), *this), false, false, true,
                                      true, kLineParams);
    }
    // A stop ends the start quietly: its error entries would only tell of the stop.
    if (!RunInitThreads()) {
        if (!StopRequested())
            LogError(QStringLiteral("initpass failed"));
        return false;
    }
    if (StopRequested())
        return false;
    QString unavailable;
    if (!m_container->StartAll(unavailable)) {
        LogError(QStringLiteral("cannot start ") + unavailable);
        return false;
    }
    return true;
}

bool TAntipassbackService::RunInitThreads()
{
    if (m_model->InitValues()) {
        // The start values stand for now (the positions were set at the load): a later
        // reconnection replays only what follows.
        DebugTrace(QStringLiteral("InitValues=TRUE"));
        m_rules->InitAlarmOutputs(false);
        return true;
    }
    // Restored free places decide the outputs; without a stored state all start normal.
    m_rules->InitAlarmOutputs(!m_stateRestored);
    std::vector<std::unique_ptr<TInitThread>> threads;
    for (int slot = 1; slot <= TCtrlContainer::MaxConnections; ++slot) {
        TCtrl* connection = m_container->GetConnection(slot);
        if (!connection)
            continue;
        threads.push_back(std::make_unique<TInitThread>(*this, connection, slot));
        threads.back()->start(QThread::LowPriority);
    }
    const auto allDone = [&] {
        return std::all_of(threads.begin(), threads.end(), [](const auto& t) { return t->Done.load(); });
    };
    while (!allDone()) {
        // A stop request shortens the wait; the threads end at their next controller.
        for (int waited = 0; waited < kInitWaitMs && !allDone(); waited += kWaitStepMs)
            QThread::msleep(kWaitStepMs);
    }
    bool ok = !StopRequested();
    for (auto& t : threads) {
        t->wait();
        ok = ok && t->Success.load();
    }
    if (!ok)
        return false;
    // All controllers together, oldest first: the last access decides, wherever it was made.
    std::vector<TReplayEntry> entries;
    std::vector<TReplayPosition> positions;
    for (auto& t : threads) {
        entries.insert(entries.end(), t->Entries.begin(), t->Entries.end());
        positions.insert(positions.end(), t->Positions.begin(), t->Positions.end());
    }
    ApplyReplay(*m_rules, entries, positions);
    return true;
}

void TAntipassbackService::ServiceStop()
{
    LogInfo(QStringLiteral("AntipassbackService stopped"));
    m_stopThread = std::make_unique<TStopThread>();
    m_stopThread->start();
    // The start thread and its initialization threads use what is freed below.
    m_stopRequested = true;
    if (m_startThread) {
        m_startThread->wait();
        m_startThread.reset();
    }
    m_running = false;
    m_container.reset(); // ends every connection thread first: no record runs against a freed model
    m_rules.reset();
    m_stateFile.reset();
    m_model.reset();
    m_states.reset();
    m_stopThread->Finish();
    m_stopThread->wait();
    m_stopThread.reset();
}

QString UnitNameEscape(const QString& name)
{
    QString out;
    const QByteArray bytes = name.toUtf8();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' ||
                           c == '_' || (c == '.' && i > 0);
        if (c == '/')
            out += QLatin1Char('-');
        else if (plain)
            out += QLatin1Char(c);
        else
            out += QStringLiteral("\\x%1").arg(uint(quint8(c)), 2, 16, QLatin1Char('0'));
    }
    return out;
}

QString UnitCommandArgument(const QString& argument)
{
    QString out = unitLiteral(argument);
    out.replace(QLatin1Char('$'), QStringLiteral("$$"));
    const bool quote = out.isEmpty() || std::any_of(out.begin(), out.end(), [](QChar c) {
                           return c.isSpace() || c == QLatin1Char('"') || c == QLatin1Char('\'') ||
                                  c == QLatin1Char('\\') || c == QLatin1Char(';');
                       });
    if (!quote)
        return out;
    out.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    out.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

QString TAntipassbackService::ServiceFileText(const QString& name, const QString& program, const QString& commonAppData)
{
    QString text = QString::fromUtf8(kUnitTemplate);
    text.replace(QStringLiteral("@DESCRIPTION@"), unitLiteral(name).simplified());
    text.replace(QStringLiteral("@EXECSTART@"),
                 UnitCommandArgument(program) + QLatin1Char(' ') + UnitCommandArgument(QStringLiteral("SVCNAME=") + name));
    // An assignment of Environment= is quoted like a command argument.
    QString environment = UnitCommandArgument(QStringLiteral("TAV_COMMON_APPDATA=") + commonAppData);
    text.replace(QStringLiteral("@ENVIRONMENT@"), environment);
    return text;
}

bool TAntipassbackService::ServiceAfterInstall(const QString& name, const QString& program, const QString& unitFolder,
                                               const QString& dataDir, QString& error)
{
    QSaveFile unit(unitFile(unitFolder, name));
    if (!unit.open(QIODevice::WriteOnly) ||
        unit.write(ServiceFileText(name, program, GetCommonAppDataDir()).toUtf8()) < 0 || !unit.commit()) {
        error = unit.fileName() + QStringLiteral(": ") + unit.errorString();
        return false;
    }
    TRegistry reg(RegistryRoot::LocalMachine);
    if (!reg.openKey(servicesKey(name), true)) {
        error = QStringLiteral("Error open key ") + servicesKey(name);
        return false;
    }
    QString imagePath;
    reg.readString(QStringLiteral("ImagePath"), imagePath);
    DebugTrace(QStringLiteral("Keyvalue %"), imagePath);
    reg.writeString(QStringLiteral("ImagePath"), program + QStringLiteral(" SVCNAME=") + name);
    reg.closeKey();
    if (!reg.openKey(languageServicesKey(name), true))
        return true; // nothing more
    reg.writeString(QStringLiteral("ConfigFile"), dataDir + QLatin1Char('/') + ServiceConfigFileName(name));
    reg.writeString(QStringLiteral("Type"), QStringLiteral("Antipassback"));
    reg.closeKey();
    return true;
}

void TAntipassbackService::ServiceAfterUninstall(const QString& name, const QString& unitFolder)
{
    QFile::remove(unitFile(unitFolder, name));
    TRegistry reg(RegistryRoot::LocalMachine);
    reg.deleteKey(servicesKey(name));
    const QString key = languageServicesKey(name);
    DebugTrace(QStringLiteral("key %"), key);
    if (!reg.keyExists(key)) {
        DebugTrace(QStringLiteral("Error open key"));
        return;
    }
    if (!reg.deleteKey(key))
        DebugTrace(QStringLiteral("Error delete key"));
}

} // namespace tav
