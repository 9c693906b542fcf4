#include "server/accounting/movementreader.h"

#include <QSet>
#include <QSqlQuery>

#include <optional>

#include "platform/data/datapacket.h"
#include "platform/core/errors.h"

namespace quenda::server {
namespace {

const QString kColumns = QStringLiteral(
    "COD_EMPR, NRO_DOCU, CAM_RELA, COD_CONC, NAT_TRAN, COD_CUEN, COD_CCOS, SUB_CUE1, SUB_CUE2, SUB_CUE3, "
    "SUB_CUE4, SUB_CUE5, VAL_TRAN, VAL_BASE, COD_TERC, OBS_ERVA, FEC_DOCU, EST_MOVI");
// The same columns without the line's values, which a posting that takes them from the locked
// rows does not read: the positions stay, the values read as empty.
const QString kCheckedColumns = QStringLiteral(
    "COD_EMPR, NRO_DOCU, CAM_RELA, COD_CONC, NAT_TRAN, COD_CUEN, COD_CCOS, NULL, NULL, NULL, NULL, "
    "NULL, VAL_TRAN, NULL, COD_TERC, NULL, NULL, EST_MOVI");
constexpr int kRowAddressColumn = 18;  // after kColumns' eighteen
const QString kKeyColumns = QStringLiteral("COD_EMPR, NRO_DOCU, CAM_RELA, COD_CONC, NAT_TRAN, COD_CUEN, COD_CCOS");
const QString kRunFilter = QStringLiteral("FEC_PROC = :FEC AND COD_IPRO = :IPRO AND COD_CONT = :CONT");
// The records a run numbers: the session's company's only, as the client's copy holds them.
const QString kCompanyRunFilter = QStringLiteral("COD_EMPR = :REMPR AND ") + kRunFilter;
const QString kKeyOrder = QStringLiteral(
    "COD_EMPR, FEC_PROC, COD_IPRO, COD_CONT, NRO_DOCU, CAM_RELA, COD_CONC, NAT_TRAN, COD_CUEN, COD_CCOS");

std::optional<double> optionalDouble(const QVariant& v) {
    if (v.isNull()) return std::nullopt;
    return v.toDouble();
}

// The key fields, the first seven columns of every read.
Movement keyRead(const QSqlQuery& q) {
    Movement m;
    m.company = qint16(q.value(0).toInt());
    m.document = q.value(1).toString();
    m.relation = q.value(2).toString();
    m.conceptCode = qint16(q.value(3).toInt());
    m.nature = q.value(4).toString();
    m.account = q.value(5).toString();
    m.costCentre = qint16(q.value(6).toInt());
    return m;
}

// The key fields of a record, for finding the records after it.
Movement keyOf(const Movement& m) {
    Movement key;
    key.company = m.company;
    key.document = m.document;
    key.relation = m.relation;
    key.conceptCode = m.conceptCode;
    key.nature = m.nature;
    key.account = m.account;
    key.costCentre = m.costCentre;
    return key;
}

QString packetText(const DataPacket& packet, const PacketRow& row, const char* column) {
    const int i = packet.fieldIndex(QString::fromLatin1(column));
    if (i < 0) throw Exception(QStringLiteral("Los datos enviados al proceso no tienen la columna %1").arg(QString::fromLatin1(column)));
    return row[std::size_t(i)].isUnset() ? QString() : row[std::size_t(i)].toString();
}

}  // namespace

MovementReader::MovementReader(QSqlDatabase db, const SqlDialect& dialect, qint16 company,
                               const PostingParameters& params, Options options)
    : db_(std::move(db)), dialect_(dialect), company_(company), params_(params), options_(options) {}

QString MovementReader::columns() const {
    if (options_.lineValues) return kColumns;
    // Instead of the line values, the row's address, last (see Movement::rowAddress).
    return kCheckedColumns + (dialect_.kind() == SqlDialect::Kind::Postgres ? QStringLiteral(", CAST(ctid AS VARCHAR)")
                                                                             : QStringLiteral(", rowid"));
}

Movement MovementReader::read(const QSqlQuery& q, int recordNumber) const {
    Movement m = keyRead(q);
    m.recordNumber = recordNumber;
    m.value = optionalDouble(q.value(12));
    m.thirdParty = optionalDouble(q.value(14));
    m.state = q.value(17).toString();
    if (options_.lineValues) {
        for (int i = 0; i < 5; ++i) m.subAccounts[i] = q.value(7 + i).toString();
        m.base = optionalDouble(q.value(13));
        m.remark = q.value(15).toString();
        m.documentDate = dialect_.readValue(q.value(16), FieldType::DateTime);
    } else {
        m.rowAddress = q.value(kRowAddressColumn).toString();
    }
    return m;
}

QSqlQuery MovementReader::newQuery() const {
    QSqlQuery q(db_);
    // SQLite's driver keeps a scrollable result's rows as well; PostgreSQL's fetches a
    // forward-only result one row at a time, a result object and a read of the socket per row,
    // where a scrollable one arrives whole. A block is read whole either way.
    q.setForwardOnly(dialect_.kind() != SqlDialect::Kind::Postgres);
    return q;
}

QString MovementReader::lockClause() const {
    return options_.lockRows ? QStringLiteral(" FOR UPDATE") : QString();
}

int MovementReader::countRun() {
    QSqlQuery q(db_);
    prepareOrThrow(q, QStringLiteral("SELECT COUNT(*) FROM NM_NCMOV WHERE ") + kCompanyRunFilter,
                   QStringLiteral("Conteo de movimientos"));
    bindCompanyRun(q);
    execOrThrow(q, QStringLiteral("Conteo de movimientos"));
    return q.next() ? q.value(0).toInt() : 0;
}

void MovementReader::readRange(int first, int last, const std::function<bool(Movement&&)>& visit) {
    first = std::max(first, 1);
    // Blocks of blockSize records, each fetched whole before it is visited, so that no statement is
    // open while the visitor writes or commits; the first block is found by its position in the
    // run, every later one by the key of the last record visited.
    std::optional<Movement> lastVisited;
    for (int number = first; number <= last;) {
        const int wanted = std::min(options_.blockSize, last - number + 1);
        std::vector<Movement> block;
        if (lastVisited) {
            block = readBlockAfter(*lastVisited, wanted, number);
        } else if (!options_.lockRows) {
            block = readBlockAt(number - 1, wanted, number);
        } else if (const std::optional<Movement> start = keyAt(number - 1)) {
            // A lock taken by OFFSET would hold every record before the range as well.
            block = readBlockAfter(*start, wanted, number, true);
        }
        if (block.empty()) return;
        readAheadStale_ = false;
        for (Movement& m : block) {
            const Movement key = keyOf(m);
            ++number;
            if (!visit(std::move(m))) return;
            lastVisited = key;
            // Rows read before a commit may have changed since: the rest is read again.
            if (readAheadStale_) break;
        }
        if (int(block.size()) < wanted && !readAheadStale_) return;
    }
}

void MovementReader::discardReadAhead() { readAheadStale_ = true; }

void MovementReader::bindCompanyRun(QSqlQuery& q) const {
    q.bindValue(QStringLiteral(":REMPR"), company_);
    bindRun(q);
}

void MovementReader::bindRun(QSqlQuery& q) const {
    q.bindValue(QStringLiteral(":FEC"), dialect_.bindValue(Variant::fromDate(params_.processDate)));
    q.bindValue(QStringLiteral(":IPRO"), params_.processId);
    q.bindValue(QStringLiteral(":CONT"), params_.accountingCode);
}

std::vector<Movement> MovementReader::fetch(QSqlQuery& q, int firstNumber) const {
    execOrThrow(q, QStringLiteral("Lectura de movimientos"));
    std::vector<Movement> rows;
    rows.reserve(std::size_t(options_.blockSize));
    for (int number = firstNumber; q.next(); ++number) rows.push_back(read(q, number));
    q.finish();
    return rows;
}

std::vector<Movement> MovementReader::readBlockAt(int offset, int count, int firstNumber) {
    QSqlQuery q = newQuery();
    prepareOrThrow(q,
                   QStringLiteral("SELECT %1 FROM NM_NCMOV WHERE %2 ORDER BY %3 LIMIT :N OFFSET :O")
                       .arg(columns(), kCompanyRunFilter, kKeyOrder),
                   QStringLiteral("Lectura de movimientos"));
    bindCompanyRun(q);
    q.bindValue(QStringLiteral(":N"), count);
    q.bindValue(QStringLiteral(":O"), offset);
    return fetch(q, firstNumber);
}

std::optional<Movement> MovementReader::keyAt(int offset) {
    QSqlQuery q = newQuery();
    prepareOrThrow(q,
                   QStringLiteral("SELECT %1 FROM NM_NCMOV WHERE %2 ORDER BY %3 LIMIT 1 OFFSET :O")
                       .arg(kKeyColumns, kCompanyRunFilter, kKeyOrder),
                   QStringLiteral("Lectura de movimientos"));
    bindCompanyRun(q);
    q.bindValue(QStringLiteral(":O"), offset);
    execOrThrow(q, QStringLiteral("Lectura de movimientos"));
    if (!q.next()) return std::nullopt;
    Movement key = keyRead(q);
    q.finish();
    return key;
}

std::vector<Movement> MovementReader::readBlockAfter(const Movement& after, int count, int firstNumber, bool inclusive) {
    // Within the company of the last record: the rest of its key as a row value, which both
    // databases answer with a seek in the key's index and no sort. The statement that reads
    // every block after the first is prepared once.
    QSqlQuery local;
    QSqlQuery& q = inclusive ? local : after_;
    if (inclusive || !afterPrepared_) {
        q = newQuery();
        prepareOrThrow(q,
                       QStringLiteral("SELECT %1 FROM NM_NCMOV WHERE COD_EMPR = :EMPR AND %2 AND (NRO_DOCU, CAM_RELA, "
                                      "COD_CONC, NAT_TRAN, COD_CUEN, COD_CCOS) %4 (:DOCU, :RELA, :CONC, :NAT, :CUEN, :CCOS) "
                                      "ORDER BY %3 LIMIT :N%5")
                           .arg(columns(), kRunFilter, kKeyOrder, inclusive ? QStringLiteral(">=") : QStringLiteral(">"),
                                lockClause()),
                       QStringLiteral("Lectura de movimientos"));
        bindRun(q);
        afterPrepared_ = !inclusive;
    }
    q.bindValue(QStringLiteral(":EMPR"), after.company);
    q.bindValue(QStringLiteral(":DOCU"), after.document);
    q.bindValue(QStringLiteral(":RELA"), after.relation);
    q.bindValue(QStringLiteral(":CONC"), after.conceptCode);
    q.bindValue(QStringLiteral(":NAT"), after.nature);
    q.bindValue(QStringLiteral(":CUEN"), after.account);
    q.bindValue(QStringLiteral(":CCOS"), after.costCentre);
    q.bindValue(QStringLiteral(":N"), count);
    // The run holds the session's company's records only: when they run out, so does the run.
    return fetch(q, firstNumber);
}

void MovementReader::readPacket(const QString& xmlData, int first, const std::function<bool(Movement&&)>& visit) {
    DataPacket packet;
    try {
        packet = decodeDataPacket(QStringView(xmlData));
    } catch (const Exception& e) {
        throw Exception(QStringLiteral("Los datos enviados al proceso no se pueden leer: %1").arg(e.message()));
    }
    QSqlQuery q = newQuery();
    prepareOrThrow(q,
                   QStringLiteral("SELECT %1 FROM NM_NCMOV WHERE COD_EMPR = :EMPR AND %2 AND NRO_DOCU = :DOCU "
                                  "AND CAM_RELA = :RELA AND COD_CONC = :CONC AND NAT_TRAN = :NAT "
                                  "AND COD_CUEN = :CUEN AND COD_CCOS = :CCOS%3")
                       .arg(columns(), kRunFilter, lockClause()),
                   QStringLiteral("Lectura de movimientos"));
    int number = std::max(first, 1);
    QSet<QString> seen;  // a record named twice is read once
    for (const PacketRow& row : packet.rows) {
        const int recordNumber = number++;
        bool ok = false;
        const int company = packetText(packet, row, "COD_EMPR").toInt(&ok);
        if (!ok) continue;
        q.bindValue(QStringLiteral(":EMPR"), company);
        bindRun(q);
        q.bindValue(QStringLiteral(":DOCU"), packetText(packet, row, "NRO_DOCU").trimmed());
        q.bindValue(QStringLiteral(":RELA"), packetText(packet, row, "CAM_RELA").trimmed());
        q.bindValue(QStringLiteral(":CONC"), packetText(packet, row, "COD_CONC").toInt());
        q.bindValue(QStringLiteral(":NAT"), packetText(packet, row, "NAT_TRAN").trimmed());
        q.bindValue(QStringLiteral(":CUEN"), packetText(packet, row, "COD_CUEN").trimmed());
        q.bindValue(QStringLiteral(":CCOS"), packetText(packet, row, "COD_CCOS").toInt());
        execOrThrow(q, QStringLiteral("Lectura de movimientos"));
        if (!q.next()) continue;
        Movement m = read(q, recordNumber);
        q.finish();
        if (const QString key = QString::number(m.company) + u'|' + m.keyText(); !seen.contains(key))
            seen.insert(key);
        else
            continue;
        if (!visit(std::move(m))) break;
    }
}

}  // namespace quenda::server
