#pragma once
// The tray collector's installation on a database at the collector's schema version:
//   network NET1 (connection type 3, port = the interface address), controllers Z1 (address 1)
//   and Z2 (address 2);
//   pass P (type passtype, 2 places, actual free): come line Z1/1, go line Z2/1, alarm on Z2
//   output 5 (normal state 1);
//   person P1 in P on his own; persons P2 and P3 of group G, which is in P;
//   keys 1 to 3 of the persons P1 to P3 as the controller reports them (last byte 255).
#include "antipassback/traycollector.h"
#include "foundation/keynumbers.h"
#include "foundation/platform/processstart.h"
#include "foundation/upgrade.h"
#include "tests/support/testdb.h"

#include <QFileInfo>
#include <QString>

namespace tav::test {

inline TKeyBytes TrayKey(int n)
{
    return TKeyBytes{161, 0, 0, 0, 0, 0, std::uint8_t(n), 255};
}

inline QString TrayKeyText(int n)
{
    return FormatKeyNumber(TrayKey(n));
}

inline void ClearTrayInstallation(ScopedTestDatabase& db)
{
    db.clearTables({"tblpasspers", "tblpassline", "tblpass", "tblpassalarm", "tblpasszel", "tblkey",
                              "tblperson", "tblpgroup", "tblzel", "tblnetwork"});
}

inline void FillTrayInstallation(ScopedTestDatabase& db, const QString& address, int passtype, int actual = 2)
{
    ClearTrayInstallation(db);
    db.exec(QStringLiteral("insert into tblnetwork (zoneid, localport, port, rpcserver) values ('NET1', 3, '%1', '')")
                .arg(address));
    db.exec("insert into tblzel (zelid, zoneid, address) values ('Z1', 'NET1', 1)");
    db.exec("insert into tblzel (zelid, zoneid, address) values ('Z2', 'NET1', 2)");
    db.exec(QStringLiteral("insert into tblpass (passid, passtype, accesscount, actual) values ('P', %1, 2, %2)")
                .arg(passtype)
                .arg(actual));
    db.exec("insert into tblpassline (passid, zelid, lineno, event, duration) values ('P', 'Z1', 0, 1, 0)");
    db.exec("insert into tblpassline (passid, zelid, lineno, event, duration) values ('P', 'Z2', 0, 2, 0)");
    db.exec("insert into tblpassalarm (passid, zelid, port, alarmstate) values ('P', 'Z2', 5, 1)");
    db.exec("insert into tblpgroup (pgroupid) values ('G')");
    db.exec("insert into tblperson (persid, lastname) values ('P1', 'Eins')");
    db.exec("insert into tblperson (persid, lastname, pgroupid) values ('P2', 'Zwei', 'G')");
    db.exec("insert into tblperson (persid, lastname, pgroupid) values ('P3', 'Drei', 'G')");
    for (int n = 1; n <= 3; ++n)
        db.exec(QStringLiteral("insert into tblkey (keynr, persid) values ('%1', 'P%2')").arg(TrayKeyText(n)).arg(n));
    db.exec("insert into tblpasspers (passid, persid, typefield, event) values ('P', 'P1', 5, 0)");
    db.exec("insert into tblpasspers (passid, persid, typefield, event) values ('P', 'G', 6, 0)");
}

// Records the programs started, as "file parameter|parameter|...", while it lives.
class RecordingStarter : public IProcessStarter {
public:
    RecordingStarter() { SetProcessStarter(this); }
    ~RecordingStarter() override { SetProcessStarter(nullptr); }
    int start(const QString& file, const QStringList& params, const QString&, bool) override
    {
        starts << QFileInfo(file).fileName() + QLatin1Char(' ') + params.join(QLatin1Char('|'));
        return 0;
    }
    QStringList starts;
};

// Records what the collector shows ("icon kind tip") and how often it ends the program.
class RecordingTray : public ITrayHost {
public:
    void ShowIndication(TrayIconKind icon, const QString& tip) override
    {
        shown << QString::number(int(icon)) + QLatin1Char(' ') + tip;
    }
    void Terminate() override { ++terminated; }
    QStringList shown;
    int terminated = 0;
};

} // namespace tav::test
