#pragma once
// The about box: the picture "about", the program name, the version and the program file's date.
#include "foundation/forms/formbases.h"

#include <QLabel>
#include <QPushButton>

namespace tav {

class TFAbout : public TDefaultForm {
    Q_OBJECT
public:
    explicit TFAbout(QWidget* parent = nullptr);

    // Loads the picture (relative name "about", format from its content), sizes the box around
    // it (400 x 150 without one) and places the labels and the button by the box's size.
    void Fill(const QString& pictureFile = QStringLiteral("about"));

    QLabel* Picture() const { return m_picture; }
    QLabel* Header() const { return m_header; }
    QLabel* VersionLabel() const { return m_version; }
    QLabel* DateLabel() const { return m_date; }
    QPushButton* OKButton() const { return m_ok; }

private:
    QLabel* m_picture;
    QLabel* m_header;
    QLabel* m_version;
    QLabel* m_date;
    QPushButton* m_ok;
};

// Shows the filled about box modally.
void ShowAboutDialog();

} // namespace tav
