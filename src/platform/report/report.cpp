/*
 * Turns a report's bands into pages of positioned objects. Report holds the definition, and each
 * prepare() runs one ReportLayout over it, which walks the bands in order, reads the data rows and
 * fills out_. A band is first evaluated into an Instance, with its texts resolved and its height
 * known, then flow() finds room for it, and place() writes it to the last page. The layout shares
 * the cursor y_, the limit bottom_ and the flag pageHasContent_, so startPage() must have run
 * before anything is placed. Rows are evaluated while their source stands on them, because an
 * Instance keeps no link to the data.
 */
#include "platform/report/report.h"

#include <QImage>

#include <algorithm>

#include "platform/format/textformat.h"
#include "platform/report/reportdatasource.h"
#include "platform/report/reporterror.h"
#include "platform/report/reportexpression.h"
#include "platform/report/textlayout.h"

namespace quenda {

namespace {

// Tolerance for comparing heights, so that a band that exactly fills the page is not pushed to the
// next one by the rounding of summed doubles.
constexpr double kEpsilon = 0.01;  // mm

// Empty, null and binary values give no text. The display format applies to dates and numbers
// only; other types ignore it and use their plain text.
QString valueText(const Variant& value, const QString& displayFormat) {
    switch (value.type()) {
        case VarType::Empty:
        case VarType::Null:
        case VarType::Binary:
            return {};
        case VarType::Array:
            return value.describe();
        default:
            break;
    }
    if (!displayFormat.isEmpty()) {
        if (value.type() == VarType::Date)
            return formatDateTime(displayFormat, value.toDate());
        if (value.isNumeric())
            return formatFloat(displayFormat, value.toDouble());
    }
    return value.toString();
}

std::vector<TextRun> runsOf(const TextStyle& style, const QString& markup) {
    return style.allowTags ? parseMarkup(markup) : literalRuns(markup);
}

}  // namespace

// Lays one report out on pages. Lives for one prepare().
class ReportLayout {
public:
    explicit ReportLayout(Report& report) : report_(report) {
        // The moment is taken once, so every date and time expression of the report agrees even
        // when the layout runs past midnight. A fixed date and time, when set, replaces the clock.
        moment_ = report.fixedDateTime_.value_or(now());
        printable_ = report.page_.printableRect();
    }

    PreparedReport run() {
        out_.name = report_.name_;
        // Opened before any band is looked at, so a report without data still gives one page with
        // its page headers and footers.
        startPage();
        std::vector<const ReportBand*> headers;
        for (const auto& band : report_.bands_) {
            if (band.kind == BandKind::Header) {
                // Headers wait here until the next master band, which prints them with its first
                // row; the list is then cleared so that they do not go with a later master band as
                // well.
                headers.push_back(&band);
            } else if (band.kind == BandKind::MasterData) {
                printMaster(band, headers);
                headers.clear();
            }
        }
        endPage();
        // out_ is a member, so without the move the return would copy all the pages. The layout
        // cannot be used again afterwards.
        return std::move(out_);
    }

private:
    // One object of a band being printed; its rect is relative to the band.
    struct Item {
        PreparedObject object;
        StretchMode stretch = StretchMode::None;
        std::vector<TextLine> lines;  // texts that grow: all the text's lines
        bool grows = false;

        // Number of lines this fragment shows; a negative lineCount means all from firstLine on.
        // With 10 lines and firstLine 4 it is 6, or 3 when lineCount is 3.
        int shownCount() const {
            const int rest = static_cast<int>(lines.size()) - object.firstLine;
            return object.lineCount < 0 ? rest : std::min(rest, object.lineCount);
        }
    };

    // One printing of a band (or the part of one printing that goes on one page).
    struct Instance {
        const ReportBand* band = nullptr;
        std::vector<Item> items;
        double height = 0;
        int line = 0;
        QColor background;
        bool continued = false;
        bool continuation = false;
        // Height of the whole row as evaluated. Splitting copies it unchanged, so each part still
        // knows the height of the row it came from.
        double rowHeight = 0;
    };

    // Gives the text of one template expression from the layout's state at the time of the call,
    // so pageNumber_, line_ and the row of the source must be right before a band is evaluated.
    QString resolve(const ReportExpression& expression, const QString& displayFormat) {
        switch (expression.kind) {
            case ReportExpression::Kind::PageNumber:
                return QString::number(pageNumber_);
            case ReportExpression::Kind::Date:
                return dateToStr(moment_);
            case ReportExpression::Kind::Time:
                return timeToStr(moment_);
            case ReportExpression::Kind::Line:
                return QString::number(line_);
            case ReportExpression::Kind::Field:
                return valueText(fieldValue(expression.source, expression.name), displayFormat);
            case ReportExpression::Kind::Variable:
                return valueText(variableValue(expression.name), displayFormat);
        }
        return {};
    }

    ReportDataSource& source(const QString& name) const {
        auto* found = report_.dataSource(name);
        if (!found)
            throw ReportError(
                QStringLiteral("El reporte no tiene el conjunto de datos \"%1\".").arg(name));
        return *found;
    }

    // A field the source does not know stops the whole prepare() with an error; a field that
    // exists but holds null is returned and prints as nothing.
    Variant fieldValue(const QString& sourceName, const QString& field) const {
        auto value = source(sourceName).value(field);
        if (!value)
            throw ReportError(
                QStringLiteral("El conjunto de datos \"%1\" no tiene el campo \"%2\".")
                    .arg(sourceName, field));
        return *value;
    }

    // The report's handler is asked first and overrides the declared value. Only when it leaves
    // the value empty is the declaration searched, so a variable answered by the handler need not
    // be declared.
    Variant variableValue(const QString& name) const {
        Variant value;
        if (report_.valueHandler_)
            report_.valueHandler_(name, value);
        if (!value.isEmpty())
            return value;
        const auto& variables = report_.variables_;
        const auto declared = std::find_if(variables.begin(), variables.end(), [&](const auto& v) {
            return v.name.compare(name, Qt::CaseInsensitive) == 0;
        });
        if (declared == variables.end())
            throw ReportError(
                QStringLiteral("La variable \"%1\" no está declarada en el reporte.").arg(name));
        return declared->value;
    }

    // Resolves the text and, for ActualHeight only, lays out its lines to find the height it
    // needs. Other stretch modes leave lines empty, and split() then treats the text as one block.
    Item textItem(const ReportText& text) {
        Item item;
        item.stretch = text.stretch;
        auto& object = item.object;
        object.kind = PreparedObject::Kind::Text;
        object.rectMm = text.geometry;
        object.style = text.style;
        object.markup = expandTemplate(text.text, [&](const ReportExpression& expression) {
            return resolve(expression, text.displayFormat);
        });
        if (text.stretch == StretchMode::ActualHeight) {
            const auto& style = text.style;
            item.grows = true;
            item.lines = layoutText(runsOf(style, object.markup), style.font,
                                    text.geometry.width() - 2 * style.paddingMm, style.wordWrap);
            // The text grows but never shrinks below its design height: with paddings of 1 and 1
            // and three lines of 4 mm it needs 14, so a 5 mm text becomes 14 high and a 20 mm one
            // stays 20.
            const double needed =
                style.paddingTopMm + linesHeightMm(item.lines) + style.paddingBottomMm;
            object.rectMm.setHeight(std::max(text.geometry.height(), needed));
        }
        return item;
    }

    Item pictureItem(const ReportPicture& picture) {
        Item item;
        // Pictures can follow the height of the band but do not grow by themselves, so
        // ActualHeight counts as None here.
        item.stretch =
            picture.stretch == StretchMode::MaxHeight ? StretchMode::MaxHeight : StretchMode::None;
        auto& object = item.object;
        object.kind = PreparedObject::Kind::Picture;
        object.rectMm = picture.geometry;
        object.keepAspectRatio = picture.keepAspectRatio;
        object.center = picture.center;
        object.frames = picture.frames;
        object.frameWidthMm = picture.frameWidthMm;
        if (picture.field.isEmpty()) {
            object.picture = picture.image;
        } else {
            const Variant value = fieldValue(picture.dataSource, picture.field);
            // Any other type leaves the picture null, and so does binary data that QImage cannot
            // decode; the object keeps its place and frames.
            if (value.type() == VarType::Binary)
                object.picture = QImage::fromData(value.toBinary());
        }
        return item;
    }

    // The band's height from its items; items as high as the band follow it.
    static void settleHeight(Instance& instance, double minimum) {
        // Two passes, because items with MaxHeight depend on the result and must not take part in
        // it. With a minimum of 6 and a text ending at 14 the band is 14 high, and a MaxHeight
        // cell with its top at 1 becomes 13 high.
        double height = minimum;
        for (const auto& item : instance.items)
            if (item.stretch != StretchMode::MaxHeight)
                height = std::max(height, item.object.rectMm.bottom());
        instance.height = height;
        for (auto& item : instance.items)
            if (item.stretch == StretchMode::MaxHeight)
                item.object.rectMm.setHeight(std::max(0.0, height - item.object.rectMm.top()));
    }

    Instance evaluate(const ReportBand& band) {
        Instance instance;
        instance.band = &band;
        // Only master rows carry a line number; other bands store 0. Lines count from 1, so the
        // odd row colour falls on the first, third and fifth rows.
        instance.line = band.kind == BandKind::MasterData ? line_ : 0;
        if (band.kind == BandKind::MasterData && band.oddRowColor.isValid() && line_ % 2 != 0)
            instance.background = band.oddRowColor;
        for (const auto& item : band.items) {
            if (const auto* text = std::get_if<ReportText>(&item))
                instance.items.push_back(textItem(*text));
            else
                instance.items.push_back(pictureItem(std::get<ReportPicture>(item)));
        }
        settleHeight(instance, band.heightMm);
        instance.rowHeight = instance.height;
        return instance;
    }

    // Writes the instance at y_ without checking for room; flow() does that for rows and headers.
    // Pass false for page headers, footers and reprinted headers: a page that holds only those
    // must still count as fresh, or flow() could go on opening pages for a row that fits on none.
    void place(const Instance& instance, bool countsAsContent = true) {
        PreparedBand band;
        band.kind = instance.band->kind;
        band.rectMm = QRectF(printable_.left(), y_, printable_.width(), instance.height);
        band.background = instance.background;
        band.line = instance.line;
        band.continued = instance.continued;
        band.continuation = instance.continuation;
        band.rowHeightMm = instance.rowHeight;
        for (const auto& item : instance.items) {
            PreparedObject object = item.object;
            // Item rects are relative to the band until here; from now on they are relative to the
            // page.
            object.rectMm.translate(printable_.left(), y_);
            band.objects.push_back(std::move(object));
        }
        out_.pages.back().bands.push_back(std::move(band));
        y_ += instance.height;
        if (countsAsContent)
            pageHasContent_ = true;
    }

    void startPage() {
        // Counted before any band is evaluated, since the page headers and footers below may print
        // the number.
        ++pageNumber_;
        out_.pages.push_back(PreparedPage{report_.page_.paperMm, report_.page_.marginsMm, {}});
        y_ = printable_.top();
        footers_.clear();
        double footerHeight = 0;
        for (const auto& band : report_.bands_) {
            if (band.kind == BandKind::PageHeader) {
                place(evaluate(band), false);
            } else if (band.kind == BandKind::PageFooter) {
                // Footers are evaluated at the start of the page because their height decides how
                // much room the rows get; endPage() places these same instances, so their values
                // are those of the page's start.
                footers_.push_back(evaluate(band));
                footerHeight += footers_.back().height;
            }
        }
        // With the printable area ending at 287 and footers of 10 and 5 mm, rows must end by 272,
        // and endPage() puts the footers at 272 and 282.
        bottom_ = printable_.bottom() - footerHeight;
        for (const auto* header : reprintedHeaders_) place(evaluate(*header), false);
        pageHasContent_ = false;
    }

    void endPage() {
        // Jumps over any space left, so the footers sit at the bottom of the printable area
        // however short the content is.
        y_ = bottom_;
        for (const auto& footer : footers_) place(footer, false);
    }

    void newPage() {
        endPage();
        startPage();
    }

    // Splits `instance` so that its first part is at most `available` high, breaking the texts
    // that grow between lines. With `force` at least one line moves into the first part.
    // Nothing when no line fits (or every line does, so that splitting would not help).
    std::optional<std::pair<Instance, Instance>> split(const Instance& instance, double available,
                                                       bool force) const {
        std::vector<int> kept(instance.items.size(), 0);
        bool anyKept = false, anyMoved = false;
        for (size_t i = 0; i < instance.items.size(); ++i) {
            const auto& item = instance.items[i];
            if (!item.grows)
                continue;
            const auto& style = item.object.style;
            // Starts with the item's top and both paddings, since each fragment has its own. With
            // top 2, paddings 1 and 1, lines of 5 mm and 15 available, the sum goes 4, 9, 14, and
            // the next line would reach 19, so 2 lines stay.
            double height = item.object.rectMm.top() + style.paddingTopMm + style.paddingBottomMm;
            const int total = item.shownCount();
            int k = 0;
            while (k < total) {
                const double next = item.lines[item.object.firstLine + k].heightMm;
                if (height + next > available + kEpsilon)
                    break;
                height += next;
                ++k;
            }
            kept[i] = k;
            anyKept = anyKept || k > 0;
            anyMoved = anyMoved || k < total;
        }
        // Every growing text fits, or there is none, so the excess comes from items that cannot be
        // broken; the caller must move or cut the band instead.
        if (!anyMoved)
            return std::nullopt;
        if (!anyKept) {
            if (!force)
                return std::nullopt;
            // One line of the first growing text is enough to guarantee progress, even if it runs
            // past the available height; without it flow() could split the same row forever.
            for (size_t i = 0; i < instance.items.size() && !anyKept; ++i)
                if (instance.items[i].grows && instance.items[i].shownCount() > 0)
                    kept[i] = 1, anyKept = true;
        }

        Instance first = instance, rest = instance;
        first.items.clear();
        rest.items.clear();
        // The first part keeps its own continuation flag, so the middle part of a row spread over
        // three pages has both flags set.
        first.continued = true;
        rest.continuation = true;
        rest.continued = false;
        for (size_t i = 0; i < instance.items.size(); ++i) {
            const auto& item = instance.items[i];
            if (item.grows) {
                const auto& style = item.object.style;
                const int total = item.shownCount();
                const auto fragment = [&](int from, int count, double top) {
                    Item part = item;
                    part.object.firstLine = from;
                    part.object.lineCount = count;
                    part.object.rectMm.moveTop(top);
                    part.object.rectMm.setHeight(style.paddingTopMm +
                                                 linesHeightMm(item.lines, from, count) +
                                                 style.paddingBottomMm);
                    return part;
                };
                if (kept[i] > 0)
                    first.items.push_back(
                        fragment(item.object.firstLine, kept[i], item.object.rectMm.top()));
                if (kept[i] < total)
                    rest.items.push_back(
                        fragment(item.object.firstLine + kept[i], total - kept[i], 0));
            } else if (item.stretch == StretchMode::MaxHeight) {
                // A framed cell of the row goes on with the row, empty.
                first.items.push_back(item);
                Item empty = item;
                empty.object.markup.clear();
                empty.object.picture = QImage();
                rest.items.push_back(std::move(empty));
            } else if (item.object.rectMm.bottom() <= available + kEpsilon) {
                first.items.push_back(item);
            } else {
                // Unbreakable items that do not fit whole go to the next page and start at the top
                // of the rest, losing their offset within the band.
                Item moved = item;
                moved.object.rectMm.moveTop(0);
                rest.items.push_back(std::move(moved));
            }
        }
        // The design height no longer applies to the parts: each is as high as its own items, and
        // the MaxHeight cells are stretched again to match.
        settleHeight(first, 0);
        settleHeight(rest, 0);
        return std::make_pair(std::move(first), std::move(rest));
    }

    // Cuts an instance that cannot go on to a later page to the height left on this one.
    static void cut(Instance& instance, double available) {
        available = std::max(0.0, available);
        // With 40 mm available, an item starting at 42 is dropped and one from 30 to 55 is
        // shortened to end at 40.
        std::erase_if(instance.items,
                      [&](const Item& item) { return item.object.rectMm.top() >= available; });
        for (auto& item : instance.items)
            if (item.object.rectMm.bottom() > available)
                item.object.rectMm.setBottom(available);
        instance.height = available;
    }

    // Prints an instance where the page has room, breaking pages (and splitting rows that
    // allow it) as needed.
    void flow(Instance instance) {
        // Each turn places something or opens a page, and a fresh page always takes something: a
        // forced split moves at least one line, and an instance that cannot be split is cut and
        // placed. That is what ends the loop.
        while (true) {
            const double available = bottom_ - y_;
            if (instance.height <= available + kEpsilon) {
                place(instance);
                return;
            }
            const bool freshPage = !pageHasContent_;
            if (instance.band->allowSplit) {
                // On a page that already has content the split is not forced, so a row of which no
                // line fits moves whole to the next page.
                if (auto parts = split(instance, available, freshPage)) {
                    place(parts->first);
                    newPage();
                    instance = std::move(parts->second);
                    continue;
                }
            }
            if (freshPage) {
                cut(instance, available);
                place(instance);
                return;
            }
            newPage();
        }
    }

    // The height a row needs at least where a page starts it: its first line when it splits.
    double minimumHeight(const Instance& instance) const {
        if (instance.band->allowSplit)
            if (auto parts = split(instance, 0, true))
                return parts->first.height;
        return instance.height;
    }

    void printMaster(const ReportBand& band, const std::vector<const ReportBand*>& headers) {
        auto& rows = source(band.dataSource);
        rows.first();
        // Without rows the headers are not printed either.
        if (rows.eof())
            return;
        line_ = 1;
        // Evaluated before the headers are placed, because its height decides whether headers and
        // row start on this page.
        Instance row = evaluate(band);

        // The headers stay with the first row.
        const auto evaluateHeaders = [&] {
            std::vector<Instance> instances;
            for (const auto* header : headers) instances.push_back(evaluate(*header));
            return instances;
        };
        auto headerInstances = evaluateHeaders();
        double headersHeight = 0;
        for (const auto& header : headerInstances) headersHeight += header.height;
        // With headers of 8 mm, a row that needs at least 9 and 15 mm left, 17 does not fit and a
        // new page starts. On a fresh page the test is skipped, as another page would offer no
        // more room.
        if (pageHasContent_ && headersHeight + minimumHeight(row) > bottom_ - y_ + kEpsilon) {
            newPage();
            // Measured again for the page they start on ([PAGE#]).
            row = evaluate(band);
            headerInstances = evaluateHeaders();
        }
        // The headers are registered for reprinting only after they are placed; registered
        // earlier, a page break among them would print a header twice on the new page.
        for (auto& header : headerInstances) flow(std::move(header));
        for (const auto* header : headers)
            if (header->reprintOnNewPage)
                reprintedHeaders_.push_back(header);

        while (true) {
            // The row must be placed before next(), because a page break in flow() evaluates page
            // headers, footers and reprinted headers, which may read fields of the current row.
            flow(std::move(row));
            rows.next();
            if (rows.eof())
                break;
            ++line_;
            row = evaluate(band);
        }
        // Later pages belong to other bands and must not repeat these headers.
        reprintedHeaders_.clear();
    }

    Report& report_;
    PreparedReport out_;
    TDateTime moment_ = 0;
    QRectF printable_;
    int pageNumber_ = 0;
    int line_ = 0;
    // Top of the next band in page millimetres; it starts at the printable top and grows
    // downwards.
    double y_ = 0;
    double bottom_ = 0;
    // True once a row or a first-time header is on the page. While false, a new page would give no
    // more room, so flow() must split or cut instead of breaking the page.
    bool pageHasContent_ = false;
    std::vector<Instance> footers_;
    std::vector<const ReportBand*> reprintedHeaders_;
};

Report::Report(QString name) : name_(std::move(name)) {}

Report::~Report() = default;

// The order of adding matters: a Header goes with the next MasterData band added after it, and
// rows print in the order of their bands.
ReportBand& Report::addBand(BandKind kind, double heightMm) {
    return bands_.emplace_back(kind, heightMm);
}

// Names are compared without regard to case, so setting "VENTAS" replaces "Ventas". A null source
// just removes the name. The pointer is kept as it is and must stay valid through prepare().
void Report::setDataSource(const QString& name, ReportDataSource* source) {
    std::erase_if(sources_,
                  [&](const Source& s) { return s.name.compare(name, Qt::CaseInsensitive) == 0; });
    if (source)
        sources_.push_back({name, source});
}

ReportDataSource* Report::dataSource(const QString& name) const {
    for (const auto& s : sources_)
        if (s.name.compare(name, Qt::CaseInsensitive) == 0)
            return s.source;
    return nullptr;
}

// Declaring a name again, in any case, replaces its category, spelling and value, so a name occurs
// once in the list.
void Report::declareVariable(const QString& category, const QString& name, const Variant& value) {
    for (auto& variable : variables_) {
        if (variable.name.compare(name, Qt::CaseInsensitive) == 0) {
            variable = {category, name, value};
            return;
        }
    }
    variables_.push_back({category, name, value});
}

// A new layout for each call, so page numbers and lines start afresh. The data sources are moved,
// and a ReportError from a missing source, field or variable reaches the caller with no pages
// returned.
PreparedReport Report::prepare() {
    return ReportLayout(*this).run();
}

}  // namespace quenda
