// End to end against the simulated controllers, with and without areas: the editors' logic
// authorizes group "Team" for function 1 with model "Tag" (08:00-17:00, every day) at controller 1;
// after the synchronisation of the queued rows P1's transponder opens there at 10:00 only, P2 and
// controller 2 refuse; after P1 leaves "Team" in the group editor it is refused too. The default
// installation (no time control) admits an authorized key at any hour, and a key blocked in the
// person editor is refused after the next synchronisation.
#include "authorization/areas.h"
#include "authorization/arealinks.h"
#include "authorization/configure.h"
#include "configuration/groups.h"
#include "configuration/persons.h"
#include "foundation/defaults.h"
#include "tests/scenarios/syncfixture.h"

#include <QTest>

using namespace tav;

class TestAuthorizationSim : public tavtest::SyncFixture {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(startFixture(57)); }
    void cleanupTestCase() { stopFixture(); }
    void init() { resetFixture(); }
    void cleanup() { endTest(); }

    void admitsExactlyTheAuthorization_data();
    void admitsExactlyTheAuthorization();
    void withoutTimeControlAdmitsUntilBlocked_data();
    void withoutTimeControlAdmitsUntilBlocked();

private:
    QString present(int controller, const QString& key, const QString& time);
    // Controllers Z1 and Z2 (gate "Tor Zn", line 0 with function 1), persons P1 and P2 with one
    // transponder each, group "Team".
    void installation();
    // Authorizes the person or group at Z1's gate for function 1, by area or by gate, with the
    // time model when one is given.
    void authorize(bool useArea, int reltype, const QString& id, const QString& shift);
};

QString TestAuthorizationSim::present(int controller, const QString& key, const QString& time)
{
    const QString ctl = ip + QStringLiteral("/%1").arg(controller);
    // Monday, 15 June 2026
    if (sim.control(QStringLiteral("clock %1 2026-06-15T%2").arg(ctl, time)) != QLatin1String("OK"))
        return QStringLiteral("clock refused");
    if (!sim.control(QStringLiteral("key %1 1 %2").arg(ctl, key)).startsWith(QLatin1String("OK ")))
        return QStringLiteral("not presented");
    return simController(controller - 1).value("events").toArray().last().toObject().value("text").toString();
}

void TestAuthorizationSim::admitsExactlyTheAuthorization_data()
{
    QTest::addColumn<bool>("useArea");
    QTest::newRow("areas") << true;
    QTest::newRow("gates") << false;
}

void TestAuthorizationSim::installation()
{
    for (const char* table : {"tblgate", "tblline", "tblfunction", "tblgatelineattrib", "tblperson", "tblkey", "tblpgroup", "tblpgrouppers",
                              "tblshift", "tbltimezone", "tblarea", "tblareagate", "tblareapers", "tblareapersfunc", "tblareapersshift",
                              "tblgatepers", "tblgatepersshift", "tblgatepersfunc"})
        exec(QStringLiteral("delete from %1").arg(QLatin1String(table)));
    controller(QStringLiteral("Z1"), 1, QStringLiteral("0000000000000101"));
    controller(QStringLiteral("Z2"), 2, QStringLiteral("0000000000000102"));
    // What a complete configuration (the area editor's action) sends besides the key table.
    storeFile(QStringLiteral("Z1"), QStringLiteral("hw.cfg"), QByteArray(300, 'c'));
    storeFile(QStringLiteral("Z2"), QStringLiteral("hw.cfg"), QByteArray(300, 'c'));
    for (const char* zel : {"Z1", "Z2"}) {
        const QString z = QString::fromLatin1(zel);
        exec(QStringLiteral("insert into tblgate (zelid, gateid, gatename, depon) values ('%1', 0, 'Tor %1', -1)").arg(z));
        exec(QStringLiteral("insert into tblline (zelid, gateid, lineno, linename) values ('%1', 0, 0, 'Leser')").arg(z));
        exec(QStringLiteral("insert into tblfunction (zelid, gateid, functionid, functionfield) values ('%1', 0, 1, 'Tuer')").arg(z));
        exec(QStringLiteral("insert into tblgatelineattrib (zelid, gateid, functionid, lineid, attrib1) values ('%1', 0, 1, 0, 'T')").arg(z));
    }
    exec(QStringLiteral("insert into tblperson (persid, usedates) values ('P1', 'F')"));
    exec(QStringLiteral("insert into tblperson (persid, usedates) values ('P2', 'F')"));
    exec(QStringLiteral("insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('000000000000000000000011', 'P1', 0, 0, 1)"));
    exec(QStringLiteral("insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('000000000000000000000022', 'P2', 0, 0, 1)"));
    exec(QStringLiteral("insert into tblpgroup values ('Team')"));
}

void TestAuthorizationSim::authorize(bool useArea, int reltype, const QString& id, const QString& shift)
{
    if (useArea) {
        TAreaEditor areas;
        QVERIFY(areas.Begin());
        QVERIFY(areas.NewArea(QStringLiteral("A")));
        const TGateLineTree free = areas.FreeTree();
        int tor1 = -1;
        for (int i = 0; i < free.size(); ++i)
            if (free[i].text == QLatin1String("Tor Z1"))
                tor1 = i;
        QVERIFY(areas.MoveIn(QStringLiteral("A"), free, tor1));
        QVERIFY(areas.Commit());
        TAreaLinkEditor links;
        QVERIFY(links.Begin());
        QVERIFY(links.ShowArea(QStringLiteral("A")));
        TAreaLinkMatrix& m = links.Matrix();
        const int row = m.RowOf(QString::number(reltype) + id + QStringLiteral("-1"));
        QVERIFY(row >= 0);
        m.SetActive({row}, true);
        if (!shift.isEmpty())
            m.SetShift({row}, shift);
        QVERIFY(m.SetFunction({row}, 0, true));
        QVERIFY(links.Commit());
    } else {
        TConfigureTree t;
        QVERIFY(t.Begin());
        t.Build();
        const int gate = t.Find(t.Find(-1, CfgController, QStringLiteral("Z1")), CfgGate, QStringLiteral("Tor Z1"));
        QVERIFY(t.DropPersons(gate, {{reltype, id}}));
        const int node = t.Find(gate, reltype == 6 ? CfgGroup : CfgPerson, id);
        QVERIFY(node >= 0);
        if (!shift.isEmpty())
            QVERIFY(t.DropShift(node, shift));
        QVERIFY(t.DropFunctions(node, {}, {1}));
        QVERIFY(t.Commit());
    }
}

void TestAuthorizationSim::admitsExactlyTheAuthorization()
{
    QFETCH(bool, useArea);
    installation();
    exec(QStringLiteral("insert into tblshift (shiftid, wd1, wd2, wd3, wd4, wd5, wd6, wd7) values ('Tag', 'T', 'T', 'T', 'T', 'T', 'T', 'T')"));
    exec(QStringLiteral("insert into tbltimezone (timezoneid, shiftid, startfield, endfield, wd1, wd2, wd3, wd4, wd5, wd6, wd7, holiuse) "
                        "values (1, 'Tag', '1899-12-30 08:00:00', '1899-12-30 17:00:00', 'T', 'T', 'T', 'T', 'T', 'T', 'T', 3)"));
    SetDefaultBool(QStringLiteral("TimeControl"), true);
    SetDefaultBool(QStringLiteral("UseArea"), useArea);
    SetDefaultBool(QStringLiteral("UseMulti"), false);
    const QString p1 = QStringLiteral("000000000000000b");
    const QString p2 = QStringLiteral("0000000000000016");

    {
        TGroupEditor groups;
        QVERIFY(groups.Begin());
        groups.Add(QStringLiteral("Team"), {QStringLiteral("P1")});
        QVERIFY(groups.Commit());
    }
    authorize(useArea, 6, QStringLiteral("Team"), QStringLiteral("Tag"));
    QVERIFY(!queue().isEmpty());
    QVERIFY2(run(), qPrintable(log.join('\n')));
    QVERIFY2(queue().isEmpty(), qPrintable(queue().join(u' ') + u'\n' + log.join(u'\n')));

    QCOMPARE(present(1, p1, QStringLiteral("10:00")), QStringLiteral("ZUTRITT"));
    QCOMPARE(present(1, p1, QStringLiteral("20:00")), QStringLiteral("KEIN ZUTRITT"));
    QCOMPARE(present(1, p2, QStringLiteral("10:00")), QStringLiteral("KEIN ZUTRITT"));
    QCOMPARE(present(2, p1, QStringLiteral("10:00")), QStringLiteral("KEIN ZUTRITT"));

    {
        TGroupEditor groups;
        QVERIFY(groups.Begin());
        groups.Remove(QStringLiteral("Team"), {QStringLiteral("P1")});
        QVERIFY(groups.Commit());
    }
    QCOMPARE(queue(), QStringList{QStringLiteral("Z1|2")});
    QVERIFY2(run(), qPrintable(log.join('\n')));
    QCOMPARE(present(1, p1, QStringLiteral("10:00")), QStringLiteral("KEIN ZUTRITT"));
}

void TestAuthorizationSim::withoutTimeControlAdmitsUntilBlocked_data()
{
    QTest::addColumn<bool>("useArea");
    QTest::newRow("areas") << true;
    QTest::newRow("gates") << false;
}

// Without time control the gate editor stores no time model and the key table carries "none"
// (255) on the line: the functions alone decide, at any hour (the area editor gives the
// standard model). A blocked key goes out as time model 0
// without functions and is refused.
void TestAuthorizationSim::withoutTimeControlAdmitsUntilBlocked()
{
    QFETCH(bool, useArea);
    installation();
    SetDefaultBool(QStringLiteral("TimeControl"), false);
    SetDefaultBool(QStringLiteral("UseArea"), useArea);
    SetDefaultBool(QStringLiteral("UseMulti"), false);
    // The standard model as a new database holds it: a blocked key's model 0 admits at any time.
    exec(QStringLiteral("insert into tblshift values ('immer', 'T', 'T', 'T', 'T', 'T', 'T', 'T')"));
    exec(QStringLiteral("insert into tbltimezone values (0, 'immer', '1899-12-30 00:00', '1899-12-30 00:00', 'T', 'T', 'T', 'T', 'T', "
                        "'T', 'T', 2)"));
    const QString p1 = QStringLiteral("000000000000000b");
    const QString p2 = QStringLiteral("0000000000000016");

    authorize(useArea, 5, QStringLiteral("P1"), QString());
    QVERIFY(!queue().isEmpty());
    QVERIFY2(run(), qPrintable(log.join('\n')));
    QVERIFY2(queue().isEmpty(), qPrintable(log.join('\n')));
    for (const char* time : {"10:00", "23:30", "03:00"})
        QCOMPARE(present(1, p1, QString::fromLatin1(time)), QStringLiteral("ZUTRITT"));
    QCOMPARE(present(1, p2, QStringLiteral("10:00")), QStringLiteral("KEIN ZUTRITT"));
    QCOMPARE(present(2, p1, QStringLiteral("10:00")), QStringLiteral("KEIN ZUTRITT"));

    {
        TPersonEditor persons;
        QVERIFY(persons.Begin());
        QVERIFY(persons.SetKeyState(QStringLiteral("P1"), QStringLiteral("000000000000000000000011"), KeyStateBlocked));
        QVERIFY(persons.Commit());
    }
    QCOMPARE(queue(), QStringList{QStringLiteral("Z1|2")});
    QVERIFY2(run(), qPrintable(log.join('\n')));
    QCOMPARE(present(1, p1, QStringLiteral("10:00")), QStringLiteral("KEIN ZUTRITT"));
}

QTEST_MAIN(TestAuthorizationSim)
#include "tst_authorization_sim.moc"
