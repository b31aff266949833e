// The time-recording export: transponder numbers, the file's lines and encoding, the registry
// value, and a failing export that keeps the previous file.
#include "configuration/timeexport.h"
#include "foundation/database.h"
#include "foundation/keynumbers.h"
#include "foundation/platform/registry.h"
#include "foundation/platform/uiservices.h"
#include "foundation/upgrade.h"
#include "tests/support/testdb.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace tav;
using tav::test::ScopedTestDatabase;

// Runs the export on a temporary database and compares the bytes it writes. The database, the
// folder and the redirected registry are set up once and shared, so rows and files stay from one
// test to the next. Qt Test calls the slots in the order of their declaration, and the last one
// drops a table that the export needs, so a new test of the export belongs before it.
class TestTimeExport : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void transponderNumber_data();
    void transponderNumber();
    void exportFile();
    void failingExportKeepsThePreviousFile();

private:
    QByteArray read(const QString& name);
    std::unique_ptr<ScopedTestDatabase> m_db;
    QTemporaryDir m_dir;
};

void TestTimeExport::initTestCase()
{
    m_db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::BaseSchema);
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
    QVERIFY(UpgradeDatabase());
    // Keeps the value that the export stores out of the user's real settings.
    SetRegistryFolders(m_dir.filePath(QStringLiteral("machine")), m_dir.filePath(QStringLiteral("user")));
}

void TestTimeExport::cleanupTestCase()
{
    SetRegistryFolders(QString(), QString());
    m_db.reset();
}

QByteArray TestTimeExport::read(const QString& name)
{
    QFile f(name);
    // A file that can't be opened gives a text of its own, so a failed comparison tells a missing
    // file from an empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

void TestTimeExport::transponderNumber_data()
{
    QTest::addColumn<QString>("keyNr");
    QTest::addColumn<QString>("number");
    QTest::newRow("byte 1 is 255") << "161255001002003000000255" << "1";
    QTest::newRow("byte 1 is 0") << "161000001002003000000255" << "1";
    // Three digits make a byte, and byte 0 is left out. The others are joined with the lowest
    // first and a 1 above the last: 010 011 012 013 are 0A 0B 0C 0D, which gives 0x10D0C0B0A. A
    // byte of 0 or 255 ends the number, so the two rows above keep just the 1.
    QTest::newRow("four bytes, stop at 0") << "161010011012013000000255" << QString::number(0x10D0C0B0AULL);
    QTest::newRow("stop at 255 in the middle") << "161001002255004005006007" << QString::number(0x10201ULL);
    QTest::newRow("all seven bytes") << "001001002003004005006007" << QString::number(0x107060504030201ULL);
    QTest::newRow("no key number") << "abc" << "";
}

void TestTimeExport::transponderNumber()
{
    QFETCH(QString, keyNr);
    QFETCH(QString, number);
    QCOMPARE(TransponderNumber(keyNr), number);
}

void TestTimeExport::exportFile()
{
    // A has no key, B has one with validnr 0, and C has several. The number expected for C is
    // 0x102, from the key with keytype 0 and validnr 1. C's groups are inserted with ZGruppe
    // first, yet AGruppe is the one printed.
    for (const char* sql :
         {"insert into tblperson (persid, firstname, lastname, remark) values ('A', 'Anna', 'Ohne', 'kein Schluessel')",
          "insert into tblperson (persid, firstname, lastname, remark) values ('B', 'Bert', 'Gesperrt', '')",
          "insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('161010011012013000000255', 'B', 0, 2, 0)",
          "insert into tblperson (persid, firstname, lastname, remark) values ('C', 'Carl', 'Zwei', 'a' || ascii_char(9) || 'b')",
          "insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('161001000000000000000255', 'C', 0, 1, 0)",
          "insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('161002000000000000000255', 'C', 0, 0, 1)",
          "insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('129018052255255255255255', 'C', 1, 0, 1)",
          "insert into tblpgrouppers values ('ZGruppe', 'C')", "insert into tblpgrouppers values ('AGruppe', 'C')"})
        m_db->exec(QLatin1String(sql));
    SqlExec(transspecial, QStringLiteral("insert into tblperson (persid, firstname, lastname) values ('D', :first, :last)"),
            {{QStringLiteral("first"), QStringLiteral("J\u00F6rg")}, {QStringLiteral("last"), QStringLiteral("M\u00FCller")}});
    ClientDatabase->Commit(transspecial);
    const QString name = m_dir.filePath(QStringLiteral("microdatec.csv"));
    QList<int> steps;
    QVERIFY(RunTimeExport(name, [&steps](int done, int total) { steps << done * 10 + total; }));
    // Four persons, so done runs from 1 to 4 with a total of 4: the first step is 1 * 10 + 4 = 14.
    QCOMPARE(steps, (QList<int>{14, 24, 34, 44}));
    // The tab in C's remark must come out as a blank, or it would add a column. Umlauts take one
    // byte each (F6, FC), not two as in UTF-8.
    QCOMPARE(read(name), QByteArray("A\t\tAnna\tOhne\t\tkein Schluessel\t\r\n"
                                    "B\t\tBert\tGesperrt\t") + QByteArray::number(0x10D0C0B0AULL) + "\t\t\r\n"
                         "C\tAGruppe\tCarl\tZwei\t" + QByteArray::number(0x102) + "\ta b\t\r\n"
                         "D\t\tJ\xF6rg\tM\xFCller\t\t\t\r\n");
    TRegistry reg(RegistryRoot::CurrentUser);
    QVERIFY(reg.openKeyReadOnly(TimeExportRegistryKey));
    QString value;
    QVERIFY(reg.readString(TimeExportRegistryValue, value));
    QCOMPARE(value, name);
}

void TestTimeExport::failingExportKeepsThePreviousFile()
{
    const QString name = m_dir.filePath(QStringLiteral("previous.csv"));
    {
        // The enclosing block closes the file, so its content is written out before the export
        // runs.
        QFile f(name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("vorher\r\n");
    }
    // Without the membership table the export fails after it has started.
    m_db->exec(QStringLiteral("drop table tblpgrouppers"));
    QVERIFY(!RunTimeExport(name));
    QCOMPARE(read(name), QByteArray("vorher\r\n"));
}

QTEST_GUILESS_MAIN(TestTimeExport)
#include "tst_timeexport.moc"
