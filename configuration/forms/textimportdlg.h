#pragma once
// The window of the text import ("Import Text"): separator, quote character, date format, the
// runs and their log. The import itself is TTextImport (configuration/textimport.h).
#include "configuration/textimport.h"
#include "foundation/forms/formbases.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace tav {

class TSCheckBox;
class TStdBtn;

class Tfimp : public TDlgForm {
    Q_OBJECT
public:
    Tfimp(const QString& fileName, bool useMulti, QWidget* parent = nullptr);
    TTextImport& Import() { return m_import; }
    void RunTest() { run(true); }
    void RunImport() { run(false); }
    // "Drucken": the log in the print preview; the number of print jobs.
    int PrintLog();

    QLabel* LblFile;
    QLineEdit* EdSeparator;
    QLineEdit* EdQuote;
    QComboBox* CbDateFormat;
    TSCheckBox* CbOverwrite;
    TStdBtn* BtnTest;
    TStdBtn* BtnImport;
    QPlainTextEdit* MemoLog;
    TStdBtn* BtnPrint;
    TStdBtn* BtnClose;

private:
    void run(bool test);
    QString m_fileName;
    bool m_useMulti;
    TTextImport m_import;
};

// Asks for the file, shows the window, then commits (and queues the key table for every
// controller) or rolls back, and offers to delete the file.
bool ShowTextImport();

} // namespace tav
