#include "server/accounting/movementreader.h"

#include <QSet>
#include <QSqlQuery>

#include "platform/data/datapacket.h"
#include "platform/core/errors.h"

namespace quenda::server {
namespace {

const QString kColumns = QStringLiteral(
    "COD_EMPR, NRO_DOCU, CAM_RELA, COD_CONC, NAT_TRAN, COD_CUEN, COD_CCOS, SUB_CUE1, SUB_CUE2, SUB_CUE3, "
    "SUB_CUE4, SUB_CUE5, VAL_TRAN, VAL_BASE, COD_TERC, OBS_ERVA, FEC_DOCU, EST_MOVI");
const QString kRunFilter = QStringLiteral("FEC_PROC = :FEC AND COD_IPRO = :IPRO AND COD_CONT = :CONT");
// The records a run numbers: the session's company's only, as the client's copy holds them.
const QString kCompanyRunFilter = QStringLiteral("COD_EMPR = :EMPR AND ") + kRunFilter;
const QString kKeyOrder = QStringLiteral(
    "COD_EMPR, FEC_PROC, COD_IPRO, COD_CONT, NRO_DOCU, CAM_RELA, COD_CONC, NAT_TRAN, COD_CUEN, COD_CCOS");

std::optional<double> optionalDouble(const QVariant& v) {
    if (v.isNull()) return std::nullopt;
    return v.toDouble();
}

Movement movementOf(const QSqlQuery& q, const SqlDialect& dialect, int recordNumber) {
    Movement m;
    m.recordNumber = recordNumber;
    m.company = qint16(q.value(0).toInt());
    m.document = q.value(1).toString();
    m.relation = q.value(2).toString();
    m.conceptCode = qint16(q.value(3).toInt());
    m.nature = q.value(4).toString();
    m.account = q.value(5).toString();
    m.costCentre = qint16(q.value(6).toInt());
    for (int i = 0; i < 5; ++i) m.subAccounts[i] = q.value(7 + i).toString();
    m.value = optionalDouble(q.value(12));
    m.base = optionalDouble(q.value(13));
    m.thirdParty = optionalDouble(q.value(14));
    m.remark = q.value(15).toString();
    m.documentDate = dialect.readValue(q.value(16), FieldType::DateTime);
    m.state = q.value(17).toString();
    return m;
}

QString packetText(const DataPacket& packet, const PacketRow& row, const char* column) {
    const int i = packet.fieldIndex(QString::fromLatin1(column));
    if (i < 0) throw Exception(QStringLiteral("Los datos enviados al proceso no tienen la columna %1").arg(QString::fromLatin1(column)));
    return row[std::size_t(i)].isUnset() ? QString() : row[std::size_t(i)].toString();
}

}  // namespace

MovementReader::MovementReader(QSqlDatabase db, const SqlDialect& dialect, qint16 company,
                               const PostingParameters& params)
    : db_(std::move(db)), dialect_(dialect), company_(company), params_(params) {}

int MovementReader::countRun() {
    QSqlQuery q(db_);
    prepareOrThrow(q, QStringLiteral("SELECT COUNT(*) FROM NM_NCMOV WHERE ") + kCompanyRunFilter,
                   QStringLiteral("Conteo de movimientos"));
    q.bindValue(QStringLiteral(":EMPR"), company_);
    q.bindValue(QStringLiteral(":FEC"), dialect_.bindValue(Variant::fromDate(params_.processDate)));
    q.bindValue(QStringLiteral(":IPRO"), params_.processId);
    q.bindValue(QStringLiteral(":CONT"), params_.accountingCode);
    execOrThrow(q, QStringLiteral("Conteo de movimientos"));
    return q.next() ? q.value(0).toInt() : 0;
}

void MovementReader::readRange(int first, int last, const std::function<bool(Movement&&)>& visit) {
    first = std::max(first, 1);
    if (last < first) return;
    QSqlQuery q(db_);
    // The visitor runs statements of its own on this connection. A forward-only query on
    // PostgreSQL streams its rows, and the next statement would discard the rest, so there the
    // range is fetched whole; SQLite steps through it.
    q.setForwardOnly(dialect_.kind() == SqlDialect::Kind::Sqlite);
    prepareOrThrow(q,
                   QStringLiteral("SELECT %1 FROM NM_NCMOV WHERE %2 ORDER BY %3 LIMIT :N OFFSET :O")
                       .arg(kColumns, kCompanyRunFilter, kKeyOrder),
                   QStringLiteral("Lectura de movimientos"));
    q.bindValue(QStringLiteral(":EMPR"), company_);
    q.bindValue(QStringLiteral(":FEC"), dialect_.bindValue(Variant::fromDate(params_.processDate)));
    q.bindValue(QStringLiteral(":IPRO"), params_.processId);
    q.bindValue(QStringLiteral(":CONT"), params_.accountingCode);
    q.bindValue(QStringLiteral(":N"), last - first + 1);
    q.bindValue(QStringLiteral(":O"), first - 1);
    execOrThrow(q, QStringLiteral("Lectura de movimientos"));
    for (int number = first; q.next(); ++number)
        if (!visit(movementOf(q, dialect_, number))) break;
}

void MovementReader::readPacket(const QString& xmlData, int first, const std::function<bool(Movement&&)>& visit) {
    DataPacket packet;
    try {
        packet = decodeDataPacket(QStringView(xmlData));
    } catch (const Exception& e) {
        throw Exception(QStringLiteral("Los datos enviados al proceso no se pueden leer: %1").arg(e.message()));
    }
    QSqlQuery q(db_);
    q.setForwardOnly(true);
    prepareOrThrow(q,
                   QStringLiteral("SELECT %1 FROM NM_NCMOV WHERE COD_EMPR = :EMPR AND %2 AND NRO_DOCU = :DOCU "
                                  "AND CAM_RELA = :RELA AND COD_CONC = :CONC AND NAT_TRAN = :NAT "
                                  "AND COD_CUEN = :CUEN AND COD_CCOS = :CCOS")
                       .arg(kColumns, kRunFilter),
                   QStringLiteral("Lectura de movimientos"));
    int number = std::max(first, 1);
    QSet<QString> seen;  // a record named twice is read once
    for (const PacketRow& row : packet.rows) {
        const int recordNumber = number++;
        bool ok = false;
        const int company = packetText(packet, row, "COD_EMPR").toInt(&ok);
        if (!ok) continue;
        q.bindValue(QStringLiteral(":EMPR"), company);
        q.bindValue(QStringLiteral(":FEC"), dialect_.bindValue(Variant::fromDate(params_.processDate)));
        q.bindValue(QStringLiteral(":IPRO"), params_.processId);
        q.bindValue(QStringLiteral(":CONT"), params_.accountingCode);
        q.bindValue(QStringLiteral(":DOCU"), packetText(packet, row, "NRO_DOCU").trimmed());
        q.bindValue(QStringLiteral(":RELA"), packetText(packet, row, "CAM_RELA").trimmed());
        q.bindValue(QStringLiteral(":CONC"), packetText(packet, row, "COD_CONC").toInt());
        q.bindValue(QStringLiteral(":NAT"), packetText(packet, row, "NAT_TRAN").trimmed());
        q.bindValue(QStringLiteral(":CUEN"), packetText(packet, row, "COD_CUEN").trimmed());
        q.bindValue(QStringLiteral(":CCOS"), packetText(packet, row, "COD_CCOS").toInt());
        execOrThrow(q, QStringLiteral("Lectura de movimientos"));
        if (!q.next()) continue;
        Movement m = movementOf(q, dialect_, recordNumber);
        q.finish();
        if (const QString key = QString::number(m.company) + u'|' + m.keyText(); !seen.contains(key))
            seen.insert(key);
        else
            continue;
        if (!visit(std::move(m))) break;
    }
}

}  // namespace quenda::server
