/*
 * Breaks runs of styled text into lines measured in millimetres. layoutText feeds the runs in
 * order to one LineBreaker, which cuts them into newlines, blanks and words, fills the current
 * line and gives up its lines in finish(). The breaker's state carries over from run to run, so a
 * line can mix styles. The MetricsSet has to outlive the breaker, which keeps a reference to it.
 * linesHeightMm sums the heights of a range of finished lines.
 */
#include "platform/report/textlayout.h"

#include <QFontMetricsF>

#include <array>
#include <optional>

#include "platform/report/reportfonts.h"

namespace quenda {

namespace {

constexpr double kMmPerUnit = 1.0 / kLayoutUnitsPerMm;

// Metrics for the up to eight style combinations a text uses, made on first use.
class MetricsSet {
public:
    explicit MetricsSet(const ReportFont& font) : font_(font) {}

    const QFontMetricsF& at(bool bold, bool italic, bool underline) {
        // The flags form a bit index from 0 to 7: bold and underline without italic give 1 + 4 =
        // 5. A filled slot is not replaced, so the returned reference lasts as long as the set.
        auto& slot = metrics_[(bold ? 1 : 0) | (italic ? 2 : 0) | (underline ? 4 : 0)];
        if (!slot)
            slot.emplace(layoutFont(font_, bold, italic, underline));
        return *slot;
    }
    const QFontMetricsF& of(const TextRun& run) { return at(run.bold, run.italic, run.underline); }

private:
    ReportFont font_;
    std::array<std::optional<QFontMetricsF>, 8> metrics_;
};

class LineBreaker {
public:
    LineBreaker(MetricsSet& metrics, double widthMm, bool wrap)
        : metrics_(metrics), maxWidth_(widthMm), wrap_(wrap) {}

    void addRun(const TextRun& run) {
        const QString& text = run.text;
        qsizetype i = 0;
        while (i < text.size()) {
            if (text[i] == u'\n') {
                endLine(false);
                ++i;
                continue;
            }
            const bool blank = text[i] == u' ';
            qsizetype j = i;
            while (j < text.size() && text[j] != u'\n' && (text[j] == u' ') == blank) ++j;
            const QString piece = text.mid(i, j - i);
            if (blank)
                addBlanks(run, piece);
            else
                addWord(run, piece);
            i = j;
        }
    }

    std::vector<TextLine> finish() {
        // A text that ends in a line break ends there: no empty line after it.
        if (lineHasContent_ || !pendingBlanks_.empty())
            endLine(false);
        return std::move(lines_);
    }

private:
    struct Pending {
        TextRun style;
        QString text;
        double width;
    };

    double width(const TextRun& style, const QString& text) {
        return metrics_.of(style).horizontalAdvance(text) * kMmPerUnit;
    }

    // Blanks wait in pendingBlanks_ until a word follows or the paragraph ends, because a wrap has
    // to be able to discard them.
    void addBlanks(const TextRun& style, const QString& blanks) {
        // Blanks that open a wrapped line are dropped; a paragraph keeps its leading blanks.
        if (wrappedLine_ && !lineHasContent_)
            return;
        pendingBlanks_.push_back({style, blanks, width(style, blanks)});
    }

    void addWord(const TextRun& style, QString word) {
        double w = width(style, word);
        // Wraps only when something already stands on the line. The 1e-9 absorbs floating-point
        // error, so a text exactly as wide as the line still fits.
        if (wrap_ && lineHasContent_ && x_ + pendingWidth() + w > maxWidth_ + 1e-9)
            endLine(true);
        // Each turn places at least one character, so the loop ends even when the width is zero or
        // smaller than a character; the last character is placed whatever its width.
        while (wrap_ && x_ + pendingWidth() + w > maxWidth_ + 1e-9 && word.size() > 1) {
            // The word alone is wider than the line: put as many characters as fit.
            qsizetype fit = 1;
            while (fit < word.size() &&
                   x_ + pendingWidth() + width(style, word.left(fit + 1)) <= maxWidth_ + 1e-9)
                ++fit;
            place(style, word.left(fit), width(style, word.left(fit)));
            word = word.mid(fit);
            w = width(style, word);
            endLine(true);
        }
        place(style, word, w);
    }

    double pendingWidth() const {
        double sum = 0;
        for (const auto& blank : pendingBlanks_) sum += blank.width;
        return sum;
    }

    void place(const TextRun& style, const QString& text, double w) {
        for (const auto& blank : pendingBlanks_) append(blank.style, blank.text, blank.width);
        pendingBlanks_.clear();
        append(style, text, w);
        lineHasContent_ = true;
        // Set only after a word, so blanks that endLine appends later do not count in the width.
        line_.widthMm = x_;
        noteMetrics(style);
    }

    void append(const TextRun& style, const QString& text, double w) {
        auto& segments = line_.segments;
        if (!segments.empty() && segments.back().bold == style.bold &&
            segments.back().italic == style.italic && segments.back().underline == style.underline)
            segments.back().text += text;
        else
            segments.push_back({text, style.bold, style.italic, style.underline, x_});
        x_ += w;
        noteMetrics(style);
    }

    void noteMetrics(const TextRun& style) {
        const auto& fm = metrics_.of(style);
        line_.ascentMm = std::max(line_.ascentMm, fm.ascent() * kMmPerUnit);
        line_.heightMm = std::max(line_.heightMm, fm.lineSpacing() * kMmPerUnit);
    }

    // A wrap drops the waiting blanks and, through wrappedLine_, makes addBlanks drop those that
    // open the next line; the end of a paragraph does neither.
    void endLine(bool wrapped) {
        if (!wrapped) {
            // Blanks at the end of a paragraph still belong to it (they may be all it has).
            for (const auto& blank : pendingBlanks_) append(blank.style, blank.text, blank.width);
        }
        pendingBlanks_.clear();
        // Nothing was measured on this line, as with the middle one of "a\n\nb", so it takes the
        // height of the plain style.
        if (line_.heightMm == 0) {
            const auto& fm = metrics_.at(false, false, false);
            line_.ascentMm = fm.ascent() * kMmPerUnit;
            line_.heightMm = fm.lineSpacing() * kMmPerUnit;
        }
        lines_.push_back(std::move(line_));
        line_ = TextLine{};
        x_ = 0;
        lineHasContent_ = false;
        wrappedLine_ = wrapped;
    }

    MetricsSet& metrics_;
    double maxWidth_;
    bool wrap_;
    std::vector<TextLine> lines_;
    TextLine line_;
    std::vector<Pending> pendingBlanks_;
    double x_ = 0;
    bool lineHasContent_ = false;
    bool wrappedLine_ = false;
};

}  // namespace

std::vector<TextLine> layoutText(const std::vector<TextRun>& runs, const ReportFont& font,
                                 double widthMm, bool wordWrap) {
    MetricsSet metrics(font);
    LineBreaker breaker(metrics, widthMm, wordWrap);
    for (const auto& run : runs) breaker.addRun(run);
    return breaker.finish();
}

double linesHeightMm(const std::vector<TextLine>& lines, int first, int count) {
    const int end = count < 0 ? static_cast<int>(lines.size())
                              : std::min(static_cast<int>(lines.size()), first + count);
    double sum = 0;
    for (int i = std::max(0, first); i < end; ++i) sum += lines[i].heightMm;
    return sum;
}

}  // namespace quenda
