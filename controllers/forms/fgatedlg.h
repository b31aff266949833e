#pragma once
// The controller editor "Steuerungen" and the info page of the main window. The rules live in
// controllers/gateeditor.h, controllers/configtool.h and controllers/gateadmin.h.
#include "controllers/gateeditor.h"
#include "foundation/forms/formbases.h"
#include "foundation/forms/infopage.h"

#include <memory>

class QLabel;
class QTreeWidget;
class QGroupBox;

namespace tav {

class TSTreeView;
class TSCheckBox;
class TLbox;
class TOKPanel;
class TStdBtn;

// Fills a tree from the node list; each item keeps its node index (Qt::UserRole) and the node's
// images (Qt::UserRole + 1 and + 2). The texts cannot be edited.
void FillControllerTree(QTreeWidget* tree, const TControllerNodes& nodes);

class TfgateDlg : public TDlgForm {
    Q_OBJECT
public:
    explicit TfgateDlg(QWidget* parent = nullptr);
    ~TfgateDlg() override;

    TGateEditor& Editor() { return *m_editor; }
    TSTreeView* Tree() const { return m_tree; }
    TSCheckBox* Come() const { return m_come; }
    TSCheckBox* Go() const { return m_go; }
    TStdBtn* AdminButton() const { return m_admin; }
    TOKPanel* OkPanel() const { return m_ok; }
    QLabel* InfoField(int index) const { return m_info[size_t(index)]; }

    void Rebuild();
    // Selects the first node whose text is Text and whose number is Number.
    bool SelectNode(const QString& text, int number);

    // The buttons' actions (also reached by a click).
    void EditSelected();
    void DeleteSelected();
    void AdministerSelected();
    void ReplaceSelected();
    void SaveSelectedAsTemplate();
    void NewController();

private:
    void nodeSelected();
    void eventClicked(bool come);
    void afterChange();
    TNodeTarget current() const;

    std::unique_ptr<TGateEditor> m_editor;
    TControllerNodes m_nodes;
    TSTreeView* m_tree;
    std::array<QLabel*, 6> m_info{};
    QGroupBox* m_timeGroup;
    QGroupBox* m_driverGroup;
    TSCheckBox* m_come;
    TSCheckBox* m_go;
    QLabel* m_driver;
    QGroupBox* m_functionPanel;
    TLbox* m_functions;
    QWidget* m_buttonPanel;
    TStdBtn* m_edit;
    TStdBtn* m_delete;
    TStdBtn* m_admin;
    TStdBtn* m_replace;
    TStdBtn* m_template;
    TStdBtn* m_new;
    TOKPanel* m_ok;
    bool m_adminBlocked = false; // "Neu" or "Löschen" ran
};

// Takes the dialog lock "Steuerung" (nothing happens when it is held elsewhere), runs the editor
// in transaction transdlg: OK commits and runs the purge after the commit, Cancel rolls back.
// True after OK. The form is freed and the lock released on every path.
bool ShowControllerDialog();
// Tests see the form while it is open (nullptr: none).
void SetControllerDialogHook(std::function<void(TfgateDlg&)> hook);

// "Steuerungen" in the main window (navigation entry 8).
class Tfgateinfo : public TInfoPage {
    Q_OBJECT
public:
    explicit Tfgateinfo(QWidget* parent = nullptr);
    void Activate();
    TSTreeView* Tree() const { return m_tree; }

private:
    TSTreeView* m_tree;
};

// The dialogs of the editor and the tool wait, installed by InstallControllerServices.
void InstallControllerEditorForms();

} // namespace tav
