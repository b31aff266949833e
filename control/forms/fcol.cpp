/*
 * Asks in a small modal dialog how many button columns to show and returns the number, or 0 when
 * the user cancels.
 */
#include "control/forms/fcol.h"

#include "control/ctrlsettings.h"
#include "foundation/forms/okpanel.h"
#include "foundation/translate.h"

#include <QFormLayout>
#include <QSpinBox>
#include <QVBoxLayout>

namespace tav {

TFCol::TFCol(QWidget* parent) : TDlgForm(parent) {
    setObjectName(QStringLiteral("TFCol"));
    setWindowTitle(TranslateText(QStringLiteral("Spalteneinstellung")));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    layout->addLayout(form);
    Columns = new QSpinBox(this);
    // The spin box holds typed numbers within these bounds too, so AskButtonColumns returns its
    // value without a check of its own.
    Columns->setRange(MinButtonColumns, MaxButtonColumns);
    Columns->setValue(MinButtonColumns);
    form->addRow(TranslateText(QStringLiteral("Anzahl Spalten ")), Columns);
    OKPanel = new TOKPanel(this);
    OKPanel->setMinimumHeight(40);
    layout->addWidget(OKPanel);
    OKPanel->ClickOK = [this](QObject*) { accept(); };
    OKPanel->ClickKO = [this](QObject*) { reject(); };
    resize(260, 110);
}

int AskButtonColumns(QWidget* parent) {
    TFCol dlg(parent);
    return dlg.exec() == QDialog::Accepted ? dlg.Columns->value() : 0;
}

} // namespace tav
