#pragma once
// The translation table keyed by the German source text (Trans.DE / Trans.EN in the program folder).
#include <QMap>
#include <QMutex>
#include <QString>

namespace tav {

// One program's table. The language comes from InstLanguage in the machine registry key named by
// sys.ini's $LanguageKey; the table file is Trans.DE or Trans.EN in the program folder. Texts the
// table does not know are added at run time; with the switch TRANSLATE every entry is written to
// Trans.csv when the table is destroyed. Safe to use from several threads.
class ttranslate {
public:
    ttranslate();
    ~ttranslate();
    ttranslate(const ttranslate&) = delete;
    ttranslate& operator=(const ttranslate&) = delete;

    // The table's translation; a text the table does not know stays as it is, except the few
    // texts the programs carry in English, which show in German while the texts appear in German.
    QString Translate(const QString& text);
    int GetLanguage() const { return m_language; }
    QString GetTableFileName() const { return m_tableFileName; }
    QString GetCollectFileName() const;
    // True when the program's texts appear in German: the language is German, or the English
    // table could not be read or holds no translation (the texts then stay as written).
    bool ShowsGerman() const { return m_language == 1031 || !m_translated; }

private:
    struct Entry {
        QString source;
        QString translation;
    };
    void load();
    void writeCollected();

    mutable QMutex m_mutex;
    QMap<QString, Entry> m_entries; // keyed by the case-folded source text
    bool m_collect = false;
    bool m_translated = false; // the table file gave at least one translation
    int m_language = 1033;
    QString m_tableFileName;
};

// The program's one translator, made on first use; nullptr once DoneTranslator ran.
ttranslate* Translator();
// Destroys the program's translator (writing Trans.csv with TRANSLATE). Runs by itself when the
// application object is destroyed; later calls of TranslateText return the text unchanged.
void DoneTranslator();
// Destroys the translator without ending translation: the next use reads the table again (tests).
void ResetTranslator();

// The global entry point: the text itself when there is no translator or anything fails.
QString TranslateText(const QString& text);
// 1031 (German) or 1033 (English); 1031 when there is no translator.
int GetLanguageId();
// The language the program's texts appear in: 1031 while they appear in German (a German
// installation, or one without a usable English table), else 1033.
int TextLanguageId();

// The file of Qt's own texts (buttons of message boxes, file, print and preview dialogs) in the
// language the program's texts appear in: Qt's German table in `translationsDir` while they
// appear in German, else empty (Qt's texts are English already).
QString QtTranslationFile(const QString& translationsDir);

} // namespace tav
