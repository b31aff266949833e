#pragma once
// Playing a sound file without waiting. Programs use the aplay player (alsa-utils), started
// detached; tests install the recording player, which plays nothing and keeps the file names.
// Failures are ignored: a sound never stops what asked for it.
#include <QMutex>
#include <QString>
#include <QStringList>

namespace tav {

class ISoundPlayer {
public:
    virtual ~ISoundPlayer() = default;
    virtual void Play(const QString& fileName) = 0;
};

// The player in force: the aplay player unless one was set.
ISoundPlayer& SoundPlayer();
void SetSoundPlayer(ISoundPlayer* player); // not owned; nullptr restores the aplay player

class TAplayPlayer : public ISoundPlayer {
public:
    void Play(const QString& fileName) override;
    // The ALSA device to play on (aplay -D); empty: the default device.
    void SetDevice(const QString& device) { m_device = device; }
    // Starts aplay and waits for it to end (tests); false when it could not run or failed.
    bool PlayAndWait(const QString& fileName, int timeoutMs);

private:
    QStringList arguments(const QString& fileName) const;
    QString m_device;
};

class TRecordingSoundPlayer : public ISoundPlayer {
public:
    void Play(const QString& fileName) override;
    QStringList Played() const;
    void Clear();

private:
    mutable QMutex m_lock;
    QStringList m_played;
};

} // namespace tav
