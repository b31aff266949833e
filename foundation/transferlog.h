#pragma once
// The transfer log of a long operation (a device connection with logging on, an import): lines
// are collected while it runs and shown once when the log is destroyed. Without an error the user
// only gets the box "Übertragung fehlerfrei abgeschlossen"; after an error the whole log is shown
// in the log window, which can print it. The window also shows any text file.
//
// This file holds the logic; the window is foundation/forms/transferlogwnd.h, which installs
// itself as the text viewer. Without a viewer the lines go to the debug trace.
#include <QFont>
#include <QString>
#include <QStringList>

namespace tav {

class TProtokoll {
public:
    TProtokoll() = default;
    // Shows the result (the box or the window) and frees the lines.
    ~TProtokoll();
    TProtokoll(const TProtokoll&) = delete;
    TProtokoll& operator=(const TProtokoll&) = delete;

    // One line: the translated template expanded with its "|"-separated arguments, every "|"
    // of the template shown as a blank.
    void AddLine(const QString& templ, const QString& args = QString());
    // The message line inside the five-line error block; the log is no longer error-free.
    void AddError(const QString& templ, const QString& args = QString());

    const QStringList& Lines() const { return m_lines; }
    bool ErrorFree() const { return m_errorFree; }

private:
    QStringList m_lines;
    bool m_errorFree = true;
};

// The banner and closing line of an error block (translated).
QString ErrorBannerLine();
QString ErrorClosingLine();

// Shows lines / a file in the log window (modal). A file that cannot be opened gives the warning
// "Kann Datei % nicht öffnen" and no window. Files are read as UTF-8, or as CP1252 when they are
// not valid UTF-8 (files written by older programs and controllers).
void ShowTextLines(const QStringList& lines);
void ShowTextFile(const QString& fileName);
// Reads a text file into lines; false when it cannot be opened.
bool ReadTextFileLines(const QString& fileName, QStringList& lines);

// Where ShowTextLines ends up: the log window in the desktop programs, a recorder in tests.
class ITextViewer {
public:
    virtual ~ITextViewer() = default;
    virtual void showLines(const QStringList& lines) = 0;
};
void SetTextViewer(ITextViewer* viewer); // not owned; nullptr: lines go to the debug trace
ITextViewer* GetTextViewer();

// A print device taking text line by line; one job per page group.
class ITextPrinter {
public:
    virtual ~ITextPrinter() = default;
    virtual bool beginJob(const QFont& font) = 0; // false: the printer cannot be opened
    virtual void printLine(const QString& line) = 0;
    virtual void endJob() = 0;
};

// Prints the lines with four leading blanks each; a line that is only a form feed ends the
// current job and starts the next one instead of being printed. Returns the number of jobs.
int PrintTextLines(const QStringList& lines, const QFont& font, ITextPrinter& printer);

} // namespace tav
