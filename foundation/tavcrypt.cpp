/*
 * Encrypts and decrypts bytes with AES-128 from OpenSSL in a chained mode, and turns strings into
 * lists of decimal numbers and back. Both directions go through runMode, which makes a BlockCipher
 * for each call and carries a feedback block from one 16-byte block to the next. EncryptText and
 * DecryptText wrap the CP1252 conversion and the number format around it, using the key of
 * DbServiceCipherKey. That key is built once and then only read; no other state passes between
 * calls.
 */
#include "foundation/tavcrypt.h"

#include "foundation/platform/cp1252.h"

#include <QStringList>

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace tav {
namespace {

constexpr int kBlock = 16;
constexpr int kMaxTextBytes = 1000;

// One AES-128 block operation; the context is set up once per call of the mode.
class BlockCipher {
public:
    BlockCipher(const TavCipherKey& key, bool decrypt)
        : m_ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free)
    {
        if (!m_ctx || EVP_CipherInit_ex(m_ctx.get(), EVP_aes_128_ecb(), nullptr, key.key.data(), nullptr, decrypt ? 0 : 1) != 1)
            throw std::runtime_error("cipher initialisation failed");
        // With padding on, a decrypting context holds back the last block, and apply would get 0
        // bytes where it insists on 16.
        EVP_CIPHER_CTX_set_padding(m_ctx.get(), 0);
        // The tail of the mode always needs the encrypting direction.
        if (decrypt) {
            m_enc.reset(EVP_CIPHER_CTX_new());
            if (!m_enc || EVP_CipherInit_ex(m_enc.get(), EVP_aes_128_ecb(), nullptr, key.key.data(), nullptr, 1) != 1)
                throw std::runtime_error("cipher initialisation failed");
            EVP_CIPHER_CTX_set_padding(m_enc.get(), 0);
        }
    }
    void run(const std::uint8_t* in, std::uint8_t* out) { apply(m_ctx.get(), in, out); }
    // When encrypting there is no m_enc, because the main context already works in the needed
    // direction.
    void encrypt(const std::uint8_t* in, std::uint8_t* out) { apply(m_enc ? m_enc.get() : m_ctx.get(), in, out); }

private:
    static void apply(EVP_CIPHER_CTX* ctx, const std::uint8_t* in, std::uint8_t* out)
    {
        int len = 0;
        if (EVP_CipherUpdate(ctx, out, &len, in, kBlock) != 1 || len != kBlock)
            throw std::runtime_error("cipher block failed");
    }
    using Ctx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;
    Ctx m_ctx;
    Ctx m_enc{nullptr, &EVP_CIPHER_CTX_free};
};

// Handles both directions with the same steps: from C = E(P ^ F) ^ F follows D(C ^ F) ^ F = P, so
// only the block operation and the source of the feedback differ.
QByteArray runMode(const TavCipherKey& key, const QByteArray& input, bool decrypt)
{
    QByteArray out(input.size(), '\0');
    if (input.isEmpty())
        return out;
    BlockCipher cipher(key, decrypt);
    std::uint8_t feedback[kBlock];
    std::copy(key.iv.begin(), key.iv.end(), feedback);
    const auto* in = reinterpret_cast<const std::uint8_t*>(input.constData());
    auto* dst = reinterpret_cast<std::uint8_t*>(out.data());
    // Rounds down to whole blocks: 40 bytes give 32, which leaves a tail of 8.
    const qsizetype full = input.size() / kBlock * kBlock;
    std::uint8_t block[kBlock];
    for (qsizetype pos = 0; pos < full; pos += kBlock) {
        for (int i = 0; i < kBlock; ++i)
            block[i] = in[pos + i] ^ feedback[i];
        cipher.run(block, block);
        for (int i = 0; i < kBlock; ++i)
            dst[pos + i] = block[i] ^ feedback[i];
        // The feedback is always the cipher block, in both directions.
        std::copy(decrypt ? in + pos : dst + pos, (decrypt ? in + pos : dst + pos) + kBlock, feedback);
    }
    if (full < input.size()) {
        std::uint8_t pad[kBlock];
        // XOR with the same pad undoes itself, so the tail needs the encrypted feedback in both
        // directions. Input shorter than one block uses the encrypted initialisation vector.
        cipher.encrypt(feedback, pad);
        for (qsizetype pos = full; pos < input.size(); ++pos)
            dst[pos] = in[pos] ^ pad[pos - full];
    }
    return out;
}

} // namespace

TavCipherKey MakeCipherKey(std::uint32_t keyConstant, const QByteArray& iv)
{
    TavCipherKey k;
    // The constant 0x01020304 gives the key bytes 04 03 02 01; the other twelve stay zero from the
    // member initialiser.
    for (int i = 0; i < 4; ++i)
        k.key[i] = std::uint8_t(keyConstant >> (8 * i));
    // The filler goes in first, so a short vector overwrites only the front; bytes after the
    // sixteenth are ignored.
    k.iv.fill(0xFF);
    for (int i = 0; i < kBlock && i < iv.size(); ++i)
        k.iv[i] = std::uint8_t(iv[i]);
    return k;
}

TavCipherKey MakeCipherKey(const QByteArray& keyBytes, const std::array<std::uint8_t, 16>& iv)
{
    TavCipherKey k;
    for (int i = 0; i < int(k.key.size()) && i < keyBytes.size(); ++i)
        k.key[std::size_t(i)] = std::uint8_t(keyBytes[i]);
    k.iv = iv;
    return k;
}

QByteArray CipherEncrypt(const TavCipherKey& key, const QByteArray& plain) { return runMode(key, plain, false); }

QByteArray CipherDecrypt(const TavCipherKey& key, const QByteArray& cipher) { return runMode(key, cipher, true); }

const TavCipherKey& DbServiceCipherKey()
{
    // Fifteen vector bytes are given, so the sixteenth stays 0xFF. The static is initialised once,
    // even when several threads make the first call together.
    static const TavCipherKey key = MakeCipherKey(
        0x6B2F19D4u, QByteArray("\x3A\x91\x5C\x07\xE2\x48\xB6\x1D\x7F\xC3\x25\x9E\x60\xD8\x14", 15));
    return key;
}

QString EncryptText(const QString& text)
{
    // The cut comes after the conversion, so the limit counts CP1252 bytes.
    const QByteArray plain = ToCp1252(text).left(kMaxTextBytes);
    const QByteArray cipher = CipherEncrypt(DbServiceCipherKey(), plain);
    QString out;
    // A byte takes at most three digits and the separator.
    out.reserve(cipher.size() * 4);
    for (char c : cipher) {
        // The cast keeps the number between 0 and 255: byte 0xE4 is written as 228, where a signed
        // char would give -28.
        out += QString::number(std::uint8_t(c));
        out += QLatin1Char(';');
    }
    return out;
}

QString DecryptText(const QString& cipherText)
{
    if (cipherText.isEmpty())
        return QString();
    QStringList fields = cipherText.split(QLatin1Char(';'));
    // "12;200;" splits into "12", "200" and an empty field. Only one such field is dropped; any
    // other empty one fails the number test below and gives the empty text.
    if (fields.last().isEmpty())
        fields.removeLast(); // the separator after the last number
    if (fields.size() > kMaxTextBytes)
        return QString();
    QByteArray cipher;
    cipher.reserve(fields.size());
    for (const QString& f : fields) {
        bool ok = false;
        const int n = f.trimmed().toInt(&ok);
        if (!ok)
            return QString();
        // Numbers outside a byte are not refused but reduced to their low eight bits, so 300
        // becomes 44.
        cipher.append(char(n & 0xFF));
    }
    QByteArray plain = CipherDecrypt(DbServiceCipherKey(), cipher);
    const qsizetype nul = plain.indexOf('\0');
    if (nul >= 0)
        plain.truncate(nul);
    return FromCp1252(plain);
}

} // namespace tav
