#pragma once
// The dialogs of controller creation, templates, the tool's wait and the administration menu.
#include "controllers/configtool.h"
#include "foundation/forms/formbases.h"

class QTimer;
class QTreeWidget;
class QTextBrowser;
class QLineEdit;
class QLabel;
class QRadioButton;

namespace tav {

class TOKPanel;
class TSRadioGroup;
class TStdBtn;

// Mode of "Neu" and "Ersetzen".
enum TCreateMode : int { CreateConfigure = 1, CreateCopy = 2, CreateSample = 3 };

// "Konfiguration": drives a run of the tool with its 2500 ms timer.
class TFStartConf : public QDialog {
    Q_OBJECT
public:
    explicit TFStartConf(TConfigToolRun& run, QWidget* parent = nullptr);
    QPushButton* CancelButton() const { return m_cancel; }
    void Tick();

protected:
    void showEvent(QShowEvent* e) override;

private:
    TConfigToolRun& m_run;
    QPushButton* m_cancel;
    QTimer* m_timer;
    bool m_prepared = false;
};
int RunConfigToolDialog(TConfigToolRun& run);

// "Neue Steuerung" / "Ersetze Steuerung".
class TFGateCreate : public TSizeForm {
    Q_OBJECT
public:
    explicit TFGateCreate(bool replace, QWidget* parent = nullptr);
    QLineEdit* NameEdit() const { return m_name; }
    int Mode() const;
    void SetMode(int mode);
    TOKPanel* OkPanel() const { return m_ok; }

private:
    QLineEdit* m_name;
    QLabel* m_nameLabel;
    std::array<QRadioButton*, 3> m_modes{};
    TOKPanel* m_ok;
};
bool NewControllerDialog(QString& name, int& mode);
bool ReplaceControllerDialog(int& mode);

// "Auswahl Vorlage" and "Mustersteuerung".
bool ChooseCopySource(QString& folder);
bool ChooseTemplate(QString& folder);

// "Administration <controller>": the radio group of the items and an OK panel.
class TFGateAdmin : public QDialog {
    Q_OBJECT
public:
    TFGateAdmin(const QString& zelId, const QStringList& items, QWidget* parent = nullptr);
    int ItemIndex() const;

private:
    TSRadioGroup* m_group;
};
// The chosen item or AdminCancelled.
int ShowAdminMenuForm(const QString& zelId, const QStringList& items);

// Installs the dialogs above as the hooks of the widget-free logic.
void InstallConfigToolForms();

} // namespace tav
