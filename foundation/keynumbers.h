#pragma once
// Key numbers and codes: the 8 bytes a controller knows a key by, the 24-digit text the
// database keeps (three decimal digits per byte, byte 0 first), the 9-digit card number of
// the lists, PIN codes, hexadecimal reader codes and the recipes of desktop readers.
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace tav {

using TKeyBytes = std::array<std::uint8_t, 8>;

// Key types and states of tblkey. Only a key in use identifies its owner; a lost or blocked one
// stays in the table for the record.
enum TKeyType : int { KeyTypeKey = 0, KeyTypeCode = 1 };
enum TKeyState : int { KeyStateValid = 0, KeyStateLost = 1, KeyStateBlocked = 2 };

// Family byte of transponders read at a controller line when keycode.ini names none.
inline constexpr std::uint8_t DefaultFamilyCode = 161;
// Family byte of PIN codes.
inline constexpr std::uint8_t PinFamilyCode = 129;

// Bytes 0 to 7 as 24 decimal digits, three per byte with leading zeros.
QString FormatKeyNumber(const TKeyBytes& key);
// Bytes 1 to 3 as the 9-digit card number.
QString FormatKeyShort(const TKeyBytes& key);
// Text -> bytes. A short text is filled up with "255" groups, a long one cut to 24 characters;
// a group above 255 keeps its low 8 bits. Empty when a group is not a decimal number.
std::optional<TKeyBytes> ParseKeyNumber(const QString& text);
// The characters a PIN code fills bytes 1 to 7 with.
inline constexpr int PinCodeDigits = 14;
// The hexadecimal digits of a text-import UID that bytes 1 to 4 hold.
inline constexpr int HexCodeDigits = 8;

// PIN code -> bytes: family 129, then the code padded with "F" to 14 characters, two
// characters per byte (the first one the low half).
TKeyBytes PinToKeyNumber(const QString& code);
// Bit 0 becomes bit 7, bit 1 bit 6, and so on.
std::uint8_t ReverseBits(std::uint8_t value);
// Applies a reader recipe ("H;D;S;$A1;1;2;3;4;$0;$0;$FF") to the text a desktop reader typed.
// Never fails loudly: an error is traced and gives an empty text.
QString ConvertKeyText(const QString& text, const QString& recipe);
// Hexadecimal code of a reader line -> bytes, with the family code of keycode.ini
// (see ReadFamilyCode) in byte 0 and the last four hexadecimal pairs in bytes 1 to 4.
TKeyBytes ReaderCodeToKey(const QString& text);
TKeyBytes ReaderCodeToKey(const QString& text, std::uint8_t familyCode);
// Hexadecimal text of a desktop reader: the last five pairs into bytes 0 to 4, byte 7 = 255.
TKeyBytes HexTextToKey(const QString& text);
// As HexTextToKey, with bytes 5 and 6 = 255 (keys of the older programs' data).
TKeyBytes ImportHexTextToKey(const QString& text);
// Text import: family byte, eight hexadecimal digits (filled with fillByte's digits on the right
// or the left) into bytes 1 to 4, reversed when filled on the right; unreadable pairs give 255.
TKeyBytes HexCodeToKey(std::uint8_t familyCode, const QString& text, std::uint8_t fillByte, bool fillRight);
// Makes a UID of ASCII hexadecimal digits fit HexCodeToKey whole: a longer one fits when only
// zeros stand in front of its last eight digits (they are dropped: "00AABBCCDD" is AABBCCDD).
// False, text unchanged, when a digit would be lost or a character is no hexadecimal digit.
bool FitHexCode(QString& text);
// A code that PinToKeyNumber reads as typed: 1 to 14 characters 0-9 or A-F. Any other character
// would be read as 0 ("12x4" as "1204") and a longer code would lose its end.
bool IsPinCode(const QString& code);

// Family code from keycode.ini ([Code] Familycode=A1) in the given folder, the current
// working folder when empty; 161 when the file or a valid hexadecimal byte is missing.
std::uint8_t ReadFamilyCode(const QString& folder = QString());

} // namespace tav
