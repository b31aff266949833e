#pragma once
// The status window of controllers/statuswindow.h: the info window's panel without caption,
// staying on top; it refuses to close until the program closes it.
#include "controllers/statuswindow.h"
#include "foundation/forms/infownd.h"

namespace tav {

class TFDsp : public Tfinfownd {
    Q_OBJECT
public:
    explicit TFDsp(QWidget* parent = nullptr);
};

// The open window, or nullptr.
TFDsp* CurrentStatusWindow();
// Makes TFDsp the back end of ShowStatusWindow (call once after the QApplication exists).
void InstallStatusWindow();

} // namespace tav
