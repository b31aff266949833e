// The protocol pages and the spreadsheet of the event protocol query against golden files,
// byte for byte: CP1252, CR LF, group headers, the key owner in quotation marks, escaped text,
// page ranges; only the writers' own files are replaced; write failures are reported and end
// the export; the spreadsheet is read through by an XML reader and by a real spreadsheet program.
#include "configuration/protocolexport.h"
#include "foundation/cmdline.h"
#include "foundation/infowindow.h"
#include "foundation/platform/cp1252.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/processstart.h"
#include "foundation/platform/uiservices.h"
#include "foundation/translate.h"
#include "tests/configuration/protocolfixture.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <memory>

using namespace tav;
using tav::test::RecordingStarter;
using tav::test::ScopedTestDatabase;

namespace {


// Keeps every call except keepAlive in one list, in call order. A test can then compare the whole
// list and so check texts and sequence together, and the number of keepAlive calls does not
// matter.
class RecordingInfoWindow : public IInfoWindowBackend {
public:
    void open(const QString& message) override { texts << QStringLiteral("open ") + message; }
    void setText(const QString& text) override { texts << text; }
    void keepAlive() override {}
    void close() override { texts << QStringLiteral("close"); }
    QStringList texts;
};

// A file that is missing or cannot be opened gives an empty array, the same as an empty file.
// Callers see this as a failed content check, not as an error of its own.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The path is joined by literal concatenation, so TAV_SOURCE_DIR must be defined by the build as a
// quoted string.
QString goldenPath(const QString& name) { return QStringLiteral(TAV_SOURCE_DIR "/tests/configuration/golden/") + name; }

// Compares a written file with its golden file; TAV_UPDATE_GOLDEN=1 writes the golden file.
bool matchesGolden(const QString& written, const QString& golden, QString& why)
{
    const QByteArray got = readFile(written);
    // It counts whether the variable is set, not its value, so TAV_UPDATE_GOLDEN=0 rewrites the
    // golden files too. In such a run the comparison below reads back what was just written.
    if (qEnvironmentVariableIsSet("TAV_UPDATE_GOLDEN")) {
        // The file object lives in this block alone. Its destructor flushes and closes it before
        // the golden file is read again below.
        QFile f(goldenPath(golden));
        f.open(QIODevice::WriteOnly);
        f.write(got);
    }
    const QByteArray want = readFile(goldenPath(golden));
    if (got == want)
        return true;
    // Finds the first differing byte. If one file is the beginning of the other, i stops at the
    // shorter length: 10 equal bytes against 12 give 10.
    qsizetype i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i])
        ++i;
    // The excerpts start up to 40 bytes before the difference and are at most 80 bytes long; a
    // difference at byte 10 shows them from byte 0. Latin-1 turns each byte into one character, so
    // CP1252 bytes cannot upset the message. Both excerpts go into a single arg call, so a percent
    // sign in the first is not taken for a placeholder of the second.
    why = QStringLiteral("%1 differs from %2 at byte %3: got \"%4\", want \"%5\"")
              .arg(written, golden)
              .arg(i)
              .arg(QString::fromLatin1(got.mid(std::max<qsizetype>(0, i - 40), 80)),
                   QString::fromLatin1(want.mid(std::max<qsizetype>(0, i - 40), 80)));
    return false;
}

// Builds the query through BuildProtocolQuery from a selection by controller. The tests use Z1 and
// Z2 for the fixture's entries, Z9 for entries they insert themselves and Z7 for a result without
// records.
TProtocolQuery queryOf(const QStringList& controllers, const QString& sort)
{
    TProtocolSelection s;
    s.steuerung = true;
    for (const QString& z : controllers)
        s.controllers << ozel{z, -1, z};
    s.sortText = sort;
    return BuildProtocolQuery(s);
}

// count entries of controller Z9, one a minute from 1 February 2026.
bool insertEntries(int count)
{
    // Every insert goes through one transaction. The result of the commit is what the caller has
    // to check.
    TScopedTransaction t(transmain);
    // Times count in days, so i / 1440.0 moves the entry on by i minutes: entry 1000 falls on 1
    // February 16:40, entry 2000 on 2 February 09:20. The divisor must stay a floating-point
    // number, since integer division would give 0 for the first 1440 entries.
    for (int i = 0; i < count; ++i)
        SqlExec(t, QStringLiteral("insert into tblprotokoll values ('Z9', :c, :d, 'P1', 'Masse', 0, null, 'F')"),
                {{QStringLiteral("c"), i}, TSqlParam(QStringLiteral("d"), TDateTime::encode(2026, 2, 1, 0, 0, 0) + i / 1440.0)});
    return t.Commit();
}

// The closing tags are the end of a page, so a page still being written fails this check, and so
// does a missing file, which reads as empty.
bool complete(const QString& page) { return readFile(page).endsWith("</body>\r\n</html>\r\n"); }

} // namespace

// Qt Test calls init and cleanup around each test function and around each row of its data.
// Database, scripted answers and recordings are therefore new for every row, while the two
// temporary folders last for the whole run.
class TestProtocolExport : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void pages_data();
    void pages();
    void pageRanges();
    void pagesHandedOverAsWritten();
    void pagesStopWhenTheViewerCloses_data();
    void pagesStopWhenTheViewerCloses();
    void onlyOwnFilesReplaced();
    void noRecords();
    void pageThatCannotBeCreated();
    void controlCharactersDropped_data();
    void controlCharactersDropped();
    void pageWithControlCharacters();
    void spreadsheet();
    void spreadsheetFailures_data();
    void spreadsheetFailures();
    void exportAsksAndOpens_data();
    void exportAsksAndOpens();
    void spreadsheetProgramReadsIt();

private:
    QString dataDir() const { return GetDataDir(); }

    QTemporaryDir m_home;
    QTemporaryDir m_programDir;
    // Held by pointer because init builds a new database for each row and cleanup destroys it; the
    // same goes for the scripted user interface below.
    std::unique_ptr<ScopedTestDatabase> m_db;
    std::unique_ptr<ScopedScriptedUi> m_ui;
    // Registered by address in init, as is the info window below, so cleanup has to unregister
    // both.
    RecordingStarter m_starter;
    RecordingInfoWindow m_info;
};

void TestProtocolExport::initTestCase()
{
    // Every default-constructed QLocale is German from here on, whatever the machine is set to.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    SetProgramFilePath(m_programDir.filePath(QStringLiteral("TavConfigPro")));
    ResetTranslator();
}

void TestProtocolExport::init()
{
    // Removes the folder itself along with its contents, which is why it is made again at once.
    // Pages and reports of an earlier row cannot reach the next one.
    QDir(m_home.path()).removeRecursively();
    QDir().mkpath(m_home.path());
    SetSpecialFolder(SpecialFolder::AppData, m_home.filePath(QStringLiteral("appdata")));
    SetSpecialFolder(SpecialFolder::MyDocuments, m_home.filePath(QStringLiteral("docs")));
    // Each row gets a database of its own, so entries that a test inserts for Z9 do not add to the
    // counts of another. The check below ends init before the fixture is filled if the database
    // could not be set up.
    m_db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::BaseSchema);
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
    m_ui = std::make_unique<ScopedScriptedUi>();
    tav::test::FillProtocolFixture(*m_db);
    // The clock stands still at 31 March 2026, 14:00. The page heading carries this date, so the
    // golden files match on any day.
    SetClock([] { return QDateTime(QDate(2026, 3, 31), QTime(14, 0)); });
    m_starter.started.clear();
    // With 0 the export takes the start as successful; exportAsksAndOpens uses 31 for a start that
    // fails.
    m_starter.result = 0;
    SetProcessStarter(&m_starter);
    m_info.texts.clear();
    SetInfoWindowBackend(&m_info);
}

void TestProtocolExport::cleanup()
{
    // The backends are members of this object and were handed over as plain pointers, so they are
    // taken out before anything else is dismantled. The user interface then goes before the
    // database, the reverse of their creation.
    SetInfoWindowBackend(nullptr);
    SetProcessStarter(nullptr);
    SetClock({});
    m_ui.reset();
    m_db.reset();
    SetSpecialFolder(SpecialFolder::AppData, QString());
    SetSpecialFolder(SpecialFolder::MyDocuments, QString());
}

void TestProtocolExport::pages_data()
{
    QTest::addColumn<QString>("sort");
    QTest::addColumn<QString>("golden");
    QTest::addColumn<QStringList>("groupHeaders");
    // Sorted by name, a group header is the last name, a comma and the first name. A missing part
    // leaves the comma in place, so an entry without any name has the header ", " and sorts first.
    QTest::newRow("Name") << QStringLiteral("Name") << QStringLiteral("protocol_name.html")
                          << QStringList{QStringLiteral(", "), QStringLiteral("Dupré, René"),
                                         QStringLiteral("Müller, Jürgen"), QStringLiteral("Zorn, ")};
    // Sorted by line, the header is made of the controller and a number, so Z1 appears as two
    // groups.
    QTest::newRow("Linie") << QStringLiteral("Linie") << QStringLiteral("protocol_linie.html")
                           << QStringList{QStringLiteral("Z1, 0"), QStringLiteral("Z1, 1"), QStringLiteral("Z2, 0")};
}

void TestProtocolExport::pages()
{
    QFETCH(QString, sort);
    QFETCH(QString, golden);
    QFETCH(QStringList, groupHeaders);
    QStringList pages;
    QCOMPARE(WriteProtocolHtml(queryOf({QStringLiteral("Z1"), QStringLiteral("Z2")}, sort), ReadLineNames(), &pages),
             TProtocolWrite::Written);
    QCOMPARE(pages, QStringList{JoinPath(dataDir(), QStringLiteral("print000.html"))});
    QString why;
    QVERIFY2(matchesGolden(pages.first(), golden, why), qPrintable(why));

    // The page is decoded from CP1252 first, so the umlauts in the expected texts can be compared
    // as Unicode.
    const QString text = FromCp1252(readFile(pages.first()));
    QStringList found;
    // Collects the group headers in page order. The opening tag has 19 characters, the closing tag
    // 5: a line of 29 characters holding "Z1, 0" leaves 29 - 19 - 5 = 5 characters from position
    // 19.
    for (const QString& line : text.split(QStringLiteral("\r\n")))
        if (line.startsWith(QStringLiteral("<th  colspan = \"7\">")))
            found << line.mid(19, line.size() - 19 - 5);
    QCOMPARE(found, groupHeaders);
    // The owner of the key in quotation marks, the escaped texts, the key found despite its last group.
    QVERIFY(text.contains(QStringLiteral("<th>\"P1\"</th>\r\n<th> </th>")));
    QVERIFY(text.contains(QStringLiteral("<th>Tor &lt;Nord&gt; &amp; Hof</th>")));
    QVERIFY(text.contains(QStringLiteral("<th>Tür &lt;&amp;&gt;</th>")));
    QVERIFY(!text.contains(QStringLiteral("Registrierung")));
    QCOMPARE(text.count(QStringLiteral("<th>Transponder</th>")), 2);
    QCOMPARE(text.count(QStringLiteral("<th>Code</th>")), 1);
    QCOMPARE(text.count(QStringLiteral("<th>---</th>")), 1);
    // The progress text appears for record 0 and, as pageRanges shows, next for record 1000. This
    // small result therefore has one between opening and closing the window.
    QCOMPARE(m_info.texts, (QStringList{QStringLiteral("open Druckausgabe..."), QStringLiteral("Satz 0"), QStringLiteral("close")}));
}

void TestProtocolExport::pageRanges()
{
    // 1001 is the smallest number that needs a second page: 1000 records fill the first and one is
    // left over.
    QVERIFY(insertEntries(1001));
    QStringList pages;
    QCOMPARE(WriteProtocolHtml(queryOf({QStringLiteral("Z9")}, QStringLiteral("Steuerung")), ReadLineNames(), &pages),
             TProtocolWrite::Written);
    QCOMPARE(pages, (QStringList{JoinPath(dataDir(), QStringLiteral("print000.html")),
                                 JoinPath(dataDir(), QStringLiteral("print001.html"))}));
    const QString first = FromCp1252(readFile(pages[0]));
    QVERIFY(first.contains(QStringLiteral("<h1>Protokoll 31.03.2026  Satz 1-1000</h1>\r\n")));
    QCOMPARE(first.count(QStringLiteral("<th>Masse</th>")), 1000);
    // Every entry belongs to Z9 and the sort is by controller, so the page has a single group.
    QCOMPARE(first.count(QStringLiteral("<th  colspan")), 1);
    QString why;
    QVERIFY2(matchesGolden(pages[1], QStringLiteral("protocol_page2.html"), why), qPrintable(why));
    QCOMPARE(m_info.texts, (QStringList{QStringLiteral("open Druckausgabe..."), QStringLiteral("Satz 0"),
                                        QStringLiteral("Satz 1000"), QStringLiteral("close")}));
}

// The viewer gets each page as soon as its file is complete, before the next is begun, and in the
// end every page, byte for byte as the writing in one go gives them.
void TestProtocolExport::pagesHandedOverAsWritten()
{
    // Gives three pages with 1000, 1000 and 1 records.
    QVERIFY(insertEntries(2001));
    const TProtocolQuery query = queryOf({QStringLiteral("Z9")}, QStringLiteral("Steuerung"));
    QStringList all;
    QCOMPARE(WriteProtocolHtml(query, ReadLineNames(), &all), TProtocolWrite::Written);
    QCOMPARE(all.size(), 3);
    // The contents are kept in memory because the second writing below puts its pages under the
    // same file names.
    QList<QByteArray> inOneGo;
    for (const QString& page : all)
        inOneGo << readFile(page);

    // A turn interval no test run reaches: the viewer is called for the first record, for each
    // page and at the end.
    TProtocolPages pages(1000000);
    QStringList seen;
    qsizetype before = 0;
    // Each call leaves one text in seen: the number of pages handed over, " end" once the writing
    // is finished, and an addition for anything found wrong. A correct run therefore gives bare
    // numbers. The lambda holds references to local variables, which outlive the writing.
    pages.onTurn = [&] {
        QString state = QString::number(pages.Pages().size()) + (pages.Finished() ? QStringLiteral(" end") : QString());
        // Pages handed over earlier are checked again at each call, so a page that is reopened
        // later would show up as well.
        for (const QString& page : pages.Pages())
            if (!complete(page))
                state += QStringLiteral(" incomplete ") + page;
        // A page is handed over before the next one is begun.
        if (pages.Pages().size() > before && QFile::exists(JoinPath(dataDir(), ProtocolPageName(int(pages.Pages().size())))))
            state += QStringLiteral(" next begun");
        // The check above runs just in the call in which the list has grown. Names count from 0,
        // so with one page handed over the next would be print001.html. The writing in one go left
        // a file of that name, so the check also needs old pages to be deleted before the new ones
        // are begun.
        before = pages.Pages().size();
        seen << state;
    };
    QCOMPARE(WriteProtocolPages(query, ReadLineNames(), pages), TProtocolWrite::Written);
    // The last page comes together with the end, so three pages give four calls: first record,
    // page one, page two, page three with the end.
    QCOMPARE(seen, (QStringList{QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3 end")}));
    QCOMPARE(pages.Pages(), all);
    QCOMPARE(pages.Result(), TProtocolWrite::Written);
    for (int i = 0; i < all.size(); ++i)
        QVERIFY2(readFile(all[i]) == inOneGo[i], qPrintable(all[i]));

    // No record: the viewer hears of the end with no page.
    TProtocolPages none;
    seen.clear();
    none.onTurn = [&] { seen << QString::number(none.Pages().size()) + QString::number(none.Finished()); };
    QCOMPARE(WriteProtocolPages(queryOf({QStringLiteral("Z7")}, QStringLiteral("Datum")), ReadLineNames(), none),
             TProtocolWrite::NoData);
    // The text is the page count 0 followed by the finished flag as 1.
    QCOMPARE(seen, QStringList{QStringLiteral("01")});
}

void TestProtocolExport::pagesStopWhenTheViewerCloses_data()
{
    QTest::addColumn<int>("stopAt");       // the record after which the viewer stops the writing
    QTest::addColumn<QStringList>("files"); // the page files there afterwards
    QTest::newRow("on the first page") << 10 << QStringList{QStringLiteral("print000.html")};
    // Record 1000 is the last of the first page. Stopping there must not leave a second page that
    // was begun and holds nothing.
    QTest::newRow("right after the first page") << 1000 << QStringList{QStringLiteral("print000.html")};
    QTest::newRow("inside the second page") << 1500
                                            << QStringList{QStringLiteral("print000.html"), QStringLiteral("print001.html")};
}

// A viewer that closes stops the writing after the current record; the pages there are complete
// files and all of them were handed over.
void TestProtocolExport::pagesStopWhenTheViewerCloses()
{
    QFETCH(int, stopAt);
    QFETCH(QStringList, files);
    QVERIFY(insertEntries(2001));
    TProtocolPages pages(0); // a turn after every record
    int records = 0;
    pages.onTurn = [&] {
        // The closing call has Finished set and is not counted. If the writing went on after Stop,
        // records would pass stopAt and the comparison below would fail.
        if (!pages.Finished() && ++records == stopAt)
            pages.Stop();
    };
    // A stop by the viewer counts as success: the result is Written, not Failed.
    QCOMPARE(WriteProtocolPages(queryOf({QStringLiteral("Z9")}, QStringLiteral("Datum")), ReadLineNames(), pages),
             TProtocolWrite::Written);
    QCOMPARE(records, stopAt);
    QStringList paths;
    for (const QString& f : files)
        paths << JoinPath(dataDir(), f);
    QCOMPARE(pages.Pages(), paths);
    // Lists the whole folder, so a page begun but not handed over would be noticed too.
    QCOMPARE(QDir(dataDir()).entryList(QDir::Files, QDir::Name), files);
    for (const QString& page : paths)
        QVERIFY2(complete(page), qPrintable(page));
    // Number of records on the last page: 10 gives 9 % 1000 + 1 = 10, 1000 gives 999 + 1 = 1000
    // and 1500 gives 499 + 1 = 500. A plain stopAt % 1000 would give 0 for the full page.
    QCOMPARE(FromCp1252(readFile(paths.last())).count(QStringLiteral("<th>Masse</th>")), (stopAt - 1) % 1000 + 1);
    QCOMPARE(m_info.texts.last(), QStringLiteral("close"));
}

void TestProtocolExport::onlyOwnFilesReplaced()
{
    const QString dir = dataDir();
    QVERIFY(QDir().mkpath(dir + QStringLiteral("/sub")));
    // The first two names count as the writer's own pages, whatever their case and even with four
    // digits. The other three must survive: another file type, a page name in a subfolder, and a
    // name that merely begins with "print".
    for (const char* name : {"print007.html", "PRINT1000.HTML", "avail.bmp", "sub/print008.html", "printer.html"}) {
        QFile f(dir + QLatin1Char('/') + QLatin1String(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    QStringList pages;
    QCOMPARE(WriteProtocolHtml(queryOf({QStringLiteral("Z1")}, QStringLiteral("Datum")), ReadLineNames(), &pages),
             TProtocolWrite::Written);
    QStringList left = QDir(dir).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    // print000.html in this list is the newly written page; print007.html and PRINT1000.HTML are
    // gone.
    QCOMPARE(left, (QStringList{QStringLiteral("avail.bmp"), QStringLiteral("print000.html"), QStringLiteral("printer.html"),
                                QStringLiteral("sub")}));
    QVERIFY(QFile::exists(dir + QStringLiteral("/sub/print008.html")));
}

void TestProtocolExport::noRecords()
{
    QStringList pages;
    QCOMPARE(WriteProtocolHtml(queryOf({QStringLiteral("Z7")}, QStringLiteral("Datum")), ReadLineNames(), &pages),
             TProtocolWrite::NoData);
    QVERIFY(pages.isEmpty());
    // An empty result is told by the return value alone; the writer shows no message for it.
    QVERIFY(m_ui->texts(QStringLiteral("warning")).isEmpty());
}

void TestProtocolExport::pageThatCannotBeCreated()
{
    // A folder where the first page goes: the page cannot be created.
    QVERIFY(QDir().mkpath(dataDir() + QStringLiteral("/print000.html")));
    // The list of pages may be left out, as here.
    QCOMPARE(WriteProtocolHtml(queryOf({QStringLiteral("Z1")}, QStringLiteral("Datum")), ReadLineNames()),
             TProtocolWrite::Failed);
    const QStringList warnings = m_ui->texts(QStringLiteral("warning"));
    QCOMPARE(warnings.size(), 1);
    // Compares the beginning of the message and leaves open what may follow the sentence.
    QVERIFY2(warnings.first().startsWith(QStringLiteral("Kann Datei ") + dataDir() + QStringLiteral("/print000.html nicht öffnen.")),
             qPrintable(warnings.first()));
    // The info window has to be closed on failure as well, or it would stay on the screen.
    QCOMPARE(m_info.texts.last(), QStringLiteral("close"));
}

void TestProtocolExport::controlCharactersDropped_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("xml");
    // The literal is split after \x01 because a hex escape takes in every hex digit that follows,
    // and the b would become part of it. The character 0x7F stays, since XML 1.0 allows it.
    QTest::newRow("control characters") << QStringLiteral("a\x01" "b\x1b[0m\x7f") << QStringLiteral("ab[0m\x7f")
                                        << QStringLiteral("ab[0m\x7f");
    QTest::newRow("tab, line feed, carriage return kept") << QStringLiteral("a\tb\nc\rd") << QStringLiteral("a\tb\nc\rd")
                                                          << QStringLiteral("a\tb\nc\rd");
    // U+FFFE and U+FFFF lie outside the characters XML 1.0 allows, although they are not control
    // characters.
    QTest::newRow("non-characters") << QStringLiteral("x\uFFFEy\uFFFF") << QStringLiteral("xy") << QStringLiteral("xy");
    QTest::newRow("escapes around a control character")
        << QStringLiteral("<\x02&>") << QStringLiteral("&lt;&amp;&gt;") << QStringLiteral("&lt;&amp;&gt;");
    // Here the two writers differ: the page text keeps the umlaut as a character, to be encoded as
    // CP1252 later, while the spreadsheet text turns it into its number, 252.
    QTest::newRow("umlaut beside a control character") << QStringLiteral("T\u00fcr\x0c") << QStringLiteral("T\u00fcr")
                                                       << QStringLiteral("T&#252;r");
}

// Both writers drop what XML does not allow, and only that.
void TestProtocolExport::controlCharactersDropped()
{
    QFETCH(QString, text);
    QFETCH(QString, html);
    QFETCH(QString, xml);
    QCOMPARE(HtmlText(text), html);
    QCOMPARE(XmlAsciiText(text), xml);
}

// A protocol text with control characters (as a controller or an import may deliver them): the
// page holds no byte an XML reader refuses.
void TestProtocolExport::pageWithControlCharacters()
{
    {
        // The block ends the transaction object before the page is written.
        TScopedTransaction t(transmain);
        SqlExec(t, QStringLiteral("insert into tblprotokoll values ('Z9', 1, :d, 'P1', :a, 0, null, 'F')"),
                {TSqlParam(QStringLiteral("d"), TDateTime::encode(2026, 2, 1, 8, 0, 0)),
                 {QStringLiteral("a"), QStringLiteral("T\u00fcr\x01" "auf\x1b\x07")}});
        QVERIFY(t.Commit());
    }
    QStringList pages;
    QCOMPARE(WriteProtocolHtml(queryOf({QStringLiteral("Z9")}, QStringLiteral("Datum")), ReadLineNames(), &pages),
             TProtocolWrite::Written);
    // value(0) gives an empty path if no page was listed, so the test fails at the next check
    // instead of reading past the end of the list.
    const QByteArray bytes = readFile(pages.value(0));
    QVERIFY(bytes.contains("<th>T\xfcrauf</th>\r\n"));
    // The cast matters because char may be signed: the umlaut byte 0xFC would be negative and
    // wrongly count as below 0x20.
    for (const char c : bytes)
        QVERIFY2(uchar(c) >= 0x20 || c == '\t' || c == '\r' || c == '\n', qPrintable(QString::number(uchar(c))));
}

void TestProtocolExport::spreadsheet()
{
    QCOMPARE(WriteProtocolExcel(queryOf({QStringLiteral("Z1"), QStringLiteral("Z2")}, QStringLiteral("Name")),
                                ReadLineNames()),
             TProtocolWrite::Written);
    const QString path = ProtocolExcelPath();
    QCOMPARE(path, GetReportsDir() + QStringLiteral("/PrintExcel.xml"));
    QString why;
    QVERIFY2(matchesGolden(path, QStringLiteral("PrintExcel.xml"), why), qPrintable(why));

    const QByteArray bytes = readFile(path);
    // With umlauts written as numeric references the file reads the same whichever ASCII-based
    // encoding a program assumes.
    for (const char c : bytes)
        QVERIFY2(uchar(c) < 128, "every byte is ASCII");
    QVERIFY(bytes.contains("<Data ss:Type = \"String\">&quot;P1&quot;</Data>"));
    QVERIFY(bytes.contains("<Data ss:Type = \"String\">Dupr&#233;</Data>"));
    QVERIFY(bytes.contains("<Data ss:Type = \"String\">T&#220;r &lt;&amp;&gt;</Data>") ||
            bytes.contains("<Data ss:Type = \"String\">T&#252;r &lt;&amp;&gt;</Data>"));
    QVERIFY(bytes.contains("<Data ss:Type = \"DateTime\">2026-03-02T09:00:00.999</Data>"));
    // The time column is a full date and time as well, with 1899-12-31 as its day; the time is
    // that of the entry checked above.
    QVERIFY(bytes.contains("<Data ss:Type = \"DateTime\">1899-12-31T09:00:00.999</Data>"));

    // Well-formed: read through, every row with its cells.
    QXmlStreamReader xml(bytes);
    // Counts run over the whole document, heading row included.
    int rows = 0, cells = 0;
    QStringList persons;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("Row"))
            ++rows;
        if (xml.isStartElement() && xml.name() == QLatin1String("Cell"))
            ++cells;
        // Picks the second of the 11 cells in each row after the heading: the first record's is
        // cell 13, and 13 % 11 = 2. This holds as long as every row has 11 cells, which the total
        // of 55 for 5 rows confirms below.
        if (xml.isStartElement() && xml.name() == QLatin1String("Data") && cells % 11 == 2 && rows > 1)
            persons << xml.readElementText();
    }
    // The loop also ends at a syntax error, so the counts mean something only after this check.
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(rows, 5);
    QCOMPARE(cells, 55);
    QCOMPARE(persons, (QStringList{QStringLiteral("\"P1\""), QStringLiteral("P2"), QStringLiteral("P1"), QStringLiteral("P3")}));
}

void TestProtocolExport::spreadsheetFailures_data()
{
    QTest::addColumn<QString>("blocker"); // what stands in the way
    QTest::addColumn<QString>("warning");
    // The blocker makes PrintExcel.xml a folder with a file in it, which cannot be deleted the way
    // a file is.
    QTest::newRow("file cannot be deleted") << QStringLiteral("Reports/PrintExcel.xml/x")
                                            << QStringLiteral("Kann bestehende Dateien nicht löschen.\rSchließen Sie Excel.");
    // A plain file named Reports keeps the folder from being made. The %1 stands for the documents
    // folder, known only at run time.
    QTest::newRow("folder cannot be made") << QStringLiteral("Reports")
                                           << QStringLiteral("Kann Datei %1/Reports/PrintExcel.xml nicht öffnen.");
}

void TestProtocolExport::spreadsheetFailures()
{
    QFETCH(QString, blocker);
    QFETCH(QString, warning);
    const QString docs = m_home.filePath(QStringLiteral("docs"));
    QDir().mkpath(docs);
    QDir(docs + QStringLiteral("/Reports")).removeRecursively();
    if (blocker.contains(QLatin1Char('/'))) {
        // section drops the last part of the path: "Reports/PrintExcel.xml/x" leaves
        // "Reports/PrintExcel.xml" as the folder to make.
        QVERIFY(QDir().mkpath(docs + QLatin1Char('/') + blocker.section(QLatin1Char('/'), 0, -2)));
        QFile f(docs + QLatin1Char('/') + blocker);
        QVERIFY(f.open(QIODevice::WriteOnly));
    } else {
        QFile f(docs + QLatin1Char('/') + blocker); // a file where the folder should be
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // A yes is ready in case the question is asked. The checks below show that a failed export
    // neither asks nor starts anything.
    m_ui->pushAnswer(true);
    QVERIFY(!ExportProtocolExcel(queryOf({QStringLiteral("Z1")}, QStringLiteral("Datum")), ReadLineNames()));
    const QStringList warnings = m_ui->texts(QStringLiteral("warning"));
    QCOMPARE(warnings.size(), 1);
    // The path is filled in just where the text has a %1, because arg on a text without a
    // placeholder prints a Qt warning.
    QVERIFY2(warnings.first().startsWith(warning.contains(QStringLiteral("%1")) ? warning.arg(docs) : warning),
             qPrintable(warnings.first()));
    QVERIFY(m_ui->texts(QStringLiteral("question")).isEmpty());
    QVERIFY(m_starter.started.isEmpty());
}

void TestProtocolExport::exportAsksAndOpens_data()
{
    QTest::addColumn<bool>("answer");
    QTest::addColumn<int>("starterResult");
    QTest::addColumn<int>("started");
    QTest::addColumn<int>("warnings");
    QTest::newRow("yes") << true << 0 << 1 << 0;
    QTest::newRow("no") << false << 0 << 0 << 0;
    // The start is attempted and recorded although it fails, hence one start and one warning.
    QTest::newRow("yes, nothing opens it") << true << 31 << 1 << 1;
}

void TestProtocolExport::exportAsksAndOpens()
{
    QFETCH(bool, answer);
    QFETCH(int, starterResult);
    QFETCH(int, started);
    QFETCH(int, warnings);
    m_starter.result = starterResult;
    m_ui->pushAnswer(answer);
    // The result tells whether the file was written. It is true in all three rows, even if the
    // user declines or no program opens the file.
    QVERIFY(ExportProtocolExcel(queryOf({QStringLiteral("Z1")}, QStringLiteral("Datum")), ReadLineNames()));
    const QString path = ProtocolExcelPath();
    QCOMPARE(m_ui->texts(QStringLiteral("question")),
             QStringList{QStringLiteral("Wollen Sie die Datei %1 jetzt öffnen?\rSie benötigen ein Microsoft Excel "
                                        "kompatibles Programm.")
                             .arg(path)});
    QCOMPARE(m_starter.started.size(), started);
    // Guards first(), which must not be called on an empty list. The recorded entry holds the file
    // and its folder, joined by a bar.
    if (started)
        QCOMPARE(m_starter.started.first(), path + QLatin1Char('|') + GetReportsDir());
    const QStringList shownWarnings = m_ui->texts(QStringLiteral("warning"));
    QCOMPARE(shownWarnings.size(), warnings);
    if (warnings)
        QCOMPARE(shownWarnings.first(),
                 QStringLiteral("Kann Datei %1 nicht anzeigen.\rExcel ist nicht installiert.").arg(path));
}

void TestProtocolExport::spreadsheetProgramReadsIt()
{
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty())
        QSKIP("soffice is not installed");
    QCOMPARE(WriteProtocolExcel(queryOf({QStringLiteral("Z1"), QStringLiteral("Z2")}, QStringLiteral("Name")),
                                ReadLineNames()),
             TProtocolWrite::Written);
    QTemporaryDir work;
    QProcess p;
    p.setWorkingDirectory(work.path());
    // UTF-8 output (76), a private profile, no window.
    p.start(soffice, {QStringLiteral("-env:UserInstallation=file://") + work.filePath(QStringLiteral("profile")),
                      QStringLiteral("--headless"), QStringLiteral("--convert-to"),
                      QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76,1"), QStringLiteral("--outdir"),
                      work.path(), ProtocolExcelPath()});
    QVERIFY(p.waitForStarted());
    if (!p.waitForFinished(180000)) {
        // The process is killed and waited for before QFAIL leaves the function, so that p is not
        // destroyed while it still runs.
        p.kill();
        p.waitForFinished();
        QFAIL("soffice did not finish within three minutes");
    }
    const QByteArray csvBytes = readFile(work.filePath(QStringLiteral("PrintExcel.csv")));
    QVERIFY2(!csvBytes.isEmpty(), p.readAllStandardError().constData());
    // The line break at the end of the file would otherwise give an empty sixth part.
    const QStringList rows = QString::fromUtf8(csvBytes).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(rows.size(), 5);
    // Quotation marks are removed first, so it does not matter whether the program puts them
    // around the headings.
    QCOMPARE(QString(rows[0]).remove(QLatin1Char('"')),
             QStringLiteral("Nr.,%1,Vorname,Nachname,Datum,Uhrzeit,Aktion,Typ,Steuerung,Leser,Bemerkung")
                 .arg(TranslateText(QStringLiteral("PersID"))));
    const QString all = rows.join(QLatin1Char('\n'));
    // Row 0 is the heading; the four records are numbered from 1 in the first column.
    for (int i = 1; i <= 4; ++i)
        QVERIFY2(rows[i].startsWith(QString::number(i) + QLatin1Char(',')), qPrintable(rows[i]));
    // The last text is CSV quoting: the value "P1" contains quotation marks, each is doubled, and
    // the field is enclosed in another pair.
    for (const QString& expected : {QStringLiteral("Dupré"), QStringLiteral("René"), QStringLiteral("Müller"),
                                    QStringLiteral("Tür <&>"), QStringLiteral("Café"), QStringLiteral("Chef & <Büro>"),
                                    QStringLiteral("\"\"\"P1\"\"\"")})
        QVERIFY2(all.contains(expected), qPrintable(expected + QStringLiteral(" missing in ") + all));
    // Date and time of the second record (2 March 2026, 09:00) in the program's own formats.
    static const QRegularExpression dateAndTime(QStringLiteral(",[^,]*\\b0?2\\b[^,]*\\b(20)?26\\b[^,]*,0?9:00"));
    // rows[2] is the second record, as row 0 is the heading. The pattern takes the day as 2 or 02,
    // the year as 26 or 2026 and the hour as 9 or 09, so ",02.03.2026,09:00" matches. The month is
    // not checked, since its form depends on the program.
    QVERIFY2(dateAndTime.match(rows[2]).hasMatch(), qPrintable(rows[2]));
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file has to be included
// below because the class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestProtocolExport)
#include "tst_protocolexport.moc"
