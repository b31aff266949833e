/*
 * Lets the user import a text file inside one database transaction and decide at the end whether
 * to keep the result. ShowTextImport picks the file, makes sure a transaction is open and runs the
 * window modally. In the window, test and import share run, which gathers the settings, hands them
 * to the import object and shows its log. Once the window is closed, the error state of that
 * object decides whether the user is asked before saving.
 */
#include "configuration/forms/textimportdlg.h"

#include "foundation/cmdline.h"
#include "foundation/database.h"
#include "foundation/defaults.h"
#include "foundation/forms/kitcontrols.h"
#include "foundation/forms/reportpreview.h"
#include "foundation/messages.h"
#include "foundation/platform/uiservices.h"
#include "foundation/translate.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace tav {

Tfimp::Tfimp(const QString& fileName, bool useMulti, QWidget* parent) : TDlgForm(parent), m_fileName(fileName), m_useMulti(useMulti)
{
    setObjectName(QStringLiteral("fimp"));
    setWindowTitle(QStringLiteral("Import Text"));
    HelpContext = 1001;
    auto* main = new QVBoxLayout(this);
    LblFile = new QLabel(fileName, this);
    LblFile->setObjectName(QStringLiteral("LblFile"));
    main->addWidget(LblFile);
    auto* settings = new QFormLayout;
    EdSeparator = new QLineEdit(QStringLiteral(";"), this);
    EdSeparator->setObjectName(QStringLiteral("EdSeparator"));
    // One character at most, since run takes only the first.
    EdSeparator->setMaxLength(1);
    EdQuote = new QLineEdit(this);
    EdQuote->setObjectName(QStringLiteral("EdQuote"));
    EdQuote->setMaxLength(1);
    CbDateFormat = new QComboBox(this);
    CbDateFormat->setObjectName(QStringLiteral("CbDateFormat"));
    CbDateFormat->addItems(ImportDateFormats());
    // Nothing is preselected, so currentText stays empty until the user chooses a format; run
    // sends the focus here when a run is refused for lack of one.
    CbDateFormat->setCurrentIndex(-1);
    settings->addRow(new TSLabel(QStringLiteral("Trennzeichen"), this), EdSeparator);
    settings->addRow(new TSLabel(QStringLiteral("Begrenzungzeichen"), this), EdQuote);
    settings->addRow(new TSLabel(QStringLiteral("Datumsformat"), this), CbDateFormat);
    main->addLayout(settings);
    CbOverwrite = new TSCheckBox(QStringLiteral("bestehende Schlüssel-Berechigungen überschreiben"), this);
    CbOverwrite->setObjectName(QStringLiteral("CbOverwrite"));
    main->addWidget(CbOverwrite);
    auto* runs = new QHBoxLayout;
    BtnTest = new TStdBtn(QStringLiteral("Test"), this);
    BtnTest->setObjectName(QStringLiteral("BtnTest"));
    BtnImport = new TStdBtn(QStringLiteral("Import"), this);
    BtnImport->setObjectName(QStringLiteral("BtnImport"));
    runs->addWidget(BtnTest);
    runs->addWidget(BtnImport);
    runs->addStretch();
    main->addLayout(runs);
    MemoLog = new QPlainTextEdit(this);
    MemoLog->setObjectName(QStringLiteral("MemoLog"));
    MemoLog->setReadOnly(true);
    MemoLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    main->addWidget(MemoLog, 1);
    auto* end = new QHBoxLayout;
    BtnPrint = new TStdBtn(QStringLiteral("Drucken"), this);
    BtnPrint->setObjectName(QStringLiteral("BtnPrint"));
    BtnClose = new TStdBtn(QStringLiteral("Schließen"), this);
    BtnClose->setObjectName(QStringLiteral("BtnClose"));
    end->addStretch();
    end->addWidget(BtnPrint);
    end->addWidget(BtnClose);
    main->addLayout(end);
    connect(BtnTest, &QPushButton::clicked, this, [this] { RunTest(); });
    connect(BtnImport, &QPushButton::clicked, this, [this] { RunImport(); });
    connect(BtnPrint, &QPushButton::clicked, this, [this] { PrintLog(); });
    connect(BtnClose, &QPushButton::clicked, this, [this] { accept(); });
    resize(560, 520);
}

// Both buttons end here; the flag is passed on to the import, which is the same object for every
// run of this window.
void Tfimp::run(bool test)
{
    TTextImportOptions o;
    const QString separator = EdSeparator->text();
    const QString quote = EdQuote->text();
    // An empty field becomes the null character, which differs from a blank: a space typed as
    // separator is a real separator.
    o.separator = separator.isEmpty() ? QChar() : separator[0];
    o.quote = quote.isEmpty() ? QChar() : quote[0];
    o.dateFormat = CbDateFormat->currentText();
    o.overwriteKeys = CbOverwrite->isChecked();
    o.useMulti = m_useMulti;
    // Disabled during the run, so that no click can start a second run or close the window should
    // events be handled meanwhile.
    const QList<QWidget*> buttons{BtnTest, BtnImport, BtnPrint, BtnClose};
    for (QWidget* b : buttons)
        b->setEnabled(false);
    const bool ran = m_import.Run(m_fileName, test, o);
    for (QWidget* b : buttons)
        b->setEnabled(true);
    // Leads the user to the missing setting after a refused run, the separator before the date
    // format. If both are filled in, the focus is left alone and only the log tells the reason.
    if (!ran && o.separator.isNull())
        EdSeparator->setFocus();
    else if (!ran && o.dateFormat.isEmpty())
        CbDateFormat->setFocus();
    MemoLog->setPlainText(m_import.Log().join(QLatin1Char('\n')));
}

// Prints what the log field shows, with its font, one entry per line. Before any run the field is
// empty and the split yields a single empty line, not an empty list.
int Tfimp::PrintLog() { return PreviewTextLines(MemoLog->toPlainText().split(QLatin1Char('\n')), MemoLog->font(), this); }

bool ShowTextImport()
{
    // Starts in the user's documents folder, as printing and the PDF do.
    const QString fileName = Ui().openFileName(TranslateText(QStringLiteral("Import Textdatei")), GetMyDocumentsDir(),
                                               TranslateText(QStringLiteral("Importdatei CSV")) + QStringLiteral(" (*.csv)"));
    // Leaves before a transaction is started, so a cancelled file choice has nothing to undo.
    if (fileName.isEmpty() || !ClientDatabase)
        return false;
    const bool useMulti = GetDefaultBool(QStringLiteral("UseMulti"), false);
    // A transaction already running is used as it is; otherwise one is opened before the window,
    // so that the decision to save can wait until it is closed.
    if (!ClientDatabase->InTransaction(transspecial))
        ClientDatabase->StartTransaction(transspecial);
    bool errorFree = true;
    {
        Tfimp form(fileName, useMulti, QApplication::activeWindow());
        form.exec();
        // Read before the block ends, because the import object belongs to the form and goes with
        // it.
        errorFree = form.Import().ErrorFree();
    }
    // The question comes only after errors; an error-free import is saved without asking.
    // FinishTextImport then runs in either case, with save telling it which way to end. Deleting
    // the file is offered when saving succeeded or the user declined to save, but not when saving
    // failed.
    const bool save = errorFree || AskQuestion(QStringLiteral("Importdatei wurde mit Fehlern eingelesen.|Trotzdem speichern?"));
    // A file whose data could not be saved stays: it is all there is of them.
    if ((FinishTextImport(save) || !save) && AskQuestion(QStringLiteral("Wollen Sie die Importdatei:|%|löschen?"), fileName))
        QFile::remove(fileName);
    // Tells that the window was shown, not that data was saved.
    return true;
}

} // namespace tav
