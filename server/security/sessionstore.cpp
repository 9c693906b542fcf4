#include "server/security/sessionstore.h"

#include <QCryptographicHash>
#include <QSqlQuery>
#include <QVariant>

#include "server/common/servererror.h"
#include "server/database/database.h"
#include "server/security/passwordhasher.h"

namespace quenda::server {
namespace {

const QString kBadLogin = QStringLiteral("Usuario o contraseña no válidos.");

// Spent on an unknown user so that a refusal takes as long whether or not the user exists.
const QString& dummyHash() {
    static const QString hash = PasswordHasher::hash(QStringLiteral("-"));
    return hash;
}

}  // namespace

SessionStore::SessionStore(Database& db, int lifetimeHours) : db_(db), lifetimeHours_(lifetimeHours) {}

QString SessionStore::tokenHash(const QString& token) {
    return QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

LoginResult SessionStore::login(const QString& userIn, const QString& password, int company,
                                const QString& programIn, const QString& workstation) {
    LoginResult result;
    const QString user = userIn.trimmed().toUpper();
    const QString program = programIn.trimmed().toUpper();
    QSqlDatabase c = db_.connection();

    QSqlQuery q(c);
    prepareOrThrow(q, QStringLiteral("SELECT HAS_PASS, TIP_USUA, IND_ACTI FROM GN_USUAR WHERE UPPER(COD_USUA) = :U"),
                   QStringLiteral("Inicio de sesión"));
    q.bindValue(QStringLiteral(":U"), user);
    execOrThrow(q, QStringLiteral("Inicio de sesión"));
    if (!q.next()) {
        PasswordHasher::verify(password, dummyHash());
        result.errorText = kBadLogin;
        return result;
    }
    const QString stored = q.value(0).toString();
    const QString userType = q.value(1).toString().trimmed();
    const bool active = q.value(2).toBool();
    q.finish();
    if (!PasswordHasher::verify(password, stored) || !active) {
        result.errorText = kBadLogin;
        return result;
    }

    QSqlQuery g(c);
    prepareOrThrow(g, QStringLiteral("SELECT COUNT(*) FROM GN_USEMP WHERE UPPER(COD_USUA) = :U AND COD_EMPR = :E"),
                   QStringLiteral("Inicio de sesión"));
    g.bindValue(QStringLiteral(":U"), user);
    g.bindValue(QStringLiteral(":E"), company);
    execOrThrow(g, QStringLiteral("Inicio de sesión"));
    if (!g.next() || g.value(0).toInt() == 0) {
        result.errorText = QStringLiteral("El usuario %1 no tiene acceso a la empresa %2.").arg(user).arg(company);
        return result;
    }
    g.finish();
    prepareOrThrow(g, QStringLiteral("SELECT COUNT(*) FROM GN_USPRG WHERE UPPER(COD_USUA) = :U AND UPPER(COD_PROG) = :P"),
                   QStringLiteral("Inicio de sesión"));
    g.bindValue(QStringLiteral(":U"), user);
    g.bindValue(QStringLiteral(":P"), program);
    execOrThrow(g, QStringLiteral("Inicio de sesión"));
    if (!g.next() || g.value(0).toInt() == 0) {
        result.errorText = QStringLiteral("El usuario %1 no tiene acceso al programa %2.").arg(user, program);
        return result;
    }
    g.finish();

    const QString token = QString::fromLatin1(
        PasswordHasher::randomBytes(32).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    const TDateTime start = now();
    const TDateTime expires = start + lifetimeHours_ / 24.0;
    QSqlQuery ins(c);
    prepareOrThrow(ins,
                   QStringLiteral("INSERT INTO GN_SESIO (COD_USUA, COD_EMPR, COD_PROG, TOK_HASH, DIR_IPCL, FEC_INIC, "
                                  "FEC_VENC, IND_CANC) VALUES (:U, :E, :P, :H, :I, :F, :V, :C)"),
                   QStringLiteral("Apertura de sesión"));
    ins.bindValue(QStringLiteral(":U"), user);
    ins.bindValue(QStringLiteral(":E"), company);
    ins.bindValue(QStringLiteral(":P"), program);
    ins.bindValue(QStringLiteral(":H"), tokenHash(token));
    ins.bindValue(QStringLiteral(":I"), workstation.left(64));
    ins.bindValue(QStringLiteral(":F"), db_.dialect().bindValue(Variant::fromDate(start)));
    ins.bindValue(QStringLiteral(":V"), db_.dialect().bindValue(Variant::fromDate(expires)));
    ins.bindValue(QStringLiteral(":C"), db_.dialect().bindValue(Variant(false)));
    execOrThrow(ins, QStringLiteral("Apertura de sesión"));
    ins.finish();

    QSqlQuery id(c);
    prepareOrThrow(id, QStringLiteral("SELECT RMT_SESI FROM GN_SESIO WHERE TOK_HASH = :H"), QStringLiteral("Apertura de sesión"));
    id.bindValue(QStringLiteral(":H"), tokenHash(token));
    execOrThrow(id, QStringLiteral("Apertura de sesión"));
    if (!id.next()) throw ServerError::internal(QStringLiteral("No se pudo abrir la sesión"));

    result.ok = true;
    result.token = token;
    result.session.id = id.value(0).toInt();
    result.session.user = user;
    result.session.userType = userType;
    result.session.company = company;
    result.session.program = program;
    result.session.expires = expires;
    return result;
}

std::optional<Session> SessionStore::authenticate(const QString& token) {
    if (token.isEmpty() || token.size() > 200) return std::nullopt;
    QSqlDatabase c = db_.connection();
    QSqlQuery q(c);
    prepareOrThrow(q,
                   QStringLiteral("SELECT S.RMT_SESI, S.COD_USUA, S.COD_EMPR, S.COD_PROG, S.FEC_VENC, U.TIP_USUA "
                                  "FROM GN_SESIO S JOIN GN_USUAR U ON U.COD_USUA = S.COD_USUA "
                                  "WHERE S.TOK_HASH = :H AND U.IND_ACTI = :A"),
                   QStringLiteral("Sesión"));
    q.bindValue(QStringLiteral(":H"), tokenHash(token));
    q.bindValue(QStringLiteral(":A"), db_.dialect().bindValue(Variant(true)));
    execOrThrow(q, QStringLiteral("Sesión"));
    if (!q.next()) return std::nullopt;
    Session s;
    s.id = q.value(0).toInt();
    s.user = q.value(1).toString().trimmed().toUpper();
    s.company = q.value(2).toInt();
    s.program = q.value(3).toString().trimmed().toUpper();
    s.expires = db_.dialect().readValue(q.value(4), FieldType::DateTime).toDate();
    s.userType = q.value(5).toString().trimmed();
    if (s.expires < now()) return std::nullopt;
    return s;
}

bool SessionStore::runBelongsTo(const Session& caller, int runId) {
    if (runId == caller.id) return true;
    QSqlQuery q(db_.connection());
    prepareOrThrow(q, QStringLiteral("SELECT COD_USUA, COD_EMPR FROM GN_SESIO WHERE RMT_SESI = :R"),
                   QStringLiteral("Propiedad del proceso"));
    q.bindValue(QStringLiteral(":R"), runId);
    execOrThrow(q, QStringLiteral("Propiedad del proceso"));
    if (!q.next()) return false;
    return q.value(0).toString().trimmed().toUpper() == caller.user && q.value(1).toInt() == caller.company;
}

bool SessionStore::sharedCancellation() const {
    return db_.dialect().kind() != SqlDialect::Kind::Sqlite;
}

void SessionStore::requestCancel(int runId) {
    {
        std::lock_guard lock(cancelMutex_);
        cancelled_.insert(runId);
    }
    if (!sharedCancellation()) return;
    QSqlQuery q(db_.connection());
    prepareOrThrow(q, QStringLiteral("UPDATE GN_SESIO SET IND_CANC = :C WHERE RMT_SESI = :R"),
                   QStringLiteral("Solicitud de cancelación"));
    q.bindValue(QStringLiteral(":C"), db_.dialect().bindValue(Variant(true)));
    q.bindValue(QStringLiteral(":R"), runId);
    execOrThrow(q, QStringLiteral("Solicitud de cancelación"));
}

bool SessionStore::cancelRequested(int runId) {
    {
        std::lock_guard lock(cancelMutex_);
        if (cancelled_.count(runId)) return true;
    }
    if (!sharedCancellation()) return false;
    QSqlQuery q(db_.connection());
    prepareOrThrow(q, QStringLiteral("SELECT IND_CANC FROM GN_SESIO WHERE RMT_SESI = :R"),
                   QStringLiteral("Estado de cancelación"));
    q.bindValue(QStringLiteral(":R"), runId);
    execOrThrow(q, QStringLiteral("Estado de cancelación"));
    return q.next() && db_.dialect().readValue(q.value(0), FieldType::Boolean).toBool();
}

void SessionStore::clearCancel(int runId) {
    {
        std::lock_guard lock(cancelMutex_);
        cancelled_.erase(runId);
    }
    if (!sharedCancellation()) return;
    QSqlQuery q(db_.connection());
    prepareOrThrow(q, QStringLiteral("UPDATE GN_SESIO SET IND_CANC = :C WHERE RMT_SESI = :R"),
                   QStringLiteral("Cierre del proceso"));
    q.bindValue(QStringLiteral(":C"), db_.dialect().bindValue(Variant(false)));
    q.bindValue(QStringLiteral(":R"), runId);
    execOrThrow(q, QStringLiteral("Cierre del proceso"));
}

}  // namespace quenda::server
