/*
 * Edits one dial entry in a modal dialog and keeps the fields and the entry's transaction in step.
 * ShowDialEntry calls Begin before exec, so the stored values are in the fields when the window
 * appears. On OK, ClickOK runs CheckInput and leaves the outcome in m_checkFailed; done reads it
 * and keeps the dialog open, or saves. Any other end cancels the entry, and a failed save is
 * turned into a rejection.
 */
#include "controllers/forms/fdial.h"

#include "foundation/forms/kitcontrols.h"
#include "foundation/forms/okpanel.h"
#include "foundation/messages.h"

#include <QApplication>
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace tav {

TFdial::TFdial(const QString& name, QWidget* parent) : TDlgForm(parent), m_entry(name)
{
    setObjectName(QStringLiteral("Fdial"));
    setWindowTitle(QStringLiteral("Wählparameter"));
    auto* main = new QVBoxLayout(this);
    auto* form = new QFormLayout();
    eno = new QLineEdit(this);
    eno->setObjectName(QStringLiteral("eno"));
    eno->setMaxLength(50);
    form->addRow(new TSLabel(QStringLiteral("Rufnummer"), this), eno);
    cbCallbk = new TSCheckBox(QStringLiteral("Callback"), this);
    cbCallbk->setObjectName(QStringLiteral("cbCallbk"));
    ecallbkno = new QLineEdit(this);
    ecallbkno->setObjectName(QStringLiteral("ecallbkno"));
    ecallbkno->setReadOnly(true);
    form->addRow(cbCallbk, ecallbkno);
    EAmt = new QLineEdit(this);
    EAmt->setObjectName(QStringLiteral("EAmt"));
    EAmt->setMaxLength(50);
    form->addRow(new TSLabel(QStringLiteral("Amtsholung"), this), EAmt);
    Einit = new QLineEdit(this);
    Einit->setObjectName(QStringLiteral("Einit"));
    Einit->setMaxLength(50);
    form->addRow(new TSLabel(QStringLiteral("Zusatzeinstellungen"), this), Einit);
    main->addLayout(form);
    SRGParam = new TSRadioGroup(QStringLiteral("Wählparameter"), this);
    SRGParam->setObjectName(QStringLiteral("SRGParam"));
    SRGParam->SetItems({QStringLiteral("Tonwahl"), QStringLiteral("Pulswahl")});
    SRGParam->SetItemIndex(0);
    main->addWidget(SRGParam);
    OKPanel = new TOKPanel(this);
    main->addWidget(OKPanel);
    // done does not check the input itself but relies on this flag, so the handler has to run
    // before the dialog is accepted.
    OKPanel->ClickOK = [this](QObject*) { m_checkFailed = !CheckInput(); };
    OKPanel->ClickKO = [this](QObject*) { m_checkFailed = false; };
    connect(cbCallbk, &QCheckBox::toggled, this, [this] { showCallbackNumber(); });
    resize(340, 280);
}

TFdial::~TFdial() = default; // the entry rolls back what was not saved

void TFdial::Loaded()
{
    TDlgForm::Loaded();
    setWindowTitle(m_entry.Caption());
}

// Must succeed before the dialog is shown; on false the fields have not been filled.
bool TFdial::Begin()
{
    if (!m_entry.Begin())
        return false;
    const TDialEntryValues v = m_entry.Values();
    cbCallbk->setEnabled(m_entry.CallbackAllowed());
    cbCallbk->setChecked(v.callback);
    eno->setText(v.nummer);
    ecallbkno->setText(v.callbacknr);
    EAmt->setText(v.amtsholung);
    Einit->setText(v.inistr);
    // Index 0 is tone and 1 is pulse; Values reads the choice back by the same order.
    SRGParam->SetItemIndex(v.pulse ? 1 : 0);
    setWindowTitle(m_entry.Caption());
    // Called directly because setChecked emits toggled only on a change: for an entry without
    // callback the new box stays unchecked and the number field would remain visible.
    showCallbackNumber();
    return true;
}

void TFdial::showCallbackNumber()
{
    ecallbkno->setVisible(cbCallbk->isChecked());
}

// The callback number is returned even while its field is hidden, as hiding keeps the text.
TDialEntryValues TFdial::Values() const
{
    TDialEntryValues v;
    v.nummer = eno->text();
    v.callbacknr = ecallbkno->text();
    v.amtsholung = EAmt->text();
    v.inistr = Einit->text();
    v.pulse = SRGParam->ItemIndex() == 1;
    // A disabled box can still be checked from the stored row, so a callback that is not allowed
    // is reported as false.
    v.callback = cbCallbk->isEnabled() && cbCallbk->isChecked();
    return v;
}

bool TFdial::CheckInput()
{
    QString templ, args;
    if (m_entry.Check(Values(), templ, args))
        return true;
    ShowInfo(templ, args);
    eno->setFocus();
    return false;
}

void TFdial::done(int result)
{
    if (result == QDialog::Accepted) {
        if (m_checkFailed) {
            // Cleared so that the next attempt is judged by its own check.
            m_checkFailed = false;
            return; // the dialog stays open
        }
        m_saved = m_entry.Save(Values());
        // After a failed save the entry is cancelled and the result changed, so exec does not
        // report Accepted for a row that was not stored.
        if (!m_saved) {
            m_entry.Cancel();
            result = QDialog::Rejected;
        }
    } else {
        m_entry.Cancel();
    }
    TDlgForm::done(result);
}

bool ShowDialEntry(const QString& name)
{
    TFdial form(name, QApplication::activeWindow());
    if (!form.Begin())
        return false;
    return form.exec() == QDialog::Accepted && form.Saved();
}

} // namespace tav
