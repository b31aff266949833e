#include "foundation/forms/infopage.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QVBoxLayout>

namespace tav {

void PaintInfoColour(QWidget* widget)
{
    // The colour value 15072960: red 192, green 254, blue 229.
    QPalette p = widget->palette();
    p.setColor(QPalette::Base, QColor(192, 254, 229));
    p.setColor(QPalette::Window, QColor(192, 254, 229));
    widget->setPalette(p);
    widget->setAutoFillBackground(true);
}

TInfoPage::TInfoPage(const QString& header, const QString& editRight, QWidget* parent)
    : TClientForm(parent), m_right(editRight)
{
    setWindowTitle(header);
    // The page's controls stand on the button face, as on the overview pages.
    m_background = new QWidget(this);
    m_background->setObjectName(QStringLiteral("Background"));
    m_background->setAutoFillBackground(true);
    QPalette p = m_background->palette();
    p.setColor(QPalette::Window, p.color(QPalette::Button));
    m_background->setPalette(p);
    m_header = new TSHeader(header, this);
    m_header->setObjectName(QStringLiteral("Header"));
    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("PanelLists"));
    new QHBoxLayout(m_panel);
    m_panel->resize(420, 300);
    m_edit = new TStdBtn(QStringLiteral("Bearbeiten.."), this);
    m_edit->setObjectName(QStringLiteral("BtnEdit"));
    m_edit->EvaluateRights = RightHandler(editRight);
    connect(m_edit, &QPushButton::clicked, this, [this] { Edit(); });
    place();
}

QListWidget* TInfoPage::AddList(const QString& caption, const QString& objectName)
{
    auto* column = new QVBoxLayout;
    auto* label = new TSLabel(caption, m_panel);
    column->addWidget(label);
    auto* list = new QListWidget(m_panel);
    list->setObjectName(objectName);
    PaintInfoColour(list);
    column->addWidget(list);
    static_cast<QHBoxLayout*>(m_panel->layout())->addLayout(column);
    return list;
}

void TInfoPage::Edit()
{
    if (!CurrentUserHasRight(m_right) || !OnEdit)
        return;
    OnEdit();
}

void TInfoPage::place()
{
    m_background->setGeometry(ClientAlignRect());
    m_header->adjustSize();
    m_header->move(30, 15);
    m_panel->move(30, 50);
    const QRect panel = m_panel->geometry();
    m_edit->move(panel.x() + panel.width() - 60, panel.y() + panel.height() + 70);
}

void TInfoPage::resizeEvent(QResizeEvent* e)
{
    TClientForm::resizeEvent(e);
    place();
}

} // namespace tav
