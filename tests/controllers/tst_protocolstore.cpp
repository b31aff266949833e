// Storing fetched protocol entries: where each type of entry lands, how access entries find their
// person and which are booked, the counters a fetch replaces (also across the wrap from 65535 to 0
// and when a controller's numbering starts again), texts and dates as the controller sent them,
// the controller's sync row committed with the entries, rollback on failure, and the calls the
// protocol plug-ins receive.
#include "controllers/protocolfetch.h"
#include "controllers/protocolplugins.h"
#include "foundation/database.h"
#include "foundation/platform/eventlog.h"
#include "foundation/platform/uiservices.h"
#include "tests/support/commitfailure.h"
#include "tests/support/testdb.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <memory>

using namespace tav;
using tav::test::ScopedCommitFailure;
using tav::test::ScopedTestDatabase;

namespace {

// Several tests spell this id out as 'ZEL1' in their SQL, so a change here must be made in those
// statements too.
const QString kZel = QStringLiteral("ZEL1");

// A key of 8 bytes and its 24-digit text.
QByteArray keyBytes(quint8 n, quint8 last = 1) {
    // Seven fixed bytes, of which n overwrites the seventh, and last is appended as the eighth:
    // keyBytes(7) gives a1 00 00 11 22 33 07 01. Different n make different keys; the same n with
    // another last byte makes the variants that the key table lookup has to tell apart.
    QByteArray k = QByteArray::fromHex("a1000011223344");
    k[6] = char(n);
    k.append(char(last));
    return k;
}
QString keyText(const QByteArray& k) {
    // Three decimal digits a byte, padded with zeros, so keyText(keyBytes(7)) is
    // 161000000017034051007001. The cast to quint8 matters: where char is signed, a1 would
    // otherwise come out as a negative number.
    QString out;
    for (char c : k)
        out += QStringLiteral("%1").arg(quint8(c), 3, 10, QLatin1Char('0'));
    return out;
}

// Builds one raw entry as the decoder expects it: counter at byte 0, year at 2, month to second at
// 4 to 8, type at 12, line at 17, key at 24, text at 44 and alarm function at 93, numbers in
// little-endian order. The date is fixed at 14 March 2026, 08:30, so tests tell entries apart by
// the second.
QByteArray entry(int counter, quint32 type, int line, const QByteArray& k, const QByteArray& text,
                 const QByteArray& function = QByteArray(), int second = 5) {
    QByteArray rec(116, '\0');
    // p points into the buffer of rec and must not be used after the replace calls below, which
    // may move the data. Further fields written through p belong before them.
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
    // The number of bytes replaced equals the number put in, so a short text leaves the zero bytes
    // behind it as its end, and a text of 40 bytes is cut to 32 instead of running into what
    // follows.
    rec.replace(44, qMin(32, int(text.size())), text.left(32));
    rec.replace(93, qMin(20, int(function.size())), function.left(20));
    return rec;
}

// The stored form of an entry's date. Decoding adds 999 ms to the whole second, hence the fixed
// .999; the date and the minute must stay the same as those written by entry().
QString timeText(int second) { return QStringLiteral("2026-03-14 08:30:%1.999").arg(second, 2, 10, QLatin1Char('0')); }

} // namespace

// Each test function, and each data row of one, runs between init() and cleanup() and so works on
// its own database. No test may rely on rows that another has stored.
class TestProtocolStore : public QObject {
    Q_OBJECT

    std::unique_ptr<ScopedTestDatabase> m_db;

    // One string for a row, its columns joined by '|'. A null is written as <null>, so that a
    // column without a value differs from an empty text: an access by nobody has an empty person
    // id, while a row inserted without a date shows <null>.
    QStringList rows(const QString& sql) { return m_db->rows(sql, QStringLiteral("<null>")); }
    // SQL that turns a timestamp into text and keeps its first 23 characters, as in "2026-03-14
    // 08:30:05.999": date, time and three decimals. Further decimals from the database are
    // dropped, so the result compares directly with timeText().
    QString ts(const QString& field) {
        return QStringLiteral("substring(cast(%1 as varchar(30)) from 1 for 23)").arg(field);
    }

private slots:
    void init() {
        // Points the plug-in search at a directory that is not expected to exist, so that
        // libraries installed on the machine stay out of the tests. It also undoes the directory
        // set by plugins() before the next test.
        SetForeignPluginDir(QDir::tempPath() + QStringLiteral("/no-plugins-here"));
        m_db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::BaseSchema);
        QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
        try {
            m_db->exec(QStringLiteral("create table tblalarmprot2 (zelid varchar(50), counter integer, datefield "
                                      "timestamp, line integer, alarmname varchar(50), alarmfunction varchar(50))"));
        } catch (const std::exception&) {
            // already part of the schema
        }
        // The three lines the entries refer to by their line byte: 0 books an access as come
        // (event 1), 1 as go (event 2), and 2 has event 0 and books nothing. The names turn up in
        // the calls that plugins() expects.
        m_db->exec(QStringLiteral("insert into tblline (zelid, gateid, lineno, linename, event) values ('ZEL1', 1, 0, "
                                  "'Eingang', 1)"));
        m_db->exec(QStringLiteral("insert into tblline (zelid, gateid, lineno, linename, event) values ('ZEL1', 1, 1, "
                                  "'Ausgang', 2)"));
        m_db->exec(QStringLiteral("insert into tblline (zelid, gateid, lineno, linename, event) values ('ZEL1', 1, 2, "
                                  "'Lager', 0)"));
    }
    void cleanup() {
        // The fault hook and the two environment variables belong to the whole process. They are
        // cleared here and not in the tests, because a failing check leaves its test function
        // early and the setting would then reach the next test.
        SetProtocolStoreFault(nullptr);
        m_db.reset();
        qunsetenv("TAV_PLUGIN_FAIL");
        qunsetenv("TAV_PLUGIN_LOG");
    }

    void decodeAndRequestRecord() {
        // The largest values of the counter and the line byte, so that reading either of them as a
        // signed number would show as -1.
        const TProtocolEntry e = TProtocolEntry::Decode(entry(65535, 32, 255, keyBytes(7), "Neustart", "Licht", 59));
        QCOMPARE(int(e.counter), 65535);
        QCOMPARE(int(e.type), 32);
        QCOMPARE(int(e.line), 255);
        QCOMPARE(e.keyText, keyText(keyBytes(7)));
        QCOMPARE(e.text, QStringLiteral("Neustart"));
        QCOMPARE(e.function, QStringLiteral("Licht"));
        // The record holds 59 seconds; the decoded time is 08:30:59.999.
        QCOMPARE(e.Time().toWallClock(), QDateTime(QDate(2026, 3, 14), QTime(8, 30, 59, 999), Qt::UTC));
        // As each stored entry is traced.
        QCOMPARE(e.Description(), QStringLiteral("Count 65535 Timestamp 2026.3.14 8:30:59 EventType 32 Line 255 Longname Neustart"));
        // A record with no valid date stores the zero date instead of failing.
        QByteArray bad = entry(1, 2, 0, keyBytes(1), "ZUTRITT");
        bad[4] = 13;
        QCOMPARE(TProtocolEntry::Decode(bad).Time().value(), 0.0);

        const QByteArray req = ProtocolRequestRecord(0x33, QDate(1970, 1, 1), QDate(2026, 12, 31));
        // The request byte by byte: 33 is the first argument, followed by a zero byte; b207 is
        // 1970 and ea07 is 2026, both with the low byte first; 0101 is 1 January and 0c1f is 31
        // December, each as month and day.
        QCOMPARE(req.toHex(), QByteArray("4000000033" "00" "b207" "0101" "ea07" "0c1f"));
    }

    // Every kind of entry in one fetch: where it lands and which person an access finds.
    void storesEachEntryType() {
        // k3 ends in 0 while its row in tblkey ends in 255, and the access must still find P3. The
        // unknown key has neither a registration nor a row in tblkey.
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

        // The list works with raw pointers: sync must outlive it, and the two null pointers mean
        // that no plug-ins take part.
        tsync sync;
        protocollist list(kZel, &sync, nullptr, nullptr);
        list.AddItem(entry(100, 1, 0, k1, "O'Neil"));      // registration; a quote in the person id
        list.AddItem(entry(101, 2, 0, k1, "ZUTRITT", {}, 6)); // come, person from this fetch
        list.AddItem(entry(102, 2, 1, k2, "ZUTRITT", {}, 7)); // go, person from the earlier fetch
        list.AddItem(entry(103, 2, 2, k3, "ZUTRITT", {}, 8)); // line without event, person from tblkey
        list.AddItem(entry(104, 2, 0, unknown, "ZUTRITT", {}, 9)); // nobody: no booking
        list.AddItem(entry(105, 16, 1, {}, "Sabotage", {}, 10));
        list.AddItem(entry(106, 32, 255, {}, "Tuer offen", "Licht", 11));
        list.AddItem(entry(107, 4, 255, {}, "KTC.CFG", {}, 12)); // other types are skipped
        list.AddItem(entry(108, 2, 0, k1, "ZUTRITT", {}, 6)); // same person, same second: replaces the booking
        QVERIFY(list.Store(true));

        // A registration stores its text as person id with '---' as action, an access stores its
        // text as action. Counters 105 to 107 are absent because they are alarms or skipped types,
        // and 104 keeps its row with an empty person id although nobody was found.
        QCOMPARE(rows(QStringLiteral("select counter, persid, actionfield, linie, keyfield, dummy, %1 from tblprotokoll "
                                     "where zelid = 'ZEL1' order by counter").arg(ts("datefield"))),
                 QStringList({QStringLiteral("95|P2|---|0|%1|T|<null>").arg(keyText(k2)),
                              QStringLiteral("100|O'Neil|---|0|%1|T|%2").arg(keyText(k1), timeText(5)),
                              QStringLiteral("101|O'Neil|ZUTRITT|0|%1|F|%2").arg(keyText(k1), timeText(6)),
                              QStringLiteral("102|P2|ZUTRITT|1|%1|F|%2").arg(keyText(k2), timeText(7)),
                              QStringLiteral("103|P3|ZUTRITT|2|%1|F|%2").arg(keyText(k3), timeText(8)),
                              QStringLiteral("104||ZUTRITT|0|%1|F|%2").arg(keyText(unknown), timeText(9)),
                              QStringLiteral("108|O'Neil|ZUTRITT|0|%1|F|%2").arg(keyText(k1), timeText(6)),
                              QStringLiteral("109|OLD|OLD|<null>|<null>|F|<null>")}));
        // Five accesses give two bookings: 103 is at a line without event, 104 has no person, and
        // 108 falls on the same person and second as 101, so O'Neil has one row and not two.
        QCOMPARE(rows(QStringLiteral("select persid, event, %1 from tblevent order by persid").arg(ts("datefield"))),
                 QStringList({QStringLiteral("O'Neil|1|%1").arg(timeText(6)), QStringLiteral("P2|2|%1").arg(timeText(7))}));
        // The stale alarm at 105 is replaced and not doubled.
        QCOMPARE(rows(QStringLiteral("select counter, linie, text from tblalarmprot order by counter")),
                 QStringList({QStringLiteral("105|1|Sabotage")}));
        QCOMPARE(rows(QStringLiteral("select counter, line, alarmname, alarmfunction from tblalarmprot2")),
                 QStringList({QStringLiteral("106|255|Tuer offen|Licht")}));
        // Number and time come from different entries here: 108 is the counter of the last entry,
        // but second 12 is the latest time in the fetch and belongs to 107, an entry whose type is
        // stored nowhere. The last entry itself has second 6.
        QCOMPARE(rows(QStringLiteral("select lastprotocolnr, %1 from tblzelsync where zelid = 'ZEL1'").arg(ts("lastprotocol"))),
                 QStringList({QStringLiteral("108|%1").arg(timeText(12))}));
    }

    // The range a fetch replaces and the registrations it looks back on, around the wrap.
    void counterRangeAcrossWrap_data() {
        // The look-back reaches 20 counters before the first fetched one: a fetch from 30 finds a
        // registration at 10 but not at 9. For the starts 2 and 10, where that would go below 0,
        // the limit is 65515 in both cases, not 65518 or 65526 as counting back across the wrap
        // would give.
        QTest::addColumn<QList<int>>("fetched");
        QTest::addColumn<int>("registeredAt"); // stored registration of the accessing key
        QTest::addColumn<bool>("personFound");
        QTest::addColumn<QList<int>>("remaining"); // stale rows left (stale at 0..3, 8, 65528..65535)
        // 65530 - 20 = 65510 is the furthest counter still found. The replaced range runs from
        // 65530 to 65535 and on from 0 to 2, so of the stale rows 3, 8, 65528 and 65529 are left.
        QTest::newRow("wrap 65530 to 2") << QList<int>{65530, 65531, 65532, 65533, 65534, 65535, 0, 1, 2} << 65510 << true
                                         << QList<int>{3, 8, 65528, 65529};
        // This fetch has gaps, yet the stale rows left are the same as above: 1 and 65531 to 65535
        // were not fetched but lie between the first and the last counter, so they are removed
        // too. The range decides, not the single counters.
        QTest::newRow("wrap: just outside the look-back") << QList<int>{65530, 0, 2} << 65509 << false
                                                         << QList<int>{3, 8, 65528, 65529};
        QTest::newRow("start at 2 finds 65535") << QList<int>{2, 3} << 65535 << true
                                               << QList<int>{0, 1, 8, 65528, 65529, 65530, 65531, 65532, 65533, 65534, 65535};
        QTest::newRow("start at 2 finds 65515") << QList<int>{2, 3} << 65515 << true
                                               << QList<int>{0, 1, 8, 65528, 65529, 65530, 65531, 65532, 65533, 65534, 65535};
        QTest::newRow("start at 2: 65514 too far") << QList<int>{2, 3} << 65514 << false
                                                  << QList<int>{0, 1, 8, 65528, 65529, 65530, 65531, 65532, 65533, 65534, 65535};
        // The fetches that use this list cover 10 to 11 or 30 to 32, where no stale row lies, so
        // nothing may be removed.
        const QList<int> allStale{0, 1, 2, 3, 8, 65528, 65529, 65530, 65531, 65532, 65533, 65534, 65535};
        QTest::newRow("start at 10 finds 9") << QList<int>{10, 11} << 9 << true << allStale;
        QTest::newRow("start at 10 finds 65535") << QList<int>{10, 11} << 65535 << true << allStale;
        QTest::newRow("start at 10 finds 65515") << QList<int>{10, 11} << 65515 << true << allStale;
        QTest::newRow("start at 10: 65514 too far") << QList<int>{10, 11} << 65514 << false << allStale;
        // With a start at 0 the counter directly before it is 65535, so the lookup has to cross
        // the wrap for the very first step.
        QTest::newRow("start at 0 finds 65535") << QList<int>{0, 1} << 65535 << true
                                               << QList<int>{2, 3, 8, 65528, 65529, 65530, 65531, 65532, 65533, 65534, 65535};
        QTest::newRow("plain range") << QList<int>{30, 31, 32} << 10 << true << allStale;
        QTest::newRow("plain range: 9 too far") << QList<int>{30, 31, 32} << 9 << false << allStale;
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
        // The same stale counters go into the three tables, since a fetched counter clears its old
        // row in each of them, whichever table its new entry lands in.
        for (int c : stale)
            for (const char* table : {"tblprotokoll", "tblalarmprot", "tblalarmprot2"})
                m_db->exec(QStringLiteral("insert into %1 (zelid, counter) values ('ZEL1', %2)").arg(QLatin1String(table)).arg(c));
        // Has to run before the registration is written, otherwise it would overwrite P5 with OLD
        // as well.
        m_db->exec(QStringLiteral("update tblprotokoll set persid = 'OLD'"));
        // The registration may fall on a counter that already has a stale row, such as 65535 or
        // 9's neighbour range at the wrap; matching on controller and counter turns such a row
        // into the registration, and adds a new row for a counter like 65510.
        m_db->exec(QStringLiteral("update or insert into tblprotokoll (zelid, counter, persid, keyfield, dummy) values "
                                  "('ZEL1', %1, 'P5', '%2', 'T') matching (zelid, counter)").arg(registeredAt).arg(keyText(k)));
        tsync sync;
        protocollist list(kZel, &sync, nullptr, nullptr);
        // The last entry is the access, those before it are alarms. The look-back still counts
        // from the first entry: in the wrap case the access has counter 2 and finds its person at
        // 65510.
        for (int c : fetched)
            list.AddItem(entry(c, c == fetched.last() ? 2 : 16, 0, c == fetched.last() ? k : QByteArray(), "ZUTRITT"));
        QVERIFY(list.Store(true));

        QStringList expected;
        for (int c : remaining)
            expected << QString::number(c);
        // The new alarms carry a text and the stale rows have none, so this condition picks out
        // the stale ones. The next table gets no new entries here and can be compared as a whole.
        QCOMPARE(rows(QStringLiteral("select counter from tblalarmprot where text is null order by counter")), expected);
        QCOMPARE(rows(QStringLiteral("select counter from tblalarmprot2 order by counter")), expected);
        expected.removeAll(QString::number(registeredAt)); // the stale row became the registration
        QCOMPARE(rows(QStringLiteral("select counter from tblprotokoll where persid = 'OLD' order by counter")), expected);
        // Where no person is found the stored id is an empty text. QString() matches it, since Qt
        // compares a null string and an empty one as equal.
        QCOMPARE(rows(QStringLiteral("select persid from tblprotokoll where counter = %1").arg(fetched.last())),
                 QStringList({personFound ? QStringLiteral("P5") : QString()}));
        // The last counter fetched, not the largest: after 65530 to 2 the next fetch has to go on
        // from 2.
        QCOMPARE(rows(QStringLiteral("select lastprotocolnr from tblzelsync")), QStringList({QString::number(fetched.last())}));
    }

    // The texts of an entry as the controller sent them: CP1252, cut at the first NUL only.
    void entryTexts_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("function"); // the same bytes at the alarm function, cut at 20
        QTest::newRow("euro sign") << QByteArray("\x80 Kasse") << QStringLiteral("€ Kasse") << QStringLiteral("€ Kasse");
        QTest::newRow("S caron, quote, dash") << QByteArray("\x8a" "imun\x92s \x96 Tor")
                                              << QStringLiteral("Šimun’s – Tor") << QStringLiteral("Šimun’s – Tor");
        QTest::newRow("Latin-1 letters") << QByteArray("M\xfcller") << QStringLiteral("Müller") << QStringLiteral("Müller");
        // CP1252 assigns no character to these five bytes. They are kept as the code points of the
        // same value, so that a text can be turned back into the bytes that came in.
        const QString unassigned = QStringLiteral("\u0081\u008d\u008f\u0090\u009d");
        QTest::newRow("unassigned bytes kept") << QByteArray("\x81\x8d\x8f\x90\x9d") << unassigned << unassigned;
        QTest::newRow("blanks kept") << QByteArray("  P1  ") << QStringLiteral("  P1  ") << QStringLiteral("  P1  ");
        // The length is given because a byte array built from the literal alone would end at the
        // NUL, and the part behind it would not be tested.
        QTest::newRow("cut at the first NUL") << QByteArray("P1\0rest", 7) << QStringLiteral("P1") << QStringLiteral("P1");
        // 32 bytes fill the text field up to its end, so the decoder has to stop at the field
        // length without finding a NUL. The function field holds 20 bytes of the same input.
        QTest::newRow("full field without NUL") << QByteArray(32, 'x') << QString(32, QLatin1Char('x'))
                                                << QString(20, QLatin1Char('x'));
    }
    void entryTexts() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QFETCH(QString, function);
        // The same bytes go into both fields, which must decode alike up to their different
        // lengths.
        const TProtocolEntry e = TProtocolEntry::Decode(entry(1, 32, 0, {}, bytes, bytes));
        QCOMPARE(e.text, text);
        QCOMPARE(e.function, function);
    }

    // Such texts reach every table unchanged, and an access finds its person by the exact id.
    void textsStoredAsSent() {
        const QByteArray k = keyBytes(4);
        // Ends in a blank on purpose: if the id were trimmed at registration or at the access, the
        // comparisons below would fail.
        const QByteArray pers("\x80 \x8a" "imun\x92s\x96 ");
        const QString persText = QStringLiteral("€ Šimun’s– ");
        tsync sync;
        protocollist list(kZel, &sync, nullptr, nullptr);
        list.AddItem(entry(1, 1, 0, k, pers));
        list.AddItem(entry(2, 2, 0, k, "ZUTRITT", {}, 6));
        list.AddItem(entry(3, 16, 0, {}, " T\x96r \x80\x81 "));
        list.AddItem(entry(4, 32, 0, {}, "\x8a" "ranke", " Licht\x92 "));
        QVERIFY(list.Store(true));
        // Two rows with the same id: the first is the registration, the second the access, which
        // took the id over from it.
        QCOMPARE(rows(QStringLiteral("select persid from tblprotokoll order by counter")), QStringList({persText, persText}));
        QCOMPARE(rows(QStringLiteral("select persid, event from tblevent")), QStringList({persText + QStringLiteral("|1")}));
        QCOMPARE(rows(QStringLiteral("select text from tblalarmprot")), QStringList({QStringLiteral(" T–r €\u0081 ")}));
        QCOMPARE(rows(QStringLiteral("select alarmname, alarmfunction from tblalarmprot2")),
                 QStringList({QStringLiteral("Šranke| Licht’ ")}));
    }

    // Which accesses are booked as come or go, and under which person id.
    void accessBookings_data() {
        // A booking needs the text to be exactly ZUTRITT or ACCESS, a person, and a line with an
        // event. Case and blanks count, so "Zutritt" and "ZUTRITT " are stored but not booked.
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("registeredInFetch"); // else known only from tblkey
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("persid");
        QTest::addColumn<int>("booked"); // tblevent.event, 0: no booking
        QTest::newRow("ZUTRITT at come") << QByteArray("ZUTRITT") << true << 0 << "P1" << 1;
        QTest::newRow("ACCESS at go") << QByteArray("ACCESS") << true << 1 << "P1" << 2;
        QTest::newRow("other case") << QByteArray("Zutritt") << true << 0 << "P1" << 0;
        QTest::newRow("lower case") << QByteArray("access") << true << 0 << "P1" << 0;
        QTest::newRow("refused") << QByteArray("KEIN ZUTRITT") << true << 0 << "P1" << 0;
        QTest::newRow("trailing blank") << QByteArray("ZUTRITT ") << true << 0 << "P1" << 0;
        QTest::newRow("key from tblkey: bare id") << QByteArray("ZUTRITT") << false << 0 << "P3" << 1;
        QTest::newRow("key from tblkey, line without event") << QByteArray("ZUTRITT") << false << 2 << "P3" << 0;
    }
    void accessBookings() {
        QFETCH(QByteArray, text);
        QFETCH(bool, registeredInFetch);
        QFETCH(int, line);
        QFETCH(QString, persid);
        QFETCH(int, booked);
        const QByteArray k = keyBytes(3, 0);
        // This row exists in every case, also when the fetch holds a registration of the key.
        // Those cases expect P1, so a registration goes before the key table, which would give P3.
        m_db->exec(QStringLiteral("insert into tblkey (keynr, persid) values ('%1', 'P3')").arg(keyText(keyBytes(3, 255))));
        tsync sync;
        protocollist list(kZel, &sync, nullptr, nullptr);
        if (registeredInFetch)
            list.AddItem(entry(1, 1, 0, k, "P1"));
        list.AddItem(entry(2, 2, line, k, text, {}, 6));
        QVERIFY(list.Store(true));
        // The access is stored with its text as it came, whether it is booked or not.
        QCOMPARE(rows(QStringLiteral("select persid, actionfield from tblprotokoll where counter = 2")),
                 QStringList({persid + QLatin1Char('|') + QString::fromLatin1(text)}));
        QCOMPARE(rows(QStringLiteral("select persid, event, %1 from tblevent").arg(ts("datefield"))),
                 booked ? QStringList({QStringLiteral("%1|%2|%3").arg(persid).arg(booked).arg(timeText(6))}) : QStringList());
    }

    // Keys known only from tblkey are read in groups: each access of more keys than one group
    // finds its own person.
    void manyKeysFromKeyTable() {
        // Two full groups and a started third, so that the borders between groups and the last,
        // smaller one are covered. The number must not exceed 256, as quint8(n) below would
        // otherwise repeat keys: that holds for group sizes up to 124.
        const int keys = ProtocolGroupSize * 2 + 7;
        for (int n = 0; n < keys; ++n)
            m_db->exec(QStringLiteral("insert into tblkey (keynr, persid) values ('%1', 'K%2')")
                           .arg(keyText(keyBytes(quint8(n), 255)))
                           .arg(n));
        tsync sync;
        protocollist list(kZel, &sync, nullptr, nullptr);
        for (int n = 0; n < keys; ++n)
            list.AddItem(entry(n, 2, 2, keyBytes(quint8(n), n % 2 ? 0 : 255), "ZUTRITT"));
        // Differs from a known key in its last byte alone. The 7 is not treated like 0, so the
        // access must stay without a person and not receive K1.
        list.AddItem(entry(keys, 2, 2, keyBytes(1, 7), "ZUTRITT")); // no such key
        QVERIFY(list.Store(true));
        QStringList expected;
        // One arg() fills both places of %1, which gives "5|K5" for n = 5.
        for (int n = 0; n < keys; ++n)
            expected << QStringLiteral("%1|K%1").arg(n);
        expected << QStringLiteral("%1|").arg(keys);
        QCOMPARE(rows(QStringLiteral("select counter, persid from tblprotokoll order by counter")), expected);
    }

    // An entry whose date the database cannot hold is stored with the zero date; the entries
    // around it are stored as they are.
    void impossibleDates_data() {
        QTest::addColumn<QList<int>>("stamp"); // year, month, day, hour, minute, second
        QTest::addColumn<QString>("stored");
        // The date value 0.0 as the database shows it. The 999 ms added to a valid entry are
        // absent here.
        const QString zero = QStringLiteral("1899-12-30 00:00:00.000");
        // Ten thousand fits the 16-bit year of a record but not a timestamp, which ends with the
        // year 9999.
        QTest::newRow("year 10000") << QList<int>{10000, 1, 1, 0, 0, 0} << zero;
        QTest::newRow("year 65535") << QList<int>{65535, 12, 31, 23, 59, 59} << zero;
        QTest::newRow("year 0") << QList<int>{0, 1, 1, 0, 0, 0} << zero;
        QTest::newRow("month 13") << QList<int>{2026, 13, 1, 8, 0, 0} << zero;
        QTest::newRow("month 0") << QList<int>{2026, 0, 1, 8, 0, 0} << zero;
        QTest::newRow("day 0") << QList<int>{2026, 3, 0, 8, 0, 0} << zero;
        QTest::newRow("day 32") << QList<int>{2026, 3, 32, 8, 0, 0} << zero;
        QTest::newRow("29 February of a common year") << QList<int>{2026, 2, 29, 8, 0, 0} << zero;
        QTest::newRow("hour 24") << QList<int>{2026, 3, 14, 24, 0, 0} << zero;
        QTest::newRow("minute 60") << QList<int>{2026, 3, 14, 8, 60, 0} << zero;
        QTest::newRow("second 60") << QList<int>{2026, 3, 14, 8, 0, 60} << zero;
        // The upper limit including its 999 ms, which must not carry it over into the year 10000.
        QTest::newRow("last storable") << QList<int>{9999, 12, 31, 23, 59, 59} << QStringLiteral("9999-12-31 23:59:59.999");
        QTest::newRow("29 February of a leap year") << QList<int>{2028, 2, 29, 0, 0, 0} << QStringLiteral("2028-02-29 00:00:00.999");
    }
    void impossibleDates() {
        QFETCH(QList<int>, stamp);
        QFETCH(QString, stored);
        // Works on a copy of the record and overwrites bytes 2 to 8: the year as 16 bits, then
        // month to second at p[3 + i], so i = 1 is the month at byte 4 and i = 5 the second at
        // byte 8.
        const auto dated = [&](QByteArray rec) {
            auto* p = reinterpret_cast<uchar*>(rec.data());
            qToLittleEndian<quint16>(quint16(stamp[0]), p + 2);
            for (int i = 1; i < 6; ++i)
                p[3 + i] = quint8(stamp[i]);
            return rec;
        };
        tsync sync;
        protocollist list(kZel, &sync, nullptr, nullptr);
        // The registration keeps a valid date and comes first, so that the access with the
        // impossible date still finds P1 and is booked.
        list.AddItem(entry(1, 1, 0, keyBytes(1), "P1", {}, 5));
        list.AddItem(dated(entry(2, 2, 0, keyBytes(1), "ZUTRITT")));
        list.AddItem(dated(entry(3, 16, 0, {}, "Sabotage")));
        list.AddItem(dated(entry(4, 32, 0, {}, "Tuer offen")));
        list.AddItem(entry(5, 16, 0, {}, "Glasbruch", {}, 7));
        QVERIFY(list.Store(true));
        QCOMPARE(rows(QStringLiteral("select counter, %1 from tblprotokoll order by counter").arg(ts("datefield"))),
                 QStringList({QStringLiteral("1|%1").arg(timeText(5)), QStringLiteral("2|%1").arg(stored)}));
        QCOMPARE(rows(QStringLiteral("select counter, %1 from tblalarmprot order by counter").arg(ts("datefield"))),
                 QStringList({QStringLiteral("3|%1").arg(stored), QStringLiteral("5|%1").arg(timeText(7))}));
        QCOMPARE(rows(QStringLiteral("select %1 from tblalarmprot2").arg(ts("datefield"))), QStringList({stored}));
        // The booking takes over the stored date of its access, the zero date included.
        QCOMPARE(rows(QStringLiteral("select %1 from tblevent").arg(ts("datefield"))), QStringList({stored}));
        QCOMPARE(rows(QStringLiteral("select lastprotocolnr from tblzelsync")), QStringList({"5"}));
    }

    // A controller whose numbering started again sends one counter twice in one fetch: the later
    // entry takes the counter's rows, the repetition is traced, and the next fetch works as well.
    void repeatedCounter() {
        const QByteArray k = keyBytes(1);
        ScopedCapturingEventLog log;
        // The second round sends the same fetch onto the rows of the first and must end in the
        // same state, without doubled rows or bookings.
        for (int fetch = 0; fetch < 2; ++fetch) {
            tsync sync;
            protocollist list(kZel, &sync, nullptr, nullptr);
            // The alarm at counter 5 below takes the place of this registration, so its row is not
            // in tblprotokoll at the end. The second access still finds P1, since the registration
            // is part of the same fetch.
            list.AddItem(entry(5, 1, 0, k, "P1", {}, 1));
            list.AddItem(entry(6, 2, 0, k, "ZUTRITT", {}, 2));
            list.AddItem(entry(5, 16, 1, {}, "Neustart", {}, 3)); // numbering restarted
            list.AddItem(entry(6, 2, 1, k, "ZUTRITT", {}, 4));
            list.AddItem(entry(7, 32, 0, {}, "Tuer offen", "Licht", 5));
            QVERIFY2(list.Store(true), qPrintable(QString::number(fetch)));
            QCOMPARE(rows(QStringLiteral("select counter, persid, linie, %1 from tblprotokoll order by counter").arg(ts("datefield"))),
                     QStringList({QStringLiteral("6|P1|1|%1").arg(timeText(4))}));
            QCOMPARE(rows(QStringLiteral("select counter, text from tblalarmprot")), QStringList({"5|Neustart"}));
            QCOMPARE(rows(QStringLiteral("select counter from tblalarmprot2")), QStringList({"7"}));
            // Both accesses happened: each is booked.
            QCOMPARE(rows(QStringLiteral("select persid, event, %1 from tblevent order by datefield").arg(ts("datefield"))),
                     QStringList({QStringLiteral("P1|1|%1").arg(timeText(2)), QStringLiteral("P1|2|%1").arg(timeText(4))}));
            QCOMPARE(rows(QStringLiteral("select lastprotocolnr from tblzelsync")), QStringList({"7"}));
        }
        const QStringList repeated = log.traces().filter(QStringLiteral("ZEL1 counter "));
        // The traces follow the order of the entries, so within a fetch counter 5 comes before
        // counter 6. The rows left by the first fetch do not count as repetitions; otherwise the
        // second one would trace more.
        QCOMPARE(repeated.size(), 4); // counters 5 and 6, in each of the two fetches
        QVERIFY(repeated[0].contains(QStringLiteral("counter 5 repeated")));
        QVERIFY(repeated[1].contains(QStringLiteral("counter 6 repeated")));
    }

    // A numbering that starts again within one fetch over counters stored earlier: the fetched
    // entries replace the stored rows of their counters in every table.
    void numberingRestartsWithinFetch() {
        const QByteArray k = keyBytes(1);
        // Counter 99 is not fetched and lies just before the first entry; its rows must stay in
        // the three tables.
        for (int c : {0, 1, 2, 99})
            for (const char* table : {"tblprotokoll", "tblalarmprot", "tblalarmprot2"})
                m_db->exec(QStringLiteral("insert into %1 (zelid, counter) values ('ZEL1', %2)").arg(QLatin1String(table)).arg(c));
        tsync sync;
        protocollist list(kZel, &sync, nullptr, nullptr);
        // Registered at 100, yet found by the access at 0 and by the one at 120: within a fetch
        // the order of the entries counts, not the size of their counters.
        list.AddItem(entry(100, 1, 0, k, "P1", {}, 1));
        list.AddItem(entry(101, 16, 0, {}, "Neustart", {}, 2));
        list.AddItem(entry(0, 2, 0, k, "ZUTRITT", {}, 3));
        list.AddItem(entry(1, 32, 0, {}, "Tuer offen", "Licht", 4));
        list.AddItem(entry(2, 16, 0, {}, "Sabotage", {}, 5));
        list.AddItem(entry(120, 2, 0, k, "ZUTRITT", {}, 6));
        QVERIFY(list.Store(true));
        // Counters 1 and 2 have no row here any more, though their new entries went to the alarm
        // tables: the old row goes from the tables that the new entry does not use as well.
        QCOMPARE(rows(QStringLiteral("select counter, persid from tblprotokoll order by counter")),
                 QStringList({"0|P1", "99|<null>", "100|P1", "120|P1"}));
        QCOMPARE(rows(QStringLiteral("select counter, text from tblalarmprot order by counter")),
                 QStringList({"2|Sabotage", "99|<null>", "101|Neustart"}));
        QCOMPARE(rows(QStringLiteral("select counter, alarmname from tblalarmprot2 order by counter")),
                 QStringList({"1|Tuer offen", "99|<null>"}));
        QCOMPARE(rows(QStringLiteral("select lastprotocolnr from tblzelsync")), QStringList({"120"}));
    }

    // The entries and the controller's new sync state are committed together: a store that dies
    // before its commit leaves both as they were, and the next store keeps every entry once.
    void faultBeforeCommit() {
        const TDateTime before = TDateTime::encode(2026, 3, 10, 9, 0, 0);
        {
            // Commits the starting state, counter 40 and its date, which must still be there after
            // the failed store.
            tsync sync;
            QVERIFY(sync.SetProtocolState(kZel, 40, before));
        }
        // Each call starts with its own sync object and list, as a repeated fetch would. Odd
        // counters are of type 16 and go to tblalarmprot, even ones of type 32 and go to
        // tblalarmprot2; the seconds run from 1 to 5.
        const auto store = [&] {
            tsync sync;
            protocollist list(kZel, &sync, nullptr, nullptr);
            for (int c = 41; c <= 45; ++c)
                list.AddItem(entry(c, c % 2 ? 16 : 32, 0, {}, "Alarm", {}, c - 40));
            return list.Store(true);
        };
        int faults = 0;
        // Returning false makes the store fail at this point. The count shows that the hook was
        // reached, and just once, so that the failure checked below is the intended one.
        SetProtocolStoreFault([&] {
            ++faults;
            return false;
        });
        QVERIFY(!store());
        // Without this the second store would run into the same fault.
        SetProtocolStoreFault(nullptr);
        QCOMPARE(faults, 1);
        QCOMPARE(rows(QStringLiteral("select count(*) from tblalarmprot")), QStringList({"0"}));
        QCOMPARE(rows(QStringLiteral("select lastprotocolnr, %1 from tblzelsync").arg(ts("lastprotocol"))),
                 QStringList({QStringLiteral("40|2026-03-10 09:00:00.000")}));

        QVERIFY(store());
        // Counter and number of rows from both alarm tables: 41, 43 and 45 come from the first, 42
        // and 44 from the second. A row kept from the failed store would show as a count of 2.
        QCOMPARE(rows(QStringLiteral("select counter, count(*) from tblalarmprot group by counter union all select counter, "
                                     "count(*) from tblalarmprot2 group by counter order by 1")),
                 QStringList({"41|1", "42|1", "43|1", "44|1", "45|1"}));
        QCOMPARE(rows(QStringLiteral("select lastprotocolnr, %1 from tblzelsync").arg(ts("lastprotocol"))),
                 QStringList({QStringLiteral("45|%1").arg(timeText(5))}));
    }

    // More entries than one flush: all stored. A failing statement rolls back the whole fetch and
    // leaves the sync row as it was.
    void manyEntriesAndRollback() {
        {
            // In a block of its own, so that this list and its sync object are gone before the
            // table is dropped.
            tsync sync;
            protocollist list(kZel, &sync, nullptr, nullptr);
            // Odd counters from 1 to 249 and even ones from 2 to 250 make 125 rows for either
            // table.
            for (int c = 1; c <= 250; ++c)
                list.AddItem(entry(c, c % 2 ? 16 : 32, 0, {}, "Alarm"));
            QVERIFY(list.Store(true));
            QCOMPARE(rows(QStringLiteral("select count(*) from tblalarmprot")), QStringList({"125"}));
            QCOMPARE(rows(QStringLiteral("select count(*) from tblalarmprot2")), QStringList({"125"}));
        }
        m_db->exec(QStringLiteral("drop table tblalarmprot2"));
        tsync sync;
        protocollist list(kZel, &sync, nullptr, nullptr);
        // Entry 260 alone is meant for the dropped table. The nine alarms before it could be
        // stored by themselves, so 134 rows instead of 125 would mean that part of the fetch was
        // kept.
        for (int c = 251; c <= 260; ++c)
            list.AddItem(entry(c, c == 260 ? 32 : 16, 0, {}, "Alarm"));
        QVERIFY(!list.Store(true));
        QCOMPARE(rows(QStringLiteral("select count(*) from tblalarmprot")), QStringList({"125"}));
        QCOMPARE(rows(QStringLiteral("select lastprotocolnr from tblzelsync")), QStringList({"250"}));
    }

    void syncRow() {
        tsync sync;
        TDateTime date;
        // Starts at -1 so that the 0 checked below must have been written by the call.
        int number = -1;
        // Asking for a controller without a row succeeds and reports counter 0 and no date, so a
        // caller needs no separate step for a new controller.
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

    // A sync state whose commit the engine refuses is a failure, and nothing of it is kept.
    void syncStateCommitRefused() {
        tsync sync;
        const TDateTime when = TDateTime::encode(2026, 5, 1, 12, 0, 0);
        // Committed before the failure is armed; this is the state that must be left at the end.
        QVERIFY(sync.SetProtocolState(QStringLiteral("ZEL9"), 10, when));
        // Takes the messages raised by the refused commits, which the test checks for further
        // down.
        ScopedScriptedUi ui;
        ScopedCommitFailure failure(*m_db);
        failure.arm();
        QVERIFY(!sync.EnsureRow(QStringLiteral("ZEL8")));
        QVERIFY(!sync.SetProtocolState(QStringLiteral("ZEL9"), 4711, TDateTime::encode(2026, 6, 1, 12, 0, 0)));
        QVERIFY(!sync.MarkSynchronised(QStringLiteral("ZEL9")));
        TDateTime date;
        int number = -1;
        // Even reading the state of a row that exists reports failure while commits are refused.
        QVERIFY(!sync.GetProtocolState(QStringLiteral("ZEL9"), date, number));
        // Ends the refusals before the table is read again.
        failure.disarm();
        QVERIFY(!ui.texts().isEmpty());
        // One row: ZEL8 was not kept, and ZEL9 still has counter 10 and the month of May, not 4711
        // and June.
        QCOMPARE(rows(QStringLiteral("select zelid, lastprotocolnr, extract(month from lastprotocol) from tblzelsync")),
                 QStringList({QStringLiteral("ZEL9|10|5")}));
    }

    // The plug-ins: which library is there, which init it offers, and failing calls.
    void plugins_data() {
        QTest::addColumn<QString>("evtLib");
        QTest::addColumn<QString>("protLib");
        QTest::addColumn<QString>("fail");
        QTest::addColumn<int>("protState");
        QTest::addColumn<QStringList>("log");
        // The plug-ins get a date as a day number, which is logged with six decimals. That is a
        // step of about 0.09 seconds, fine enough to tell second 6 from second 7.
        const QString t = QString::asprintf("%.6f", TDateTime::encode(2026, 3, 14, 8, 30, 6, 999).value());
        const QString t2 = QString::asprintf("%.6f", TDateTime::encode(2026, 3, 14, 8, 30, 7, 999).value());
        const QString k = keyText(keyBytes(1));
        const QStringList writes{QStringLiteral("evt WriteEvt 1|P1|%1|Eingang|%2").arg(k, t),
                                 QStringLiteral("prot WriteProtocol 1|ZEL1|Eingang|P1|%1|%2|ZUTRITT").arg(k, t),
                                 QStringLiteral("prot WriteProtocol 2|ZEL1|Ausgang|||%1|Sabotage").arg(t2),
                                 QStringLiteral("prot WriteProtocol 3|ZEL1||||%1|Tuer offen").arg(t2)};
        QTest::newRow("no libraries") << QString() << QString() << QString() << int(ForeignNoLibrary) << QStringList();
        // The protocol library offers InitExt and is given the database and the number 77; the
        // event library gets the plain Init. The Exit calls come in the reverse order of the Init
        // calls, as the objects are released in plugins().
        QTest::newRow("both, InitExt") << "getevt_stub.so" << "getprotocol_stub.so" << QString() << int(ForeignOk)
                                       << (QStringList{"prot InitExt srv:/data/DB.FDB|77", "evt Init 255"} + writes +
                                           QStringList{"evt Exit", "prot Exit"});
        // Falls back to Init where the library has no InitExt. writes[0] is left out because it
        // belongs to the event library, which is not there.
        QTest::newRow("protocol without InitExt")
            << QString() << "getprotocol_initonly_stub.so" << QString() << int(ForeignOk)
            << QStringList{"prot Init 255", writes[1], writes[2], writes[3], "prot Exit"};
        // A library whose init failed gets no entries, but its Exit is still called.
        QTest::newRow("init fails: nothing passed")
            << "getevt_stub.so" << "getprotocol_stub.so" << "init" << int(ForeignInitFailed)
            << QStringList{"prot InitExt srv:/data/DB.FDB|77", "evt Init 255", "evt Exit", "prot Exit"};
        QTest::newRow("first write fails: later entries still passed")
            << "getevt_stub.so" << "getprotocol_stub.so" << "firstwrite" << int(ForeignOk)
            << (QStringList{"prot InitExt srv:/data/DB.FDB|77", "evt Init 255"} + writes +
                QStringList{"evt Exit", "prot Exit"});
        // The state is read before the objects are released, so a failing exit still expects
        // ForeignOk.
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
        // The stub libraries lie in protplugin below TAV_BIN, or next to the test program when
        // that is not set.
        const QString bin = qEnvironmentVariable("TAV_BIN", QCoreApplication::applicationDirPath()) +
                            QStringLiteral("/protplugin/");
        // Copied under the name the class looks for, so that different stubs can take the place of
        // the same library. An empty name leaves the directory without it.
        if (!evtLib.isEmpty())
            QVERIFY(QFile::copy(bin + evtLib, dir.filePath(tforeignevent::LibraryName())));
        if (!protLib.isEmpty())
            QVERIFY(QFile::copy(bin + protLib, dir.filePath(tforeignprotocol::LibraryName())));
        // Directory and environment must be in place before the plug-in objects are created and
        // the stubs are called.
        SetForeignPluginDir(dir.path());
        const QString logFile = dir.filePath(QStringLiteral("calls.log"));
        qputenv("TAV_PLUGIN_LOG", logFile.toLocal8Bit());
        qputenv("TAV_PLUGIN_FAIL", fail.toLatin1());
        // The registration lies nine counters before the first entry, within the look-back, so the
        // access at 10 is passed on with person P1.
        m_db->exec(QStringLiteral("insert into tblprotokoll (zelid, counter, persid, keyfield, dummy) values ('ZEL1', 1, "
                                  "'P1', '%1', 'T')").arg(keyText(keyBytes(1))));
        {
            // Created before the event object, which matches the order of the Init lines expected
            // in the log.
            auto prot = std::make_unique<tforeignprotocol>(QStringLiteral("srv:/data/DB.FDB"), 77);
            auto evt = std::make_unique<tforeignevent>();
            tsync sync;
            {
                // The list holds plain pointers to both plug-in objects, so its block ends before
                // they are released.
                protocollist list(kZel, &sync, prot.get(), evt.get());
                list.AddItem(entry(10, 2, 0, keyBytes(1), "ZUTRITT", {}, 6));
                list.AddItem(entry(11, 16, 1, {}, "Sabotage", {}, 7));
                list.AddItem(entry(12, 32, 255, {}, "Tuer offen", "Licht", 7));
                QVERIFY(list.Store(true)); // plug-in failures never reach the storage
            }
            QCOMPARE(prot->State(), protState);
            // Released by hand to fix the order of the Exit lines, event first. The log is read
            // after this, otherwise those lines would not be in it yet.
            evt.reset();
            prot.reset();
        }
        QStringList got;
        QFile f(logFile);
        // Without libraries nobody writes the file; it then cannot be opened and the empty list is
        // the expected result.
        if (f.open(QIODevice::ReadOnly))
            got = QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(got, log);
        // The registration inserted above and the access; the two alarms go to other tables.
        QCOMPARE(rows(QStringLiteral("select count(*) from tblprotokoll")), QStringList({"2"}));
    }

    void shortTextIsCut() {
        // One length byte and at most 255 characters make 256 bytes, so 300 characters lose their
        // last 45.
        QCOMPARE(ShortText(QString(300, QLatin1Char('x'))).size(), 256);
        QCOMPARE(quint8(ShortText(QString(300, QLatin1Char('x')))[0]), quint8(255));
        // The plug-ins get the CP1252 bytes of a text, as the controller sent them.
        QCOMPARE(ShortText(QStringLiteral("€ Šimun’s – Müller")), QByteArray("\x12\x80 \x8aimun\x92s \x96 M\xfcller"));
    }
};

// Runs with a QCoreApplication and no GUI, which is what applicationDirPath() in plugins() needs.
// The moc file has to be included below because the class with Q_OBJECT is defined in this source
// file and not in a header.
QTEST_GUILESS_MAIN(TestProtocolStore)
#include "tst_protocolstore.moc"
