#pragma once
// SqlStatement: one statement with ":NAME" parameters on a QtSql connection, the values always
// bound (never spliced into the text), dates bound in the text form that the application server
// stores ("yyyy-MM-dd HH:mm:ss.zzz"), so that rows written here and by the server read alike.
// Column values come back as Variants (integers, floats, texts; a null as Null).
// Threading: the thread that owns the connection.

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

#include "platform/variant/variant.h"

namespace quenda {

class SqlStatement {
public:
    SqlStatement(const QSqlDatabase& db, const QString& sql);
    SqlStatement(const QSqlDatabase& db, const QStringList& lines)
        : SqlStatement(db, lines.join(u'\n')) {}

    // Sets the value of every occurrence of :NAME (names compared without regard to case).
    SqlStatement& bind(const QString& name, const Variant& value);
    // Runs the statement; throws Exception with the database's message when it fails.
    SqlStatement& exec();
    bool next() { return query_.next(); }
    Variant value(int column) const;
    int rowsAffected() const { return query_.numRowsAffected(); }

    // Runs a statement without parameters (transaction control, session set-up).
    static void execDirect(const QSqlDatabase& db, const QString& sql);

private:
    QSqlDatabase db_;
    QString positional_;
    QStringList names_;  // one per "?", in order
    std::vector<Variant> values_;
    QSqlQuery query_;
};

}  // namespace quenda
