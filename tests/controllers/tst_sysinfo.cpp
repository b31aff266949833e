// Network-card choice and change, COM port names and the ports offered, driver files, the
// firmware test and file mapping, operating-system names and the system-information tree.
#include "controllers/sysinfo.h"
#include "foundation/database.h"
#include "foundation/filehelpers.h"
#include "foundation/platform/uiservices.h"
#include "tests/support/scopedhook.h"
#include "tests/support/testdb.h"
#include "tests/support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace tav;
using tav::test::ScopedTestDatabase;
using tav::test::ScopedHook;
using tav::test::BinaryFolder;
using tav::test::WriteTestFile;
using tav::test::ReadTestFile;

namespace {

// Checks the sysinfo functions, for the most part with data-driven Qt tests, putting stubs in
// place of the adapter source, the two dialogs and, for the tree, the whole information source.
// The helper on this line builds the adapter records that the stubs hand out, and the tree is
// flattened into text lines so that one list comparison covers order and nesting. All tests share
// one database created in initTestCase, so a test that counts on certain table rows deletes the
// old ones first. The installed hooks and TAVSIM_DIR apply to the whole process and are cleared
// after each test.
oadapter card(const QString& name, const QString& ip, const QString& mask, const QString& gateway, const QString& mac)
{
    oadapter a;
    a.name = name;
    a.ip = ip;
    a.mask = mask;
    a.gateway = gateway;
    a.mac = mac;
    a.dhcp = QStringLiteral("10.0.0.1");
    a.wins = QStringLiteral("0.0.0.0");
    return a;
}



// Flattens a tree into indented lines.
void flatten(const QList<TInfoNode>& nodes, int depth, QStringList& out)
{
    // Depth first, each parent before its children, with two blanks per level: "eth0" at depth 3
    // gets six. Lines are only appended, so the caller has to pass an empty list.
    for (const TInfoNode& n : nodes) {
        out << QString(depth * 2, u' ') + n.text;
        flatten(n.children, depth + 1, out);
    }
}

// Stands in for the network when the tree is built. The server names are compared with exact
// letter case, so the table row 'old' only gets the wrong-version answer because the name arrives
// here as "OLD".
class FakeSource : public ISysInfoSource {
public:
    qint32 ConnectCommServer(const QString& server) override
    {
        // Three outcomes chosen by name: "OLD" has the wrong version, "DOWN" cannot be reached,
        // and any other name, such as "SRV", connects.
        return server == QLatin1String("OLD") ? DevWrongVersion : server == QLatin1String("DOWN") ? DevRpcError : DevOk;
    }
    bool GetComPorts(const QString&, QStringList& ports) override
    {
        ports = QStringList{"COM1:", "COM2:"};
        return true;
    }
    bool GetMacAddresses(const QString&, QList<oadapter>& cards) override
    {
        cards = {card(QStringLiteral("eth0"), QStringLiteral("10.0.0.2"), QStringLiteral("255.255.255.0"),
                      QStringLiteral("10.0.0.1"), QStringLiteral("00-11-22-33-44-55"))};
        return true;
    }
    QList<osearch> SearchZelNet(const QString&) override
    {
        osearch a;
        a.serial = QStringLiteral("00000001");
        // The address is held as four numbers, first octet first; the tree pads each to three
        // digits, so this one is listed as 010.000.000.005.
        a.ip = {10, 0, 0, 5};
        osearch b;
        b.serial = QStringLiteral("00000002");
        b.ip = {192, 168, 1, 20};
        return {a, b};
    }
    QByteArray ZelNetCommand(const QString&, const QString& ip, const QByteArray& command) override
    {
        // For this device four zero bytes answer IPG and end up in the tree as "automatisch"; the
        // bytes 2 and 9 answer the other command and become version "2.9". The length is passed
        // explicitly because the zero bytes belong to the answer.
        if (ip == QLatin1String("10.0.0.5"))
            return command == "IPG" ? QByteArray(4, '\0') : QByteArray("\x02\x09", 2);
        return command == "IPG" ? QByteArray("\xc0\xa8\x01\x14", 4) : QByteArray();
    }
};

} // namespace

class TestSysInfo : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Runs once, before the first test. If the check below fails, Qt Test runs none of the
        // test functions, so they can use m_db without testing it again.
        m_db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::Upgraded);
        QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
    }
    void cleanupTestCase() { m_db.reset(); }
    // Qt Test calls this after every test function and every data row, also after a failed one.
    // The stubs capture locals of the test by reference, so one left installed would refer to
    // variables that no longer exist.
    void cleanup()
    {
        SetAdapterSource({});
        SetAdapterDialog({});
        SetComPortDialog({});
        qunsetenv("TAVSIM_DIR");
    }

    void chooseAdapter_data();
    void chooseAdapter();
    void cardsFromTheNetworkLibrary();
    void adapterChange();
    void comPortNames_data();
    void comPortNames();
    void comPortsOffered();
    void driverFiles_data();
    void driverFiles();
    void firmwareAtLeast_data();
    void firmwareAtLeast();
    void mapFirmwareFile_data();
    void mapFirmwareFile();
    void windowsVersionNames_data();
    void windowsVersionNames();
    void systemInfoTree();

private:
    std::unique_ptr<ScopedTestDatabase> m_db;
};

void TestSysInfo::chooseAdapter_data()
{
    QTest::addColumn<int>("cards"); // 1: one usable card, 2: two usable cards (plus unusable ones)
    QTest::addColumn<bool>("always");
    QTest::addColumn<int>("dialogAnswer"); // -2: the dialog must not be shown
    QTest::addColumn<bool>("chosen");
    QTest::addColumn<QString>("result"); // ip|mask|gateway|mac
    QTest::addColumn<int>("hints");

    QTest::newRow("one card, taken silently") << 1 << false << -2 << true << "10.0.0.2|255.255.255.0|10.0.0.1|AA" << 0;
    QTest::newRow("one card, Always shows the dialog")
        << 1 << true << 0 << true << "10.0.0.2|255.255.255.0|10.0.0.1|AA" << 0;
    // The dialog answers with an index into the rows it was offered, so 1 means eth1. The gateway
    // "bogus" of that card comes back empty, hence the two bars next to each other in the result.
    QTest::newRow("two cards, hint then dialog") << 2 << false << 1 << true << "192.168.1.4|255.255.0.0||BB" << 1;
    QTest::newRow("two cards, Always, no hint") << 2 << true << 1 << true << "192.168.1.4|255.255.0.0||BB" << 0;
    QTest::newRow("dialog cancelled") << 2 << true << -1 << false << "" << 0;
    // Without a usable card the dialog stays closed even though Always is set, and no hint appears
    // either.
    QTest::newRow("no usable card") << 0 << true << -2 << false << "" << 0;
}

void TestSysInfo::chooseAdapter()
{
    QFETCH(int, cards);
    QFETCH(bool, always);
    QFETCH(int, dialogAnswer);
    QFETCH(bool, chosen);
    QFETCH(QString, result);
    QFETCH(int, hints);

    QString askedServer;
    // The two unusable cards come first on purpose: answer 1 of the dialog then means the fourth
    // card of this list. Code that applied the answer to the unfiltered list would return "bad
    // mask" instead of eth1.
    SetAdapterSource([&](const QString& server, QList<oadapter>& list) {
        askedServer = server;
        list = {card(QStringLiteral("no ip"), QStringLiteral("0.0.0.0"), QStringLiteral("255.0.0.0"), QString(), "X1"),
                card(QStringLiteral("bad mask"), QStringLiteral("10.1.1.1"), QStringLiteral("x"), QString(), "X2")};
        if (cards >= 1)
            list << card(QStringLiteral("eth0"), QStringLiteral("10.0.0.2"), QStringLiteral("255.255.255.0"),
                         QStringLiteral("10.0.0.1"), QStringLiteral("AA"));
        if (cards >= 2)
            list << card(QStringLiteral("eth1"), QStringLiteral("192.168.1.4"), QStringLiteral("255.255.0.0"),
                         QStringLiteral("bogus"), QStringLiteral("BB"));
        return true;
    });
    int shown = 0;
    QList<TAdapterRow> rows;
    // The rows are copied because the assertions look at them after the call has returned. In the
    // rows with -2 the stub should not run at all, which the counter shows.
    SetAdapterDialog([&](const QString&, const QList<TAdapterRow>& r) {
        ++shown;
        rows = r;
        return dialogAnswer;
    });

    ScopedScriptedUi ui;
    QString ip, mask, mac, gateway;
    QCOMPARE(ChooseAdapter(QStringLiteral("SRV"), ip, mask, always, mac, gateway), chosen);
    QCOMPARE(askedServer, QStringLiteral("SRV"));
    // -2 stands for "no dialog" and expects a count of 0; every other answer, the cancelling -1
    // included, expects exactly one dialog.
    QCOMPARE(shown, dialogAnswer == -2 ? 0 : 1);
    if (shown)
        QCOMPARE(rows.size(), cards); // unusable cards are not offered
    QCOMPARE(ui.texts(QStringLiteral("information")).size(), hints);
    if (hints)
        QVERIFY(ui.texts().first().contains(QStringLiteral("Computer SRV wurde nicht gefunden")));
    // The output parameters are compared only after a successful choice; nothing is laid down here
    // about their content after a cancel.
    if (chosen)
        QCOMPARE(QStringList({ip, mask, gateway, mac}).join(u'|'), result);
}

void TestSysInfo::cardsFromTheNetworkLibrary()
{
    // The default source: the network library reads the simulator's card records.
    ScopedHook library(TTavikApi::SetLibraryPath, BinaryFolder() + QStringLiteral("/libtavapinet.so"));
    QTemporaryDir dir;
    QVERIFY(WriteTestFile(dir.filePath(QStringLiteral("adapters")),
              "|lo|00-00-00-00-00-00|0.0.0.0|255.0.0.0||||"
              "|eth0|00-aa-bb-cc-dd-ee|10.0.0.2|255.255.255.0|10.0.0.1|||"));
    // Has to be set before the first call that makes the library read its cards; cleanup() removes
    // it again, so later tests don't see this folder.
    qputenv("TAVSIM_DIR", QFile::encodeName(dir.path()));
    ScopedScriptedUi ui;
    QString ip, mask, mac, gateway;
    QVERIFY(ChooseAdapter(QString(), ip, mask, false, mac, gateway));
    QCOMPARE(QStringList({ip, mask, gateway, mac}).join(u'|'),
             QStringLiteral("10.0.0.2|255.255.255.0|10.0.0.1|00-AA-BB-CC-DD-EE"));
    QVERIFY(ui.shown().isEmpty());
    // Always asks the dialog even for the one card; none is installed, so nothing is chosen.
    QVERIFY(!ChooseAdapter(QString(), ip, mask, true, mac, gateway));
}

void TestSysInfo::adapterChange()
{
    m_db->exec(QStringLiteral("delete from tbladapter"));
    // SRV2 goes in before SRV1, yet row 0 is expected to be SRV1: the rows come in order of server
    // name, not of insertion.
    m_db->exec(QStringLiteral("insert into tbladapter values ('SRV2', '10.0.0.9', '255.0.0.0', '', 'CC')"));
    m_db->exec(QStringLiteral("insert into tbladapter values ('SRV1', '10.0.0.8', '255.0.0.0', '', 'DD')"));
    // The MAC depends on the server asked for. Finding E1 in the first row afterwards proves that
    // Change() asked for the cards of that row's own server.
    SetAdapterSource([](const QString& server, QList<oadapter>& list) {
        list = {card(QStringLiteral("eth0"), QStringLiteral("10.1.0.2"), QStringLiteral("255.255.0.0"),
                     QStringLiteral("10.1.0.1"), server == QLatin1String("SRV1") ? "E1" : "E2")};
        return true;
    });
    int dialogs = 0;
    // The first dialog picks card 0, each later one cancels, so one stub serves both calls of
    // Change() below.
    SetAdapterDialog([&](const QString&, const QList<TAdapterRow>&) { return dialogs++ == 0 ? 0 : -1; });

    TAdapterChange change;
    QVERIFY(change.Load());
    QCOMPARE(change.Rows().size(), 2);
    QCOMPARE(change.Rows().at(0).Text(), QStringLiteral("SRV1|10.0.0.8|DD"));
    // Always: even a single card is confirmed in the dialog.
    QVERIFY(change.Change(0));
    QCOMPARE(dialogs, 1);
    QCOMPARE(change.Rows().at(0).Text(), QStringLiteral("SRV1|10.1.0.2|E1"));
    QVERIFY(!change.Change(1)); // cancelled
    // There are only two rows, so index 5 is refused with false.
    QVERIFY(!change.Change(5));

    // A second object reads the table afresh: the confirmed change of SRV1 has been stored, while
    // the cancelled one left SRV2 with its old address and MAC.
    TAdapterChange again;
    QVERIFY(again.Load());
    QCOMPARE(again.Rows().at(0).Text(), QStringLiteral("SRV1|10.1.0.2|E1"));
    QCOMPARE(again.Rows().at(1).Text(), QStringLiteral("SRV2|10.0.0.9|CC"));
}

void TestSysInfo::comPortNames_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("major");
    QTest::addColumn<bool>("nt");
    QTest::addColumn<QString>("name");

    QTest::newRow("9 on NT") << 9 << 5 << true << "COM9:";
    // Unescaped, the name reads \\.\COM12 and has no closing colon. Windows opens ports above COM9
    // only through this device prefix, so the short form would not work for them.
    QTest::newRow("12 on NT") << 12 << 5 << true << "\\\\.\\COM12";
    QTest::newRow("12 on an old non-NT system") << 12 << 4 << false << "COM12:";
    // The same port and the same non-NT flag as in the row before; the major version 5 instead of
    // 4 is enough to switch to the long name.
    QTest::newRow("12, major above 4") << 12 << 5 << false << "\\\\.\\COM12";
    QTest::newRow("10 is the first long name") << 10 << 6 << true << "\\\\.\\COM10";
}

void TestSysInfo::comPortNames()
{
    QFETCH(int, n);
    QFETCH(int, major);
    QFETCH(bool, nt);
    QFETCH(QString, name);
    QCOMPARE(ComPortNameFor(n, major, nt), name);
}

void TestSysInfo::comPortsOffered()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // In the simulator folder a port exists when a file of its name does; the files can be empty.
    for (const char* name : {"COM1", "COM3", "COM12"})
        QVERIFY(WriteTestFile(dir.filePath(QString::fromLatin1(name)), QByteArray()));
    qputenv("TAVSIM_DIR", QFile::encodeName(dir.path()));
    QVERIFY(ComPortExists(1));
    QVERIFY(!ComPortExists(2));
    QVERIFY(!ComPortExists(0));
    // The order is by number: a plain text sort would put COM12 before COM3. Each port appears in
    // the form its number calls for, short up to 9 and long from 10.
    QCOMPARE(ExistingComPorts(), (QStringList{"COM1:", "COM3:", "\\\\.\\COM12"}));

    m_db->exec(QStringLiteral("delete from tblnetwork"));
    // An empty server name makes network A local, so its COM1 counts as taken on this computer.
    m_db->exec(QStringLiteral("insert into tblnetwork (zoneid, localport, port, rpcserver) values ('A', 1, 'COM1:', '')"));
    m_db->exec(QStringLiteral("insert into tblnetwork (zoneid, localport, port, rpcserver) values ('B', 2, 'COM3:', 'SRV')"));
    // 'localhost' counts as local just like an empty name, so COM12 is taken too. Network B has
    // the same localport value 2 but names the server SRV, and its COM3 stays free here.
    m_db->exec(QStringLiteral("insert into tblnetwork (zoneid, localport, port, rpcserver) values ('C', 2, '\\\\.\\COM12', "
                              "'localhost')"));
    TTavTable table;
    table.SetTableName(QStringLiteral("tblnetwork"));
    QVERIFY(table.OpenTable());
    table.Next();

    QStringList offered;
    // Takes the first port offered. value(0) gives an empty string for an empty list, where at(0)
    // would assert.
    SetComPortDialog([&](const QStringList& ports, QString& port) {
        offered = ports;
        port = ports.value(0);
        return true;
    });
    QString port;
    // A port of a local network is not offered; one used on a remote comm server is.
    QVERIFY(ChooseComPortForNetwork(table, port));
    QCOMPARE(offered, QStringList{"COM3:"});
    QCOMPARE(port, QStringLiteral("COM3:"));
    QCOMPARE(table.RecNo(), 1); // the table stays on its row
    // Without a network to consider nothing is filtered out, so all three existing ports are
    // offered, also those in use.
    QVERIFY(ChooseComPort(port));
    QCOMPARE(offered.size(), 3);

    SetComPortDialog([](const QStringList&, QString&) { return false; });
    // Set beforehand so that the clearing shows: after a cancelled dialog the port comes back
    // empty, and a caller who wants to keep the old value has to save it first.
    port = QStringLiteral("old");
    QVERIFY(!ChooseComPortForNetwork(table, port));
    QVERIFY(port.isEmpty());
}

void TestSysInfo::driverFiles_data()
{
    QTest::addColumn<QStringList>("present"); // which of fw, d1..d4 exist
    QTest::addColumn<bool>("extended");
    QTest::addColumn<QString>("message");

    const QStringList all{"fw", "d1", "d2", "d3", "d4"};
    QTest::newRow("all there") << all << true << "";
    // The firmware file is required only in extended mode; the four driver files are required in
    // both modes.
    QTest::newRow("no firmware, not extended") << QStringList{"d1", "d2", "d3", "d4"} << false << "";
    QTest::newRow("no firmware, extended") << QStringList{"d1", "d2", "d3", "d4"} << true << "Ungültige Firmware Datei";
    // Firmware and driver 3 are both missing here, and the driver is the one reported: the drivers
    // are checked before the firmware.
    QTest::newRow("line 3 missing comes first") << QStringList{"d1", "d2", "d4"} << true
                                                << "Ungültige Datei für Treiber %|3";
    QTest::newRow("line 1 missing") << QStringList{"fw", "d2", "d3", "d4"} << false << "Ungültige Datei für Treiber %|1";
}

void TestSysInfo::driverFiles()
{
    QFETCH(QStringList, present);
    QFETCH(bool, extended);
    QFETCH(QString, message);

    QTemporaryDir dir;
    TDriverFiles files;
    const QStringList names{"fw", "d1", "d2", "d3", "d4"};
    for (int i = 0; i < 5; ++i) {
        // Index 0 is the firmware and 1 to 4 are the driver lines, so d3 becomes "d3.dr3". A
        // missing file still gets a path, so the test is about the file's existence and not about
        // an empty name.
        files[i] = dir.filePath(names[i] + QStringLiteral(".dr") + QString::number(i));
        if (present.contains(names[i]))
            QVERIFY(WriteTestFile(files[i], "x"));
    }
    QString templ, args;
    QCOMPARE(CheckDriverFiles(files, extended, templ, args), message.isEmpty());
    // The message comes back as a template with its % still in place and the argument apart from
    // it. They are joined with a bar only for this comparison, as in "Ungültige Datei für Treiber
    // %|3".
    QCOMPARE(args.isEmpty() ? templ : templ + u'|' + args, message);

    // The browse folder is "driver" below the working folder when there is one.
    QCOMPARE(DriverBrowseFolder(dir.path()), dir.path());
    // Created only now, so that the same call first shows the fallback to the working folder
    // itself.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("driver")));
    QCOMPARE(DriverBrowseFolder(dir.path()), dir.path() + QStringLiteral("/driver"));
    // The number in the file pattern is the index into TDriverFiles. The filter text is compared
    // exactly, including the blank before the bar that only the firmware entry has.
    QCOMPARE(DriverFilter(0), QStringLiteral("RDM Firmware |*.dr0"));
    QCOMPARE(DriverFilter(3), QStringLiteral("Treiber Linie3|*.dr3"));
}

void TestSysInfo::firmwareAtLeast_data()
{
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<bool>("ok");
    QTest::newRow("5.16") << 5 << 16 << false;
    QTest::newRow("5.17") << 5 << 17 << true;
    // This is no plain comparison of version numbers: 4.17 passes although it is lower than the
    // refused 5.16. The minor number is judged within its major version.
    QTest::newRow("4.17") << 4 << 17 << true;
    // A high minor number does not make up for major version 3, and the row below shows that major
    // version 6 passes even with minor 0.
    QTest::newRow("3.99") << 3 << 99 << false;
    QTest::newRow("6.0") << 6 << 0 << true;
}

void TestSysInfo::firmwareAtLeast()
{
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(bool, ok);
    QCOMPARE(FirmwareAtLeast(quint16(major), quint16(minor)), ok);
}

void TestSysInfo::mapFirmwareFile_data()
{
    QTest::addColumn<QByteArray>("ini"); // empty: no fw.ini
    QTest::addColumn<QString>("target");
    QTest::addColumn<QStringList>("files"); // name=content after the call, sorted

    QTest::newRow("no fw.ini") << QByteArray() << "ZEL.BIN" << QStringList{"OLD.BIN=old", "ZEL.BIN=new"};
    QTest::newRow("name not listed") << QByteArray("[Files]\nOTHER=X\n") << "ZEL.BIN"
                                     << QStringList{"OLD.BIN=old", "ZEL.BIN=new"};
    // Source and target are the same file, which must survive with its content; deleting the
    // target before a rename would lose it.
    QTest::newRow("mapped to itself") << QByteArray("[files]\nzel.bin=ZEL.BIN\n") << "ZEL.BIN"
                                      << QStringList{"OLD.BIN=old", "ZEL.BIN=new"};
    // The existing target is replaced: OLD.BIN now holds "new", and ZEL.BIN is gone, since the
    // file is moved and not copied.
    QTest::newRow("mapped over an existing file") << QByteArray("[Files]\nZEL.BIN=OLD.BIN\n") << "OLD.BIN"
                                                  << QStringList{"OLD.BIN=new"};
    QTest::newRow("mapped to a new name") << QByteArray("[Files]\nZEL.BIN=FW.BIN\n") << "FW.BIN"
                                          << QStringList{"FW.BIN=new", "OLD.BIN=old"};
    // The entry is ignored as if it were not there: the result keeps the name ZEL.BIN and no file
    // is moved.
    QTest::newRow("a path out of the folder is not used")
        << QByteArray("[Files]\nZEL.BIN=../OUT.BIN\n") << "ZEL.BIN" << QStringList{"OLD.BIN=old", "ZEL.BIN=new"};
}

void TestSysInfo::mapFirmwareFile()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, target);
    QFETCH(QStringList, files);

    QTemporaryDir root;
    // The folder lies one level below the root, so that "../OUT.BIN" points at a file that really
    // exists and whose content can be checked at the end.
    const QString folder = root.filePath(QStringLiteral("fw"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(WriteTestFile(root.filePath(QStringLiteral("OUT.BIN")), "outside"));
    QVERIFY(WriteTestFile(folder + QStringLiteral("/ZEL.BIN"), "new"));
    QVERIFY(WriteTestFile(folder + QStringLiteral("/OLD.BIN"), "old"));
    if (!ini.isEmpty())
        QVERIFY(WriteTestFile(folder + QStringLiteral("/FW.INI"), ini)); // found in any letter case

    QString result;
    MapFirmwareFile(folder, QStringLiteral("ZEL.BIN"), result);
    QCOMPARE(result, target);
    QStringList after;
    // Turns the folder into sorted name=content entries, so that a moved, lost or overwritten file
    // shows up in one comparison. The ini file is left out because only some of the rows have one.
    for (const QString& name : QDir(folder).entryList(QDir::Files, QDir::Name))
        if (name.compare(QLatin1String("fw.ini"), Qt::CaseInsensitive) != 0)
            after << name + u'=' + QString::fromLatin1(ReadTestFile(folder + u'/' + name));
    QCOMPARE(after, files);
    QCOMPARE(ReadTestFile(root.filePath(QStringLiteral("OUT.BIN"))), QByteArray("outside"));
}

void TestSysInfo::windowsVersionNames_data()
{
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<QString>("name");
    QTest::newRow("5.0") << 5 << 0 << "Windows 2000";
    QTest::newRow("5.1") << 5 << 1 << "Windows XP";
    QTest::newRow("5.2") << 5 << 2 << "Server 2003";
    QTest::newRow("6.0") << 6 << 0 << "Vista";
    QTest::newRow("6.1") << 6 << 1 << "Server 2008/Win7";
    QTest::newRow("6.2") << 6 << 2 << "Server 2012/Win8";
    QTest::newRow("6.3") << 6 << 3 << "Windows 8.1";
    // Versions outside the list, newer or older, give "unbekannt" and not an empty name or the
    // nearest match.
    QTest::newRow("10.0") << 10 << 0 << "unbekannt";
    QTest::newRow("4.0") << 4 << 0 << "unbekannt";
}

void TestSysInfo::windowsVersionNames()
{
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(QString, name);
    QCOMPARE(WindowsVersionName(major, minor), name);
}

void TestSysInfo::systemInfoTree()
{
    m_db->exec(QStringLiteral("delete from tblnetwork"));
    // Network A has no server name, so it adds no node below "Comm-Server".
    m_db->exec(QStringLiteral("insert into tblnetwork (zoneid, localport, port, rpcserver) values ('A', 1, 'COM1:', '')"));
    // 'srv' here and 'SRV' in the next row are one server: names are merged regardless of letter
    // case and shown in upper case. The nodes come sorted, so DOWN is first although its row is
    // inserted last.
    m_db->exec(QStringLiteral("insert into tblnetwork (zoneid, localport, port, rpcserver) values ('B', 2, 'COM1:', 'srv')"));
    m_db->exec(QStringLiteral("insert into tblnetwork (zoneid, localport, port, rpcserver) values ('C', 2, 'COM2:', 'SRV')"));
    m_db->exec(QStringLiteral("insert into tblnetwork (zoneid, localport, port, rpcserver) values ('D', 2, 'COM1:', 'old')"));
    m_db->exec(QStringLiteral("insert into tblnetwork (zoneid, localport, port, rpcserver) values ('E', 2, 'COM1:', 'DOWN')"));

    FakeSource source;
    QStringList lines;
    flatten(BuildSystemInfo(source, QStringLiteral("3.4.1"), QStringLiteral("01.02.2026")), 0, lines);
    QString os;
    // The text depends on the machine running the test, so the expected line is built from the
    // same function and not from a fixed name.
    GetWindowsVersionName(os);
    // DOWN and OLD end after one line each: ports, ZEL-Net devices and cards are listed only for a
    // server that connected with the right version.
    const QStringList expected{
        "Betriebsystem",
        "  Version : " + os,
        "Programm",
        "  Version : 3.4.1",
        "  Stand : 01.02.2026",
        "Comm-Server",
        "  DOWN",
        "    Comm-Server erreichbar : NEIN",
        "  OLD",
        "    Comm-Server hat falsche Version",
        "  SRV",
        "    Comm-Server erreichbar : JA",
        "    Comm Ports : ",
        "      COM1:",
        "      COM2:",
        "    ZEL-Net : ",
        "      Seriennr.    IP Adresse            IP Ermittlung  Version",
        "      00000001  010.000.000.005     automatisch        2.9",
        "      00000002  192.168.001.020     feste IP           ----",
        "    Netzwerkkarten : ",
        "      eth0",
        "        MAC-Adresse : 00-11-22-33-44-55",
        "        IP-Adresse : 10.0.0.2",
        "        Netzwerkmaske : 255.255.255.0",
        "        Gateway : 10.0.0.1",
        "        DHCP-Server : 10.0.0.1",
        "        WINS-Server : 0.0.0.0",
    };
    QCOMPARE(lines, expected);
}

// The class with Q_OBJECT is defined in a source file and not in a header, so the moc output has
// to be included after it; without that the link fails.
QTEST_MAIN(TestSysInfo)
#include "tst_sysinfo.moc"
