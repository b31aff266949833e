#include "controllers/forms/fsysinfo.h"

#include "foundation/filehelpers.h"
#include "foundation/messages.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/tavdatetime.h"
#include "foundation/platform/uiservices.h"
#include "foundation/translate.h"
#include "foundation/datehelpers.h"
#include "foundation/shareddialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tav {

namespace {

QString infoTr(const char* text) { return TranslateText(QString::fromUtf8(text)); }

QPushButton* infoButton(const QString& text, const QString& name, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    return b;
}

QHBoxLayout* okCancel(QDialog* dlg)
{
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* ok = infoButton(infoTr("OK"), QStringLiteral("BtnOK"), dlg);
    auto* cancel = infoButton(infoTr("Abbrechen"), QStringLiteral("BtnCancel"), dlg);
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, dlg, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dlg, &QDialog::reject);
    row->addWidget(ok);
    row->addWidget(cancel);
    return row;
}

// A flat list with the given columns; the last one takes the rest.
QTreeWidget* table(QWidget* parent, const QStringList& captions, const QList<int>& widths)
{
    auto* t = new QTreeWidget(parent);
    t->setRootIsDecorated(false);
    t->setHeaderLabels(captions);
    for (int i = 0; i < widths.size(); ++i)
        t->setColumnWidth(i, widths[i]);
    t->header()->setStretchLastSection(true);
    return t;
}

void addNodes(QTreeWidgetItem* parent, QTreeWidget* tree, const QList<TInfoNode>& nodes)
{
    for (const TInfoNode& node : nodes) {
        auto* item = parent ? new QTreeWidgetItem(parent, QStringList{node.text})
                            : new QTreeWidgetItem(tree, QStringList{node.text});
        addNodes(item, tree, node.children);
    }
}

} // namespace

// ---- network cards -------------------------------------------------------------------------

Tfadapter::Tfadapter(const QString& server, const QList<TAdapterRow>& rows, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("fadapter"));
    setWindowTitle(infoTr("Netzwerkkarten") + QLatin1Char(' ') + server);
    auto* layout = new QVBoxLayout(this);
    m_list = table(this, {infoTr("IP"), infoTr("Maske"), infoTr("Gateway"), infoTr("MAC-Adresse"), infoTr("Name")}, {90, 90, 90, 110});
    m_list->setObjectName(QStringLiteral("LBoxAdapter"));
    for (const TAdapterRow& row : rows)
        new QTreeWidgetItem(m_list, QStringList{row.ip, row.mask, row.gateway, row.mac, row.name});
    if (m_list->topLevelItemCount() > 0)
        m_list->setCurrentItem(m_list->topLevelItem(0));
    layout->addWidget(m_list);
    layout->addLayout(okCancel(this));
    resize(560, 260);
}

int Tfadapter::SelectedRow() const
{
    QTreeWidgetItem* item = m_list->currentItem();
    return item ? m_list->indexOfTopLevelItem(item) : -1;
}

Tfadapterchange::Tfadapterchange(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("fadapterchange"));
    setWindowTitle(infoTr("Netzwerkkarten ändern"));
    auto* layout = new QVBoxLayout(this);
    m_list = table(this, {infoTr("RPC-Server"), infoTr("IP-Adresse"), infoTr("MAC-Adresse")}, {150, 90});
    m_list->setObjectName(QStringLiteral("LBoxAdapter"));
    layout->addWidget(m_list);
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* change = infoButton(infoTr("Ändern"), QStringLiteral("BtnChange"), this);
    auto* close = infoButton(infoTr("Schließen"), QStringLiteral("BtnClose"), this);
    connect(change, &QPushButton::clicked, this, &Tfadapterchange::ChangeSelected);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(change);
    row->addWidget(close);
    layout->addLayout(row);
    m_change.Load();
    fill();
    resize(460, 260);
}

void Tfadapterchange::fill()
{
    const int keep = m_list->currentItem() ? m_list->indexOfTopLevelItem(m_list->currentItem()) : 0;
    m_list->clear();
    for (const TAdapterChange::Row& row : m_change.Rows())
        new QTreeWidgetItem(m_list, QStringList{row.rpcserver, row.adapter, row.macaddr});
    if (m_list->topLevelItemCount() > 0)
        m_list->setCurrentItem(m_list->topLevelItem(qBound(0, keep, m_list->topLevelItemCount() - 1)));
}

void Tfadapterchange::ChangeSelected()
{
    QTreeWidgetItem* item = m_list->currentItem();
    if (item && m_change.Change(m_list->indexOfTopLevelItem(item)))
        fill();
}

void ShowAdapterChangeDialog()
{
    Tfadapterchange dlg;
    dlg.exec();
}

// ---- COM port --------------------------------------------------------------------------------

TFPort::TFPort(const QStringList& ports, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("FPort"));
    setWindowTitle(infoTr("Com-Port"));
    auto* layout = new QVBoxLayout(this);
    m_box = new QComboBox(this);
    m_box->setObjectName(QStringLiteral("CBoxPort"));
    m_box->addItems(ports);
    layout->addWidget(m_box);
    layout->addLayout(okCancel(this));
}

// ---- drivers ---------------------------------------------------------------------------------

tfdrv::tfdrv(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("fdrv"));
    setWindowTitle(infoTr("Treiber Auswahl"));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    for (int line = 1; line <= 5; ++line) {
        const int index = line == 5 ? 0 : line;
        const QString caption =
            index == 0 ? infoTr("Firmware") : infoTr("Treiber Linie") + QLatin1Char(' ') + QString::number(index);
        auto* field = new QLineEdit(this);
        field->setObjectName(QStringLiteral("EDrv%1").arg(index));
        auto* browse = infoButton(QStringLiteral(".."), QStringLiteral("BtnDrv%1").arg(index), this);
        connect(browse, &QPushButton::clicked, this, [this, index]() { Browse(index); });
        grid->addWidget(new QLabel(caption, this), line, 0);
        grid->addWidget(field, line, 1);
        grid->addWidget(browse, line, 2);
        m_fields[index] = field;
    }
    layout->addLayout(grid);
    m_extended = new QCheckBox(infoTr("Erweitert"), this);
    m_extended->setObjectName(QStringLiteral("CBoxExtended"));
    layout->addWidget(m_extended);
    auto showFirmware = [this](bool on) {
        m_fields[0]->setVisible(on);
        findChild<QPushButton*>(QStringLiteral("BtnDrv0"))->setVisible(on);
    };
    connect(m_extended, &QCheckBox::toggled, this, showFirmware);
    showFirmware(false);
    layout->addWidget(new QLabel(infoTr("Hinweis:"), this));
    layout->addWidget(new QLabel(infoTr("Auch wenn Sie an einer Steuerung weniger  als 4 Linien verwenden,"), this));
    layout->addWidget(new QLabel(infoTr("müssen Sie für alle 4 Linien  einen Treiber auswählen."), this));
    layout->addLayout(okCancel(this));
}

TDriverFiles tfdrv::Files() const
{
    TDriverFiles files;
    for (int i = 1; i <= 4; ++i)
        files[i] = m_fields[i]->text();
    if (m_extended->isChecked())
        files[0] = m_fields[0]->text();
    return files;
}

void tfdrv::Browse(int line)
{
    const QString caption = line == 0 ? infoTr("Firmware") : infoTr("Treiber Linie") + QLatin1Char(' ') + QString::number(line);
    const QString file = Ui().openFileName(caption, DriverBrowseFolder(GetCurrentFolderNoSlash()), DriverFilter(line));
    if (!file.isEmpty())
        m_fields[line]->setText(file);
}

void tfdrv::accept()
{
    QString templ, args;
    if (!CheckDriverFiles(Files(), m_extended->isChecked(), templ, args)) {
        ShowInfo(templ, args);
        return;
    }
    QDialog::accept();
}

// ---- system information ----------------------------------------------------------------------

Tfsysinfo::Tfsysinfo(ISysInfoSource& source, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("fsysinfo"));
    setWindowTitle(infoTr("Systeminfo"));
    auto* layout = new QVBoxLayout(this);
    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("tvinfo"));
    m_tree->setHeaderHidden(true);
    layout->addWidget(m_tree);
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* close = infoButton(infoTr("Schließen"), QStringLiteral("BtnClose"), this);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(close);
    layout->addLayout(row);
    resize(560, 420);

    QLabel status(infoTr("Ermittle Systeminformationen"));
    status.setObjectName(QStringLiteral("LStatus"));
    status.show();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QDate stamp = GetFileDateTime(ProgramFilePath()).date();
    const QList<TInfoNode> nodes = BuildSystemInfo(source, GetVersionText(), stamp.toString(DisplayDateFormat()));
    QApplication::restoreOverrideCursor();
    addNodes(nullptr, m_tree, nodes);
    m_tree->expandAll();
}

void ShowSystemInfo()
{
    TApiSysInfoSource source;
    Tfsysinfo dlg(source);
    dlg.exec();
}

void InstallSysInfoDialogs()
{
    SetAdapterDialog([](const QString& server, const QList<TAdapterRow>& rows) {
        Tfadapter dlg(server, rows);
        return dlg.exec() == QDialog::Accepted ? dlg.SelectedRow() : -1;
    });
    SetComPortDialog([](const QStringList& ports, QString& port) {
        TFPort dlg(ports);
        if (dlg.exec() != QDialog::Accepted || dlg.Box()->currentIndex() < 0)
            return false;
        port = dlg.Box()->currentText();
        return true;
    });
    SetDriverDialog([](TDriverFiles& files) {
        tfdrv dlg;
        if (dlg.exec() != QDialog::Accepted)
            return false;
        files = dlg.Files();
        return true;
    });
}

} // namespace tav
