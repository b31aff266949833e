/*
 * Turns texts into the program's display language through a table that is read once and then grows
 * in memory. The free functions fetch a shared translator, which is created on first demand under
 * a global lock, and each call holds its own reference while it works. Creating it picks the
 * language, from that the table file, and then loads the entries. Lookups ignore case, and a miss
 * is stored as a new entry, so the optional export at destruction holds both the loaded and the
 * newly met texts. Once the translator is shut down, texts pass through unchanged until a reset.
 */
#include "foundation/translate.h"

#include "foundation/cmdline.h"
#include "foundation/messages.h"
#include "foundation/platform/cp1252.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/registry.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutexLocker>
#include <QSaveFile>
#include <algorithm>
#include <memory>

namespace tav {
namespace {
constexpr int kGerman = 1031;
constexpr int kEnglish = 1033;

// A missing key name, an unreadable key or value and any number other than 1031 all end in 1033.
int readInstallLanguage()
{
    const QString key = GetSysValue(QStringLiteral("$LanguageKey"));
    if (key.isEmpty())
        return kEnglish;
    TRegistry reg(RegistryRoot::LocalMachine);
    int value = 0;
    if (!reg.openKeyReadOnly(key) || !reg.readInteger(QStringLiteral("InstLanguage"), value))
        return kEnglish;
    return value == kGerman ? kGerman : kEnglish;
}

// The few texts the programs carry in English, in German: what a program whose texts appear in
// German shows for them unless its table names another translation.
QString germanOfEnglishText(const QString& folded)
{
    // The keys must be written case-folded, because the lookup gets a folded text. An unlisted
    // text gives an empty string, which Translate takes as "no German form".
    static const QHash<QString, QString> texts{
        {QStringLiteral("check"), QStringLiteral("Prüfung")},
        {QStringLiteral("key"), QStringLiteral("Transponder")},
        {QStringLiteral("password"), QStringLiteral("Passwort")},
    };
    return texts.value(folded);
}

// Guards the three variables below. It is not recursive and is held while the translator is
// constructed, so nothing the constructor calls may translate a text.
QMutex g_globalMutex;
std::shared_ptr<ttranslate> g_translator;
bool g_done = false;
// Stays true across ResetTranslator, so a second translator does not register the shutdown routine
// again.
bool g_postRoutineAdded = false;
} // namespace

ttranslate::ttranslate()
{
    // The order matters: the language selects the file name, and load() reads the file of that
    // name.
    m_collect = HasParamSwitch(QStringLiteral("TRANSLATE"));
    m_language = readInstallLanguage();
    const QString name = m_language == kGerman ? QStringLiteral("Trans.DE") : QStringLiteral("Trans.EN");
    m_tableFileName = FindFileIgnoreCase(GetAppDir(), name);
    load();
}

ttranslate::~ttranslate()
{
    if (m_collect)
        writeCollected();
}

QString ttranslate::GetCollectFileName() const
{
    // Only the last extension is replaced, so Trans.DE and Trans.EN both lead to Trans.csv beside
    // the table.
    const QFileInfo info(m_tableFileName);
    return JoinPath(info.path(), info.completeBaseName() + QStringLiteral(".csv"));
}

void ttranslate::load()
{
    QFile file(m_tableFileName);
    if (!file.open(QIODevice::ReadOnly))
        return; // no table: every text stays German
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (QByteArray raw : lines) {
        if (raw.endsWith('\r'))
            raw.chop(1);
        const QString line = FromCp1252(raw);
        const qsizetype first = line.indexOf(QLatin1Char(';'));
        const QString source = first < 0 ? line : line.left(first);
        if (source.isEmpty())
            continue;
        QString translation;
        if (first >= 0) {
            // With "Tor;Gate;x", first is 3 and second is 8, so four characters from position 4
            // give "Gate"; anything after the second semicolon is ignored. Without a second
            // semicolon the rest of the line is the translation.
            const qsizetype second = line.indexOf(QLatin1Char(';'), first + 1);
            translation = second < 0 ? line.mid(first + 1) : line.mid(first + 1, second - first - 1);
        }
        const QString folded = source.toCaseFolded();
        // A first line with an empty translation also takes the key, so a later duplicate that has
        // one is dropped.
        if (!m_entries.contains(folded)) { // the first line of a source text wins
            m_entries.insert(folded, {source, translation});
            m_translated = m_translated || !translation.isEmpty();
        }
    }
}

QString ttranslate::Translate(const QString& text)
{
    if (text.isEmpty())
        return text;
    // Held for the whole lookup, since a miss changes the map.
    QMutexLocker lock(&m_mutex);
    const QString folded = text.toCaseFolded();
    const auto it = m_entries.constFind(folded);
    if (it == m_entries.constEnd()) {
        const QString german = ShowsGerman() ? germanOfEnglishText(folded) : QString();
        const QString translation = german.isEmpty() ? text : german;
        m_entries.insert(folded, {text, translation});
        return translation;
    }
    // An entry with an empty translation gives back the caller's own spelling, not the one in the
    // table.
    return it->translation.isEmpty() ? text : it->translation;
}

void ttranslate::writeCollected()
{
    QList<Entry> entries;
    {
        // Copies the entries so that sorting, tracing and writing run without the lock.
        QMutexLocker lock(&m_mutex);
        entries = m_entries.values();
    }
    // The list order of the table: sorted ignoring case in the locale's collation.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return QString::localeAwareCompare(a.source.toCaseFolded(), b.source.toCaseFolded()) < 0;
    });
    QByteArray data;
    for (const Entry& e : entries) {
        const QString line = e.source + QLatin1Char(';') + e.translation + QLatin1Char(';');
        data += ToCp1252(line);
        data += '\n';
        DebugTrace(line);
    }
    // The data replaces an existing file only at commit; after a failed open or short write the
    // previous one stays.
    QSaveFile file(GetCollectFileName());
    if (file.open(QIODevice::WriteOnly) && file.write(data) == data.size())
        file.commit();
}

// A shared reference keeps the translator alive while another thread finishes it.
static std::shared_ptr<ttranslate> currentTranslator()
{
    QMutexLocker lock(&g_globalMutex);
    // Before the program knows its own folder (no application object yet) there is no table to
    // read: texts stay as they are until the translator can be made properly.
    if (!g_translator && !g_done && !GetAppDir().isEmpty()) {
        g_translator = std::make_shared<ttranslate>();
        if (!g_postRoutineAdded && QCoreApplication::instance()) {
            qAddPostRoutine(DoneTranslator);
            g_postRoutineAdded = true;
        }
    }
    return g_translator;
}

ttranslate* Translator()
{
    // The local reference ends here, so the pointer is valid only until the translator is shut
    // down or reset.
    return currentTranslator().get();
}

void DoneTranslator()
{
    std::shared_ptr<ttranslate> old;
    {
        QMutexLocker lock(&g_globalMutex);
        // Emptying the pointer and setting g_done under one lock keeps another thread from
        // creating a new translator in between. If a call still holds a reference, destruction
        // waits for its release.
        old = std::move(g_translator);
        g_done = true;
    }
    // Destroyed outside the lock: writing Trans.csv traces, and tracing may translate.
}

void ResetTranslator()
{
    std::shared_ptr<ttranslate> old;
    {
        QMutexLocker lock(&g_globalMutex);
        old = std::move(g_translator);
        g_done = false;
    }
}

QString TranslateText(const QString& text)
{
    const auto t = currentTranslator();
    return t ? t->Translate(text) : text;
}

int GetLanguageId()
{
    const auto t = currentTranslator();
    return t ? t->GetLanguage() : kGerman;
}

int TextLanguageId()
{
    const auto t = currentTranslator();
    // With language 1033 and no loaded translation this gives 1031, while GetLanguageId still
    // gives 1033.
    return !t || t->ShowsGerman() ? kGerman : kEnglish;
}

QString QtTranslationFile(const QString& translationsDir)
{
    const auto t = currentTranslator();
    if (t && !t->ShowsGerman())
        return QString();
    return JoinPath(translationsDir, QStringLiteral("qtbase_de.qm"));
}

} // namespace tav
