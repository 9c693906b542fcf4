#pragma once
// The demo data: two companies (the first with a logo), their accounting codes and process
// identifications, third parties, a month of payroll movement records (30 per employee, balanced
// per document, with a few deliberately invalid ones), countries and political divisions, the
// programs, and optionally a demo user with rights to everything. Deterministic: the same options
// give the same rows. Seeds only an empty database. One thread.

#include <QDate>
#include <QString>

#include <optional>

#include "server/security/passwordhasher.h"

namespace quenda::server {

class Database;

struct DemoOptions {
    QDate processDate;  // the movements' process date; default: the last day of this month
    int employees = 300;  // of company 1; company 2 gets a fifteenth of them
    QString userCode;     // a demo user when not empty…
    QString userPassword;  // …with this password (from the caller's settings, never built in)
    int passwordIterations = PasswordHasher::kDefaultIterations;
};

struct DemoSummary {
    bool seeded = false;  // false when the database already held companies
    int movements = 0;
    int invalidMovements = 0;
    QDate processDate;
};

class DemoData {
public:
    static DemoSummary seed(Database& db, const DemoOptions& options);
};

}  // namespace quenda::server
