/*
 * Hands out one process-wide player under a lock and runs aplay with arguments built in one place,
 * either detached or waited for, while the recording player appends names to its own locked list.
 */
#include "foundation/platform/sound.h"

#include <QProcess>

namespace tav {

namespace {
TAplayPlayer g_aplay;
ISoundPlayer* g_player = nullptr;
QMutex g_playerLock;
} // namespace

// The lock covers the choice of the player, not its use, so a player that was set must outlive its
// last caller.
ISoundPlayer& SoundPlayer() {
    QMutexLocker lock(&g_playerLock);
    return g_player ? *g_player : g_aplay;
}

void SetSoundPlayer(ISoundPlayer* player) {
    QMutexLocker lock(&g_playerLock);
    g_player = player;
}

QStringList TAplayPlayer::arguments(const QString& fileName) const {
    QStringList args{QStringLiteral("-q")};
    if (!m_device.isEmpty())
        args << QStringLiteral("-D") << m_device;
    // After "--" a name such as "-x.wav" is not read as an option.
    args << QStringLiteral("--") << fileName;
    return args;
}

void TAplayPlayer::Play(const QString& fileName) {
    if (fileName.isEmpty())
        return;
    QProcess::startDetached(QStringLiteral("aplay"), arguments(fileName));
}

bool TAplayPlayer::PlayAndWait(const QString& fileName, int timeoutMs) {
    QProcess p;
    p.start(QStringLiteral("aplay"), arguments(fileName));
    // Each wait gets the full time: 1000 ms can become nearly 2000.
    if (!p.waitForStarted(timeoutMs) || !p.waitForFinished(timeoutMs))
        return false;
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

void TRecordingSoundPlayer::Play(const QString& fileName) {
    QMutexLocker lock(&m_lock);
    m_played << fileName;
}

QStringList TRecordingSoundPlayer::Played() const {
    QMutexLocker lock(&m_lock);
    return m_played;
}

void TRecordingSoundPlayer::Clear() {
    QMutexLocker lock(&m_lock);
    m_played.clear();
}

} // namespace tav
