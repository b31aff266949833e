#pragma once
// A small file system of its own (tmpfs) on a folder for one scope: the test fills it to the last
// byte and frees it again, which is what a full disk does to a program that writes there. The
// mount needs the right to mount (root); without it mounted() is false and error() says why, and
// the test skips with that text. The scope's end unmounts it (lazily when a process still holds
// a file there), also when a check failed.
//
//   ScopedSmallDisk disk(folder);
//   if (!disk.mounted())
//       QSKIP(qPrintable(disk.error()));
//   QVERIFY(disk.fill());
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace tav::test {

class ScopedSmallDisk {
public:
    explicit ScopedSmallDisk(const QString& folder, int kilobytes = 256) : m_folder(folder)
    {
        QDir().mkpath(folder);
        const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k,mode=0755";
        if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, options.constData()) == 0)
            m_mounted = true;
        else
            m_error = QStringLiteral("no small file system on %1 (mount: %2; needs root)")
                          .arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
    }
    ~ScopedSmallDisk()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
    }
    ScopedSmallDisk(const ScopedSmallDisk&) = delete;
    ScopedSmallDisk& operator=(const ScopedSmallDisk&) = delete;

    bool mounted() const { return m_mounted; }
    QString error() const { return m_error; }

    // Writes a filler file until the file system takes no byte more.
    bool fill()
    {
        const int fd = ::open(QFile::encodeName(fillerPath()).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const QByteArray block(4096, '\0');
        for (qsizetype size = block.size(); size > 0;) {
            if (::write(fd, block.constData(), size_t(size)) >= 0)
                continue;
            if (errno != ENOSPC) {
                ::close(fd);
                return false;
            }
            size /= 2; // the last bytes go in smaller pieces
        }
        ::close(fd);
        return true;
    }
    // Removes the filler: the file system has room again.
    bool free() { return QFile::remove(fillerPath()); }

private:
    QString fillerPath() const { return m_folder + QStringLiteral("/.filler"); }

    QString m_folder;
    bool m_mounted = false;
    QString m_error;
};

} // namespace tav::test
