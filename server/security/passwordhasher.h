#pragma once
// Salted slow password hashes: PBKDF2-HMAC-SHA256 (OpenSSL) with a random 16-byte salt. The
// stored form names its parameters, "pbkdf2-sha256$<iterations>$<salt base64>$<hash base64>", so
// the iteration count can grow without invalidating old hashes. Stateless; any thread.

#include <QString>

namespace quenda::server {

class PasswordHasher {
public:
    static constexpr int kDefaultIterations = 600000;

    static QString hash(const QString& password, int iterations = kDefaultIterations);
    // Constant-time comparison; false for a malformed stored form.
    static bool verify(const QString& password, const QString& stored);
    // Random bytes from the system's generator (salts, session tokens).
    static QByteArray randomBytes(int count);
};

}  // namespace quenda::server
