#pragma once
// The person editor and its person form. The editor lists persons, their keys, groups and
// photo and hands every change to TPersonEditor; everything it changes is kept in the dialog
// transaction until OK.
#include "configuration/persons.h"
#include "foundation/forms/formbases.h"

#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;

namespace tav {

class TLbox;
class TLongDateEdit;
class TOKPanel;
class TSCheckBox;
class TSGroupBox;
class TSRadioButton;
class TSRadioGroup;
class TStdBtn;

// The person form: id (at most 32 characters), names, remark and the optional entry and exit
// dates. OK needs an id and a last name, and an entry date not after the exit date; a close
// without OK asks before it drops what was typed.
class Tfpersinput : public TDlgForm {
    Q_OBJECT
public:
    explicit Tfpersinput(QWidget* parent = nullptr);

    void SetValues(const TPersonData& person);
    // The values as entered; dates are 0 when they are not used.
    TPersonData Values() const;
    // The OK check; warns and puts the focus on the offending field.
    bool CheckInput();

    QLineEdit* EdPersId;
    QLineEdit* EdFirstName;
    QLineEdit* EdLastName;
    QLineEdit* EdRemark;
    TSCheckBox* CbUseDates;
    TLongDateEdit* EdEntryDate;
    TLongDateEdit* EdExitDate;
    TOKPanel* OKPanel;

private:
    void showDates();
    bool m_checkFailed = false;
    TPersonData m_shown; // the values shown before anything was typed
};

// Shows the person form with the values; true and the entered values on OK.
bool EditPersonData(QString& PersId, QString& FirstName, QString& LastName, bool& UseDates, TDateTime& EntryDate,
                    TDateTime& ExitDate, QString& Remark);

class Tfpersondlg : public TDlgForm {
    Q_OBJECT
public:
    explicit Tfpersondlg(QWidget* parent = nullptr);
    ~Tfpersondlg() override;

    TPersonEditor& Editor() { return m_editor; }
    // Closing with anything but OK rolls the dialog's changes back.
    void done(int result) override;
    // Closed with OK and the changes were stored.
    bool Committed() const;
    // The id of the selected person; empty without a selection.
    QString SelectedPerson() const;
    QString SelectedKey() const;
    // Selects the person's row in the list (and shows the person); false when not listed.
    bool SelectPerson(const QString& persId);
    bool SelectKey(const QString& keyNr);

    // The buttons' work, also reachable from tests.
    void NewPerson();
    void ChangePerson();
    void DeletePerson();
    void CaptureKeyClick();
    void SearchPerson();
    void DeleteKey();
    void StateClick(int state);
    void NewPhoto();
    void DeletePhoto();

    TLbox* Lboxpers;
    TLbox* Lboxkey;
    TStdBtn* BtnNew;
    TStdBtn* BtnEdit;
    TStdBtn* BtnDelete;
    TSGroupBox* GbPerson;
    QLineEdit* EdPersId;
    QLineEdit* EdFirstName;
    QLineEdit* EdLastName;
    QLineEdit* EdEntryDate;
    QLineEdit* EdExitDate;
    QLabel* LblEntryDate;
    QLabel* LblExitDate;
    QLineEdit* EdRemark;
    QComboBox* CbGroups;
    QLabel* ImgPhoto;
    TStdBtn* BtnPhotoNew;
    TStdBtn* BtnPhotoDelete;
    TStdBtn* BtnKeyDelete;
    TSRadioGroup* RgKeyState;
    TSRadioButton* RbController;
    TSRadioButton* RbDesktop;
    TSRadioButton* RbKeyboard;
    TStdBtn* BtnChoice;
    QLabel* LblInfo1;
    QLabel* LblInfo2;
    TStdBtn* BtnCapture;
    TStdBtn* BtnSearch;
    TOKPanel* OKPanel;

protected:
    void Loaded() override;

private:
    void fillPersons();
    void personSelected();
    void keySelected();
    void loadKeys(const QString& persId);
    void loadPhoto(const QString& persId);
    void showInputKind();
    void keyNotRead(); // the warning after a key that was not read
    void inputKindChosen(int kind);
    void chooseInput();
    void okClicked();
    int rowOfPerson(const QString& persId) const;
    int inputKind() const;

    TPersonEditor m_editor;
    bool m_personsManaged = false;
    bool m_keysManaged = false;
    int m_plantPassword = -1;
    bool m_settingState = false; // the dialog itself sets the state radio group
    bool m_committed = false;
};

// Takes the dialog lock "Person", shows the editor modally and releases the lock; true when
// the editor was closed with OK and its changes were stored.
bool ShowPersonDialog();

} // namespace tav
