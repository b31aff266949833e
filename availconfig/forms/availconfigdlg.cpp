/*
 * Builds the settings dialog, fills it from the ini file and writes it back on OK. The group page
 * is a tab while the display has a group, and moves in its lists go straight to the TAvailGroup
 * object, which remembers them. The check boxes depend on each other: full screen enables the
 * screen saver box, which enables the fields below it. OK runs accept, which stores the ini file
 * and then reaches done, where the group is saved; any other result passed to done cancels the
 * group's changes.
 */
#include "availconfig/forms/availconfigdlg.h"

#include "foundation/forms/lbox.h"
#include "foundation/forms/listmove.h"
#include "foundation/messages.h"
#include "foundation/platform/inifile.h"
#include "foundation/platform/uiservices.h"
#include "foundation/translate.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace tav {

namespace {

QGroupBox* GroupBox(const char* caption, QWidget* parent)
{
    auto* g = new QGroupBox(TranslateText(caption), parent);
    // The untranslated caption becomes the object name, so a lookup by name does not depend on the
    // language.
    g->setObjectName(QString::fromUtf8(caption));
    return g;
}

// A group holding one check box, placed in the grid.
QCheckBox* CheckGroup(const char* caption, const char* text, QWidget* parent, QGridLayout* grid, int row, int column, int columnSpan = 1)
{
    auto* group = GroupBox(caption, parent);
    auto* layout = new QVBoxLayout(group);
    auto* box = new QCheckBox(TranslateText(text), group);
    layout->addWidget(box);
    grid->addWidget(group, row, column, 1, columnSpan);
    return box;
}

} // namespace

Tfavailconfig::Tfavailconfig(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Tfavailconfig"));
    setWindowTitle(TranslateText("Konfiguration TavAvail"));
    TAvailSettings s;
    s.Read(TIniFile(AvailIniFileName()));
    m_group = std::make_unique<TAvailGroup>(s.GroupId);

    auto* root = new QVBoxLayout(this);
    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("PageControl"));
    root->addWidget(m_pages, 1);

    auto* config = new QWidget(m_pages);
    auto* grid = new QGridLayout(config);
    auto* splash = GroupBox("Bildschrimschoner", config);
    auto* sg = new QGridLayout(splash);
    m_splash = new QCheckBox(TranslateText("Bildschirmschoner anzeigen"), splash);
    m_splashTimeLabel = new QLabel(TranslateText("Anzeigezeit in Sekunden"), splash);
    m_splashTime = new QSpinBox(splash);
    m_splashTime->setRange(1, 120);
    m_head1Label = new QLabel(TranslateText("Titel1"), splash);
    m_head1 = new QLineEdit(splash);
    m_head2Label = new QLabel(TranslateText("Titel2"), splash);
    m_head2 = new QLineEdit(splash);
    m_pictureLabel = new QLabel(TranslateText("Bild laden"), splash);
    m_picture = new QLineEdit(splash);
    m_pictureBtn = new QPushButton(QStringLiteral(".."), splash);
    m_pictureBtn->setFixedWidth(30);
    sg->setColumnStretch(1, 1);
    sg->addWidget(m_splash, 0, 0, 1, 3);
    sg->addWidget(m_splashTimeLabel, 1, 0);
    sg->addWidget(m_splashTime, 1, 1);
    sg->addWidget(m_head1Label, 2, 0);
    sg->addWidget(m_head1, 2, 1, 1, 2);
    sg->addWidget(m_head2Label, 3, 0);
    sg->addWidget(m_head2, 3, 1, 1, 2);
    sg->addWidget(m_pictureLabel, 4, 0);
    sg->addWidget(m_picture, 4, 1);
    sg->addWidget(m_pictureBtn, 4, 2);
    grid->addWidget(splash, 0, 0, 3, 1);
    grid->setColumnStretch(0, 3);
    grid->setColumnStretch(1, 2);
    for (QLineEdit* e : {m_head1, m_head2, m_picture})
        e->setMinimumWidth(160);

    auto* sort = GroupBox("Sortierung", config);
    auto* so = new QVBoxLayout(sort);
    so->addWidget(new QLabel(TranslateText("sortiert nach"), sort));
    m_sort = new QComboBox(sort);
    // These are the same constants AvailSortChoice returns, so the stored sort key always matches
    // one of the entries.
    m_sort->addItems({AvailSortPersId, AvailSortName});
    so->addWidget(m_sort);
    grid->addWidget(sort, 0, 1);

    auto* cols = GroupBox("Anzahl Spalten", config);
    auto* co = new QVBoxLayout(cols);
    m_columns = new QSpinBox(cols);
    // QSpinBox limits what setValue gives it: a stored 12 shows as 8, and OK then writes 8.
    m_columns->setRange(2, 8);
    co->addWidget(m_columns);
    grid->addWidget(cols, 1, 1);

    m_chooseDb = CheckGroup("Datenbank auswählen", "Datenbank beim nächsten Programmstart wählen", config, grid, 2, 1);
    m_fullScreen = CheckGroup("Vollbilddarstellung", "Vollbilddarstellung", config, grid, 3, 0);
    m_grouping = CheckGroup("Gruppierung", "Gruppierung der Personen", config, grid, 3, 1);
    m_autoGo = CheckGroup("Automatisches Ausbuchen", "Automatisches Ausbuchen erlauben", config, grid, 4, 0, 2);
    m_pages->addTab(config, TranslateText("Konfiguration"));

    // The page is a child of the tab widget from the start, so it is deleted with it even while it
    // is not a tab.
    m_groupPage = new QWidget(m_pages);
    auto* gp = new QVBoxLayout(m_groupPage);
    m_listMove = new Tlistmove(m_groupPage);
    m_listMove->setObjectName(QStringLiteral("listmove"));
    m_listMove->SetMultiCol(true);
    m_listMove->AddSourceColumn(TranslateText("Persid"), 70);
    m_listMove->AddSourceColumn(TranslateText("Name"), 150);
    m_listMove->AddDestColumn(TranslateText("Persid"), 70);
    m_listMove->AddDestColumn(TranslateText("Name"), 150);
    gp->addWidget(m_listMove);
    // Column 0 of the item is the person id before the bar, which is all TAvailGroup needs to
    // remember the move.
    m_listMove->Logic().OnAddItem = [this](QString& item) {
        m_group->MoveIn(Tlistmove::GetColumnText(item, 0));
        return true;
    };
    m_listMove->Logic().OnDelItem = [this](QString& item) {
        m_group->MoveOut(Tlistmove::GetColumnText(item, 0));
        return true;
    };

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Cancel)->setText(TranslateText("Abbrechen"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    root->addWidget(buttons);

    // The ini file into the controls.
    m_sort->setCurrentText(s.Sort);
    m_splash->setChecked(s.SplashEnabled);
    m_fullScreen->setChecked(s.FullScreen);
    m_columns->setValue(s.Columns);
    m_splashTime->setValue(s.Splash);
    m_head1->setText(s.Head1);
    m_head2->setText(s.Head2);
    m_autoGo->setChecked(s.AutoGo);
    m_grouping->setChecked(m_group->HasGroup());
    // The signals are connected further down, so filling the controls triggers no handler and the
    // dependent states must be set here once. A stored screen saver without full screen is
    // unticked by this call.
    applyFullScreen();
    if (m_group->HasGroup()) {
        m_pages->addTab(m_groupPage, TranslateText("Gruppe"));
        fillGroupLists();
    } else {
        // Not being a tab, the page would otherwise show as a plain child over the tab widget.
        m_groupPage->hide();
    }

    connect(m_splash, &QCheckBox::toggled, this, [this] { applySplash(); });
    connect(m_fullScreen, &QCheckBox::toggled, this, [this] { applyFullScreen(); });
    // Unlike toggled, clicked is not emitted by setChecked, so groupingClicked can put the box
    // back without being called again.
    connect(m_grouping, &QCheckBox::clicked, this, [this](bool checked) { groupingClicked(checked); });
    connect(m_pictureBtn, &QPushButton::clicked, this, [this] {
        m_picture->setText(Ui().openFileName(TranslateText("Lade Bilder"), QDir::currentPath(), TranslateText("Bitmap Dateien") + QStringLiteral("|*.bmp")));
    });
    resize(600, 460);
}

Tfavailconfig::~Tfavailconfig() = default;

// indexOf gives -1 for a page that is not a tab; true does not mean the page is in front.
bool Tfavailconfig::GroupPageVisible() const { return m_pages->indexOf(m_groupPage) >= 0; }

void Tfavailconfig::applySplash()
{
    const bool on = m_splash->isChecked() && m_splash->isEnabled();
    for (QWidget* w : std::initializer_list<QWidget*>{m_splashTimeLabel, m_splashTime, m_head1Label, m_head1, m_head2Label, m_head2,
                                                      m_pictureLabel, m_picture, m_pictureBtn})
        w->setEnabled(on);
}

void Tfavailconfig::applyFullScreen()
{
    // Unticking is not undone: full screen off and on again leaves the screen saver unticked.
    // applySplash is called explicitly below because setEnabled emits no toggled signal.
    if (!m_fullScreen->isChecked())
        m_splash->setChecked(false);
    m_splash->setEnabled(m_fullScreen->isChecked());
    applySplash();
}

// Fills from the table, so moves not yet saved would vanish from view. Both callers run it while
// none are pending: the constructor, and groupingClicked right after CreateGroup.
void Tfavailconfig::fillGroupLists()
{
    m_listMove->ClearSource();
    m_listMove->ClearDest();
    for (const QString& item : m_group->AssignedItems())
        m_listMove->AddDestItem(item);
    for (const QString& item : m_group->AvailableItems())
        m_listMove->AddSourceItem(item);
}

void Tfavailconfig::groupingClicked(bool checked)
{
    if (checked && !m_group->HasGroup()) {
        try {
            // CreateGroup reads the table and can fail; the box is then unticked again so that it
            // matches HasGroup. No row is written for the new group yet.
            m_group->CreateGroup();
        } catch (const std::exception& e) {
            ShowWarning(QStringLiteral("%"), ExceptionText(e));
            m_grouping->setChecked(false);
            return;
        }
        m_pages->addTab(m_groupPage, TranslateText("Gruppe"));
        fillGroupLists();
    } else if (!checked && m_group->HasGroup()) {
        if (!AskQuestion(QStringLiteral("Wollen Sie die Gruppierung wirklich aufheben?|Alle Einstellungen gehen verloren"))) {
            m_grouping->setChecked(true);
            return;
        }
        try {
            m_group->DeleteGroup();
        } catch (const std::exception& e) {
            ShowWarning(QStringLiteral("%"), ExceptionText(e));
            m_grouping->setChecked(true);
            return;
        }
        // removeTab does not delete the page, so ticking the box again can add the same widget.
        // The group's rows stay until OK saves.
        m_pages->removeTab(m_pages->indexOf(m_groupPage));
    }
}

void Tfavailconfig::accept()
{
    TAvailSettings s;
    s.Sort = m_sort->currentText();
    s.SplashEnabled = m_splash->isChecked();
    s.FullScreen = m_fullScreen->isChecked();
    s.Columns = m_columns->value();
    s.Splash = m_splashTime->value();
    s.Head1 = m_head1->text();
    s.Head2 = m_head2->text();
    s.ChooseDatabase = m_chooseDb->isChecked();
    // Already -1 if the grouping was lifted, or the new number, although the group's rows are
    // written later in done.
    s.GroupId = m_group->GroupId();
    s.AutoGo = m_autoGo->isChecked();
    TIniFile ini(AvailIniFileName());
    s.Write(ini);
    // A failed copy shows its own message and does not keep the dialog open; the same goes for the
    // ini file below.
    CopyAvailPicture(m_picture->text());
    s.WriteGroup(ini);
    if (!ini.updateFile())
        ShowWarning(QStringLiteral("Datei % wurde nicht angelegt"), ini.fileName());
    // QDialog::accept calls the virtual done with Accepted, which saves the group.
    QDialog::accept();
}

void Tfavailconfig::done(int r)
{
    // OK, Cancel and closing the window all arrive here; the flag keeps a second call from ending
    // the group twice.
    if (!m_closed) {
        m_closed = true;
        if (r == QDialog::Accepted)
            m_group->Save();
        else
            m_group->Cancel();
    }
    QDialog::done(r);
}

} // namespace tav
