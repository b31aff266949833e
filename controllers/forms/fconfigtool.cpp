/*
 * Runs the modal dialogs around controller configuration and turns their outcome into plain
 * results for logic that has no widgets. RunConfigToolDialog shows a wait window that prepares a
 * TConfigToolRun once it is up and then polls it by timer until the run asks to close. The
 * creation dialog yields a mode from 1 to 3; modes 2 and 3 each have a tree dialog that yields a
 * folder. Creation and tree dialogs hold OK back through OnCloseQuery until the input is usable,
 * and leave the caller's variables untouched on cancel. InstallConfigToolForms connects the wait
 * and the administration menu to that logic.
 */
#include "controllers/forms/fconfigtool.h"

#include "controllers/gateadmin.h"
#include "foundation/cmdline.h"
#include "foundation/filehelpers.h"
#include "foundation/forms/kitcontrols.h"
#include "foundation/forms/okpanel.h"
#include "foundation/messages.h"
#include "foundation/platform/paths.h"
#include "foundation/translate.h"

#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextBrowser>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace tav {

// --- the tool's wait --------------------------------------------------------------------------

TFStartConf::TFStartConf(TConfigToolRun& run, QWidget* parent) : QDialog(parent), m_run(run)
{
    setObjectName(QStringLiteral("FStartConf"));
    setWindowTitle(TranslateText(QStringLiteral("Konfiguration")));
    auto* layout = new QVBoxLayout(this);
    auto* header = new TSHeader(QStringLiteral("Konfigurationsprogramm läuft..."), this);
    header->setObjectName(QStringLiteral("SHeader"));
    layout->addWidget(header);
    m_cancel = new QPushButton(TranslateText(QStringLiteral("Abbrechen")), this);
    m_cancel->setObjectName(QStringLiteral("BtnCancel"));
    m_cancel->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton)); // as in the OK panels
    // Off until a Tick answers Wait and asks the run whether cancelling is possible, so no click
    // reaches m_run.Cancel before Prepare has run.
    m_cancel->setEnabled(false);
    layout->addSpacing(12);
    layout->addWidget(m_cancel, 0, Qt::AlignRight);
    setMinimumWidth(380);
    m_timer = new QTimer(this);
    m_timer->setInterval(ConfigToolTickInterval());
    connect(m_timer, &QTimer::timeout, this, &TFStartConf::Tick);
    // A refused Cancel leaves the window open, and the ticks go on until the run itself asks to
    // close.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_run.Cancel())
            reject();
    });
}

// A window can get more than one show event, for example after being hidden. m_prepared limits the
// preparation and the start of the timer to the first one.
void TFStartConf::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    if (m_prepared)
        return;
    // Set here and not in the deferred call, so a second show event arriving before that call
    // cannot queue another Prepare.
    m_prepared = true;
    // Prepared once the window is up; the hourglass stays until the tool runs.
    QTimer::singleShot(0, this, [this] {
        // Prepare comes before the timer starts, so the timer's ticks meet only a prepared run.
        // Override cursors form a stack: two pushes need two restores, hence the loop instead of a
        // single restore.
        m_run.Prepare();
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
        m_timer->start();
    });
}

// Asks the run for its state at each timer interval. The cancel button is refreshed only on Wait,
// since the other two results end the dialog.
void TFStartConf::Tick()
{
    switch (m_run.Tick()) {
    case TConfigToolRun::TickResult::Wait:
        m_cancel->setEnabled(m_run.CancelEnabled());
        break;
    case TConfigToolRun::TickResult::CloseOk:
        // Stopped before the dialog closes, so no further tick reaches a run that has already
        // reported its end.
        m_timer->stop();
        accept();
        break;
    case TConfigToolRun::TickResult::CloseCancel:
        m_timer->stop();
        reject();
        break;
    }
}

// The result of exec is ignored: the return value comes from Finish alone, which is called after
// the inner block has destroyed the window and its timer.
int RunConfigToolDialog(TConfigToolRun& run)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    {
        TFStartConf dlg(run);
        dlg.exec();
    }
    // If the window closes before its deferred step has run, the wait cursor set above is still
    // active; the loop removes it and any other left on the stack.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    return run.Finish();
}

// --- "Neue Steuerung" -------------------------------------------------------------------------

TFGateCreate::TFGateCreate(bool replace, QWidget* parent) : TSizeForm(parent)
{
    setObjectName(QStringLiteral("FGateCreate"));
    setWindowTitle(replace ? TranslateText(QStringLiteral("Ersetze Steuerung")) : QStringLiteral("Neue Steuerung"));
    auto* layout = new QVBoxLayout(this);
    m_nameLabel = new TSLabel(QStringLiteral("Name der Steuerung"), this);
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("EName"));
    layout->addWidget(m_nameLabel);
    layout->addWidget(m_name);
    auto* group = new QGroupBox(this);
    group->setObjectName(QStringLiteral("GBoxMode"));
    auto* groupLayout = new QVBoxLayout(group);
    const char* options[][2] = {
        {"Steuerung neu konfigurieren", "Wählen Sie diese Option, um eine Steuerung komplett neu zu konfigurieren."},
        {"Kopieren einer fertig eingerichteten Steuerung",
         "Wählen Sie diese Option, um eine bereits eingreichtete Steuerung aus einer beliebigen Firma zu kopieren. Die "
         "Steuerung sollte Ihren Anforderungen zu grossen Teilen entprechen."},
        {"Eine vorgefertigte Musterkonfiguration übernehmen", "Wählen Sie diese Option, um eine Musterkonfiguration zu kopieren."}};
    const char* names[] = {"RBtnNew", "RBtnCopy", "RBtnSample"};
    // Row i of both tables and m_modes[i] belong together, and Mode reports i + 1. The third row,
    // RBtnSample, is therefore mode 3, the value of CreateSample; reordering the rows changes what
    // a choice means.
    for (int i = 0; i < 3; ++i) {
        auto* radio = new TSRadioButton(QString::fromUtf8(options[i][0]), group);
        radio->setObjectName(QLatin1String(names[i]));
        auto* text = new TSLabel(QString::fromUtf8(options[i][1]), group);
        text->setWordWrap(true);
        text->setIndent(20);
        groupLayout->addWidget(radio);
        groupLayout->addWidget(text);
        m_modes[size_t(i)] = radio;
    }
    m_modes[0]->setChecked(true);
    layout->addWidget(group);
    m_ok = new TOKPanel(this);
    m_ok->setObjectName(QStringLiteral("OKPanel"));
    layout->addWidget(m_ok);
    if (replace) {
        // The name test passes; only the way of the configuration is asked.
        m_name->setText(QStringLiteral("OK"));
        m_name->hide();
        m_nameLabel->hide();
    }
    // Only an accepted close is tested, so Cancel works with any input. Mode 1 with a name that
    // IsValidControllerName refuses gives false here.
    OnCloseQuery = [this] { return ModalResult() != QDialog::Accepted || (Mode() != 0 && IsValidControllerName(m_name->text())); };
    resize(460, replace ? 330 : 360);
}

// Gives the 1-based position of the checked button, or 0 if none is checked, which the close query
// treats as no choice.
int TFGateCreate::Mode() const
{
    for (int i = 0; i < 3; ++i)
        if (m_modes[size_t(i)]->isChecked())
            return i + 1;
    return 0;
}

// Values outside 1 to 3 are ignored and the present choice stays. SetMode(2) checks m_modes[1];
// the buttons share the group box as parent, so the one checked before is released.
void TFGateCreate::SetMode(int mode)
{
    if (mode >= 1 && mode <= 3)
        m_modes[size_t(mode - 1)]->setChecked(true);
}

namespace {

// Shared by the new and the replace dialog. name and mode are written only after OK; on false the
// caller must not use them.
bool runCreate(bool replace, QString& name, int& mode)
{
    TFGateCreate dlg(replace);
    // The close query keeps the dialog open until a mode is checked and the name passes.
    if (dlg.exec() != QDialog::Accepted)
        return false;
    name = dlg.NameEdit()->text();
    mode = dlg.Mode();
    return true;
}

// A tree dialog of the template choices; Choose gives the folder for the selected node.
bool chooseFromTree(const QString& caption, const TTemplateNodes& nodes, bool browser,
                    const std::function<QString(int)>& choose, QString& folder)
{
    TDlgForm dlg;
    dlg.setObjectName(browser ? QStringLiteral("fzeltemplate") : QStringLiteral("fsearch"));
    dlg.setWindowTitle(caption);
    if (browser)
        dlg.setWindowFlag(Qt::WindowStaysOnTopHint);
    auto* layout = new QVBoxLayout(&dlg);
    auto* row = new QHBoxLayout;
    auto* tree = new TSTreeView(&dlg);
    tree->setObjectName(QStringLiteral("TreeView1"));
    tree->setHeaderHidden(true);
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QList<QTreeWidgetItem*> items;
    for (int i = 0; i < nodes.size(); ++i) {
        // A parent is looked up among the items already built, so a node must come after its
        // parent in the list. With parents -1, 0, 0 the first node becomes a root and the next two
        // its children; a parent index pointing forward would be out of range.
        auto* item = nodes.at(i).parent < 0 ? new QTreeWidgetItem(tree) : new QTreeWidgetItem(items.at(nodes.at(i).parent));
        item->setText(0, nodes.at(i).text);
        // The index ties the item back to its entry in nodes; the preview and the close query both
        // find the node through it.
        item->setData(0, Qt::UserRole, i);
        items.append(item);
    }
    tree->expandAll();
    row->addWidget(tree);
    QTextBrowser* page = nullptr;
    if (browser) {
        page = new QTextBrowser(&dlg);
        page->setObjectName(QStringLiteral("WebBrowser1"));
        page->setMinimumWidth(360);
        row->addWidget(page);
        // nodes is captured by reference, so the caller's list must live until the dialog has
        // ended. The item is null when the tree has no current node any more.
        QObject::connect(tree, &QTreeWidget::currentItemChanged, page, [page, &nodes](QTreeWidgetItem* item) {
            if (!item)
                return;
            // Only the node's own text goes into the path, not its parents': a node "Basis" loads
            // Basis/template.html below SampleRoot.
            const QString html =
                JoinPath(SampleRoot(), nodes.at(item->data(0, Qt::UserRole).toInt()).text + QStringLiteral("/template.html"));
            page->setSource(QUrl::fromLocalFile(html));
        });
    }
    layout->addLayout(row);
    auto* ok = new TOKPanel(&dlg);
    ok->setObjectName(QStringLiteral("OKPanel"));
    layout->addWidget(ok);
    dlg.resize(browser ? 720 : 420, 420);
    QString chosen;
    // The folder is resolved while the dialog is still open. An empty answer from choose refuses
    // the close, so the user can pick another node or cancel.
    dlg.OnCloseQuery = [&] {
        if (dlg.ModalResult() != QDialog::Accepted)
            return true;
        const QTreeWidgetItem* item = tree->currentItem();
        // With no current node choose receives -1, so it has to accept an index that matches no
        // entry.
        chosen = choose(item ? item->data(0, Qt::UserRole).toInt() : -1);
        return !chosen.isEmpty();
    };
    if (dlg.exec() != QDialog::Accepted || chosen.isEmpty())
        return false;
    folder = chosen;
    return true;
}

} // namespace

bool NewControllerDialog(QString& name, int& mode) { return runCreate(false, name, mode); }

bool ReplaceControllerDialog(int& mode)
{
    // In replace mode the name field holds only its filler "OK", so the returned name is dropped
    // and the caller goes on with the controller it already has.
    QString name;
    return runCreate(true, name, mode);
}

bool ChooseCopySource(QString& folder)
{
    const TTemplateNodes nodes = BuildCopySourceTree(GetTemplateDir());
    return chooseFromTree(TranslateText(QStringLiteral("Auswahl Vorlage")), nodes, false,
                          [&nodes](int index) { return CopySourceForNode(nodes, index); }, folder);
}

bool ChooseTemplate(QString& folder)
{
    const TTemplateNodes nodes = BuildSampleTree(SampleRoot());
    if (!chooseFromTree(TranslateText(QStringLiteral("Mustersteuerung")), nodes, true,
                        [&nodes](int index) { return SampleForNode(nodes, index); }, folder))
        return false;
    // The chosen sample is joined to the current folder here, while ChooseCopySource hands its
    // result on as it is. This happens only after OK, so a cancelled choice leaves folder as it
    // was.
    folder = JoinPath(GetCurrentFolderNoSlash(), folder);
    return true;
}

// --- the administration menu --------------------------------------------------------------------

TFGateAdmin::TFGateAdmin(const QString& zelId, const QStringList& items, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FGateAdmin"));
    setWindowTitle(TranslateText(QStringLiteral("Administration ")) + zelId);
    auto* layout = new QVBoxLayout(this);
    m_group = new TSRadioGroup(QString(), this);
    m_group->setObjectName(QStringLiteral("RGroupAdmin"));
    m_group->SetItems(items);
    m_group->SetItemIndex(0);
    layout->addWidget(m_group);
    auto* ok = new TOKPanel(this);
    ok->setObjectName(QStringLiteral("OKPanel"));
    layout->addWidget(ok);
    // The height grows by 28 pixels per item: five items give 80 + 140 = 220.
    resize(420, 80 + 28 * int(items.size()));
}

int TFGateAdmin::ItemIndex() const { return m_group->ItemIndex(); }

// The result is the position in items, so the order of that list decides which task a choice
// stands for.
int ShowAdminMenuForm(const QString& zelId, const QStringList& items)
{
    TFGateAdmin dlg(zelId, items);
    return dlg.exec() == QDialog::Accepted ? dlg.ItemIndex() : int(AdminCancelled);
}

void InstallConfigToolForms()
{
    SetConfigToolDialog(RunConfigToolDialog);
    SetAdminMenuDialog(ShowAdminMenuForm);
}

} // namespace tav
