// The translation table: language choice, lookup rules and the collected texts file.
#include "foundation/cmdline.h"
#include "foundation/platform/cp1252.h"
#include "foundation/platform/eventlog.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/registry.h"
#include "foundation/translate.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <memory>
#include <vector>

using namespace tav;

namespace {
// sys.ini names this key, and the language value is then read from it in the registry.
const char* kLanguageKey = "Software\\Firma\\Zutritt";
}

// The translator, the command line and the folders are shared by the whole process. Each test
// therefore gets a temporary program folder with its own registry, writes its tables there and
// only then asks for the first text, because the language and the table are settled by that time.
class TestTranslate : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void lookup_data();
    void lookup();
    void languageChoice_data();
    void languageChoice();
    void qtTextsFollowTheProgramsTexts_data();
    void qtTextsFollowTheProgramsTexts();
    void germanTableOverridesBuiltInGerman();
    void missingTextsCollected();
    void noCollectWithoutSwitch();
    void concurrentTranslation();
    void noTranslatorAfterDone();

private:
    void writeFile(const QString& name, const QByteArray& content);
    void setLanguage(int language); // 0: no registry value
    QByteArray collected();
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestTranslate::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    SetProgramFilePath(m_dir->filePath("TavConfigPro"));
    SetRegistryFolders(m_dir->filePath("reg"), m_dir->filePath("reg"));
    SetCommandLine({});
    // Drops what an earlier test loaded, so the next lookup reads from the new folder.
    ResetTranslator();
}

void TestTranslate::cleanup()
{
    // The translator and the paths are reset before the folder they point to is deleted.
    ResetTranslator();
    ResetCommandLine();
    SetRegistryFolders(QString(), QString());
    SetProgramFilePath(QString());
    m_dir.reset();
}

void TestTranslate::writeFile(const QString& name, const QByteArray& content)
{
    QFile f(m_dir->filePath(name));
    // A failed check leaves just this helper; the test is marked as failed, but its caller runs
    // on.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

void TestTranslate::setLanguage(int language)
{
    // Written for language 0 as well: the key is then named but holds no value, which is a
    // different case from having no sys.ini.
    writeFile("sys.ini", QByteArray("[System]\n$LanguageKey=") + kLanguageKey + "\n");
    if (language == 0)
        return;
    TRegistry reg(RegistryRoot::LocalMachine);
    // The registry folder is new for each test, so the key has to be created.
    QVERIFY(reg.openKey(kLanguageKey, true));
    QVERIFY(reg.writeInteger("InstLanguage", language));
}

QByteArray TestTranslate::collected()
{
    QFile f(m_dir->filePath("Trans.csv"));
    // The marker keeps a file that isn't there apart from an empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

void TestTranslate::lookup_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("translated") << "Warnung"
                                << "Warning";
    QTest::newRow("other letter case") << "WARNUNG"
                                       << "Warning";
    QTest::newRow("umlauts ignoring case") << "TÜR ÖFFNEN"
                                           << "Open door";
    // An entry with nothing after the semicolon counts as untranslated and gives back the source
    // text.
    QTest::newRow("empty translation") << "Frage"
                                       << "Frage";
    // The table holds "Abbrechen;Cancel" and then "abbrechen;Abort". They are the same text when
    // case is ignored, and the earlier line is kept.
    QTest::newRow("first duplicate wins") << "Abbrechen"
                                          << "Cancel";
    QTest::newRow("after second semicolon ignored") << "Ja"
                                                    << "Yes";
    QTest::newRow("unknown text") << "Unbekannt"
                                  << "Unbekannt";
    QTest::newRow("line without semicolon") << "Nur Quelle"
                                            << "Nur Quelle";
}

void TestTranslate::lookup()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    setLanguage(1033);
    // Written in code page 1252, so the lookup of "TÜR ÖFFNEN" also checks that the umlauts are
    // decoded before case is ignored.
    writeFile("Trans.EN", ToCp1252("Warnung;Warning\r\n"
                                   "Tür öffnen;Open door\r\n"
                                   "Frage;\r\n"
                                   "Abbrechen;Cancel\r\n"
                                   "abbrechen;Abort\r\n"
                                   "Ja;Yes;Kommentar\r\n"
                                   "Nur Quelle\r\n"
                                   "\r\n"));
    QCOMPARE(TranslateText(text), expected);
    QCOMPARE(TranslateText(text), expected); // a text added on the first call translates the same
}

void TestTranslate::qtTextsFollowTheProgramsTexts_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QByteArray>("englishTable"); // empty: no Trans.EN
    QTest::addColumn<bool>("german");
    QTest::newRow("German installation") << 1031 << QByteArray("Warnung;Warning\n") << true;
    QTest::newRow("English table") << 1033 << QByteArray("Warnung;Warning\n") << false;
    QTest::newRow("no registry value, English table") << 0 << QByteArray("Warnung;Warning\n") << false;
    // The program's texts stay as written: German, and Qt's with them.
    QTest::newRow("English without a table") << 1033 << QByteArray() << true;
    // The file exists, but one line has an empty translation and the other no semicolon, so it
    // counts like no table at all.
    QTest::newRow("English table without translations") << 1033 << QByteArray("Warnung;\nFrage\n") << true;
}

void TestTranslate::qtTextsFollowTheProgramsTexts()
{
    QFETCH(int, language);
    QFETCH(QByteArray, englishTable);
    QFETCH(bool, german);
    setLanguage(language);
    if (!englishTable.isEmpty())
        writeFile("Trans.EN", englishTable);
    const QString folder = m_dir->filePath("qt");
    // The folder is never created, so what is checked is the name alone. English gives an empty
    // name, since Qt's own texts are already English.
    QCOMPARE(QtTranslationFile(folder), german ? folder + "/qtbase_de.qm" : QString());
    // So do the few texts the programs carry in English, and the language a new database
    // names its standard time model in.
    QCOMPARE(TextLanguageId(), german ? 1031 : 1033);
    // These source texts are English, unlike the rest. Without an entry in a table, a program
    // running in German takes its built-in German word for them.
    QCOMPARE(TranslateText("Key"), german ? QStringLiteral("Transponder") : QStringLiteral("Key"));
    QCOMPARE(TranslateText("Check"), german ? QStringLiteral("Prüfung") : QStringLiteral("Check"));
    QCOMPARE(TranslateText("Password"), german ? QStringLiteral("Passwort") : QStringLiteral("Password"));
}

// A German table that names its own translation of such a text is followed.
void TestTranslate::germanTableOverridesBuiltInGerman()
{
    setLanguage(1031);
    writeFile("Trans.DE", ToCp1252("Key;Schlüssel\r\n"));
    QCOMPARE(TranslateText("Key"), QStringLiteral("Schlüssel"));
    // The table has no line for this text, so the built-in word still applies: the override works
    // text by text.
    QCOMPARE(TranslateText("Check"), QStringLiteral("Prüfung"));
}

void TestTranslate::languageChoice_data()
{
    QTest::addColumn<int>("registryValue");
    QTest::addColumn<bool>("writeSysIni");
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("expected");
    QTest::newRow("German") << 1031 << true << 1031 << "Warnung (DE)";
    QTest::newRow("English") << 1033 << true << 1033 << "Warning";
    // Any value but 1031 is expected to lead to English, shown here with 1036.
    QTest::newRow("other value is English") << 1036 << true << 1033 << "Warning";
    QTest::newRow("no registry value") << 0 << true << 1033 << "Warning";
    QTest::newRow("no sys.ini") << 0 << false << 1033 << "Warning";
}

void TestTranslate::languageChoice()
{
    QFETCH(int, registryValue);
    QFETCH(bool, writeSysIni);
    QFETCH(int, language);
    QFETCH(QString, expected);
    // Without this call there is neither sys.ini nor a registry value, and the language falls back
    // to 1033.
    if (writeSysIni)
        setLanguage(registryValue);
    writeFile("trans.de", "Warnung;Warnung (DE)\n"); // file names found ignoring case
    // Both tables are present in every row, so the translation shows which one was picked.
    writeFile("TRANS.EN", "Warnung;Warning\n");
    QCOMPARE(GetLanguageId(), language);
    QCOMPARE(TranslateText("Warnung"), expected);
    // The name is reported as it is spelled on disk, not in the form the program looked for.
    QVERIFY(Translator()->GetTableFileName().endsWith(language == 1031 ? "trans.de" : "TRANS.EN"));
}

void TestTranslate::missingTextsCollected()
{
    setLanguage(1031); // German without a table: every text stays German
    // The switch is recognised in lower case too; it turns on the collecting of texts that have no
    // translation.
    SetCommandLine({"translate"});
    QCOMPARE(GetLanguageId(), 1031);
    QCOMPARE(TranslateText("Zeitmodell"), QStringLiteral("Zeitmodell"));
    QCOMPARE(TranslateText("Tür"), QStringLiteral("Tür"));
    // The same entry, whose translation is the text as first asked for.
    QCOMPARE(TranslateText("zeitmodell"), QStringLiteral("Zeitmodell"));
    QCOMPARE(TranslateText("Abbrechen"), QStringLiteral("Abbrechen"));
    // Has to be in place before DoneTranslator, which writes the file and the traces.
    ScopedCapturingEventLog log;
    DoneTranslator();
    // Once per text, sorted ignoring case, each line also traced.
    QCOMPARE(collected(), ToCp1252("Abbrechen;Abbrechen;\nTür;Tür;\nZeitmodell;Zeitmodell;\n"));
    QCOMPARE(log.traces().size(), 3);
    // The traces come in the order of the file, so the second one belongs to "Tür"; the blank
    // before it ends whatever the trace puts in front.
    QVERIFY(log.traces()[1].endsWith(" Tür;Tür;"));
}

void TestTranslate::noCollectWithoutSwitch()
{
    setLanguage(1033);
    // With a value attached it isn't the plain switch, so nothing is collected and no file
    // appears.
    SetCommandLine({"TRANSLATE=1"});
    QCOMPARE(TranslateText("Hallo"), QStringLiteral("Hallo"));
    DoneTranslator();
    QVERIFY(!QFile::exists(m_dir->filePath("Trans.csv")));
}

void TestTranslate::concurrentTranslation()
{
    // The service translates from several threads at once; every text must arrive in the table.
    setLanguage(1033);
    writeFile("Trans.EN", "Warnung;Warning\n");
    SetCommandLine({"TRANSLATE"});
    // Loads the table on the main thread before the workers start, so they compete over lookups
    // and additions and not over the loading.
    QCOMPARE(TranslateText("Warnung"), QStringLiteral("Warning"));
    constexpr int kThreads = 4;
    constexpr int kTexts = 400;
    std::vector<std::unique_ptr<QThread>> threads;
    // Counted atomically and checked on the main thread, because several workers may add to it at
    // once.
    QAtomicInt wrong = 0;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back(QThread::create([t, &wrong] {
            for (int i = 0; i < kTexts; ++i) {
                // Thread and counter make each text unique, for example "Text 2-0007", so 4
                // threads with 400 texts each add 1600 entries.
                const QString text = QStringLiteral("Text %1-%2").arg(t).arg(i, 4, 10, QLatin1Char('0'));
                if (TranslateText(text) != text || TranslateText("Warnung") != "Warning")
                    wrong.fetchAndAddRelaxed(1);
            }
        }));
        threads.back()->start();
    }
    for (auto& th : threads)
        QVERIFY(th->wait(60000));
    QCOMPARE(wrong.loadRelaxed(), 0);
    ScopedCapturingEventLog log; // each written line is traced
    DoneTranslator();
    const QList<QByteArray> lines = collected().split('\n');
    // 1600 texts and "Warnung" make 1601 lines; splitting at the final line break adds an empty
    // piece, so 1602 are expected.
    QCOMPARE(lines.size(), kThreads * kTexts + 1 + 1); // the texts, Warnung and the final break
}

void TestTranslate::noTranslatorAfterDone()
{
    setLanguage(1033);
    writeFile("Trans.EN", "Warnung;Warning\n");
    QCOMPARE(TranslateText("Warnung"), QStringLiteral("Warning"));
    DoneTranslator();
    // The translator isn't created again on demand: texts come back unchanged, and the language
    // reads as 1031 although the registry still says 1033.
    QVERIFY(Translator() == nullptr);
    QCOMPARE(TranslateText("Warnung"), QStringLiteral("Warnung"));
    QCOMPARE(GetLanguageId(), 1031);
}

QTEST_GUILESS_MAIN(TestTranslate)
#include "tst_translate.moc"
