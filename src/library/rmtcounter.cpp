/*
 * Hands out the next number of a table by comparing its stored counter with the largest number in
 * the table and writing the result back. GenerarRMT checks the names, opens a CounterTransaction,
 * reads both values, inserts or updates the counter row and commits. The transaction must be open
 * before the first read, since two callers could otherwise compute the same number. Once the guard
 * is built, leaving without a commit rolls back.
 */
#include "library/rmtcounter.h"

#include <QRegularExpression>
#include <QSqlError>

#include <algorithm>

#include "library/librarystatements.h"
#include "library/sqlstatement.h"

namespace quenda {
namespace {

// MaximoTabla joins these names into its SQL, so only letters, digits and underscores pass, with
// one optional prefix as in "schema.table".
void checkIdentifier(const QString& name) {
    static const QRegularExpression identifier(
        QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*(\\.[A-Za-z_][A-Za-z0-9_]*)?$"));
    if (!identifier.match(name).hasMatch())
        throw Exception(
            QStringLiteral("Nombre de tabla o columna no válido para GenerarRMT: %1").arg(name));
}

// A stable 32-bit key for the table's advisory lock (FNV-1a of the upper-case name).
qint32 lockKey(const QString& table) {
    // Upper-casing gives one key to all spellings of a table, matching the counter lookup, which
    // ignores case. Two tables sharing a hash merely wait for each other. The unsigned product
    // wraps by design.
    quint32 hash = 2166136261u;
    for (const char16_t c : table.toUpper().toStdU16String()) {
        hash ^= c;
        hash *= 16777619u;
    }
    return qint32(hash);
}

// Scope guard for the counter's transaction: it must end the way it began, through the driver or
// by SQL text, and driverTransaction_ remembers which.
class CounterTransaction {
public:
    CounterTransaction(const QSqlDatabase& db, const QString& driverName, qint16 company,
                       const QString& table)
        : db_(db) {
        if (driverName.compare(u"SQLITE", Qt::CaseInsensitive) == 0) {
            SqlStatement::execDirect(db_, QStringLiteral("BEGIN IMMEDIATE"));
        } else if (driverName.compare(u"PG", Qt::CaseInsensitive) == 0) {
            SqlStatement::execDirect(db_, QStringLiteral("BEGIN"));
            open_ = true;
            // The lock belongs to the transaction, so COMMIT or ROLLBACK releases it and no unlock
            // call is needed.
            SqlStatement(db_, QStringLiteral("SELECT pg_advisory_xact_lock(:K_TABLA, :K_EMPRESA)"))
                .bind(QStringLiteral("K_TABLA"), Variant::fromInt32(lockKey(table)))
                .bind(QStringLiteral("K_EMPRESA"), Variant::fromInt32(company))
                .exec();
        } else {
            if (!db_.transaction())
                throw Exception(QStringLiteral("No se pudo iniciar la transacción del contador"));
            driverTransaction_ = true;
        }
        open_ = true;
    }
    ~CounterTransaction() {
        if (!open_)
            return;
        // The destructor may run while another exception is passing through; one escaping from
        // here would end the process.
        try {
            if (driverTransaction_)
                db_.rollback();
            else
                SqlStatement::execDirect(db_, QStringLiteral("ROLLBACK"));
        } catch (...) {
        }
    }
    void commit() {
        if (driverTransaction_) {
            if (!db_.commit())
                throw Exception(db_.lastError().text());
        } else {
            SqlStatement::execDirect(db_, QStringLiteral("COMMIT"));
        }
        // Cleared only after the commit succeeded, so that a failed one is still rolled back by
        // the destructor.
        open_ = false;
    }

private:
    QSqlDatabase db_;
    bool open_ = false;
    bool driverTransaction_ =
        false;  // begun through the driver (databases without their own branch)
};

}  // namespace

qint32 GenerarRMT(const QSqlDatabase& db, const QString& driverName, const Variant& pDataIn) {
    const qint16 company = qint16(pDataIn.at(0).toInt());
    const QString table = pDataIn.at(1).toString();
    const QString column = pDataIn.at(2).toString();
    // Checked before the transaction starts, so a bad name never takes the lock.
    checkIdentifier(table);
    checkIdentifier(column);

    CounterTransaction transaction(db, driverName, company, table);

    bool hasCounter = false;
    Variant stored = Variant::null();
    {
        // The inner blocks end each query before the write and the commit, leaving no result set
        // open.
        SqlStatement counter(db, LibraryStatements::LeerContador());
        counter.bind(QStringLiteral("P_COD_EMPR"), Variant::fromInt16(company))
            .bind(QStringLiteral("P_NOM_TABL"), Variant(table))
            .exec();
        hasCounter = counter.next();
        if (hasCounter)
            stored = counter.value(0);
    }
    // Stays 0 when the company has no rows in the table, because MAX is then null; the first
    // number is 1.
    qint32 tableMax = 0;
    {
        SqlStatement maximum(db, LibraryStatements::MaximoTabla(table, column));
        maximum.bind(QStringLiteral("P_COD_EMPR"), Variant::fromInt16(company)).exec();
        const Variant maxValue = maximum.next() ? maximum.value(0) : Variant::null();
        if (!maxValue.isUnset())
            tableMax = maxValue.toInt();
    }

    // Counter 7 with table maximum 9 gives 10; counter 12 with maximum 9 gives 13; no counter and
    // an empty table give 1.
    const qint32 next = stored.isUnset() ? tableMax + 1 : std::max(stored.toInt(), tableMax) + 1;
    // A counter row whose number is null is updated: inserting a second row for the same
    // company and table would only fail on the key.
    if (!hasCounter) {
        SqlStatement(db, LibraryStatements::InsertarContador())
            .bind(QStringLiteral("P_COD_EMPR"), Variant::fromInt16(company))
            .bind(QStringLiteral("P_NOM_TABL"), Variant(table))
            .bind(QStringLiteral("P_RMT_MAXI"), Variant::fromInt32(next))
            .exec();
    } else {
        SqlStatement(db, LibraryStatements::ActualizarContador())
            .bind(QStringLiteral("P_RMT_MAXI"), Variant::fromInt32(next))
            .bind(QStringLiteral("P_COD_EMPR"), Variant::fromInt16(company))
            .bind(QStringLiteral("P_NOM_TABL"), Variant(table))
            .exec();
    }
    // The number is returned only after its counter is stored; if the commit throws, the caller
    // gets none.
    transaction.commit();
    return next;
}

}  // namespace quenda
