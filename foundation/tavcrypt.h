#pragma once
// The suite's cipher: AES-128 single blocks in a length-preserving chained mode. Full blocks are
// chained twice through the feedback (C = E(P ^ F) ^ F, F = C); a short final block is XORed with
// the encrypted feedback. The cipher text has as many bytes as the plain text.
#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>

namespace tav {

struct TavCipherKey {
    std::array<std::uint8_t, 16> key{};
    std::array<std::uint8_t, 16> iv{};
};

// A key from a 32-bit constant (its four bytes lowest first, the rest zero) and an
// initialisation vector of up to 16 bytes completed with the filler byte 0xFF.
TavCipherKey MakeCipherKey(std::uint32_t keyConstant, const QByteArray& iv);

// A key from up to 16 key bytes (the rest zero) and a finished initialisation vector.
TavCipherKey MakeCipherKey(const QByteArray& keyBytes, const std::array<std::uint8_t, 16>& iv);

// Each call starts from the key's initialisation vector.
QByteArray CipherEncrypt(const TavCipherKey& key, const QByteArray& plain);
QByteArray CipherDecrypt(const TavCipherKey& key, const QByteArray& cipher);

// The key and vector shared with the database service.
const TavCipherKey& DbServiceCipherKey();

// String encryption of the database-service requests: CP1252 bytes of the text (at most the
// first 1000), encrypted, each byte written as its decimal value followed by ";".
QString EncryptText(const QString& text);
// The reverse; the text ends at the first NUL byte; a field that is not a number, or more than
// 1000 fields, gives the empty text.
QString DecryptText(const QString& cipherText);

} // namespace tav
