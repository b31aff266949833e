#pragma once
// TavPass's only window: hidden, it keeps the collector's icon in the notification area with its
// menu ("Mandant wählen", the database, "Über", "Beenden"). The collector does the work.
#include "antipassback/traycollector.h"

#include <QIcon>
#include <QWidget>

#include <memory>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace tav {

class TFTaskBar : public QWidget, public ITrayHost {
    Q_OBJECT
public:
    // Loads the three icons from the current folder, adds the icon and starts the collector;
    // when the start fails the application is asked to end.
    explicit TFTaskBar(QWidget* parent = nullptr);
    ~TFTaskBar() override; // the collector stops, the icon goes

    void ShowIndication(TrayIconKind icon, const QString& tip) override;
    void Terminate() override;

    bool Started() const { return m_started; }
    QSystemTrayIcon* TrayIcon() const { return m_tray; }
    QMenu* PopupMenu() const { return m_menu; }
    QString Tip() const;

public slots:
    void ChooseDatabaseClick();
    void AboutClick();
    void QuitClick();

private:
    QIcon m_icons[3]; // normal, pause, error
    QString m_iniFile;
    QSystemTrayIcon* m_tray = nullptr;
    QMenu* m_menu = nullptr;
    QAction* m_quit = nullptr;
    std::unique_ptr<IAlarmOutput> m_output;
    std::unique_ptr<TTavPassCollector> m_collector;
    bool m_started = false;
};

} // namespace tav
