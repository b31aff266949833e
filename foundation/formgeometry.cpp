/*
 * Decides where a form opens and moves its geometry between memory and the ini file. The three
 * Restore functions take the stored and the designed geometry plus the screen sizes and return a
 * new geometry; they read no global state, so the caller does the reading, the choice of rule and
 * the placing. ReadFormGeometry and WriteFormGeometry share FormGeometryIniFile for the path, and
 * -1 links both halves: a missing key is read as -1, which the rules take as not stored.
 */
#include "foundation/formgeometry.h"

#include "foundation/cmdline.h"
#include "foundation/platform/inifile.h"

#include <QDir>
#include <QFileInfo>

namespace tav {
namespace {
// Both values apply to the whole process and are changed without a lock. Setting the rule moves no
// form by itself; it is merely what GetFormGeometryRule answers afterwards.
TFormGeometryRule g_rule = TFormGeometryRule::Standard;
QString g_iniOverride;

// Never larger than designed: the stored value, or the designed one when that is smaller;
// -1 (nothing usable) keeps the designed value.
int limitToDesigned(int stored, int designed)
{
    // With 400 designed, a stored 600 gives 400, 300 stays 300, and -1 is the smaller value but
    // negative, so 400 comes back. A stored 0 counts as usable and stays 0.
    const int v = designed < stored ? designed : stored;
    return v >= 0 ? v : designed;
}

// Keeps one axis on the desktop: start 1 when the window reaches past its end, or is at least as
// large as the desktop and starts left of it (then also cut to desktop - 2); a window that fills
// the desktop exactly stays. Returns true when the start was moved.
bool keepOnDesktop(int& start, int& size, int desktop)
{
    // On a desktop of 1920, start 1800 with size 200 ends at 2000 and is moved, while start 0 with
    // size 1920 passes both tests and stays.
    if (start + size <= desktop && (size < desktop || start >= 0))
        return false;
    start = 1;
    // The start is already 1 here, so a size of 2000 on a desktop of 1920 becomes 1918 and ends at
    // 1919, one short of the edge.
    if (size >= desktop)
        size = desktop - 2;
    return true;
}
} // namespace

TFormGeometry RestoreDefaultRule(const TFormGeometry& stored, const TFormGeometry& designed, QSize primaryScreen)
{
    TFormGeometry g;
    // The size is settled first because the centring below uses it. No upper limit applies in this
    // rule, so a stored size may exceed the designed one.
    g.Width = stored.Width >= 0 ? stored.Width : designed.Width;
    g.Height = stored.Height >= 0 ? stored.Height : designed.Height;
    // Any negative position counts as not stored. With a primary width of 1920 and a form width of
    // 800 the left then becomes 560; a form wider than the screen by two or more gives a negative
    // result and falls back to the designed left.
    if (stored.Left >= 0)
        g.Left = stored.Left;
    else if ((primaryScreen.width() - g.Width) / 2 >= 0)
        g.Left = (primaryScreen.width() - g.Width) / 2;
    else
        g.Left = designed.Left;
    if (stored.Top >= 0)
        g.Top = stored.Top;
    else if ((primaryScreen.height() - g.Height) / 2 >= 0)
        g.Top = (primaryScreen.height() - g.Height) / 2;
    else
        g.Top = designed.Top;
    return g;
}

TFormGeometry RestoreCenterRule(const TFormGeometry& stored, const TFormGeometry& designed, QSize primaryScreen,
                                QSize desktop)
{
    TFormGeometry g;
    g.Width = limitToDesigned(stored.Width, designed.Width);
    g.Height = limitToDesigned(stored.Height, designed.Height);
    g.Left = (primaryScreen.width() - g.Width) / 2;
    g.Top = (primaryScreen.height() - g.Height) / 2;
    keepOnDesktop(g.Left, g.Width, desktop.width());
    keepOnDesktop(g.Top, g.Height, desktop.height());
    return g;
}

TFormGeometry RestorePassRule(const TFormGeometry& stored, const TFormGeometry& designed, QSize primaryScreen,
                              QSize desktop)
{
    TFormGeometry g;
    g.Width = limitToDesigned(stored.Width, designed.Width);
    g.Height = limitToDesigned(stored.Height, designed.Height);
    g.Left = stored.Left > 0 ? stored.Left : 0;
    g.Top = stored.Top > 0 ? stored.Top : 0;
    // Both calls are stored in variables before the test because each one corrects its own axis;
    // joined directly with a short-circuit operator, the second axis could be left uncorrected.
    const bool movedX = keepOnDesktop(g.Left, g.Width, desktop.width());
    const bool movedY = keepOnDesktop(g.Top, g.Height, desktop.height());
    // One moved axis switches off centring for both, so a corrected left leaves a top of 0 at 0.
    if (!movedX && !movedY) {
        if (g.Left == 0)
            g.Left = (primaryScreen.width() - g.Width) / 2;
        if (g.Top == 0)
            g.Top = (primaryScreen.height() - g.Height) / 2;
    }
    return g;
}

void SetFormGeometryRule(TFormGeometryRule rule) { g_rule = rule; }

TFormGeometryRule GetFormGeometryRule() { return g_rule; }

QString FormGeometryIniFile()
{
    if (!g_iniOverride.isEmpty())
        return g_iniOverride;
    const QString dir = GetIniDir();
    if (dir.isEmpty())
        return {}; // no ini folder: nothing is read, and writing reports it
    return dir + QLatin1Char('/') + GetProgramIniName();
}

void SetFormGeometryIniFile(const QString& fileName) { g_iniOverride = fileName; }

bool ReadFormGeometry(const QString& formName, TFormGeometry& stored, QString& error)
{
    const QString file = FormGeometryIniFile();
    // Reset before the first return, so a caller that gets true without an ini folder sees -1 in
    // all four fields, not old values.
    stored = TFormGeometry{};
    if (file.isEmpty())
        return true;
    const QFileInfo info(file);
    // A file that does not exist yet is no error: the reads below then yield their default of -1.
    // Only an existing but unreadable file is reported.
    if (info.exists() && !info.isReadable()) {
        error = QStringLiteral("Datei %1 kann nicht gelesen werden").arg(QDir::toNativeSeparators(file));
        return false;
    }
    TIniFile ini(file);
    stored.Width = ini.readInteger(formName, QStringLiteral("Width"), -1);
    stored.Height = ini.readInteger(formName, QStringLiteral("Height"), -1);
    stored.Left = ini.readInteger(formName, QStringLiteral("Left"), -1);
    stored.Top = ini.readInteger(formName, QStringLiteral("Top"), -1);
    return true;
}

bool WriteFormGeometry(const QString& formName, const TFormGeometry& geometry, QString& error)
{
    const QString file = FormGeometryIniFile();
    if (file.isEmpty()) {
        error = QStringLiteral("Kein Ordner für die Ini-Dateien");
        return false;
    }
    const QString folder = QFileInfo(file).absolutePath();
    // mkpath also succeeds when the folder already exists, so this covers both the first and later
    // writes.
    if (!QDir().mkpath(folder)) {
        error = QStringLiteral("Ordner %1 kann nicht angelegt werden").arg(QDir::toNativeSeparators(folder));
        return false;
    }
    TIniFile ini(file);
    ini.writeInteger(formName, QStringLiteral("Width"), geometry.Width);
    ini.writeInteger(formName, QStringLiteral("Height"), geometry.Height);
    ini.writeInteger(formName, QStringLiteral("Left"), geometry.Left);
    ini.writeInteger(formName, QStringLiteral("Top"), geometry.Top);
    // The result of updateFile is what decides between success and the error text; the four writes
    // above report nothing here.
    if (!ini.updateFile()) {
        error = QStringLiteral("Datei %1 kann nicht geschrieben werden").arg(QDir::toNativeSeparators(file));
        return false;
    }
    return true;
}

} // namespace tav
