#pragma once
// The key-input windows: reading at a controller line (Tfkeyinput1), the desktop reader capture
// (Tfkeyinput2), and the line, reader kind and code type choosers. The rules are in
// configuration/keyinput.h.
#include "configuration/keyinput.h"
#include "foundation/forms/formbases.h"

#include <QString>

class QLabel;
class QLineEdit;
class QTreeWidget;

namespace tav {

class TOKPanel;
class TSGroupBox;
class TSRadioButton;
class TSRadioGroup;
class TStdBtn;

// Polls a controller line until a key of the line arrives or ESC is pressed.
class Tfkeyinput1 : public TDlgForm {
    Q_OBJECT
public:
    explicit Tfkeyinput1(TLineReader& reader, QWidget* parent = nullptr);
    // Shows the prompt, connects and polls; nothing after ESC or a failed connection.
    std::optional<TLineKey> Capture(const QString& prompt);

    QLabel* LblPrompt;

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void poll();
    TLineReader& m_reader;
    std::optional<TLineKey> m_key;
};

// Takes what a desktop reader types; closes by the reader kind's mode.
class Tfkeyinput2 : public TDlgForm {
    Q_OBJECT
public:
    explicit Tfkeyinput2(int kind, QWidget* parent = nullptr);
    // Shows the prompt modally; the text read, empty after ESC.
    QString Capture(const QString& prompt);
    // The text read so far; empty after ESC.
    QString Text() const { return m_capture.Text(); }

    QLabel* LblPrompt;
    QLineEdit* EdKey;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    TDesktopCapture m_capture;
};

// "Auswahl Linie": one node per controller, one child per line.
class Tfchline : public TDlgForm {
    Q_OBJECT
public:
    explicit Tfchline(QWidget* parent = nullptr);
    // The chosen line after OK.
    bool Chosen(QString& zelId, QString& lineName, int& gateNr, int& lineNr) const;

    QTreeWidget* TvLines;
    TOKPanel* OKPanel;

private:
    bool m_checkFailed = false;
};

// "Eingabegerät": the reader families and the Mifare settings.
class TFChooseKeybInputNew : public TDlgForm {
    Q_OBJECT
public:
    explicit TFChooseKeybInputNew(QWidget* parent = nullptr);
    TReaderChoice Choice() const;
    int Kind() const { return DecideReaderKind(Choice()); }
    void MifareTest();

    TSRadioButton* RbPs2Contact;
    TSRadioButton* RbPs2Em;
    TSRadioButton* RbUsbEm;
    TSRadioButton* RbUsbSpecial;
    TSRadioButton* RbUsbMifare;
    TSGroupBox* GbMifare;
    TSRadioButton* RbUnencrypted;
    TSRadioButton* RbEncrypted;
    TStdBtn* BtnMifareTest;
    TOKPanel* OKPanel;

private:
    bool m_checkFailed = false;
};

// "Eingabegerät": keyboard code or reader code.
class TFChooseCodeInput : public TDlgForm {
    Q_OBJECT
public:
    explicit TFChooseCodeInput(QWidget* parent = nullptr);
    TSRadioGroup* RgCodeType;
    TOKPanel* OKPanel;
};

bool ReadKeyAtLine(bool Double, int plantPassword, const QString& zelId, int line, QString& KeyNr, int& KeyType);
bool ReadDesktopReader(int kind, bool Double, QString& KeyNr, QString& RawText, int& KeyType);
bool ChooseLine(QString& zelId, int& lineNr);
int ChooseReaderKind();
int ChooseCodeType();

} // namespace tav
