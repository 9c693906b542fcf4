/*
 * Posts a whole run with two SQL statements, one that copies the postable movements into the lot's
 * lines and one that marks them as posted. PostingLot claims the lot first and supplies the base
 * for the line numbers. The statements share one run filter and one postable condition, and must
 * pick the same rows; the row counts are compared before the commit. Because the mark is itself
 * part of the condition, the lines have to be written before the marks.
 */
#include "setbasedposting.h"

#include <QSqlQuery>

#include "platform/core/errors.h"
#include "server/accounting/accountingprocess.h"
#include "server/accounting/postinglot.h"
#include "server/database/transaction.h"

namespace quenda::testing {
namespace {

// Has no company in it: the run is counted and numbered over all companies, and
// postableCondition() narrows it to one. The columns carry no table name, so the same text fits
// the COUNT, the inner SELECT and the UPDATE.
const QString kRunFilter = QStringLiteral("FEC_PROC = :FEC AND COD_IPRO = :IPRO AND COD_CONT = :CONT");
const QString kKeyOrder = QStringLiteral(
    "COD_EMPR, FEC_PROC, COD_IPRO, COD_CONT, NRO_DOCU, CAM_RELA, COD_CONC, NAT_TRAN, COD_CUEN, COD_CCOS");

// What the validator accepts and the posting posts, as a condition on the movement `m`.
QString postableCondition(const QString& m) {
    // `m` is the alias or table name put before each column. Case and outer blanks do not matter,
    // so ' d ' counts as D. The COALESCE keeps movements whose EST_MOVI is NULL: without it the
    // comparison with 'C' would give NULL and they would be passed over.
    return QStringLiteral("%1.COD_EMPR = :EMPR AND TRIM(%1.COD_CUEN) <> '' AND UPPER(TRIM(%1.NAT_TRAN)) IN ('D', 'C') "
                          "AND %1.VAL_TRAN > 0 AND %1.COD_TERC IS NOT NULL "
                          "AND EXISTS (SELECT 1 FROM NM_TERCE T WHERE T.COD_EMPR = %1.COD_EMPR "
                          "AND T.COD_TERC = ROUND(%1.COD_TERC)) "
                          "AND COALESCE(UPPER(TRIM(%1.EST_MOVI)), '') <> 'C'")
        .arg(m);
}

}  // namespace

SetBasedPosting::SetBasedPosting(QSqlDatabase db, const server::SqlDialect& dialect, qint16 company,
                                 server::PostingParameters params)
    : db_(std::move(db)), dialect_(dialect), company_(company), params_(std::move(params)) {}

// Returns the number of lines written. `threadId` is only stored in the lines and does not limit
// which movements are posted.
int SetBasedPosting::post(int runId, const QString& user, int threadId) {
    using server::execOrThrow;
    using server::prepareOrThrow;
    const QVariant processDate = dialect_.bindValue(Variant::fromDate(params_.processDate));
    QSqlQuery count(db_);
    prepareOrThrow(count, QStringLiteral("SELECT COUNT(*) FROM NM_NCMOV WHERE ") + kRunFilter,
                   QStringLiteral("Conteo de movimientos"));
    count.bindValue(QStringLiteral(":FEC"), processDate);
    count.bindValue(QStringLiteral(":IPRO"), params_.processId);
    count.bindValue(QStringLiteral(":CONT"), params_.accountingCode);
    execOrThrow(count, QStringLiteral("Conteo de movimientos"));
    const int runRecords = count.next() ? count.value(0).toInt() : 0;
    // Releases the finished read before the same connection is used for writing.
    count.finish();
    server::PostingLot lot(db_, dialect_, company_, params_, server::AccountingProcess::kChunk);  // claimed and closed only
    // Has to come before lineBase() is used below. It runs before the transaction opens, so it is
    // not part of that unit of work.
    lot.claim(runId, user, runRecords);

    // The lines, the marks and the closing of the thread share the commit at the end; an exception
    // in any step skips it.
    server::Transaction trx(db_);
    QSqlQuery insert(db_);
    // Rows are numbered in the inner query, over the whole run, and filtered outside it. A
    // movement that is not postable therefore leaves a gap: if the second of three is refused and
    // the base is 0, the lines are 1 and 3. Moving the condition inside would close the gaps and
    // change the line numbers.
    prepareOrThrow(insert,
                   QStringLiteral("INSERT INTO CT_LOTED (COD_EMPR, NUM_LOTE, NUM_LINE, RMT_THRD, NRO_DOCU, FEC_DOCU, "
                                  "CAM_RELA, COD_CONC, COD_CUEN, SUB_CUE1, SUB_CUE2, SUB_CUE3, SUB_CUE4, SUB_CUE5, "
                                  "COD_CCOS, COD_TERC, NAT_TRAN, VAL_TRAN, VAL_BASE, OBS_ERVA) "
                                  "SELECT R.COD_EMPR, :LOTE, :BASE + R.RN, :THRD, R.NRO_DOCU, R.FEC_DOCU, R.CAM_RELA, "
                                  "R.COD_CONC, R.COD_CUEN, R.SUB_CUE1, R.SUB_CUE2, R.SUB_CUE3, R.SUB_CUE4, R.SUB_CUE5, "
                                  "R.COD_CCOS, R.COD_TERC, UPPER(TRIM(R.NAT_TRAN)), R.VAL_TRAN, R.VAL_BASE, R.OBS_ERVA "
                                  "FROM (SELECT M.*, ROW_NUMBER() OVER (ORDER BY %1) AS RN FROM NM_NCMOV M WHERE %2) R "
                                  "WHERE %3")
                       .arg(kKeyOrder, kRunFilter, postableCondition(QStringLiteral("R"))),
                   QStringLiteral("Líneas del lote"));
    insert.bindValue(QStringLiteral(":LOTE"), params_.lotName);
    insert.bindValue(QStringLiteral(":BASE"), lot.lineBase());
    insert.bindValue(QStringLiteral(":THRD"), threadId);
    insert.bindValue(QStringLiteral(":FEC"), processDate);
    insert.bindValue(QStringLiteral(":IPRO"), params_.processId);
    insert.bindValue(QStringLiteral(":CONT"), params_.accountingCode);
    insert.bindValue(QStringLiteral(":EMPR"), company_);
    execOrThrow(insert, QStringLiteral("Líneas del lote"));
    const int lines = insert.numRowsAffected();

    QSqlQuery mark(db_);
    // Repeats the condition of the INSERT, which still holds because nothing has been marked yet.
    // In the opposite order the marked rows would fail the EST_MOVI test and no line would be
    // written for them.
    prepareOrThrow(mark,
                   QStringLiteral("UPDATE NM_NCMOV SET EST_MOVI = 'C', ACT_USUA = :USUA, ACT_HORA = :HORA WHERE %1 AND %2")
                       .arg(kRunFilter, postableCondition(QStringLiteral("NM_NCMOV"))),
                   QStringLiteral("Marca de los movimientos"));
    mark.bindValue(QStringLiteral(":USUA"), user);
    mark.bindValue(QStringLiteral(":HORA"), dialect_.bindValue(Variant::fromDate(quenda::now())));
    mark.bindValue(QStringLiteral(":FEC"), processDate);
    mark.bindValue(QStringLiteral(":IPRO"), params_.processId);
    mark.bindValue(QStringLiteral(":CONT"), params_.accountingCode);
    mark.bindValue(QStringLiteral(":EMPR"), company_);
    execOrThrow(mark, QStringLiteral("Marca de los movimientos"));
    // Each line must have exactly one marked movement: 4495 lines with 4494 marks throws here,
    // ahead of the commit.
    if (mark.numRowsAffected() != lines)
        throw Exception(QStringLiteral("Se marcaron %1 movimientos para %2 líneas").arg(mark.numRowsAffected()).arg(lines));
    // Passes the size of the whole run, refused movements and other companies included, not the
    // number of lines.
    lot.finishThread(runRecords);
    trx.commit();
    return lines;
}

}  // namespace quenda::testing
