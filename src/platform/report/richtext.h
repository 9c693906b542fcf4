#pragma once
// The small markup that report texts may carry: <b>…</b>, <i>…</i>, <u>…</u> and <br>, tag names
// in either case. Any other "<" is text. Pure functions, safe on any thread.

#include <QString>

#include <vector>

namespace quenda {

struct TextRun {
    QString text;  // may hold "\n" line breaks
    bool bold = false;
    bool italic = false;
    bool underline = false;
    friend bool operator==(const TextRun&, const TextRun&) = default;
};

// Splits `markup` into runs of one style each. Line breaks "\r\n", "\r" and <br> become "\n";
// tabs become blanks. Unbalanced closing tags are ignored.
std::vector<TextRun> parseMarkup(const QString& markup);
// The runs' text without styles.
QString plainText(const std::vector<TextRun>& runs);
// One run of the whole text, taken literally (texts that do not allow tags).
std::vector<TextRun> literalRuns(const QString& text);

}  // namespace quenda
