/*
 * Keeps one GN_LOGPR row for each execution of a posting run and reads those rows back for the
 * client. The first open() inserts the row in state 'E' and later ones find it; addThread() adds a
 * thread's counts, texts and errors to it; finish() derives the final state and totals from what
 * was added, so the threads must have reported before it runs. Once finished, the row is no longer
 * found as running, and a new open() with the same key starts another. Rows are read through
 * select(), whose column positions follow kColumns.
 */
#include "server/accounting/runlog.h"

#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>

#include "platform/data/datapacket.h"
#include "server/accounting/postinglot.h"
#include "server/common/servererror.h"
#include "server/database/transaction.h"

namespace quenda::server {
namespace {

Q_LOGGING_CATEGORY(lcRuns, "quenda.server.runs")

const QString kColumns = QStringLiteral(
    "RMT_LOGP, RMT_SESI, COD_EMPR, COD_USUA, COD_PROG, FEC_PROC, COD_CONT, COD_IPRO, NUM_LOTE, OBS_LOTE, "
    "IND_VALI, NUM_HILO, CAN_REVI, CAN_CONT, CAN_ERRO, CAN_PREV, TOT_DEBI, TOT_CRED, HOR_INIC, HOR_FINA, "
    "EST_LOGP, TXT_LOGP");

// One error a line: record, key and message separated by tabs; the three escaped so that tabs
// and line breaks inside a message survive.
QString escaped(QString text) {
    // The backslash goes first: done last, it would double the backslashes the other replacements
    // add, and a tab would read back as a backslash and a "t".
    text.replace(u'\\', QStringLiteral("\\\\"));
    text.replace(u'\t', QStringLiteral("\\t"));
    text.replace(u'\n', QStringLiteral("\\n"));
    text.replace(u'\r', QStringLiteral("\\r"));
    return text;
}

// Reads left to right in one pass, so an escaped backslash followed by "t" gives back those two
// characters and not a tab. Separate replacements could not tell the two apart.
QString unescaped(QStringView text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A lone backslash at the very end has nothing to escape and is kept as it is.
        if (text[i] != u'\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const QChar next = text[++i];
        // An escaped character other than t, n or r stands for itself, which covers the doubled
        // backslash.
        out += next == u't' ? QChar(u'\t') : next == u'n' ? QChar(u'\n') : next == u'r' ? QChar(u'\r') : next;
    }
    return out;
}

// Every line ends with its own line break, so addThread() can append one thread's list to
// another's without a separator. No errors give an empty string, which leaves the stored list
// unchanged.
QString errorLines(const PostingErrors& errors) {
    QString lines;
    for (const PostingErrors::Entry& e : errors.entries())
        lines += QString::number(e.recordNumber) + u'\t' + escaped(e.key) + u'\t' + escaped(e.message) + u'\n';
    return lines;
}

// Reverses errorLines(). Splitting before unescaping is what makes this work: a tab or line break
// still present in the stored text is always a separator.
std::vector<PostingErrors::Entry> parseErrorLines(const QString& lines) {
    std::vector<PostingErrors::Entry> entries;
    for (QStringView line : QStringView(lines).split(u'\n', Qt::SkipEmptyParts)) {
        const auto parts = line.split(u'\t');
        // A line with fewer than three fields is dropped; extra fields are ignored.
        if (parts.size() < 3) continue;
        entries.push_back({parts[0].toInt(), unescaped(parts[1]), unescaped(parts[2])});
    }
    // Threads append their lists in the order they report, so record 501 may be stored before
    // record 3. The stable sort keeps several errors of one record in their stored order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.recordNumber < b.recordNumber; });
    return entries;
}

// Rounds to two decimals, halves away from zero, to remove what adding many doubles leaves behind:
// 1234.5600000001 becomes 123456 hundredths and then 1234.56.
double cents(double value) { return std::round(value * 100.0) / 100.0; }

// The statement must use exactly these three placeholder names. The key's user is not bound here
// because it does not identify the run's row; open() binds it separately as data.
void bindKey(QSqlQuery& q, const RunLog::Key& key) {
    q.bindValue(QStringLiteral(":EMPR"), key.company);
    q.bindValue(QStringLiteral(":SESI"), key.runNumber);
    q.bindValue(QStringLiteral(":PROG"), key.program);
}

// State 'E' is what open() inserts and finish() replaces, so this condition stops matching once a
// run is closed. It needs the placeholders of the run key.
const QString kRunningRow =
    QStringLiteral("COD_EMPR = :EMPR AND RMT_SESI = :SESI AND COD_PROG = :PROG AND EST_LOGP = 'E'");

// The lot's present lines, for the totals a dry run reports.
std::pair<double, double> lotLineTotals(QSqlDatabase db, qint16 company, const QString& lotName) {
    QSqlQuery q(db);
    // SUM over no rows is NULL, so COALESCE makes a lot without lines, or one that does not exist,
    // total 0 and 0. A line whose nature is neither 'D' nor 'C' counts on neither side.
    prepareOrThrow(q,
                   QStringLiteral("SELECT COALESCE(SUM(CASE WHEN NAT_TRAN = 'D' THEN VAL_TRAN ELSE 0 END), 0), "
                                  "COALESCE(SUM(CASE WHEN NAT_TRAN = 'C' THEN VAL_TRAN ELSE 0 END), 0) "
                                  "FROM CT_LOTED WHERE COD_EMPR = :EMPR AND NUM_LOTE = :LOTE"),
                   QStringLiteral("Totales del lote"));
    q.bindValue(QStringLiteral(":EMPR"), company);
    q.bindValue(QStringLiteral(":LOTE"), lotName);
    execOrThrow(q, QStringLiteral("Totales del lote"));
    if (!q.next()) return {0, 0};
    return {q.value(0).toDouble(), q.value(1).toDouble()};
}

}  // namespace

// Counts the movement even when its nature is neither D nor C or its value is missing; only the
// amounts depend on those. Blanks and lower case in the nature are accepted, so " d" adds to the
// debit.
void RunLog::ThreadCounts::addPostable(const Movement& m) {
    ++posted;
    const QString nature = m.nature.trimmed().toUpper();
    if (nature == u"D") debit += m.value.value_or(0);
    else if (nature == u"C") credit += m.value.value_or(0);
}

QString RunLog::Record::stateText() const {
    if (state == u"E") return QStringLiteral("en ejecución");
    if (state == u"T") return QStringLiteral("terminado");
    if (state == u"R") return QStringLiteral("con errores");
    if (state == u"X") return QStringLiteral("cancelado");
    if (state == u"F") return QStringLiteral("fallido");
    // An unknown code is shown as it is rather than hidden.
    return state;
}

// Execution numbers come from the same sequence as the session numbers of GN_SESIO, so an
// execution and a later session never share one. On PostgreSQL nextval is not undone by a
// rollback, so a failed insert in open() leaves a gap.
int RunLog::nextNumber(QSqlDatabase db, const SqlDialect& dialect) {
    QSqlQuery q(db);
    if (dialect.kind() == SqlDialect::Kind::Postgres) {
        prepareOrThrow(q, QStringLiteral("SELECT nextval(pg_get_serial_sequence('gn_sesio', 'rmt_sesi'))"),
                       QStringLiteral("Número del registro de ejecución"));
        execOrThrow(q, QStringLiteral("Número del registro de ejecución"));
        q.next();
        return q.value(0).toInt();
    }
    // SQLite keeps the last session number in sqlite_sequence; taking the next one from there
    // means no later session gets it.
    prepareOrThrow(q, QStringLiteral("UPDATE sqlite_sequence SET seq = seq + 1 WHERE name = 'GN_SESIO'"),
                   QStringLiteral("Número del registro de ejecución"));
    execOrThrow(q, QStringLiteral("Número del registro de ejecución"));
    // SQLite has no sqlite_sequence row for a table until its first AUTOINCREMENT insert. The row
    // is then created one past the largest session number: 1 for an empty table, 42 when the
    // largest is 41.
    if (q.numRowsAffected() == 0) {
        prepareOrThrow(q,
                       QStringLiteral("INSERT INTO sqlite_sequence (name, seq) "
                                      "SELECT 'GN_SESIO', COALESCE(MAX(RMT_SESI), 0) + 1 FROM GN_SESIO"),
                       QStringLiteral("Número del registro de ejecución"));
        execOrThrow(q, QStringLiteral("Número del registro de ejecución"));
    }
    // Reads back the number just taken. Run inside a transaction, as open() does, the UPDATE or
    // INSERT above already holds SQLite's write lock, so no other connection can move the sequence
    // in between.
    prepareOrThrow(q, QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = 'GN_SESIO'"),
                   QStringLiteral("Número del registro de ejecución"));
    execOrThrow(q, QStringLiteral("Número del registro de ejecución"));
    q.next();
    return q.value(0).toInt();
}

// Returns the number of the run's running row, inserting it when there is none. When the row
// already exists, `params` is not used: date, lot and remark stay those of the thread that
// inserted it.
int RunLog::open(QSqlDatabase db, const SqlDialect& dialect, const Key& key, const PostingParameters& params) {
    // Two threads of a run may both find no row on PostgreSQL; the unique index on running rows
    // lets one insert win, and the other then finds its row.
    for (int attempt = 0;; ++attempt) {
        // Looked up again on each attempt: after losing the insert to another thread, this is
        // where the winner's row is found.
        if (const auto row = running(db, dialect, key)) return row->number;
        try {
            Transaction trx(db);
            const int number = nextNumber(db, dialect);
            QSqlQuery q(db);
            prepareOrThrow(
                q,
                QStringLiteral("INSERT INTO GN_LOGPR (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, RMT_LOGP, COD_USUA, "
                               "COD_PROG, FEC_PROC, HOR_INIC, RMT_SESI, EST_LOGP, IND_VALI, IND_CANC, IND_FALL, "
                               "COD_CONT, COD_IPRO, NUM_LOTE, OBS_LOTE, NUM_HILO, CAN_REVI, CAN_CONT, CAN_ERRO, "
                               "CAN_PREV, TOT_DEBI, TOT_CRED) VALUES (:USUA, :HORA, 'A', :EMPR, :LOGP, :USU2, "
                               ":PROG, :FECH, :HOR2, :SESI, 'E', :VALI, 0, 0, :CONT, :IPRO, :LOTE, :OBSE, 0, 0, 0, "
                               "0, 0, 0, 0)"),
                QStringLiteral("Registro de ejecución"));
            bindKey(q, key);
            // Read once, so that the row's ACT_HORA and HOR_INIC are the same instant.
            const QVariant started = dialect.bindValue(Variant::fromDate(now()));
            q.bindValue(QStringLiteral(":USUA"), key.user);
            q.bindValue(QStringLiteral(":USU2"), key.user);
            q.bindValue(QStringLiteral(":HORA"), started);
            q.bindValue(QStringLiteral(":HOR2"), started);
            q.bindValue(QStringLiteral(":LOGP"), number);
            q.bindValue(QStringLiteral(":FECH"), dialect.bindValue(Variant::fromDate(params.processDate)));
            q.bindValue(QStringLiteral(":VALI"), params.checkOnly ? 1 : 0);
            q.bindValue(QStringLiteral(":CONT"), params.accountingCode);
            q.bindValue(QStringLiteral(":IPRO"), params.processId);
            q.bindValue(QStringLiteral(":LOTE"), params.lotName);
            q.bindValue(QStringLiteral(":OBSE"), params.lotRemark);
            execOrThrow(q, QStringLiteral("Registro de ejecución"));
            trx.commit();
            qCInfo(lcRuns).noquote() << QStringLiteral("Inicio de la ejecución %1 (proceso %2, empresa %3, usuario %4, "
                                                       "lote %5%6)")
                                            .arg(number)
                                            .arg(key.runNumber)
                                            .arg(key.company)
                                            .arg(key.user, params.lotName,
                                                 params.checkOnly ? QStringLiteral(", validación") : QString());
            return number;
        } catch (const ServerError&) {
            // The first failure is taken for a lost race and leads to one more look. If the second
            // round finds no running row and its insert fails as well, the cause is something else
            // and goes to the caller.
            if (attempt > 0) throw;
        }
    }
}

// One UPDATE that adds to the stored values, so threads reporting at the same moment do not lose
// each other's counts, as reading the row and writing it back could. The subquery picks the newest
// row of the key whatever its state, so a report that comes after finish() is still added to that
// row, but no longer affects its state.
void RunLog::addThread(QSqlDatabase db, const SqlDialect&, const Key& key, const ThreadCounts& counts,
                       const PostingErrors& errors) {
    QSqlQuery q(db);
    prepareOrThrow(
        q,
        QStringLiteral("UPDATE GN_LOGPR SET NUM_HILO = NUM_HILO + 1, CAN_REVI = CAN_REVI + :REVI, "
                       "CAN_CONT = CAN_CONT + :POST, CAN_ERRO = CAN_ERRO + :ERRO, CAN_PREV = CAN_PREV + :PREV, "
                       "TOT_DEBI = TOT_DEBI + :DEBI, TOT_CRED = TOT_CRED + :CRED, "
                       "IND_CANC = CASE WHEN :CANC = 1 THEN 1 ELSE IND_CANC END, "
                       "IND_FALL = CASE WHEN :FALL = 1 THEN 1 ELSE IND_FALL END, "
                       "TXT_LOGP = CASE WHEN TXT_LOGP IS NULL THEN :TEXT ELSE TXT_LOGP || :SEPA || :TEX2 END, "
                       "LIS_ERRO = COALESCE(LIS_ERRO, '') || :LIST "
                       "WHERE RMT_LOGP = (SELECT MAX(RMT_LOGP) FROM GN_LOGPR WHERE COD_EMPR = :EMPR "
                       "AND RMT_SESI = :SESI AND COD_PROG = :PROG)"),
        QStringLiteral("Registro de ejecución"));
    bindKey(q, key);
    q.bindValue(QStringLiteral(":REVI"), counts.examined);
    q.bindValue(QStringLiteral(":POST"), counts.posted);
    q.bindValue(QStringLiteral(":ERRO"), counts.rejected);
    q.bindValue(QStringLiteral(":PREV"), counts.alreadyPosted);
    q.bindValue(QStringLiteral(":DEBI"), counts.debit);
    q.bindValue(QStringLiteral(":CRED"), counts.credit);
    // The two flags only ever go from 0 to 1: a thread that ended well binds 0, which keeps the
    // mark an earlier thread left.
    q.bindValue(QStringLiteral(":CANC"), counts.cancelled ? 1 : 0);
    q.bindValue(QStringLiteral(":FALL"), counts.failed ? 1 : 0);
    // The same summary under two names: :TEXT starts the text when the row has none yet, :TEX2 is
    // appended to the existing text after a line break.
    q.bindValue(QStringLiteral(":TEXT"), counts.summary);
    q.bindValue(QStringLiteral(":TEX2"), counts.summary);
    q.bindValue(QStringLiteral(":SEPA"), QStringLiteral("\r\n"));
    q.bindValue(QStringLiteral(":LIST"), errorLines(errors));
    execOrThrow(q, QStringLiteral("Registro de ejecución"));
}

// Leaves the error list out, since neither open() nor finish() needs it. Empty when no row of the
// key is in state 'E'.
std::optional<RunLog::Record> RunLog::running(QSqlDatabase db, const SqlDialect& dialect, const Key& key) {
    const QList<Record> rows = select(db, dialect, kRunningRow,
                                      {{QStringLiteral(":EMPR"), key.company},
                                       {QStringLiteral(":SESI"), key.runNumber},
                                       {QStringLiteral(":PROG"), key.program}},
                                      1, false);
    if (rows.isEmpty()) return std::nullopt;
    return rows.front();
}

// Closes the run's row and returns it with its final state and totals. Returns nothing when no row
// is running, so calling it again after the row was closed changes nothing.
std::optional<RunLog::Record> RunLog::finish(QSqlDatabase db, const SqlDialect& dialect, const Key& key,
                                             const QList<LotTotals>& lots) {
    Transaction trx(db);
    std::optional<Record> row = running(db, dialect, key);
    if (!row) return std::nullopt;
    // The flags are read separately because they are not among the columns select() loads into a
    // Record.
    QSqlQuery flags(db);
    prepareOrThrow(flags, QStringLiteral("SELECT IND_CANC, IND_FALL FROM GN_LOGPR WHERE RMT_LOGP = :LOGP"),
                   QStringLiteral("Registro de ejecución"));
    flags.bindValue(QStringLiteral(":LOGP"), row->number);
    execOrThrow(flags, QStringLiteral("Registro de ejecución"));
    const bool cancelled = flags.next() && flags.value(0).toInt() == 1;
    const bool failed = flags.value(1).toInt() == 1;
    // Releases the result set before the same row is updated on this connection.
    flags.finish();

    // The gravest outcome wins: a run with one failed thread, one cancelled thread and 3 rejected
    // records is 'F'; without the failure it is 'X', and with only the rejections 'R'. Records
    // already posted earlier do not affect the state.
    row->state = failed ? QStringLiteral("F")
                 : cancelled ? QStringLiteral("X")
                 : row->rejected > 0 ? QStringLiteral("R")
                                     : QStringLiteral("T");
    if (row->checkOnly) {
        const auto [debit, credit] = lotLineTotals(db, key.company, row->lotName);
        // A dry run writes no lines, so what its threads found postable is added to what the lot
        // already holds: 500.00 found and 1200.00 in the lot are reported as 1700.00.
        row->debit = cents(row->debit + debit);
        row->credit = cents(row->credit + credit);
    } else if (!lots.isEmpty()) {
        // The totals the lots were closed with replace the sums the threads reported; adding them
        // would count the run's amounts twice.
        row->debit = 0;
        row->credit = 0;
        for (const LotTotals& t : lots) {
            row->debit += t.debit;
            row->credit += t.credit;
        }
    } else {
        // Nothing closed (cancelled before the lot was claimed, or nothing to post): the lot as
        // it stands.
        const auto [debit, credit] = lotLineTotals(db, key.company, row->lotName);
        row->debit = cents(debit);
        row->credit = cents(credit);
    }
    row->end = now();
    QSqlQuery q(db);
    prepareOrThrow(q,
                   QStringLiteral("UPDATE GN_LOGPR SET EST_LOGP = :ESTA, HOR_FINA = :FINA, TOT_DEBI = :DEBI, "
                                  "TOT_CRED = :CRED, ACT_HORA = :FIN2 WHERE RMT_LOGP = :LOGP"),
                   QStringLiteral("Registro de ejecución"));
    q.bindValue(QStringLiteral(":ESTA"), row->state);
    q.bindValue(QStringLiteral(":FINA"), dialect.bindValue(Variant::fromDate(row->end)));
    q.bindValue(QStringLiteral(":FIN2"), dialect.bindValue(Variant::fromDate(row->end)));
    q.bindValue(QStringLiteral(":DEBI"), row->debit);
    q.bindValue(QStringLiteral(":CRED"), row->credit);
    q.bindValue(QStringLiteral(":LOGP"), row->number);
    execOrThrow(q, QStringLiteral("Registro de ejecución"));
    trx.commit();
    qCInfo(lcRuns).noquote() << QStringLiteral("Fin de la ejecución %1 (proceso %2): %3%4, revisados %5, "
                                               "contabilizados %6, con errores %7, ya contabilizados %8, "
                                               "débitos %9, créditos %10")
                                    .arg(row->number)
                                    .arg(row->runNumber)
                                    .arg(row->stateText(), row->checkOnly ? QStringLiteral(" (validación)") : QString())
                                    .arg(row->examined)
                                    .arg(row->posted)
                                    .arg(row->rejected)
                                    .arg(row->alreadyPosted)
                                    .arg(row->debit, 0, 'f', 2)
                                    .arg(row->credit, 0, 'f', 2);
    return row;
}

// The newest row of a program with its error list, whether it is running or closed. A run number
// of 0 or less and an empty user each mean no filter on that column; the user is compared without
// case or trailing blanks.
std::optional<RunLog::Record> RunLog::latest(QSqlDatabase db, const SqlDialect& dialect, qint16 company,
                                             const QString& program, const QString& user, int runNumber) {
    QString where = QStringLiteral("COD_EMPR = :EMPR AND COD_PROG = :PROG");
    QList<std::pair<QString, QVariant>> values{{QStringLiteral(":EMPR"), company},
                                               {QStringLiteral(":PROG"), program}};
    if (runNumber > 0) {
        where += QStringLiteral(" AND RMT_SESI = :SESI");
        values.push_back({QStringLiteral(":SESI"), runNumber});
    }
    if (!user.isEmpty()) {
        where += QStringLiteral(" AND UPPER(RTRIM(COD_USUA)) = UPPER(RTRIM(:USUA))");
        values.push_back({QStringLiteral(":USUA"), user});
    }
    const QList<Record> rows = select(db, dialect, where, values, 1, true);
    if (rows.isEmpty()) return std::nullopt;
    return rows.front();
}

// Newest first and without the error lists, which only latest() loads.
QList<RunLog::Record> RunLog::history(QSqlDatabase db, const SqlDialect& dialect, qint16 company,
                                      const QString& program, int limit) {
    return select(db, dialect, QStringLiteral("COD_EMPR = :EMPR AND COD_PROG = :PROG"),
                  {{QStringLiteral(":EMPR"), company}, {QStringLiteral(":PROG"), program}}, limit, false);
}

// `where` becomes part of the SQL text, so callers pass fixed conditions and give the data through
// `values`, whose names must match the placeholders in it. Rows without a run number are left out,
// and a higher RMT_LOGP counts as newer.
QList<RunLog::Record> RunLog::select(QSqlDatabase db, const SqlDialect& dialect, const QString& where,
                                     const QList<std::pair<QString, QVariant>>& values, int limit,
                                     bool withErrors) {
    QSqlQuery q(db);
    prepareOrThrow(q,
                   QStringLiteral("SELECT %1%2 FROM GN_LOGPR WHERE RMT_SESI IS NOT NULL AND %3 "
                                  "ORDER BY RMT_LOGP DESC LIMIT %4")
                       .arg(kColumns, withErrors ? QStringLiteral(", LIS_ERRO") : QString(), where)
                       .arg(std::max(limit, 1)),
                   QStringLiteral("Registro de ejecución"));
    for (const auto& [name, value] : values) q.bindValue(name, value);
    execOrThrow(q, QStringLiteral("Registro de ejecución"));
    QList<Record> rows;
    auto date = [&](int column) {
        const Variant v = dialect.readValue(q.value(column), FieldType::DateTime);
        // A date that is not set reads as 0, which historyPacket() turns back into null. HOR_FINA,
        // for one, gets its value only in finish().
        return v.isUnset() ? TDateTime(0) : TDateTime(v.toDouble());
    };
    while (q.next()) {
        Record r;
        // The positions follow the order of kColumns, so a column added or moved there must be
        // changed here too. Position 22 is LIS_ERRO, which follows the 22 columns only when the
        // error list was asked for.
        r.number = q.value(0).toInt();
        r.runNumber = q.value(1).toInt();
        r.company = qint16(q.value(2).toInt());
        r.user = q.value(3).toString().trimmed();
        r.program = q.value(4).toString().trimmed();
        r.processDate = date(5);
        r.accountingCode = qint16(q.value(6).toInt());
        r.processId = qint16(q.value(7).toInt());
        r.lotName = q.value(8).toString();
        r.lotRemark = q.value(9).toString();
        r.checkOnly = q.value(10).toInt() == 1;
        r.threads = q.value(11).toInt();
        r.examined = q.value(12).toInt();
        r.posted = q.value(13).toInt();
        r.rejected = q.value(14).toInt();
        r.alreadyPosted = q.value(15).toInt();
        // The threads' amounts are added up unrounded in the table; rounding happens on reading.
        r.debit = cents(q.value(16).toDouble());
        r.credit = cents(q.value(17).toDouble());
        r.start = date(18);
        r.end = date(19);
        r.state = q.value(20).toString().trimmed();
        r.text = q.value(21).toString();
        if (withErrors) r.errors = parseErrorLines(q.value(22).toString());
        rows.push_back(std::move(r));
    }
    return rows;
}

// Refuses a lot name already used for another date, accounting code or process identification
// before anything is posted. It only reads, so it reserves nothing: PostingLot::claim() makes the
// same check when the lot is taken.
void RunLog::checkLotChoice(QSqlDatabase db, const SqlDialect& dialect, qint16 company,
                            const PostingParameters& params) {
    QSqlQuery q(db);
    prepareOrThrow(q,
                   QStringLiteral("SELECT COUNT(*), COALESCE(SUM(CASE WHEN FEC_PROC = :FEC AND COD_CONT = :CONT AND "
                                  "COD_IPRO = :IPRO THEN 1 ELSE 0 END), 0) FROM CT_LOTEC "
                                  "WHERE COD_EMPR = :EMPR AND NUM_LOTE = :LOTE"),
                   QStringLiteral("Lectura del lote"));
    q.bindValue(QStringLiteral(":FEC"), dialect.bindValue(Variant::fromDate(params.processDate)));
    q.bindValue(QStringLiteral(":CONT"), params.accountingCode);
    q.bindValue(QStringLiteral(":IPRO"), params.processId);
    q.bindValue(QStringLiteral(":EMPR"), company);
    q.bindValue(QStringLiteral(":LOTE"), params.lotName);
    execOrThrow(q, QStringLiteral("Lectura del lote"));
    // The aggregate query yields one row even for an unknown lot. A count of 0 means the name is
    // free, 1 and 1 that the lot matches and may be posted to again, and 1 and 0 that it belongs
    // to something else.
    if (q.next() && q.value(0).toInt() > 0 && q.value(1).toInt() == 0)
        throw Exception(QStringLiteral("El lote %1 ya existe para otra fecha, contabilización o identificación de proceso")
                            .arg(params.lotName));
}

// Packs the records for the client, one row each, keeping their order. The run's text and its
// errors are not included.
QString RunLog::historyPacket(const QList<Record>& records) {
    DataPacket p;
    p.fields = {FieldDef{QStringLiteral("RMT_LOGP"), FieldType::Integer},
                FieldDef{QStringLiteral("RMT_SESI"), FieldType::Integer},
                FieldDef{QStringLiteral("COD_USUA"), FieldType::String, 8},
                FieldDef{QStringLiteral("FEC_PROC"), FieldType::DateTime},
                FieldDef{QStringLiteral("COD_CONT"), FieldType::SmallInt},
                FieldDef{QStringLiteral("COD_IPRO"), FieldType::SmallInt},
                FieldDef{QStringLiteral("NUM_LOTE"), FieldType::String, 15},
                FieldDef{QStringLiteral("OBS_LOTE"), FieldType::String, 250},
                FieldDef{QStringLiteral("IND_VALI"), FieldType::Boolean},
                FieldDef{QStringLiteral("NUM_HILO"), FieldType::Integer},
                FieldDef{QStringLiteral("CAN_REVI"), FieldType::Integer},
                FieldDef{QStringLiteral("CAN_CONT"), FieldType::Integer},
                FieldDef{QStringLiteral("CAN_ERRO"), FieldType::Integer},
                FieldDef{QStringLiteral("CAN_PREV"), FieldType::Integer},
                FieldDef{QStringLiteral("TOT_DEBI"), FieldType::Float},
                FieldDef{QStringLiteral("TOT_CRED"), FieldType::Float},
                FieldDef{QStringLiteral("HOR_INIC"), FieldType::DateTime},
                FieldDef{QStringLiteral("HOR_FINA"), FieldType::DateTime},
                FieldDef{QStringLiteral("EST_LOGP"), FieldType::String, 1},
                FieldDef{QStringLiteral("DES_ESTA"), FieldType::String, 20}};
    // 0 stands for a date not set and goes out as null; otherwise the client would get day zero of
    // the date-time number as the end of a run still in progress.
    auto date = [](TDateTime d) { return d == 0 ? Variant::null() : Variant::fromDate(d); };
    // Values are matched to fields by position alone, so this list and `p.fields` must keep the
    // same order and length. The last one, DES_ESTA, is not a stored column but the state's text,
    // derived here.
    for (const Record& r : records)
        p.rows.push_back({Variant::fromInt32(r.number), Variant::fromInt32(r.runNumber), Variant(r.user),
                          date(r.processDate), Variant::fromInt16(r.accountingCode), Variant::fromInt16(r.processId), Variant(r.lotName),
                          Variant(r.lotRemark), Variant(r.checkOnly), Variant::fromInt32(r.threads),
                          Variant::fromInt32(r.examined), Variant::fromInt32(r.posted), Variant::fromInt32(r.rejected),
                          Variant::fromInt32(r.alreadyPosted), Variant(r.debit), Variant(r.credit), date(r.start),
                          date(r.end), Variant(r.state), Variant(r.stateText())});
    return encodeDataPacketText(p);
}

}  // namespace quenda::server
