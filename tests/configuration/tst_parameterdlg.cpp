// The system parameters dialog and page offscreen on a fresh database: the modem page, OK and
// a refused callback number through the dialog lock, and the page's three values.
#include "configuration/forms/mainwindow.h"
#include "configuration/forms/parameterdlg.h"
#include "foundation/navigation.h"
#include "foundation/platform/paths.h"
#include "foundation/upgrade.h"
#include "foundation/userrights.h"
#include "foundation/cmdline.h"
#include "foundation/defaults.h"
#include "foundation/forms/kitcontrols.h"
#include "foundation/forms/okpanel.h"
#include "foundation/locks.h"
#include "foundation/platform/uiservices.h"
#include "tests/scenarios/modemsimprocess.h"
#include "tests/support/testdb.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace tav;
using tav::test::ScopedTestDatabase;

// Each test and each data row gets a fresh database and scripted message boxes. Tests of the whole
// dialog queue a zero timer first, because ShowParameterDialog blocks; the timer then fires inside
// its event loop and operates the dialog. The modem tests use the dialog object directly, without
// showing it.
class TestParameterDialog : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void modemPage_data();
    void modemPage();
    void simulatedModem_data();
    void simulatedModem();
    void okUnderTheLock();
    void refusedCallbackKeepsDialogOpen();
    void signallingStoredEvenAfterCancel();
    void pageShowsThreeSwitches();
    void timeControlOnRebuildsTheTree();

private:
    // Tells three states apart: empty when the dialog has no lock row yet, "T" while it is held,
    // "F" after its release.
    QString lockState()
    {
        const QStringList rows = m_db->rows(QStringLiteral("select dlglocked from tbllckdialog where dialogname = 'Parameter'"));
        return rows.isEmpty() ? QString() : rows.first();
    }

    // Shared by all tests of the run, unlike the database and the scripted boxes, which init()
    // makes anew.
    QTemporaryDir m_iniDir;
    std::unique_ptr<ScopedTestDatabase> m_db;
    std::unique_ptr<ScopedScriptedUi> m_ui;
};

void TestParameterDialog::init()
{
    SetCommandLine({QStringLiteral("INIDIR=") + m_iniDir.path()});
    m_db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::BaseSchema);
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
    m_ui = std::make_unique<ScopedScriptedUi>();
}

void TestParameterDialog::cleanup()
{
    // Reverse order of init(): the scripted boxes go before the database, and the command line is
    // reset last.
    m_ui.reset();
    m_db.reset();
    ResetCommandLine();
}

void TestParameterDialog::modemPage_data()
{
    QTest::addColumn<bool>("network");
    QTest::addColumn<int>("devices");
    QTest::addColumn<bool>("modemShown");
    // The modem group needs both conditions, networking on and at least one device; the other two
    // rows each take one of them away.
    QTest::newRow("networking with a modem") << true << 2 << true;
    QTest::newRow("networking without modem") << true << 0 << false;
    QTest::newRow("no networking, modems exist") << false << 2 << false;
}

void TestParameterDialog::modemPage()
{
    QFETCH(bool, network);
    QFETCH(int, devices);
    QFETCH(bool, modemShown);
    SetDefaultBool(QStringLiteral("Networkallowed"), network);
    QList<TLineDevCaps> caps;
    // The id is derived from the same text as the name, so two devices get the names /dev/ttyUSB0
    // and /dev/ttyUSB1 and matching ids.
    for (int i = 0; i < devices; ++i) {
        TLineDevCaps c;
        c.PermanentLineId = TTapi::PermanentLineId(QStringLiteral("/dev/ttyUSB%1").arg(i));
        c.LineName = QStringLiteral("/dev/ttyUSB%1").arg(i);
        caps << c;
    }
    Tfparameterdlg dlg;
    dlg.Open(caps);
    // The picture is named after the data row and is only there to look at; no check depends on
    // it.
    dlg.grab().save(QStringLiteral(TAV_BINARY_DIR "/parameterdlg-%1.png").arg(QString::fromUtf8(QTest::currentDataTag())));
    // The dialog is never shown, so isVisible() would be false for every child. isHidden() tells
    // whether the control itself was hidden.
    QCOMPARE(dlg.GbModem->isHidden(), !modemShown);
    QCOMPARE(dlg.GbCallback->isHidden(), !modemShown);
    QCOMPARE(dlg.LblNoModem->isHidden(), modemShown);
    QCOMPARE(dlg.CbSerial->isHidden(), network);
    QVERIFY(!dlg.BtnModemOptions->isEnabled());

    // The chosen device is stored only while its group is shown.
    dlg.CbModem->setCurrentIndex(devices - 1);
    QVERIFY(dlg.Logic().Accept(dlg.Edited()).close);
    const TParameterValues stored = LoadParameters();
    // caps.last() is evaluated only when a modem is expected, so the row with an empty list never
    // reaches it.
    QCOMPARE(stored.modemPort, modemShown ? int(caps.last().PermanentLineId) : -1);
    QCOMPARE(stored.modemName, modemShown ? caps.last().LineName : QString());
}

// A modem simulator's terminal named in TAV_MODEMS is offered with networking on, stored as the
// chosen modem, and not offered with networking off.
void TestParameterDialog::simulatedModem_data()
{
    QTest::addColumn<bool>("network");
    QTest::newRow("networking") << true;
    QTest::newRow("no networking") << false;
}

void TestParameterDialog::simulatedModem()
{
    QFETCH(bool, network);
    tavtest::ModemSimProcess modem;
    QVERIFY(modem.start(m_iniDir.path() + QStringLiteral("/no-line")));
    // The variable is changed only around the query, so the simulator is the one device named in
    // it and later tests find the former value.
    const QByteArray before = qgetenv("TAV_MODEMS");
    qputenv("TAV_MODEMS", modem.device().toLocal8Bit());
    const QList<TLineDevCaps> caps = InstalledModems();
    qputenv("TAV_MODEMS", before);
    // Has to hold before caps[0] is read below.
    QCOMPARE(caps.size(), 1);
    QCOMPARE(caps[0].LineName, modem.device());

    SetDefaultBool(QStringLiteral("Networkallowed"), network);
    Tfparameterdlg dlg;
    dlg.Open(caps);
    QCOMPARE(dlg.GbModem->isHidden(), !network);
    QCOMPARE(dlg.LblNoModem->isHidden(), network);
    // The text is checked in both rows, although the label is hidden while networking is on.
    QCOMPARE(dlg.LblNoModem->text(), QStringLiteral("Kein Modem installiert."));
    // The device is selected only with networking on; without it the stored port has to be -1 and
    // the name empty.
    if (network) {
        QCOMPARE(dlg.CbModem->count(), 1);
        QCOMPARE(dlg.CbModem->itemText(0), modem.device());
        dlg.CbModem->setCurrentIndex(0);
    }
    QVERIFY(dlg.Logic().Accept(dlg.Edited()).close);
    const TParameterValues stored = LoadParameters();
    QCOMPARE(stored.modemPort, network ? int(caps[0].PermanentLineId) : -1);
    QCOMPARE(stored.modemName, network ? modem.device() : QString());
}

void TestParameterDialog::okUnderTheLock()
{
    QString lockedWhileOpen;
    // The lambda may use the locals by reference, because ShowParameterDialog returns only after
    // the dialog has closed.
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<Tfparameterdlg*>(QApplication::activeModalWidget());
        QVERIFY(dlg);
        // Read while the dialog is still open; after the return the lock is already released.
        lockedWhileOpen = lockState();
        // Time control is off in a fresh database, so this is a real change and the reason why a
        // rebuild is reported.
        dlg->CbTimeControl->setChecked(true);
        dlg->OKPanel->OKButton()->click();
    });
    bool rebuild = false;
    QVERIFY(ShowParameterDialog(&rebuild));
    QCOMPARE(lockedWhileOpen, QStringLiteral("T"));
    QCOMPARE(lockState(), QStringLiteral("F"));
    QVERIFY(rebuild);
    QVERIFY(GetDefaultBool(QStringLiteral("TimeControl"), false));

    // Held elsewhere: not opened.
    QVERIFY(LockDialog(QStringLiteral("Parameter")));
    // Drops the messages of the first call, so the single warning counted below belongs to the
    // refused one.
    m_ui->clear();
    QVERIFY(!ShowParameterDialog());
    QCOMPARE(m_ui->texts(QStringLiteral("warning")).size(), 1);
}

void TestParameterDialog::refusedCallbackKeepsDialogOpen()
{
    bool stayedOpen = false;
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<Tfparameterdlg*>(QApplication::activeModalWidget());
        QVERIFY(dlg);
        dlg->CbCallback->setChecked(true);
        dlg->EdCallbackNumber->setText(QStringLiteral("0711 12"));
        // A second change beside the refused number: it shows that nothing at all is stored when
        // OK is refused.
        dlg->SpRetry->setValue(9);
        dlg->OKPanel->OKButton()->click();
        // Read between the two clicks. Cancel has to follow, or the modal loop would not end and
        // the test would hang.
        stayedOpen = dlg->isVisible();
        dlg->OKPanel->CancelButton()->click();
    });
    QVERIFY(!ShowParameterDialog());
    QVERIFY(stayedOpen);
    // 3 is the fallback for a value that was never stored; a stored 9 would be returned instead.
    QCOMPARE(GetDefaultInt(QStringLiteral("RetryCount"), 3), 3);
    QCOMPARE(lockState(), QStringLiteral("F"));
}

void TestParameterDialog::signallingStoredEvenAfterCancel()
{
    QTemporaryDir program;
    // Points the program folder to a temporary one. It is set back right after the dialog closes,
    // before the comparisons, so that a failing one does not leave it in place.
    SetSpecialFolder(SpecialFolder::Program, program.path());
    QVERIFY(QDir(program.path()).mkpath(QStringLiteral("signal")));
    // The files stay empty, as only their names count: the part between the brackets is what the
    // dialog offers.
    for (const char* name : {"cmd[standard].cfg", "cmd[laut].cfg"}) {
        QFile f(program.filePath(QStringLiteral("signal/") + QString::fromLatin1(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // One row in tblzel, so that the changed signalling has something to leave a to-do entry for.
    m_db->exec(QStringLiteral("insert into tblzel (zelid) values ('Z1')"));
    // The answer is queued before the dialog opens, since the question comes up during the
    // blocking call.
    m_ui->pushAnswer(true);
    QStringList offered;
    QString shown;
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<Tfparameterdlg*>(QApplication::activeModalWidget());
        QVERIFY(dlg);
        for (int i = 0; i < dlg->CbSignal->count(); ++i)
            offered << dlg->CbSignal->itemText(i);
        dlg->CbSignal->setCurrentText(QStringLiteral("laut"));
        // Read back, to make sure that the choice was really taken before Cancel is pressed.
        shown = dlg->CbSignal->currentText();
        dlg->OKPanel->CancelButton()->click();
    });
    QVERIFY(!ShowParameterDialog());
    SetSpecialFolder(SpecialFolder::Program, QString());
    // The files were created with "standard" first, so this order shows that the list is sorted by
    // name.
    QCOMPARE(offered, QStringList({QStringLiteral("laut"), QStringLiteral("standard")}));
    QCOMPARE(shown, QStringLiteral("laut"));
    QCOMPARE(m_ui->texts(QStringLiteral("question")).size(), 1);
    // Although the dialog was cancelled, the choice is stored, as a path with a backslash and the
    // full file name around the short name.
    QCOMPARE(GetDefault(QStringLiteral("Signal"), QString()), QStringLiteral("signal\\cmd[laut].cfg"));
    QCOMPARE(m_db->rows(QStringLiteral("select zelid, actionfield from tbltodo")), QStringList{QStringLiteral("Z1|10")});
}

void TestParameterDialog::pageShowsThreeSwitches()
{
    SetDefaultBool(QStringLiteral("TimeControl"), true);
    SetDefaultBool(QStringLiteral("Networkallowed"), false);
    TfParameterInfo page;
    page.Activate();
    QCOMPARE(page.LblTimeControl->text(), BoolToJaNein(true));
    QCOMPARE(page.LblNetwork->text(), BoolToJaNein(false));
    // This switch was not set here, so the page shows the value of a fresh database.
    QCOMPARE(page.LblArea->text(), BoolToJaNein(false));
    QCOMPARE(page.EditRight(), QStringLiteral("Anlagenverwaltung"));
    QCOMPARE(page.HelpContext, 202);
}

void TestParameterDialog::timeControlOnRebuildsTheTree()
{
    // Order matters: schema, database place, user rights and the logged-in user have to be ready
    // before the main window is built from the registered navigation.
    QVERIFY(UpgradeDatabase());
    ClientDatabase->DataDir = m_db->dir();
    ClientDatabase->DatabaseName = m_db->fileName();
    CreateUserRights();
    QVERIFY(UserRights->SetCurrentUser(AdminUserName));
    SetDefaultBool(QStringLiteral("AutoBck"), false);
    RegisterConfigurationNavigation();
    {
        // The inner block destroys the window before the handlers, pages and user rights it works
        // with are cleared below.
        Tftavik w;
        w.show();
        // While time control is off, the tree has no entry 11; it may appear only through the
        // change made below.
        QVERIFY(!w.TreeView1->ItemOf(11));
        w.TreeView1->setCurrentItem(w.TreeView1->ItemOf(5));
        auto* page = qobject_cast<TfParameterInfo*>(w.CurrentPage());
        QVERIFY(page);
        QCOMPARE(page->LblTimeControl->text(), BoolToJaNein(false));
        // Queued before the click, because the click on the edit button does not return until the
        // dialog is closed.
        QTimer::singleShot(0, [] {
            auto* dlg = qobject_cast<Tfparameterdlg*>(QApplication::activeModalWidget());
            QVERIFY(dlg);
            dlg->CbTimeControl->setChecked(true);
            dlg->OKPanel->OKButton()->click();
        });
        page->EditButton()->click();
        // The page shows the new value as soon as the click returns; it is read now, because the
        // rebuild may replace the page.
        QCOMPARE(page->LblTimeControl->text(), BoolToJaNein(true));
        // The tree is rebuilt later from the event loop, so the check is repeated until the entry
        // appears or the time runs out.
        QTRY_VERIFY(w.TreeView1->ItemOf(11));
        QCOMPARE(w.TreeView1->ItemOf(11)->text(0), QStringLiteral("Zeitsteuerung"));
        // After the rebuild another page is current, so the page pointer from above must not be
        // used any more.
        QVERIFY(!qobject_cast<TfParameterInfo*>(w.CurrentPage()));
        w.close();
    }
    ClearNavigationHandlers();
    ClearNavigationPages();
    FreeUserRights();
}

QTEST_MAIN(TestParameterDialog)
#include "tst_parameterdlg.moc"
