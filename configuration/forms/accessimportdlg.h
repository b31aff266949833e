#pragma once
// The window of the import from the earlier program's Access database ("Datenimport"): it asks
// for the file when it first becomes active, runs the import (configuration/legacyimport.h) and
// shows its messages. The file is read outside the window's thread while the window shows the
// step and offers "Abbrechen"; a cancelled read stores nothing.
#include "configuration/legacyimport.h"
#include "foundation/forms/formbases.h"

#include <memory>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace tav {

class Tfdbimp : public TDlgForm {
    Q_OBJECT
public:
    // source: where the tables are read (the Access file reader unless given).
    explicit Tfdbimp(std::unique_ptr<TAccessSource> source = {}, QWidget* parent = nullptr);
    // Asks for the file and imports it; Cancel, or a file that cannot be opened, closes the window.
    // False when nothing was imported.
    bool Run();

    QPlainTextEdit* Memo1;
    // Shown while the file is read.
    QLabel* LStep;
    QProgressBar* PBRead;
    QPushButton* BCancel;

    // While the file is read, closing the window cancels the read.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Reads the file in a thread of its own; the window stays usable meanwhile.
    bool readTables(const QString& fileName, TAccessTables& tables, QString& error);
    void showStep(int step);

    std::unique_ptr<TAccessSource> m_source;
    bool m_started = false;
    bool m_reading = false;
};

// Shows Tfdbimp modally.
bool ShowAccessImport();

} // namespace tav
