#pragma once
// The dialog "EMail Parameter": the current user's alarm e-mail settings (TEmailSettings).
#include "control/emailsettings.h"
#include "foundation/forms/formbases.h"

class QLineEdit;
class QPushButton;

namespace tav {

class TOKPanel;
class TSCheckBox;
class TSLabel;

class TFEmail : public TDlgForm {
    Q_OBJECT
public:
    explicit TFEmail(const QString& userName, QWidget* parent = nullptr);
    ~TFEmail() override;

    bool Begin();
    TEmailValues Values() const;
    void done(int result) override;
    TEmailSettings& Settings() { return m_settings; }

    QLineEdit* EServer;
    QLineEdit* EPort;
    TSCheckBox* CBLogin;
    TSLabel* LUser;
    QLineEdit* EUser;
    TSLabel* LPassword;
    QLineEdit* EPassword;
    QLineEdit* ESender;
    QLineEdit* EMailTo;
    QPushButton* BDelete;
    TOKPanel* OKPanel;

private:
    void showLogin();
    TEmailSettings m_settings;
};

// Opens the dialog for the current user; true when stored.
bool ShowEmailSettings();

} // namespace tav
