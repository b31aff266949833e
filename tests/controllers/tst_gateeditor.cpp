// The controller editor's import of the hardware description, the update that keeps the
// operator's settings, the tool results, deletion and the controller tree.
#include "controllers/todo.h"
#include "tests/controllers/gateeditorfixture.h"

#include <QTest>

using namespace tav;
using namespace gateeditortest;

// Tests the editor without its form, on a fixture that is set up anew for each test. Descriptions
// start as JSON, are written as files into the fixture's folder and, for an import, stored in
// tblzelfiles first, because ImportHwInf works on the stored set. The configuration tool is
// replaced by a lambda that writes files and returns a result number. Results are read back as
// rows whose columns are joined by "|". Where a test is about commit or rollback, it reads through
// f.db instead of through the Fixture helpers.
class TestGateEditor : public QObject {
    Q_OBJECT
    Fixture f;

    // Valid only between init and cleanup, because the fixture owns the editor and makes it in
    // setUp.
    TGateEditor& editor() { return *f.editor; }

private slots:
    void init() { QVERIFY(f.setUp()); }
    void cleanup() { f.tearDown(); }

    // --- import -----------------------------------------------------------------------------
    void importVariants_data()
    {
        // Each row holds a description, a query and the rows the query must give after the
        // description was imported as controller "Z".
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        // Sector 2 is absent. Reading ends at the first gap, so G3 is dropped although the
        // description contains it.
        const QString sectorsWithGap = R"({"gates": [{"sector": 0, "name": "G0", "lines": ["a"]},
            {"sector": 1, "name": "G1", "lines": ["b"]}, {"sector": 3, "name": "G3", "lines": ["c"]}]})";
        QTest::newRow("sectors 0, 1 and 3 give gates 0 and 1")
            << sectorsWithGap << "select gateid, gatename from tblgate where zelid = 'Z' order by gateid"
            << QStringList{"0|G0", "1|G1"};
        // A sector marked as not present ends the reading just like a gap: G2 comes after it and
        // gets no row.
        QTest::newRow("absent sector field stops")
            << R"({"gates": [{"sector": 0, "name": "G0"}, {"sector": 1, "name": "G1", "present": 0}, {"sector": 2, "name": "G2"}]})"
            << "select gateid from tblgate where zelid = 'Z'" << QStringList{"0"};
        // The line number is the position in the list, not a running count: "C" keeps number 2
        // although the empty name before it gets no row. A new line starts with event 0 and driver
        // "-".
        QTest::newRow("empty line names skipped")
            << R"({"gates": [{"sector": 0, "name": "G0", "lines": ["A", "", "C", ""]}]})"
            << "select lineno, linename, event, driver from tblline where zelid = 'Z' order by lineno"
            << QStringList{"0|A|0|-", "2|C|0|-"};
        // The sixteen exclusion values go to sixteen columns in order; the query looks at both
        // ends, where a shift by one would show. The id 300 shows that function ids are not cut to
        // a byte.
        QTest::newRow("exclusion bytes")
            << R"({"gates": [{"sector": 0, "name": "G0", "functions": [{"name": "F", "id": 300,
                   "exclusions": [1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 255]}]}]})"
            << "select functionid, functionfield, exlusion1, exlusion2, exlusion15, exlusion16 from tblfunction where zelid = 'Z'"
            << QStringList{"300|F|1|0|7|255"};
        // Only the low byte of a value counts: 257 is 0x101 with low byte 1 and gives T, 256 is
        // 0x100 with low byte 0 and gives F. Any low byte other than zero is T, as the 2 in the
        // last list shows. The two empty lists still give rows, filled with F.
        QTest::newRow("attribute low bytes")
            << R"({"gates": [{"sector": 0, "name": "G0", "functions": [{"name": "F", "id": 1,
                   "attributes": [[1, 0, 257, 256, 0, 0, 0, 1], [], [], [0, 0, 0, 0, 0, 0, 0, 2]]}]}]})"
            << "select lineid, attrib1 || attrib2 || attrib3 || attrib4 || attrib5 || attrib6 || attrib7 || attrib8 "
               "from tblgatelineattrib where zelid = 'Z' order by lineid"
            << QStringList{"0|TFTFFFFT", "1|FFFFFFFF", "2|FFFFFFFF", "3|FFFFFFFT"};
        // Kind 0 is stored as type 5, kinds 1 and 2 keep their number, and kind 3 gets no row. A
        // missing key becomes 24 zeros.
        QTest::newRow("time function kinds 0 1 2 3")
            << R"({"gates": [{"sector": 0, "name": "G0"}], "timeFunctions": [
                   {"name": "I", "key": "161000000000000000000255", "kind": 0}, {"name": "E", "kind": 1},
                   {"name": "X", "kind": 2}, {"name": "Q", "kind": 3}]})"
            << "select functionfield, typefield, functionname, keycode from tblzelevents where zelid = 'Z' order by functionfield"
            << QStringList{"0|5|I|161000000000000000000255", "1|1|E|000000000000000000000000",
                           "2|2|X|000000000000000000000000"};
        // Input functions share tblzelevents with the time functions but use types of their own:
        // flag 1 is stored as 3, flag 0 as 4.
        QTest::newRow("input flags")
            << R"({"gates": [{"sector": 0, "name": "G0"}], "inputFunctions": [
                   {"name": "Ein", "flag": 1}, {"name": "Aus", "flag": 0}]})"
            << "select functionfield, typefield, functionname from tblzelevents where zelid = 'Z' order by functionfield"
            << QStringList{"0|3|Ein", "1|4|Aus"};
        // The description names no levels here. Gates 0 and 1 are then expected with -1, meaning
        // no gate in depon, and gate 2 with gate 1.
        QTest::newRow("depon from the gate levels")
            << R"({"gates": [{"sector": 0, "name": "G0"}, {"sector": 1, "name": "G1"}, {"sector": 2, "name": "G2"}]})"
            << "select gateid, depon from tblgate where zelid = 'Z' order by gateid" << QStringList{"0|-1", "1|-1", "2|1"};
        // The inner joins check three tables at once: a missing row in one of them would give no
        // result, a duplicate would give two.
        QTest::newRow("new controller row, sync row and action 1")
            << R"({"gates": [{"sector": 0, "name": "G0"}]})"
            << "select z.zoneid, z.address, s.zelid, t.actionfield from tblzel z join tblzelsync s on s.zelid = z.zelid "
               "join tbltodo t on t.zelid = z.zelid where z.zelid = 'Z'"
            << QStringList{"NoNet|0|Z|1"};
    }
    void importVariants()
    {
        QFETCH(QString, description);
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        // The temporary byte array lives until the end of the whole expression, so the pointer
        // given to json stays valid during the call.
        QVERIFY(f.importController("Z", json(description.toUtf8().constData())));
        QCOMPARE(Fixture::rows(query), expected);
    }

    void singleFlag_data()
    {
        // A missing status file counts as single, an unreadable one as not single. The flag
        // decides the number of boards and with it the port rows: 25 for one board, 25 for each of
        // two.
        QTest::addColumn<int>("hwSta"); // -1: no stored hw.sta, -2: an unreadable one
        QTest::addColumn<QString>("single");
        QTest::addColumn<QStringList>("zelNumbers");
        QTest::newRow("flag 1") << 1 << "T" << QStringList{"1|25"};
        QTest::newRow("flag 0") << 0 << "F" << QStringList{"1|25", "2|25"};
        QTest::newRow("missing") << -1 << "T" << QStringList{"1|25"};
        QTest::newRow("unreadable") << -2 << "F" << QStringList{"1|25", "2|25"};
    }
    void singleFlag()
    {
        QFETCH(int, hwSta);
        QFETCH(QString, single);
        QFETCH(QStringList, zelNumbers);
        // The negative codes are no flags. For them a regular file is written first, which the
        // next steps then remove or overwrite.
        QVERIFY(f.writeDescription(json(kControllerB), hwSta >= 0 ? hwSta : 0));
        if (hwSta == -1)
            QVERIFY(QFile::remove(f.path("hw.sta")));
        if (hwSta == -2)
            QVERIFY(tav::test::WriteTestFile(f.path("hw.sta"), "no status file"));
        // The result is left unchecked: storing returns false as soon as one of the nine files is
        // missing, which is intended in the row without hw.sta.
        StoreControllerFiles(editor().FilesTable(), f.folder(), "ZB", false);
        QVERIFY(editor().ImportHwInf("ZB", true));
        QCOMPARE(Fixture::rows("select single from tblzel where zelid = 'ZB'"), QStringList{single});
        QCOMPARE(Fixture::rows("select zelno, count(*) from tblportdef where zelid = 'ZB' group by zelno"), zelNumbers);
    }

    // CreateDefaultPorts must only fill gaps. The controller is imported with flag 0, so it has
    // two boards; one row is edited and another deleted before the ports are created again.
    void defaultPortsKeepExistingRows()
    {
        QVERIFY(f.importController("ZB", json(kControllerB), 0));
        Fixture::exec("update tblportdef set portname = 'Mein Port', watched = 'T' where zelid = 'ZB' and zelno = 1 "
                      "and input = 'T' and portno = 0");
        Fixture::exec("delete from tblportdef where zelid = 'ZB' and zelno = 2 and input = 'F' and portno = 13");
        QVERIFY(CreateDefaultPorts("ZB", transdlg));
        // The operator's name and the watched mark survive, since an existing row is not written
        // again.
        QCOMPARE(Fixture::rows("select portname, watched, secondport from tblportdef where zelid = 'ZB' and zelno = 1 "
                               "and input = 'T' and portno = 0"),
                 QStringList{"Mein Port|T|8"});
        // Output 0 of the second board was left alone, output 13 was deleted and has to come back
        // with its default name and settings.
        QCOMPARE(Fixture::rows("select portname, configure, tristate, permanent, alarmstate, imagepath from tblportdef "
                               "where zelid = 'ZB' and zelno = 2 and input = 'F' and portno in (0, 13) order by portno"),
                 (QStringList{"X2|F|T|T|1| ", "X20|T|F|T|1| "}));
        // A controller that became single loses its second board's rows.
        Fixture::exec("update tblzel set single = 'T' where zelid = 'ZB'");
        QVERIFY(CreateDefaultPorts("ZB", transdlg));
        QCOMPARE(Fixture::rows("select distinct zelno from tblportdef where zelid = 'ZB'"), QStringList{"1"});
        // One board with 25 ports remains; the rows of the first board are neither lost nor
        // doubled.
        QCOMPARE(Fixture::count("tblportdef", "ZB"), 25);
    }

    // No step of the import may commit on its own. If one did, its table would still hold rows
    // after the rollback, and Cancel in the dialog could not undo a new controller.
    void importRolledBackWithTheEditor()
    {
        QVERIFY(f.importController("ZB", json(kControllerB)));
        ClientDatabase->Rollback(transdlg);
        for (const char* table : {"tblzel", "tblgate", "tbltodo", "tblzelfiles", "tblzelsync", "tblportdef"})
            QCOMPARE(f.db->rows(QStringLiteral("select * from %1").arg(QLatin1String(table))), QStringList());
    }

    void importOfUnreadableDescription()
    {
        QVERIFY(f.twoControllers());
        QVERIFY(tav::test::WriteTestFile(f.path("hw.inf"), "not a description"));
        // Puts the broken file into the database, where the import looks for it. The other stored
        // files of ZB do not matter here.
        StoreControllerFiles(editor().FilesTable(), f.folder(), "ZB", false);
        f.ui->clear();
        QVERIFY(!editor().ImportHwInf("ZB", false));
        QCOMPARE(f.ui->texts("warning"), QStringList{"Die Hardwarebeschreibung der Steuerung ZB kann nicht gelesen werden."});
        // The gate from the earlier import is still there, so a description that cannot be read
        // costs the controller none of its gates.
        QCOMPARE(Fixture::count("tblgate", "ZB"), 1);
    }

    // Nothing was stored for NEU, so the import ends with an information before it creates the
    // controller row.
    void missingStoredDescription()
    {
        QVERIFY(!editor().ImportHwInf("NEU", true));
        QCOMPARE(f.ui->texts("information"), QStringList{"kann Systemdateien nicht schreiben"});
        QCOMPARE(Fixture::count("tblzel", "NEU"), 0);
    }

    // --- update ---------------------------------------------------------------------------
    void update_data()
    {
        QTest::addColumn<QString>("change"); // what the tool changed in controller ZA
        QTest::addColumn<int>("result");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("personFunctions");
        const QStringList keptLines{"0|0|1|W26", "0|1|2|-", "1|0|1|-", "1|2|0|-", "2|1|2|-"};
        const QStringList allFunctions{"0|1", "0|2", "1|9"};
        QTest::newRow("same names keep events, drivers and authorizations")
            << "same" << int(THwInfUpdate::Updated) << keptLines << allFunctions;
        // Both functions are gone from the description, but only the authorization "0|2" is
        // removed; "1|9" stays.
        QTest::newRow("a vanished function loses its rows, function 9 never")
            << "function 2 and 9 gone" << int(THwInfUpdate::Updated) << keptLines << QStringList{"0|1", "1|9"};
        // The added line sits at position 3 after an empty name, so it gets number 3, event 0 and
        // driver "-", while the rows around it keep their settings.
        QTest::newRow("a new line gets no event") << "line 3 added" << int(THwInfUpdate::Updated)
                                                  << (QStringList{"0|0|1|W26", "0|1|2|-", "0|3|0|-", "1|0|1|-", "1|2|0|-", "2|1|2|-"})
                                                  << allFunctions;
        // The lists stay empty because the test returns before it compares rows when an import is
        // needed.
        QTest::newRow("a renamed gate needs the import") << "gate 1 renamed" << int(THwInfUpdate::NeedsImport)
                                                          << QStringList() << QStringList();
        QTest::newRow("a removed gate needs the import") << "gate 2 removed" << int(THwInfUpdate::NeedsImport)
                                                          << QStringList() << QStringList();
        QTest::newRow("an unreadable file changes nothing") << "unreadable" << int(THwInfUpdate::Unreadable)
                                                             << keptLines << allFunctions;
    }
    void update()
    {
        QFETCH(QString, change);
        QFETCH(int, result);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, personFunctions);
        QVERIFY(f.twoControllers());
        // Plays the operator's part: events and a driver that no description contains, so they can
        // survive only if the update leaves existing rows alone.
        QVERIFY(editor().SetLineEvent("ZA", 0, 1));
        QVERIFY(editor().SetLineEvent("ZA", 1, 2));
        Fixture::exec("update tblline set driver = 'W26' where zelid = 'ZA' and gateid = 0 and lineno = 0");
        QJsonObject a = json(kControllerA);
        QJsonArray gates = a["gates"].toArray();
        // Returns a copy, as Qt's JSON values have value semantics. A changed gate must be put
        // back into the array, and the array back into the object, or the change is lost.
        auto gate = [&](int i) { return gates[i].toObject(); };
        if (change == "function 2 and 9 gone") {
            QJsonObject g0 = gate(0), g1 = gate(1);
            // Gate 0 keeps its first function and gate 1 its second, so each gate loses exactly
            // one.
            g0["functions"] = QJsonArray{g0["functions"].toArray().at(0)};
            g1["functions"] = QJsonArray{g1["functions"].toArray().at(1)};
            gates[0] = g0;
            gates[1] = g1;
        } else if (change == "line 3 added") {
            QJsonObject g0 = gate(0);
            g0["lines"] = QJsonArray{"Leser 1", "Leser 2", "", "Leser 4"};
            gates[0] = g0;
        } else if (change == "gate 1 renamed") {
            QJsonObject g1 = gate(1);
            g1["name"] = "Tor X";
            gates[1] = g1;
        } else if (change == "gate 2 removed") {
            gates.removeAt(2);
        }
        a["gates"] = gates;
        QVERIFY(f.writeDescription(a));
        // Has to follow writeDescription, which would otherwise overwrite the garbage with a
        // readable file.
        if (change == "unreadable")
            QVERIFY(tav::test::WriteTestFile(f.path("hw.inf"), "garbage"));
        // The changed description is only written to the folder here, not stored first as the
        // import tests do.
        QCOMPARE(int(editor().UpdateHwInf("ZA")), result);
        if (result == int(THwInfUpdate::NeedsImport))
            return;
        QCOMPARE(Fixture::rows("select gateid, lineno, event, driver from tblline where zelid = 'ZA' order by gateid, lineno"), lines);
        QCOMPARE(Fixture::rows("select gateid, functionid from tblgatepersfunc where zelid = 'ZA' order by gateid, functionid"),
                 personFunctions);
        // The update must neither remove the sync row nor add a second one.
        QCOMPARE(Fixture::count("tblzelsync", "ZA"), 1);
    }

    // --- tool results -----------------------------------------------------------------------
    void editResults_data()
    {
        QTest::addColumn<QString>("state"); // new, finished, unfinished
        QTest::addColumn<int>("tool");
        QTest::addColumn<QString>("rows"); // tblzel / tblzelnotready / tblgate of "ZA"
        QTest::addColumn<int>("files");
        QTest::addColumn<bool>("queued");
        QTest::addColumn<bool>("changed");
        // A new controller with result 0 is imported at once: controller row, three gates, all
        // nine files and a queue entry. Results 4 and 128 are expected to end the same way.
        QTest::newRow("new 0") << "new" << 0 << "1/0/3" << 9 << true << true;
        // Result 1 means unfinished: the files are kept and the name goes to tblzelnotready, but
        // there are no gates and nothing is queued.
        QTest::newRow("new 1") << "new" << 1 << "0/1/0" << 9 << false << true;
        // Result 2 leaves everything as it was and is the only one that does not count as a
        // change.
        QTest::newRow("new 2") << "new" << 2 << "0/0/0" << 0 << false << false;
        // Result 3 deletes the controller in whatever state it was; for a new one nothing is left
        // to see, yet it counts as a change.
        QTest::newRow("new 3") << "new" << 3 << "0/0/0" << 0 << false << true;
        QTest::newRow("new 4") << "new" << 4 << "1/0/3" << 9 << true << true;
        QTest::newRow("new 128") << "new" << 128 << "1/0/3" << 9 << true << true;
        // 255 keeps the rows as they were before the tool ran, like result 2, but counts as a
        // change.
        QTest::newRow("new 255") << "new" << 255 << "0/0/0" << 0 << false << true;
        QTest::newRow("finished 0") << "finished" << 0 << "1/0/3" << 9 << true << true;
        // A finished controller that becomes unfinished loses its controller row and its gates.
        // The queue is not empty because the import during the setup already made an entry.
        QTest::newRow("finished 1") << "finished" << 1 << "0/1/0" << 9 << true << true;
        QTest::newRow("finished 2") << "finished" << 2 << "1/0/3" << 9 << true << false;
        QTest::newRow("finished 3") << "finished" << 3 << "0/0/0" << 0 << false << true;
        QTest::newRow("finished 4") << "finished" << 4 << "1/0/3" << 9 << true << true;
        QTest::newRow("finished 255") << "finished" << 255 << "1/0/3" << 9 << true << true;
        QTest::newRow("unfinished 0") << "unfinished" << 0 << "1/0/3" << 9 << true << true;
        // Still unfinished after another run: the nine files stay, and the name stays in
        // tblzelnotready once, not twice.
        QTest::newRow("unfinished 1") << "unfinished" << 1 << "0/1/0" << 9 << false << true;
        QTest::newRow("unfinished 2") << "unfinished" << 2 << "0/1/0" << 9 << false << false;
        QTest::newRow("unfinished 3") << "unfinished" << 3 << "0/0/0" << 0 << false << true;
        QTest::newRow("unfinished 255") << "unfinished" << 255 << "0/1/0" << 9 << false << true;
    }
    void editResults()
    {
        QFETCH(QString, state);
        QFETCH(int, tool);
        QFETCH(QString, rows);
        QFETCH(int, files);
        QFETCH(bool, queued);
        QFETCH(bool, changed);
        const QStringList nine = ControllerFileNames();
        // Completes the set of nine files in the folder, each missing one with its own name as
        // content. With unfinished set, all but the first get the "$" name, since the first file
        // is plain in both states.
        auto writeAll = [&](bool unfinished) {
            QVERIFY(f.writeDescription(json(kControllerA)));
            for (int i = 0; i < ControllerFileCount; ++i) {
                const QString plain = f.path(nine.at(i));
                // Leaves alone what writeDescription has just written; overwriting it would
                // destroy the description.
                if (!QFile::exists(plain))
                    QVERIFY(tav::test::WriteTestFile(plain, nine.at(i).toLatin1()));
                if (unfinished && i > 0) {
                    // QFile::rename does not replace an existing file, so the "$" file of an
                    // earlier call has to go first.
                    QFile::remove(f.path("$" + nine.at(i)));
                    QVERIFY(QFile::rename(plain, f.path("$" + nine.at(i))));
                }
            }
        };
        if (state == "finished") {
            writeAll(false);
            StoreControllerFiles(editor().FilesTable(), f.folder(), "ZA", false);
            QVERIFY(editor().ImportHwInf("ZA", true));
        } else if (state == "unfinished") {
            writeAll(true);
            QVERIFY(StoreControllerFiles(editor().FilesTable(), f.folder(), "ZA", true));
            Fixture::exec("insert into tblzelnotready (zelid) values ('ZA')");
        }
        // Fixes the starting state before the editor works on it.
        ClientDatabase->Commit(transdlg);
        QString seen;
        // Stands in for the tool: it records how it was called and leaves the files such a run
        // would leave, with "$" names only for result 1.
        editor().SetToolRun([&](const QString& zel, bool unfinished, bool) -> int {
            seen = zel + (unfinished ? "/unfinished" : "");
            writeAll(tool == 1);
            return tool;
        });
        // The caller gets the result without its high bit: 128 comes back as 0, 255 as 127, and
        // small numbers unchanged.
        QCOMPARE(editor().EditController("ZA", state == "unfinished", false), (tool & 0xff) % 128);
        // Confirms that the tool is told the controller's name and whether it starts from an
        // unfinished set.
        QCOMPARE(seen, QString(state == "unfinished" ? "ZA/unfinished" : "ZA"));
        QCOMPARE(QStringLiteral("%1/%2/%3")
                     .arg(Fixture::count("tblzel", "ZA"))
                     .arg(Fixture::count("tblzelnotready", "ZA"))
                     .arg(Fixture::count("tblgate", "ZA")),
                 rows);
        QCOMPARE(Fixture::count("tblzelfiles", "ZA"), files);
        QCOMPARE(Fixture::count("tbltodo", "ZA") > 0, queued);
        QCOMPARE(editor().Changed(), changed);
        // Only a controller that ends up finished needs its sync row, and there must be exactly
        // one even after a second import.
        if (rows.startsWith("1/"))
            QCOMPARE(Fixture::count("tblzelsync", "ZA"), 1);
    }

    // The tool reports success with 0 or 4, but its description is broken. The controller must
    // keep its gates and authorizations instead of being emptied for an import that cannot happen.
    void finishedToolUnreadableKeepsController()
    {
        QVERIFY(f.twoControllers());
        for (int tool : {0, 4}) {
            f.ui->clear();
            editor().SetToolRun([&, tool](const QString&, bool, bool) {
                // QVERIFY contains a plain return, which does not compile in a lambda returning
                // int; the inner lambda without a result makes it usable.
                [&] { QVERIFY(tav::test::WriteTestFile(f.path("hw.inf"), "broken")); }();
                return tool;
            });
            editor().EditController("ZA", false, false);
            QCOMPARE(f.ui->texts("warning"), QStringList{"Die Hardwarebeschreibung der Steuerung ZA kann nicht gelesen werden."});
            QCOMPARE(Fixture::count("tblgate", "ZA"), 3);
            QCOMPARE(Fixture::count("tblgatepersfunc", "ZA"), 3);
        }
    }

    // A removed gate cannot be handled by the update, so the editor has to import again by itself.
    // The sync row outlives this and is not doubled, but the authorizations are lost, unlike after
    // an update.
    void changedLayoutReimportKeepsSyncRow()
    {
        QVERIFY(f.twoControllers());
        editor().SetToolRun([&](const QString&, bool, bool) {
            QJsonObject a = json(kControllerA);
            QJsonArray gates = a["gates"].toArray();
            gates.removeAt(2);
            a["gates"] = gates;
            [&] { QVERIFY(f.writeDescription(a)); }();
            return 0;
        });
        QCOMPARE(editor().EditController("ZA", false, false), 0);
        QCOMPARE(Fixture::rows("select gateid from tblgate where zelid = 'ZA' order by gateid"), (QStringList{"0", "1"}));
        QCOMPARE(Fixture::count("tblzelsync", "ZA"), 1);
        QCOMPARE(Fixture::count("tblgatepersfunc", "ZA"), 0);
    }

    void toolDeleteClearsQueue()
    {
        QVERIFY(f.twoControllers());
        // Makes sure there is a queue entry for ZA, so that the zero below shows a removal and not
        // an entry that never existed.
        QVERIFY(AddTodoInTransaction("ZA", TodoKeyTable, transdlg));
        editor().SetToolRun([](const QString&, bool, bool) { return 3; });
        QCOMPARE(editor().EditController("ZA", false, false), 3);
        QCOMPARE(Fixture::count("tbltodo", "ZA"), 0);
        // The entry of the other controller stays; the queue is cleared by name, not as a whole.
        QCOMPARE(Fixture::count("tbltodo", "ZB"), 1);
    }

    // --- deletion ---------------------------------------------------------------------------
    void deleteOnlyOneController()
    {
        QVERIFY(f.twoControllers());
        // The tables the fixture fills for both controllers; they include the operator's data such
        // as authorizations and protocols, not only what an import writes.
        const QStringList tables{"tblzel", "tblgate", "tblline", "tblfunction", "tblgatelineattrib", "tblzelevents",
                                 "tblportdef", "tblzelsync", "tblareagate", "tblgatepers", "tblgatepersfunc",
                                 "tblgatepersshift", "tblpassline", "tblzelprotocol", "tblzeleventsshift",
                                 "tblportemail", "tblzelfiles"};
        QHash<QString, int> before;
        for (const QString& t : tables) {
            before[t] = Fixture::count(t, "ZB");
            // Without rows of ZA beforehand, the check after the deletion would pass for a table
            // that was never touched.
            QVERIFY2(Fixture::count(t, "ZA") > 0, qPrintable(t));
        }
        QVERIFY(editor().DeleteController("ZA"));
        for (const QString& t : tables) {
            QVERIFY2(Fixture::count(t, "ZA") == 0, qPrintable(t));
            QVERIFY2(Fixture::count(t, "ZB") == before[t], qPrintable(t));
        }
        // A second deletion finds no controller and must report that as a failure.
        QVERIFY(!editor().DeleteController("ZA"));
    }

    // "Löschen" of an unfinished controller takes its stored files along, so a new controller of
    // that name starts empty; the other controllers keep theirs.
    void deleteUnfinishedController()
    {
        QVERIFY(f.twoControllers());
        QVERIFY(tav::test::WriteTestFile(f.path("$hw.cfg"), "unfinished"));
        StoreControllerFiles(editor().FilesTable(), f.folder(), "ZN", true); // the one file written
        Fixture::exec("insert into tblzelnotready (zelid) values ('ZN')");
        const int filesOfZa = Fixture::count("tblzelfiles", "ZA");
        // The result of storing was not checked, because a set of one file returns false, so the
        // count proves that there is something to delete.
        QVERIFY(Fixture::count("tblzelfiles", "ZN") > 0);
        QVERIFY(editor().DeleteUnfinishedController("ZN"));
        QCOMPARE(Fixture::count("tblzelnotready", "ZN"), 0);
        QCOMPARE(Fixture::count("tblzelfiles", "ZN"), 0);
        QCOMPARE(Fixture::count("tblzelfiles", "ZA"), filesOfZa);
    }

    // A trigger makes the deletion from tblline fail. The controller row must then stay and the
    // user gets exactly one message, so no controller disappears while part of its data remains.
    void deleteStopsWhenDataStays()
    {
        QVERIFY(f.twoControllers());
        // The exception has to exist before the trigger that raises it can be created.
        f.db->exec("create exception no_delete 'Zeile bleibt'");
        f.db->exec("create trigger tblline_keep for tblline before delete as begin exception no_delete; end");
        QVERIFY(!editor().DeleteController("ZA"));
        QCOMPARE(Fixture::count("tblzel", "ZA"), 1);
        QCOMPARE(f.ui->texts("information").size(), 1);
        QVERIFY(f.ui->texts("information").first().startsWith("Fehler beim Löschen von Tabelle ZA"));
    }

    void addressCommittedAtOnce()
    {
        QVERIFY(f.twoControllers());
        Fixture::exec("update tblzel set address = 5 where zelid = 'ZA'");
        // Commits the 5, so that the 0 read at the end can only come from the call under test.
        // After that call the test itself commits nothing.
        ClientDatabase->Commit(transdlg);
        QVERIFY(SetControllerAddressInDb("ZA", 0));
        QCOMPARE(f.db->rows("select address from tblzel where zelid = 'ZA'"), QStringList{"0"});
    }

    void lineEventUnderEveryGate()
    {
        QVERIFY(f.twoControllers());
        QVERIFY(editor().SetLineEvent("ZA", 1, 1));
        QCOMPARE(Fixture::rows("select gateid, lineno, event from tblline where zelid = 'ZA' order by gateid, lineno"),
                 (QStringList{"0|0|0", "0|1|1", "1|0|0", "1|2|0", "2|1|1"}));
        QCOMPARE(Fixture::rows("select event from tblline where zelid = 'ZB'"), QStringList{"0"});
        QVERIFY(editor().Changed());
    }

    // --- the tree ---------------------------------------------------------------------------
    void tree_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("nodes"); // text/number/image/parent text
        QTest::addColumn<QStringList>("kinds");
        const QStringList common{"ZA/0/0/-", "Tor A/1/2/ZA", "Leser 1/10/4/Tor A", "Leser 2/11/4/Tor A"};
        // In the editor's tree Tor C has no parent and resolves to no target, yet the line below
        // it still resolves to gate 2 of ZA. The unfinished ZN comes last, with the fixed number
        // 999.
        QTest::newRow("editor") << int(TControllerTreeKind::Editor)
                                << (common + QStringList{"Tor C/3/2/-", "Leser 2/31/4/Tor C", "ZB/0/0/-", "Tuer/1/2/ZB",
                                                          "L1/10/4/Tuer", "ZN/999/6/-"})
                                << QStringList{"C:ZA", "G:ZA:0", "L:ZA:0:0", "L:ZA:0:1", "-", "L:ZA:2:1", "C:ZB", "G:ZB:0",
                                               "L:ZB:0:0", "U:ZN"};
        // The same data for the info page: Tor C is a child of ZA and resolves to its gate, and
        // the unfinished controller is left out.
        QTest::newRow("info page") << int(TControllerTreeKind::InfoPage)
                                   << (common + QStringList{"Tor C/3/2/ZA", "Leser 2/31/4/Tor C", "ZB/0/0/-", "Tuer/1/2/ZB",
                                                             "L1/10/4/Tuer"})
                                   << QStringList{"C:ZA", "G:ZA:0", "L:ZA:0:0", "L:ZA:0:1", "G:ZA:2", "L:ZA:2:1", "C:ZB",
                                                  "G:ZB:0", "L:ZB:0:0"};
    }
    void tree()
    {
        QFETCH(int, kind);
        QFETCH(QStringList, nodes);
        QFETCH(QStringList, kinds);
        QVERIFY(f.twoControllers());
        Fixture::exec("insert into tblzelnotready (zelid) values ('ZN')");
        const TControllerNodes tree = BuildControllerTree(TControllerTreeKind(kind), transdlg);
        QStringList shown, resolved;
        for (int i = 0; i < tree.size(); ++i) {
            const TControllerNode& n = tree.at(i);
            // The picture of a selected node always directly follows its normal one, which fixes
            // the order of the image list.
            QCOMPARE(n.selectedImage, n.image + 1);
            // The parent is an index into the same list, and a negative one marks a top-level
            // node. It is turned into the parent's text so that the expected rows stay readable.
            shown << QStringLiteral("%1/%2/%3/%4").arg(n.text).arg(n.number).arg(n.image).arg(n.parent < 0 ? "-" : tree.at(n.parent).text);
            // Resolved by position in the list, not by text, because texts such as "Leser 2" occur
            // more than once.
            const TNodeTarget t = ResolveControllerNode(tree, i, transdlg);
            switch (t.kind) {
            case TNodeKind::Controller: resolved << "C:" + t.zelId; break;
            case TNodeKind::Gate: resolved << QStringLiteral("G:%1:%2").arg(t.zelId).arg(t.gateId); break;
            case TNodeKind::Line: resolved << QStringLiteral("L:%1:%2:%3").arg(t.zelId).arg(t.gateId).arg(t.lineNo); break;
            case TNodeKind::Unfinished: resolved << "U:" + t.zelId; break;
            case TNodeKind::None: resolved << "-"; break;
            }
        }
        QCOMPARE(shown, nodes);
        QCOMPARE(resolved, kinds);
    }

    void infoFields_data()
    {
        // One or more updates separated by semicolons and written without a condition; the test
        // adds the one for ZA to each.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QStringList>("fields");
        QTest::newRow("no network") << "" << QStringList{"ZA", "", "", "", "0", "nicht zugeordnet"};
        // Type and variant are joined by a dot, "ZK4" and 2 giving "ZK4.2", and the time of the
        // last sync is shown in German notation.
        QTest::newRow("type with variant and sync")
            << "update tblzel set typefield = 'ZK4', zelvariant = 2, version = '3.1', zoneid = 'NET', address = 4;"
               "update tblzelsync set lastsync = '2026-03-01 10:20:30'"
            << QStringList{"ZA", "ZK4.2", "3.1", "01.03.2026 10:20:30", "4", "NET"};
        // The variant -1 stands for none, so the type appears without a dot and number.
        QTest::newRow("variant -1 left out") << "update tblzel set typefield = 'ZK4', zelvariant = -1"
                                             << QStringList{"ZA", "ZK4", "", "", "0", "nicht zugeordnet"};
    }
    void infoFields()
    {
        QFETCH(QString, setup);
        QFETCH(QStringList, fields);
        QVERIFY(f.importController("ZA", json(kControllerA)));
        // Empty parts are skipped, so the row without a setup runs no statement at all instead of
        // a bare condition.
        for (const QString& sql : setup.split(';', Qt::SkipEmptyParts))
            Fixture::exec(sql + " where zelid = 'ZA'");
        const TControllerInfoFields i = ReadControllerInfo("ZA", transdlg);
        QCOMPARE((QStringList{i.name, i.type, i.version, i.lastSync, i.address, i.network}), fields);
        QCOMPARE(GateFunctionNames("ZA", 1, transdlg), (QStringList{"Nacht", "Verdeckt"}));
        // The imported line has the driver "-", which is shown to the user as "Werkseinstellung".
        QCOMPARE(ReadLineState("ZA", 0, 0, transdlg).driver, QString("Werkseinstellung"));
    }
};

QTEST_MAIN(TestGateEditor)
#include "tst_gateeditor.moc"
