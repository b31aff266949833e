#pragma once
// The alarm sound the programs look for in their folder ("alarm.wav", Sound1 to Sound3 and Sound2
// by default): a two-tone chime made by our own code at build time.
#include <QByteArray>
#include <QString>

namespace tav {

inline const QString DefaultAlarmSoundFile = QStringLiteral("alarm.wav");

// A RIFF/WAVE file: PCM, 16 bit, mono, 22050 Hz, three two-tone calls of about 1.2 seconds.
QByteArray DefaultAlarmWave();
// Writes DefaultAlarmSoundFile into `folder`; the path that could not be written, else empty.
QString WriteDefaultAlarmSound(const QString& folder);

} // namespace tav
