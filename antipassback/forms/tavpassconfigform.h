#pragma once
// TavPassConfig's main form and its two dialogs. They collect input and call TPassEditor.
#include "antipassback/passeditor.h"
#include "foundation/forms/formbases.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTreeWidgetItem;

namespace tav {

class TOKPanel;
class TSTreeView;
class Tpicturemove;

// "Anlegen": name, type and places of a new pass.
class Tfnewpass : public TDlgForm {
    Q_OBJECT
public:
    explicit Tfnewpass(int configurationType, QWidget* parent = nullptr);
    QLineEdit* ename = nullptr;
    QRadioButton* rbPass = nullptr;
    QRadioButton* rbTimed = nullptr;
    QRadioButton* rbCont = nullptr;
    QSpinBox* SpinCont = nullptr;
    QSpinBox* SpinDuration = nullptr;
    TOKPanel* okpanel = nullptr;
    int SelectedType() const;
    bool Check(); // the OK check: a name and a type that can be confirmed

private:
    void typeChanged();
};

// Opens the dialog with the configuration's type; false on Cancel.
bool NewPassDialog(int configurationType, TNewPass& result, QWidget* parent = nullptr);

// "Auswahl Alarmport": controller, output and normal state of a contingent's alarm.
class Tfportdef : public TDlgForm {
    Q_OBJECT
public:
    Tfportdef(TPassEditor& editor, const QString& pass, QWidget* parent = nullptr);
    QComboBox* czel = nullptr;
    QList<QRadioButton*> routputs; // "Ausgänge" in port order
    QComboBox* cstate = nullptr;
    QPushButton* bdelete = nullptr;
    TOKPanel* okpanel = nullptr;
    void Preset(const std::optional<TAlarmChoice>& choice);
    // The results, set only on OK.
    std::optional<TAlarmChoice> Result;
    bool DeleteChosen = false;
    bool Check(); // the OK check

private:
    TPassEditor& m_editor;
    QString m_pass;
};

// Opens the dialog for the pass and stores its result (OK: the new row, "Löschen": none).
void AlarmPortDialog(TPassEditor& editor, const QString& pass, QWidget* parent = nullptr);

class TFTavPassConfig : public TSizeForm {
    Q_OBJECT
public:
    explicit TFTavPassConfig(QWidget* parent = nullptr);
    ~TFTavPassConfig() override;

    TPassEditor& Editor() { return m_editor; }
    QString SelectedPass() const;
    void SelectPass(const QString& pass);
    void NewPass();
    void DeletePass();
    void LineDoubleClicked(QTreeWidgetItem* item);

    // Test seams.
    std::function<bool(int type, TNewPass& result)> AskNewPass;
    std::function<void(const QString& pass)> AskAlarm;
    TPassEditor::OkContext OkSettings;

    QListWidget* Lboxpass = nullptr;
    QPushButton* bnew = nullptr;
    QPushButton* bdelete = nullptr;
    QGroupBox* gcontingent = nullptr;
    QCheckBox* cbstartvalues = nullptr;
    QPushButton* balarm = nullptr;
    QSpinBox* editgesamt = nullptr;
    QSpinBox* editbelegt = nullptr;
    QLabel* lgesamt = nullptr;
    QLabel* lbelegt = nullptr;
    QLineEdit* epwd = nullptr;
    TSTreeView* treeline = nullptr;
    Tpicturemove* listmoveperson = nullptr;
    QLabel* lInfo = nullptr;
    QLabel* lblinfo = nullptr;
    TOKPanel* okpanel = nullptr;

private:
    void showType();
    void fillPasses(const QString& select);
    void passSelected();
    void showContingent();
    void fillTree();
    void fillPersons();
    bool closeQuery();
    TPassEditor m_editor;
    QString m_pass;
    bool m_okClicked = false;
};

} // namespace tav
