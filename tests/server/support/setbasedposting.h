#pragma once
// The posting of a run as the database itself would do it in two statements, the yardstick of
// the posting's speed and a check of its results: one INSERT … SELECT writes the lot lines of the
// run's valid, not yet posted movements of a company (line = the lot's base plus the record's
// number in the run's key order, the validator's rules as conditions), one UPDATE marks them.
// The lot header is claimed and finished as one thread of the posting would. Reprocessing marked movements is not
// covered. One transaction; the caller's thread and connection.

#include <QSqlDatabase>
#include <QString>

#include "server/accounting/postingparameters.h"
#include "server/database/sqldialect.h"

namespace quenda::testing {

class SetBasedPosting {
public:
    SetBasedPosting(QSqlDatabase db, const server::SqlDialect& dialect, qint16 company,
                    server::PostingParameters params);

    // Posts run `runId` as thread `threadId`; returns the lines written. Throws ServerError.
    int post(int runId, const QString& user, int threadId = 1);

private:
    QSqlDatabase db_;
    const server::SqlDialect& dialect_;
    qint16 company_;
    server::PostingParameters params_;
};

}  // namespace quenda::testing
