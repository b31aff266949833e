// Where forms open: the stored, designed and centred positions, the centred forms' limits and
// the tray program's rule; the geometry section in the program ini.
#include "foundation/formgeometry.h"
#include "foundation/platform/inifile.h"
#include "tests/support/scopedhook.h"

#include <QTemporaryDir>
#include <QTest>

using namespace tav;
using tav::test::ScopedHook;

// Lets the data tables hold TFormGeometry: addColumn and QFETCH pass values through Qt's meta-type
// system.
Q_DECLARE_METATYPE(tav::TFormGeometry)

namespace {
// The order is left, top, width, height, as in the rows below.
TFormGeometry G(int left, int top, int width, int height) { return TFormGeometry{left, top, width, height}; }
// -1 marks a field as not stored; 0 is a real value, at least for the default rule.
const TFormGeometry kNothing = G(-1, -1, -1, -1);
const QSize kScreen(1920, 1080);
// The rules centre on kScreen and take their limits from the desktop, so a 300 wide form lands at
// (1920 - 300) / 2 = 810, not at (3840 - 300) / 2 = 1770.
const QSize kDesktop(3840, 1080); // two monitors side by side
} // namespace

// The three rules are checked as plain calculations, with screen and desktop sizes passed in; the
// last two tests write real files in a temporary folder. Each _data slot fills the rows for the
// slot of the same name.
class TestFormGeometry : public QObject {
    Q_OBJECT
private slots:
    void defaultRule_data();
    void defaultRule();
    void centerRule_data();
    void centerRule();
    void passRule_data();
    void passRule();
    void storesPerFormSection();
    void writeFailureIsReported();
};

void TestFormGeometry::defaultRule_data()
{
    QTest::addColumn<TFormGeometry>("stored");
    QTest::addColumn<TFormGeometry>("designed");
    QTest::addColumn<TFormGeometry>("expected");
    // (1920 - 400) / 2 = 760 and (1080 - 300) / 2 = 390.
    QTest::newRow("never saved: designed size, centred") << kNothing << G(5, 6, 400, 300) << G(760, 390, 400, 300);
    QTest::newRow("never saved, larger than the screen: designed position")
        << kNothing << G(5, 6, 2000, 1200) << G(5, 6, 2000, 1200);
    QTest::newRow("stored everything") << G(10, 20, 500, 350) << G(5, 6, 400, 300) << G(10, 20, 500, 350);
    QTest::newRow("stored width 0 counts") << G(0, 0, 0, 0) << G(5, 6, 400, 300) << G(0, 0, 0, 0);
    QTest::newRow("stored size only: centred on it") << G(-1, -1, 1000, 500) << G(5, 6, 400, 300)
                                                     << G(460, 290, 1000, 500);
    // (1920 - 401) / 2 = 759.5 and (1080 - 301) / 2 = 389.5 both lose the half.
    QTest::newRow("odd remainder truncates") << kNothing << G(0, 0, 401, 301) << G(759, 389, 401, 301);
}

void TestFormGeometry::defaultRule()
{
    QFETCH(TFormGeometry, stored);
    QFETCH(TFormGeometry, designed);
    QFETCH(TFormGeometry, expected);
    QCOMPARE(RestoreDefaultRule(stored, designed, kScreen), expected);
}

void TestFormGeometry::centerRule_data()
{
    QTest::addColumn<TFormGeometry>("stored");
    QTest::addColumn<TFormGeometry>("designed");
    QTest::addColumn<QSize>("desktop");
    QTest::addColumn<TFormGeometry>("expected");
    QTest::newRow("stored position ignored") << G(7, 8, 300, 200) << G(0, 0, 400, 300) << kDesktop
                                             << G(810, 440, 300, 200);
    QTest::newRow("never wider than designed") << G(7, 8, 900, 800) << G(0, 0, 400, 300) << kDesktop
                                               << G(760, 390, 400, 300);
    QTest::newRow("nothing stored") << kNothing << G(0, 0, 400, 300) << kDesktop << G(760, 390, 400, 300);
    // Past the desktop size a side starts at 1 and shrinks to the desktop less 2: 3840 - 2 = 3838.
    // The height still fits, so the top is centred as usual.
    QTest::newRow("wider than the desktop") << kNothing << G(0, 0, 5000, 300) << kDesktop
                                            << G(1, 390, 3838, 300);
    QTest::newRow("taller than the desktop") << kNothing << G(0, 0, 400, 1500) << kDesktop
                                             << G(760, 1, 400, 1078);
    QTest::newRow("wider than a one-screen desktop") << kNothing << G(0, 0, 2000, 300) << kScreen
                                                     << G(1, 390, 1918, 300);
    // The limit applies only above the desktop size; at exactly 1920 x 1080 centring gives 0, 0
    // and nothing is cut.
    QTest::newRow("as large as a one-screen desktop: kept") << kNothing << G(0, 0, 1920, 1080) << kScreen
                                                            << G(0, 0, 1920, 1080);
}

void TestFormGeometry::centerRule()
{
    QFETCH(TFormGeometry, stored);
    QFETCH(TFormGeometry, designed);
    QFETCH(QSize, desktop);
    QFETCH(TFormGeometry, expected);
    QCOMPARE(RestoreCenterRule(stored, designed, kScreen, desktop), expected);
}

void TestFormGeometry::passRule_data()
{
    QTest::addColumn<TFormGeometry>("stored");
    QTest::addColumn<TFormGeometry>("expected");
    QTest::newRow("stored position kept") << G(100, 50, 300, 200) << G(100, 50, 300, 200);
    QTest::newRow("missing position: centred") << G(-1, -1, 300, 200) << G(810, 440, 300, 200);
    // Unlike in the default rule, a left of 0 counts as missing here: (1920 - 300) / 2 = 810.
    QTest::newRow("left 0 centred, top kept") << G(0, 70, 300, 200) << G(810, 70, 300, 200);
    // 3700 + 300 = 4000 lies beyond the 3840 wide desktop, so left falls back to 1 while top 0
    // stays.
    QTest::newRow("off the desktop: left 1, top not centred") << G(3700, 0, 300, 200) << G(1, 0, 300, 200);
    QTest::newRow("never larger than designed") << G(10, 10, 900, 900) << G(10, 10, 400, 300);
}

void TestFormGeometry::passRule()
{
    QFETCH(TFormGeometry, stored);
    QFETCH(TFormGeometry, expected);
    QCOMPARE(RestorePassRule(stored, G(0, 0, 400, 300), kScreen, kDesktop), expected);
}

void TestFormGeometry::storesPerFormSection()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("Ini/TavConfigPro.ini");
    // Declared after dir, so the hook ends before the folder is removed.
    ScopedHook iniFile(SetFormGeometryIniFile, file);
    QString error;
    TFormGeometry read;
    // Reading succeeds although neither the file nor its folder exists yet; the missing values
    // come back as -1.
    QVERIFY(ReadFormGeometry("FProtokoll", read, error));
    QCOMPARE(read, kNothing);
    // The Ini folder is not there either, so writing has to create it.
    QVERIFY2(WriteFormGeometry("FProtokoll", G(11, 22, 333, 444), error), qPrintable(error));
    QVERIFY(WriteFormGeometry("FOther", G(1, 2, 3, 4), error));
    QVERIFY(ReadFormGeometry("fprotokoll", read, error)); // sections match ignoring case
    QCOMPARE(read, G(11, 22, 333, 444));
    // Reads the file directly to pin the section and key names, which ReadFormGeometry alone would
    // not show.
    TIniFile ini(file);
    QCOMPARE(ini.readString("FProtokoll", "Width"), QString("333"));
    QCOMPARE(ini.readString("FProtokoll", "Left"), QString("11"));
    QCOMPARE(ini.readString("FOther", "Top"), QString("2"));
}

void TestFormGeometry::writeFailureIsReported()
{
    QTemporaryDir dir;
    // A folder where the ini file should be cannot be written as a file.
    QVERIFY(QDir(dir.path()).mkpath("Prog.ini"));
    ScopedHook iniFile(SetFormGeometryIniFile, dir.filePath("Prog.ini"));
    QString error;
    // A failed write must both return false and fill the error text.
    QVERIFY(!WriteFormGeometry("FDlg", G(1, 2, 3, 4), error));
    QVERIFY(!error.isEmpty());
}

// No GUI application is needed, because the rules get their sizes as arguments.
QTEST_GUILESS_MAIN(TestFormGeometry)
#include "tst_formgeometry.moc"
