/*
 * Creates a self-signed P-256 certificate and its encrypted private key in a folder, and leaves an
 * existing pair untouched. EnsureCertificate builds both in memory, signs once all fields and
 * extensions are set, because the signature covers them, and turns them into PEM before any file
 * is written. The helpers wrap the OpenSSL objects and write each file as a whole.
 */
#include "outside/servicekeeper/certmaker.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace servicekeeper {
namespace {

// The free function is part of the type, so the smart pointers store no deleter of their own.
template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

// The certificate stands as both issuer and subject because it signs itself. The value "hash" is
// computed from the public key, so the key must be set before this is called. X509_add_ext stores
// a copy, hence the free in either case.
bool addExtension(X509* cert, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        return false;
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

// Copies the bytes, since the data pointer belongs to the BIO and ends with it.
QByteArray bioBytes(BIO* bio)
{
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, size);
}

// QSaveFile replaces the target only on commit, and commit reports an earlier write error, so the
// result of write needs no check of its own.
bool writeFile(const QString& path, const QByteArray& bytes, bool privateFile)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Owner-only rights are requested while the file is still empty, not after the key is in it.
    if (privateFile)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(bytes);
    return file.commit();
}

} // namespace

bool EnsureCertificate(const QString& dir, const QString& passphrase, QString& error)
{
    const QString certPath = QDir(dir).filePath(QStringLiteral("server.crt"));
    const QString keyPath = QDir(dir).filePath(QStringLiteral("server.key"));
    // If one of the two is missing, both are made anew, because a key and a certificate from
    // different runs do not match.
    if (QFile::exists(certPath) && QFile::exists(keyPath))
        return true;
    if (!QDir().mkpath(dir)) {
        error = QStringLiteral("cannot create %1").arg(dir);
        return false;
    }

    KeyPtr key(EVP_EC_gen("P-256"));
    CertPtr cert(X509_new());
    if (!key || !cert) {
        error = QStringLiteral("cannot make a key");
        return false;
    }
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // Keeps the number below 2^127, so its DER form needs no extra sign byte: a first byte of 0xFF
    // becomes 0x7F.
    serial[0] &= 0x7F;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    // The stored value 2 means X.509 version 3, which extensions require.
    X509_set_version(cert.get(), 2);
    // Starting an hour in the past tolerates a peer whose clock runs somewhat behind.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 10L * 365 * 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    // CA:TRUE with keyCertSign lets the certificate act as its own trust anchor, and both usages
    // are listed because servers and clients present the same one.
    const bool extOk = addExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE")
                       && addExtension(cert.get(), NID_key_usage, "critical,digitalSignature,keyCertSign")
                       && addExtension(cert.get(), NID_ext_key_usage, "serverAuth,clientAuth")
                       && addExtension(cert.get(), NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1")
                       && addExtension(cert.get(), NID_subject_key_identifier, "hash");
    if (!extOk || X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) {
        error = QStringLiteral("cannot sign the certificate");
        return false;
    }

    BioPtr certBio(BIO_new(BIO_s_mem()));
    BioPtr keyBio(BIO_new(BIO_s_mem()));
    // plainKey in the server converts the pass phrase the same way; the two must stay alike or the
    // key cannot be opened.
    const QByteArray pass = passphrase.toLatin1();
    if (!PEM_write_bio_X509(certBio.get(), cert.get())
        || !PEM_write_bio_PKCS8PrivateKey(keyBio.get(), key.get(), EVP_aes_256_cbc(), pass.constData(),
                                          int(pass.size()), nullptr, nullptr)) {
        error = QStringLiteral("cannot write the certificate");
        return false;
    }
    // The key goes first: if neither file existed and the second write fails, the certificate is
    // still missing and the next call makes both again.
    if (!writeFile(keyPath, bioBytes(keyBio.get()), true) || !writeFile(certPath, bioBytes(certBio.get()), false)) {
        error = QStringLiteral("cannot write to %1").arg(dir);
        return false;
    }
    return true;
}

} // namespace servicekeeper
