/*
 * Breaks SQL text into tokens and answers questions about it without a database: which
 * placeholders it holds, whether it is one read-only SELECT, where a script splits. The one lexer,
 * scan(), hands each token with its start and end offsets to a callback; tokenizeSql() keeps the
 * tokens, while the rewriting functions use the offsets to copy stretches of the source. Literals,
 * quoted names and comments are thus recognised in one place, and a semicolon or colon inside them
 * does not reach a caller as a symbol.
 */
#include "server/security/sqltext.h"

#include <QSet>

#include "server/common/servererror.h"
#include "server/database/sqlitehooks.h"

namespace quenda::server {
namespace {

bool isIdentStart(QChar c) { return c.isLetter() || c == u'_'; }
bool isIdentPart(QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'$'; }

[[noreturn]] void unterminated(const char* what) {
    throw ServerError::invalid(QStringLiteral("Texto SQL mal formado: %1 sin terminar").arg(QLatin1String(what)));
}

// Calls `emit` for each token; `onGap` for the text between tokens (white space and comments).
template <typename Emit>
void scan(const QString& sql, Emit&& sink) {
    // The offsets given to `sink` are half-open and cover quotes, colon and prefix, which the
    // token's text leaves out. White space and comments cause no call, so a caller sees them only
    // as a gap between one end and the next start. The order of the branches matters: longer or
    // prefixed forms are tested before the single character that begins them.
    const qsizetype n = sql.size();
    qsizetype i = 0;
    int depth = 0;
    while (i < n) {
        const QChar c = sql[i];
        if (c.isSpace()) {
            ++i;
            continue;
        }
        if (c == u'-' && i + 1 < n && sql[i + 1] == u'-') {
            while (i < n && sql[i] != u'\n') ++i;
            continue;
        }
        if (c == u'/' && i + 1 < n && sql[i + 1] == u'*') {
            int nest = 1;
            i += 2;
            while (i < n && nest > 0) {
                if (sql[i] == u'/' && i + 1 < n && sql[i + 1] == u'*') {
                    ++nest;
                    i += 2;
                } else if (sql[i] == u'*' && i + 1 < n && sql[i + 1] == u'/') {
                    --nest;
                    i += 2;
                } else {
                    ++i;
                }
            }
            if (nest > 0) unterminated("comentario");
            continue;
        }
        const qsizetype start = i;
        // Must come before the identifier branch, which would otherwise take the E of E'...' as a
        // word and leave a plain literal behind it.
        if (c == u'\'' || ((c == u'E' || c == u'e') && i + 1 < n && sql[i + 1] == u'\'')) {
            const bool escapes = c != u'\'';
            i += escapes ? 2 : 1;
            QString value;
            bool closed = false;
            while (i < n) {
                // An escaped quote must not close the literal, so the backslash and its follower
                // are consumed together: E'a\'b' gives a'b.
                if (escapes && sql[i] == u'\\' && i + 1 < n) {
                    value += sql[i + 1];
                    i += 2;
                } else if (sql[i] == u'\'') {
                    // A doubled quote is one quote of the value: 'it''s' gives it's.
                    if (i + 1 < n && sql[i + 1] == u'\'') {
                        value += u'\'';
                        i += 2;
                    } else {
                        ++i;
                        closed = true;
                        break;
                    }
                } else {
                    value += sql[i++];
                }
            }
            if (!closed) unterminated("literal de texto");
            sink(SqlToken{SqlToken::Kind::String, value, depth}, start, i);
            continue;
        }
        if (c == u'"' || c == u'[' || c == u'`') {
            const QChar close = c == u'[' ? u']' : c;
            ++i;
            QString value;
            bool closed = false;
            while (i < n) {
                if (sql[i] == close) {
                    if (close == u'"' && i + 1 < n && sql[i + 1] == u'"') {
                        value += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                value += sql[i++];
            }
            if (!closed) unterminated("identificador entre comillas");
            sink(SqlToken{SqlToken::Kind::QuotedIdentifier, value, depth}, start, i);
            continue;
        }
        if (c == u'$') {
            // PostgreSQL dollar quoting: $tag$ … $tag$
            qsizetype j = i + 1;
            while (j < n && isIdentPart(sql[j]) && sql[j] != u'$') ++j;
            // The tag may be empty ($$) but cannot begin with a digit, so "$1$" opens no literal
            // and its "$" falls through to the symbol branch.
            if (j < n && sql[j] == u'$' && (j == i + 1 || isIdentStart(sql[i + 1]))) {
                // The tag keeps both dollars, since the same text must close the literal. For "$f$
                // x $f$", j is 2, the search starts at 3 and finds 6, and the value is the 3
                // characters between.
                const QString tag = sql.mid(i, j - i + 1);
                const qsizetype end = sql.indexOf(tag, j + 1);
                if (end < 0) unterminated("literal entre dólares");
                sink(SqlToken{SqlToken::Kind::String, sql.mid(j + 1, end - j - 1), depth}, start,
                     end + tag.size());
                i = end + tag.size();
                continue;
            }
        }
        // Must be tested before placeholders: in "a::int" the second colon, read alone, would
        // start a placeholder named "int".
        if (c == u':' && i + 1 < n && sql[i + 1] == u':') {
            sink(SqlToken{SqlToken::Kind::Symbol, QStringLiteral("::"), depth}, start, i + 2);
            i += 2;
            continue;
        }
        if (c == u':' && i + 1 < n && isIdentStart(sql[i + 1])) {
            qsizetype j = i + 1;
            while (j < n && isIdentPart(sql[j])) ++j;
            sink(SqlToken{SqlToken::Kind::Placeholder, sql.mid(i + 1, j - i - 1), depth}, start, j);
            i = j;
            continue;
        }
        if (isIdentStart(c)) {
            qsizetype j = i + 1;
            while (j < n && isIdentPart(sql[j])) ++j;
            sink(SqlToken{SqlToken::Kind::Word, sql.mid(i, j - i), depth}, start, j);
            i = j;
            continue;
        }
        // Takes letters too, so 1e5 and 0x1F are one token. A dot not followed by a digit is a
        // symbol, which is how "t.col" arrives as three tokens.
        if (c.isDigit() || (c == u'.' && i + 1 < n && sql[i + 1].isDigit())) {
            qsizetype j = i + 1;
            while (j < n && (sql[j].isLetterOrNumber() || sql[j] == u'.')) ++j;
            sink(SqlToken{SqlToken::Kind::Number, sql.mid(i, j - i), depth}, start, j);
            i = j;
            continue;
        }
        if (c == u'(') {
            sink(SqlToken{SqlToken::Kind::Symbol, QStringLiteral("("), depth}, start, i + 1);
            ++depth;
            ++i;
            continue;
        }
        if (c == u')') {
            // Lowered before the call, so both parentheses of a pair carry the outer depth: in
            // "f(a)" only "a" has depth 1. The floor of 0 keeps a stray ")" from making later
            // tokens look nested below the top level.
            depth = std::max(0, depth - 1);
            sink(SqlToken{SqlToken::Kind::Symbol, QStringLiteral(")"), depth}, start, i + 1);
            ++i;
            continue;
        }
        sink(SqlToken{SqlToken::Kind::Symbol, QString(c), depth}, start, i + 1);
        ++i;
    }
}

// Quoted identifiers do not match, so a column written "FROM" in quotes is not taken for the
// keyword.
bool isWord(const SqlToken& t, const char* upper) {
    return t.kind == SqlToken::Kind::Word && t.text.compare(QLatin1String(upper), Qt::CaseInsensitive) == 0;
}

const QSet<QString>& aggregateNames() {
    static const QSet<QString> names{QStringLiteral("COUNT"), QStringLiteral("SUM"), QStringLiteral("MIN"),
                                     QStringLiteral("MAX"), QStringLiteral("AVG"), QStringLiteral("TOTAL"),
                                     QStringLiteral("GROUP_CONCAT"), QStringLiteral("STRING_AGG"),
                                     QStringLiteral("ARRAY_AGG"), QStringLiteral("BOOL_AND"),
                                     QStringLiteral("BOOL_OR"), QStringLiteral("EVERY")};
    return names;
}

}  // namespace

QList<SqlToken> tokenizeSql(const QString& sql) {
    QList<SqlToken> tokens;
    scan(sql, [&](SqlToken t, qsizetype, qsizetype) { tokens.push_back(std::move(t)); });
    return tokens;
}

QStringList placeholderNames(const QString& sql) {
    QStringList names;
    QSet<QString> seen;
    for (const SqlToken& t : tokenizeSql(sql)) {
        if (t.kind != SqlToken::Kind::Placeholder) continue;
        // Names are compared without case but returned as first written: ":Id" followed by ":ID"
        // gives just "Id".
        const QString key = t.text.toUpper();
        if (seen.contains(key)) continue;
        seen.insert(key);
        names.push_back(t.text);
    }
    return names;
}

// Works in two steps: the scan collects the tokens and enforces a single statement, then loops
// over them reject forbidden names and gather the facts for SelectStatementInfo.
SelectStatementInfo checkReadOnlySelect(const QString& sql) {
    QList<SqlToken> tokens;
    qsizetype semicolonEnd = -1;
    bool afterSemicolon = false;
    scan(sql, [&](SqlToken t, qsizetype, qsizetype end) {
        // Tested before the semicolon itself, so a second ";" is refused as well, while white
        // space and comments after the first one pass because they yield no token.
        if (afterSemicolon)
            throw ServerError::invalid(QStringLiteral("Solo se permite una sentencia SELECT por consulta"));
        if (t.kind == SqlToken::Kind::Symbol && t.text == u";") {
            afterSemicolon = true;
            semicolonEnd = end;
            return;
        }
        tokens.push_back(std::move(t));
    });
    if (tokens.isEmpty())
        throw ServerError::invalid(QStringLiteral("La consulta está vacía"));
    if (!isWord(tokens.front(), "SELECT"))
        throw ServerError::invalid(QStringLiteral("Solo se permiten consultas SELECT de lectura"));

    SelectStatementInfo info;
    // semicolonEnd is the offset just past the ";", hence the -1: in "SELECT 1; " it is 9, and
    // left(8) keeps "SELECT 1". Comments after the semicolon go too.
    info.text = semicolonEnd < 0 ? sql : sql.left(semicolonEnd - 1);
    bool grouped = false, aggregated = false, distinct = false, setOp = false, limited = false,
         joined = false;
    int fromIndex = -1;
    QSet<QString> seen;
    for (int i = 0; i < tokens.size(); ++i) {
        const SqlToken& t = tokens[i];
        if (t.kind == SqlToken::Kind::Placeholder) {
            if (!seen.contains(t.text.toUpper())) {
                seen.insert(t.text.toUpper());
                info.placeholders.push_back(t.text);
            }
            continue;
        }
        if (t.kind == SqlToken::Kind::Word || t.kind == SqlToken::Kind::QuotedIdentifier) {
            const QString upper = t.text.toUpper();
            // Stands before the depth test below so that subqueries are covered, and looks at
            // quoted names as well. The match is on the name alone: a column or alias spelled like
            // a protected table is also denied.
            if (protectedTables().contains(upper))
                throw ServerError::denied(QStringLiteral("La consulta no puede leer la tabla %1").arg(upper));
        }
        if (t.kind != SqlToken::Kind::Word) {
            if (t.depth == 0 && t.kind == SqlToken::Kind::Symbol && t.text == u"," && fromIndex >= 0)
                joined = true;
            continue;
        }
        if (isWord(t, "INTO"))
            throw ServerError::invalid(QStringLiteral("La consulta no puede escribir datos (INTO)"));
        // The clauses below count only at the top level: the ORDER BY in "OVER (ORDER BY x)" or
        // the FROM of a subquery says nothing about the outer statement.
        if (t.depth != 0) continue;
        if (isWord(t, "FROM") && fromIndex < 0) fromIndex = i;
        else if (isWord(t, "JOIN")) joined = true;
        else if (isWord(t, "WHERE") || isWord(t, "GROUP") || isWord(t, "HAVING") || isWord(t, "ORDER") ||
                 isWord(t, "WINDOW")) {
            if (isWord(t, "GROUP") || isWord(t, "HAVING")) grouped = true;
            if (isWord(t, "ORDER") && i + 1 < tokens.size() && isWord(tokens[i + 1], "BY")) info.hasOrderBy = true;
            if (fromIndex >= 0 && !joined) {
                // a comma after WHERE is not a join; stop looking for one
            }
        } else if (isWord(t, "DISTINCT")) distinct = true;
        else if (isWord(t, "UNION") || isWord(t, "INTERSECT") || isWord(t, "EXCEPT")) setOp = true;
        else if (isWord(t, "LIMIT") || isWord(t, "OFFSET") || isWord(t, "FETCH")) limited = true;
        // The "(" is required so that a plain column called total or count is not taken for an
        // aggregate.
        if (fromIndex < 0 && aggregateNames().contains(t.text.toUpper()) && i + 1 < tokens.size() &&
            tokens[i + 1].kind == SqlToken::Kind::Symbol && tokens[i + 1].text == u"(")
            aggregated = true;
    }
    // Only a comma between FROM and the next clause keyword is a join.
    if (fromIndex >= 0) {
        // Discards the first loop's value, which also counted later commas: in "SELECT a FROM t
        // ORDER BY a, b" the comma had set it, but this loop stops at ORDER and the main table is
        // T.
        joined = false;
        for (int i = fromIndex + 1; i < tokens.size(); ++i) {
            const SqlToken& t = tokens[i];
            if (t.depth != 0) continue;
            if (t.kind == SqlToken::Kind::Word &&
                (isWord(t, "WHERE") || isWord(t, "GROUP") || isWord(t, "HAVING") || isWord(t, "ORDER") ||
                 isWord(t, "LIMIT") || isWord(t, "UNION") || isWord(t, "WINDOW")))
                break;
            // A "(" here means a derived table or a table function, which has no single main table
            // either.
            if ((t.kind == SqlToken::Kind::Symbol && (t.text == u"," || t.text == u"(")) || isWord(t, "JOIN"))
                joined = true;
        }
        if (fromIndex + 1 < tokens.size()) {
            const SqlToken& table = tokens[fromIndex + 1];
            if (table.kind == SqlToken::Kind::Word || table.kind == SqlToken::Kind::QuotedIdentifier) {
                // A name with a schema, such as "main.t", leaves mainTable empty, and with it
                // canAppendKeyOrder false.
                bool qualified = fromIndex + 2 < tokens.size() && tokens[fromIndex + 2].text == u".";
                if (!qualified && !joined) info.mainTable = table.text.toUpper();
            }
        }
    }
    // An ORDER BY cannot be added behind an existing one or behind a LIMIT, and grouped, DISTINCT
    // or combined rows may no longer offer the table's key to sort by.
    info.canAppendKeyOrder = !info.mainTable.isEmpty() && !info.hasOrderBy && !grouped && !aggregated &&
                             !distinct && !setOp && !limited;
    return info;
}

PositionalSql toPositionalPlaceholders(const QString& sql) {
    PositionalSql out;
    qsizetype last = 0;
    scan(sql, [&](const SqlToken& t, qsizetype start, qsizetype end) {
        if (t.kind != SqlToken::Kind::Placeholder) return;
        // Copies the source from the previous placeholder up to this one unchanged, comments
        // included: "a = :X OR b = :X" becomes "a = ? OR b = ?" with the names X, X.
        out.text += QStringView(sql).mid(last, start - last);
        out.text += u'?';
        out.names.push_back(t.text);
        last = end;
    });
    out.text += QStringView(sql).mid(last);
    return out;
}

QStringList splitSqlScript(const QString& script) {
    QStringList statements;
    qsizetype from = 0;
    scan(script, [&](const SqlToken& t, qsizetype start, qsizetype end) {
        if (t.kind == SqlToken::Kind::Symbol && t.text == u";") {
            // A comment ahead of a statement stays in that statement's text, since the piece runs
            // from the last semicolon to this one.
            const QString s = script.mid(from, start - from).trimmed();
            if (!s.isEmpty()) statements.push_back(s);
            from = end;
        }
    });
    const QString rest = script.mid(from).trimmed();
    // A tail made only of comments is no statement.
    if (!rest.isEmpty() && !tokenizeSql(rest).isEmpty()) statements.push_back(rest);
    return statements;
}

QString normalizeSqlWhitespace(const QString& sql) {
    QString out;
    qsizetype last = 0;
    bool pendingBlank = false;
    scan(sql, [&](const SqlToken&, qsizetype start, qsizetype end) {
        if (start > last && !out.isEmpty()) pendingBlank = true;
        if (pendingBlank) out += u' ';
        pendingBlank = false;
        out += QStringView(sql).mid(start, end - start);
        last = end;
    });
    return out;
}

}  // namespace quenda::server
