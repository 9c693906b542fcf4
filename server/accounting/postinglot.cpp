#include "server/accounting/postinglot.h"

#include <QSqlError>

#include <cmath>

#include "platform/core/errors.h"
#include "server/database/transaction.h"

namespace quenda::server {
namespace {

// 1 when the movement is marked posted, else 0; compared with what the posting read.
const QString kPostedAsRead =
    QStringLiteral("(CASE WHEN UPPER(TRIM(COALESCE(EST_MOVI, ''))) = 'C' THEN 1 ELSE 0 END) = ?");

QVariant optional(const std::optional<double>& v) { return v ? QVariant(*v) : QVariant(QMetaType(QMetaType::Double)); }

}  // namespace

PostingLot::PostingLot(QSqlDatabase db, const SqlDialect& dialect, qint16 company, const PostingParameters& params)
    : db_(std::move(db)), dialect_(dialect), company_(company), params_(params) {}

void PostingLot::claim(int runId, const QString& user, int runRecords) {
    const QVariant now = dialect_.bindValue(Variant::fromDate(quenda::now()));
    const QVariant date = dialect_.bindValue(Variant::fromDate(params_.processDate));
    Transaction trx(db_);
    QSqlQuery q(db_);
    // Two threads of a run may claim at once: the loser of the insert finds the row, and the
    // takeover below re-reads the row under its lock, so only the first claim sets the base.
    prepareOrThrow(q,
                   QStringLiteral("INSERT INTO CT_LOTEC (COD_EMPR, NUM_LOTE, OBS_LOTE, FEC_PROC, COD_CONT, COD_IPRO, "
                                  "RMT_LOGP, COD_USUA, EST_LOTE, TOT_DEBI, TOT_CRED, CAN_LINE, LIN_BASE, ACT_HORA, HIL_INIC, HIL_FINA, "
                                  "REG_TOTA, REG_REVI) "
                                  "VALUES (:EMPR, :LOTE, :OBS, :FEC, :CONT, :IPRO, :RUN, :USUA, 'A', 0, 0, 0, 0, :HORA, 0, 0, 0, 0) "
                                  "ON CONFLICT (COD_EMPR, NUM_LOTE) DO NOTHING"),
                   QStringLiteral("Creación del lote"));
    q.bindValue(QStringLiteral(":EMPR"), company_);
    q.bindValue(QStringLiteral(":LOTE"), params_.lotName);
    q.bindValue(QStringLiteral(":OBS"), params_.lotRemark);
    q.bindValue(QStringLiteral(":FEC"), date);
    q.bindValue(QStringLiteral(":CONT"), params_.accountingCode);
    q.bindValue(QStringLiteral(":IPRO"), params_.processId);
    q.bindValue(QStringLiteral(":RUN"), runId);
    q.bindValue(QStringLiteral(":USUA"), user);
    q.bindValue(QStringLiteral(":HORA"), now);
    execOrThrow(q, QStringLiteral("Creación del lote"));

    QSqlQuery take(db_);
    prepareOrThrow(take,
                   QStringLiteral("UPDATE CT_LOTEC SET RMT_LOGP = :RUN, COD_USUA = :USUA, OBS_LOTE = :OBS, "
                                  "EST_LOTE = 'A', FEC_CIER = NULL, ACT_HORA = :HORA, HIL_INIC = 0, HIL_FINA = 0, REG_REVI = 0, LIN_BASE = "
                                  "(SELECT COALESCE(MAX(NUM_LINE), 0) FROM CT_LOTED "
                                  "WHERE COD_EMPR = :EMPR2 AND NUM_LOTE = :LOTE2) "
                                  "WHERE COD_EMPR = :EMPR AND NUM_LOTE = :LOTE AND (RMT_LOGP IS NULL OR RMT_LOGP <> :RUN2) "
                                  "AND FEC_PROC = :FEC AND COD_CONT = :CONT AND COD_IPRO = :IPRO"),
                   QStringLiteral("Apertura del lote"));
    take.bindValue(QStringLiteral(":RUN"), runId);
    take.bindValue(QStringLiteral(":USUA"), user);
    take.bindValue(QStringLiteral(":OBS"), params_.lotRemark);
    take.bindValue(QStringLiteral(":HORA"), now);
    take.bindValue(QStringLiteral(":EMPR2"), company_);
    take.bindValue(QStringLiteral(":LOTE2"), params_.lotName);
    take.bindValue(QStringLiteral(":EMPR"), company_);
    take.bindValue(QStringLiteral(":LOTE"), params_.lotName);
    take.bindValue(QStringLiteral(":RUN2"), runId);
    take.bindValue(QStringLiteral(":FEC"), date);
    take.bindValue(QStringLiteral(":CONT"), params_.accountingCode);
    take.bindValue(QStringLiteral(":IPRO"), params_.processId);
    execOrThrow(take, QStringLiteral("Apertura del lote"));

    // The thread counts as begun; the run's record count is the one its last thread saw.
    runId_ = runId;
    updateOwnHeader(QStringLiteral("HIL_INIC = COALESCE(HIL_INIC, 0) + 1, REG_TOTA = :N"), runRecords,
                    QStringLiteral("Apertura del lote"));

    QSqlQuery read(db_);
    prepareOrThrow(read,
                   QStringLiteral("SELECT RMT_LOGP, LIN_BASE FROM CT_LOTEC WHERE COD_EMPR = :EMPR AND NUM_LOTE = :LOTE"),
                   QStringLiteral("Lectura del lote"));
    read.bindValue(QStringLiteral(":EMPR"), company_);
    read.bindValue(QStringLiteral(":LOTE"), params_.lotName);
    execOrThrow(read, QStringLiteral("Lectura del lote"));
    if (!read.next() || read.value(0).toInt() != runId)
        throw Exception(QStringLiteral("El lote %1 ya existe para otra fecha, contabilización o identificación de proceso")
                            .arg(params_.lotName));
    lineBase_ = read.value(1).toInt();
    read.finish();
    trx.commit();
}

void PostingLot::finishThread(int examined) {
    updateOwnHeader(QStringLiteral("HIL_FINA = COALESCE(HIL_FINA, 0) + 1, REG_REVI = COALESCE(REG_REVI, 0) + :N"),
                    examined, QStringLiteral("Fin del hilo en el lote"));
}

void PostingLot::updateOwnHeader(const QString& assignments, int n, const QString& context) {
    QSqlQuery q(db_);
    prepareOrThrow(q,
                   QStringLiteral("UPDATE CT_LOTEC SET %1 WHERE COD_EMPR = :EMPR AND NUM_LOTE = :LOTE AND RMT_LOGP = :RUN")
                       .arg(assignments),
                   context);
    q.bindValue(QStringLiteral(":N"), n);
    q.bindValue(QStringLiteral(":EMPR"), company_);
    q.bindValue(QStringLiteral(":LOTE"), params_.lotName);
    q.bindValue(QStringLiteral(":RUN"), runId_);
    execOrThrow(q, context);
}

void PostingLot::prepare() {
    if (prepared_) return;
    removeLine_ = QSqlQuery(db_);
    prepareOrThrow(removeLine_,
                   QStringLiteral("DELETE FROM CT_LOTED WHERE COD_EMPR = :EMPR AND NUM_LOTE = :LOTE AND NRO_DOCU = :DOCU "
                                  "AND CAM_RELA = :RELA AND COD_CONC = :CONC AND NAT_TRAN = :NAT AND COD_CUEN = :CUEN "
                                  "AND COD_CCOS = :CCOS"),
                   QStringLiteral("Reproceso de la línea del lote"));
    pending_.reserve(kBatch);
    prepared_ = true;
}

QSqlQuery& PostingLot::insertStatement(int rows) {
    Prepared& p = rows == kBatch ? insertFull_ : insertPart_;
    if (p.rows == rows) return p.query;
    QStringList tuples;
    for (int i = 0; i < rows; ++i) tuples << QStringLiteral("(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    p.query = QSqlQuery(db_);
    prepareOrThrow(p.query,
                   QStringLiteral("INSERT INTO CT_LOTED (COD_EMPR, NUM_LOTE, NUM_LINE, RMT_THRD, NRO_DOCU, FEC_DOCU, "
                                  "CAM_RELA, COD_CONC, COD_CUEN, SUB_CUE1, SUB_CUE2, SUB_CUE3, SUB_CUE4, SUB_CUE5, "
                                  "COD_CCOS, COD_TERC, NAT_TRAN, VAL_TRAN, VAL_BASE, OBS_ERVA) VALUES ") +
                       tuples.join(QStringLiteral(", ")),
                   QStringLiteral("Líneas del lote"));
    p.rows = rows;
    return p.query;
}

QSqlQuery& PostingLot::markStatement(int rows) {
    Prepared& p = rows == kBatch ? markFull_ : markPart_;
    if (p.rows == rows) return p.query;
    // The whole key in every term: both databases then find each movement through the table's
    // key (a shared prefix outside the terms, or a row-value IN list, is planned as a range scan).
    // Each term also asks for the posted mark the record had when it was read, so that a record
    // another run marked meanwhile is not marked (nor counted) again.
    QStringList terms;
    for (int i = 0; i < rows; ++i)
        terms << QStringLiteral("(COD_EMPR = ? AND FEC_PROC = ? AND COD_IPRO = ? AND COD_CONT = ? AND NRO_DOCU = ? "
                                "AND CAM_RELA = ? AND COD_CONC = ? AND NAT_TRAN = ? AND COD_CUEN = ? AND COD_CCOS = ? "
                                "AND ") + kPostedAsRead + QStringLiteral(")");
    p.query = QSqlQuery(db_);
    prepareOrThrow(p.query,
                   QStringLiteral("UPDATE NM_NCMOV SET EST_MOVI = 'C', ACT_USUA = ?, ACT_HORA = ? WHERE ") +
                       terms.join(QStringLiteral(" OR ")),
                   QStringLiteral("Marca de los movimientos"));
    p.rows = rows;
    return p.query;
}

void PostingLot::post(const Movement& m, int threadId, const QString& user) {
    prepare();
    if (m.posted()) {
        removeLine_.bindValue(QStringLiteral(":EMPR"), company_);
        removeLine_.bindValue(QStringLiteral(":LOTE"), params_.lotName);
        removeLine_.bindValue(QStringLiteral(":DOCU"), m.document);
        removeLine_.bindValue(QStringLiteral(":RELA"), m.relation);
        removeLine_.bindValue(QStringLiteral(":CONC"), m.conceptCode);
        removeLine_.bindValue(QStringLiteral(":NAT"), m.nature.trimmed().toUpper());
        removeLine_.bindValue(QStringLiteral(":CUEN"), m.account);
        removeLine_.bindValue(QStringLiteral(":CCOS"), m.costCentre);
        execOrThrow(removeLine_, QStringLiteral("Reproceso de la línea del lote"));
    }
    threadId_ = threadId;
    user_ = user;
    pending_.push_back(m);
    if (int(pending_.size()) >= kBatch) flush();
}

void PostingLot::flush() {
    if (pending_.empty()) return;
    const int rows = int(pending_.size());
    QSqlQuery& insert = insertStatement(rows);
    int i = 0;
    for (const Movement& m : pending_) {
        const QVariant values[] = {company_,
                                   params_.lotName,
                                   lineBase_ + m.recordNumber,
                                   threadId_,
                                   m.document,
                                   dialect_.bindValue(m.documentDate),
                                   m.relation,
                                   m.conceptCode,
                                   m.account,
                                   m.subAccounts[0],
                                   m.subAccounts[1],
                                   m.subAccounts[2],
                                   m.subAccounts[3],
                                   m.subAccounts[4],
                                   m.costCentre,
                                   optional(m.thirdParty),
                                   m.nature.trimmed().toUpper(),
                                   optional(m.value),
                                   optional(m.base),
                                   m.remark};
        for (const QVariant& v : values) insert.bindValue(i++, v);
    }
    execOrThrow(insert, QStringLiteral("Líneas del lote"));

    QSqlQuery& mark = markStatement(rows);
    i = 0;
    mark.bindValue(i++, user_);
    mark.bindValue(i++, dialect_.bindValue(Variant::fromDate(quenda::now())));
    const QVariant processDate = dialect_.bindValue(Variant::fromDate(params_.processDate));
    for (const Movement& m : pending_) {
        mark.bindValue(i++, company_);
        mark.bindValue(i++, processDate);
        mark.bindValue(i++, params_.processId);
        mark.bindValue(i++, params_.accountingCode);
        mark.bindValue(i++, m.document);
        mark.bindValue(i++, m.relation);
        mark.bindValue(i++, m.conceptCode);
        mark.bindValue(i++, m.nature);
        mark.bindValue(i++, m.account);
        mark.bindValue(i++, m.costCentre);
        mark.bindValue(i++, m.posted() ? 1 : 0);
    }
    execOrThrow(mark, QStringLiteral("Marca de los movimientos"));
    // Fewer rows marked than lines written: another run posted some of these records since they
    // were read. The caller's transaction rolls the lines back with this error.
    if (mark.numRowsAffected() != rows)
        throw Exception(QStringLiteral("Otro proceso contabilizó al mismo tiempo %1 de %2 movimientos; "
                                       "no se contabilizaron en el lote %3")
                            .arg(rows - mark.numRowsAffected())
                            .arg(rows)
                            .arg(params_.lotName));
    pending_.clear();
}

QList<LotTotals> PostingLot::closeRun(QSqlDatabase db, const SqlDialect& dialect, qint16 company, int runId) {
    QList<LotTotals> closed;
    Transaction trx(db);
    QSqlQuery lots(db);
    prepareOrThrow(lots,
                   QStringLiteral("SELECT NUM_LOTE, COALESCE(HIL_INIC, 0), COALESCE(HIL_FINA, 0), COALESCE(REG_TOTA, 0), "
                                  "COALESCE(REG_REVI, 0) FROM CT_LOTEC WHERE COD_EMPR = :EMPR AND RMT_LOGP = :RUN "
                                  "AND EST_LOTE = 'A' ORDER BY NUM_LOTE"),
                   QStringLiteral("Lotes del proceso"));
    lots.bindValue(QStringLiteral(":EMPR"), company);
    lots.bindValue(QStringLiteral(":RUN"), runId);
    execOrThrow(lots, QStringLiteral("Lotes del proceso"));
    // A lot is complete when every thread that began posting into it finished its range and the
    // finished ranges together hold all the run's records.
    QList<std::pair<QString, bool>> open;
    while (lots.next())
        open.append({lots.value(0).toString(),
                     lots.value(2).toInt() < lots.value(1).toInt() || lots.value(4).toInt() < lots.value(3).toInt()});
    lots.finish();
    for (const auto& [name, interrupted] : open) {
        QSqlQuery sums(db);
        prepareOrThrow(sums,
                       QStringLiteral("SELECT COALESCE(SUM(CASE WHEN NAT_TRAN = 'D' THEN VAL_TRAN ELSE 0 END), 0), "
                                      "COALESCE(SUM(CASE WHEN NAT_TRAN = 'C' THEN VAL_TRAN ELSE 0 END), 0), COUNT(*) "
                                      "FROM CT_LOTED WHERE COD_EMPR = :EMPR AND NUM_LOTE = :LOTE"),
                       QStringLiteral("Totales del lote"));
        sums.bindValue(QStringLiteral(":EMPR"), company);
        sums.bindValue(QStringLiteral(":LOTE"), name);
        execOrThrow(sums, QStringLiteral("Totales del lote"));
        LotTotals t;
        t.lotName = name;
        if (sums.next()) {
            // Amounts are cents; sums of doubles are rounded back to them before comparing.
            t.debit = std::round(sums.value(0).toDouble() * 100.0) / 100.0;
            t.credit = std::round(sums.value(1).toDouble() * 100.0) / 100.0;
            t.lines = sums.value(2).toInt();
        }
        sums.finish();
        if (interrupted)
            t.state = QStringLiteral("I");
        else
            t.state = std::abs(t.debit - t.credit) < 0.005 ? QStringLiteral("C") : QStringLiteral("D");
        QSqlQuery update(db);
        prepareOrThrow(update,
                       QStringLiteral("UPDATE CT_LOTEC SET TOT_DEBI = :DEBI, TOT_CRED = :CRED, CAN_LINE = :LINE, "
                                      "EST_LOTE = :EST, FEC_CIER = :CIER WHERE COD_EMPR = :EMPR AND NUM_LOTE = :LOTE"),
                       QStringLiteral("Cierre del lote"));
        update.bindValue(QStringLiteral(":DEBI"), t.debit);
        update.bindValue(QStringLiteral(":CRED"), t.credit);
        update.bindValue(QStringLiteral(":LINE"), t.lines);
        update.bindValue(QStringLiteral(":EST"), t.state);
        update.bindValue(QStringLiteral(":CIER"), dialect.bindValue(Variant::fromDate(quenda::now())));
        update.bindValue(QStringLiteral(":EMPR"), company);
        update.bindValue(QStringLiteral(":LOTE"), name);
        execOrThrow(update, QStringLiteral("Cierre del lote"));
        closed << t;
    }
    trx.commit();
    return closed;
}

}  // namespace quenda::server
