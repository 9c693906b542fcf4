/*
 * Turns a text with bracketed expressions into its printed form. expandTemplate() makes one
 * left-to-right pass, gives the inside of a bracket pair to parse() and appends what the caller's
 * resolver answers. Values are looked up by the resolver, not here.
 */
#include "platform/report/reportexpression.h"

namespace quenda {

namespace {

QString unquoted(QString text) {
    text = text.trimmed();
    if (text.size() >= 2 && text.front() == u'"' && text.back() == u'"')
        return text.mid(1, text.size() - 2);
    return text;
}

// The "]" that closes the expression opened at `open`, skipping quoted names; -1 when none.
qsizetype closingBracket(const QString& text, qsizetype open) {
    // A quote that is never closed hides the "]" characters after it, and the result is then -1.
    bool quoted = false;
    for (qsizetype i = open + 1; i < text.size(); ++i) {
        if (text[i] == u'"')
            quoted = !quoted;
        else if (text[i] == u']' && !quoted)
            return i;
    }
    return -1;
}

}  // namespace

ReportExpression ReportExpression::parse(const QString& text) {
    const QString trimmed = text.trimmed();
    const QString upper = trimmed.toUpper();
    // Keywords are tested before names, so [DATE] is the moment, while ["DATE"] still has its
    // quotes here and ends as the variable DATE.
    if (upper == u"PAGE#")
        return {Kind::PageNumber, {}, trimmed};
    if (upper == u"DATE")
        return {Kind::Date, {}, trimmed};
    if (upper == u"TIME")
        return {Kind::Time, {}, trimmed};
    if (upper == u"LINE" || upper == u"LINE#")
        return {Kind::Line, {}, trimmed};
    // The first dot splits, so Qry."A.B" gives source Qry and name A.B.
    const auto dot = trimmed.indexOf(u'.');
    if (dot > 0 && !trimmed.startsWith(u'"'))
        return {Kind::Field, unquoted(trimmed.left(dot)), unquoted(trimmed.mid(dot + 1))};
    return {Kind::Variable, {}, unquoted(trimmed)};
}

QString expandTemplate(const QString& text,
                       const std::function<QString(const ReportExpression&)>& resolve) {
    QString out;
    qsizetype i = 0;
    while (i < text.size()) {
        const auto open = text.indexOf(u'[', i);
        if (open < 0) {
            out += QStringView(text).mid(i);
            break;
        }
        const auto close = closingBracket(text, open);
        // For an unclosed or empty pair the "[" goes out as text and the scan resumes right behind
        // it.
        if (close < 0 || close == open + 1) {
            out += QStringView(text).mid(i, open + 1 - i);
            i = open + 1;
            continue;
        }
        out += QStringView(text).mid(i, open - i);
        out += resolve(ReportExpression::parse(text.mid(open + 1, close - open - 1)));
        i = close + 1;
    }
    return out;
}

}  // namespace quenda
