/*
 * Forwards each record to the library's file object, which holds the handle and the status; a
 * false result is passed on unchanged.
 */
#include "controllers/keytablewriter.h"

namespace tav {

TKtcFileWriter::TKtcFileWriter(const QString& fileName) : m_file(fileName) {}

bool TKtcFileWriter::SetFileSyncID(const std::uint8_t* id) { return m_file.SetFileSyncID(id); }
bool TKtcFileWriter::AddKey(const TKtcKeyRecord& rec) { return m_file.AddKey(rec.data()); }
bool TKtcFileWriter::AddLockDayExclusion(int entry, int lockDay, std::uint16_t day)
{
    return m_file.AddLockDayExclusion(entry, lockDay, day);
}
bool TKtcFileWriter::AddTimeZoneEntry(const TKtcTimeZoneRecord& rec) { return m_file.AddTimeZoneEntry(rec.data()); }
bool TKtcFileWriter::AddLockDay(int year, int month, int day)
{
    // The year is split low byte first: 2024 is 0x07E8 and is stored as E8 07, followed by one
    // byte each for month and day.
    std::uint8_t rec[KtcLockDaySize] = {std::uint8_t(year & 0xff), std::uint8_t((year >> 8) & 0xff), std::uint8_t(month),
                                        std::uint8_t(day)};
    return m_file.AddLockDay(rec);
}
QString TKtcFileWriter::ErrorText() const { return QStringLiteral("Status %1").arg(m_file.Status()); }

} // namespace tav
