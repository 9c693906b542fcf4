#include "server/accounting/postinglot.h"

#include <QSqlError>

#include <charconv>
#include <cmath>

#include "platform/core/errors.h"
#include "server/database/transaction.h"

namespace quenda::server {
namespace {

// 1 when the movement is marked posted, else 0; compared with what the posting read (`asRead`).
QString postedAsRead(const QString& table, const QString& asRead) {
    return QStringLiteral("(CASE WHEN UPPER(TRIM(COALESCE(%1.EST_MOVI, ''))) = 'C' THEN 1 ELSE 0 END) = %2")
        .arg(table, asRead);
}

}  // namespace

PostingLot::PostingLot(QSqlDatabase db, const SqlDialect& dialect, qint16 company, const PostingParameters& params,
                       int batchSize)
    : db_(std::move(db)), dialect_(dialect), company_(company), params_(params), batchSize_(std::max(batchSize, 1)) {}

void PostingLot::claim(int runId, const QString& user, int runRecords) {
    const QVariant now = dialect_.bindValue(Variant::fromDate(quenda::now()));
    const QVariant date = dialect_.bindValue(Variant::fromDate(params_.processDate));
    Transaction trx(db_);
    QSqlQuery q(db_);
    // Two threads of a run may claim at once: the loser of the insert finds the row, and the
    // takeover below re-reads the row under its lock, so only the first claim sets the base.
    // A lot its run has closed is taken over afresh by the next run, also one of the same
    // session (the run's number is the session's); a lot of another date or code is nobody's.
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
                                  "WHERE COD_EMPR = :EMPR AND NUM_LOTE = :LOTE "
                                  "AND (RMT_LOGP IS NULL OR RMT_LOGP <> :RUN2 OR EST_LOTE <> 'A') "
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
                   QStringLiteral("SELECT RMT_LOGP, LIN_BASE FROM CT_LOTEC WHERE COD_EMPR = :EMPR AND NUM_LOTE = :LOTE "
                                  "AND FEC_PROC = :FEC AND COD_CONT = :CONT AND COD_IPRO = :IPRO"),
                   QStringLiteral("Lectura del lote"));
    read.bindValue(QStringLiteral(":EMPR"), company_);
    read.bindValue(QStringLiteral(":LOTE"), params_.lotName);
    read.bindValue(QStringLiteral(":FEC"), date);
    read.bindValue(QStringLiteral(":CONT"), params_.accountingCode);
    read.bindValue(QStringLiteral(":IPRO"), params_.processId);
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

namespace {

const QString kLineColumns = QStringLiteral(
    "COD_EMPR, NUM_LOTE, NUM_LINE, RMT_THRD, NRO_DOCU, FEC_DOCU, CAM_RELA, COD_CONC, COD_CUEN, SUB_CUE1, SUB_CUE2, "
    "SUB_CUE3, SUB_CUE4, SUB_CUE5, COD_CCOS, COD_TERC, NAT_TRAN, VAL_TRAN, VAL_BASE, OBS_ERVA");

// Positions of the PostgreSQL batch statement's values after its four arrays: the mark's
// user and time, the run's key, the line's company, lot and thread.
constexpr int kPgMarkAt = 4;
constexpr int kPgRunKeyAt = 6;
constexpr int kPgLineAt = 10;
// Position of the run's key in both SQLite batch statements: after the line's lot, thread and
// batch, and after the mark's user, time and batch.
constexpr int kSqliteRunKeyAt = 3;

// The text of a PostgreSQL array literal, bound as one value: every element quoted (backslash
// and double quote escaped inside), NULL for a null. The database parses it; it never becomes
// part of a statement's text.
class PgArrayText {
public:
    void add(const QString& text) {
        if (text.isNull()) return addNull();
        separate();
        text_ += u'"';
        for (const QChar c : text) {
            if (c == u'"' || c == u'\\') text_ += u'\\';
            text_ += c;
        }
        text_ += u'"';
    }
    void add(int value) {
        separate();
        text_ += QString::number(value);
    }
    void addNull() {
        separate();
        text_ += QStringLiteral("NULL");
    }
    QString text() const { return u'{' + text_ + u'}'; }

private:
    void separate() {
        if (!empty_) text_ += u',';
        empty_ = false;
    }
    QString text_;
    bool empty_ = true;
};

// A SQLite batch as the text of a JSON array bound as one value: for each movement its row id,
// line number, posted mark as read (1 or 0) and line nature. The database parses it; it never
// becomes part of a statement's text. A movement without a row id matches no row.
class SqliteBatchText {
public:
    explicit SqliteBatchText(int rows) { text_.reserve(qsizetype(rows) * 32); }
    void add(const QString& rowAddress, int line, bool posted, const QString& nature) {
        text_ += text_.isEmpty() ? u'[' : u',';
        bool isRowId = false;
        const qint64 rowId = rowAddress.toLongLong(&isRowId);
        text_ += u'[';
        if (isRowId)
            addNumber(rowId);
        else
            text_ += QLatin1String("null");
        text_ += u',';
        addNumber(line);
        text_ += posted ? QLatin1String(",1,\"") : QLatin1String(",0,\"");
        for (const QChar c : nature) {
            if (c == u'"' || c == u'\\') {
                text_ += u'\\';
                text_ += c;
            } else if (c.unicode() < 0x20) {
                text_ += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            } else {
                text_ += c;
            }
        }
        text_ += QLatin1String("\"]");
    }
    QString text() const { return text_.isEmpty() ? QStringLiteral("[]") : text_ + u']'; }

private:
    void addNumber(qint64 value) {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        text_ += QLatin1String(digits, end - digits);
    }
    QString text_;
};

}  // namespace

void PostingLot::prepare() {
    if (prepared_) return;
    removeLine_ = QSqlQuery(db_);
    prepareOrThrow(removeLine_,
                   QStringLiteral("DELETE FROM CT_LOTED WHERE COD_EMPR = :EMPR AND NUM_LOTE = :LOTE AND NRO_DOCU = :DOCU "
                                  "AND CAM_RELA = :RELA AND COD_CONC = :CONC AND NAT_TRAN = :NAT AND COD_CUEN = :CUEN "
                                  "AND COD_CCOS = :CCOS"),
                   QStringLiteral("Reproceso de la línea del lote"));
    insert_ = QSqlQuery(db_);
    mark_ = QSqlQuery(db_);
    const QVariant processDate = dialect_.bindValue(Variant::fromDate(params_.processDate));
    if (dialect_.kind() == SqlDialect::Kind::Postgres) {
        // One statement per batch, the batch bound as arrays: it marks the movements that still
        // have the posted mark they were read with and writes a line for each one it marked,
        // with the values of the marked row itself. One round trip per batch. The marking finds
        // each row by the address it was read at: the caller read the rows locked in this
        // transaction, so each one is still there and as it was checked, and nobody else can
        // change it before the commit; the run's key is checked as well, so that a batch can
        // never touch another company's or run's rows.
        prepareOrThrow(insert_,
                       QStringLiteral("WITH K AS (SELECT * FROM unnest(CAST(? AS TID[]), CAST(? AS INTEGER[]), "
                                      "CAST(? AS INTEGER[]), CAST(? AS VARCHAR[])) AS K(TID, POSTED, LINE, LNAT)), "
                                      "M AS (UPDATE NM_NCMOV SET EST_MOVI = 'C', ACT_USUA = ?, ACT_HORA = ? FROM K "
                                      "WHERE NM_NCMOV.ctid = K.TID "
                                      "AND NM_NCMOV.COD_EMPR = ? AND NM_NCMOV.FEC_PROC = ? AND NM_NCMOV.COD_IPRO = ? "
                                      "AND NM_NCMOV.COD_CONT = ? AND ") +
                           postedAsRead(QStringLiteral("NM_NCMOV"), QStringLiteral("K.POSTED")) +
                           QStringLiteral(" RETURNING K.LINE, K.LNAT, NM_NCMOV.NRO_DOCU, NM_NCMOV.FEC_DOCU, "
                                          "NM_NCMOV.CAM_RELA, NM_NCMOV.COD_CONC, NM_NCMOV.COD_CUEN, NM_NCMOV.SUB_CUE1, "
                                          "NM_NCMOV.SUB_CUE2, NM_NCMOV.SUB_CUE3, NM_NCMOV.SUB_CUE4, NM_NCMOV.SUB_CUE5, "
                                          "NM_NCMOV.COD_CCOS, NM_NCMOV.COD_TERC, NM_NCMOV.VAL_TRAN, NM_NCMOV.VAL_BASE, "
                                          "NM_NCMOV.OBS_ERVA) "
                                          "INSERT INTO CT_LOTED (%1) SELECT ?, ?, M.LINE, ?, M.NRO_DOCU, M.FEC_DOCU, "
                                          "M.CAM_RELA, M.COD_CONC, M.COD_CUEN, M.SUB_CUE1, M.SUB_CUE2, M.SUB_CUE3, "
                                          "M.SUB_CUE4, M.SUB_CUE5, M.COD_CCOS, M.COD_TERC, M.LNAT, M.VAL_TRAN, "
                                          "M.VAL_BASE, M.OBS_ERVA FROM M")
                               .arg(kLineColumns),
                       QStringLiteral("Líneas del lote"));
        // What every batch of this lot shares, bound once.
        insert_.bindValue(kPgRunKeyAt, company_);
        insert_.bindValue(kPgRunKeyAt + 1, processDate);
        insert_.bindValue(kPgRunKeyAt + 2, params_.processId);
        insert_.bindValue(kPgRunKeyAt + 3, params_.accountingCode);
        insert_.bindValue(kPgLineAt, company_);
        insert_.bindValue(kPgLineAt + 1, params_.lotName);
    } else {
        // Two statements per batch, the batch bound as one JSON text (SqliteBatchText): the lines
        // of the movements that still have the posted mark they were read with, with the values
        // of the rows themselves, and then the marks of the same movements. The caller read the
        // rows inside the posting transaction, which holds the database's write lock, so each
        // row is still where it was read and as it was checked; the run's key is checked too.
        // CROSS JOIN keeps the batch the outer loop: each movement is one lookup by its row id.
        const QString batch = QStringLiteral(
            "json_each(?) AS K CROSS JOIN NM_NCMOV AS M ON M.rowid = json_extract(K.value, '$[0]') "
            "WHERE M.COD_EMPR = ? AND M.FEC_PROC = ? AND M.COD_IPRO = ? AND M.COD_CONT = ? AND ");
        prepareOrThrow(insert_,
                       QStringLiteral("INSERT INTO CT_LOTED (%1) SELECT M.COD_EMPR, ?, json_extract(K.value, '$[1]'), ?, "
                                      "M.NRO_DOCU, M.FEC_DOCU, M.CAM_RELA, M.COD_CONC, M.COD_CUEN, M.SUB_CUE1, M.SUB_CUE2, "
                                      "M.SUB_CUE3, M.SUB_CUE4, M.SUB_CUE5, M.COD_CCOS, M.COD_TERC, "
                                      "json_extract(K.value, '$[3]'), M.VAL_TRAN, M.VAL_BASE, M.OBS_ERVA FROM ")
                               .arg(kLineColumns) +
                           batch + postedAsRead(QStringLiteral("M"), QStringLiteral("json_extract(K.value, '$[2]')")),
                       QStringLiteral("Líneas del lote"));
        prepareOrThrow(mark_,
                       QStringLiteral("UPDATE NM_NCMOV SET EST_MOVI = 'C', ACT_USUA = ?, ACT_HORA = ? WHERE rowid IN "
                                      "(SELECT M.rowid FROM ") +
                           batch + postedAsRead(QStringLiteral("M"), QStringLiteral("json_extract(K.value, '$[2]')")) +
                           u')',
                       QStringLiteral("Marca de los movimientos"));
        // What every batch of this lot shares, bound once.
        insert_.bindValue(0, params_.lotName);
        for (QSqlQuery* q : {&insert_, &mark_}) {
            q->bindValue(kSqliteRunKeyAt, company_);
            q->bindValue(kSqliteRunKeyAt + 1, processDate);
            q->bindValue(kSqliteRunKeyAt + 2, params_.processId);
            q->bindValue(kSqliteRunKeyAt + 3, params_.accountingCode);
        }
    }
    pending_.reserve(std::size_t(batchSize_));
    prepared_ = true;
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
    pending_.push_back({m.rowAddress, lineBase_ + m.recordNumber, m.posted(), m.nature.trimmed().toUpper()});
    if (int(pending_.size()) >= batchSize_) flush();
}

void PostingLot::flush() {
    if (pending_.empty()) return;
    const int rows = int(pending_.size());
    const QVariant markTime = dialect_.bindValue(Variant::fromDate(quenda::now()));
    // The marks come first: a record gets its line only when this run marked it, that is when
    // it still had the posted mark it was read with. A record that another run marked since
    // (waited for on PostgreSQL, whose UPDATE then sees the other run's mark) is left to it.
    if (dialect_.kind() == SqlDialect::Kind::Postgres) {
        PgArrayText address, postedAsReadValues, line, lineNat;
        for (const PendingLine& p : pending_) {
            address.add(p.rowAddress.isEmpty() ? QString() : p.rowAddress);
            postedAsReadValues.add(p.posted ? 1 : 0);
            line.add(p.line);
            lineNat.add(p.nature);
        }
        int i = 0;
        for (const PgArrayText* column : {&address, &postedAsReadValues, &line, &lineNat})
            insert_.bindValue(i++, column->text());
        insert_.bindValue(kPgMarkAt, user_);
        insert_.bindValue(kPgMarkAt + 1, markTime);
        insert_.bindValue(kPgLineAt + 2, threadId_);
        execOrThrow(insert_, QStringLiteral("Líneas del lote"));
        const int lines = insert_.numRowsAffected();
        insert_.finish();
        written_ += lines;
        takenByOthers_ += rows - lines;
    } else {
        SqliteBatchText batch(rows);
        for (const PendingLine& p : pending_) batch.add(p.rowAddress, p.line, p.posted, p.nature);
        const QString text = batch.text();
        insert_.bindValue(1, threadId_);
        insert_.bindValue(2, text);
        execOrThrow(insert_, QStringLiteral("Líneas del lote"));
        const int lines = insert_.numRowsAffected();
        mark_.bindValue(0, user_);
        mark_.bindValue(1, markTime);
        mark_.bindValue(2, text);
        execOrThrow(mark_, QStringLiteral("Marca de los movimientos"));
        // Under the write lock nothing changes between the two: the same movements.
        if (mark_.numRowsAffected() != lines)
            throw Exception(QStringLiteral("Se marcaron %1 movimientos para %2 líneas del lote")
                                .arg(mark_.numRowsAffected())
                                .arg(lines));
        written_ += lines;
        takenByOthers_ += rows - lines;
    }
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
