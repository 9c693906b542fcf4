/*
 * Hashes passwords and verifies them against the stored text, which carries the scheme name and
 * iteration count before the rest. The first test passes 1000 iterations to stay quick; the second
 * leaves the count out and pins the default.
 */
#include <gtest/gtest.h>

#include "server/security/passwordhasher.h"

using quenda::server::PasswordHasher;

namespace {

TEST(PasswordHasher, SaltedHashVerifiesOnlyItsPassword) {
    const QString a = PasswordHasher::hash(QStringLiteral("contraseña"), 1000);
    const QString b = PasswordHasher::hash(QStringLiteral("contraseña"), 1000);
    EXPECT_NE(a, b);  // a new salt each time
    EXPECT_FALSE(a.contains(QStringLiteral("contraseña")));
    EXPECT_TRUE(a.startsWith(QStringLiteral("pbkdf2-sha256$1000$")));
    EXPECT_TRUE(PasswordHasher::verify(QStringLiteral("contraseña"), a));
    EXPECT_FALSE(PasswordHasher::verify(QStringLiteral("Contraseña"), a));
    EXPECT_FALSE(PasswordHasher::verify(QString(), a));
    // Stored text that is empty, malformed, of another scheme or with zero iterations must verify
    // as false.
    for (const char* bad : {"", "texto", "pbkdf2-sha256$x$y$z", "md5$1$a$b", "pbkdf2-sha256$0$c2FsdA==$aGFzaA=="})
        EXPECT_FALSE(PasswordHasher::verify(QStringLiteral("contraseña"), QString::fromLatin1(bad))) << bad;
}

TEST(PasswordHasher, DefaultIsSlow) {
    EXPECT_GE(PasswordHasher::kDefaultIterations, 600000);
    EXPECT_TRUE(PasswordHasher::hash(QStringLiteral("x")).startsWith(QStringLiteral("pbkdf2-sha256$600000$")));
}

}  // namespace
