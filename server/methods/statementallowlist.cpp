/*
 * Decides whether a SQL text sent by a client may run, by looking it up in a fixed list. Adding
 * and finding put texts through the same white space normalisation, so layout alone does not
 * prevent a match. A hit yields the whole entry, whose parameter names tell the caller which
 * values to check before running it.
 */
#include "server/methods/statementallowlist.h"

#include "server/security/sqltext.h"

namespace quenda::server {

void StatementAllowList::add(AllowedStatement statement) {
    // Braced initialisers are evaluated left to right, so the key is computed before the
    // statement's text is moved away.
    entries_.push_back({normalizeSqlWhitespace(statement.text), std::move(statement)});
}

// The pointer leads into entries_, so a later add() may invalidate it.
const AllowedStatement* StatementAllowList::find(const QString& sql) const {
    QString normalized;
    try {
        normalized = normalizeSqlWhitespace(sql);
    } catch (...) {
        // A text that cannot be normalised counts as not listed, so the caller has one kind of
        // refusal to handle.
        return nullptr;
    }
    for (const auto& [text, entry] : entries_)
        if (text == normalized) return &entry;
    return nullptr;
}

StatementAllowList StatementAllowList::standard() {
    StatementAllowList list;
    const QString company = QStringLiteral("PSM_COD_EMPR"), user = QStringLiteral("PST_COD_USUA");
    list.add({QStringLiteral(" DELETE FROM GN_DLOGE  WHERE (COD_EMPR = :PSM_COD_EMPR)    AND (RMT_LOGP = :PIN_RMT_LOGP)    "
                             "AND (UPPER(RTRIM(COD_USUA)) = UPPER(RTRIM(:PST_COD_USUA)))    AND "
                             "(UPPER(RTRIM(COD_PROG)) = UPPER(RTRIM(:PST_COD_PROG))) "),
              company, QStringLiteral("PIN_RMT_LOGP"), user});
    list.add({QStringLiteral(" DELETE FROM GN_LOGPR  WHERE (COD_EMPR = :PSM_COD_EMPR)    AND (RMT_LOGP = :PIN_RMT_LOGP)    "
                             "AND (UPPER(RTRIM(COD_USUA)) = UPPER(RTRIM(:PST_COD_USUA)))    AND "
                             "(UPPER(RTRIM(COD_PROG)) = UPPER(RTRIM(:PST_COD_PROG))) "),
              company, QStringLiteral("PIN_RMT_LOGP"), user});
    list.add({QStringLiteral(" DELETE FROM GN_RGPRO  WHERE (COD_EMPR = :PSM_COD_EMPR) AND        (RMT_IPRO = :PIN_RMT_IPRO) AND "
                             "       (UPPER (COD_USUA) = UPPER (:PST_COD_USUA)) AND        "
                             "(UPPER (COD_PROG) = UPPER (:PST_COD_PROG)) "),
              company, QStringLiteral("PIN_RMT_IPRO"), user});
    return list;
}

}  // namespace quenda::server
