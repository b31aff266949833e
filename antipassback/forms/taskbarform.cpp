/*
 * Keeps an icon with a menu in the notification area and runs the collector behind it. The
 * constructor sets up icons, menu and tray icon first and creates the collector last, because the
 * collector is handed this form and reports through ShowIndication and Terminate. A failed start,
 * "Beenden" and a change of database all end the program through Terminate.
 */
#include "antipassback/forms/taskbarform.h"

#include "antipassback/passrec.h"
#include "foundation/database.h"
#include "foundation/forms/aboutbox.h"
#include "foundation/forms/fdbchoose.h"
#include "foundation/translate.h"

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

namespace tav {

namespace {
const char* const kIconFiles[3] = {"ionpass.ico", "ioffpass.ico", "ierrpass.ico"};
} // namespace

TFTaskBar::TFTaskBar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("FTaskBar"));
    setWindowTitle(TrayTipStart);
    setWindowFlag(Qt::Tool);
    setGeometry(1, 1, 0, 0);
    for (int i = 0; i < 3; ++i)
        m_icons[i] = QIcon(QDir::current().filePath(QLatin1String(kIconFiles[i])));
    m_iniFile = TrayIniFile();

    m_menu = new QMenu(this);
    m_menu->addAction(TranslateText(QStringLiteral("Mandant wählen")), this, &TFTaskBar::ChooseDatabaseClick);
    QAction* database = m_menu->addAction(ClientDatabase ? ClientDatabase->ConnectionString() : QString());
    database->setEnabled(false);
    m_menu->addAction(TranslateText(QStringLiteral("Über")), this, &TFTaskBar::AboutClick);
    m_quit = m_menu->addAction(TranslateText(QStringLiteral("Beenden")), this, &TFTaskBar::QuitClick);

    m_tray = new QSystemTrayIcon(m_icons[int(TrayIconKind::Normal)], this);
    m_tray->setToolTip(TrayTipStart);
    m_tray->setContextMenu(m_menu);
    m_tray->show();

    m_output = std::make_unique<TDeviceAlarmOutput>();
    m_collector = std::make_unique<TTavPassCollector>(*this, *m_output, QCoreApplication::applicationDirPath());
    m_started = m_collector->Start();
    if (!m_started)
        Terminate();
}

// The collector goes first, while the tray icon and m_output it was handed still exist.
TFTaskBar::~TFTaskBar()
{
    m_collector.reset();
    m_tray->hide();
}

void TFTaskBar::ShowIndication(TrayIconKind icon, const QString& tip)
{
    m_tray->setIcon(m_icons[int(icon)]);
    m_tray->setToolTip(tip);
}

// Terminate can run inside the constructor, before exec(), where a direct quit() would have no
// effect. The zero timer fires only once the event loop runs.
void TFTaskBar::Terminate()
{
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
}

QString TFTaskBar::Tip() const
{
    return m_tray->toolTip();
}

void TFTaskBar::ChooseDatabaseClick()
{
    // A cancelled choice leaves the ini file alone, and the program ends only if the new database
    // could be remembered.
    QString server, dir, name;
    if (ChooseDatabase(server, dir, name) && RememberTrayDatabase(m_iniFile, server, dir, name))
        Terminate();
}

void TFTaskBar::AboutClick()
{
    ShowAboutDialog();
}

void TFTaskBar::QuitClick()
{
    m_quit->setText(TranslateText(QStringLiteral("wird beendet")));
    m_tray->setToolTip(TrayTipEnding);
    Terminate();
}

} // namespace tav
