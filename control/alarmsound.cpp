#include "control/alarmsound.h"

#include <QDir>
#include <QSaveFile>
#include <QtEndian>

#include <cmath>
#include <numbers>

namespace tav {

namespace {

constexpr int SampleRate = 22050;

void putLe32(QByteArray& out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

void putLe16(QByteArray& out, quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

} // namespace

QByteArray DefaultAlarmWave()
{
    // Three calls of a high and a low tone, each tone 0.15 s with a short fade at both ends.
    struct Tone {
        double hz;
        double seconds;
    };
    QList<Tone> tones;
    for (int call = 0; call < 3; ++call)
        tones << Tone{988.0, 0.15} << Tone{740.0, 0.15} << Tone{0.0, 0.1};
    QByteArray samples;
    for (const Tone& t : tones) {
        const int n = int(t.seconds * SampleRate);
        const int fade = SampleRate / 200; // 5 ms
        for (int i = 0; i < n; ++i) {
            double v = 0.0;
            if (t.hz > 0.0) {
                const double envelope = std::min({1.0, double(i) / fade, double(n - 1 - i) / fade});
                v = 0.6 * envelope * std::sin(2.0 * std::numbers::pi * t.hz * i / SampleRate);
            }
            putLe16(samples, quint16(qint16(std::lround(v * 32767.0))));
        }
    }
    QByteArray wave("RIFF");
    putLe32(wave, quint32(36 + samples.size()));
    wave += "WAVEfmt ";
    putLe32(wave, 16);             // size of the format chunk
    putLe16(wave, 1);              // PCM
    putLe16(wave, 1);              // mono
    putLe32(wave, SampleRate);
    putLe32(wave, SampleRate * 2); // bytes per second
    putLe16(wave, 2);              // bytes per sample frame
    putLe16(wave, 16);             // bits per sample
    wave += "data";
    putLe32(wave, quint32(samples.size()));
    wave += samples;
    return wave;
}

QString WriteDefaultAlarmSound(const QString& folder)
{
    const QString path = QDir(folder).filePath(DefaultAlarmSoundFile);
    QSaveFile file(path);
    const QByteArray wave = DefaultAlarmWave();
    if (!QDir().mkpath(folder) || !file.open(QIODevice::WriteOnly) || file.write(wave) != wave.size() || !file.commit())
        return path;
    return QString();
}

} // namespace tav
