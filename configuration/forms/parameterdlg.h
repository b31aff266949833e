#pragma once
// The system parameters dialog and the parameter page. The dialog collects the switches and
// hands every rule to TParameterLogic; the page shows three of the switches.
#include "configuration/parameterlogic.h"
#include "foundation/forms/formbases.h"
#include "foundation/forms/infopage.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QTabWidget;

namespace tav {

class TOKPanel;
class TSCheckBox;
class TSGroupBox;
class TSHeader;
class TSLabel;
class TStdBtn;

class Tfparameterdlg : public TDlgForm {
    Q_OBJECT
public:
    explicit Tfparameterdlg(QWidget* parent = nullptr);
    // Translates the tab captions and reads the settings into the controls; devices are the
    // telephony devices found.
    void Open(const QList<TLineDevCaps>& devices);

    TParameterLogic& Logic() { return m_logic; }
    bool RebuildTree() const { return m_rebuild; }
    // The values as the controls hold them.
    TParameterValues Edited() const;

    QTabWidget* PageControl;
    // "Grundkonfiguration"
    TSCheckBox* CbNetwork;
    TSLabel* LblSerial;
    QComboBox* CbSerial;
    TSCheckBox* CbTimeControl;
    TSCheckBox* CbArea;
    TStdBtn* BtnNewPassword;
    // "DFÜ"
    TSGroupBox* GbModem;
    QComboBox* CbModem;
    TStdBtn* BtnModemOptions;
    TSGroupBox* GbCallback;
    TSCheckBox* CbCallback;
    TSLabel* LblCallbackNumber;
    QLineEdit* EdCallbackNumber;
    TSHeader* LblNoModem;
    // "Optionen"
    QSpinBox* SpRetry;
    TSCheckBox* CbAutoDel;
    QSpinBox* SpAutoDel;
    TSCheckBox* CbAutoDel1;
    QSpinBox* SpAutoDel1;
    TSCheckBox* CbBackup;
    TSGroupBox* GbSignal;
    QComboBox* CbSignal;
    // "Mehrfachzuordnung"
    TSCheckBox* CbMulti;
    TOKPanel* OKPanel;

private:
    void setChecked(TSCheckBox* box, bool checked);
    void showModemGroups();
    bool okClicked(); // true when the dialog may close

    TParameterLogic m_logic;
    QList<TModemChoice> m_modems;
    bool m_filling = false;
    bool m_rebuild = false;
};

// Takes the dialog lock "Parameter", shows the dialog modally and releases the lock. True on
// OK; rebuildTree tells whether the navigation must be rebuilt.
bool ShowParameterDialog(bool* rebuildTree = nullptr);

// The parameter page: time control, networking and areas as "Ja"/"Nein"; "Bearbeiten.." opens
// the dialog, refreshes the page and has the main window rebuild its tree when due.
class TfParameterInfo : public TInfoPage {
    Q_OBJECT
public:
    explicit TfParameterInfo(QWidget* parent = nullptr);
    void Activate();

    QLabel* LblTimeControl;
    QLabel* LblNetwork;
    QLabel* LblArea;
};

} // namespace tav
