#include "antipassback/passstate.h"

#include "foundation/messages.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <limits>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tav {

namespace {
// Version 1 holds plain lines; version 2 ends every write (the whole file at the start, each
// commit or replay later) with an end mark that carries the length and the check of its lines:
// a write a crash or a full disk cut off is read not at all, and its accesses are replayed from
// the controllers' protocols, as their positions are then the ones before it.
const QByteArray kHeaderV1 = QByteArrayLiteral("TAVPASSSTATE 1\n");
const QByteArray kHeader = QByteArrayLiteral("TAVPASSSTATE 2\n");
constexpr char kPersonTag = 'S';
constexpr char kPassTag = 'A';
constexpr char kControlTag = 'C';
constexpr char kEndTag = 'E';
// The times a state may hold: from the zero day (nothing known) to the end of the year 9999.
constexpr double kLatestTime = 2958466.0;

QByteArray field(const QString& text)
{
    return QUrl::toPercentEncoding(text);
}

QString text(const QByteArray& field)
{
    return QString::fromUtf8(QByteArray::fromPercentEncoding(field));
}

QByteArray timeField(TDateTime time)
{
    return QByteArray::number(time.value(), 'g', 17);
}

bool readTime(const QByteArray& field, TDateTime& time)
{
    bool ok = false;
    const double v = field.toDouble(&ok);
    if (!ok || !std::isfinite(v) || v < 0.0 || v >= kLatestTime)
        return false;
    time = TDateTime(v);
    return true;
}

bool readInt(const QByteArray& field, int& value, int lowest, int highest)
{
    bool ok = false;
    value = field.toInt(&ok);
    return ok && value >= lowest && value <= highest;
}

// The end mark of a write's lines.
QByteArray endMark(const QByteArray& lines)
{
    return QByteArray(1, kEndTag) + '\t' + QByteArray::number(lines.size()) + '\t' +
           QByteArray::number(qChecksum(lines), 16) + '\n';
}

QByteArray framed(const QByteArray& lines)
{
    return lines + endMark(lines);
}

QByteArray line(char tag, const QList<QByteArray>& fields)
{
    QByteArray out(1, tag);
    for (const QByteArray& f : fields)
        out += '\t' + f;
    return out + '\n';
}

bool writeAll(int fd, const QByteArray& bytes)
{
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= n;
    }
    return true;
}

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}
} // namespace

QString ServiceStateFileName(const QString& serviceName)
{
    return serviceName + QStringLiteral(".state");
}

TPassStateFile::TPassStateFile(QString path, ErrorFunction onError, qint64 compactBytes)
    : m_path(std::move(path)), m_onError(std::move(onError)), m_compactBytes(compactBytes)
{
}

TPassStateFile::~TPassStateFile()
{
    stopSyncer();
    if (m_fd >= 0)
        ::close(m_fd);
}

void TPassStateFile::stopSyncer()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_syncer.joinable())
        m_syncer.join();
    m_stop = false;
}

void TPassStateFile::syncLoop()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || m_appended != m_onDisk; });
        if (m_appended == m_onDisk && m_stop)
            return;
        const quint64 target = m_appended;
        const int fd = m_fd;
        lock.unlock();
        const bool ok = ::fdatasync(fd) == 0;
        const QString error = ok ? QString() : errnoText();
        lock.lock();
        m_onDisk = target;
        if (!ok) {
            m_syncFailed = true;
            lock.unlock();
            fail(m_path + QStringLiteral(": ") + error);
            lock.lock();
        }
        m_synced.notify_all();
    }
}

bool TPassStateFile::Sync()
{
    std::unique_lock lock(m_mutex);
    const quint64 target = m_appended;
    m_synced.wait(lock, [&] { return m_onDisk >= target || !m_syncer.joinable(); });
    return !m_syncFailed && !m_rewriteDue;
}

void TPassStateFile::fail(const QString& message) const
{
    DebugTrace(QStringLiteral("state file %"), message);
    if (m_onError)
        m_onError(message);
}

QByteArray TPassStateFile::PersonLine(const QString& passId, const QString& persId, const tpersparam& state)
{
    return line(kPersonTag, {field(passId), field(persId), QByteArray::number(state.Status), timeField(state.Sync)});
}

QByteArray TPassStateFile::PassLine(const tpass& pass)
{
    return line(kPassTag, {field(pass.PassId), QByteArray::number(pass.Actual), QByteArray::number(pass.AccessCount)});
}

QByteArray TPassStateFile::ControlLine(const tcontrol& control)
{
    return line(kControlTag, {field(control.Name), timeField(control.LastSync),
                              field(control.SyncTaken.join(QLatin1Char(' ')))});
}

bool TPassStateFile::Restore(tpassdb& model, bool keepDocumentCounters) const
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray all = file.readAll();
    const bool framedFile = all.startsWith(kHeader);
    if (!framedFile && !all.startsWith(kHeaderV1)) {
        fail(m_path + QStringLiteral(": kein Zustand lesbar"));
        return false;
    }
    struct Counter {
        int Actual = 0;
        int AccessCount = 0;
    };
    QHash<QString, Counter> counters; // the last line of each pass wins
    int skipped = 0;
    // One line; false when it is damaged or holds a value out of range.
    const auto apply = [&](const QByteArray& text_) {
        const QList<QByteArray> f = text_.split('\t');
        const QByteArray tag = f.value(0);
        if (tag.size() == 1 && tag[0] == kPersonTag && f.size() == 5) {
            int status = 0;
            TDateTime sync;
            if (!readInt(f[3], status, DirectionUndefined, DirectionGo) || !readTime(f[4], sync))
                return false;
            if (tpers* pers = model.FindPerson(text(f[2])))
                if (tpersparam* param = pers->Passes.Find(text(f[1]))) {
                    param->Status = status;
                    param->Sync = sync;
                }
            return true;
        }
        if (tag.size() == 1 && tag[0] == kPassTag && f.size() == 4) {
            Counter c;
            if (!readInt(f[3], c.AccessCount, 0, std::numeric_limits<int>::max()) ||
                !readInt(f[2], c.Actual, 0, c.AccessCount))
                return false;
            counters.insert(text(f[1]), c);
            return true;
        }
        if (tag.size() == 1 && tag[0] == kControlTag && f.size() == 4) {
            TDateTime sync;
            if (!readTime(f[2], sync))
                return false;
            if (tcontrol* control = model.FindControl(text(f[1]))) {
                control->LastSync = sync;
                control->SyncTaken = text(f[3]).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            }
            return true;
        }
        return false;
    };
    const qsizetype headerSize = kHeader.size(); // both versions' headers are as long
    qsizetype pos = headerSize;
    qsizetype recordStart = pos; // the first line of the write being read (framed files)
    QList<QByteArray> record;
    while (pos < all.size()) {
        const qsizetype end = all.indexOf('\n', pos);
        if (end < 0)
            break; // cut off by a crash
        const QByteArray text_ = all.mid(pos, end - pos);
        const qsizetype lineStart = pos;
        pos = end + 1;
        if (!framedFile) {
            if (!apply(text_))
                ++skipped;
            continue;
        }
        if (!text_.startsWith(kEndTag)) {
            record.append(text_);
            continue;
        }
        // A write is taken only whole: its length and check as its end mark states them.
        const QByteArray lines = all.mid(recordStart, lineStart - recordStart);
        if (text_ + '\n' == endMark(lines)) {
            for (const QByteArray& l : std::as_const(record))
                if (!apply(l))
                    ++skipped;
        }
        else {
            skipped += int(record.size()) + 1;
        }
        record.clear();
        recordStart = pos;
    }
    // What follows the last end mark (or the last whole line) is a write cut off.
    if (pos < all.size())
        ++skipped;
    skipped += int(record.size());
    if (skipped > 0)
        DebugTrace(QStringLiteral("state file % lines passed over"), QString::number(skipped));
    if (!keepDocumentCounters)
        for (auto it = counters.cbegin(); it != counters.cend(); ++it)
            if (tpass* pass = model.FindPass(it.key())) {
                const qint64 occupied = qint64(it->AccessCount) - it->Actual;
                pass->Actual = int(std::clamp<qint64>(pass->AccessCount - occupied, 0, std::max(pass->AccessCount, 0)));
            }
    return true;
}

bool TPassStateFile::Rewrite(const tpassdb& model, QString& error)
{
    QByteArray body;
    for (int i = 0; i < model.PersonCount(); ++i) {
        const tpers* pers = model.GetPerson(i);
        for (int k = 0; k < pers->Passes.Count(); ++k) {
            const tpersparam* param = pers->Passes.At(k);
            if (param->Status != DirectionUndefined || param->Sync.value() != 0)
                body += PersonLine(pers->Passes.NameAt(k), pers->PersId, *param);
        }
    }
    if (model.Passtype() == PassTypeContingent)
        for (int i = 0; i < model.PassCount(); ++i)
            body += PassLine(*model.GetPass(i));
    for (int i = 0; i < model.ControlCount(); ++i)
        body += ControlLine(*model.GetControl(i));

    // The old file stays open for appending until the new one has taken its place. Until a
    // rewrite succeeds after a failed one, nothing is appended: the model holds the state, and a
    // kill meanwhile is made good by the protocols after the positions on the disk.
    const bool written = writeWhole(kHeader + framed(body), error);
    if (!written) {
        m_rewriteDue = m_rewriteDue || m_fd < 0;
        m_failing = true; // the caller reports this one
    }
    return written;
}

bool TPassStateFile::writeWhole(const QByteArray& out, QString& error)
{
    const QByteArray target = QFile::encodeName(m_path);
    const QByteArray temp = target + ".new";
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = m_path + QStringLiteral(".new: ") + errnoText();
        return false;
    }
    if (!writeAll(fd, out) || ::fsync(fd) != 0) {
        error = m_path + QStringLiteral(".new: ") + errnoText();
        ::close(fd);
        ::unlink(temp.constData());
        return false;
    }
    ::close(fd);
    if (::rename(temp.constData(), target.constData()) != 0) {
        error = m_path + QStringLiteral(": ") + errnoText();
        ::unlink(temp.constData());
        return false;
    }
    // The rename itself reaches the disk with the folder.
    const QByteArray folder = QFile::encodeName(QFileInfo(m_path).absolutePath());
    if (const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    stopSyncer();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = ::open(target.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (m_fd < 0) {
        error = m_path + QStringLiteral(": ") + errnoText();
        return false;
    }
    m_appended = m_onDisk = 0;
    m_appendedBytes = 0;
    m_size = out.size();
    m_syncFailed = false;
    m_rewriteDue = false;
    m_failing = false;
    m_syncer = std::thread([this] { syncLoop(); });
    return true;
}

bool TPassStateFile::Append(const QByteArray& lines)
{
    // After a failed write the lines would follow a gap: the model goes whole into the next
    // rewrite instead (Compact).
    if (m_rewriteDue)
        return false;
    const QByteArray record = framed(lines);
    if (!writeAll(m_fd, record)) {
        const QString error = errnoText();
        // A part written (a full disk) goes again, so the file stays readable.
        if (::ftruncate(m_fd, m_size) != 0)
            DebugTrace(QStringLiteral("state file %"), m_path + QStringLiteral(": ") + errnoText());
        m_rewriteDue = true;
        failOnce(m_path + QStringLiteral(": ") + error);
        return false;
    }
    m_size += record.size();
    {
        std::lock_guard lock(m_mutex);
        ++m_appended;
    }
    m_appendedBytes += record.size();
    m_wake.notify_one();
    return true;
}

void TPassStateFile::Compact(const tpassdb& model)
{
    if (!m_rewriteDue && m_appendedBytes <= m_compactBytes)
        return;
    const bool recovering = m_rewriteDue;
    const bool reported = m_failing;
    QString error;
    if (!Rewrite(model, error)) {
        if (reported)
            DebugTrace(QStringLiteral("state file %"), error);
        else
            fail(error);
        return;
    }
    if (recovering)
        DebugTrace(QStringLiteral("state file % written again"), m_path);
}

void TPassStateFile::failOnce(const QString& message)
{
    if (m_failing) {
        DebugTrace(QStringLiteral("state file %"), message);
        return;
    }
    m_failing = true;
    fail(message);
}

} // namespace tav
