#pragma once
// The bases of every window of the desktop programs. Each form translates its caption once it is
// built, opens where the program ini says (section = the form's object name) and writes its
// geometry back there when it is destroyed.
//
// A form builds its controls in its constructor, sets its designed size and position there, and
// is then finished by FinishCreate (run automatically before it is first shown): the kit
// controls and the form are loaded, then the geometry is restored.
#include "foundation/formgeometry.h"
#include "foundation/forms/kitcontrols.h"
#include "foundation/translate.h"

#include <QCloseEvent>
#include <QDialog>
#include <QMainWindow>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <type_traits>

namespace tav {

// The name a form's geometry is stored under: its object name, else its class name without
// namespace and leading "T".
QString FormName(const QWidget* form);
// Reads the stored geometry and places the form by the program's rule (or the centred forms'
// rule); warns "Fehler beim Lesen der Fenstergrösse!%" when the file cannot be read.
void RestoreFormGeometry(QWidget* form, const QString& name, const TFormGeometry& designed, bool centered);
// Writes the form's geometry; warns "Fehler beim Schreiben der Fenstergrösse!%" on failure.
void SaveFormGeometry(const QWidget* form, const QString& name);

template <class Base>
class TFormBase : public Base {
public:
    explicit TFormBase(QWidget* parent = nullptr) : Base(parent) {}
    ~TFormBase() override
    {
        if (m_created)
            SaveGeometry();
    }

    // Loads the kit controls and the form, then restores the geometry. Runs once.
    void FinishCreate()
    {
        if (m_created)
            return;
        m_loading = true;
        LoadKitControls(this);
        Loaded();
        m_loading = false;
        m_created = true;
        m_formName = FormName(this); // kept: the class is no longer known while it is destroyed
        m_designed = TFormGeometry{this->x(), this->y(), this->width(), this->height()};
        RestoreGeometry();
        AfterRestore();
    }
    bool IsCreated() const { return m_created; }
    bool IsLoading() const { return m_loading; }
    const TFormGeometry& Designed() const { return m_designed; }

    virtual void RestoreGeometry() { RestoreFormGeometry(this, m_formName, m_designed, false); }
    void SaveGeometry() { SaveFormGeometry(this, m_formName); }
    const QString& StoredName() const { return m_formName; }

    int HelpContext = 0;
    // Asked before the form closes; false keeps it open.
    std::function<bool()> OnCloseQuery;

    void setVisible(bool visible) override
    {
        if (visible && !m_created)
            FinishCreate();
        Base::setVisible(visible);
    }

protected:
    // The form's own load step: the caption is translated. Subclasses first call their parent's.
    virtual void Loaded() { this->setWindowTitle(TranslateText(this->windowTitle())); }
    // Runs after the geometry was restored.
    virtual void AfterRestore() {}

    void closeEvent(QCloseEvent* e) override
    {
        // Dialogs ask in done(), which their close event reaches through reject().
        if constexpr (!std::is_base_of_v<QDialog, Base>) {
            if (OnCloseQuery && !OnCloseQuery()) {
                e->ignore();
                return;
            }
        }
        Base::closeEvent(e);
    }

private:
    bool m_created = false;
    bool m_loading = false;
    QString m_formName;
    TFormGeometry m_designed;
};

// A window of its own, shown modally (exec) or not (show).
class TDefaultForm : public TFormBase<QDialog> {
    Q_OBJECT
public:
    explicit TDefaultForm(QWidget* parent = nullptr);
    // The result the form is being closed with, while OnCloseQuery runs.
    int ModalResult() const { return m_modalResult; }
    void done(int result) override;

private:
    int m_modalResult = 0;
};

// A dialog: no border icons, sizeable; scroll bars when made smaller than designed.
class TDlgForm : public TDefaultForm {
    Q_OBJECT
public:
    explicit TDlgForm(QWidget* parent = nullptr);

protected:
    void Loaded() override;
};

class TSizeForm : public TDefaultForm {
    Q_OBJECT
public:
    explicit TSizeForm(QWidget* parent = nullptr);

protected:
    void Loaded() override;
};

// Sizeable, keeping the designed border icons.
class TSizeFormIcon : public TDefaultForm {
    Q_OBJECT
public:
    explicit TSizeFormIcon(QWidget* parent = nullptr);

protected:
    void Loaded() override;
};

// Opens centred, never larger than designed, whatever position was stored.
class TCenterForm : public TDefaultForm {
    Q_OBJECT
public:
    explicit TCenterForm(QWidget* parent = nullptr);
    void RestoreGeometry() override;

protected:
    void AfterRestore() override;
};

class TMainForm;

// A page shown inside the main window to the right of its navigation column.
class TClientForm : public TFormBase<QWidget> {
    Q_OBJECT
public:
    explicit TClientForm(QWidget* parent = nullptr);

    TMainForm* HostForm() const { return m_host; }
    void SetHostForm(TMainForm* host) { m_host = host; }

    // Runs each time the main window shows the page or re-places it (sender = the main form).
    std::function<void(QObject* sender)> refreshdisplay;
    // The page's own show handler; runs after the page re-evaluated its buttons' rights.
    std::function<void(QObject* sender)> OnShow;
    // Runs when the main window activates the page.
    std::function<void(QObject* sender)> OnActivate;

    void PageShow(QObject* sender);
    void PageKeyPress(QChar key);

protected:
    void Loaded() override;
    // The area a control filling the page is placed in: the page, or its whole scroll range
    // while the page is smaller than designed.
    QRect ClientAlignRect() const;
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    QPointer<TMainForm> m_host;
};

// Introduces a branch of the navigation tree: headline, three text lines and an info box.
class TOverViewForm : public TClientForm {
    Q_OBJECT
public:
    explicit TOverViewForm(QWidget* parent = nullptr);

    void SetHeadline(const QString& text);
    void SetText1(const QString& text) { setText(0, text); }
    void SetText2(const QString& text) { setText(1, text); }
    void SetText3(const QString& text) { setText(2, text); }
    void AddInfoBox(const QString& caption, const QString& label1, const QString& label2, const QString& label3);
    void SetInfoValue1(const QString& text, int left, int width, bool leftAligned) { setInfo(0, text, left, width, leftAligned); }
    void SetInfoValue2(const QString& text, int left, int width, bool leftAligned) { setInfo(1, text, left, width, leftAligned); }
    void SetInfoValue3(const QString& text, int left, int width, bool leftAligned) { setInfo(2, text, left, width, leftAligned); }
    void ArrangeControls();

    QWidget* Background() const { return m_background; }
    QLabel* HeaderPicture() const { return m_picture; }
    TSHeader* Headline() const { return m_headline; }
    TSLabel* TextLine(int i) const { return m_text[i]; }
    QGroupBox* InfoBox() const { return m_infoBox; }
    TSLabel* InfoCaption(int i) const { return m_infoCaption[i]; }
    TSLabel* InfoValue(int i) const { return m_infoValue[i]; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void setText(int line, const QString& text);
    void setInfo(int row, const QString& text, int left, int width, bool leftAligned);

    QWidget* m_background;
    QLabel* m_picture = nullptr;
    TSHeader* m_headline = nullptr;
    TSLabel* m_text[3] = {nullptr, nullptr, nullptr};
    QGroupBox* m_infoBox = nullptr;
    TSLabel* m_infoCaption[3] = {nullptr, nullptr, nullptr};
    TSLabel* m_infoValue[3] = {nullptr, nullptr, nullptr};
};

// The main window: a navigation column on the left and one page at a time to its right.
class TMainForm : public TFormBase<QMainWindow> {
    Q_OBJECT
public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    void ShowPage(TClientForm* page);
    TClientForm* CurrentPage() const { return m_page; }
    // Runs when the window was moved; re-places the current page.
    std::function<void(QObject* sender)> AfterMove;

protected:
    void Loaded() override;
    void moveEvent(QMoveEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void replacePage();
    QWidget* pageArea();

    QPointer<TClientForm> m_page;
    bool m_destroying = false;
};

} // namespace tav
