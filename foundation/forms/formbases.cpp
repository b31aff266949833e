/*
 * Stores and restores form geometry and holds the behaviour that dialogs, pages and the main
 * window share. FinishCreate calls Loaded before it restores the geometry, so a Loaded method that
 * reads size() still gets the designed size. Dialogs close through done(), where OnCloseQuery can
 * refuse. Pages are taken over by the main window in ShowPage, which places them in its page area
 * and does so again when the window is moved or resized. Overview pages create their controls on
 * first use and lay them out again after a text change or a resize.
 */
#include "foundation/forms/formbases.h"

#include "foundation/forms/scrollrange.h"
#include "foundation/messages.h"

#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QScreen>

namespace tav {

// An object name wins, so two forms of one class can keep separate geometry. Otherwise
// "tav::Tfdbchoose" is cut after the last colon and loses its T, giving "fdbchoose". Without a
// colon lastIndexOf returns -1, and mid(0) keeps the whole name.
QString FormName(const QWidget* form)
{
    if (!form->objectName().isEmpty())
        return form->objectName();
    QString name = QString::fromLatin1(form->metaObject()->className());
    name = name.mid(name.lastIndexOf(QLatin1Char(':')) + 1);
    if (name.startsWith(QLatin1Char('T')))
        name.remove(0, 1);
    return name;
}

namespace {
QSize primaryScreenSize()
{
    const QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry().size() : QSize(1024, 768);
}

QSize desktopSize()
{
    const QScreen* s = QGuiApplication::primaryScreen();
    if (!s)
        return QSize(1024, 768);
    // right() and bottom() are the last pixel inside the rectangle, hence the + 1. The result is
    // the far edge counted from 0, not the width: with a second 1920 pixel screen to the left of
    // the primary one, at x = -1920, it is still 1920.
    const QRect all = s->virtualGeometry();
    return QSize(all.right() + 1, all.bottom() + 1);
}
} // namespace

void RestoreFormGeometry(QWidget* form, const QString& name, const TFormGeometry& designed, bool centered)
{
    TFormGeometry stored;
    QString error;
    // After a read error the form keeps its designed size and position.
    if (!ReadFormGeometry(name, stored, error)) {
        ShowWarning(QStringLiteral("Fehler beim Lesen der Fenstergrösse!%"), error);
        return;
    }
    TFormGeometry g;
    // Centred forms follow their own rule whatever GetFormGeometryRule says.
    if (centered)
        g = RestoreCenterRule(stored, designed, primaryScreenSize(), desktopSize());
    else if (GetFormGeometryRule() == TFormGeometryRule::Pass)
        g = RestorePassRule(stored, designed, primaryScreenSize(), desktopSize());
    else
        g = RestoreDefaultRule(stored, designed, primaryScreenSize());
    form->resize(qMax(0, g.Width), qMax(0, g.Height));
    form->move(g.Left, g.Top);
}

void SaveFormGeometry(const QWidget* form, const QString& name)
{
    QString error;
    // For a window, x() and y() include the frame while width() and height() leave it out. move()
    // and resize() in RestoreFormGeometry measure the same way, so a form does not drift by its
    // frame each time it is saved and restored.
    const TFormGeometry g{form->x(), form->y(), form->width(), form->height()};
    if (!WriteFormGeometry(name, g, error))
        ShowWarning(QStringLiteral("Fehler beim Schreiben der Fenstergrösse!%"), error);
}

// --- dialogs ----------------------------------------------------------------------------------

TDefaultForm::TDefaultForm(QWidget* parent) : TFormBase<QDialog>(parent) {}

void TDefaultForm::done(int result)
{
    // Set before the check runs, so that OnCloseQuery can read ModalResult() and, for example,
    // test the input only when closing with OK.
    m_modalResult = result;
    if (OnCloseQuery && !OnCloseQuery())
        return; // the check failed: the dialog stays open
    QDialog::done(result);
}

TDlgForm::TDlgForm(QWidget* parent) : TDefaultForm(parent) {}

void TDlgForm::Loaded()
{
    TDefaultForm::Loaded();
    // Changing the flags hides a visible window. This is harmless here because setVisible runs
    // FinishCreate before it shows the form.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setSizeGripEnabled(true);
    // Scroll bars appear when the dialog is made smaller than designed.
    if (!TScrollRange::Of(this))
        new TScrollRange(this, size());
}

TSizeForm::TSizeForm(QWidget* parent) : TDefaultForm(parent) {}

void TSizeForm::Loaded()
{
    TDefaultForm::Loaded();
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setSizeGripEnabled(true);
}

TSizeFormIcon::TSizeFormIcon(QWidget* parent) : TDefaultForm(parent) {}

void TSizeFormIcon::Loaded()
{
    TDefaultForm::Loaded();
    setSizeGripEnabled(true);
}

TCenterForm::TCenterForm(QWidget* parent) : TDefaultForm(parent) {}

void TCenterForm::RestoreGeometry() { RestoreFormGeometry(this, StoredName(), Designed(), true); }

// The frame is changed only after the geometry was restored, unlike in TDlgForm, which sets the
// same flags in Loaded.
void TCenterForm::AfterRestore()
{
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setSizeGripEnabled(true);
}

// --- pages ------------------------------------------------------------------------------------

TClientForm::TClientForm(QWidget* parent) : TFormBase<QWidget>(parent) {}

void TClientForm::Loaded()
{
    TFormBase<QWidget>::Loaded();
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(0, 0, 255));
    setPalette(p);
    setAutoFillBackground(true);
    // Scroll bars appear when the page is shown smaller than designed.
    if (!TScrollRange::Of(this))
        new TScrollRange(this, size());
}

QRect TClientForm::ClientAlignRect() const
{
    // While a scroll range exists it decides the area, so a control that fills the page also
    // covers the part scrolled out of view.
    const TScrollRange* range = TScrollRange::Of(this);
    return range ? range->AlignRect() : rect();
}

void TClientForm::showEvent(QShowEvent* e)
{
    TFormBase<QWidget>::showEvent(e);
    PageShow(this);
}

void TClientForm::PageShow(QObject* sender)
{
    // The rights of the page's buttons are asked again each time the page is shown.
    for (TStdBtn* b : findChildren<TStdBtn*>())
        b->ApplyRights(nullptr);
    // Comes after the rights were applied, so a handler that changes the buttons has the last
    // word.
    if (OnShow)
        OnShow(sender);
}

void TClientForm::PageKeyPress(QChar key)
{
    // 27 is the Escape character. The host is a QPointer and turns null when the main window is
    // gone, so the key then does nothing here.
    if (key == QChar(27) && m_host)
        m_host->setFocus(Qt::OtherFocusReason);
}

void TClientForm::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        PageKeyPress(QChar(27));
        // With a host the key counts as handled and goes no further; without one the base class
        // passes it on.
        if (m_host)
            return;
    }
    TFormBase<QWidget>::keyPressEvent(e);
}

// --- overview page ----------------------------------------------------------------------------

TOverViewForm::TOverViewForm(QWidget* parent) : TClientForm(parent), m_background(new QWidget(this))
{
    m_background->setObjectName(QStringLiteral("Background"));
    m_background->setAutoFillBackground(true);
    QPalette p = m_background->palette();
    p.setColor(QPalette::Window, p.color(QPalette::Button));
    m_background->setPalette(p);
    m_background->setGeometry(rect());
}

void TOverViewForm::resizeEvent(QResizeEvent* e)
{
    TClientForm::resizeEvent(e);
    // The base class handles the resize first; only then is the area to fill asked for.
    m_background->setGeometry(ClientAlignRect());
    ArrangeControls();
}

void TOverViewForm::SetHeadline(const QString& text)
{
    if (!m_headline) {
        m_headline = new TSHeader(QString(), m_background);
        m_headline->setObjectName(QStringLiteral("Headline"));
        // LoadKitControls runs only once, in FinishCreate, so a headline made later has to be
        // loaded here. It also needs its own show(), because a child added to a visible parent
        // stays hidden.
        m_headline->Loaded();
        m_headline->show();
    }
    m_headline->setText(TranslateText(text));
    m_headline->adjustSize();
    ArrangeControls();
}

// The line counts from 0 to 2 and is not checked; the object names count from 1.
void TOverViewForm::setText(int line, const QString& text)
{
    if (!m_text[line]) {
        m_text[line] = new TSLabel(QString(), m_background);
        m_text[line]->setObjectName(QStringLiteral("Text%1").arg(line + 1));
        m_text[line]->Loaded();
        m_text[line]->show();
    }
    m_text[line]->setText(TranslateText(text));
    m_text[line]->adjustSize();
    ArrangeControls();
}

void TOverViewForm::AddInfoBox(const QString& caption, const QString& label1, const QString& label2,
                               const QString& label3)
{
    if (!m_infoBox) {
        m_infoBox = new QGroupBox(m_background);
        m_infoBox->setObjectName(QStringLiteral("InfoBox"));
        m_infoBox->setAutoFillBackground(true);
        QPalette p = m_infoBox->palette();
        p.setColor(QPalette::Window, QColor(162, 207, 252));
        m_infoBox->setPalette(p);
        m_infoBox->show();
    }
    m_infoBox->setTitle(TranslateText(caption));
    const QString labels[3] = {label1, label2, label3};
    int top = 0;
    for (int i = 0; i < 3; ++i) {
        if (labels[i].isEmpty())
            continue;
        // An empty label takes no space, but the other rows keep their index. With labels 1 and 3
        // only, the rows sit at 25 and 50, the box is 90 high, and the third value is still
        // reached through SetInfoValue3.
        top = top == 0 ? 25 : top + 25;
        if (!m_infoCaption[i]) {
            m_infoCaption[i] = new TSLabel(QString(), m_infoBox);
            m_infoCaption[i]->Loaded();
            m_infoValue[i] = new TSLabel(QString(), m_infoBox);
            m_infoValue[i]->setObjectName(QStringLiteral("InfoValue%1").arg(i + 1));
            m_infoValue[i]->Loaded();
            m_infoValue[i]->setAutoFillBackground(true);
            QPalette p = m_infoValue[i]->palette();
            p.setColor(QPalette::Window, QColor(192, 192, 192));
            m_infoValue[i]->setPalette(p);
        }
        m_infoCaption[i]->setText(TranslateText(labels[i]));
        m_infoCaption[i]->adjustSize();
        m_infoCaption[i]->move(15, top);
        m_infoCaption[i]->show();
        m_infoValue[i]->setGeometry(180, top, m_infoValue[i]->width(), 13);
        m_infoValue[i]->show();
    }
    m_infoBox->resize(300, top + 40);
    ArrangeControls();
}

void TOverViewForm::setInfo(int row, const QString& text, int left, int width, bool leftAligned)
{
    TSLabel* value = m_infoValue[row];
    if (!value)
        return; // AddInfoBox made no such row
    // The row's height on the page stays as AddInfoBox set it; only the horizontal place and the
    // width come from the caller.
    value->setGeometry(left, value->y(), width, 13);
    value->setText(TranslateText(text));
    value->setAlignment((leftAligned ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
}

// Stacks the controls from top to bottom, leaving no gap for a missing one. Without a picture h is
// 0: the headline is at 40, three text lines are at 75, 90 and 105, and the info box is at 130.
// Without a headline as well, the lines move up to 55, 70 and 85 and the box to 110.
void TOverViewForm::ArrangeControls()
{
    if (!m_picture) {
        m_picture = new QLabel(m_background);
        m_picture->setObjectName(QStringLiteral("HeaderPicture"));
        // The picture file "header" in the working folder; a page without it goes without.
        const QPixmap pix(QStringLiteral("header"));
        if (!pix.isNull()) {
            m_picture->setPixmap(pix);
            m_picture->adjustSize();
        } else {
            m_picture->resize(0, 0);
        }
        m_picture->show();
    }
    m_picture->move(10, 10);
    const int h = m_picture->pixmap().isNull() ? 0 : qMax(0, m_picture->height());
    int top = h + 40;
    if (m_headline) {
        m_headline->move(20, h + 40);
        top = h + 60;
    }
    for (TSLabel* line : m_text) {
        if (!line)
            continue;
        top += 15;
        line->move(40, top);
    }
    if (m_infoBox)
        m_infoBox->move(40, top + 25);
}

// --- main window ------------------------------------------------------------------------------

TMainForm::TMainForm(QWidget* parent) : TFormBase<QMainWindow>(parent) {}

// With the flag set, ShowPage and replacePage return at once.
TMainForm::~TMainForm() { m_destroying = true; }

void TMainForm::Loaded()
{
    TFormBase<QMainWindow>::Loaded();
    setWindowFlags(Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
    m_page = nullptr;
    // Replaces a handler assigned earlier, so a different one must be set after FinishCreate and
    // then has to re-place the page itself.
    AfterMove = [this](QObject*) { replacePage(); };
}

QWidget* TMainForm::pageArea() { return centralWidget() ? centralWidget() : this; }

// Also serves to re-place the current page, so it must stand being called repeatedly with the same
// page. Null leaves no current page.
void TMainForm::ShowPage(TClientForm* page)
{
    if (m_destroying)
        return;
    if (m_page && m_page != page)
        m_page->hide(); // one page at a time
    m_page = page;
    if (!page) {
        HelpContext = 9999;
        return;
    }
    // F1 looks up the context starting from the active window, not from the page inside it, so the
    // page's context is copied to the window.
    HelpContext = page->HelpContext > 0 ? page->HelpContext : 9999;
    page->FinishCreate(); // loaded before it is placed, so its own restore does not move it
    page->SetHostForm(this);
    QWidget* area = pageArea();
    if (page->parentWidget() != area)
        page->setParent(area, Qt::Widget);
    // Leaves 190 pixels on the left for the navigation and 5 on the other sides: an area of 1000 x
    // 700 gives a page of 805 x 690.
    page->setGeometry(190, 5, area->width() - 195, area->height() - 10);
    page->show();
    page->raise();
    // This and OnActivate run on every re-placing too, so during a drag or resize they can be
    // called many times in a row.
    if (page->refreshdisplay)
        page->refreshdisplay(this);
    else
        page->update();
    if (page->OnActivate)
        page->OnActivate(this);
}

void TMainForm::replacePage()
{
    if (m_destroying || !m_page)
        return;
    ShowPage(m_page);
}

void TMainForm::moveEvent(QMoveEvent* e)
{
    TFormBase<QMainWindow>::moveEvent(e);
    // Moves that arrive before the form is fully loaded are ignored.
    if (!IsCreated() || IsLoading())
        return;
    if (AfterMove)
        AfterMove(this);
}

void TMainForm::resizeEvent(QResizeEvent* e)
{
    TFormBase<QMainWindow>::resizeEvent(e);
    // Goes straight to replacePage, so a handler put into AfterMove does not hear of resizes.
    if (IsCreated())
        replacePage();
}

} // namespace tav
