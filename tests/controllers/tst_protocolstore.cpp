// Storing fetched protocol entries: where each type of entry lands, how access entries find their
// person, the counter range that a fetch replaces (also across the wrap from 65535 to 0), the
// controller's sync row, rollback on failure, and the calls the protocol plug-ins receive.
#include "controllers/protocolfetch.h"
#include "controllers/protocolplugins.h"
#include "foundation/database.h"
#include "tests/support/testdb.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <memory>

using namespace tav;
using tav::test::ScopedTestDatabase;

namespace {

const QString kZel = QStringLiteral("ZEL1");

// A key of 8 bytes and its 24-digit text.
QByteArray keyBytes(quint8 n, quint8 last = 1) {
    QByteArray k = QByteArray::fromHex("a1000011223344");
    k[6] = char(n);
    k.append(char(last));
    return k;
}
QString keyText(const QByteArray& k) {
    QString out;
    for (char c : k)
        out += QStringLiteral("%1").arg(quint8(c), 3, 10, QLatin1Char('0'));
    return out;
}

QByteArray entry(int counter, quint32 type, int line, const QByteArray& k, const QByteArray& text,
                 const QByteArray& function = QByteArray(), int second = 5) {
    QByteArray rec(116, '\0');
    auto* p = reinterpret_cast<uchar*>(rec.data());
    qToLittleEndian<quint16>(quint16(counter), p);
    qToLittleEndian<quint16>(2026, p + 2);
    p[4] = 3;
    p[5] = 14;
    p[6] = 8;
    p[7] = 30;
    p[8] = quint8(second);
    qToLittleEndian<quint32>(type, p + 12);
    p[17] = quint8(line);
    rec.replace(24, 8, k.left(8));
    rec.replace(44, qMin(32, int(text.size())), text.left(32));
    rec.replace(93, qMin(20, int(function.size())), function.left(20));
    return rec;
}

QString timeText(int second) { return QStringLiteral("2026-03-14 08:30:%1.999").arg(second, 2, 10, QLatin1Char('0')); }

} // namespace

class TestProtocolStore : public QObject {
    Q_OBJECT

    std::unique_ptr<ScopedTestDatabase> m_db;

    QStringList rows(const QString& sql) { return m_db->rows(sql, QStringLiteral("<null>")); }
    QString ts(const QString& field) {
        return QStringLiteral("substring(cast(%1 as varchar(30)) from 1 for 23)").arg(field);
    }

private slots:
    void init() {
        SetForeignPluginDir(QDir::tempPath() + QStringLiteral("/no-plugins-here"));
        m_db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::BaseSchema);
        QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
        try {
            m_db->exec(QStringLiteral("create table tblalarmprot2 (zelid varchar(50), counter integer, datefield "
                                      "timestamp, line integer, alarmname varchar(50), alarmfunction varchar(50))"));
        } catch (const std::exception&) {
            // already part of the schema
        }
        m_db->exec(QStringLiteral("insert into tblline (zelid, gateid, lineno, linename, event) values ('ZEL1', 1, 0, "
                                  "'Eingang', 1)"));
        m_db->exec(QStringLiteral("insert into tblline (zelid, gateid, lineno, linename, event) values ('ZEL1', 1, 1, "
                                  "'Ausgang', 2)"));
        m_db->exec(QStringLiteral("insert into tblline (zelid, gateid, lineno, linename, event) values ('ZEL1', 1, 2, "
                                  "'Lager', 0)"));
    }
    void cleanup() {
        m_db.reset();
        qunsetenv("TAV_PLUGIN_FAIL");
        qunsetenv("TAV_PLUGIN_LOG");
    }

    void decodeAndRequestRecord() {
        const TProtocolEntry e = TProtocolEntry::Decode(entry(65535, 32, 255, keyBytes(7), "Neustart", "Licht", 59));
        QCOMPARE(int(e.counter), 65535);
        QCOMPARE(int(e.type), 32);
        QCOMPARE(int(e.line), 255);
        QCOMPARE(e.keyText, keyText(keyBytes(7)));
        QCOMPARE(e.text, QStringLiteral("Neustart"));
        QCOMPARE(e.function, QStringLiteral("Licht"));
        QCOMPARE(e.Time().toQDateTime(), QDateTime(QDate(2026, 3, 14), QTime(8, 30, 59, 999)));
        // A record with no valid date stores the zero date instead of failing.
        QByteArray bad = entry(1, 2, 0, keyBytes(1), "ZUTRITT");
        bad[4] = 13;
        QCOMPARE(TProtocolEntry::Decode(bad).Time().value(), 0.0);

        const QByteArray req = ProtocolRequestRecord(0x33, QDate(1970, 1, 1), QDate(2026, 12, 31));
        QCOMPARE(req.toHex(), QByteArray("4000000033" "00" "b207" "0101" "ea07" "0c1f"));
    }

    // Every kind of entry in one fetch: where it lands and which person an access finds.
    void storesEachEntryType() {
        const QByteArray k1 = keyBytes(1), k2 = keyBytes(2), k3 = keyBytes(3, 0), unknown = keyBytes(9);
        // Registered in an earlier fetch just before this range.
        m_db->exec(QStringLiteral("insert into tblprotokoll (zelid, counter, persid, actionfield, linie, keyfield, dummy) "
                                  "values ('ZEL1', 95, 'P2', '---', 0, '%1', 'T')").arg(keyText(k2)));
        // Known only as a key: the table keeps it with 255 as last byte.
        m_db->exec(QStringLiteral("insert into tblkey (keynr, persid) values ('%1', 'P3')").arg(keyText(keyBytes(3, 255))));
        // Stale rows of the counters this fetch replaces, and one outside it.
        for (int c : {100, 102, 109})
            m_db->exec(QStringLiteral("insert into tblprotokoll (zelid, counter, persid, actionfield, dummy) values "
                                      "('ZEL1', %1, 'OLD', 'OLD', 'F')").arg(c));
        m_db->exec(QStringLiteral("insert into tblalarmprot (zelid, counter, text) values ('ZEL1', 105, 'OLD')"));

        tsync sync;
        protocollist list(kZel, &sync, nullptr, nullptr);
        list.AddItem(entry(100, 1, 0, k1, "O'Neil"));      // registration; a quote in the person id
        list.AddItem(entry(101, 2, 0, k1, "ZUTRITT", {}, 6)); // come, person from this fetch
        list.AddItem(entry(102, 2, 1, k2, "Zutritt", {}, 7)); // go, person from the earlier fetch
        list.AddItem(entry(103, 2, 2, k3, "ZUTRITT", {}, 8)); // line without event, person from tblkey
        list.AddItem(entry(104, 2, 0, unknown, "ZUTRITT", {}, 9)); // nobody: no booking
        list.AddItem(entry(105, 16, 1, {}, "Sabotage", {}, 10));
        list.AddItem(entry(106, 32, 255, {}, "Tuer offen", "Licht", 11));
        list.AddItem(entry(107, 4, 255, {}, "KTC.CFG", {}, 12)); // other types are skipped
        list.AddItem(entry(108, 2, 0, k1, "ZUTRITT", {}, 6)); // same person, same second: replaces the booking
        QVERIFY(list.Store(true));

        QCOMPARE(rows(QStringLiteral("select counter, persid, actionfield, linie, keyfield, dummy, %1 from tblprotokoll "
                                     "where zelid = 'ZEL1' order by counter").arg(ts("datefield"))),
                 QStringList({QStringLiteral("95|P2|---|0|%1|T|<null>").arg(keyText(k2)),
                              QStringLiteral("100|O'Neil|---|0|%1|T|%2").arg(keyText(k1), timeText(5)),
                              QStringLiteral("101|O'Neil|ZUTRITT|0|%1|F|%2").arg(keyText(k1), timeText(6)),
                              QStringLiteral("102|P2|Zutritt|1|%1|F|%2").arg(keyText(k2), timeText(7)),
                              QStringLiteral("103|\"P3\"|ZUTRITT|2|%1|F|%2").arg(keyText(k3), timeText(8)),
                              QStringLiteral("104||ZUTRITT|0|%1|F|%2").arg(keyText(unknown), timeText(9)),
                              QStringLiteral("108|O'Neil|ZUTRITT|0|%1|F|%2").arg(keyText(k1), timeText(6)),
                              QStringLiteral("109|OLD|OLD|<null>|<null>|F|<null>")}));
        QCOMPARE(rows(QStringLiteral("select persid, event, %1 from tblevent order by persid").arg(ts("datefield"))),
                 QStringList({QStringLiteral("O'Neil|1|%1").arg(timeText(6)), QStringLiteral("P2|2|%1").arg(timeText(7))}));
        QCOMPARE(rows(QStringLiteral("select counter, linie, text from tblalarmprot order by counter")),
                 QStringList({QStringLiteral("105|1|Sabotage")}));
        QCOMPARE(rows(QStringLiteral("select counter, line, alarmname, alarmfunction from tblalarmprot2")),
                 QStringList({QStringLiteral("106|255|Tuer offen|Licht")}));
        QCOMPARE(rows(QStringLiteral("select lastprotocolnr, %1 from tblzelsync where zelid = 'ZEL1'").arg(ts("lastprotocol"))),
                 QStringList({QStringLiteral("108|%1").arg(timeText(12))}));
    }

    // The range a fetch replaces and the registrations it looks back on, around the wrap.
    void counterRangeAcrossWrap_data() {
        QTest::addColumn<QList<int>>("fetched");
        QTest::addColumn<int>("registeredAt"); // stored registration of the accessing key
        QTest::addColumn<bool>("personFound");
        QTest::addColumn<QList<int>>("remaining"); // stale rows left (stale at 0..3, 8, 65528..65535)
        QTest::newRow("wrap 65530 to 2") << QList<int>{65530, 65531, 65532, 65533, 65534, 65535, 0, 1, 2} << 65510 << true
                                         << QList<int>{3, 8, 65528, 65529};
        QTest::newRow("wrap: just outside the look-back") << QList<int>{65530, 0, 2} << 65509 << false
                                                         << QList<int>{3, 8, 65528, 65529};
        QTest::newRow("start at 2 finds 65535") << QList<int>{2, 3} << 65535 << true
                                               << QList<int>{0, 1, 8, 65528, 65529, 65530, 65531, 65532, 65533, 65534, 65535};
        QTest::newRow("start at 2 finds 65518") << QList<int>{2, 3} << 65518 << true
                                               << QList<int>{0, 1, 8, 65528, 65529, 65530, 65531, 65532, 65533, 65534, 65535};
        QTest::newRow("start at 2: 65517 too far") << QList<int>{2, 3} << 65517 << false
                                                  << QList<int>{0, 1, 8, 65528, 65529, 65530, 65531, 65532, 65533, 65534, 65535};
        QTest::newRow("plain range") << QList<int>{30, 31, 32} << 10 << true << QList<int>{0, 1, 2, 3, 8, 65528, 65529, 65530,
                                                                                          65531, 65532, 65533, 65534, 65535};
    }
    void counterRangeAcrossWrap() {
        QFETCH(QList<int>, fetched);
        QFETCH(int, registeredAt);
        QFETCH(bool, personFound);
        QFETCH(QList<int>, remaining);
        const QByteArray k = keyBytes(5);
        QList<int> stale{0, 1, 2, 3, 8};
        for (int c = 65528; c <= 65535; ++c)
            stale.append(c);
        for (int c : stale)
            for (const char* table : {"tblprotokoll", "tblalarmprot", "tblalarmprot2"})
                m_db->exec(QStringLiteral("insert into %1 (zelid, counter) values ('ZEL1', %2)").arg(QLatin1String(table)).arg(c));
        m_db->exec(QStringLiteral("update tblprotokoll set persid = 'OLD'"));
        m_db->exec(QStringLiteral("update or insert into tblprotokoll (zelid, counter, persid, keyfield, dummy) values "
                                  "('ZEL1', %1, 'P5', '%2', 'T') matching (zelid, counter)").arg(registeredAt).arg(keyText(k)));
        tsync sync;
        protocollist list(kZel, &sync, nullptr, nullptr);
        for (int c : fetched)
            list.AddItem(entry(c, c == fetched.last() ? 2 : 16, 0, c == fetched.last() ? k : QByteArray(), "ZUTRITT"));
        QVERIFY(list.Store(true));

        QStringList expected;
        for (int c : remaining)
            expected << QString::number(c);
        QCOMPARE(rows(QStringLiteral("select counter from tblalarmprot where text is null order by counter")), expected);
        QCOMPARE(rows(QStringLiteral("select counter from tblalarmprot2 order by counter")), expected);
        expected.removeAll(QString::number(registeredAt)); // the stale row became the registration
        QCOMPARE(rows(QStringLiteral("select counter from tblprotokoll where persid = 'OLD' order by counter")), expected);
        QCOMPARE(rows(QStringLiteral("select persid from tblprotokoll where counter = %1").arg(fetched.last())),
                 QStringList({personFound ? QStringLiteral("P5") : QString()}));
        QCOMPARE(rows(QStringLiteral("select lastprotocolnr from tblzelsync")), QStringList({QString::number(fetched.last())}));
    }

    // More entries than one flush: all stored. A failing statement rolls back the whole fetch and
    // leaves the sync row as it was.
    void manyEntriesAndRollback() {
        {
            tsync sync;
            protocollist list(kZel, &sync, nullptr, nullptr);
            for (int c = 1; c <= 250; ++c)
                list.AddItem(entry(c, c % 2 ? 16 : 32, 0, {}, "Alarm"));
            QVERIFY(list.Store(true));
            QCOMPARE(rows(QStringLiteral("select count(*) from tblalarmprot")), QStringList({"125"}));
            QCOMPARE(rows(QStringLiteral("select count(*) from tblalarmprot2")), QStringList({"125"}));
        }
        m_db->exec(QStringLiteral("drop table tblalarmprot2"));
        tsync sync;
        protocollist list(kZel, &sync, nullptr, nullptr);
        for (int c = 251; c <= 260; ++c)
            list.AddItem(entry(c, c == 260 ? 32 : 16, 0, {}, "Alarm"));
        QVERIFY(!list.Store(true));
        QCOMPARE(rows(QStringLiteral("select count(*) from tblalarmprot")), QStringList({"125"}));
        QCOMPARE(rows(QStringLiteral("select lastprotocolnr from tblzelsync")), QStringList({"250"}));
    }

    void syncRow() {
        tsync sync;
        TDateTime date;
        int number = -1;
        QVERIFY(sync.GetProtocolState(QStringLiteral("ZEL9"), date, number));
        QCOMPARE(number, 0);
        QCOMPARE(date.value(), 0.0); // a new row has no date yet
        const TDateTime when = TDateTime::encode(2026, 5, 1, 12, 0, 0);
        QVERIFY(sync.SetProtocolState(QStringLiteral("ZEL9"), 4711, when));
        QVERIFY(sync.GetProtocolState(QStringLiteral("ZEL9"), date, number));
        QCOMPARE(number, 4711);
        QCOMPARE(date, when);
        QVERIFY(sync.MarkSynchronised(QStringLiteral("ZEL9")));
        QCOMPARE(rows(QStringLiteral("select count(*) from tblzelsync where lastsync is not null")), QStringList({"1"}));
    }

    // The plug-ins: which library is there, which init it offers, and failing calls.
    void plugins_data() {
        QTest::addColumn<QString>("evtLib");
        QTest::addColumn<QString>("protLib");
        QTest::addColumn<QString>("fail");
        QTest::addColumn<int>("protState");
        QTest::addColumn<QStringList>("log");
        const QString t = QString::asprintf("%.6f", TDateTime::encode(2026, 3, 14, 8, 30, 6, 999).value());
        const QString t2 = QString::asprintf("%.6f", TDateTime::encode(2026, 3, 14, 8, 30, 7, 999).value());
        const QString k = keyText(keyBytes(1));
        const QStringList writes{QStringLiteral("evt WriteEvt 1|P1|%1|Eingang|%2").arg(k, t),
                                 QStringLiteral("prot WriteProtocol 1|ZEL1|Eingang|P1|%1|%2|ZUTRITT").arg(k, t),
                                 QStringLiteral("prot WriteProtocol 2|ZEL1|Ausgang|||%1|Sabotage").arg(t2),
                                 QStringLiteral("prot WriteProtocol 3|ZEL1||||%1|Tuer offen").arg(t2)};
        QTest::newRow("no libraries") << QString() << QString() << QString() << int(ForeignNoLibrary) << QStringList();
        QTest::newRow("both, InitExt") << "getevt_stub.so" << "getprotocol_stub.so" << QString() << int(ForeignOk)
                                       << (QStringList{"prot InitExt srv:/data/DB.FDB|77", "evt Init 255"} + writes +
                                           QStringList{"evt Exit", "prot Exit"});
        QTest::newRow("protocol without InitExt")
            << QString() << "getprotocol_initonly_stub.so" << QString() << int(ForeignOk)
            << QStringList{"prot Init 255", writes[1], writes[2], writes[3], "prot Exit"};
        QTest::newRow("init fails: nothing passed")
            << "getevt_stub.so" << "getprotocol_stub.so" << "init" << int(ForeignInitFailed)
            << QStringList{"prot InitExt srv:/data/DB.FDB|77", "evt Init 255", "evt Exit", "prot Exit"};
        QTest::newRow("first write fails: later entries still passed")
            << "getevt_stub.so" << "getprotocol_stub.so" << "firstwrite" << int(ForeignOk)
            << (QStringList{"prot InitExt srv:/data/DB.FDB|77", "evt Init 255"} + writes +
                QStringList{"evt Exit", "prot Exit"});
        QTest::newRow("exit fails") << QString() << "getprotocol_stub.so" << "exit" << int(ForeignOk)
                                    << QStringList{"prot InitExt srv:/data/DB.FDB|77", writes[1], writes[2], writes[3],
                                                   "prot Exit"};
    }
    void plugins() {
        QFETCH(QString, evtLib);
        QFETCH(QString, protLib);
        QFETCH(QString, fail);
        QFETCH(int, protState);
        QFETCH(QStringList, log);
        QTemporaryDir dir;
        const QString bin = qEnvironmentVariable("TAV_BIN", QCoreApplication::applicationDirPath()) +
                            QStringLiteral("/protplugin/");
        if (!evtLib.isEmpty())
            QVERIFY(QFile::copy(bin + evtLib, dir.filePath(tforeignevent::LibraryName())));
        if (!protLib.isEmpty())
            QVERIFY(QFile::copy(bin + protLib, dir.filePath(tforeignprotocol::LibraryName())));
        SetForeignPluginDir(dir.path());
        const QString logFile = dir.filePath(QStringLiteral("calls.log"));
        qputenv("TAV_PLUGIN_LOG", logFile.toLocal8Bit());
        qputenv("TAV_PLUGIN_FAIL", fail.toLatin1());
        m_db->exec(QStringLiteral("insert into tblprotokoll (zelid, counter, persid, keyfield, dummy) values ('ZEL1', 1, "
                                  "'P1', '%1', 'T')").arg(keyText(keyBytes(1))));
        {
            auto prot = std::make_unique<tforeignprotocol>(QStringLiteral("srv:/data/DB.FDB"), 77);
            auto evt = std::make_unique<tforeignevent>();
            tsync sync;
            {
                protocollist list(kZel, &sync, prot.get(), evt.get());
                list.AddItem(entry(10, 2, 0, keyBytes(1), "ZUTRITT", {}, 6));
                list.AddItem(entry(11, 16, 1, {}, "Sabotage", {}, 7));
                list.AddItem(entry(12, 32, 255, {}, "Tuer offen", "Licht", 7));
                QVERIFY(list.Store(true)); // plug-in failures never reach the storage
            }
            QCOMPARE(prot->State(), protState);
            evt.reset();
            prot.reset();
        }
        QStringList got;
        QFile f(logFile);
        if (f.open(QIODevice::ReadOnly))
            got = QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(got, log);
        QCOMPARE(rows(QStringLiteral("select count(*) from tblprotokoll")), QStringList({"2"}));
    }

    void shortTextIsCut() {
        QCOMPARE(ShortText(QString(300, QLatin1Char('x'))).size(), 256);
        QCOMPARE(quint8(ShortText(QString(300, QLatin1Char('x')))[0]), quint8(255));
    }
};

QTEST_GUILESS_MAIN(TestProtocolStore)
#include "tst_protocolstore.moc"
