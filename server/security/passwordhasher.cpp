/*
 * Hashing draws a new salt, derives the key and packs both with the iteration count into one
 * string; verifying unpacks that string and derives again with the stored salt and count.
 * Passwords go in as UTF-8 both times, so the same text gives the same bytes.
 */
#include "server/security/passwordhasher.h"

#include <QStringList>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "platform/core/errors.h"

namespace quenda::server {
namespace {

constexpr int kHashBytes = 32;

QByteArray derive(const QByteArray& password, const QByteArray& salt, int iterations) {
    QByteArray out(kHashBytes, Qt::Uninitialized);
    // Anything but 1 is a failure; throwing keeps the uninitialised buffer from being returned as
    // a hash.
    if (PKCS5_PBKDF2_HMAC(password.constData(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.constData()), static_cast<int>(salt.size()),
                          iterations, EVP_sha256(), kHashBytes, reinterpret_cast<unsigned char*>(out.data())) != 1)
        throw Exception(QStringLiteral("No se pudo calcular la huella de la contraseña"));
    return out;
}

}  // namespace

QByteArray PasswordHasher::randomBytes(int count) {
    QByteArray bytes(count, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), count) != 1)
        throw Exception(QStringLiteral("No hay datos aleatorios disponibles"));
    return bytes;
}

QString PasswordHasher::hash(const QString& password, int iterations) {
    // A new salt per call makes two hashes of one password differ.
    const QByteArray salt = randomBytes(16);
    const QByteArray derived = derive(password.toUtf8(), salt, iterations);
    // Base64 has no '$', so verify can split on it and get exactly four parts.
    return QStringLiteral("pbkdf2-sha256$%1$%2$%3")
        .arg(iterations)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(derived.toBase64()));
}

bool PasswordHasher::verify(const QString& password, const QString& stored) {
    const QStringList parts = stored.split(u'$');
    if (parts.size() != 4 || parts[0] != u"pbkdf2-sha256") return false;
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    // The upper bound keeps a damaged count from tying up the thread for very long.
    if (!ok || iterations < 1 || iterations > 100000000) return false;
    const QByteArray salt = QByteArray::fromBase64(parts[2].toLatin1());
    const QByteArray expected = QByteArray::fromBase64(parts[3].toLatin1());
    // The length must be checked first, because the comparison below reads kHashBytes from both
    // buffers.
    if (salt.isEmpty() || expected.size() != kHashBytes) return false;
    const QByteArray derived = derive(password.toUtf8(), salt, iterations);
    return CRYPTO_memcmp(derived.constData(), expected.constData(), kHashBytes) == 0;
}

}  // namespace quenda::server
