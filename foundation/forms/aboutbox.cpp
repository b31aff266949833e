/*
 * Builds a fixed-size dialog whose layout is computed by hand from a picture. The constructor
 * creates the child widgets with their names and fonts but leaves the labels empty and unplaced,
 * so Fill has to run before the box is shown. Fill settles the box size first and then positions
 * everything from that size.
 */
#include "foundation/forms/aboutbox.h"

#include "foundation/cmdline.h"
#include "foundation/shareddialogs.h"
#include "foundation/translate.h"
#include "foundation/datehelpers.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>
#include <QPixmap>

namespace tav {

TFAbout::TFAbout(QWidget* parent) : TDefaultForm(parent)
{
    setObjectName(QStringLiteral("FAbout"));
    setWindowTitle(QStringLiteral("Über"));
    m_picture = new QLabel(this);
    m_picture->setObjectName(QStringLiteral("Image1"));
    m_header = new QLabel(this);
    m_header->setObjectName(QStringLiteral("LblHeader"));
    QFont bold = m_header->font();
    bold.setBold(true);
    m_header->setFont(bold);
    m_version = new QLabel(this);
    m_version->setObjectName(QStringLiteral("LblVersion"));
    m_date = new QLabel(this);
    m_date->setObjectName(QStringLiteral("LblStand"));
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setObjectName(QStringLiteral("BtnOK"));
    m_ok->resize(100, 25);
    m_ok->setDefault(true);
    connect(m_ok, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
}

void TFAbout::Fill(const QString& pictureFile)
{
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    QPixmap picture;
    if (picture.load(pictureFile)) {
        m_picture->setPixmap(picture);
        m_picture->setGeometry(0, 0, picture.width(), picture.height());
        // The 150 extra pixels hold the text and the button. A picture of 300 x 200 gives a box of
        // 301 x 350, with the header at y 210, the version and date at 230 and the button at 280.
        setFixedSize(picture.width() + 1, picture.height() + 150);
    }
    else {
        // Clears a picture left from an earlier Fill, so the method can be called again with
        // another file.
        m_picture->clear();
        m_picture->setGeometry(0, 0, 0, 0);
        setFixedSize(400, 150);
    }
    const int w = width();
    const int h = height();

    m_header->setText(QFileInfo(GetAppName()).completeBaseName());
    // The label must take the size of its new text before its width is used for centring; the old
    // width would put it off centre.
    m_header->adjustSize();
    m_header->move((w - m_header->width()) / 2, h - 140);

    m_version->setText(TranslateText(QStringLiteral("Version : ")) + GetVersionText());
    m_version->adjustSize();
    m_version->move(w / 2 - 150, h - 120);

    const QDateTime stamp = QFileInfo(QCoreApplication::applicationFilePath()).lastModified();
    m_date->setText(TranslateText(QStringLiteral("Stand : ")) + stamp.date().toString(DisplayDateFormat()));
    m_date->adjustSize();
    m_date->move(w / 2 + 10, h - 120);

    // 50 is half the button width set in the constructor; both have to change together.
    m_ok->move(w / 2 - 50, h - 70);
}

void ShowAboutDialog()
{
    TFAbout box(QApplication::activeWindow());
    box.Fill();
    box.exec();
}

} // namespace tav
