#pragma once
// The checks a movement record must pass before it is posted: an account, a nature "D" or "C",
// a value greater than zero and a known third party of the company. Also the names of the
// company's third parties, which the progress row shows for the employee being processed.
// Loaded once per call; read-only afterwards, one thread.

#include <QHash>
#include <QSqlDatabase>
#include <QString>

#include <optional>

#include "server/accounting/movement.h"

namespace quenda::server {

class MovementValidator {
public:
    // Reads the company's third parties (NM_TERCE).
    MovementValidator(QSqlDatabase db, qint16 company);

    // The reason the record cannot be posted, or nothing when it can.
    std::optional<QString> problem(const Movement& m) const;
    // The third party's name; empty when unknown.
    QString thirdPartyName(double code) const;

private:
    QHash<qint64, QString> thirdParties_;  // code (integral) → name
};

}  // namespace quenda::server
