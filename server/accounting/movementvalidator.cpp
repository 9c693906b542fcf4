/*
 * Reads the company's third parties once, on construction, and then checks movements one at a time
 * against that copy without further queries. Third-party codes are rounded to whole numbers both
 * when stored and when looked up, so the two sides always agree. A third party added to the table
 * after construction is still reported as unknown.
 */
#include "server/accounting/movementvalidator.h"

#include <QLocale>
#include <QSqlQuery>

#include <cmath>

#include "server/database/sqldialect.h"

namespace quenda::server {
namespace {

// Doubles make unreliable hash keys: 1020 and 1020.0000001 must both find key 1020.
qint64 codeKey(double code) { return std::llround(code); }

QString amount(double value) { return QLocale::c().toString(value, 'f', 2); }

}  // namespace

MovementValidator::MovementValidator(QSqlDatabase db, qint16 company) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    prepareOrThrow(q, QStringLiteral("SELECT COD_TERC, NOM_TERC FROM NM_TERCE WHERE COD_EMPR = :EMPR"),
                   QStringLiteral("Lectura de terceros"));
    q.bindValue(QStringLiteral(":EMPR"), company);
    execOrThrow(q, QStringLiteral("Lectura de terceros"));
    while (q.next()) thirdParties_.insert(codeKey(q.value(0).toDouble()), q.value(1).toString().trimmed());
}

// Stops at the first failed check, so a record with several faults reports just one.
std::optional<QString> MovementValidator::problem(const Movement& m) const {
    if (m.account.trimmed().isEmpty()) return QStringLiteral("El movimiento no tiene cuenta contable.");
    const QString nature = m.nature.trimmed().toUpper();
    if (nature != u"D" && nature != u"C")
        return QStringLiteral("La naturaleza '%1' del movimiento no es válida: debe ser D (débito) o C (crédito).")
            .arg(m.nature.trimmed());
    if (!m.value) return QStringLiteral("El movimiento no tiene valor.");
    // Written as a negation so that NaN, for which every comparison is false, is rejected too.
    if (!(*m.value > 0))
        return QStringLiteral("El valor %1 del movimiento debe ser mayor que cero.").arg(amount(*m.value));
    if (!m.thirdParty) return QStringLiteral("El movimiento no tiene tercero.");
    if (!thirdParties_.contains(codeKey(*m.thirdParty)))
        return QStringLiteral("El tercero %1 del movimiento no existe en la empresa.")
            .arg(QString::number(codeKey(*m.thirdParty)));
    return std::nullopt;
}

QString MovementValidator::thirdPartyName(double code) const { return thirdParties_.value(codeKey(code)); }

}  // namespace quenda::server
