#pragma once
// Ini files as the suite writes them: sections and keys matched ignoring case, values raw
// (no escaping, no splitting at commas), ";" comment lines, CP1252 on disk, and every line the
// program does not touch (comments, unknown lines) kept when the file is written again.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace tav {

class TIniFile {
public:
    explicit TIniFile(const QString& fileName); // reads the file if it exists
    const QString& fileName() const { return m_fileName; }

    QString readString(const QString& section, const QString& key, const QString& defaultValue = QString()) const;
    int readInteger(const QString& section, const QString& key, int defaultValue) const; // bad number -> default
    bool readBool(const QString& section, const QString& key, bool defaultValue) const; // "0" false, other numbers true
    void writeString(const QString& section, const QString& key, const QString& value);
    void writeInteger(const QString& section, const QString& key, int value);
    void writeBool(const QString& section, const QString& key, bool value); // "1" / "0"

    bool sectionExists(const QString& section) const;
    bool valueExists(const QString& section, const QString& key) const;
    QStringList readSections() const;
    QStringList readSection(const QString& section) const; // the keys, in file order
    void addSection(const QString& section);               // an empty section, when there is none of that name
    void eraseSection(const QString& section);
    void deleteKey(const QString& section, const QString& key);

    // Writes the file when something changed since reading; false when it cannot be written.
    // Every write call above changes memory only; the destructor does not save.
    bool updateFile();

private:
    struct Line {
        QString text; // the raw line as read (kept for lines that are not key=value)
        QString key;  // empty for comments, blanks and section headers
        QString value;
        bool isSection = false;
        QString section; // for section headers: the name
    };
    int findSection(const QString& section) const;
    int findKey(int sectionIndex, const QString& key) const;
    int sectionEnd(int sectionIndex) const;

    QString m_fileName;
    QList<Line> m_lines;
    bool m_dirty = false;
    QByteArray m_lineEnd = "\n"; // as the file had it; new files get "\n"
};

} // namespace tav
