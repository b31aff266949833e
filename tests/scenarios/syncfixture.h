#pragma once
// The fixture of the synchronisation tests: an upgraded embedded database, the simulated
// controllers on one loopback interface (addresses 1 and 2 with the database's sync id, 3 with
// another one, 0 a new controller), a network "NET" for them, and the device API's transfer log
// recorded. Header only; a test class derives from it and calls its set-up from its slots.
#include "controllers/deviceapi.h"
#include "controllers/sync.h"
#include "controllers/zelsetup.h"
#include "foundation/database.h"
#include "foundation/platform/eventlog.h"
#include "foundation/platform/uiservices.h"
#include "foundation/upgrade.h"
#include "outside/tavapifile/tavapifile.h"
#include "tests/support/testdb.h"
#include "tests/scenarios/zelsimcontrol.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QTemporaryDir>

#include <memory>

namespace tavtest {

using namespace tav;
using tav::test::ScopedTestDatabase;

namespace syncfixture {

struct RecordingLog : ITransferLog {
    QStringList* lines;
    explicit RecordingLog(QStringList* l) : lines(l) {}
    void AddLine(const QString& t, const QString& a) override { *lines << "ok:" + t + " / " + a; }
    void AddError(const QString& t, const QString& a) override { *lines << "error:" + t + " / " + a; }
};

const QByteArray kSyncId = QByteArray::fromHex("0102030405060708090a0b0c0d0e0f10");

} // namespace syncfixture

class SyncFixture : public QObject {
protected:
    using RecordingLog = syncfixture::RecordingLog;

    std::unique_ptr<ScopedTestDatabase> m_db;
    std::unique_ptr<ScopedScriptedUi> m_ui;
    std::unique_ptr<ScopedCapturingEventLog> m_events;
    ZelSim sim;
    QString ip;
    QTemporaryDir folder;
    QStringList log;

    void exec(const QString& sql) { m_db->exec(sql); }
    QStringList queue() { return m_db->rows(QStringLiteral("select zelid, actionfield from tbltodo order by zelid, actionfield")); }
    void controller(const QString& id, int address, const QString& serial, const QString& zone = QStringLiteral("NET"))
    {
        InsertSyncedController(id, zone, address, serial, syncfixture::kSyncId);
    }
    // A controller file stored in tblzelfiles.
    void storeFile(const QString& zelId, const QString& name, const QByteArray& bytes)
    {
        TTavTransaction t(ClientDatabase);
        SqlExec(t, QStringLiteral("insert into tblzelfiles (zelid, filename, thefile) values (:z, :n, :f)"),
                {{QStringLiteral("z"), zelId}, {QStringLiteral("n"), name}, {QStringLiteral("f"), bytes}});
        t.Commit();
    }
    QList<TSyncRow> allRows()
    {
        QList<TSyncRow> rows;
        for (const QString& r : queue()) {
            const QStringList f = r.split(QLatin1Char('|'));
            rows.append(TSyncRow{f.value(0), f.value(1).toInt()});
        }
        return rows;
    }
    bool run(const QString& dir = QString())
    {
        TSyncOptions options;
        options.folder = dir.isEmpty() ? folder.path() : dir;
        options.showProgress = false;
        options.detailedLog = true;
        return RunSynchronisation(allRows(), options, nullptr, 0);
    }
    QJsonObject simController(int index)
    {
        QFile state(sim.dir() + QStringLiteral("/zelsim.json"));
        if (!state.open(QIODevice::ReadOnly))
            return {};
        const QJsonObject root = QJsonDocument::fromJson(state.readAll()).object();
        return root.value("interfaces").toArray().first().toObject().value("controllers").toArray().at(index).toObject();
    }
    // fw[1].hex (firmware of type 1) in the folder, sent under the given name (fw.ini).
    bool firmwareFiles(const char* sentName)
    {
        QFile fw(folder.filePath(QStringLiteral("fw[1].hex")));
        QFile ini(folder.filePath(QStringLiteral("fw.ini")));
        return fw.open(QIODevice::WriteOnly) && fw.write(QByteArray(200, 'f')) == 200 && ini.open(QIODevice::WriteOnly) &&
               ini.write(QByteArray("[Files]\nfw[1].hex=") + sentName + "\n") > 0;
    }
    bool logged(const QString& text) const
    {
        for (const QString& l : log)
            if (l.contains(text))
                return true;
        return false;
    }


    // Database, simulator on loopback address 127.0.0.<loopback> (its interface answers text
    // commands on commandPort when one is given); false when one did not start.
    bool startFixture(int loopback, quint16 commandPort = 0)
    {
        m_db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::Upgraded);
        if (!m_db->ok())
            return false;
        TTavikApi::SetSleepFunction([](int) {});
        TTavikApi::SetTransferLogFactory([this] { return std::make_unique<RecordingLog>(&log); });
        ip = ZelSim::LoopbackAddress(loopback);
        QJsonObject cfg;
        const QString sync = QString::fromLatin1(syncfixture::kSyncId.toHex());
        cfg["interfaces"] = QJsonArray{ZelSim::Interface(
            ip, 41796,
            QJsonArray{QJsonObject{{"address", 1}, {"serial", "0000000000000101"}, {"syncId", sync}},
                       QJsonObject{{"address", 2}, {"serial", "0000000000000102"}, {"syncId", sync}},
                       QJsonObject{{"address", 3}, {"serial", "0000000000000103"}, {"syncId", "ffffffffffffffffffffffffffffffff"}},
                       QJsonObject{{"address", 0}, {"serial", "0000000000000777"}, {"syncId", sync}}})};
        if (commandPort) {
            QJsonArray interfaces = cfg["interfaces"].toArray();
            QJsonObject i = interfaces.first().toObject();
            i["commandPort"] = int(commandPort);
            interfaces[0] = i;
            cfg["interfaces"] = interfaces;
        }
        return sim.start(cfg);
    }
    void stopFixture()
    {
        TTavikApi::SetTransferLogFactory(nullptr);
        TTavikApi::SetSleepFunction(nullptr);
        sim.stop();
        m_db.reset();
    }
    // Before each test: scripted boxes, captured event log, empty controller tables, network NET.
    void resetFixture()
    {
        m_ui = std::make_unique<ScopedScriptedUi>();
        m_events = std::make_unique<ScopedCapturingEventLog>();
        log.clear();
        m_db->clearTables({"tbltodo", "tblzel", "tblzelsync", "tblzelfiles", "tblnetwork"});
        InsertZelNetNetwork(QStringLiteral("NET"), ip);
    }
    void endTest()
    {
        m_ui.reset();
        m_events.reset();
    }
};

} // namespace tavtest
