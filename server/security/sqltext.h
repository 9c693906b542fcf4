#pragma once
// Reading SQL texts without running them: a tokenizer that knows comments, string literals,
// quoted identifiers, dollar quoting and ":NAME" placeholders, and the checks the server makes
// on the command texts that clients send. Pure functions; any thread.

#include <QString>
#include <QStringList>

namespace quenda::server {

struct SqlToken {
    enum class Kind { Word, QuotedIdentifier, String, Number, Placeholder, Symbol };
    Kind kind;
    QString text;  // Word: as written; QuotedIdentifier: without quotes; Placeholder: the name
    int depth = 0;  // parenthesis depth at the token
};

// Throws ServerError (invalid argument) for an unterminated literal, identifier or comment.
QList<SqlToken> tokenizeSql(const QString& sql);

// Names of the ":NAME" placeholders in order of first appearance, each once (upper case kept as
// written). "::" casts are not placeholders.
QStringList placeholderNames(const QString& sql);

// What the server learns from a client's command text before it runs it.
struct SelectStatementInfo {
    QString text;               // the text to run (a trailing ";" removed)
    QStringList placeholders;   // as placeholderNames()
    QString mainTable;          // the one table of a single-table query, else empty
    bool hasOrderBy = false;    // an ORDER BY at the top level
    bool canAppendKeyOrder = false;  // single table, no grouping, aggregates, DISTINCT, set ops, limits
};

// Accepts exactly one SELECT statement: it must start with SELECT, hold no ";" except one at the
// end, no INTO, and name none of the protected tables. Throws ServerError (invalid argument) with
// the reason otherwise. The database's own read-only guards run as well; this check gives the
// clear message and closes what a read-only transaction alone would let through.
SelectStatementInfo checkReadOnlySelect(const QString& sql);

// The text with every ":NAME" placeholder replaced by "?", and the names in the order of the "?"s
// (a name used twice appears twice), so that binding never depends on a driver's own parsing.
struct PositionalSql {
    QString text;
    QStringList names;
};
PositionalSql toPositionalPlaceholders(const QString& sql);

// Statements of a migration script, split at ";" outside literals and comments; blank ones dropped.
QStringList splitSqlScript(const QString& script);

// Runs of white space (outside literals) become one blank, and the ends are trimmed: the form in
// which the allow-list compares statement texts.
QString normalizeSqlWhitespace(const QString& sql);

}  // namespace quenda::server
