#pragma once
// The records of KTC.CFG and the receiver of the calls that make it: the file library's file,
// or a recorder in tests.
#include "controllers/fileapi.h"

#include <QString>

#include <array>
#include <cstdint>

namespace tav {

constexpr std::uint8_t KtcNoTimeModel = 255;

using TKtcKeyRecord = std::array<std::uint8_t, KtcKeySize>;
using TKtcTimeZoneRecord = std::array<std::uint8_t, KtcTimeZoneEntrySize>;

// Offsets inside a key record.
constexpr int KtcKeyCodeOffset = 0;
constexpr int KtcKeyTransponderOffset = 8;
constexpr int KtcKeyLineOffset = 16; // + 36 x line
constexpr int KtcKeyLineSize = 36;
constexpr int KtcKeyNameOffset = 160;
constexpr int KtcKeyNameSize = 32;
constexpr int KtcKeyDatesFlagOffset = 192;
constexpr int KtcKeyMarkOffset = 193;
constexpr std::uint8_t KtcKeyMark = 127;

// Receives the calls that make KTC.CFG. Each returns false when the call failed; ErrorText then
// describes the failure.
class IKeyTableWriter {
public:
    virtual ~IKeyTableWriter() = default;
    virtual bool SetFileSyncID(const std::uint8_t* id /* 16 */) = 0;
    virtual bool AddKey(const TKtcKeyRecord& rec) = 0;
    virtual bool AddLockDayExclusion(int entry, int lockDay, std::uint16_t day) = 0;
    virtual bool AddTimeZoneEntry(const TKtcTimeZoneRecord& rec) = 0;
    virtual bool AddLockDay(int year, int month, int day) = 0;
    virtual QString ErrorText() const = 0;
};

// The file library's KTC.CFG in format 0116.
class TKtcFileWriter : public IKeyTableWriter {
public:
    explicit TKtcFileWriter(const QString& fileName);
    bool IsOpen() const { return m_file.Handle() != 0; }
    bool Close() { return m_file.Close(); }
    bool SetFileSyncID(const std::uint8_t* id) override;
    bool AddKey(const TKtcKeyRecord& rec) override;
    bool AddLockDayExclusion(int entry, int lockDay, std::uint16_t day) override;
    bool AddTimeZoneEntry(const TKtcTimeZoneRecord& rec) override;
    bool AddLockDay(int year, int month, int day) override;
    QString ErrorText() const override;

private:
    TKTCCNF0116FILE m_file;
};

} // namespace tav
