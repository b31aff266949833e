#pragma once
// The window of the import from the earlier program's Access database ("Datenimport"): it asks
// for the file when it first becomes active, runs the import (configuration/legacyimport.h) and
// shows its messages.
#include "configuration/legacyimport.h"
#include "foundation/forms/formbases.h"

#include <memory>

class QPlainTextEdit;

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

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<TAccessSource> m_source;
    bool m_started = false;
};

// Shows Tfdbimp modally.
bool ShowAccessImport();

} // namespace tav
