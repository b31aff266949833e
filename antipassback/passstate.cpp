#include "antipassback/passstate.h"

#include "foundation/messages.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tav {

namespace {
const QByteArray kHeader = QByteArrayLiteral("TAVPASSSTATE 1\n");
constexpr char kPersonTag = 'S';
constexpr char kPassTag = 'A';
constexpr char kControlTag = 'C';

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
    if (ok)
        time = TDateTime(v);
    return ok;
}

bool readInt(const QByteArray& field, int& value)
{
    bool ok = false;
    value = field.toInt(&ok);
    return ok;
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
    return !m_syncFailed;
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
    if (!all.startsWith(kHeader)) {
        fail(m_path + QStringLiteral(": kein Zustand lesbar"));
        return false;
    }
    struct Counter {
        int Actual = 0;
        int AccessCount = 0;
    };
    QHash<QString, Counter> counters; // the last line of each pass wins
    qsizetype pos = kHeader.size();
    int skipped = 0;
    while (pos < all.size()) {
        const qsizetype end = all.indexOf('\n', pos);
        if (end < 0) {
            ++skipped; // cut off by a crash
            break;
        }
        const QList<QByteArray> f = all.mid(pos, end - pos).split('\t');
        pos = end + 1;
        const QByteArray tag = f.value(0);
        bool ok = false;
        if (tag.size() == 1 && tag[0] == kPersonTag && f.size() == 5) {
            int status = 0;
            TDateTime sync;
            ok = readInt(f[3], status) && readTime(f[4], sync);
            if (ok)
                if (tpers* pers = model.FindPerson(text(f[2])))
                    if (tpersparam* param = pers->Passes.Find(text(f[1]))) {
                        param->Status = status;
                        param->Sync = sync;
                    }
        }
        else if (tag.size() == 1 && tag[0] == kPassTag && f.size() == 4) {
            Counter c;
            ok = readInt(f[2], c.Actual) && readInt(f[3], c.AccessCount);
            if (ok)
                counters.insert(text(f[1]), c);
        }
        else if (tag.size() == 1 && tag[0] == kControlTag && f.size() == 4) {
            TDateTime sync;
            ok = readTime(f[2], sync);
            if (ok)
                if (tcontrol* control = model.FindControl(text(f[1]))) {
                    control->LastSync = sync;
                    control->SyncTaken = text(f[3]).split(QLatin1Char(' '), Qt::SkipEmptyParts);
                }
        }
        if (!ok)
            ++skipped;
    }
    if (skipped > 0)
        DebugTrace(QStringLiteral("state file % lines passed over"), QString::number(skipped));
    if (!keepDocumentCounters)
        for (auto it = counters.cbegin(); it != counters.cend(); ++it)
            if (tpass* pass = model.FindPass(it.key())) {
                const int occupied = std::max(it->AccessCount - it->Actual, 0);
                pass->Actual = std::clamp(pass->AccessCount - occupied, 0, std::max(pass->AccessCount, 0));
            }
    return true;
}

bool TPassStateFile::Rewrite(const tpassdb& model, QString& error)
{
    QByteArray out = kHeader;
    for (int i = 0; i < model.PersonCount(); ++i) {
        const tpers* pers = model.GetPerson(i);
        for (int k = 0; k < pers->Passes.Count(); ++k) {
            const tpersparam* param = pers->Passes.At(k);
            if (param->Status != DirectionUndefined || param->Sync.value() != 0)
                out += PersonLine(pers->Passes.NameAt(k), pers->PersId, *param);
        }
    }
    if (model.Passtype() == PassTypeContingent)
        for (int i = 0; i < model.PassCount(); ++i)
            out += PassLine(*model.GetPass(i));
    for (int i = 0; i < model.ControlCount(); ++i)
        out += ControlLine(*model.GetControl(i));

    // The old file stays open for appending until the new one has taken its place.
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
    m_syncFailed = false;
    m_syncer = std::thread([this] { syncLoop(); });
    return true;
}

bool TPassStateFile::Append(const QByteArray& lines)
{
    if (m_fd < 0) {
        fail(m_path + QStringLiteral(": nicht geöffnet, Zustand nicht gesichert"));
        return false;
    }
    if (!writeAll(m_fd, lines)) {
        fail(m_path + QStringLiteral(": ") + errnoText());
        return false;
    }
    {
        std::lock_guard lock(m_mutex);
        ++m_appended;
    }
    m_appendedBytes += lines.size();
    m_wake.notify_one();
    return true;
}

void TPassStateFile::Compact(const tpassdb& model)
{
    if (m_appendedBytes <= m_compactBytes)
        return;
    QString error;
    if (!Rewrite(model, error))
        fail(error);
}

} // namespace tav
