/*
 * Creates users, sets their passwords, grants them companies and programs, and switches them on or
 * off, by SQL on the connection that the Database hands out. The methods that take a user code
 * first trim and upper-case it, then use count() to see what exists and run() to write. A user row
 * must exist before a password, a grant or a change of state. Disabling also reaches into the
 * session store, to end what is already open.
 */
#include "server/security/useradmin.h"

#include <QSqlQuery>
#include <QVariant>

#include "server/common/servererror.h"
#include "server/database/database.h"
#include "server/security/passwordhasher.h"
#include "server/security/sessionstore.h"

namespace quenda::server {
namespace {

// Values bind by position, so their order must follow the "?" marks. The result is the first
// column of the first row, or 0 when there is no row.
int count(QSqlDatabase c, const QString& sql, const QVariantList& values) {
    QSqlQuery q(c);
    prepareOrThrow(q, sql, QStringLiteral("Administración de usuarios"));
    for (int i = 0; i < values.size(); ++i) q.bindValue(i, values[i]);
    execOrThrow(q, QStringLiteral("Administración de usuarios"));
    return q.next() ? q.value(0).toInt() : 0;
}

void run(QSqlDatabase c, const QString& sql, const QVariantList& values) {
    QSqlQuery q(c);
    prepareOrThrow(q, sql, QStringLiteral("Administración de usuarios"));
    for (int i = 0; i < values.size(); ++i) q.bindValue(i, values[i]);
    execOrThrow(q, QStringLiteral("Administración de usuarios"));
}

}  // namespace

void UserAdmin::addUser(const QString& codeIn, const QString& name, const QString& type) {
    const QString code = codeIn.trimmed().toUpper();
    // Measured after trimming and upper-casing, so surrounding blanks do not count towards the 8.
    if (code.isEmpty() || code.size() > 8)
        throw Exception(QStringLiteral("El código de usuario debe tener entre 1 y 8 caracteres"));
    QSqlDatabase c = db_.connection();
    const QVariant active = db_.dialect().bindValue(Variant(true));
    // Updating an existing user leaves IND_ACTI and HAS_PASS alone: a disabled user stays disabled
    // and the password survives. A new user starts active, with no password written here.
    if (count(c, QStringLiteral("SELECT COUNT(*) FROM GN_USUAR WHERE COD_USUA = ?"), {code}) > 0)
        run(c, QStringLiteral("UPDATE GN_USUAR SET NOM_USUA = ?, TIP_USUA = ? WHERE COD_USUA = ?"), {name, type, code});
    else
        run(c, QStringLiteral("INSERT INTO GN_USUAR (COD_USUA, NOM_USUA, TIP_USUA, IND_ACTI) VALUES (?, ?, ?, ?)"),
            {code, name, type, active});
}

void UserAdmin::setPassword(const QString& codeIn, const QString& password, int iterations) {
    const QString code = codeIn.trimmed().toUpper();
    if (password.isEmpty()) throw Exception(QStringLiteral("La contraseña no puede estar vacía"));
    QSqlDatabase c = db_.connection();
    // An UPDATE that matches no row is no error in SQL, so without this test a mistyped code would
    // seem to succeed.
    if (count(c, QStringLiteral("SELECT COUNT(*) FROM GN_USUAR WHERE COD_USUA = ?"), {code}) == 0)
        throw Exception(QStringLiteral("No existe el usuario %1").arg(code));
    run(c, QStringLiteral("UPDATE GN_USUAR SET HAS_PASS = ? WHERE COD_USUA = ?"),
        {PasswordHasher::hash(password, iterations), code});
}

void UserAdmin::grantCompany(const QString& codeIn, int company) {
    const QString code = codeIn.trimmed().toUpper();
    QSqlDatabase c = db_.connection();
    if (count(c, QStringLiteral("SELECT COUNT(*) FROM GN_EMPRE WHERE cod_empr = ?"), {company}) == 0)
        throw Exception(QStringLiteral("No existe la empresa %1").arg(company));
    if (count(c, QStringLiteral("SELECT COUNT(*) FROM GN_USUAR WHERE COD_USUA = ?"), {code}) == 0)
        throw Exception(QStringLiteral("No existe el usuario %1").arg(code));
    // Granting twice is harmless: the second call finds the row and inserts nothing.
    if (count(c, QStringLiteral("SELECT COUNT(*) FROM GN_USEMP WHERE COD_USUA = ? AND COD_EMPR = ?"), {code, company}) == 0)
        run(c, QStringLiteral("INSERT INTO GN_USEMP (COD_USUA, COD_EMPR) VALUES (?, ?)"), {code, company});
}

void UserAdmin::grantProgram(const QString& codeIn, const QString& programIn) {
    const QString code = codeIn.trimmed().toUpper();
    const QString program = programIn.trimmed();
    QSqlDatabase c = db_.connection();
    QSqlQuery q(c);
    prepareOrThrow(q, QStringLiteral("SELECT COD_PROG FROM GN_PROGR WHERE UPPER(COD_PROG) = UPPER(?)"),
                   QStringLiteral("Administración de usuarios"));
    q.bindValue(0, program);
    execOrThrow(q, QStringLiteral("Administración de usuarios"));
    if (!q.next()) throw Exception(QStringLiteral("No existe el programa %1").arg(program));
    // The grant is written with the spelling of the program master, not the caller's: for "abc"
    // against a stored "ABC", GN_USPRG receives "ABC", so its exact comparison below finds earlier
    // grants.
    const QString stored = q.value(0).toString();
    // Releases the result set, of which only one row was read, before further statements run on
    // the same connection.
    q.finish();
    if (count(c, QStringLiteral("SELECT COUNT(*) FROM GN_USUAR WHERE COD_USUA = ?"), {code}) == 0)
        throw Exception(QStringLiteral("No existe el usuario %1").arg(code));
    if (count(c, QStringLiteral("SELECT COUNT(*) FROM GN_USPRG WHERE COD_USUA = ? AND COD_PROG = ?"), {code, stored}) == 0)
        run(c, QStringLiteral("INSERT INTO GN_USPRG (COD_USUA, COD_PROG) VALUES (?, ?)"), {code, stored});
}

int UserAdmin::setEnabled(const QString& codeIn, bool enabled) {
    const QString code = codeIn.trimmed().toUpper();
    QSqlDatabase c = db_.connection();
    if (count(c, QStringLiteral("SELECT COUNT(*) FROM GN_USUAR WHERE COD_USUA = ?"), {code}) == 0)
        throw Exception(QStringLiteral("No existe el usuario %1").arg(code));
    run(c, QStringLiteral("UPDATE GN_USUAR SET IND_ACTI = ? WHERE COD_USUA = ?"),
        {db_.dialect().bindValue(Variant(enabled)), code});
    // The flag is written first, so the user is already inactive when the sessions are ended.
    // Enabling ends nothing and returns 0.
    return enabled ? 0 : SessionStore(db_, 1).endUserSessions(code);
}

void UserAdmin::ensureProgram(const QString& program, const QString& name, const QString& path) {
    QSqlDatabase c = db_.connection();
    // An existing program, compared without case, keeps its name and path; a new one is stored
    // exactly as given, untrimmed.
    if (count(c, QStringLiteral("SELECT COUNT(*) FROM GN_PROGR WHERE UPPER(COD_PROG) = UPPER(?)"), {program}) == 0)
        run(c, QStringLiteral("INSERT INTO GN_PROGR (COD_PROG, NOM_PROG, RUT_PROG) VALUES (?, ?, ?)"), {program, name, path});
}

}  // namespace quenda::server
