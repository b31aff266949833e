#pragma once
// "Spalteneinstellung": the number of button columns of the control centre's grids.
#include "foundation/forms/formbases.h"

class QSpinBox;

namespace tav {

class TOKPanel;

class TFCol : public TDlgForm {
    Q_OBJECT
public:
    explicit TFCol(QWidget* parent = nullptr);
    QSpinBox* Columns = nullptr;
    TOKPanel* OKPanel = nullptr;
};

// The column count chosen, 0 when cancelled.
int AskButtonColumns(QWidget* parent = nullptr);

} // namespace tav
