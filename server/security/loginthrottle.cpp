/*
 * Each refused login adds one to a row for the user and one for the address, and past the free
 * allowance also stamps that row with the time its lockout ends. lockedOut only compares those
 * stamps with the current time, so a lockout ends by itself without any clean-up. Keys are matched
 * as given, apart from a cut at 80 characters, so callers must spell a user the same way in all
 * three calls.
 */
#include "server/security/loginthrottle.h"

#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

#include "server/common/servererror.h"
#include "server/database/database.h"

namespace quenda::server {
namespace {

// The kind is part of the key, so a user name that equals an address keeps its own count.
const QString kUser = QStringLiteral("U");
const QString kAddress = QStringLiteral("D");
const QString kWhat = QStringLiteral("Control de intentos de inicio de sesión");
// TDateTime counts in days, so seconds are divided by this before being added or subtracted.
constexpr double kSecondsPerDay = 86400.0;

}  // namespace

bool LoginThrottle::lockedOut(const QString& user, const QString& address) {
    QSqlQuery q(db_.connection());
    prepareOrThrow(q,
                   QStringLiteral("SELECT FEC_BLOQ FROM GN_INTEN WHERE FEC_BLOQ IS NOT NULL AND "
                                  "((TIP_CLAV = :TU AND VAL_CLAV = :U) OR (TIP_CLAV = :TD AND VAL_CLAV = :D))"),
                   kWhat);
    q.bindValue(QStringLiteral(":TU"), kUser);
    // Cut to the same 80 characters as in countFailure, or a longer name would never find its row.
    q.bindValue(QStringLiteral(":U"), user.left(80));
    q.bindValue(QStringLiteral(":TD"), kAddress);
    q.bindValue(QStringLiteral(":D"), address.isEmpty() ? QStringLiteral("-") : address.left(80));
    execOrThrow(q, kWhat);
    const TDateTime current = now();
    // At most two rows come back, one per kind; one lockout still running is enough.
    while (q.next())
        if (db_.dialect().readValue(q.value(0), FieldType::DateTime).toDate() > current) return true;
    return false;
}

void LoginThrottle::recordFailure(const QString& user, const QString& address) {
    if (!user.isEmpty()) countFailure(kUser, user, policy_.freeUserFailures);
    if (!address.isEmpty()) countFailure(kAddress, address, policy_.freeAddressFailures);
}

void LoginThrottle::countFailure(const QString& kind, const QString& keyIn, int freeFailures) {
    const QString key = keyIn.left(80);
    const SqlDialect& d = db_.dialect();
    const TDateTime current = now();
    QSqlDatabase c = db_.connection();
    {
        // Runs before the count, so that a key quiet for longer than the limit starts again at 1.
        // With the default policy no running lockout is lost: the longest lasts 900 s, the quiet
        // time 3600 s.
        QSqlQuery forget(c);
        prepareOrThrow(forget,
                       QStringLiteral("DELETE FROM GN_INTEN WHERE TIP_CLAV = :T AND VAL_CLAV = :V AND FEC_ULTI < :F"),
                       kWhat);
        forget.bindValue(QStringLiteral(":T"), kind);
        forget.bindValue(QStringLiteral(":V"), key);
        forget.bindValue(QStringLiteral(":F"),
                         d.bindValue(Variant::fromDate(current - policy_.forgetAfterSeconds / kSecondsPerDay)));
        execOrThrow(forget, kWhat);
    }
    {
        QSqlQuery count(c);
        prepareOrThrow(count,
                       QStringLiteral("INSERT INTO GN_INTEN (TIP_CLAV, VAL_CLAV, NUM_FALL, FEC_ULTI) VALUES (:T, :V, 1, :A) "
                                      "ON CONFLICT (TIP_CLAV, VAL_CLAV) DO UPDATE SET NUM_FALL = GN_INTEN.NUM_FALL + 1, "
                                      "FEC_ULTI = excluded.FEC_ULTI"),
                       kWhat);
        count.bindValue(QStringLiteral(":T"), kind);
        count.bindValue(QStringLiteral(":V"), key);
        count.bindValue(QStringLiteral(":A"), d.bindValue(Variant::fromDate(current)));
        execOrThrow(count, kWhat);
    }
    QSqlQuery read(c);
    prepareOrThrow(read, QStringLiteral("SELECT NUM_FALL FROM GN_INTEN WHERE TIP_CLAV = :T AND VAL_CLAV = :V"), kWhat);
    read.bindValue(QStringLiteral(":T"), kind);
    read.bindValue(QStringLiteral(":V"), key);
    execOrThrow(read, kWhat);
    // A successful login on another connection may have deleted the row since the increment; then
    // there is nothing to lock.
    if (!read.next()) return;
    const int failures = read.value(0).toInt();
    read.finish();
    if (failures <= freeFailures) return;
    // With 5 free failures and a first lockout of 2 s, the 6th failure gives 2 s, the 7th 4 s, the
    // 14th 512 s, and the 15th is held at 900 s instead of 1024. The limit of 20 keeps the shift
    // within an int.
    const int doublings = std::min(failures - freeFailures - 1, 20);
    const double seconds =
        std::min<double>(policy_.maxLockoutSeconds, double(policy_.firstLockoutSeconds) * double(1 << doublings));
    QSqlQuery lock(c);
    prepareOrThrow(lock, QStringLiteral("UPDATE GN_INTEN SET FEC_BLOQ = :B WHERE TIP_CLAV = :T AND VAL_CLAV = :V"), kWhat);
    lock.bindValue(QStringLiteral(":B"), d.bindValue(Variant::fromDate(current + seconds / kSecondsPerDay)));
    lock.bindValue(QStringLiteral(":T"), kind);
    lock.bindValue(QStringLiteral(":V"), key);
    execOrThrow(lock, kWhat);
}

// Removing the row drops the count and any lockout stamp together.
void LoginThrottle::recordSuccess(const QString& user) {
    QSqlQuery q(db_.connection());
    prepareOrThrow(q, QStringLiteral("DELETE FROM GN_INTEN WHERE TIP_CLAV = :T AND VAL_CLAV = :U"), kWhat);
    q.bindValue(QStringLiteral(":T"), kUser);
    q.bindValue(QStringLiteral(":U"), user.left(80));
    execOrThrow(q, kWhat);
}

}  // namespace quenda::server
