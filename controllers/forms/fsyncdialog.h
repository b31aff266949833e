#pragma once
// The synchronisation dialog "Steuerungsabgleich" and the protocol fetch dialog built on it. The
// rules live in controllers/syncdialog.h.
#include "controllers/syncdialog.h"
#include "foundation/forms/formbases.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTreeWidget;

namespace tav {

class TOKPanel;

class Tftododlg : public TSizeForm {
    Q_OBJECT
public:
    explicit Tftododlg(bool protocolDialog = false, QWidget* parent = nullptr);
    ~Tftododlg() override;
    TSyncDialogLogic& Logic() { return m_logic; }
    QTreeWidget* List() const { return m_list; }
    QComboBox* Choice() const { return m_choose; }
    QCheckBox* ProtocolBox() const { return m_prot; }
    QRadioButton* ViewButton(int item) const { return m_radio[item]; }
    QLabel* Info() const { return m_info; }
    TOKPanel* Panel() const { return m_ok; }
    // The options of the run besides those of the dialog (tests: folder, progress window).
    TSyncOptions runOptions;
    int runUserId = -1;

public slots:
    void accept() override;
    void done(int result) override;

private:
    void refresh();
    void fromControls();
    TSyncDialogLogic m_logic;
    QRadioButton* m_radio[3]{};
    QButtonGroup* m_group;
    QComboBox* m_choose;
    QLabel* m_info;
    QPushButton* m_change;
    QTreeWidget* m_list;
    QGroupBox* m_options;
    QCheckBox* m_sync;
    QCheckBox* m_prot;
    QCheckBox* m_serInit;
    QCheckBox* m_detail;
    TOKPanel* m_ok;
    bool m_updating = false;
    bool m_closed = false;
};

// Both take the dialog lock "Transfer", so only one of them runs in the installation; true when
// closed with OK.
bool ShowSyncDialog();
bool ShowProtocolFetchDialog();

} // namespace tav
