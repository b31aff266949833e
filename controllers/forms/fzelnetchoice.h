#pragma once
// The choice of a network interface ("Auswahl ZEL-Net "): a thin form over ZelNetChoice.
#include "controllers/zelnetchoice.h"
#include "foundation/forms/formbases.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace tav {

class TOKPanel;
class TTavTable;

class Tfzelnet : public TDlgForm {
    Q_OBJECT
public:
    Tfzelnet(TTavTable& networks, const QString& server, bool showUsed, QWidget* parent = nullptr);

    QLineEdit* esvr;
    QPushButton* bsvr;
    QTreeWidget* boxnet;
    QCheckBox* cboldisenet;
    QLabel* linfo;
    QPushButton* bsearch;
    QPushButton* bchange;
    QPushButton* badd;
    TOKPanel* OKPanel;

    ZelNetChoice& Choice() { return m_choice; }
    void Search();
    void ServerLeft();

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void fillList();
    int selectedRow() const;
    void setBusy(bool busy);

    ZelNetChoice m_choice;
    bool m_keepOpen = false;
};

// The choice dialog; true when an interface was chosen (Serial, Ip, the server field in Server;
// Direct for an interface added by its address).
bool ChooseZelNet(TTavTable& networks, QString& server, QString& serial, QString& ip, bool showUsed, bool& direct);

} // namespace tav
