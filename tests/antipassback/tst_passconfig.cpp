// The configuration document built from a fixture database, its encryption and the model read
// back from it; the load failures of the model.
#include "antipassback/passconfig.h"
#include "antipassback/passmodel.h"
#include "foundation/platform/eventlog.h"
#include "tests/antipassback/passfixture.h"
#include "tests/support/testdb.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tav;
using namespace tav::test;

namespace {
// Persons of a pass in the document: "P1:k1,k2 P2:k3" with the key numbers' last digits group.
QString personsOf(const QDomDocument& doc, const QString& passId)
{
    // Persons and keys are listed in document order, so a comparison with the result also checks
    // the order in which they were written.
    QStringList out;
    const QDomNodeList passes = doc.elementsByTagName(QStringLiteral("Antipassback"));
    for (int i = 0; i < passes.size(); ++i) {
        const QDomElement pass = passes.at(i).toElement();
        if (pass.attribute(QStringLiteral("PassId")) != passId)
            continue;
        for (QDomElement p = pass.firstChildElement(QStringLiteral("Persons")).firstChildElement(); !p.isNull();
             p = p.nextSiblingElement()) {
            QStringList keys;
            // Byte 6 is where PassKey puts its number, so the key made by PassKey(3) appears as 3.
            for (QDomElement k = p.firstChildElement(); !k.isNull(); k = k.nextSiblingElement())
                keys << QString::number(ParseKeyNumber(k.text()).value()[6]);
            out << p.attribute(QStringLiteral("PersId")) + QLatin1Char(':') + keys.join(QLatin1Char(','));
        }
    }
    return out.join(QLatin1Char(' '));
}

// Gives an empty string for a missing element as well as for an empty one, so tests for absence
// ask isNull on the element instead.
QString childText(const QDomElement& e, const char* name)
{
    return e.firstChildElement(QLatin1String(name)).text();
}
} // namespace

// Follows the configuration along its whole way: from database rows to the XML document, through
// the encrypted file, into the model and back out as a write-back. Tests of the first half fill
// the database with fill; tests of the model alone start from PassDocument and need no rows.
class TestPassConfig : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void document_data();
    void document();
    void uncommittedEdits();
    void incomplete_data();
    void incomplete();
    void unwritableFolder();
    void encryptedRoundTrip();
    void cipherRoundTrip_data();
    void cipherRoundTrip();
    void passKey();
    void modelRules();
    void loadFailures_data();
    void loadFailures();
    void writeBack();
    void unknownElementsAreDropped();
    void attributesUpToTheLimit();
    void controlCharactersInNames();

private:
    void fill(int passtype);
    std::unique_ptr<ScopedTestDatabase> m_db;
};

void TestPassConfig::initTestCase()
{
    // Runs once, ahead of the first database that init creates.
    PrepareTestEngine();
}

void TestPassConfig::init()
{
    // Qt Test calls init before each test function and each data row, so every row begins with a
    // new database and may change it freely.
    m_db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::Upgraded);
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
}

void TestPassConfig::cleanup()
{
    m_db.reset();
}

// Pass PA (lines ZEL1/0 come, ZEL1/1 go; 5 places, 3 free; alarm on ZEL1) and PB
// (line ZEL2/0; alarm on ZEL2). P1 directly in PA with a valid and a lost key, group G1 (P1, P2,
// P3) in PA, P3 directly in PB, P4 directly in PA with only a lost key.
void TestPassConfig::fill(int passtype)
{
    ScopedTestDatabase& db = *m_db;
    db.exec("insert into tblnetwork (zoneid, localport, port, rpcserver) values ('NET1', 4, '127.0.0.2', '')");
    db.exec("insert into tblzel (zelid, zoneid, address) values ('ZEL1', 'NET1', 1)");
    db.exec("insert into tblzel (zelid, zoneid, address) values ('ZEL2', 'NET1', 2)");
    db.exec(QStringLiteral("insert into tblpass (passid, passtype, accesscount, actual) values ('PA', %1, 5, 3)").arg(passtype));
    db.exec(QStringLiteral("insert into tblpass (passid, passtype) values ('PB', %1)").arg(passtype));
    db.exec("insert into tblpassalarm (passid, zelid, port, alarmstate) values ('PA', 'ZEL1', 2, 1)");
    db.exec("insert into tblpassalarm (passid, zelid, port, alarmstate) values ('PB', 'ZEL2', 7, 2)");
    db.exec("insert into tblpassline (zelid, lineno, passid, event, duration) values ('ZEL1', 1, 'PA', 2, 0)");
    db.exec("insert into tblpassline (zelid, lineno, passid, event, duration) values ('ZEL1', 0, 'PA', 1, 0)");
    db.exec("insert into tblpassline (zelid, lineno, passid, event, duration) values ('ZEL2', 0, 'PB', 1, 0)");
    for (const char* p : {"P1", "P2", "P3", "P4"})
        db.exec(QStringLiteral("insert into tblperson (persid, firstname, lastname) values ('%1', 'F%1', 'L%1')")
                    .arg(QLatin1String(p)));
    // The number n ends up in byte 6 of the key, where personsOf reads it back. State 0 is a valid
    // key and state 1 a lost one.
    const auto key = [&](int n, const char* person, int state) {
        db.exec(QStringLiteral("insert into tblkey (keynr, persid, keytype, keystate) values ('%1', '%2', 0, %3)")
                    .arg(PassKeyText(n), QLatin1String(person))
                    .arg(state));
    };
    key(1, "P1", 0);
    key(2, "P1", 1);
    key(3, "P2", 0);
    key(4, "P3", 0);
    key(5, "P4", 1);
    db.exec("insert into tblpgroup (pgroupid) values ('G1')");
    for (const char* p : {"P1", "P2", "P3"})
        db.exec(QStringLiteral("insert into tblpgrouppers (pgroupid, persid) values ('G1', '%1')").arg(QLatin1String(p)));
    // Type 5 assigns a single person and type 6 a whole group, so P1 reaches PA twice, directly
    // and through G1, while P3 is in PA by the group and in PB directly.
    db.exec("insert into tblpasspers (passid, persid, typefield) values ('PA', 'P1', 5)");
    db.exec("insert into tblpasspers (passid, persid, typefield) values ('PA', 'G1', 6)");
    db.exec("insert into tblpasspers (passid, persid, typefield) values ('PB', 'P3', 5)");
    db.exec("insert into tblpasspers (passid, persid, typefield) values ('PA', 'P4', 5)");
}

// The rows share the same data and differ only in the pass type, which decides how group members
// are resolved. P4 appears in no row because its only key is lost, and P1 always shows key 1
// without the lost key 2.
void TestPassConfig::document_data()
{
    QTest::addColumn<int>("passtype");
    QTest::addColumn<QString>("personsA");
    QTest::addColumn<QString>("personsB");
    // Type 1: the direct P1 once, the group's others; type 3: no group member assigned directly anywhere.
    QTest::newRow("antipassback") << 1 << "P1:1 P2:3 P3:4" << "P3:4";
    // P3 drops out of PA because it is assigned directly to PB; P2 stays, being in PA through the
    // group only.
    QTest::newRow("contingent") << 3 << "P1:1 P2:3" << "P3:4";
    // With this type the group adds nobody, so PA keeps just the directly assigned P1.
    QTest::newRow("timed: no group members") << 2 << "P1:1" << "P3:4";
}

void TestPassConfig::document()
{
    QFETCH(int, passtype);
    QFETCH(QString, personsA);
    QFETCH(QString, personsB);
    fill(passtype);
    QString error;
    // Built without start values, which is why Actual must be missing below although the database
    // holds 3 for PA.
    const QByteArray xml = BuildServiceDocument(transmain, 4711, false, error);
    QCOMPARE(error, QString());
    QDomDocument doc;
    QVERIFY(doc.setContent(xml));
    const QDomElement root = doc.documentElement();
    QCOMPARE(root.tagName(), QStringLiteral("Configuration"));
    QCOMPARE(childText(root, "Passtype"), QString::number(passtype));
    QCOMPARE(childText(root, "UserId"), QStringLiteral("4711"));
    QCOMPARE(childText(root, "InitValues"), QStringLiteral("FALSE"));
    QCOMPARE(personsOf(doc, "PA"), personsA);
    QCOMPARE(personsOf(doc, "PB"), personsB);

    const QDomElement pa = root.firstChildElement("Antipassback");
    QCOMPARE(childText(pa, "Accesscount"), QStringLiteral("5"));
    QVERIFY(pa.firstChildElement("Actual").isNull()); // no start values
    QCOMPARE(childText(pa.firstChildElement("Alarm"), "ZelId"), QStringLiteral("ZEL1"));
    // The first line has to be number 0 and the one after it the go line with event 2, so the
    // lines are sorted by number.
    const QDomElement firstLine = pa.firstChildElement("Lines").firstChildElement("Line");
    QCOMPARE(childText(firstLine, "LineNo"), QStringLiteral("0"));
    QCOMPARE(childText(firstLine.nextSiblingElement("Line"), "Event"), QStringLiteral("2"));
    const QDomElement pb = pa.nextSiblingElement("Antipassback");
    // PB has no place count in the database, and the document leaves the element out rather than
    // writing a zero.
    QVERIFY(pb.firstChildElement("Accesscount").isNull());

    QStringList controls;
    for (QDomElement c = root.firstChildElement("Controls").firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
        controls << c.attribute("Name") + "@" + childText(c, "Address") + "/" + childText(c, "Port") + "/" +
                        childText(c, "LocalPort");
    // Each controller carries its own address, while port and local port come from the network
    // both belong to.
    QCOMPARE(controls, (QStringList{"ZEL1@1/127.0.0.2/4", "ZEL2@2/127.0.0.2/4"}));
    // Alarms on two controllers: the last pass's controller drives them.
    QCOMPARE(root.firstChildElement("AlarmControl").attribute("Name"), QStringLiteral("ZEL2"));
    QCOMPARE(root.elementsByTagName("AlarmControl").size(), 1);
}

void TestPassConfig::uncommittedEdits()
{
    // The insert is not committed, so only a build through the same transaction can see P2 in PB.
    // The expected text also shows P2 listed before P3, although it was assigned later.
    fill(1);
    // The configuration program builds from its own open transaction.
    SqlExec(transdlg, "insert into tblpasspers (passid, persid, typefield) values (:pass, :pers, 5)",
            {{"pass", "PB"}, {"pers", "P2"}});
    QString error;
    QDomDocument doc;
    QVERIFY(doc.setContent(BuildServiceDocument(transdlg, 1, false, error)));
    QCOMPARE(personsOf(doc, "PB"), QStringLiteral("P2:3 P3:4"));
    // Ends the open transaction before cleanup removes the database.
    ClientDatabase->Rollback(transdlg);
}

// Each row removes one necessary part from the full fixture and names the complete message, so a
// second, unexpected complaint fails the row too.
void TestPassConfig::incomplete_data()
{
    QTest::addColumn<QStringList>("changes");
    QTest::addColumn<QString>("error");
    QTest::newRow("no pass") << QStringList{"delete from tblpassalarm", "delete from tblpassline", "delete from tblpass"}
                             << NoPassText;
    // A reader exists in the installation but belongs to no pass, which gives a different text
    // from the next row, where there is no reader at all. Both rows also report the missing
    // controller, since controllers enter the document through the lines.
    QTest::newRow("no reader in a pass") << QStringList{"insert into tblline (zelid, gateid, lineno, linename) values ('ZEL1', 1, 0, 'Eingang')",
                                                        "delete from tblpassline"}
                                         << NoControllerText + "\n" + NoPassReaderText;
    QTest::newRow("no reader at all") << QStringList{"delete from tblpassline"}
                                      << NoControllerText + "\n" + NoReaderText;
    // The persons are still assigned, but without a valid key none of them is written, so the
    // passes count as empty.
    QTest::newRow("no person") << QStringList{"delete from tblkey"} << NoPersonText;
}

void TestPassConfig::incomplete()
{
    QFETCH(QStringList, changes);
    QFETCH(QString, error);
    fill(1);
    for (const QString& sql : changes)
        m_db->exec(sql);
    QTemporaryDir dir;
    QString text;
    // A false result means that the configuration is incomplete, not that no file was written: the
    // next checks want the encrypted file there and nothing beside it.
    QVERIFY(!BuildServiceConfig(transmain, dir.path(), 1, false, text));
    QCOMPARE(text, error);
    QVERIFY(QFile::exists(dir.path() + "/AntipassbackService.cfg")); // written whatever the result
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"AntipassbackService.cfg"}); // no plain copy
}

void TestPassConfig::unwritableFolder()
{
    fill(1);
    QTemporaryDir dir;
    QString text;
    // The folder does not exist, so writing fails although the data is complete. The message must
    // name the file, so the user can tell this from an incomplete configuration.
    QVERIFY(!BuildServiceConfig(transmain, dir.path() + "/missing", 1, false, text));
    QVERIFY2(text.contains("AntipassbackService.cfg"), qPrintable(text));
}

// Uses type 3 with start values, so the free places have to survive the way through the encrypted
// file as well.
void TestPassConfig::encryptedRoundTrip()
{
    fill(3);
    QTemporaryDir dir;
    QString text;
    QVERIFY2(BuildServiceConfig(transmain, dir.path(), 4711, true, text), qPrintable(text));
    QFile file(dir.path() + "/AntipassbackService.cfg");
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!file.readAll().contains("Configuration")); // encrypted
    file.close();

    // The model knows the password itself, so a successful load shows that writer and reader use
    // the same key.
    tpassdb model;
    QVERIFY2(model.LoadFile(file.fileName()), qPrintable(model.ErrorText()));
    QCOMPARE(model.Passtype(), 3);
    QCOMPARE(model.UserId(), 4711);
    QVERIFY(model.InitValues());
    QCOMPARE(model.PassCount(), 2);
    QCOMPARE(model.GetPass(0)->PassId, QStringLiteral("PA"));
    QCOMPARE(model.GetPass(0)->AccessCount, 5);
    // Three of five places are free, as stored in the database; PB has no values there and loads
    // with 0.
    QCOMPARE(model.GetPass(0)->Actual, 3);
    // P3 is missing because type 3 leaves out a group member who is assigned directly to another
    // pass.
    QCOMPARE(model.GetPass(0)->Persons, (QStringList{"P1", "P2"}));
    QCOMPARE(model.GetPass(1)->Actual, 0);
    QCOMPARE(model.ControlCount(), 2);
    QCOMPARE(model.GetAlarmControl()->Name, QStringLiteral("ZEL2"));
    TKeyAtLine hit;
    QVERIFY(model.FindKeyAtLine(PassKeyText(3), "ZEL1", 1, hit));
    QCOMPARE(hit.PersId, QStringLiteral("P2"));
    QCOMPARE(hit.LineParam->Event, 2);
    QVERIFY(!model.FindKeyAtLine(PassKeyText(2), "ZEL1", 0, hit)); // the lost key is left out
    QVERIFY(!model.FindKeyAtLine(PassKeyText(4), "ZEL1", 0, hit)); // P3 belongs to PB only
}

void TestPassConfig::cipherRoundTrip_data()
{
    QTest::addColumn<int>("size");
    // The sizes cover the empty file, both sides of 16 bytes and one byte more than 4096, where
    // errors at the end of a block or a read buffer would show.
    for (int n : {0, 1, 15, 16, 17, 4097})
        QTest::newRow(qPrintable(QString::number(n))) << n;
}

void TestPassConfig::cipherRoundTrip()
{
    QFETCH(int, size);
    QByteArray plain(size, '\0');
    // The pattern runs 3, 10, 17 and so on and repeats only after 256 bytes, so swapped or shifted
    // blocks of 16 do not go unnoticed.
    for (int i = 0; i < size; ++i)
        plain[i] = char((i * 7 + 3) & 0xFF);
    QTemporaryDir dir;
    const QString path = dir.path() + "/x.cfg";
    const QByteArray key = PassKeyFromPassword(PassConfigPassword);
    QVERIFY(EncryptConfigFile(plain, path, key));
    // The encrypted file is exactly as long as the plain text, so it holds neither padding nor a
    // header.
    QCOMPARE(QFileInfo(path).size(), qint64(size));
    QByteArray back;
    QVERIFY(DecryptConfigFile(path, back, key));
    QCOMPARE(back, plain);
    // Left out for the empty file, where encrypted, plain and wrongly decrypted content are all
    // equally empty.
    if (size > 0) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll() != plain);
        QByteArray wrong;
        // A wrong key is not reported: the call returns true and yields other bytes. Its result
        // tells only whether the file could be processed, and the caller has to judge the content.
        QVERIFY(DecryptConfigFile(path, wrong, PassKeyFromPassword("other")));
        QVERIFY(wrong != plain);
    }
    QByteArray none;
    QVERIFY(!DecryptConfigFile(dir.path() + "/missing.cfg", none, key));
}

void TestPassConfig::passKey()
{
    // The key always has ten bytes: a shorter password is filled with zero bytes, a longer one is
    // cut, so "XYZ" has no effect. The length is given explicitly because the literal contains
    // zero bytes.
    QCOMPARE(PassKeyFromPassword("ab"), QByteArray("ab\0\0\0\0\0\0\0\0", 10));
    QCOMPARE(PassKeyFromPassword("0123456789XYZ"), QByteArray("0123456789"));
    QCOMPARE(PassConfigPassword.size(), 7);
    QVERIFY(QRegularExpression("^[A-Za-z][0-9]@[0-9]{2}[A-Za-z]{2}$").match(PassConfigPassword).hasMatch());
}

void TestPassConfig::modelRules()
{
    // Without Actual every pass starts with all places free; a shared key stays with the first person.
    QByteArray xml = PassDocument(3);
    // Gives person C the key that A already has. The replacement matches C's full element, so A's
    // own key text is untouched.
    xml.replace("<Person PersId=\"C\" Firstname=\"C\" Lastname=\"C\"><KeyNo>" + PassKeyText(4).toUtf8(),
                "<Person PersId=\"C\" Firstname=\"C\" Lastname=\"C\"><KeyNo>" + PassKeyText(1).toUtf8());
    tpassdb model;
    QVERIFY2(model.LoadDocument(xml), qPrintable(model.ErrorText()));
    // P1 has two places and no Actual, so both are free; P2 has no Accesscount and gets 0.
    QCOMPARE(model.FindPass("P1")->Actual, 2);
    QCOMPARE(model.FindPass("P2")->AccessCount, 0);
    QCOMPARE(model.FindPersonByKey(PassKeyText(1))->PersId, QStringLiteral("A"));
    QVERIFY(model.FindLine("ZEL1", 1));
    QVERIFY(!model.FindLine("ZEL1", 2));
    // False stands for an unknown controller only. An older time for a known one returns true as
    // well, but the later time 2.0 is kept.
    QVERIFY(!model.SetControllerSync("ZEL9", TDateTime(1.0)));
    QVERIFY(model.SetControllerSync("ZEL1", TDateTime(2.0)));
    QVERIFY(model.SetControllerSync("ZEL1", TDateTime(1.0)));
    QCOMPARE(model.FindControl("ZEL1")->LastSync, TDateTime(2.0));
    tpersparam p;
    tpassdb::SetPersonState(p, DirectionCome, TDateTime(5.0));
    tpassdb::SetPersonState(p, DirectionGo, TDateTime(4.0)); // older: no change
    QCOMPARE(p.Status, int(DirectionCome));
    // An index past the end or below zero gives a null pointer, so callers may probe without
    // checking the count first.
    QCOMPARE(model.GetPass(5), nullptr);
    QCOMPARE(model.GetControl(-1), nullptr);
}

// Every row changes one thing in a document that loads. The expected text is only the start of the
// message, so positions such as "(1:" can leave the column open, and an empty text means that the
// document must load.
void TestPassConfig::loadFailures_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("error");
    const QByteArray good = PassDocument(1);
    const QByteArray line = "<Line><ZelId>ZEL1</ZelId><LineNo>0</LineNo><Event>1</Event><Duration>0</Duration></Line>";
    QByteArray dupLine = good;
    dupLine.replace("<Lines>", "<Lines>" + line);
    QTest::newRow("duplicate passid in Lines") << dupLine << "PASSDB duplicate passid";
    QByteArray dupPerson = good;
    // Adds another B ahead of the persons, so P1 lists B twice; the message is the same as for a
    // duplicate line.
    dupPerson.replace("<Persons>", "<Persons><Person PersId=\"B\"/>");
    QTest::newRow("duplicate passid in Persons") << dupPerson << "PASSDB duplicate passid";
    QByteArray dupControl = good;
    // ZEL3 is already in the fixture, and the different address does not make the second entry a
    // different controller.
    dupControl.replace("<Controls>", "<Controls><Control Name=\"ZEL3\"><Address>9</Address><LocalPort>4</LocalPort></Control>");
    QTest::newRow("duplicate control") << dupControl << "PASSDB duplicate control";
    QByteArray notNumber = good;
    notNumber.replace("<UserId>4711</UserId>", "<UserId>47x</UserId>");
    QTest::newRow("not a number") << notNumber << "PASSDB '47x' is not a valid integer value";
    QByteArray missing = good;
    // An absent element reads as empty text, and an empty integer is an error, not a zero.
    missing.replace("<Duration>0</Duration>", "");
    QTest::newRow("missing integer") << missing << "PASSDB '' is not a valid integer value";
    QTest::newRow("garbage") << QByteArray("\x13\x88garbage<<") << "PASSDB XML";
    QByteArray control = good;
    control.replace("Firstname=\"Bert\"", "Firstname=\"B\x01\x0b\"");
    QTest::newRow("control character") << control << "PASSDB XML";
    QByteArray deep = good;
    // The nesting is well formed, so it is refused for its depth alone.
    deep.replace("<Controls>", "<Controls>" + QByteArray("<x>").repeated(5000) + QByteArray("</x>").repeated(5000));
    QTest::newRow("nested 5,000 levels") << deep << "PASSDB XML nested deeper than 8 levels";
    QByteArray large = good;
    // The text by itself is as long as the limit, so the markup around it takes the document over.
    large.replace("<Controls>", "<Controls><x>" + QByteArray(MaxPassDocumentBytes, 'a') + "</x>");
    QTest::newRow("larger than the limit") << large << "PASSDB document larger than";
    // The reader takes a NUL in a processing instruction, but what it writes back cannot be read
    // again: stored, it would take the service down at its next start.
    QByteArray nul = good;
    // The zero byte is added as a character of its own because a C string would end at it.
    nul.replace("?><Configuration>", QByteArray("?><?ml") + '\0' + "?><Configuration>");
    QTest::newRow("NUL in a processing instruction") << nul << "PASSDB write-back does not load";
    // Unknown attributes cost the reader the square of their number: refused before it reads.
    QByteArray crowded = good;
    QByteArray attributes;
    for (int i = 0; i < 40000; ++i)
        attributes += " a" + QByteArray::number(i) + "=\"1\"";
    crowded.replace("<Passtype>", "<Passtype" + attributes + ">");
    QTest::newRow("40,000 attributes on one element") << crowded << "PASSDB XML element with more than 32 attributes (1:";
    QByteArray limit = good;
    // Takes a0 to a29, which is 30 attributes; with PersId, Firstname and Lastname the element has
    // 33, one more than allowed. attributesUpToTheLimit checks the other side with 32.
    limit.replace("<Person PersId=\"B\"", "<Person PersId=\"B\"" + attributes.left(attributes.indexOf(" a30=")));
    QTest::newRow("33 attributes") << limit << "PASSDB XML element with more than 32 attributes (1:";
    // Attributes declared in a document type are never written in a tag, but the readers apply
    // them to every such element, at the cost of their square: a declaration is refused as it is.
    for (const int n : {10000, 40000, 160000}) {
        // The XML declaration in front is 38 characters long, so the document type begins at
        // column 39 whatever it contains.
        QTest::addRow("%d attributes declared on a used element", n)
            << WithDeclaredAttributes(good, "Passtype", n) << "PASSDB XML markup declaration DOCTYPE not allowed (1:39)";
        QTest::addRow("%d attributes declared on an unused element", n)
            << WithDeclaredAttributes(good, "Unused", n) << "PASSDB XML markup declaration DOCTYPE not allowed (1:39)";
    }
    // A single attribute is refused like 160,000: the rule is about the declaration itself, not
    // about how much it declares.
    QTest::newRow("one attribute declared") << WithDeclaredAttributes(good, "Person", 1)
                                            << "PASSDB XML markup declaration DOCTYPE not allowed (1:39)";
    QByteArray entity = good;
    entity.replace("<Passtype>", "<!ENTITY e \"1\"><Passtype>");
    QTest::newRow("declaration without a document type") << entity << "PASSDB XML markup declaration ENTITY not allowed (1:";
    QByteArray commented = good;
    // Inside a comment the text is no declaration, so a plain search for "<!DOCTYPE" would wrongly
    // refuse this document.
    commented.replace("<Passtype>", "<!-- <!DOCTYPE x> --><Passtype>");
    QTest::newRow("declaration in a comment, the document loads")
        << commented << "";
}

void TestPassConfig::loadFailures()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, error);
    tpassdb model;
    // The row of a document that must load ends here, as the checks below are about failures.
    if (error.isEmpty()) {
        QVERIFY2(model.LoadDocument(xml), qPrintable(model.ErrorText()));
        return;
    }
    QVERIFY(!model.LoadDocument(xml));
    // A failed load must leave nothing half filled: the model says it is not loaded and holds no
    // controller, even when the error came late in the document.
    QVERIFY(!model.Loaded());
    QVERIFY2(model.ErrorText().startsWith(error), qPrintable(model.ErrorText()));
    QCOMPARE(model.ControlCount(), 0);

    QTemporaryDir dir;
    tpassdb fromFile;
    // A missing file has its own message with the full path, so it cannot be taken for a damaged
    // one.
    QVERIFY(!fromFile.LoadFile(dir.path() + "/AntipassbackService.cfg"));
    QCOMPARE(fromFile.ErrorText(), "PASSDB file " + dir.path() + "/AntipassbackService.cfg not found");
}

void TestPassConfig::writeBack()
{
    tpassdb model;
    // Starts with one free place and the start value flag set, the two things the write-back must
    // not carry on.
    QVERIFY(model.LoadDocument(PassDocument(3, 1, 1, true)));
    QVERIFY(model.InitValues());
    QCOMPARE(model.FindPass("P1")->Actual, 1);
    QTemporaryDir dir;
    QByteArray uploaded;
    QString target;
    // The callback gets the path of the encrypted temporary file and has to read it while it is
    // called, because the file is removed afterwards.
    WriteBackServiceConfig(model.WriteBackDocument(), dir.path(), "$ALLUSER\\Co\\AntipassbackService\\X.cfg",
                           [&](const QString& local, const QString& t) -> bool {
                               target = t;
                               return DecryptConfigFile(local, uploaded, PassKeyFromPassword(PassConfigPassword));
                           });
    QCOMPARE(target, QStringLiteral("$ALLUSER\\Co\\AntipassbackService\\X.cfg"));
    QVERIFY(QDir(dir.path()).isEmpty()); // the temporary file is gone
    tpassdb again;
    QVERIFY(again.LoadDocument(uploaded));
    // Without the flag and Actual, the next load takes all two places as free again instead of
    // repeating the old start value 1.
    QVERIFY(!again.InitValues());
    QVERIFY(!uploaded.contains("<Actual>"));
    QCOMPARE(again.FindPass("P1")->Actual, 2);

    // The log has to be in place before the call. A callback that returns false leads to no return
    // value, only to a trace, which is checked here.
    ScopedCapturingEventLog log;
    WriteBackServiceConfig(uploaded, dir.path(), "x", [](const QString&, const QString&) { return false; });
    QVERIFY(log.traces().last().endsWith("Error copying file"));
}

void TestPassConfig::unknownElementsAreDropped()
{
    // Within the depth limit, what the service does not know does not travel into the write-back.
    QByteArray doc = PassDocument(1);
    // Configuration, Extra and four times u make six levels, which stays within the limit of
    // eight, so the elements are dropped because they are unknown and not refused for their depth.
    const QByteArray nest = QByteArray("<u>").repeated(4) + "text" + QByteArray("</u>").repeated(4);
    doc.replace("<Controls>", "<Extra>" + nest + "</Extra><Controls>");
    doc.replace("<Lines>", "<Note>n</Note><Lines>");
    tpassdb model;
    QVERIFY2(model.LoadDocument(doc), qPrintable(model.ErrorText()));
    const QByteArray back = model.WriteBackDocument();
    QVERIFY(!back.contains("<Extra>") && !back.contains("<u>") && !back.contains("<Note>"));
    // Database is an element of the fixture that has to survive, so the write-back does not simply
    // drop whatever this test leaves unused.
    QVERIFY(back.contains("<Database>"));
    tpassdb again;
    QVERIFY(again.LoadDocument(back));
    QCOMPARE(again.ControlCount(), 3);
}

// Attributes up to the limit load; what only looks like an attribute (an '=' in a value, a
// comment, a processing instruction, a CDATA section) is not counted.
void TestPassConfig::attributesUpToTheLimit()
{
    QByteArray doc = PassDocument(1);
    QByteArray attributes;
    // These 29 and the element's own three make exactly 32. Each value contains '=' and '>', which
    // must neither count as another attribute nor end the tag.
    for (int i = 0; i < 29; ++i)
        attributes += " a" + QByteArray::number(i) + "=\"x=y>z\"";
    doc.replace("<Person PersId=\"B\"", "<Person PersId=\"B\"" + attributes);
    // Forty of them would break the limit if any of the three places below were counted as
    // attributes.
    const QByteArray equals = QByteArray(" a=1").repeated(40);
    doc.replace("<Controls>", "<!--" + equals + "--><?pi" + equals + "?><Note><![CDATA[" + equals + "]]></Note><Controls>");
    tpassdb model;
    QVERIFY2(model.LoadDocument(doc), qPrintable(model.ErrorText()));
    QCOMPARE(model.ControlCount(), 3);
}

void TestPassConfig::controlCharactersInNames()
{
    // A person's name with NUL, SOH and VT, a pass id with a lone surrogate: the document loads,
    // the characters replaced, the rest kept.
    ScopedTestDatabase& db = *m_db;
    fill(1);
    // The characters are made by the database with ascii_char, so they reach the document the way
    // stored data would.
    db.exec("update tblperson set lastname = 'L' || ascii_char(0) || ascii_char(1) || 'x' || ascii_char(11) "
            "where persid = 'P2'");
    QString text;
    const QByteArray xml = BuildServiceDocument(transmain, 1, false, text);
    QVERIFY2(text.isEmpty(), qPrintable(text));
    tpassdb model;
    QVERIFY2(model.LoadDocument(xml), qPrintable(model.ErrorText()));
    const QString r = QString(XmlReplacementChar);
    // One replacement for each bad character: NUL and SOH give two after the L, x stays, and VT
    // gives the last.
    QCOMPARE(model.FindPerson("P2")->Lastname, "L" + r + r + "x" + r);
    QTemporaryDir dir;
    QVERIFY2(BuildServiceConfig(transmain, dir.path(), 1, false, text), qPrintable(text));

    // Tab and line feed are allowed in XML and stay; the lone surrogate and 0xFFFE are not and are
    // replaced.
    QCOMPARE(XmlSafeText(QString(QChar(0xD800)) + "a\tb\n" + QChar(0xFFFE)), r + "a\tb\n" + r);
    const QString pair = QString::fromUcs4(U"\U0001F600");
    // A complete surrogate pair is a valid character, so a surrogate may be judged only together
    // with its neighbour.
    QCOMPARE(XmlSafeText(pair), pair);
}

// Runs without a GUI application, so no display is needed.
QTEST_GUILESS_MAIN(TestPassConfig)
#include "tst_passconfig.moc"
