// Command-line parameters, sys.ini and the folders built from them.
#include "foundation/cmdline.h"
#include "foundation/messages.h"
#include "foundation/platform/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace tav;

// Checks how command-line parameters, sys.ini values and overridden system folders combine into
// the program's paths. Each test starts with an empty command line and a new temporary tree, where
// bin stands for the program folder and appdata, docs and common stand for the system folders.
// Tests put a sys.ini into bin where they need one and then call the path functions, which may
// create the folders they return. The overrides are global state, so cleanup() has to reset them
// after each test.
class TestCmdLine : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void paramValue_data();
    void paramValue();
    void paramSwitch_data();
    void paramSwitch();
    void sysValues();
    void companyFolders_data();
    void companyFolders();
    void iniDirFromCommandLine();
    void folderThatCannotBeMade();
    void programNames();
    void serviceDocumentsBelowCommonFolder();

private:
    void writeSysIni(const QByteArray& content);
    std::unique_ptr<QTemporaryDir> m_dir;
};

// The empty command line replaces the test runner's own arguments, which could otherwise be read
// as parameters. Only bin is created here. The other folders are just named, so a test can tell
// which ones the code makes.
void TestCmdLine::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QDir(m_dir->path()).mkpath("bin");
    SetProgramFilePath(m_dir->filePath("bin/TavControl"));
    SetSpecialFolder(SpecialFolder::AppData, m_dir->filePath("appdata"));
    SetSpecialFolder(SpecialFolder::MyDocuments, m_dir->filePath("docs"));
    SetSpecialFolder(SpecialFolder::CommonAppData, m_dir->filePath("common"));
    SetCommandLine({});
}

// The overrides go before the temporary folder is deleted, so none is left pointing at a removed
// path. The message mode is reset because the service test changes it.
void TestCmdLine::cleanup()
{
    ResetCommandLine();
    SetProgramFilePath(QString());
    SetSpecialFolder(SpecialFolder::AppData, QString());
    SetSpecialFolder(SpecialFolder::MyDocuments, QString());
    SetSpecialFolder(SpecialFolder::CommonAppData, QString());
    SetMessageMode(MessageMode::Desktop);
    m_dir.reset();
}

// The file is flushed and closed when f goes out of scope, so the content is on disk before the
// caller reads a value.
void TestCmdLine::writeSysIni(const QByteArray& content)
{
    QFile f(m_dir->filePath("bin/sys.ini"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// Each row holds two results for the same input: GetParamValue gives the value in upper case,
// GetParamValueKeepCase as it was written.
void TestCmdLine::paramValue_data()
{
    QTest::addColumn<QStringList>("params");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("asWritten");
    QTest::newRow("upper-cased value") << QStringList{"DBDIR=c:\\daten"} << "DBDIR"
                                       << "C:\\DATEN"
                                       << "c:\\daten";
    QTest::newRow("last wins") << QStringList{"USER=a", "USER=b"} << "USER"
                               << "B"
                               << "b";
    QTest::newRow("name ignores case") << QStringList{"dbase=tav.fdb"} << "DBase"
                                       << "TAV.FDB"
                                       << "tav.fdb";
    // The default comes back untouched: "deflt" is not put into upper case as a found value would
    // be.
    QTest::newRow("missing gives default") << QStringList{"DBSVR=x"} << "DBDIR"
                                           << "deflt"
                                           << "deflt";
    // The name must match in full up to the equals sign. A mere prefix such as USER in USERX does
    // not count.
    QTest::newRow("longer name is another") << QStringList{"USERX=1"} << "USER"
                                            << "deflt"
                                            << "deflt";
    QTest::newRow("switch is no value") << QStringList{"USER"} << "USER"
                                        << "deflt"
                                        << "deflt";
    // Only the first equals sign separates name and value, so PASSWORD=a=b keeps "a=b" as the
    // value.
    QTest::newRow("equals in value") << QStringList{"PASSWORD=a=b"} << "PASSWORD"
                                     << "A=B"
                                     << "a=b";
    // A parameter that is given but empty counts as given, so the default is not used.
    QTest::newRow("empty value") << QStringList{"DBDIR="} << "DBDIR"
                                 << ""
                                 << "";
}

void TestCmdLine::paramValue()
{
    QFETCH(QStringList, params);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QFETCH(QString, asWritten);
    SetCommandLine(params);
    QCOMPARE(GetParamValue(name, "deflt"), expected);
    QCOMPARE(GetParamValueKeepCase(name, "deflt"), asWritten);
}

void TestCmdLine::paramSwitch_data()
{
    QTest::addColumn<QStringList>("params");
    QTest::addColumn<bool>("expected");
    QTest::newRow("exact") << QStringList{"TRANSLATE"} << true;
    QTest::newRow("lower case") << QStringList{"DBDIR=x", "translate"} << true;
    // A switch has to be the bare word. With a value attached it is a parameter, just as a bare
    // word is no parameter in paramValue.
    QTest::newRow("with value is no switch") << QStringList{"TRANSLATE=1"} << false;
    QTest::newRow("longer word") << QStringList{"TRANSLATED"} << false;
    QTest::newRow("none") << QStringList{} << false;
}

void TestCmdLine::paramSwitch()
{
    QFETCH(QStringList, params);
    QFETCH(bool, expected);
    SetCommandLine(params);
    QCOMPARE(HasParamSwitch("TRANSLATE"), expected);
}

void TestCmdLine::sysValues()
{
    QCOMPARE(GetSysValue("$company"), QString()); // no file
    // Leaves SYS.INI as the only candidate, so the lookup must find it by ignoring the case of the
    // file name.
    QFile::remove(m_dir->filePath("bin/sys.ini"));
    QFile f(m_dir->filePath("bin/SYS.INI")); // found ignoring case
    QVERIFY(f.open(QIODevice::WriteOnly));
    // \xfc is the single Latin-1 byte for ü, so the file is not valid UTF-8. The reader must
    // decode it as 8-bit text to give "Müller".
    f.write("[system]\r\n$Company=M\xfcller GmbH\r\n$LanguageKey=Software\\Firma\\Produkt\r\n");
    // Closed before reading, as the text could otherwise still sit in the write buffer.
    f.close();
    QCOMPARE(GetSysValue("$company"), QStringLiteral("Müller GmbH"));
    // Key names ignore case, and the backslashes in the value are kept rather than taken as
    // escapes.
    QCOMPARE(GetSysValue("$LANGUAGEKEY"), QStringLiteral("Software\\Firma\\Produkt"));
    QCOMPARE(GetSysValue("$impfilename"), QString());
}

void TestCmdLine::companyFolders_data()
{
    QTest::addColumn<QByteArray>("sysIni");
    QTest::addColumn<QString>("company"); // relative to the application-data folder
    QTest::newRow("with company") << QByteArray("[System]\n$company=Firma\n") << "appdata/Firma";
    // An empty company name adds no level: the application-data folder itself is then the company
    // folder, as when there is no sys.ini.
    QTest::newRow("empty company") << QByteArray("[System]\n$company=\n") << "appdata";
    QTest::newRow("no sys.ini") << QByteArray() << "appdata";
}

void TestCmdLine::companyFolders()
{
    QFETCH(QByteArray, sysIni);
    QFETCH(QString, company);
    if (!sysIni.isEmpty())
        writeSysIni(sysIni);
    const QString base = m_dir->filePath(company);
    QCOMPARE(GetCompanyDir(), base);
    // Pairs each getter with the folder it should give, so one loop checks them all against the
    // same base.
    const struct {
        QString (*getter)();
        const char* sub;
    } folders[] = {{GetConfigDir, "Config"},
                   {GetLogDir, "Log"},
                   {GetTemplateDir, "Template"},
                   {GetDataDir, "Data"},
                   {GetIniDir, "Ini"}};
    for (const auto& f : folders) {
        QCOMPARE(f.getter(), base + "/" + f.sub);
        // Nothing in the test creates these folders, so they exist only because the getter made
        // them.
        QVERIFY2(QFileInfo(base + "/" + f.sub).isDir(), f.sub);
    }
    // Reports and other document folders lie below the documents folder and do not depend on the
    // company name.
    QCOMPARE(GetReportsDir(), m_dir->filePath("docs/Reports"));
    QVERIFY(QFileInfo(m_dir->filePath("docs/Reports")).isDir());
    QCOMPARE(GetDocumentsSubDir("Export"), m_dir->filePath("docs/Export"));
    QCOMPARE(GetMyDocumentsDir(), m_dir->filePath("docs"));
}

void TestCmdLine::iniDirFromCommandLine()
{
    // Mixes slashes with backslashes and ends in one. The expected path has forward slashes only
    // and no trailing separator, while its letter case is unchanged.
    const QString given = m_dir->filePath("Mixed/Case\\Ini\\");
    SetCommandLine({"inidir=" + given});
    // Taken as written (a case-sensitive file system), not created.
    QCOMPARE(GetIniDir(), m_dir->filePath("Mixed/Case/Ini"));
    QVERIFY(!QFileInfo::exists(m_dir->filePath("Mixed")));
}

void TestCmdLine::folderThatCannotBeMade()
{
    // The application-data "folder" is a file: nothing can be made below it.
    QFile blocker(m_dir->filePath("blocker"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A path below a regular file cannot be created, so making the company folder is bound to
    // fail.
    SetSpecialFolder(SpecialFolder::AppData, blocker.fileName());
    writeSysIni("[System]\n$company=Firma\n");
    QCOMPARE(GetCompanyDir(), QString());
    // The failure carries through: the subfolder getters give an empty string, not a path such as
    // "/Config" built on an empty base.
    QCOMPARE(GetConfigDir(), QString());
    QCOMPARE(GetIniDir(), QString());
}

void TestCmdLine::programNames()
{
    QCOMPARE(GetAppDir(), m_dir->filePath("bin"));
    QCOMPARE(GetAppName(), QStringLiteral("TavControl"));
    QCOMPARE(GetProgramIniName(), QStringLiteral("TavControl.ini"));
}

void TestCmdLine::serviceDocumentsBelowCommonFolder()
{
    writeSysIni("[System]\n$company=Firma\n");
    // In service mode the document folders move from the user's documents to the company folder
    // below the common application data.
    SetMessageMode(MessageMode::Service);
    QCOMPARE(GetCommonCompanyDir(), m_dir->filePath("common/Firma"));
    QCOMPARE(GetDocumentsSubDir("AntiPass"), m_dir->filePath("common/Firma/AntiPass"));
    QVERIFY(QFileInfo(m_dir->filePath("common/Firma/AntiPass")).isDir());
    // Makes sure the folder was not also created in the desktop location.
    QVERIFY(!QFileInfo::exists(m_dir->filePath("docs/AntiPass")));
}

// Nothing here uses widgets, so a QCoreApplication without a display is enough.
QTEST_GUILESS_MAIN(TestCmdLine)
#include "tst_cmdline.moc"
