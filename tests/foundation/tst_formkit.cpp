// The form kit on screen (offscreen): forms keep their geometry in the program ini, buttons
// follow the rights handler, the OK panel keeps a dialog open while its check fails, date edits
// take and refuse the right texts, controls translate themselves once, and the main window
// hosts its pages.
#include "foundation/cmdline.h"
#include "foundation/formgeometry.h"
#include "foundation/forms/dateedits.h"
#include "foundation/forms/formbases.h"
#include "foundation/forms/kitcontrols.h"
#include "foundation/forms/lbox.h"
#include "foundation/forms/okpanel.h"
#include "foundation/forms/scrollrange.h"
#include "foundation/messages.h"
#include "foundation/platform/cp1252.h"
#include "foundation/platform/inifile.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/registry.h"
#include "foundation/platform/uiservices.h"
#include "foundation/rightshandler.h"
#include "foundation/translate.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QScrollBar>
#include <QSizeGrip>
#include <QSet>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QTest>
#include <memory>

using namespace tav;

namespace {
// Grants exactly the names in the set. Tests change the set between evaluations to see when a
// button asks again.
class TestRights : public IRightsProvider {
public:
    QSet<QString> granted;
    bool HasRight(const QString& name) const override { return granted.contains(name); }
};

// A dialog as the programs build them: a name edit checked on OK.
class TfTestDlg : public TDlgForm {
public:
    // The size and position set here are the designed ones that the geometry rules start from when
    // nothing is stored.
    explicit TfTestDlg(QWidget* parent = nullptr) : TDlgForm(parent)
    {
        // The object name is the section under which the geometry is stored in the ini.
        setObjectName("FTestDlg");
        setWindowTitle("Person");
        resize(400, 300);
        // An odd position, so that a centred dialog cannot be confused with one left where it was
        // designed.
        move(3, 4);
        name = new QLineEdit(this);
        name->setObjectName("EditName");
        panel = new TOKPanel(this);
        panel->setObjectName("OKPanel");
        // Runs before the close query and leaves the result of the check in m_ok for it.
        panel->ClickOK = [this](QObject*) {
            m_ok = !name->text().isEmpty();
            if (!m_ok)
                ShowWarning("Bitte einen Namen eingeben");
        };
        // Refuses to close only when the dialog was accepted and the check failed. With an empty
        // name OK gives Accepted and m_ok false, so the dialog stays; Cancel gets through whatever
        // m_ok says.
        OnCloseQuery = [this] { return ModalResult() != QDialog::Accepted || m_ok; };
    }
    QLineEdit* name;
    TOKPanel* panel;

private:
    // Starts false, so accepting without a passed check is refused.
    bool m_ok = false;
};

// Designed 300 x 200 with no position of its own; centerFormAlwaysCentred stores a wider and lower
// size for it.
class TfCentered : public TCenterForm {
public:
    TfCentered()
    {
        setObjectName("FCentered");
        resize(300, 200);
    }
};

QSize screenSize() { return QGuiApplication::primaryScreen()->geometry().size(); }
} // namespace

// Each test works in its own temporary folder, which holds the ini, the registry files and the
// language files. The kit reads its paths, rights provider, translator and clock from global
// settings, so init points them at that folder and cleanup takes them back. The tests then build
// small forms from kit controls, drive them by showing, resizing, clicking and typing, and check
// the widgets or the ini afterwards.
class TestFormKit : public QObject {
    Q_OBJECT
private slots:
    // QTest runs init and cleanup around each test function, and around each row of dateEdits too.
    void init();
    void cleanup();

    void dialogStoresAndRestoresGeometry();
    void centerFormAlwaysCentred();
    void unwritableIniWarns();
    void stdBtnFollowsRights();
    void pageReevaluatesRightsOnShow();
    void okPanelKeepsDialogOpenOnFailedCheck();
    void okPanelButtons();
    void smallerThanDesignedScrolls();
    void dateEdits_data();
    void dateEdits();
    void controlsTranslateOnce();
    void mainFormHostsPages();
    void overviewInfoBox();

private:
    void writeFile(const QString& name, const QByteArray& content);
    std::unique_ptr<QTemporaryDir> m_dir;
    // The global rights provider points at this member while a test uses it, so cleanup has to
    // unset it.
    TestRights m_rights;
};

// A QVERIFY that fails here leaves only this helper: the test is marked as failed but runs on. The
// file is closed when f goes out of scope, so it is complete on return.
void TestFormKit::writeFile(const QString& name, const QByteArray& content)
{
    QFile f(m_dir->filePath(name));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

void TestFormKit::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // The base name of this path becomes the ini name, Ini/TavConfigPro.ini, which
    // dialogStoresAndRestoresGeometry checks.
    SetProgramFilePath(m_dir->filePath("TavConfigPro"));
    SetRegistryFolders(m_dir->filePath("reg"), m_dir->filePath("reg"));
    // Forms keep their geometry in the program's ini in the ini folder.
    SetCommandLine({"INIDIR=" + m_dir->filePath("Ini")});
    ResetTranslator();
    m_rights.granted.clear();
}

// Also runs after a failed check has left a test early, so global settings are undone here and not
// at the end of the tests.
void TestFormKit::cleanup()
{
    SetRightsProvider(nullptr);
    ResetTranslator();
    SetFormGeometryIniFile(QString());
    ResetCommandLine();
    SetRegistryFolders(QString(), QString());
    SetProgramFilePath(QString());
    SetClock({});
    // Last, once no setting points into the folder any more.
    m_dir.reset();
}

void TestFormKit::dialogStoresAndRestoresGeometry()
{
    const QSize screen = screenSize();
    {
        // The block ends the dialog's life; its geometry is in the ini once it has been destroyed.
        TfTestDlg dlg;
        dlg.show();
        // Never saved: designed size, centred on the primary screen.
        QCOMPARE(dlg.size(), QSize(400, 300));
        QCOMPARE(dlg.pos(), QPoint((screen.width() - 400) / 2, (screen.height() - 300) / 2));
        // Changed after showing, so the ini must receive these values and not the ones the dialog
        // opened with.
        dlg.resize(350, 250);
        dlg.move(20, 30);
    }
    QCOMPARE(FormGeometryIniFile(), m_dir->filePath("Ini/TavConfigPro.ini"));
    TIniFile ini(FormGeometryIniFile());
    // The default of -1 makes a missing key fail the comparison.
    QCOMPARE(ini.readInteger("FTestDlg", "Width", -1), 350);
    QCOMPARE(ini.readInteger("FTestDlg", "Height", -1), 250);
    QCOMPARE(ini.readInteger("FTestDlg", "Left", -1), 20);
    QCOMPARE(ini.readInteger("FTestDlg", "Top", -1), 30);

    // A second object with the same object name finds the section written by the first.
    TfTestDlg again;
    again.show();
    QCOMPARE(again.size(), QSize(350, 250));
    QCOMPARE(again.pos(), QPoint(20, 30));
}

void TestFormKit::centerFormAlwaysCentred()
{
    const QSize screen = screenSize();
    // The test writes the ini before any form has done so, so the folder has to be made here.
    QVERIFY(QDir().mkpath(m_dir->filePath("Ini")));
    TIniFile ini(FormGeometryIniFile());
    ini.writeInteger("FCentered", "Width", 900); // wider than designed
    // Lower than the designed 200, so it is kept, while the width of 900 is cut to the designed
    // 300: the form opens at 300 x 150.
    ini.writeInteger("FCentered", "Height", 150);
    ini.writeInteger("FCentered", "Left", 5);
    ini.writeInteger("FCentered", "Top", 6);
    QVERIFY(ini.updateFile());
    {
        TfCentered f;
        f.show();
        QCOMPARE(f.size(), QSize(300, 150));
        QCOMPARE(f.pos(), QPoint((screen.width() - 300) / 2, (screen.height() - 150) / 2));
    }
    // Read again after f is gone: the centred position and the cut width have replaced the stored
    // 5 and 900.
    TIniFile after(FormGeometryIniFile());
    QCOMPARE(after.readInteger("FCentered", "Left", -1), (screen.width() - 300) / 2); // still written
    QCOMPARE(after.readInteger("FCentered", "Width", -1), 300);
}

void TestFormKit::unwritableIniWarns()
{
    // Declared outside the block, so it is still there to record a warning raised while the dialog
    // is destroyed.
    ScopedScriptedUi ui;
    QVERIFY(QDir(m_dir->path()).mkpath("Blocked.ini"));
    // Overrides the path from init with a folder, which cannot be written as a file.
    SetFormGeometryIniFile(m_dir->filePath("Blocked.ini"));
    {
        TfTestDlg dlg;
        dlg.show();
        QVERIFY(dlg.isVisible()); // the form opens regardless
    }
    const QStringList warnings = ui.texts("warning");
    // One warning for the whole life of the dialog: reading the geometry on opening must not add
    // another.
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.first().startsWith("Fehler beim Schreiben der Fenstergrösse!"), qPrintable(warnings.first()));
}

void TestFormKit::stdBtnFollowsRights()
{
    SetRightsProvider(&m_rights);
    m_rights.granted = {"Personen"};
    QWidget form;
    auto* allowed = new TChangeBtn(&form);
    allowed->EvaluateRights = RightHandler("Personen");
    auto* denied = new TEraseBtn(&form);
    denied->EvaluateRights = RightHandler("Benutzer");
    // Loading enables a button that has no handler, even if it was designed disabled.
    auto* plain = new TCreateBtn(&form);
    plain->setEnabled(false); // designed disabled, no handler
    std::uint8_t seenRights = 0;
    QObject* seenSender = nullptr;
    auto* custom = new TStdBtn("Drucken", &form);
    custom->Rights = 7;
    // The handler receives the button itself and the value of its Rights field, and its result
    // becomes the enabled state.
    custom->EvaluateRights = [&](QObject* sender, std::uint8_t rights) {
        seenSender = sender;
        seenRights = rights;
        return false;
    };
    // The form is a plain QWidget, which does not load kit controls by itself, so the test does
    // it.
    LoadKitControls(&form);
    QVERIFY(allowed->isEnabled());
    QVERIFY(!denied->isEnabled());
    QVERIFY(plain->isEnabled());
    QVERIFY(!custom->isEnabled());
    QCOMPARE(seenSender, custom);
    QCOMPARE(seenRights, std::uint8_t(7));
    QCOMPARE(allowed->text(), QString("Bearbeiten.."));
    QCOMPARE(denied->text(), QString("Löschen"));
    QCOMPARE(allowed->sizeHint(), QSize(90, 25));

    // Without a rights provider every right is granted.
    SetRightsProvider(nullptr);
    auto* later = new TEraseBtn(&form);
    later->EvaluateRights = RightHandler("Benutzer");
    // This button was added after the form was loaded, so it is loaded on its own.
    later->Loaded();
    QVERIFY(later->isEnabled());
}

void TestFormKit::pageReevaluatesRightsOnShow()
{
    SetRightsProvider(&m_rights);
    TClientForm page;
    auto* btn = new TChangeBtn(&page);
    btn->EvaluateRights = RightHandler("Personen");
    auto* free = new TStdBtn("Hilfe", &page);
    QList<QObject*> shows;
    page.OnShow = [&](QObject* sender) { shows << sender; };
    page.show();
    // init has emptied the granted set, so the first show disables the button.
    QVERIFY(!btn->isEnabled());
    // Disabled after the first show, to tell evaluating again apart from enabling everything: the
    // second show may touch only buttons with a handler.
    free->setEnabled(false);
    page.hide();
    m_rights.granted = {"Personen"};
    page.show();
    QVERIFY(btn->isEnabled());
    QVERIFY(!free->isEnabled()); // a button without handler keeps its state
    QCOMPARE(shows.size(), 2);
    // OnShow runs once per show and gets the page itself as sender.
    QCOMPARE(shows.first(), &page);
}

void TestFormKit::okPanelKeepsDialogOpenOnFailedCheck()
{
    ScopedScriptedUi ui;
    TfTestDlg dlg;
    dlg.show();
    // The name is still empty: ClickOK warns and sets m_ok to false, and OnCloseQuery then refuses
    // the close.
    QTest::mouseClick(dlg.panel->OKButton(), Qt::LeftButton);
    QVERIFY(dlg.isVisible());
    QCOMPARE(ui.texts("warning"), QStringList{"Bitte einen Namen eingeben"});

    // The same dialog must be able to close after a refused attempt.
    dlg.name->setText("Meier");
    QTest::mouseClick(dlg.panel->OKButton(), Qt::LeftButton);
    QVERIFY(!dlg.isVisible());
    QCOMPARE(dlg.result(), int(QDialog::Accepted));

    // Cancel closes without the check.
    TfTestDlg other;
    other.show();
    // The name is empty here too, but the result is not Accepted, so the close query lets it
    // through.
    QTest::mouseClick(other.panel->CancelButton(), Qt::LeftButton);
    QVERIFY(!other.isVisible());
    QCOMPARE(other.result(), int(QDialog::Rejected));
}

void TestFormKit::okPanelButtons()
{
    QWidget parent;
    parent.resize(500, 300);
    auto* panel = new TOKPanel(&parent);
    int ok = 0, ko = 0;
    QObject* sender = nullptr;
    panel->ClickOK = [&](QObject* s) {
        ++ok;
        sender = s;
    };
    panel->ClickKO = [&](QObject*) { ++ko; };
    parent.show();
    // The panel placed itself along the bottom edge over the full width; the test sets no geometry
    // for it.
    QCOMPARE(panel->geometry(), QRect(0, 300 - panel->height(), 500, panel->height()));
    // Buttons are 90 wide with gaps of 10, counted from the right: 500 - 10 - 90 = 400 for OK,
    // then 400 - 10 - 90 = 300 for Cancel.
    QCOMPARE(panel->OKButton()->geometry(), QRect(400, 10, 90, 25));
    QCOMPARE(panel->CancelButton()->geometry(), QRect(300, 10, 90, 25));
    panel->SetEnableOK(false);
    QVERIFY(!panel->OKButton()->isEnabled());
    QVERIFY(panel->CancelButton()->isEnabled());
    parent.resize(700, 300); // both buttons follow the right edge
    QCOMPARE(panel->OKButton()->geometry(), QRect(600, 10, 90, 25));
    QCOMPARE(panel->CancelButton()->geometry(), QRect(500, 10, 90, 25));
    QTest::mouseClick(panel->OKButton(), Qt::LeftButton); // disabled: nothing happens
    QCOMPARE(ok, 0);
    panel->SetEnableOK(true);
    QTest::mouseClick(panel->OKButton(), Qt::LeftButton);
    QTest::mouseClick(panel->CancelButton(), Qt::LeftButton);
    QCOMPARE(ok, 1);
    QCOMPARE(ko, 1);
    // The sender is the button that was clicked, not the panel.
    QCOMPARE(sender, panel->OKButton());
}

void TestFormKit::smallerThanDesignedScrolls()
{
    TDlgForm dlg;
    dlg.setObjectName("FScroll");
    dlg.resize(400, 300);
    auto* edit = new QLineEdit(&dlg);
    edit->setGeometry(300, 200, 80, 22);
    auto* list = new TLbox(&dlg);
    list->setGeometry(10, 40, 200, 100);
    // With several columns the list gets a header, a separate widget above it that has to scroll
    // along.
    list->SetMultiCol(true);
    auto* panel = new TOKPanel(&dlg);
    // The height is taken from the panel, so the checks below do not depend on its value.
    const int ph = panel->height();
    dlg.show();
    QVERIFY(list->Header());
    TScrollRange* range = TScrollRange::Of(&dlg);
    QVERIFY(range);
    // The range is the size the dialog was designed with; scrolling starts when the window gets
    // smaller than that.
    QCOMPARE(range->Range(), QSize(400, 300));
    // A bar may not exist until it is needed, so both a null pointer and a hidden bar are
    // accepted.
    QVERIFY(!range->HorzScrollBar() || range->HorzScrollBar()->isHidden()); // designed size: no bars
    QCOMPARE(panel->geometry(), QRect(0, 300 - ph, 400, ph));

    dlg.resize(250, 200);
    QScrollBar* horz = range->HorzScrollBar();
    QScrollBar* vert = range->VertScrollBar();
    QVERIFY(horz && horz->isVisible());
    QVERIFY(vert && vert->isVisible());
    // Each bar takes its thickness from the visible area of the other direction. With a thickness
    // of 16, for example, 234 x 184 remain, and the maxima are 400 - 234 = 166 and 300 - 184 =
    // 116.
    const int extent = horz->height();
    QCOMPARE(horz->maximum(), 400 - (250 - extent));
    QCOMPARE(vert->maximum(), 300 - (200 - extent));
    // The OK panel keeps to the bottom of the designed area until it is scrolled into sight.
    QCOMPARE(panel->geometry(), QRect(0, 300 - ph, 400, ph));
    horz->setValue(horz->maximum());
    vert->setValue(vert->maximum());
    // Scrolling moves the child widgets themselves, so their positions are the designed ones less
    // the scroll values.
    QCOMPARE(edit->pos(), QPoint(300 - horz->maximum(), 200 - vert->maximum()));
    QCOMPARE(list->pos(), QPoint(10 - horz->maximum(), 40 - vert->maximum()));
    // QRect::bottom() is the last row inside the rectangle, hence the + 1 to reach the list's top
    // edge.
    QCOMPARE(list->Header()->geometry().bottom() + 1, list->y()); // the header goes with its list
    // Scrolled fully down, the panel's top is 300 - ph - (300 - (200 - extent)) = 200 - extent -
    // ph, so it ends right above the horizontal bar.
    QCOMPARE(panel->geometry(), QRect(-horz->maximum(), 200 - extent - ph, 400, ph));
    QVERIFY(horz->geometry().top() >= panel->geometry().bottom()); // the bar leaves the buttons free
    auto* grip = dlg.findChild<QSizeGrip*>();
    QVERIFY(grip);
    // The window is 250 x 200, and bottomRight() names the last pixel inside it.
    QCOMPARE(grip->geometry().bottomRight(), QPoint(249, 199)); // the size grip stays in its corner

    // Large again: the bars go and every control is back in place.
    dlg.resize(400, 300);
    // The bars were at their maximum when the window grew; they are hidden, not deleted, and the
    // offset has to return to 0.
    QVERIFY(horz->isHidden());
    QVERIFY(vert->isHidden());
    QCOMPARE(edit->pos(), QPoint(300, 200));
    QCOMPARE(list->Header()->geometry().bottom() + 1, 40);
    QCOMPARE(panel->geometry(), QRect(0, 300 - ph, 400, ph));

    // A dialog placed by a layout gets no bars.
    TDlgForm laidOut;
    laidOut.resize(300, 200);
    auto* layout = new QVBoxLayout(&laidOut);
    layout->addWidget(new QLineEdit(&laidOut));
    laidOut.show();
    laidOut.resize(120, 60);
    // The range object exists here as well, but the layout shrinks the controls, so there is
    // nothing to scroll.
    const TScrollRange* none = TScrollRange::Of(&laidOut);
    QVERIFY(none);
    QVERIFY(!none->HorzScrollBar() || none->HorzScrollBar()->isHidden());
    QVERIFY(!none->VertScrollBar() || none->VertScrollBar()->isHidden());
}

void TestFormKit::dateEdits_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QDateTime>("value");
    // Refused date texts give the current day at midnight.
    const QDateTime today(QDate(2024, 6, 15), QTime(0, 0));
    QTest::newRow("date") << "date" << "070324" << true << QDateTime(QDate(2024, 3, 7), QTime(0, 0));
    QTest::newRow("31.02.24") << "date" << "310224" << false << today;
    QTest::newRow("29.02.24") << "date" << "290224" << true << QDateTime(QDate(2024, 2, 29), QTime(0, 0));
    // The two-digit year 99 is read as 2099; the long edit below takes all four digits, so there
    // 1999 can be entered.
    QTest::newRow("01.01.99 is 2099") << "date" << "010199" << true << QDateTime(QDate(2099, 1, 1), QTime(0, 0));
    QTest::newRow("long 01.01.1999") << "long" << "01011999" << true << QDateTime(QDate(1999, 1, 1), QTime(0, 0));
    // A time without a date sits on 30.12.1899, day zero of Delphi's TDateTime. Refused times give
    // 0:00 on that day, not the current time.
    QTest::newRow("time 23:59") << "time" << "2359" << true << QDateTime(QDate(1899, 12, 30), QTime(23, 59));
    QTest::newRow("time 25:00") << "time" << "2500" << false << QDateTime(QDate(1899, 12, 30), QTime(0, 0));
    QTest::newRow("time 12:61") << "time" << "1261" << false << QDateTime(QDate(1899, 12, 30), QTime(0, 0));
}

void TestFormKit::dateEdits()
{
    QFETCH(QString, kind);
    QFETCH(QString, typed);
    QFETCH(bool, valid);
    QFETCH(QDateTime, value);
    // A fixed clock with a time of day, so the test also sees that the value for a refused date
    // drops the 9:41.
    SetClock([] { return QDateTime(QDate(2024, 6, 15), QTime(9, 41)); });
    // A default-constructed QLocale is a copy of the current default, kept to put it back.
    const QLocale saved;
    // The masks are expected in German order, day before month, whatever the machine is set to.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    std::unique_ptr<TDateEdit> edit;
    if (kind == "date")
        edit = std::make_unique<TDateEdit>();
    else if (kind == "long")
        edit = std::make_unique<TLongDateEdit>();
    else
        edit = std::make_unique<TTimeEdit>();
    edit->Loaded();
    // Put back before the first check, because a failing QCOMPARE returns at once and would leave
    // the German locale to later tests. The mask stays as Loaded() set it.
    QLocale::setDefault(saved);
    // In a Qt input mask 9 requires a digit and 0 allows one to be missing; the backslash makes
    // the colon a literal character.
    const QMap<QString, QString> masks{{"date", "90.90.00"}, {"long", "90.90.0000"}, {"time", "00\\:00"}};
    // Qt appends the blank character to the mask after a semicolon; only the part before it is
    // compared.
    QCOMPARE(edit->inputMask().section(';', 0, 0), masks.value(kind));
    edit->show();
    edit->setFocus();
    edit->setCursorPosition(0);
    QTest::keyClicks(edit.get(), typed); // the mask skips its literal characters
    QCOMPARE(edit->IsValid(), valid);
    // Both sides are wall clock values in UTC, so the local time zone and its old offsets for 1899
    // do not matter.
    QCOMPARE(edit->GetValue().toWallClock(), QDateTime(value.date(), value.time(), Qt::UTC));
    if (valid) {
        // Emptied first, so that the value read back can only come from SetValue.
        edit->clear();
        edit->SetValue(TDateTime::fromWallClock(value));
        QCOMPARE(edit->GetValue().toWallClock(), QDateTime(value.date(), value.time(), Qt::UTC));
    }
}

void TestFormKit::controlsTranslateOnce()
{
    // The language is found in steps: sys.ini names the registry key, InstLanguage in that key
    // selects the language, and the texts come from Trans.EN.
    writeFile("sys.ini", "[System]\n$LanguageKey=Software\\Firma\\Zutritt\n");
    {
        TRegistry reg(RegistryRoot::LocalMachine);
        QVERIFY(reg.openKey("Software\\Firma\\Zutritt", true));
        QVERIFY(reg.writeInteger("InstLanguage", 1033));
    }
    // "Name EN" and "New" are themselves entries with the translation "twice", so a control
    // translated a second time shows it.
    writeFile("Trans.EN", ToCp1252("Alles markieren;Select all\r\nPerson;Person EN\r\nName;Name EN\r\n"
                                   "Neu;New\r\nKnoten;Node\r\nUnterknoten;Subnode\r\nName EN;twice\r\n"
                                   "Datei;File\r\nBeenden;Exit\r\nNew;twice\r\n"));
    // init reset the translator before these files existed; this makes it start again with them in
    // place.
    ResetTranslator();

    TDefaultForm form;
    form.setWindowTitle("Person");
    auto* label = new TSLabel("Name", &form);
    auto* check = new TSCheckBox("Name", &form);
    auto* group = new TSRadioGroup("Person", &form);
    group->SetItems({"Neu", "Name"});
    auto* header = new TSHeader("Person", &form);
    auto* create = new TCreateBtn(&form);
    auto* popup = new TSPopUpMenu(&form);
    QMenu* sub = popup->addMenu("Alles markieren");
    sub->addAction("Alles markieren");
    popup->addAction("Neu");
    auto* menu = new TSMenu(&form);
    QMenu* file = menu->addMenu("Datei");
    file->addAction("Beenden");
    auto* tree = new TSTreeView(&form);
    auto* node = new QTreeWidgetItem(tree, QStringList{"Knoten"});
    new QTreeWidgetItem(node, QStringList{"Unterknoten"});
    // Becomes top-level item 1; its translation "Name EN" has an entry of its own, which exposes a
    // second run of TranslateNodes.
    tree->addTopLevelItem(new QTreeWidgetItem(QStringList{"Name"}));

    // The form is not shown in this test, so its loading step is called directly.
    form.FinishCreate();
    QCOMPARE(form.windowTitle(), QString("Person EN"));
    QCOMPARE(label->text(), QString("Name EN")); // not "twice": translated once
    QCOMPARE(check->text(), QString("Name EN"));
    QCOMPARE(group->title(), QString("Person EN"));
    QCOMPARE(group->Items(), (QStringList{"New", "Name EN"}));
    QCOMPARE(header->text(), QString("Person EN"));
    QCOMPARE(header->font().bold(), true);
    QCOMPARE(header->font().pointSize(), 12);
    QCOMPARE(create->text(), QString("New")); // its own caption: from the German text, once
    QCOMPARE(popup->actions().at(0)->text(), QString("Select all"));
    QCOMPARE(sub->actions().at(0)->text(), QString("Alles markieren")); // sub-items stay
    QCOMPARE(popup->actions().at(1)->text(), QString("New"));
    QCOMPARE(file->title(), QString("File"));
    QCOMPARE(file->actions().at(0)->text(), QString("Exit")); // main menus translate all levels

    // Tree nodes are translated by TranslateNodes, once.
    QCOMPARE(node->text(0), QString("Knoten"));
    tree->TranslateNodes();
    QCOMPARE(node->text(0), QString("Node"));
    QCOMPARE(node->child(0)->text(0), QString("Subnode"));
    QCOMPARE(tree->topLevelItem(1)->text(0), QString("Name EN"));
    // A second run would turn "Name EN" into "twice".
    tree->TranslateNodes();
    QCOMPARE(tree->topLevelItem(1)->text(0), QString("Name EN"));

    // Loading again changes nothing.
    LoadKitControls(&form);
    QCOMPARE(label->text(), QString("Name EN"));
}

void TestFormKit::mainFormHostsPages()
{
    TMainForm main;
    main.setObjectName("FMain");
    main.resize(800, 600);
    auto* central = new QWidget(&main);
    main.setCentralWidget(central);
    int moveRuns = 0;
    main.AfterMove = [&](QObject*) { ++moveRuns; }; // replaced when the form is loaded
    main.show();
    main.activateWindow();
    // Focus and activation checks need an active window, and activation arrives through the event
    // loop.
    QVERIFY(QTest::qWaitForWindowActive(&main));

    // Created without a parent: ShowPage moves it into the central widget, which from then on
    // deletes it as its child.
    auto* page = new TClientForm;
    page->setObjectName("FPage");
    page->HelpContext = 0;
    QList<QObject*> refreshes;
    int activations = 0;
    // Set before ShowPage, because showing the page already refreshes and activates it.
    page->refreshdisplay = [&](QObject* s) { refreshes << s; };
    page->OnActivate = [&](QObject*) { ++activations; };
    main.ShowPage(page);
    QCOMPARE(page->parentWidget(), central);
    QCOMPARE(page->HostForm(), &main);
    // The page leaves 190 free on the left and 5 on each other side: 190 + 5 = 195 off the width,
    // 5 + 5 = 10 off the height.
    QCOMPARE(page->geometry(), QRect(190, 5, central->width() - 195, central->height() - 10));
    // The page's help context of 0 counts as none, so the main window gets 9999.
    QCOMPARE(main.HelpContext, 9999);
    QCOMPARE(refreshes, QList<QObject*>{&main});
    QCOMPARE(activations, 1);

    // Moving the main window re-places the page and refreshes it.
    main.move(main.x() + 15, main.y() + 10);
    // The move event may arrive later, so this waits for the second refresh.
    QTRY_COMPARE(refreshes.size(), 2);
    // Still 0 after a real move: loading the form put its own handler in place of the one set
    // above.
    QCOMPARE(moveRuns, 0);

    // Esc in a hosted page gives the focus to the main window.
    auto* edit = new QLineEdit(page);
    // A child added to a page that is already visible stays hidden until it is shown itself.
    edit->show();
    edit->setFocus();
    QCOMPARE(QApplication::focusWidget(), edit);
    QTest::keyClick(edit, Qt::Key_Escape);
    QCOMPARE(QApplication::focusWidget(), &main);

    // In a page that is not hosted Esc does nothing.
    TClientForm loose;
    auto* looseEdit = new QLineEdit(&loose);
    loose.show();
    loose.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&loose));
    looseEdit->setFocus();
    QTest::keyClick(looseEdit, Qt::Key_Escape);
    QCOMPARE(QApplication::focusWidget(), looseEdit);
    main.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&main));

    // A page with a help context passes it on; no page gives 9999.
    auto* second = new TClientForm;
    second->HelpContext = 42;
    main.ShowPage(second);
    QCOMPARE(main.HelpContext, 42);
    // The replaced page is hidden but not deleted, so the pointer can still be used here.
    QVERIFY(!page->isVisible());
    main.ShowPage(nullptr);
    QCOMPARE(main.HelpContext, 9999);
    main.resize(820, 600); // no page: nothing to re-place
    // The count has stayed at 2 since the move: the first page is not refreshed once it has been
    // replaced.
    QCOMPARE(refreshes.size(), 2);
}

void TestFormKit::overviewInfoBox()
{
    TOverViewForm page;
    page.resize(600, 400);
    page.SetHeadline("Personen");
    page.SetText1("Zeile eins");
    page.SetText2(QString()); // an empty text still makes the line
    // Empty captions leave out their rows. Only the third has a text, so InfoValue(2) exists and
    // InfoValue(0) does not: the index follows the caption's place, not the rows shown.
    page.AddInfoBox("Info", QString(), QString(), "Anzahl");
    page.show();
    QVERIFY(page.InfoValue(2));
    QVERIFY(!page.InfoValue(0));
    QCOMPARE(page.InfoValue(2)->y(), 25);
    QCOMPARE(page.InfoBox()->height(), 65);
    QCOMPARE(page.InfoBox()->width(), 300);
    // The numbers are the left edge and the width; false aligns the value to the right. Its top of
    // 25 does not change.
    page.SetInfoValue3("17", 200, 50, false);
    QCOMPARE(page.InfoValue(2)->geometry(), QRect(200, 25, 50, 13));
    QVERIFY(page.InfoValue(2)->alignment() & Qt::AlignRight);
    page.SetInfoValue1("x", 1, 1, true); // no such row: left alone
    // No "header" picture in the working folder: the headline starts at 40.
    QCOMPARE(page.Headline()->pos(), QPoint(20, 40));
    // Text lines are 15 apart, and the empty second one still takes its place at 90, so the info
    // box starts at 115.
    QCOMPARE(page.TextLine(0)->pos(), QPoint(40, 75));
    QCOMPARE(page.TextLine(1)->pos(), QPoint(40, 90));
    QCOMPARE(page.InfoBox()->pos(), QPoint(40, 115));

    // Shown smaller than designed, the page scrolls; its background fills the whole range.
    page.resize(300, 200);
    QScrollBar* vert = TScrollRange::Of(&page)->VertScrollBar();
    QVERIFY(vert && vert->isVisible());
    vert->setValue(vert->maximum());
    QCOMPARE(page.Background()->geometry(), QRect(0, -vert->maximum(), 600, 400));
    // The box is measured in page coordinates, whichever widget is its parent, so the scroll
    // offset shows up in the result.
    QCOMPARE(page.InfoBox()->mapTo(&page, QPoint(0, 0)), QPoint(40, 115 - vert->maximum()));
}

// Widgets need a full QApplication, which this macro creates before running the tests.
QTEST_MAIN(TestFormKit)
#include "tst_formkit.moc"
