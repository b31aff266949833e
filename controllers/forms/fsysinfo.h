#pragma once
// The dialogs of the device-API services: network cards ("Netzwerkkarten", "Netzwerkkarten
// ändern"), the COM port choice, the driver files and the system-information window. The rules
// live in controllers/sysinfo.h.
#include "controllers/sysinfo.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QTreeWidget;

namespace tav {

// "Netzwerkkarten <server>": one row per card, the first selected.
class Tfadapter : public QDialog {
    Q_OBJECT
public:
    Tfadapter(const QString& server, const QList<TAdapterRow>& rows, QWidget* parent = nullptr);
    QTreeWidget* List() const { return m_list; }
    int SelectedRow() const;

private:
    QTreeWidget* m_list;
};

// "Netzwerkkarten ändern": the stored card of every comm server.
class Tfadapterchange : public QDialog {
    Q_OBJECT
public:
    explicit Tfadapterchange(QWidget* parent = nullptr);
    QTreeWidget* List() const { return m_list; }
    void ChangeSelected(); // "Ändern"

private:
    void fill();
    TAdapterChange m_change;
    QTreeWidget* m_list;
};
void ShowAdapterChangeDialog();

// "Com-Port".
class TFPort : public QDialog {
    Q_OBJECT
public:
    TFPort(const QStringList& ports, QWidget* parent = nullptr);
    QComboBox* Box() const { return m_box; }

private:
    QComboBox* m_box;
};

// "Treiber Auswahl".
class tfdrv : public QDialog {
    Q_OBJECT
public:
    explicit tfdrv(QWidget* parent = nullptr);
    QLineEdit* Field(int line) const { return m_fields[line]; } // 0 = firmware
    QCheckBox* Extended() const { return m_extended; }
    TDriverFiles Files() const;
    void Browse(int line);

public slots:
    void accept() override;

private:
    std::array<QLineEdit*, 5> m_fields{};
    QCheckBox* m_extended;
};

// "Systeminfo".
class Tfsysinfo : public QDialog {
    Q_OBJECT
public:
    explicit Tfsysinfo(ISysInfoSource& source, QWidget* parent = nullptr);
    QTreeWidget* Tree() const { return m_tree; }

private:
    QTreeWidget* m_tree;
};
void ShowSystemInfo();

// Makes the card, port and driver choices of controllers/sysinfo.h use these dialogs.
void InstallSysInfoDialogs();

} // namespace tav
