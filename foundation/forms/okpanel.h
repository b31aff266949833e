#pragma once
// The bottom row of nearly every dialog: OK and Cancel at the right edge. OK runs ClickOK, then
// asks the dialog to close with the result Accepted; Cancel runs ClickKO and closes with
// Rejected. A dialog whose check failed in ClickOK refuses the close in its close query.
#include "foundation/forms/formbases.h"
#include "foundation/forms/kitcontrols.h"

#include <QPushButton>
#include <QWidget>
#include <functional>

namespace tav {

class TOKPanel : public TKitWidget<QWidget> {
    Q_OBJECT
public:
    explicit TOKPanel(QWidget* parent = nullptr);

    QPushButton* OKButton() const { return m_ok; }
    QPushButton* CancelButton() const { return m_cancel; }

    std::function<void(QObject* sender)> ClickOK;
    std::function<void(QObject* sender)> ClickKO;

    bool EnableOK() const { return m_ok->isEnabled(); }
    void SetEnableOK(bool on) { m_ok->setEnabled(on); }
    bool EnableKO() const { return m_cancel->isEnabled(); }
    void SetEnableKO(bool on) { m_cancel->setEnabled(on); }

protected:
    void DoLoaded() override;
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void placeButtons();
    void alignToParent();
    void finish(bool ok);

    QPushButton* m_ok;
    QPushButton* m_cancel;
};

// OK runs accept; when it answers false the form stays open (its close is refused once) so the
// operator can correct the input. Cancel always closes.
void CloseOnlyWhenAccepted(TDefaultForm& form, TOKPanel& panel, std::function<bool()> accept);

} // namespace tav
