#pragma once
// The small dialogs of the time-recording program: the identification dialog, the period and the
// event input, the error protocol, and the full-screen background of central mode.
#include "foundation/platform/tavdatetime.h"
#include "timerec/session.h"

#include <QDialog>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class QTreeWidget;

namespace tav {

class TDateEdit;
class TTimeEdit;

// "Passworteingabe": a key code (typed or from a reader) or an administrator login.
class TFpassword : public QDialog {
    Q_OBJECT
public:
    explicit TFpassword(QWidget* parent = nullptr);
    QLineEdit* Edit() const { return m_edit; }
    QCheckBox* AdminBox() const { return m_admin; }

protected:
    void showEvent(QShowEvent* e) override;

private:
    QLineEdit* m_edit;
    QCheckBox* m_admin;
};

// The identification dialog and its decision; login runs the shared login.
TIdentification IdentifyUser(const std::function<bool()>& login);

// "Datumseingabe": From := von 00:00:00.000, Until := bis 23:59:59.999.
class TFDateEdit : public QDialog {
    Q_OBJECT
public:
    explicit TFDateEdit(QWidget* parent = nullptr);
    TDateEdit* FromEdit() const { return m_from; }
    TDateEdit* UntilEdit() const { return m_until; }
    void accept() override; // only with two valid dates, von <= bis

private:
    TDateEdit* m_from;
    TDateEdit* m_until;
};
bool AskPeriod(TDateTime& from, TDateTime& until, QWidget* parent = nullptr);

// "Zeiteingabe": date, time, "Kommt"/"Geht" and a remark.
class TFdatetime : public QDialog {
    Q_OBJECT
public:
    explicit TFdatetime(TDateTime start, int event, QWidget* parent = nullptr);
    void accept() override; // only when date and time parse
    TDateTime Value() const;
    int Event() const;
    QString Remark() const;
    TDateEdit* DateEdit() const { return m_date; }
    TTimeEdit* TimeEdit() const { return m_time; }

private:
    TDateEdit* m_date;
    TTimeEdit* m_time;
    QRadioButton* m_come;
    QRadioButton* m_go;
    QLineEdit* m_remark;
};
bool AskEvent(TDateTime& when, int& event, QString& remark, QWidget* parent = nullptr);

// "Fehlerprotokoll": the error lines, read only.
class TFerror : public QDialog {
    Q_OBJECT
public:
    explicit TFerror(QWidget* parent = nullptr);
    void SetLines(const QStringList& lines);
    QPlainTextEdit* Memo() const { return m_memo; }

private:
    QPlainTextEdit* m_memo;
};

// "Kommt/Geht Leser ": every controller with its reader lines; each line's picture shows the
// event it books.
class Tfdspline : public QDialog {
    Q_OBJECT
public:
    explicit Tfdspline(QWidget* parent = nullptr);
    QTreeWidget* Tree() const { return m_tree; }

private:
    QTreeWidget* m_tree;
};

// The full-screen background of central mode: colour, heading and logo from the program ini.
class TFMain : public QWidget {
    Q_OBJECT
public:
    explicit TFMain(QWidget* parent = nullptr);
    QLabel* Heading() const { return m_heading; }
    QLabel* Logo() const { return m_logo; }
    // Places heading and logo for the window's size.
    void Arrange();

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    QLabel* m_heading;
    QLabel* m_logo;
    bool m_logoLoaded = false;
};

} // namespace tav
