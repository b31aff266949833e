// The known databases in connection.ini, the selection password, the tree of servers, folders
// and databases, and the checks of the file choice.
#include "foundation/cmdline.h"
#include "foundation/dbselect.h"
#include "foundation/platform/inifile.h"
#include "foundation/platform/uiservices.h"
#include "tests/support/testfiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tav;
using tav::test::WriteTestFile;

namespace {

// Renders each entry as section:server|dir|name, joined by spaces, such as
// "2:LOCALHOST|/data|Demo.fdb". One string comparison then covers the section numbers, the order
// and the spelling together.
QString ids(const QList<oconn>& list)
{
    QStringList out;
    for (const oconn& c : list)
        out << QString::number(c.section) + QLatin1Char(':') + c.server + QLatin1Char('|') + c.dir + QLatin1Char('|') + c.name;
    return out.join(QLatin1Char(' '));
}

// The tree as text: "server(data)[folder+{name*}]" with + for expanded and * for selected.
QString treeText(const QList<TDbTreeNode>& nodes)
{
    QStringList out;
    for (const TDbTreeNode& n : nodes) {
        QString s = n.text;
        // Nonzero data is printed in brackets after the text. A folder node, whose data is 0,
        // shows as its bare path, such as "/a".
        if (n.data)
            s += QLatin1Char('(') + QString::number(n.data) + QLatin1Char(')');
        if (n.expanded)
            s += QLatin1Char('+');
        if (n.selected)
            s += QLatin1Char('*');
        // Children are rendered by the same function, so the text nests as deep as the tree. A
        // node without children gets no brackets, which is how an unreachable server appears:
        // "DOWN(101)".
        if (!n.children.isEmpty())
            s += QLatin1Char('[') + treeText(n.children) + QLatin1Char(']');
        out << s;
    }
    return out.join(QLatin1Char(','));
}


} // namespace

// Qt Test calls init() before and cleanup() after each test function, and again for each data row,
// so no test sees the ini file of another. A slot ending in _data fills the table for the test of
// the same name. The tests write connection.ini either as raw text or through the functions under
// test, then read it back through LoadConnections() or TIniFile; ScopedScriptedUi answers
// questions and records the boxes shown.
class TestDbSelect : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void loadSortsAndSkips();
    void addUsesTheFirstFreeSection();
    void removeEntryAndServer();
    void scramblerRoundTrip_data();
    void scramblerRoundTrip();
    void scramblerFollowsTheKeyRule();
    void passwordProtection();
    void passwordThatAnIniLineCannotHold();
    void tree_data();
    void tree();
    void browsedFile_data();
    void browsedFile();
    void fileEntryCheck_data();
    void fileEntryCheck();
    void localChoice();
    void acceptChoice();
    void defaultDatabaseRoundTrip();

private:
    // Owned by the fixture: made in init() and deleted in cleanup(). Its destructor removes the
    // folder together with the ini file inside.
    QTemporaryDir* m_dir = nullptr;
};

void TestDbSelect::init()
{
    m_dir = new QTemporaryDir;
    // INIDIR has to be set before a test body runs, because the tests take the file from
    // ConnectionIniName() and expect to start without one.
    SetCommandLine({QStringLiteral("INIDIR=") + m_dir->path()});
}

void TestDbSelect::cleanup()
{
    // The command line is reset first, so that INIDIR no longer names the folder when the next
    // line removes it.
    ResetCommandLine();
    delete m_dir;
}

void TestDbSelect::loadSortsAndSkips()
{
    QVERIFY(LoadConnections().isEmpty()); // no file at all
    // Section 4 is absent, so reading has to go on past a gap to reach 5 and 100. Section 5 is the
    // same database as section 2 in another spelling, and the lower section is the one listed.
    // Section 0 comes after section 3 in the result because "/b" sorts behind "/A".
    QVERIFY(WriteTestFile(ConnectionIniName(), "[Connection0]\nValid=1\nServer=SRV\nDatadir=/b\nDatabasename=Z.FDB\n"
                                  "[Connection1]\nValid=0\nServer=SRV\nDatadir=/a\nDatabasename=OFF.FDB\n"
                                  "[Connection2]\nValid=1\nServer=LOCALHOST\nDatadir=/data\nDatabasename=Demo.fdb\n"
                                  "[Connection3]\nValid=1\nServer=SRV\nDatadir=/A\nDatabasename=x.FDB\n"
                                  "[Connection5]\nValid=1\nServer=localhost\nDatadir=/DATA\nDatabasename=DEMO.FDB\n"
                                  "[Connection100]\nValid=1\nServer=SRV\nDatadir=/c\nDatabasename=LAST.FDB\n"
                                  "[Connection101]\nValid=1\nServer=SRV\nDatadir=/c\nDatabasename=BEYOND.FDB\n"));
    // Sorted ignoring case, the second spelling of the same database left out, section 101 unseen.
    QCOMPARE(ids(LoadConnections()),
             QStringLiteral("2:LOCALHOST|/data|Demo.fdb 3:SRV|/A|x.FDB 0:SRV|/b|Z.FDB 100:SRV|/c|LAST.FDB"));
}

void TestDbSelect::addUsesTheFirstFreeSection()
{
    // Section 1 exists but has Valid=0, so it counts as free and is overwritten. Section 0 is in
    // use and has to stay.
    QVERIFY(WriteTestFile(ConnectionIniName(), "; kept\n[Connection0]\nValid=1\nServer=A\nDatadir=/d\nDatabasename=A.FDB\n"
                                  "[Connection1]\nValid=0\nServer=OLD\n"));
    QVERIFY(AddConnection(QStringLiteral("srv"), QStringLiteral("/Data/Tav"), QStringLiteral("Db.FDB")));
    // Adding does not look for an equal entry: the second call succeeds as well and takes section
    // 2, while the first one took section 1. The double is dropped only when the list is loaded,
    // as the last comparison of this part shows.
    QVERIFY(AddConnection(QStringLiteral("srv"), QStringLiteral("/Data/Tav"), QStringLiteral("Db.FDB")));
    // Opened after both calls, so it reads what they wrote to the disk.
    const TIniFile ini(ConnectionIniName());
    // The server upper case, folder and file as spelt: the file system tells case apart.
    QCOMPARE(ini.readString("Connection1", "Server"), QStringLiteral("SRV"));
    QCOMPARE(ini.readString("Connection1", "Datadir"), QStringLiteral("/Data/Tav"));
    QCOMPARE(ini.readString("Connection1", "Databasename"), QStringLiteral("Db.FDB"));
    QCOMPARE(ini.readString("Connection2", "Valid"), QStringLiteral("1"));
    // Twice written, once listed.
    QCOMPARE(ids(LoadConnections()), QStringLiteral("0:A|/d|A.FDB 1:SRV|/Data/Tav|Db.FDB"));

    // All 101 sections in use: nothing is written.
    QByteArray full;
    // The upper bound is inclusive: sections 0 to 100 are 101 sections, the same range that
    // loadSortsAndSkips() finds readable. With 100 left free, the next AddConnection() would
    // succeed.
    for (int n = 0; n <= 100; ++n)
        full += "[Connection" + QByteArray::number(n) + "]\nValid=1\nServer=S\nDatadir=/d\nDatabasename=" +
                QByteArray::number(n) + ".FDB\n";
    QVERIFY(WriteTestFile(ConnectionIniName(), full));
    QVERIFY(!AddConnection(QStringLiteral("S"), QStringLiteral("/d"), QStringLiteral("NEW.FDB")));
    // An entry written to section 101 would never be listed, so a full file has to make the call
    // fail instead of growing.
    QVERIFY(!TIniFile(ConnectionIniName()).sectionExists(QStringLiteral("Connection101")));
}

void TestDbSelect::removeEntryAndServer()
{
    // The file is still missing here, so the four calls create it and take sections 0, 1, 2 and 3
    // in this order. The section numbers in the expected lists below follow from that.
    AddConnection(QStringLiteral("A"), QStringLiteral("/d"), QStringLiteral("ONE.FDB"));
    AddConnection(QStringLiteral("B"), QStringLiteral("/d"), QStringLiteral("TWO.FDB"));
    AddConnection(QStringLiteral("B"), QStringLiteral("/e"), QStringLiteral("THREE.FDB"));
    AddConnection(QStringLiteral("A"), QStringLiteral("/d"), QStringLiteral("FOUR.FDB"));
    // No match in name means nothing is removed, and the result is false even though server and
    // folder are known.
    QVERIFY(!RemoveConnection(QStringLiteral("A"), QStringLiteral("/d"), QStringLiteral("NONE.FDB")));
    // Server, folder and name are each compared ignoring case: this removes section 0, stored as
    // A, /d, ONE.FDB. FOUR.FDB in the same folder stays.
    QVERIFY(RemoveConnection(QStringLiteral("a"), QStringLiteral("/D"), QStringLiteral("one.fdb")));
    QCOMPARE(ids(LoadConnections()), QStringLiteral("3:A|/d|FOUR.FDB 1:B|/d|TWO.FDB 2:B|/e|THREE.FDB"));
    // Removes both entries of server B, sections 1 and 2, although they lie in different folders.
    QVERIFY(RemoveServerConnections(QStringLiteral("b")));
    QCOMPARE(ids(LoadConnections()), QStringLiteral("3:A|/d|FOUR.FDB"));
    // The freed section is used again.
    AddConnection(QStringLiteral("C"), QStringLiteral("/f"), QStringLiteral("X.FDB"));
    // C takes section 0, the lowest free one, but is listed second: the order comes from the
    // server name and not from the section number.
    QCOMPARE(ids(LoadConnections()), QStringLiteral("3:A|/d|FOUR.FDB 0:C|/f|X.FDB"));
}

void TestDbSelect::scramblerRoundTrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("mult");
    QTest::addColumn<int>("add");
    QTest::newRow("empty") << "" << 1 << 2 << 3;
    QTest::newRow("word") << "Geheim" << 0x1234 << 0x5678 << 0x9ABC;
    // The largest 16-bit keys make the key arithmetic overflow, and the euro sign is a character
    // beyond one byte. The symbols are ones that have a meaning in ini lines or in the service's
    // commands.
    QTest::newRow("umlauts and symbols") << "Größe€ 12#|=" << 0xFFFF << 0xFFFF << 0xFFFF;
    QTest::newRow("zero keys") << "abc" << 0 << 0 << 0;
}

void TestDbSelect::scramblerRoundTrip()
{
    QFETCH(QString, text);
    QFETCH(int, start);
    QFETCH(int, mult);
    QFETCH(int, add);
    // The columns hold int, while the scrambler works with 16-bit keys. Unsigned is needed, since
    // 0xFFFF does not fit a signed 16-bit number.
    const QString s = ScrambleText(text, quint16(start), quint16(mult), quint16(add));
    QCOMPARE(s.size(), text.size());
    QCOMPARE(UnscrambleText(s, quint16(start), quint16(mult), quint16(add)), text);
    // The first character is XORed with the high byte of the start key, so it has to change when
    // that byte is not zero. With 0x1234, 'G' (0x47) XOR 0x12 gives 'U' (0x55). The row with start
    // 1 has a high byte of 0 and is left out of this check.
    if (!text.isEmpty() && start >> 8)
        QVERIFY(s != text);
    // Uses the built-in password keys instead of those of the row, so each text of the table is
    // tried with them too.
    QCOMPARE(UnscramblePassword(ScramblePassword(text)), text);
}

void TestDbSelect::scramblerFollowsTheKeyRule()
{
    // k = 0x0100: first byte XOR 0x01; then k = (0x0100 + out) * 1 + 0x0100.
    const QString s = ScrambleText(QStringLiteral("AA"), 0x0100, 1, 0x0100);
    QCOMPARE(s.at(0).unicode(), ushort('A' ^ 0x01));
    // The character just written goes into the next key: 'A' XOR 0x01 is 0x40, so k becomes 0x0100
    // + 0x40 + 0x0100 = 0x0240. The second 'A' is then XORed with 0x02 and becomes 'C', which
    // makes "AA" come out as "@C".
    const quint16 k = quint16((0x0100 + ('A' ^ 0x01)) * 1 + 0x0100);
    QCOMPARE(s.at(1).unicode(), ushort('A' ^ (k >> 8)));
    // A password stored under other keys reads as another text.
    QVERIFY(UnscramblePassword(ScrambleText(QStringLiteral("Geheim"), 1, 2, 3)) != QStringLiteral("Geheim"));
}

void TestDbSelect::passwordProtection()
{
    ScopedScriptedUi ui;
    QVERIFY(CheckSelectionPassword()); // none set: no question
    QVERIFY(ui.shown().isEmpty());

    // A change asks for the new password twice. Two different entries give one box and a false
    // result, and the ini file gets no Password key.
    ui.pushAnswer(QStringLiteral("erst"));
    ui.pushAnswer(QStringLiteral("anders"));
    QVERIFY(!ChangeSelectionPassword());
    QCOMPARE(ui.texts("information"), QStringList{QStringLiteral("Passworte stimmen nicht überein")});
    QVERIFY(!TIniFile(ConnectionIniName()).valueExists(QStringLiteral("Database"), QStringLiteral("Password")));

    ui.clear();
    ui.pushAnswer(QStringLiteral("Tür"));
    ui.pushAnswer(QStringLiteral("Tür"));
    QVERIFY(ChangeSelectionPassword());
    // The stored value is compared only with the plain text, because the round trip itself is
    // covered by the scrambler tests.
    const QString stored = TIniFile(ConnectionIniName()).readString(QStringLiteral("Database"), QStringLiteral("Password"));
    QVERIFY(!stored.isEmpty() && stored != QStringLiteral("Tür"));

    // Clearing also forgets the boxes recorded so far, so the counts at the end of this part cover
    // just the three checks that follow.
    ui.clear();
    ui.pushAnswer(QStringLiteral("Tür"));
    QVERIFY(CheckSelectionPassword());
    // Differs from the stored password only in the case of the first letter, and that is enough to
    // be refused.
    ui.pushAnswer(QStringLiteral("tür"));
    QVERIFY(!CheckSelectionPassword());
    // No answer is queued any more, which the scripted interface treats as a cancelled input. The
    // check fails and shows the same box as for a wrong password.
    QVERIFY(!CheckSelectionPassword()); // cancelled
    QCOMPARE(ui.texts("information"), (QStringList{QStringLiteral("Passwort ist nicht gültig"), QStringLiteral("Passwort ist nicht gültig")}));
    // One question for each check: the right entry, the wrong one and the cancelled one.
    QCOMPARE(ui.texts("input").size(), 3);

    // An empty entry twice switches the protection off.
    ui.clear();
    ui.pushAnswer(QString());
    ui.pushAnswer(QString());
    QVERIFY(ChangeSelectionPassword());
    // With the protection off this passes without a queued answer. A question would count as
    // cancelled here and make the check fail.
    QVERIFY(CheckSelectionPassword());
    QVERIFY(ui.texts("information").isEmpty());
}

void TestDbSelect::passwordThatAnIniLineCannotHold()
{
    // A password whose scrambled form starts with a line break would be read back as another one.
    const QString bad = UnscramblePassword(QStringLiteral("\nx"));
    QCOMPARE(ScramblePassword(bad), QStringLiteral("\nx"));
    ScopedScriptedUi ui;
    // An old password has to exist first, so that the end of the test can show that the refused
    // change left it in place.
    ui.pushAnswer(QStringLiteral("alt"));
    ui.pushAnswer(QStringLiteral("alt"));
    QVERIFY(ChangeSelectionPassword());
    ui.clear();
    ui.pushAnswer(bad);
    ui.pushAnswer(bad);
    // Both entries agree, so the refusal comes from the scrambled form and not from a mismatch. It
    // is reported in a single box.
    QVERIFY(!ChangeSelectionPassword());
    QCOMPARE(ui.texts("information").size(), 1);
    // The old password still guards the dialog.
    ui.pushAnswer(QStringLiteral("alt"));
    QVERIFY(CheckSelectionPassword());
}

void TestDbSelect::tree_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("tree");
    // In the expected text 100 marks a server that answered, 101 one that did not, and 102 a
    // database. GONE.FDB is missing because a server that fails its test gets no children.
    QTest::newRow("no preselection")
        << "" << "" << ""
        << "DOWN(101),LOCALHOST(100)[/a[A.FDB(102),B.FDB(102)],/b[C.FDB(102)]],SRV(100)[/a[D.FDB(102)]]";
    // A preselection marks the database and expands its folder only; the server node gets no "+".
    // The entry is found although server, folder and name are all spelt in another case than in
    // the list.
    QTest::newRow("preselected, ignoring case")
        << "localhost" << "/A" << "b.fdb"
        << "DOWN(101),LOCALHOST(100)[/a+[A.FDB(102),B.FDB(102)*],/b[C.FDB(102)]],SRV(100)[/a[D.FDB(102)]]";
    // The same folder text on the next server is a folder of its own.
    QTest::newRow("folder of another server")
        << "SRV" << "/a" << "D.FDB"
        << "DOWN(101),LOCALHOST(100)[/a[A.FDB(102),B.FDB(102)],/b[C.FDB(102)]],SRV(100)[/a+[D.FDB(102)*]]";
}

void TestDbSelect::tree()
{
    QFETCH(QString, server);
    QFETCH(QString, dir);
    QFETCH(QString, name);
    QFETCH(QString, tree);
    // Sorted by server, folder and name, as LoadConnections() delivers it.
    const QList<oconn> list{
        {0, "DOWN", "/x", "GONE.FDB"}, {1, "LOCALHOST", "/a", "A.FDB"}, {2, "LOCALHOST", "/a", "B.FDB"},
        {3, "LOCALHOST", "/b", "C.FDB"}, {4, "SRV", "/a", "D.FDB"},
    };
    QStringList tested;
    // Notes each call and sets an error text even for servers that answer. The expected trees hold
    // no trace of that text, so the returned bool decides.
    const ServerTest test = [&](const QString& s, QString& error) {
        tested << s;
        error = QStringLiteral("refused");
        return s != QStringLiteral("DOWN");
    };
    QCOMPARE(treeText(BuildDatabaseTree(list, server, dir, name, test)), tree);
    // LOCALHOST has three entries but is tested once, which matters because a real test may have
    // to wait for a connection.
    QCOMPARE(tested, (QStringList{"DOWN", "LOCALHOST", "SRV"})); // each server once
    // Comes after the comparison of the calls. With no entries there are no nodes, whatever is
    // preselected.
    QVERIFY(BuildDatabaseTree({}, server, dir, name, test).isEmpty());
}

void TestDbSelect::browsedFile_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QString>("name");
    // The share name "C" is dropped and the folder starts behind it with a backslash:
    // \\SRV\C\DATA\X.FDB gives server SRV and folder \DATA.
    QTest::newRow("network path") << "\\\\SRV\\C\\DATA\\X.FDB" << "SRV" << "\\DATA" << "X.FDB";
    QTest::newRow("network path, deeper") << "\\\\srv2\\share\\a\\b\\y.fdb" << "srv2" << "\\a\\b" << "y.fdb";
    QTest::newRow("file at the share root") << "\\\\SRV\\C\\Z.FDB" << "SRV" << "\\" << "Z.FDB";
    QTest::newRow("local path") << "/srv/tav/DB.FDB" << "" << "/srv/tav" << "DB.FDB";
    // A path with a drive letter is local, so the server stays empty. Its separators become
    // forward slashes, while those of a network path stay as they are.
    QTest::newRow("drive path") << "C:\\Daten\\DB.FDB" << "" << "C:/Daten" << "DB.FDB";
}

void TestDbSelect::browsedFile()
{
    QFETCH(QString, file);
    const TDbLocation l = SplitBrowsedDatabaseFile(file);
    // QTEST compares each part with the column of that name in the current row.
    QTEST(l.server, "server");
    QTEST(l.dir, "dir");
    QTEST(l.name, "name");
}

void TestDbSelect::fileEntryCheck_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("failed");
    QTest::addColumn<QString>("result");
    // A name without an extension gets ".FDB" added and the check passes. The enum values go into
    // the table as int, which needs no type registration.
    QTest::newRow("name without extension") << "SRV" << "\\DATA" << "Test" << int(TDbFileEntryCheck::None)
                                            << "SRV|\\DATA|Test.FDB";
    QTest::newRow("lower-case extension") << "SRV" << "/d" << "a.fdb" << int(TDbFileEntryCheck::None) << "SRV|/d|a.fdb";
    QTest::newRow("other extension") << "SRV" << "/d" << "a.gdb" << int(TDbFileEntryCheck::Database) << "||";
    // A name of blanks only counts as missing, and the failure names the database field.
    QTest::newRow("no name") << "SRV" << "/d" << " " << int(TDbFileEntryCheck::Database) << "||";
    QTest::newRow("no path") << "SRV" << "" << "a.fdb" << int(TDbFileEntryCheck::Path) << "||";
    QTest::newRow("no server") << "" << "/d" << "a.fdb" << int(TDbFileEntryCheck::Server) << "||";
}

void TestDbSelect::fileEntryCheck()
{
    QFETCH(QString, server);
    QFETCH(QString, path);
    QFETCH(QString, name);
    const TDbFileEntryCheck c = CheckDatabaseFileEntry(server, path, name);
    QTEST(int(c.failed), "failed");
    // The row text "||" demands that server, folder and name are all empty after a failed check,
    // so a caller gets no half-filled location.
    QTEST(c.result.server + '|' + c.result.dir + '|' + c.result.name, "result");
}

void TestDbSelect::localChoice()
{
    const TDbLocation a = LocalDatabaseChoice(QStringLiteral("/home/u/Neu"));
    QCOMPARE(a.server + '|' + a.dir + '|' + a.name, QStringLiteral("LOCALHOST|/home/u|Neu.FDB"));
    const TDbLocation b = LocalDatabaseChoice(QStringLiteral("/home/u/alt.fdb"));
    QCOMPARE(b.name, QStringLiteral("alt.fdb"));
    const TDbLocation c = LocalDatabaseChoice(QStringLiteral("/home/u/x.gdb"));
    // A chosen file with another extension has it replaced, x.gdb becoming x.FDB, whereas
    // CheckDatabaseFileEntry() rejects a.gdb.
    QCOMPARE(c.name, QStringLiteral("x.FDB"));
    // LocalDatabaseChoice() answers LOCALHOST, but the engine gets an empty server name for the
    // local machine. Other names pass through unchanged.
    QCOMPARE(EngineServer(QStringLiteral("localhost")), QString());
    QCOMPARE(EngineServer(QStringLiteral("SRV")), QStringLiteral("SRV"));
}

void TestDbSelect::acceptChoice()
{
    ScopedScriptedUi ui;
    const ServerTest up = [](const QString&, QString&) { return true; };
    const ServerTest down = [](const QString&, QString& e) {
        e = QStringLiteral("connection refused");
        return false;
    };
    QVERIFY(AcceptDatabaseChoice({"SRV", "/d", "A.FDB"}, up));
    // Refused for the "#" in the folder although the server test would succeed.
    QVERIFY(!AcceptDatabaseChoice({"SRV", "/d#1", "A.FDB"}, up));
    QVERIFY(!AcceptDatabaseChoice({"SRV", "/d", "A.FDB"}, down));
    QVERIFY(!AcceptDatabaseChoice({"LOCALHOST", "/d", "A.FDB"}, down));
    const QStringList texts = ui.texts("information");
    // One box for each refused choice, in the order of the calls; the accepted one shows nothing.
    QCOMPARE(texts.size(), 3);
    QCOMPARE(texts[0], QStringLiteral("Das Zeichen # ist nicht erlaubt"));
    // The text that the server test left in its error argument closes the box. For LOCALHOST the
    // wording speaks of the user's own computer instead of naming a server.
    QVERIFY(texts[1].startsWith(QStringLiteral("Keine Verbindung zu Server SRV")) && texts[1].endsWith(QStringLiteral("connection refused")));
    QVERIFY(texts[2].startsWith(QStringLiteral("Keine Verbindung zu Firebird Datenbank")) &&
            texts[2].contains(QStringLiteral("auf Ihrem Rechner")) && texts[2].endsWith(QStringLiteral("connection refused")));
}

void TestDbSelect::defaultDatabaseRoundTrip()
{
    // Without an ini file the default has an empty name, and nothing has to be created before
    // reading.
    QCOMPARE(ReadDefaultDatabase().name, QString());
    WriteDefaultDatabase({"LOCALHOST", "/data/Tav", "Demo.FDB"});
    const TDbLocation l = ReadDefaultDatabase();
    // Folder and file come back in mixed case just as written.
    QCOMPARE(l.server + '|' + l.dir + '|' + l.name, QStringLiteral("LOCALHOST|/data/Tav|Demo.FDB"));
}

// Runs on a QCoreApplication, so no display is needed. The moc include below has to stay because
// the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestDbSelect)
#include "tst_dbselect.moc"
