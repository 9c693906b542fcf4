#pragma once
// The statements that "EjecutarSQL" runs: only texts on this list (compared with runs of white
// space made one blank), each with its values bound to its ":NAME" placeholders in order of first
// appearance. Each entry says which placeholders hold the company, the run and the user, which
// must be the caller's own. Filled before the server starts, then read-only.

#include <QList>
#include <QString>

namespace quenda::server {

struct AllowedStatement {
    QString text;
    QString companyParam;  // must equal the caller's company
    QString runParam;      // must be a run of the caller's user and company
    QString userParam;     // must be the caller's user (trimmed, any letter case)
};

class StatementAllowList {
public:
    void add(AllowedStatement statement);
    const AllowedStatement* find(const QString& sql) const;

    // The statements the process library sends: the clean-up of a run's error log, log header
    // and process register.
    static StatementAllowList standard();

private:
    QList<std::pair<QString, AllowedStatement>> entries_;  // normalised text → entry
};

}  // namespace quenda::server
