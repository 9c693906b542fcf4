/*
 * Checks logins against the user and rights tables, opens a GN_SESIO row under a hashed token, and
 * turns that token back into a session on later calls. Authentication asks the cache first, under
 * a generation read before the database, and reads the row when the cache has no answer. Ending
 * sessions closes the rows first and moves the generation on afterwards; that order keeps a cached
 * session from outliving its row. The row's id doubles as the run id for cancellation, which lives
 * in a mutex-guarded set and, except on SQLite, in the row as well.
 */
#include "server/security/sessionstore.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QLoggingCategory>
#include <QSqlQuery>
#include <QVariant>

#include "server/common/servererror.h"
#include "server/database/database.h"
#include "server/security/passwordhasher.h"
#include "server/security/sessioncache.h"
#include "server/security/sessionlistener.h"
#include "server/security/sharedsessiongeneration.h"

namespace quenda::server {
namespace {

Q_LOGGING_CATEGORY(lcAudit, "quenda.server.audit")
Q_LOGGING_CATEGORY(lcSessions, "quenda.server.sessions")

// How long a log-out waits for every instance to confirm it heard, after which it returns anyway.
constexpr int kListenersAnswerMs = 2000;

const QString kBadLogin = QStringLiteral("Usuario o contraseña no válidos.");

// Text from the client, made safe for one log line: no control characters, bounded length.
QString forLog(const QString& text) {
    // Cutting first bounds the loop, and each replacement is one character for one, so the result
    // stays within 64. A name sent as "ana", a line break and "x" is logged as "ana?x" and cannot
    // start a log line of its own.
    QString out = text.left(64);
    for (QChar& c : out)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format) c = u'?';
    return out;
}

// Spent on an unknown user so that a refusal takes as long whether or not the user exists.
const QString& dummyHash() {
    // Hashed once, on first use; the language makes concurrent first calls wait for that one
    // initialisation.
    static const QString hash = PasswordHasher::hash(QStringLiteral("-"));
    return hash;
}

}  // namespace

// The tag is 9 random bytes, which Base64 turns into exactly 12 characters without padding.
SessionStore::SessionStore(Database& db, int lifetimeHours, LoginPolicy policy, bool cacheSessions)
    : db_(db),
      lifetimeHours_(lifetimeHours),
      throttle_(db, policy),
      instanceTag_(QString::fromLatin1(PasswordHasher::randomBytes(9).toBase64(QByteArray::Base64UrlEncoding))) {
    // The SQLite counter is opened even without a cache of our own, because sessionsEnded() must
    // still move it on for other processes that do cache. The PostgreSQL listener only serves this
    // store's cache, so it is started only with one; sending notifications does not depend on it.
    if (db_.isSqlite()) {
        sqliteGeneration_ = SharedSessionGeneration::open(db_.settings().sqliteFile);
        if (!sqliteGeneration_)
            qCWarning(lcSessions).noquote() << "no session generation beside" << db_.settings().sqliteFile
                                            << "(the folder is not writable?): sessions are read on every call";
    } else if (cacheSessions) {
        listener_ = std::make_unique<SessionListener>(db_.settings());
    }
    // A cache exists only together with a source of generations. cacheGeneration() relies on this
    // when it uses listener_ without checking it.
    if (cacheSessions && (sqliteGeneration_ || listener_)) cache_ = std::make_unique<SessionCache>();
}

// Defined here, where the types held by the unique_ptr members are complete; the header only
// forward-declares them.
SessionStore::~SessionStore() = default;

const QString& SessionStore::refusalText() { return kBadLogin; }

// Common exit of every refusal in login(): writes the real reason to the audit log, counts the
// failure unless told not to, and returns a result whose ok is false and whose token is empty.
LoginResult SessionStore::refuse(const QString& user, int company, const QString& program, const QString& peerAddress,
                                 const char* reason, bool counts) {
    qCWarning(lcAudit).noquote() << QStringLiteral("login refused: user=\"%1\" company=%2 program=\"%3\" address=%4 reason=%5")
                                        .arg(forLog(user))
                                        .arg(company)
                                        .arg(forLog(program), peerAddress.isEmpty() ? QStringLiteral("-") : forLog(peerAddress),
                                             QLatin1String(reason));
    if (counts) throttle_.recordFailure(user, peerAddress);
    LoginResult result;
    result.errorText = kBadLogin;
    return result;
}

// Unsalted on purpose of lookup: the same token must always give the same 64 hex digits, since
// rows and cache entries are found by equality. The token itself is random, so it needs no salt
// against guessing.
QString SessionStore::tokenHash(const QString& token) {
    return QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Runs the checks in a fixed order (lockout, user, password, enabled, company, program) and
// refuses at the first that fails. Only after all of them is the session row inserted, its id read
// back and the user's success recorded.
LoginResult SessionStore::login(const QString& userIn, const QString& password, int company,
                                const QString& programIn, const QString& workstation, const QString& peerAddress) {
    LoginResult result;
    // This trimmed upper-case form is used for the throttle, the queries, the row and the returned
    // session, so " ana " and "ANA" share one failure count and one set of sessions.
    const QString user = userIn.trimmed().toUpper();
    const QString program = programIn.trimmed().toUpper();
    QSqlDatabase c = db_.connection();
    // A locked-out user or address is refused before the password is even looked at, and the
    // attempt does not lengthen the lockout.
    if (throttle_.lockedOut(user, peerAddress)) return refuse(user, company, program, peerAddress, "locked out", false);

    QSqlQuery q(c);
    prepareOrThrow(q, QStringLiteral("SELECT HAS_PASS, TIP_USUA, IND_ACTI FROM GN_USUAR WHERE UPPER(COD_USUA) = :U"),
                   QStringLiteral("Inicio de sesión"));
    q.bindValue(QStringLiteral(":U"), user);
    execOrThrow(q, QStringLiteral("Inicio de sesión"));
    if (!q.next()) {
        // The outcome is ignored: even a password that matches the dummy hash is refused on the
        // next line.
        PasswordHasher::verify(password, dummyHash());
        return refuse(user, company, program, peerAddress, "unknown user");
    }
    // The values are copied out before finish(), which discards the result set.
    const QString stored = q.value(0).toString();
    const QString userType = q.value(1).toString().trimmed();
    const bool active = q.value(2).toBool();
    q.finish();
    // The enabled flag is tested only after the password, so the audit reason "user disabled" and
    // the two about rights imply that the password was right.
    if (!PasswordHasher::verify(password, stored)) return refuse(user, company, program, peerAddress, "wrong password");
    if (!active) return refuse(user, company, program, peerAddress, "user disabled");

    QSqlQuery g(c);
    prepareOrThrow(g, QStringLiteral("SELECT COUNT(*) FROM GN_USEMP WHERE UPPER(COD_USUA) = :U AND COD_EMPR = :E"),
                   QStringLiteral("Inicio de sesión"));
    g.bindValue(QStringLiteral(":U"), user);
    g.bindValue(QStringLiteral(":E"), company);
    execOrThrow(g, QStringLiteral("Inicio de sesión"));
    // COUNT(*) yields a row even when nothing matches, so a missing right shows as 0 and not as an
    // empty result.
    if (!g.next() || g.value(0).toInt() == 0) return refuse(user, company, program, peerAddress, "no right to the company");
    g.finish();
    prepareOrThrow(g, QStringLiteral("SELECT COUNT(*) FROM GN_USPRG WHERE UPPER(COD_USUA) = :U AND UPPER(COD_PROG) = :P"),
                   QStringLiteral("Inicio de sesión"));
    g.bindValue(QStringLiteral(":U"), user);
    g.bindValue(QStringLiteral(":P"), program);
    execOrThrow(g, QStringLiteral("Inicio de sesión"));
    if (!g.next() || g.value(0).toInt() == 0) return refuse(user, company, program, peerAddress, "no right to the program");
    g.finish();

    // 32 random bytes become 43 URL-safe characters once the padding is dropped, well under the
    // 200 that authenticate() and logout() accept.
    const QString token = QString::fromLatin1(
        PasswordHasher::randomBytes(32).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    const TDateTime start = now();
    // Dates count in days, so hours are divided by 24.0: a lifetime of 8 hours adds 0.333. An
    // integer 24 would turn every lifetime under a day into 0.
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

    // The insert does not supply RMT_SESI, so the new row is found again through its token hash,
    // which the random token makes unique in practice.
    QSqlQuery id(c);
    prepareOrThrow(id, QStringLiteral("SELECT RMT_SESI FROM GN_SESIO WHERE TOK_HASH = :H"), QStringLiteral("Apertura de sesión"));
    id.bindValue(QStringLiteral(":H"), tokenHash(token));
    execOrThrow(id, QStringLiteral("Apertura de sesión"));
    if (!id.next()) throw ServerError::internal(QStringLiteral("No se pudo abrir la sesión"));
    const int sessionId = id.value(0).toInt();
    id.finish();
    // Recorded only once the session exists: if opening it throws, the earlier failures still
    // stand.
    throttle_.recordSuccess(user);

    result.ok = true;
    result.token = token;
    result.session.id = sessionId;
    result.session.user = user;
    result.session.userType = userType;
    result.session.company = company;
    result.session.program = program;
    result.session.expires = expires;
    return result;
}

// Gives nothing without a cache, or while the listener has no generation; authenticate() then
// neither looks in the cache nor stores into it.
std::optional<std::uint64_t> SessionStore::cacheGeneration() {
    if (!cache_) return std::nullopt;
    if (sqliteGeneration_) return sqliteGeneration_->current();
    return listener_->generation();
}

bool SessionStore::cacheActive() { return cacheGeneration().has_value(); }

std::optional<Session> SessionStore::authenticate(const QString& token) {
    // Bounds the work spent on input that cannot be one of our tokens, before hashing it or asking
    // the database.
    if (token.isEmpty() || token.size() > 200) return std::nullopt;
    const QString hash = tokenHash(token);
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    // Read before the database is: a change committed after this point moves it on.
    const std::optional<std::uint64_t> generation = cacheGeneration();
    // Suppose generation 7 is read, the row is read as open, and a log-out then commits and moves
    // on to 8. The session is stored under 7, and the next call, asking with 8, goes back to the
    // database. Reading the generation after the row could store the ended session under 8.
    if (generation)
        if (std::optional<Session> known = cache_->find(hash, *generation, nowMs)) return known;
    std::optional<Session> s = readSession(hash);
    // Only sessions found are stored; an unknown, closed or expired token is looked up in the
    // database each time.
    if (s && generation) cache_->store(hash, *s, *generation, nowMs);
    return s;
}

// The join with the enabled flag makes a session of a disabled user vanish here at once, even if
// its row is still open. Cached entries do not see that flag and depend on endUserSessions()
// moving the generation on.
std::optional<Session> SessionStore::readSession(const QString& hash) {
    // Asked on every call the cache cannot answer: the statement is prepared once per connection.
    QSqlQuery& q = db_.preparedStatement(
        QStringLiteral("SELECT S.RMT_SESI, S.COD_USUA, S.COD_EMPR, S.COD_PROG, S.FEC_VENC, U.TIP_USUA "
                       "FROM GN_SESIO S JOIN GN_USUAR U ON U.COD_USUA = S.COD_USUA "
                       "WHERE S.TOK_HASH = :H AND U.IND_ACTI = :A AND S.FEC_CIER IS NULL"),
        QStringLiteral("Sesión"));
    // The statement is kept: it must not hold the database (a SQLite read snapshot) after the check.
    struct Finish {
        QSqlQuery& query;
        // Runs on every way out: the early returns, the normal one and an exception from
        // execOrThrow().
        ~Finish() { query.finish(); }
    } finishAfter{q};
    q.bindValue(QStringLiteral(":H"), hash);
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
    // A session is still valid at the exact moment it expires, and refused after it.
    if (s.expires < now()) return std::nullopt;
    return s;
}

// Call only after the closing update is committed. Otherwise another process could react to the
// signal, read the row as still open and cache it under the new generation.
void SessionStore::sessionsEnded() {
    if (db_.isSqlite()) {
        if (sqliteGeneration_) sqliteGeneration_->advance();
        return;
    }
    // Our own cache is outdated first, without waiting for the notification to come back through
    // the database.
    if (listener_) listener_->advance();
    // The atomic pre-increment gives concurrent calls different numbers: the first payload ends in
    // ":1", the next in ":2". With the random tag, answers can be told apart between calls and
    // between stores.
    const QString payload = instanceTag_ + u':' + QString::number(++notifications_);
    SessionListener::notifyAndWait(db_.settings(), db_.connection(), payload, kListenersAnswerMs);
}

// The FEC_CIER IS NULL condition makes a repeated log-out harmless: it changes no row, keeps the
// first closing time, returns false and signals nobody.
bool SessionStore::logout(const QString& token) {
    if (token.isEmpty() || token.size() > 200) return false;
    QSqlQuery q(db_.connection());
    prepareOrThrow(q, QStringLiteral("UPDATE GN_SESIO SET FEC_CIER = :F WHERE TOK_HASH = :H AND FEC_CIER IS NULL"),
                   QStringLiteral("Cierre de sesión"));
    q.bindValue(QStringLiteral(":F"), db_.dialect().bindValue(Variant::fromDate(now())));
    q.bindValue(QStringLiteral(":H"), tokenHash(token));
    execOrThrow(q, QStringLiteral("Cierre de sesión"));
    const bool ended = q.numRowsAffected() > 0;
    if (ended) sessionsEnded();
    return ended;
}

int SessionStore::endUserSessions(const QString& userIn) {
    QSqlQuery q(db_.connection());
    prepareOrThrow(q, QStringLiteral("UPDATE GN_SESIO SET FEC_CIER = :F WHERE COD_USUA = :U AND FEC_CIER IS NULL"),
                   QStringLiteral("Cierre de sesiones"));
    q.bindValue(QStringLiteral(":F"), db_.dialect().bindValue(Variant::fromDate(now())));
    // Must match the form login() wrote into COD_USUA, since this comparison is exact.
    q.bindValue(QStringLiteral(":U"), userIn.trimmed().toUpper());
    execOrThrow(q, QStringLiteral("Cierre de sesiones"));
    const int ended = q.numRowsAffected();
    // Also when none was open: the user's state changed, and the signal is cheap.
    sessionsEnded();
    return ended;
}

// A run is identified by the id of its session. A caller in session 12 of ANA in company 1 also
// owns run 9 of ANA in company 1, but not one of hers in company 2. Closed and expired sessions
// count too, and an unknown id belongs to nobody.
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

// Memory is marked before the database, so threads of this instance see the request even while the
// update waits or if it throws. The lock is released before the query, so cancelRequested() is
// never held up behind it.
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

// A request known here answers without a query; otherwise, except on SQLite, the row is read on
// each call to catch requests made through other instances. A run without a row counts as not
// cancelled.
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

// Clears both places that cancelRequested() looks at. A mark left in either would make a later run
// under the same session id look cancelled from its start.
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
