/*
 * A read runs one fixed query for the session's user, program and company and ignores the command
 * text and parameters passed in. An update walks the delta in order inside one transaction: each
 * change is first checked for ownership, then executed under a savepoint, so refused and failed
 * rows collect in the error list while their neighbours go on. A malformed packet throws instead,
 * before the commit is reached. At the end the number of errors, set against maxErrors, decides
 * between commit and rollback.
 */
#include "server/providers/parametrosprovider.h"

#include <QSqlError>
#include <QSqlQuery>

#include "server/common/servererror.h"
#include "server/database/database.h"
#include "server/database/transaction.h"
#include "server/providers/rowsetreader.h"
#include "server/service/appservercore.h"
#include "server/service/callcontext.h"

namespace quenda::server {
namespace {

// The order matters: positions 0 and 1 are the key, 2 to 6 the plain values, and the SQL below
// binds by position in this same order. COD_PROG is absent because it is taken from the session,
// not from the delta.
const QStringList kFields{QStringLiteral("COD_EMPR"), QStringLiteral("COD_USUA"), QStringLiteral("FEC_PROC"),
                          QStringLiteral("COD_CONT"), QStringLiteral("COD_IPRO"), QStringLiteral("COD_DEBU"),
                          QStringLiteral("BAN_DLOG")};

// Where each entry of kFields sits in the delta, in the order of kFields. The array length must
// equal that of the list, since deltaColumns writes one slot per name.
struct DeltaColumns {
    std::array<int, 7> index{};
};

DeltaColumns deltaColumns(const DataPacket& delta) {
    DeltaColumns c;
    for (int i = 0; i < kFields.size(); ++i) {
        c.index[static_cast<std::size_t>(i)] = delta.fieldIndex(kFields[i]);
        // Only the two key fields must be present. The other five may be missing: their negative
        // index makes cell give a null.
        if (i < 2 && c.index[static_cast<std::size_t>(i)] < 0)
            throw ServerError::invalid(
                QStringLiteral("Paquete de cambios mal formado: falta el campo %1").arg(kFields[i]));
    }
    return c;
}

// Accepts a negative index and a row shorter than the field list; both read as null.
Variant cell(const PacketRow& row, int index) {
    return index >= 0 && static_cast<std::size_t>(index) < row.size() ? row[static_cast<std::size_t>(index)]
                                                                       : Variant::null();
}

bool userGrantedCompany(Database& db, const QString& user, int company) {
    QSqlQuery q(db.connection());
    prepareOrThrow(q, QStringLiteral("SELECT COUNT(*) FROM GN_USEMP WHERE COD_USUA = ? AND COD_EMPR = ?"),
                   QStringLiteral("Parámetros"));
    q.bindValue(0, user);
    q.bindValue(1, company);
    execOrThrow(q, QStringLiteral("Parámetros"));
    return q.next() && q.value(0).toInt() > 0;
}

// Empty when the row may be written by the caller; otherwise the reason.
QString ownershipProblem(Database& db, const Session& s, const PacketRow& row, const DeltaColumns& c) {
    const Variant user = cell(row, c.index[1]);
    const Variant company = cell(row, c.index[0]);
    // The user is compared after trimming and upper-casing, the form the session holds: " ana "
    // passes for the session user ANA. This test comes first, so a foreign row costs no query.
    if (user.isUnset() || user.toString().trimmed().toUpper() != s.user)
        return QStringLiteral("El registro de parámetros no pertenece al usuario %1").arg(s.user);
    int companyCode = 0;
    // A company that cannot be read as a number becomes an error of this row and does not stop the
    // whole delta.
    try {
        companyCode = company.toInt();
    } catch (const VariantError&) {
        return QStringLiteral("Código de empresa no válido en el registro de parámetros");
    }
    // Any company granted to the user passes, not just the session's, so a delta may change
    // records that getRecords would not return.
    if (company.isUnset() || !userGrantedCompany(db, s.user, companyCode))
        return QStringLiteral("El usuario %1 no tiene acceso a la empresa %2").arg(s.user).arg(companyCode);
    return {};
}

}  // namespace

DataPacket ParametrosProvider::getRecords(CallContext& call, const QString&, const NamedValues&) {
    const Session& s = call.requireSession();
    Database& db = call.core.database();
    // The session's user and program are already upper case and trimmed, so the normalising is
    // done on the columns. The placeholders are bound below as user, program, company.
    const QString sql = QStringLiteral(
        "SELECT COD_EMPR, COD_USUA, FEC_PROC, COD_CONT, COD_IPRO, COD_DEBU, BAN_DLOG FROM GN_PARPR "
        "WHERE UPPER(RTRIM(COD_USUA)) = ? AND UPPER(COD_PROG) = ? AND COD_EMPR = ? ORDER BY COD_EMPR, COD_USUA");
    QSqlQuery q(db.connection());
    q.setForwardOnly(true);
    prepareOrThrow(q, sql, QStringLiteral("Proveedor DtsPCdsParametros"));
    q.bindValue(0, s.user);
    q.bindValue(1, s.program);
    q.bindValue(2, s.company);
    execOrThrow(q, QStringLiteral("Proveedor DtsPCdsParametros"));
    return readRowSet(q, db.dialect(), QStringLiteral("GN_PARPR"), sql);
}

ApplyOutcome ParametrosProvider::applyUpdates(CallContext& call, const DataPacket& delta, int maxErrors,
                                                    const NamedValues&) {
    const Session& s = call.requireSession();
    Database& db = call.core.database();
    const SqlDialect& d = db.dialect();
    // Resolved before the transaction opens, so a delta without its key fields is refused with
    // nothing started.
    const DeltaColumns c = deltaColumns(delta);
    ApplyOutcome result;
    QSqlDatabase connection = db.connection();
    Transaction trx(connection);

    auto fail = [&](int row, const QString& message) { result.errors.push_back({row, message}); };
    // Each row under its own savepoint: a failed row must not abort the rows around it.
    auto run = [&](int row, const QString& sql, const QVariantList& values) {
        QSqlQuery sp(connection);
        // PostgreSQL refuses further statements after an error until a rollback, so the savepoint
        // has to exist before the row's statement is prepared.
        sp.exec(QStringLiteral("SAVEPOINT quenda_fila"));
        QSqlQuery q(connection);
        QString error;
        if (!q.prepare(sql)) {
            error = q.lastError().text();
        } else {
            // A statement that runs but touches no row also counts as an error: the record was
            // deleted or its key changed since the client read it.
            for (int i = 0; i < values.size(); ++i) q.bindValue(i, values[i]);
            if (!q.exec())
                error = q.lastError().text();
            else if (q.numRowsAffected() == 0)
                error = QStringLiteral("El registro de parámetros ya no existe");
        }
        q.finish();
        if (error.isEmpty()) {
            sp.exec(QStringLiteral("RELEASE SAVEPOINT quenda_fila"));
            ++result.applied;
        } else {
            // The savepoint itself survives this rollback; the next row sets one of the same name,
            // which hides it until the transaction ends.
            sp.exec(QStringLiteral("ROLLBACK TO SAVEPOINT quenda_fila"));
            fail(row, error);
        }
    };
    auto values = [&](const PacketRow& row) {
        QVariantList v;
        // Starts at 2 to leave out the key, giving FEC_PROC to BAN_DLOG in the order the UPDATE
        // and INSERT list them.
        for (std::size_t i = 2; i < c.index.size(); ++i) v.push_back(d.bindValue(cell(row, c.index[i])));
        return v;
    };
    // Values for the WHERE clause. The user is normalised to match UPPER(RTRIM(COD_USUA)), and the
    // program comes from the session, so a delta cannot reach another program's record.
    auto key = [&](const PacketRow& row) {
        return QVariantList{d.bindValue(cell(row, c.index[0])), cell(row, c.index[1]).toString().trimmed().toUpper(),
                            s.program};
    };

    const auto rowCount = delta.rows.size();
    for (std::size_t i = 0; i < rowCount; ++i) {
        const int state = delta.rowState(i);
        const PacketRow& row = delta.rows[i];
        const int index = static_cast<int>(i);
        if (state & RowState::Original) {
            // An update takes two neighbouring rows, the old values and then the new. For
            // Original, Modified, Inserted, the first pass handles rows 0 and 1 and the next
            // starts at row 2.
            if (i + 1 >= rowCount || !(delta.rowState(i + 1) & RowState::Modified))
                throw ServerError::invalid(
                    QStringLiteral("Paquete de cambios mal formado: falta el registro modificado de la fila %1").arg(index + 1));
            const PacketRow& changed = delta.rows[i + 1];
            // Both halves are checked: the old one so that no other user's record is overwritten,
            // the new one so that a record is not moved to another user or to a company not
            // granted.
            QString problem = ownershipProblem(db, s, row, c);
            if (problem.isEmpty()) problem = ownershipProblem(db, s, changed, c);
            if (!problem.isEmpty()) {
                fail(index, problem);
            } else {
                // Ten values for ten placeholders: the new key (2), the new values (5), then the
                // old key with the program (3), which finds the record even when its company
                // changes.
                QVariantList v{d.bindValue(cell(changed, c.index[0])), cell(changed, c.index[1]).toString()};
                v.append(values(changed));
                v.append(key(row));
                run(index,
                    QStringLiteral("UPDATE GN_PARPR SET COD_EMPR = ?, COD_USUA = ?, FEC_PROC = ?, COD_CONT = ?, "
                                   "COD_IPRO = ?, COD_DEBU = ?, BAN_DLOG = ? WHERE COD_EMPR = ? AND "
                                   "UPPER(RTRIM(COD_USUA)) = ? AND UPPER(COD_PROG) = ?"),
                    v);
            }
            // Skips the Modified half even when the pair was refused; otherwise the next pass
            // would take it for a row without its original.
            ++i;
        } else if (state & RowState::Inserted) {
            const QString problem = ownershipProblem(db, s, row, c);
            if (!problem.isEmpty()) {
                fail(index, problem);
            } else {
                // Eight values, with the session's program in third place as in the column list.
                QVariantList v{d.bindValue(cell(row, c.index[0])), cell(row, c.index[1]).toString(), s.program};
                v.append(values(row));
                run(index,
                    QStringLiteral("INSERT INTO GN_PARPR (COD_EMPR, COD_USUA, COD_PROG, FEC_PROC, COD_CONT, COD_IPRO, "
                                   "COD_DEBU, BAN_DLOG) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                    v);
            }
        } else if (state & RowState::Deleted) {
            const QString problem = ownershipProblem(db, s, row, c);
            if (!problem.isEmpty())
                fail(index, problem);
            else
                run(index,
                    QStringLiteral("DELETE FROM GN_PARPR WHERE COD_EMPR = ? AND UPPER(RTRIM(COD_USUA)) = ? AND "
                                   "UPPER(COD_PROG) = ?"),
                    key(row));
        } else if (state & RowState::Modified) {
            // Pairs are consumed together above, so a Modified row arriving here has no Original
            // before it.
            throw ServerError::invalid(
                QStringLiteral("Paquete de cambios mal formado: registro modificado sin el original en la fila %1").arg(index + 1));
        }
    }
    // A negative maxErrors sets no limit. With 0 a single error undoes everything; with 1 a single
    // error still commits the other rows. The error list is kept either way.
    if (maxErrors >= 0 && result.errors.size() > maxErrors) {
        trx.rollback();
        result.applied = 0;
        result.committed = false;
    } else {
        trx.commit();
    }
    return result;
}

}  // namespace quenda::server
