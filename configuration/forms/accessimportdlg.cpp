#include "configuration/forms/accessimportdlg.h"

#include "foundation/database.h"
#include "foundation/filehelpers.h"
#include "foundation/platform/uiservices.h"
#include "foundation/translate.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace tav {

Tfdbimp::Tfdbimp(std::unique_ptr<TAccessSource> source, QWidget* parent)
    : TDlgForm(parent), m_source(source ? std::move(source) : MakeAccessFileSource())
{
    setObjectName(QStringLiteral("fdbimp"));
    setWindowTitle(TranslateText(QStringLiteral("Datenimport")));
    auto* main = new QVBoxLayout(this);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    main->addWidget(Memo1);
    resize(480, 360);
}

void Tfdbimp::showEvent(QShowEvent* event)
{
    TDlgForm::showEvent(event);
    if (m_started)
        return;
    m_started = true;
    // Once the window is on screen, as it becomes active.
    QTimer::singleShot(0, this, [this] { Run(); });
}

bool Tfdbimp::Run()
{
    m_started = true;
    const QString fileName = Ui().openFileName(TranslateText(QStringLiteral("Access Datenbank")), GetCurrentFolder(),
                                               TranslateText(QStringLiteral("Datenbank")) + QStringLiteral(" (tavik.mdb brenvik.mdb)"));
    if (fileName.isEmpty() || !ClientDatabase) {
        reject();
        return false;
    }
    const QStringList memo = RunAccessImport(*m_source, fileName);
    if (memo.isEmpty()) {
        reject();
        return false;
    }
    Memo1->setPlainText(memo.join(QLatin1Char('\n')));
    return true;
}

bool ShowAccessImport()
{
    Tfdbimp form(nullptr, QApplication::activeWindow());
    form.exec();
    return true;
}

} // namespace tav
