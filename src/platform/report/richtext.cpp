/*
 * Splits text with simple tags into runs of one style. parseMarkup() normalises line breaks,
 * gathers characters in a pending buffer and, at a tag it knows, hands them to RunBuilder before
 * the style changes. literalRuns() ignores tags but normalises the same way, so both give the same
 * line breaks.
 */
#include "platform/report/richtext.h"

namespace quenda {

namespace {

QString normalisedBreaks(QString text) {
    // The pair goes first; otherwise "\r\n" would become two breaks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    text.replace(u'\t', u' ');
    return text;
}

struct RunBuilder {
    std::vector<TextRun> runs;
    int bold = 0, italic = 0, underline = 0;  // nesting depth of each open tag

    void add(const QString& text) {
        if (text.isEmpty())
            return;
        const bool b = bold > 0, i = italic > 0, u = underline > 0;
        // Neighbours of equal style are joined, so an empty bold pair between a and b still gives
        // the single run "ab".
        if (!runs.empty() && runs.back().bold == b && runs.back().italic == i &&
            runs.back().underline == u)
            runs.back().text += text;
        else
            runs.push_back({text, b, i, u});
    }
};

}  // namespace

std::vector<TextRun> parseMarkup(const QString& markup) {
    const QString text = normalisedBreaks(markup);
    RunBuilder builder;
    QString pending;
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i] == u'<') {
            const auto close = text.indexOf(u'>', i);
            if (close > i) {
                const QString tag = text.mid(i + 1, close - i - 1).trimmed().toLower();
                int* depth = nullptr;
                bool opening = true;
                QString name = tag;
                if (name.startsWith(u'/')) {
                    opening = false;
                    name = name.mid(1).trimmed();
                }
                if (name == u"b")
                    depth = &builder.bold;
                else if (name == u"i")
                    depth = &builder.italic;
                else if (name == u"u")
                    depth = &builder.underline;
                if (depth || name == u"br" || name == u"br/") {
                    // The text gathered so far belongs to the old style, so it is added before a
                    // depth changes.
                    builder.add(pending);
                    pending.clear();
                    if (!depth)
                        builder.add(QStringLiteral("\n"));
                    else if (opening)
                        ++*depth;
                    else if (*depth > 0)
                        --*depth;
                    i = close + 1;
                    continue;
                }
            }
        }
        // An unknown tag gives up just its "<" as text and the scan moves on one character, so a
        // real tag inside the rejected stretch is still found.
        pending += text[i];
        ++i;
    }
    builder.add(pending);
    return builder.runs;
}

QString plainText(const std::vector<TextRun>& runs) {
    QString out;
    for (const auto& run : runs) out += run.text;
    return out;
}

std::vector<TextRun> literalRuns(const QString& text) {
    const QString normalised = normalisedBreaks(text);
    // Empty text gives no runs, as in parseMarkup().
    if (normalised.isEmpty())
        return {};
    return {TextRun{normalised}};
}

}  // namespace quenda
