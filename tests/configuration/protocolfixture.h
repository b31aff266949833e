#pragma once
// The protocol fixture of the report tests: two controllers with named lines, three persons, a
// key stored with "255" while the protocol carries another last group, a code, a registration
// row (dummy "T"), an entry whose persid is empty but whose key has an owner, and texts with
// umlauts, é, "<" and "&".
#include "foundation/platform/processstart.h"
#include "tests/support/testdb.h"

#include <QStringList>
#include <QTest>

namespace tav::test {

// Records what the desktop opener was asked to open (file and folder), answering result.
class RecordingStarter : public IProcessStarter {
public:
    int start(const QString& file, const QStringList&, const QString& directory, bool) override
    {
        started << file + QLatin1Char('|') + directory;
        return result;
    }
    QStringList started;
    int result = 0;
};

// The stored key and the number the protocol carries for it.
inline const QString FixtureKeyStored = QStringLiteral("161001002003004005006255");
inline const QString FixtureKeyInProtocol = QStringLiteral("161001002003004005006017");

// Texts with umlauts reach the engine as parameters (the connection's character set takes no
// 8-bit literals).
inline void FillProtocolFixture(ScopedTestDatabase& db)
{
    db.exec(QStringLiteral("insert into tblzel (zelid) values ('Z1')"));
    db.exec(QStringLiteral("insert into tblzel (zelid) values ('Z2')"));
    TScopedTransaction t(transmain);
    auto line = [&](const char* zel, int no, const QString& name) {
        SqlExec(t, QStringLiteral("insert into tblline (zelid, gateid, lineno, linename) values (:z, 0, :n, :name)"),
                {{QStringLiteral("z"), QString::fromLatin1(zel)}, {QStringLiteral("n"), no}, {QStringLiteral("name"), name}});
    };
    line("Z1", 0, QStringLiteral("Eingang Süd"));
    line("Z1", 1, QStringLiteral("Tor <Nord> & Hof"));
    line("Z2", 0, QStringLiteral("Café"));
    auto person = [&](const char* id, const QString& first, const QString& last, const QString& remark) {
        SqlExec(t, QStringLiteral("insert into tblperson (persid, firstname, lastname, remark) values (:p, :f, :l, :r)"),
                {{QStringLiteral("p"), QString::fromLatin1(id)}, {QStringLiteral("f"), first}, {QStringLiteral("l"), last},
                 {QStringLiteral("r"), remark}});
    };
    person("P1", QStringLiteral("Jürgen"), QStringLiteral("Müller"), QStringLiteral("Chef & <Büro>"));
    person("P2", QStringLiteral("René"), QStringLiteral("Dupré"), QString());
    person("P3", QString(), QStringLiteral("Zorn"), QStringLiteral("x"));
    SqlExec(t, QStringLiteral("insert into tblkey (keynr, persid, keytype) values (:k, 'P1', 0)"),
            {{QStringLiteral("k"), FixtureKeyStored}});
    SqlExec(t, QStringLiteral("insert into tblkey (keynr, persid, keytype) values ('129000000000000001002255', 'P2', 1)"));
    auto entry = [&](const char* zel, int counter, const QDateTime& when, const char* persid, const QString& action,
                     int lineNo, const QVariant& key, const char* dummy) {
        SqlExec(t, QStringLiteral("insert into tblprotokoll values (:z, :c, :d, :p, :a, :l, :k, :dummy)"),
                {{QStringLiteral("z"), QString::fromLatin1(zel)}, {QStringLiteral("c"), counter},
                 TSqlParam(QStringLiteral("d"), TDateTime::fromWallClock(when)), {QStringLiteral("p"), QString::fromLatin1(persid)},
                 {QStringLiteral("a"), action}, {QStringLiteral("l"), lineNo}, {QStringLiteral("k"), key},
                 {QStringLiteral("dummy"), QString::fromLatin1(dummy)}});
    };
    auto at = [](int day, int hour) { return QDateTime(QDate(2026, 3, day), QTime(hour, 0, 0, 999)); };
    entry("Z1", 1, at(1, 8), "P1", QStringLiteral("Zutritt"), 0, FixtureKeyInProtocol, "F");
    entry("Z1", 2, at(2, 9), "P2", QStringLiteral("Zutritt"), 1, QStringLiteral("129000000000000001002255"), "F");
    entry("Z2", 1, at(3, 10), "", QStringLiteral("Alarm é"), 0, FixtureKeyInProtocol, "F");
    entry("Z1", 3, at(4, 11), "", QStringLiteral("Registrierung"), 0, QString(), "T");
    entry("Z2", 2, at(5, 12), "P3", QStringLiteral("Tür <&>"), 0, QVariant(), "F");
    QVERIFY(t.Commit());
}

} // namespace tav::test
