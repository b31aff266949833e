// The command layer of the network interfaces without an interface: the checks of the address
// change, the card's segment, the reply decoding, the recorded network card and the usage of an
// interface in the network table.
#include "controllers/sysinfo.h"
#include "controllers/zelnet.h"
#include "foundation/database.h"
#include "foundation/filehelpers.h"
#include "tests/support/testdb.h"

#include <QTest>

#include <memory>

using namespace tav;
using tav::test::ScopedTestDatabase;

namespace {

struct Card {
    QString ip, mask, mac, gateway;
};

// Makes the computer list Card as its only card (none when take is false) and counts the
// listings.
class ScopedChooser {
public:
    // The source holds this object's address for the count, while the card is copied into it. The
    // chooser has to be built before the tnetcommand that asks for the card and must stay alive
    // while it does.
    explicit ScopedChooser(const Card& card, bool take = true) {
        SetAdapterSource([this, card, take](const QString&, QList<oadapter>& cards) {
            ++calls;
            cards.clear();
            // Without a card the listing still succeeds and is just empty, as on a computer with
            // no network card. The MAC is handed out in upper case, which is why "aa:bb" turns up
            // in the table as AA:BB.
            if (take)
                cards.append(oadapter{"", "eth0", card.mac.toUpper(), card.ip, card.mask, card.gateway, "", ""});
            return true;
        });
    }
    // Has to clear the source, or a later listing would call into a destroyed object.
    ~ScopedChooser() { SetAdapterSource(nullptr); }
    int calls = 0;
};

QStringList queryRows(ScopedTestDatabase& db, const QString& sql) { return db.rows(sql); }

} // namespace

class TestZelNet : public QObject {
    Q_OBJECT

private slots:
    void ipChangeInput_data() {
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("mask");
        QTest::addColumn<QString>("gateway");
        QTest::addColumn<bool>("ok");
        // Index of the field to correct: 0 address, 1 mask, 2 gateway, -1 when nothing is wrong.
        QTest::addColumn<int>("focus");
        QTest::addColumn<QString>("message");
        const QString between = "IP-Adresse muss grösser als % und kleiner als % sein!";
        QTest::newRow("valid") << "192.168.1.10" << "255.255.255.0" << "192.168.1.1" << true << -1 << "";
        QTest::newRow("no gateway") << "192.168.1.10" << "255.255.255.0" << "" << true << -1 << "";
        QTest::newRow("gateway 0.0.0.0 is no gateway") << "10.0.0.5" << "255.255.255.0" << "0.0.0.0" << true << -1 << "";
        QTest::newRow("ip does not parse") << "192.168.1.x" << "255.255.255.0" << "" << false << 0 << "";
        QTest::newRow("mask does not parse") << "192.168.1.10" << "255.255.256.0" << "" << false << 1 << "";
        QTest::newRow("gateway does not parse") << "192.168.1.10" << "255.255.255.0" << "gw" << false << 2 << "";
        // Each octet is valid by itself, but the one bits don't form a single run from the left.
        // This gets a message of its own, while the inputs above that don't parse yield only a
        // focus.
        QTest::newRow("mask with a gap") << "192.168.1.10" << "255.0.255.0" << "" << false << 1 << "Ungültige Netzwerkmaske";
        QTest::newRow("broadcast address") << "192.168.1.255" << "255.255.255.0" << "192.168.1.1" << false << 0
                                           << between + "192.168.1.0|192.168.1.255";
        QTest::newRow("network address") << "192.168.1.0" << "255.255.255.0" << "192.168.1.1" << false << 0
                                         << between + "192.168.1.0|192.168.1.255";
        QTest::newRow("other segment") << "10.0.0.5" << "255.255.0.0" << "192.168.1.1" << false << 0
                                       << between + "192.168.0.0|192.168.255.255";
        // As a signed byte 200 would be -56 and fall below the lower limit's 0, so a valid address
        // would be refused.
        QTest::newRow("high octets compare unsigned") << "192.168.200.1" << "255.255.0.0" << "192.168.1.1" << true
                                                      << -1 << "";
    }
    void ipChangeInput() {
        QFETCH(QString, ip);
        QFETCH(QString, mask);
        QFETCH(QString, gateway);
        QFETCH(bool, ok);
        QFETCH(int, focus);
        QFETCH(QString, message);
        const IpChangeCheck r = CheckIpChangeInput({ip, mask, gateway});
        QCOMPARE(r.ok, ok);
        QCOMPARE(r.focus, focus);
        const QString shown = r.args.isEmpty() ? r.templ : r.templ + r.args;
        QCOMPARE(shown, message);
    }

    void subnetOfTheCard_data() {
        QTest::addColumn<QString>("cardIp");
        QTest::addColumn<QString>("cardMask");
        QTest::addColumn<QString>("ip");
        QTest::addColumn<bool>("inside");
        QTest::addColumn<QString>("broadcast");
        QTest::newRow("host") << "192.168.1.20" << "255.255.255.0" << "192.168.1.1" << true << "192.168.1.255";
        QTest::newRow("high host") << "192.168.1.20" << "255.255.255.0" << "192.168.1.254" << true << "192.168.1.255";
        QTest::newRow("network excluded") << "192.168.1.20" << "255.255.255.0" << "192.168.1.0" << false
                                          << "192.168.1.255";
        QTest::newRow("broadcast excluded") << "192.168.1.20" << "255.255.255.0" << "192.168.1.255" << false
                                            << "192.168.1.255";
        QTest::newRow("next segment") << "192.168.1.20" << "255.255.255.0" << "192.168.2.1" << false << "192.168.1.255";
        QTest::newRow("wide net") << "10.1.2.3" << "255.0.0.0" << "10.255.255.254" << true << "10.255.255.255";
        QTest::newRow("address not parsed") << "192.168.1.20" << "255.255.255.0" << "abc" << false << "192.168.1.255";
        QTest::newRow("no card") << "" << "" << "192.168.1.1" << false << "0.0.0.0";
    }
    void subnetOfTheCard() {
        QFETCH(QString, cardIp);
        QFETCH(QString, cardMask);
        QFETCH(QString, ip);
        QFETCH(bool, inside);
        QFETCH(QString, broadcast);
        ScopedChooser chooser({cardIp, cardMask, "00AA", ""}, !cardIp.isEmpty());
        // The braces matter: with round ones this line would declare a function, not an object.
        // The constructor asks for the card, so the chooser above has to exist by now.
        tnetcommand command{QString()};
        QCOMPARE(command.AdapterPresent(), !cardIp.isEmpty());
        QCOMPARE(command.IsInSubnet(ip), inside);
        QCOMPARE(command.Broadcast(), broadcast);
    }

    void replies_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("version");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("mode");
        // The length picks the meaning: two bytes are a version, 2 * 10 + 8 = 28, and four are an
        // address. The decoders answer -1, empty text or "----" for a reply that isn't theirs.
        QTest::newRow("version 2.8") << QByteArray("\x02\x08", 2) << 28 << "" << "----";
        QTest::newRow("version 2.9") << QByteArray("\x02\x09", 2) << 29 << "" << "----";
        QTest::newRow("fixed address") << QByteArray("\xc0\xa8\x01\x0a", 4) << -1 << "192.168.1.10" << "feste IP";
        // Four zero bytes are a complete answer: the address is all zeros, and IpModeText reads
        // that as an address assigned automatically.
        QTest::newRow("dhcp") << QByteArray(4, '\0') << -1 << "0.0.0.0" << "automatisch";
        // The explicit length is needed because the data ends in a zero byte, which a constructor
        // without it would take for the end of the string.
        QTest::newRow("three bytes") << QByteArray("\x02\x09\x00", 3) << -1 << "" << "----";
        QTest::newRow("no answer") << QByteArray() << -1 << "" << "----";
    }
    void replies() {
        QFETCH(QByteArray, reply);
        QFETCH(int, version);
        QFETCH(QString, address);
        QFETCH(QString, mode);
        QCOMPARE(LanVersion(reply), version);
        QCOMPARE(ReplyAddress(reply), address);
        QCOMPARE(IpModeText(reply), mode);
    }

    void addressBytesFirstOctetFirst() {
        IpAddress ip = 0;
        QVERIFY(TextToIp("192.168.1.10", ip));
        QCOMPARE(AddressBytes(ip), QByteArray("\xc0\xa8\x01\x0a", 4));
        IpAddress mask = 0;
        QVERIFY(TextToIp("255.255.255.0", mask));
        // The mask has 24 one bits, which leaves 32 - 24 = 8 for the host.
        QCOMPARE(HostBitCount(mask), 8); // the single byte "MKS" sends
    }

    // The card recorded in tbladapter: a missing row is chosen and inserted under the upper-case
    // computer name; a row whose MAC is no longer listed with its address is chosen anew and
    // updated; a row without MAC is taken as it stands.
    void recordedCard() {
        ScopedTestDatabase db(ScopedTestDatabase::BaseSchema);
        QVERIFY2(db.ok(), qPrintable(db.error()));
        // The column order fixes the text of the "select *" rows below. With rpcserver as primary
        // key, a second choice for the same computer has to update its row, since another insert
        // would be refused.
        db.exec("create table tbladapter (rpcserver varchar(50) not null, adapter varchar(50), netmask varchar(50), "
                "gateway varchar(50), macaddr varchar(50), primary key(rpcserver))");
        const QString me = GetComputerNameUpper();
        {
            ScopedChooser chooser({"10.0.0.7", "255.255.255.0", "aa:bb", "10.0.0.1"});
            tnetcommand command{QString()};
            QCOMPARE(chooser.calls, 1);
            QCOMPARE(command.AdapterIp(), "10.0.0.7");
            QCOMPARE(queryRows(db, "select * from tbladapter"), QStringList{me + "|10.0.0.7|255.255.255.0|10.0.0.1|AA:BB"});
        }
        {
            // AA:BB is not among the cards this computer lists: chosen again.
            ScopedChooser chooser({"10.0.0.8", "255.255.0.0", "cc:dd", ""});
            // The lower-case name must still find the row stored under the upper-case one; the
            // result is one changed row, not a second one.
            tnetcommand command(me.toLower());
            QCOMPARE(chooser.calls, 1);
            QCOMPARE(command.AdapterMask(), "255.255.0.0");
            QCOMPARE(queryRows(db, "select * from tbladapter"), QStringList{me + "|10.0.0.8|255.255.0.0||CC:DD"});
        }
        db.exec("update tbladapter set macaddr = null, adapter = '10.0.0.9'");
        {
            ScopedChooser chooser({"1.1.1.1", "255.0.0.0", "", ""});
            tnetcommand command{QString()};
            QCOMPARE(chooser.calls, 0);
            QVERIFY(command.AdapterPresent());
            QCOMPARE(command.AdapterIp(), "10.0.0.9");
        }
        {
            // No card chosen: nothing recorded for that server.
            ScopedChooser chooser({}, false);
            tnetcommand command("OTHERPC");
            QVERIFY(!command.AdapterPresent());
            QCOMPARE(queryRows(db, "select rpcserver from tbladapter where rpcserver = 'OTHERPC'"), QStringList());
        }
    }

    // The usage states, and the network that follows an interface to its new address.
    void usageInTheNetworkTable_data() {
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<int>("state");
        QTest::addColumn<QStringList>("ports");
        const QStringList unchanged{"N1|10.0.0.5|A", "N2|10.0.0.6|B"};
        // State 0 is a free address, 1 one held by another interface, 3 the interface itself,
        // recognised by its serial.
        QTest::newRow("free") << "10.0.0.9" << "C" << 0 << unchanged;
        QTest::newRow("address taken") << "10.0.0.5" << "C" << 1 << unchanged;
        QTest::newRow("same interface") << "10.0.0.6" << "B" << 3 << unchanged;
        QTest::newRow("address written differently") << "10.0.0.005" << "C" << 1 << unchanged;
        QTest::newRow("interface moved") << "10.0.0.7" << "B" << 3 << QStringList{"N1|10.0.0.5|A", "N2|10.0.0.7|B"};
    }
    void usageInTheNetworkTable() {
        QFETCH(QString, ip);
        QFETCH(QString, serial);
        QFETCH(int, state);
        QFETCH(QStringList, ports);
        ScopedTestDatabase db(ScopedTestDatabase::BaseSchema);
        QVERIFY2(db.ok(), qPrintable(db.error()));
        db.exec("insert into tblnetwork (zoneid, localport, port, serial) values ('N1', 4, '10.0.0.5', 'A')");
        db.exec("insert into tblnetwork (zoneid, localport, port, serial) values ('N2', 4, '10.0.0.6', 'B')");
        TTavTable table;
        table.SetTransactionIndex(transdlg);
        table.SetTableName("tblnetwork");
        table.Open();
        QCOMPARE(CheckUsage(table, ip, serial), state);
        // CheckUsage works through the table opened under transdlg, so its change has to be
        // committed before the rows are read back.
        db.db()->Commit(transdlg);
        QCOMPARE(queryRows(db, "select zoneid, port, serial from tblnetwork order by zoneid"), ports);
        QVERIFY(!UsageText(state).isEmpty() || state == 0);
    }
};

QTEST_GUILESS_MAIN(TestZelNet)
#include "tst_zelnet.moc"
