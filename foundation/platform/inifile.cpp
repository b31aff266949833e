/*
 * Loads an ini file into a flat list of lines, answers reads from that list and edits it in memory
 * until updateFile writes it back. A line keeps its raw text beside the parsed key, value or
 * section name, and only the text is saved, so an edit must set both. Lookups find the section
 * header first and then scan up to the next header; -1 means not found. When a section name occurs
 * twice, reads and writes use the first one.
 */
#include "foundation/platform/inifile.h"

#include "foundation/platform/cp1252.h"

#include <QFile>
#include <QSaveFile>

#include <limits>

namespace tav {
namespace {
bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Integers as the files hold them: decimal, or hexadecimal written "$1F" or "0x1F".
bool parseInteger(const QString& text, int& out)
{
    const QString t = text.trimmed();
    bool ok = false;
    qlonglong v = 0;
    if (t.startsWith('$'))
        v = t.mid(1).toLongLong(&ok, 16);
    else if (t.startsWith("0x", Qt::CaseInsensitive))
        v = t.mid(2).toLongLong(&ok, 16);
    else if (t.startsWith("-0x", Qt::CaseInsensitive)) {
        // The sign stands before the prefix, so the digits are parsed alone and then negated:
        // "-0x10" gives -16.
        v = -t.mid(3).toLongLong(&ok, 16);
    }
    else
        v = t.toLongLong(&ok, 10);
    // Parsing in 64 bits lets a value beyond int be refused instead of wrapped: "$FFFFFFFF" reads
    // as 4294967295 and fails, so readInteger returns its default.
    if (!ok || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return false;
    out = int(v);
    return true;
}
} // namespace

TIniFile::TIniFile(const QString& fileName) : m_fileName(fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray data = file.readAll();
    // One CRLF anywhere makes every line go out with CRLF on the next write, whatever it ended
    // with before.
    if (data.contains("\r\n"))
        m_lineEnd = "\r\n";
    QList<QByteArray> rawLines = data.split('\n');
    if (!rawLines.isEmpty() && rawLines.last().isEmpty())
        rawLines.removeLast(); // the final line break does not start another line
    m_lines.reserve(rawLines.size());
    for (QByteArray raw : rawLines) {
        if (raw.endsWith('\r'))
            raw.chop(1);
        Line line;
        line.text = FromCp1252(raw);
        const QString t = line.text.trimmed();
        if (t.startsWith('[')) {
            // A "[" line with no "]" starts no section and keeps only its raw text.
            const int close = t.indexOf(']');
            if (close > 0) {
                line.isSection = true;
                line.section = t.mid(1, close - 1).trimmed();
            }
        }
        else if (!t.startsWith(';')) {
            const int eq = t.indexOf('=');
            // Only the first "=" splits: "a=b=c" gives key "a" and value "b=c". A line that starts
            // with "=" or has none gets no key and survives as raw text.
            if (eq > 0) {
                line.key = t.left(eq).trimmed();
                line.value = t.mid(eq + 1).trimmed();
            }
        }
        m_lines.append(line);
    }
}

int TIniFile::findSection(const QString& section) const
{
    for (int i = 0; i < m_lines.size(); ++i)
        if (m_lines[i].isSection && sameName(m_lines[i].section, section))
            return i;
    return -1;
}

// Gives the index of the next header, or the line count for the last section, so the section's own
// lines run from sectionIndex + 1 up to but not including the result.
int TIniFile::sectionEnd(int sectionIndex) const
{
    int i = sectionIndex + 1;
    while (i < m_lines.size() && !m_lines[i].isSection)
        ++i;
    return i;
}

int TIniFile::findKey(int sectionIndex, const QString& key) const
{
    if (sectionIndex < 0)
        return -1;
    const int end = sectionEnd(sectionIndex);
    for (int i = sectionIndex + 1; i < end; ++i)
        if (!m_lines[i].key.isEmpty() && sameName(m_lines[i].key, key))
            return i;
    return -1;
}

QString TIniFile::readString(const QString& section, const QString& key, const QString& defaultValue) const
{
    const int k = findKey(findSection(section), key);
    return k < 0 ? defaultValue : m_lines[k].value;
}

int TIniFile::readInteger(const QString& section, const QString& key, int defaultValue) const
{
    const int k = findKey(findSection(section), key);
    int v = 0;
    if (k < 0 || !parseInteger(m_lines[k].value, v))
        return defaultValue;
    return v;
}

// The default goes through as 1 or 0, so a missing key or malformed number yields it unchanged.
bool TIniFile::readBool(const QString& section, const QString& key, bool defaultValue) const
{
    return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void TIniFile::addSection(const QString& section)
{
    if (findSection(section) >= 0)
        return;
    Line header;
    header.isSection = true;
    header.section = section;
    header.text = '[' + section + ']';
    m_lines.append(header);
    m_dirty = true;
}

void TIniFile::writeString(const QString& section, const QString& key, const QString& value)
{
    // A value is one line: line breaks inside it would start lines of their own on disk.
    const QString cleanValue = QString(value).replace('\r', ' ').replace('\n', ' ');
    int s = findSection(section);
    if (s < 0) {
        addSection(section);
        s = m_lines.size() - 1;
    }
    const int k = findKey(s, key);
    if (k >= 0) {
        // An equal value does not mark the file as changed, so it causes no write in updateFile.
        if (m_lines[k].value == cleanValue)
            return;
        Line& line = m_lines[k];
        line.value = cleanValue;
        // Keeps the key as the file spells it, not as the caller does; blanks around "=" are not
        // kept.
        line.text = line.key + '=' + cleanValue;
    }
    else {
        // After the last non-blank line of the section, so blank separators stay between sections.
        int pos = sectionEnd(s);
        // With the header at 0, a key at 1, a blank at 2 and the next header at 3, pos starts at 3
        // and steps back to 2, which puts the new line before the blank.
        while (pos > s + 1 && m_lines[pos - 1].text.trimmed().isEmpty())
            --pos;
        Line line;
        line.key = key;
        line.value = cleanValue;
        line.text = key + '=' + cleanValue;
        m_lines.insert(pos, line);
    }
    m_dirty = true;
}

void TIniFile::writeInteger(const QString& section, const QString& key, int value)
{
    writeString(section, key, QString::number(value));
}

void TIniFile::writeBool(const QString& section, const QString& key, bool value)
{
    writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool TIniFile::sectionExists(const QString& section) const
{
    return findSection(section) >= 0;
}

bool TIniFile::valueExists(const QString& section, const QString& key) const
{
    return findKey(findSection(section), key) >= 0;
}

QStringList TIniFile::readSections() const
{
    QStringList out;
    for (const Line& line : m_lines)
        if (line.isSection && !out.contains(line.section, Qt::CaseInsensitive))
            out << line.section;
    return out;
}

QStringList TIniFile::readSection(const QString& section) const
{
    QStringList out;
    const int s = findSection(section);
    if (s < 0)
        return out;
    const int end = sectionEnd(s);
    for (int i = s + 1; i < end; ++i)
        if (!m_lines[i].key.isEmpty() && !out.contains(m_lines[i].key, Qt::CaseInsensitive))
            out << m_lines[i].key;
    return out;
}

void TIniFile::eraseSection(const QString& section)
{
    // Every header of that name goes, with its lines.
    for (int s = findSection(section); s >= 0; s = findSection(section)) {
        // Takes the header and its lines out as one block; the search then starts over because the
        // indexes behind it have moved.
        m_lines.remove(s, sectionEnd(s) - s);
        m_dirty = true;
    }
}

void TIniFile::deleteKey(const QString& section, const QString& key)
{
    const int s = findSection(section);
    // Repeats because a section may hold the same key more than once; removing just the first
    // would make the next one's value the one that is read.
    for (int k = findKey(s, key); k >= 0; k = findKey(s, key)) {
        m_lines.removeAt(k);
        m_dirty = true;
    }
}

bool TIniFile::updateFile()
{
    if (!m_dirty)
        return true;
    QByteArray data;
    for (const Line& line : m_lines) {
        data += ToCp1252(line.text);
        data += m_lineEnd;
    }
    // QSaveFile writes to a temporary file and replaces the old one at commit, so a failed write
    // leaves the old file whole. m_dirty then stays set and a later call tries again.
    QSaveFile file(m_fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        return false;
    m_dirty = false;
    return true;
}

} // namespace tav
