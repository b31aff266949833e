// The availability configuration dialog on a fresh database: the ini file read and written, the
// display group read in short transactions and written on OK, the picture copied.
#include "availconfig/availsettings.h"
#include "availconfig/forms/availconfigdlg.h"
#include "foundation/cmdline.h"
#include "foundation/database.h"
#include "foundation/forms/lbox.h"
#include "foundation/forms/listmove.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/uiservices.h"
#include "tests/support/testdb.h"
#include "tests/timerec/timerectest.h"
#include "tests/support/windowcheck.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace tav;

namespace {

// QVERIFY returns only from this helper, so after a failed open the failure is recorded but the
// calling test runs on. The file is closed when f goes out of scope, so a dialog constructed
// afterwards reads the complete content.
void WriteFile(const QString& name, const QByteArray& content)
{
    QFile f(name);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

// A file that is missing or can't be opened gives the same empty array as an empty file. Neither
// helper opens in text mode, so line ends are compared exactly as they stand on disk.
QByteArray ReadFile(const QString& name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Moves the person's item into the group (toDest) or out of it.
void Move(Tlistmove* lm, const QString& persId, bool toDest)
{
    // The item is looked up in the list it has to leave: the source list when it goes into the
    // group, the destination list when it comes out.
    TLboxModel& rows = toDest ? lm->Logic().LBoxSource() : lm->Logic().LBoxDest();
    // The separator is part of the prefix, so "A1" finds "A1|A.Alt" but would not match a row such
    // as "A10|...".
    const QString prefix = persId + QLatin1Char('|');
    for (int i = 0; i < rows.RowCount(); ++i) {
        if (rows.GetRowText(i).startsWith(prefix)) {
            // The move calls take no argument, so the row has to be selected first.
            rows.SetSelectedIx(i);
            if (toDest)
                lm->MoveToDest();
            else
                lm->MoveToSource();
            // Leave at once: the move changes the list this loop walks through, so the index and
            // row count no longer apply.
            return;
        }
    }
    // Like QVERIFY, this returns from Move only; the test goes on with its next statement.
    QFAIL(qPrintable(QStringLiteral("no item for ") + persId));
}

} // namespace

// All tests share one database and one ini directory, set up once in initTestCase. The dialog
// takes its state from the ini file and tblavail when it is constructed, so a test prepares both
// first, then creates the dialog, works its controls and ends with accept() or reject().
class TestAvailConfig : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ScopedTestDatabase> m_db;
    QTemporaryDir m_iniDir;
    QTemporaryDir m_appData;

    QString iniFile() const { return AvailIniFileName(); }

    // Each row comes back as its columns joined by "|", for example "1|A1". The ordering makes the
    // result independent of the order in which the rows were inserted.
    QStringList groupRows() { return m_db->rows(QStringLiteral("select availid, persid from tblavail order by availid, persid")); }

private slots:
    void initTestCase()
    {
        // The ini directory and the data folder are redirected to temporary directories before a
        // database or dialog exists, so the tests work on their own files.
        SetCommandLine({QStringLiteral("INIDIR=") + m_iniDir.path()});
        SetSpecialFolder(SpecialFolder::AppData, m_appData.path());
        m_db = std::make_unique<test::ScopedTestDatabase>(test::ScopedTestDatabase::Upgraded);
        // A failure here makes Qt Test skip all test functions; cleanupTestCase still runs.
        QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
        // Each person covers a case of the list text or the SQL: a first name in lower case, an
        // empty first name, and an id with a quote character. They stay for the whole run, as
        // init() does not touch tblperson.
        for (const auto& [id, first, last] : {std::tuple{"A1", "anna", "Alt"}, std::tuple{"B2", "", "Bau"}, std::tuple{"O'Neil", "Owen", "Neil"}})
            test::ExecCommitted(QStringLiteral("insert into tblperson (persid, firstname, lastname) values (:p, :f, :l)"),
                       {{"p", QString::fromUtf8(id)}, {"f", QString::fromUtf8(first)}, {"l", QString::fromUtf8(last)}});
    }
    void cleanupTestCase()
    {
        m_db.reset();
        ResetCommandLine();
        SetSpecialFolder(SpecialFolder::AppData, QString());
    }
    // Qt Test calls this before every test function and again before each data row, so each starts
    // with no group rows and no ini file. A picture copied by an earlier run of a dialog is not
    // removed here.
    void init()
    {
        m_db->exec(QStringLiteral("delete from tblavail"));
        QFile::remove(iniFile());
    }

    // A missing key and an unknown value end differently: without the key the dialog shows PERSID,
    // while any value other than PERSID, such as "xyz", shows NAME.
    void sortKey_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("shown");
        QTest::newRow("missing") << QByteArray("[Display]\nColumns(2..8)=4\n") << "PERSID";
        QTest::newRow("name lower case") << QByteArray("[Sort]\nSort by (PERSID,NAME)=name\n") << "NAME";
        QTest::newRow("persid any case") << QByteArray("[Sort]\nSort by (PERSID,NAME)=PersId\n") << "PERSID";
        QTest::newRow("other value") << QByteArray("[Sort]\nSort by (PERSID,NAME)=xyz\n") << "NAME";
    }
    void sortKey()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QString, shown);
        WriteFile(iniFile(), ini);
        Tfavailconfig dlg;
        QCOMPARE(dlg.SortBox()->currentText(), shown);
        // None of these ini files names a GroupId, so the group page stays hidden.
        QVERIFY(!dlg.GroupPageVisible());
    }

    // A new file: every key in the table's sections and forms, written by OK.
    void iniWrittenByteForByte()
    {
        // init() has removed the ini file, so the values checked next are the dialog's defaults.
        Tfavailconfig dlg;
        QCOMPARE(dlg.ColumnsSpin()->value(), 3);
        QCOMPARE(dlg.SplashSpin()->value(), 15);
        QVERIFY(dlg.SplashBox()->isChecked() && dlg.FullScreenBox()->isChecked());
        dlg.SortBox()->setCurrentText(QStringLiteral("NAME"));
        dlg.ColumnsSpin()->setValue(5);
        dlg.SplashSpin()->setValue(30);
        dlg.Head1Edit()->setText(QStringLiteral("Anwesenheit"));
        dlg.Head2Edit()->setText(QStringLiteral("Halle 2"));
        dlg.ChooseDatabaseBox()->setChecked(true);
        dlg.AutoGoBox()->setChecked(true);
        dlg.accept();
        // Order and spelling both count here. The screen saver is split over two sections: its
        // switch is SplashEnabled under [Display], its value of 30 stands under [Timer]. Keys
        // without a value are still written, and GroupId=-1 stands for no grouping.
        QCOMPARE(ReadFile(iniFile()), QByteArray("[Sort]\n"
                                                 "Sort by (PERSID,NAME)=NAME\n"
                                                 "[Display]\n"
                                                 "SplashEnabled=1\n"
                                                 "FullScreen=1\n"
                                                 "Columns(2..8)=5\n"
                                                 "[Timer]\n"
                                                 "Splash(1..120)=30\n"
                                                 "[Header]\n"
                                                 "Head1=Anwesenheit\n"
                                                 "Head2=Halle 2\n"
                                                 "[Database]\n"
                                                 "Server=\n"
                                                 "Datadir=\n"
                                                 "Databasename=\n"
                                                 "GroupId=-1\n"
                                                 "[Automatic]\n"
                                                 "AutoGo=1\n"));
    }

    // Unchecking full screen unchecks and disables the screen saver and its controls.
    void fullScreenRule()
    {
        Tfavailconfig dlg;
        dlg.FullScreenBox()->setChecked(false);
        QVERIFY(!dlg.SplashBox()->isChecked());
        QVERIFY(!dlg.SplashBox()->isEnabled());
        QVERIFY(!dlg.Head1Edit()->isEnabled() && !dlg.PictureButton()->isEnabled());
        // Checking full screen again only enables the screen saver box, it does not check it. The
        // header edits therefore stay disabled until that box is checked as well.
        dlg.FullScreenBox()->setChecked(true);
        QVERIFY(dlg.SplashBox()->isEnabled());
        QVERIFY(!dlg.Head1Edit()->isEnabled());
        dlg.SplashBox()->setChecked(true);
        QVERIFY(dlg.Head1Edit()->isEnabled() && dlg.SplashSpin()->isEnabled());
        dlg.reject();
    }

    // Grouping in an empty table gives group 1; the persons moved in are saved with OK, also an id
    // with a quote character.
    void newGroup()
    {
        Tfavailconfig dlg;
        // click() acts like the user and emits clicked(), which setChecked() would not do.
        dlg.GroupingBox()->click();
        QVERIFY(dlg.GroupPageVisible());
        QCOMPARE(dlg.Group().GroupId(), 1);
        // The group is new and has no members, so all three persons are offered in the source
        // list.
        QCOMPARE(dlg.ListMove()->Logic().LBoxSource().RowCount(), 3);
        // The first name is cut to its capitalised initial, so "anna" "Alt" becomes "A.Alt";
        // without a first name only the last name is shown.
        QVERIFY(dlg.ListMove()->Logic().LBoxSource().Items().contains(QStringLiteral("A1|A.Alt")));
        QVERIFY(dlg.ListMove()->Logic().LBoxSource().Items().contains(QStringLiteral("B2|Bau")));
        Move(dlg.ListMove(), QStringLiteral("O'Neil"), true);
        Move(dlg.ListMove(), QStringLiteral("A1"), true);
        dlg.accept();
        // O'Neil was moved in first, but the query sorts by id, so A1 comes first.
        QCOMPARE(groupRows(), (QStringList{"1|A1", "1|O'Neil"}));
        QVERIFY(ReadFile(iniFile()).contains("GroupId=1\n"));
    }

    // In and out before OK leaves no row; out and in keeps the one row.
    void movesBeforeOk()
    {
        test::ExecCommitted(QStringLiteral("insert into tblavail (availid, persid) values (7, :p)"), {{"p", QStringLiteral("A1")}});
        WriteFile(iniFile(), "[Database]\nGroupId=7\n");
        Tfavailconfig dlg;
        QVERIFY(dlg.GroupPageVisible());
        // GroupId=7 from the ini file selects the group, and its stored row fills the destination
        // list.
        QCOMPARE(dlg.ListMove()->Logic().LBoxDest().Items(), QStringList{"A1|A.Alt"});
        Move(dlg.ListMove(), QStringLiteral("B2"), true);
        Move(dlg.ListMove(), QStringLiteral("B2"), false);
        Move(dlg.ListMove(), QStringLiteral("A1"), false);
        Move(dlg.ListMove(), QStringLiteral("A1"), true);
        // Only the last move of a person counts. B2 ends in Removed although it never had a row,
        // and A1 in Added although its row exists, so OK has to cope with deleting nothing and
        // with adding a person already stored.
        QCOMPARE(dlg.Group().Removed(), QStringList{"B2"});
        QCOMPARE(dlg.Group().Added(), QStringList{"A1"});
        ScopedScriptedUi ui;
        dlg.accept();
        // No message may appear during OK, neither for the row that is absent nor for the one
        // already there.
        QVERIFY(ui.texts().isEmpty());
        QCOMPARE(groupRows(), QStringList{"7|A1"});
    }

    // A grouping deleted in the dialog: OK deletes its rows, Cancel leaves them and the ini file
    // as they were. No transaction is open while the dialog waits.
    void deletedGrouping_data()
    {
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("Cancel") << false << QStringList{"3|B2"};
        QTest::newRow("OK") << true << QStringList{};
    }
    void deletedGrouping()
    {
        QFETCH(bool, ok);
        QFETCH(QStringList, rows);
        test::ExecCommitted(QStringLiteral("insert into tblavail (availid, persid) values (3, :p)"), {{"p", QStringLiteral("B2")}});
        WriteFile(iniFile(), "[Database]\nGroupId=3\n");
        ScopedScriptedUi ui;
        // The answer has to be queued before the click, because the question is asked inside it.
        ui.pushAnswer(true);
        Tfavailconfig dlg;
        QVERIFY(dlg.GroupPageVisible());
        dlg.GroupingBox()->click();
        QCOMPARE(ui.texts(QStringLiteral("question")), QStringList{"Wollen Sie die Gruppierung wirklich aufheben?\rAlle Einstellungen gehen verloren"});
        QVERIFY(!dlg.GroupPageVisible());
        QCOMPARE(dlg.Group().GroupId(), -1);
        // Every transaction number is checked, since one left open would last as long as the user
        // leaves the dialog standing.
        for (int n = 0; n < TransactionCount; ++n)
            QVERIFY2(!ClientDatabase->InTransaction(n), qPrintable(QString::number(n)));
        // Up to here the grouping is gone only in the dialog; the stored row goes with OK.
        QCOMPARE(groupRows(), QStringList{"3|B2"});
        if (ok) {
            dlg.accept();
            QVERIFY(ReadFile(iniFile()).contains("GroupId=-1\n"));
        } else {
            dlg.reject();
            // Cancel must not even add missing keys: the file still holds just the two lines
            // written above.
            QCOMPARE(ReadFile(iniFile()), QByteArray("[Database]\nGroupId=3\n"));
        }
        QCOMPARE(groupRows(), rows);
        QCOMPARE(ui.texts(QStringLiteral("warning")), QStringList{});
    }

    // "No" keeps the grouping checked and the rows.
    void keepGroupingOnNo()
    {
        test::ExecCommitted(QStringLiteral("insert into tblavail (availid, persid) values (3, :p)"), {{"p", QStringLiteral("B2")}});
        WriteFile(iniFile(), "[Database]\nGroupId=3\n");
        ScopedScriptedUi ui;
        ui.pushAnswer(false);
        Tfavailconfig dlg;
        dlg.GroupingBox()->click();
        // The click itself has already unchecked the box, so this shows that the dialog checks it
        // again after "No".
        QVERIFY(dlg.GroupingBox()->isChecked());
        QVERIFY(dlg.GroupPageVisible());
        dlg.accept();
        QCOMPARE(groupRows(), QStringList{"3|B2"});
    }

    void picture()
    {
        const QString target = JoinPath(GetDataDir(), AvailPictureName);
        // init() leaves the picture alone, so an old one has to go before the test can show that
        // nothing was copied.
        QFile::remove(target);
        {
            Tfavailconfig dlg;
            dlg.accept(); // an empty picture edit copies nothing
        }
        QVERIFY(!QFile::exists(target));
        QTemporaryDir src;
        WriteFile(src.filePath(QStringLiteral("logo.bmp")), "BMnew");
        // The target already exists with other content, so the copy has to replace it. QFile::copy
        // alone refuses to overwrite an existing file.
        WriteFile(target, "BMold");
        ScopedScriptedUi ui;
        // Here the queued answer is a file name, which the picture button's file selection
        // returns.
        ui.pushAnswer(src.filePath(QStringLiteral("logo.bmp")));
        Tfavailconfig dlg;
        dlg.PictureButton()->click();
        QCOMPARE(dlg.PictureEdit()->text(), src.filePath(QStringLiteral("logo.bmp")));
        dlg.accept();
        QCOMPARE(ReadFile(target), QByteArray("BMnew"));
    }

    // The GroupId in the ini file makes the group page available, so both pages can be saved as
    // pictures. The check for English texts runs while the first page is current.
    void screenshot()
    {
        test::ExecCommitted(QStringLiteral("insert into tblavail (availid, persid) values (2, :p)"), {{"p", QStringLiteral("A1")}});
        WriteFile(iniFile(), "[Database]\nGroupId=2\n[Header]\nHead1=Anwesenheit\n");
        Tfavailconfig dlg;
        dlg.show();
        QVERIFY(dlg.grab().save(QStringLiteral(TAV_BINARY_DIR "/availconfig-settings.png")));
        QCOMPARE(tav::test::EnglishTexts(&dlg).join(QStringLiteral(" | ")), QString());
        dlg.Pages()->setCurrentIndex(1);
        QVERIFY(dlg.grab().save(QStringLiteral(TAV_BINARY_DIR "/availconfig-group.png")));
        dlg.reject();
    }
};

// The tests create widgets, so they need the QApplication this macro sets up. The moc file is
// included below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestAvailConfig)
#include "tst_availconfig.moc"
