/*
 * Writes a prepared report as an RTF document in which a band becomes a one-row table. RtfWriter
 * goes through the pages and bands, has bandColumns() group a band's objects into columns, and
 * writes a cell for a column and for a gap between columns. Cells refer to fonts and colours by
 * number, and the tables behind those numbers fill up while the rows are written. The body is
 * therefore built first and put behind the header at the end.
 */
#include "platform/report/rtfexportfilter.h"

#include <QBuffer>
#include <QHash>
#include <QImage>

#include <cmath>

#include "platform/report/bandcolumns.h"
#include "platform/report/preparedreport.h"
#include "platform/report/richtext.h"

namespace quenda {

namespace {

// A twip is 1/1440 inch: 210 mm gives 11905.5, rounded to 11906.
int twips(double mm) {
    return static_cast<int>(std::lround(mm * 1440.0 / 25.4));
}

QByteArray escaped(const QString& text) {
    QByteArray out;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\\' || u == u'{' || u == u'}') {
            out += '\\';
            out += static_cast<char>(u);
        } else if (u == u'\n') {
            out += "\\line ";
        } else if (u >= 0x20 && u < 0x80) {
            out += static_cast<char>(u);
        } else if (u >= 0x20) {
            // \uN takes a signed 16-bit number; "?" is what readers without Unicode show.
            out += "\\u" + QByteArray::number(static_cast<qint16>(u)) + '?';
        }
    }
    return out;
}

class RtfWriter {
public:
    explicit RtfWriter(const PreparedReport& report) : report_(report) {}

    QByteArray document(const QString& creator) {
        // Must be complete before the header is written: row() adds to fonts_ and colors_, which
        // the font and colour tables below list.
        QByteArray body;
        for (int p = 0; p < report_.pageCount(); ++p) {
            // \pard leaves the table of the previous row, and \fs2 (1 point) keeps the paragraph
            // that carries the page break from taking visible room.
            if (p > 0)
                body += "\\pard\\plain\\fs2\\page\\par\n";
            for (const auto& band : report_.pages[p].bands)
                if (!band.continuation)
                    body += row(band);
        }

        QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n{\\fonttbl";
        for (int i = 0; i < fonts_.size(); ++i)
            out +=
                "{\\f" + QByteArray::number(i) + "\\fswiss\\fcharset0 " + escaped(fonts_[i]) + ";}";
        // \deff0 names font 0, so the table needs an entry even when no text was written.
        if (fonts_.isEmpty())
            out += "{\\f0\\fswiss\\fcharset0 Arial;}";
        // The bare ";" is entry 0, the reader's automatic colour, which makes the first of colors_
        // number 1.
        out += "}\n{\\colortbl;";
        for (const QColor& color : colors_)
            out += "\\red" + QByteArray::number(color.red()) + "\\green" +
                   QByteArray::number(color.green()) + "\\blue" + QByteArray::number(color.blue()) +
                   ';';
        out += "}\n";
        if (!creator.isEmpty())
            out += "{\\*\\generator " + escaped(creator) + ";}\n";
        out += "{\\info{\\title " + escaped(report_.name) + "}}\n";
        if (report_.pageCount() > 0) {
            // The paper size and margins of the first page serve for the whole document.
            const auto& page = report_.pages.front();
            const auto& margins = page.marginsMm;
            out += "\\paperw" + QByteArray::number(twips(page.sizeMm.width())) + "\\paperh" +
                   QByteArray::number(twips(page.sizeMm.height())) + "\\margl" +
                   QByteArray::number(twips(margins.left())) + "\\margr" +
                   QByteArray::number(twips(margins.right())) + "\\margt" +
                   QByteArray::number(twips(margins.top())) + "\\margb" +
                   QByteArray::number(twips(margins.bottom()));
            if (page.sizeMm.width() > page.sizeMm.height())
                out += "\\landscape";
            out += '\n';
        }
        out += body;
        // Closes the document with a tiny paragraph outside the last table.
        out += "\\pard\\plain\\fs2\\par\n}\n";
        return out;
    }

private:
    int fontIndex(const QString& family) {
        auto index = fonts_.indexOf(family);
        if (index < 0) {
            fonts_ << family;
            index = fonts_.size() - 1;
        }
        return static_cast<int>(index);
    }

    // Colours count from 1, so the number is the list's size after appending. The key is the RGB
    // value without transparency, so colours that differ just in alpha share an entry.
    int colorIndex(const QColor& color) {
        const auto rgb = color.rgb();
        auto found = colorIndices_.constFind(rgb);
        if (found == colorIndices_.constEnd()) {
            colors_ << color;
            found = colorIndices_.insert(rgb, static_cast<int>(colors_.size()));
        }
        return *found;
    }

    QByteArray borders(FrameSides sides, double widthMm) {
        QByteArray out;
        // 0.2 mm gives 11 twips; a width that rounds to 0 is still drawn, 1 twip wide.
        const QByteArray line = "\\brdrs\\brdrw" + QByteArray::number(std::max(1, twips(widthMm)));
        if (sides & FrameSide::Top)
            out += "\\clbrdrt" + line;
        if (sides & FrameSide::Left)
            out += "\\clbrdrl" + line;
        if (sides & FrameSide::Bottom)
            out += "\\clbrdrb" + line;
        if (sides & FrameSide::Right)
            out += "\\clbrdrr" + line;
        return out;
    }

    // RTF wants the definitions of a row's cells before their contents, so the two are gathered
    // apart and joined at the end. A \cellx here must be matched by one \cell there, in the same
    // order.
    QByteArray row(const PreparedBand& band) {
        const auto columns = bandColumns(band);
        if (columns.empty())
            return {};
        const double origin = band.rectMm.left();
        // A row split between pages gets no least height: the word processor breaks it where
        // its own pages end.
        QByteArray definitions = "\\trowd\\trgaph0\\trleft0";
        if (!band.continued)
            definitions += "\\trrh" + QByteArray::number(twips(band.rowHeightMm));
        definitions += '\n';
        QByteArray cells;
        double x = origin;
        const auto addCell = [&](double right, const BandColumn* column) {
            QByteArray definition;
            QColor fill = band.background;
            // Frame, fill and vertical alignment belong to the whole cell, so they are taken from
            // an object that has the cell to itself; a shared cell gets just the band's
            // background.
            if (column && column->objects.size() == 1) {
                const auto* object = column->objects.front();
                if (object->kind == PreparedObject::Kind::Text) {
                    definition += borders(object->style.frames, object->style.frameWidthMm);
                    if (object->style.fill.isValid())
                        fill = object->style.fill;
                    if (object->style.vAlign == VAlign::Center)
                        definition += "\\clvertalc";
                    else if (object->style.vAlign == VAlign::Bottom)
                        definition += "\\clvertalb";
                } else {
                    definition += borders(object->frames, object->frameWidthMm);
                }
            }
            if (fill.isValid())
                definition += "\\clcbpat" + QByteArray::number(colorIndex(fill));
            // \cellx ends a cell's definition, so the borders and shading have to precede it. It
            // gives the right edge measured from the band's left.
            definitions +=
                definition + "\\cellx" + QByteArray::number(twips(right - origin)) + '\n';
            cells +=
                column ? cellContent(*column) : QByteArray("\\pard\\intbl\\plain\\fs2\\cell\n");
        };
        for (const auto& column : columns) {
            // With the band at 10 mm and columns at 10–50 and 60–100, the cells end at 40, 50 and
            // 90 mm: the gap gets an empty cell. Gaps up to 0.05 mm are taken as rounding and
            // closed.
            if (column.leftMm > x + 0.05)
                addCell(column.leftMm, nullptr);
            // Right edges have to grow along the row, so a column that ends at or before x is
            // still given 0.1 mm, about 6 twips.
            addCell(std::max(column.rightMm, x + 0.1), &column);
            x = std::max(column.rightMm, x + 0.1);
        }
        return definitions + cells + "\\row\n";
    }

    QByteArray cellContent(const BandColumn& column) {
        QByteArray out;
        // Objects sharing a cell become paragraphs of it: \par stands between them and \cell after
        // the last. This counts on a column holding at least one object.
        for (size_t i = 0; i < column.objects.size(); ++i) {
            const auto& object = *column.objects[i];
            out += "\\pard\\intbl\\plain";
            if (object.kind == PreparedObject::Kind::Picture)
                out += picture(object);
            else
                out += text(object);
            out += i + 1 < column.objects.size() ? "\\par\n" : "\\cell\n";
        }
        return out;
    }

    QByteArray text(const PreparedObject& object) {
        const auto& style = object.style;
        QByteArray out;
        if (style.hAlign == HAlign::Center)
            out += "\\qc";
        else if (style.hAlign == HAlign::Right)
            out += "\\qr";
        else
            out += "\\ql";
        // \fs counts half points: 10 pt is 20, and 8.25 pt gives 16.5, rounded to 17.
        out += "\\f" + QByteArray::number(fontIndex(style.font.family)) + "\\fs" +
               QByteArray::number(static_cast<int>(std::lround(style.font.sizePt * 2))) + "\\cf" +
               QByteArray::number(colorIndex(style.font.color));
        if (style.font.bold)
            out += "\\b";
        if (style.font.italic)
            out += "\\i";
        if (style.font.underline)
            out += "\\ul";
        out += ' ';
        const auto runs = style.allowTags ? parseMarkup(object.markup) : literalRuns(object.markup);
        for (const auto& run : runs) {
            // The braces confine a run's styles to it, while the paragraph's own bold, italic and
            // underline carry on inside. The blank before the text ends the last control word and
            // is not printed.
            out += '{';
            if (run.bold)
                out += "\\b";
            if (run.italic)
                out += "\\i";
            if (run.underline)
                out += "\\ul";
            out += ' ' + escaped(run.text) + '}';
        }
        return out;
    }

    QByteArray picture(const PreparedObject& object) {
        // The caller still ends the paragraph or cell, so a missing picture leaves it empty and
        // the row intact.
        if (object.picture.isNull())
            return {};
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        object.picture.save(&buffer, "PNG");
        // The goal size is the shown size: 400 × 200 pixels in a 40 × 40 mm frame become 40 × 20
        // mm when the ratio is kept, else the full frame.
        QSizeF shown = object.rectMm.size();
        if (object.keepAspectRatio)
            shown = QSizeF(object.picture.size()).scaled(shown, Qt::KeepAspectRatio);
        return "{\\pict\\pngblip\\picw" + QByteArray::number(object.picture.width()) + "\\pich" +
               QByteArray::number(object.picture.height()) + "\\picwgoal" +
               QByteArray::number(twips(shown.width())) + "\\pichgoal" +
               QByteArray::number(twips(shown.height())) + '\n' + png.toHex() + "}";
    }

    const PreparedReport& report_;
    QStringList fonts_;
    QList<QColor> colors_;
    QHash<QRgb, int> colorIndices_;
};

}  // namespace

QByteArray RtfExportFilter::render(const PreparedReport& report) const {
    // A new writer per call starts with empty font and colour tables, so their numbers fit this
    // document.
    return RtfWriter(report).document(creator());
}

void RtfExportFilter::write(const PreparedReport& report, const QString& path) const {
    saveFile(path, render(report));
}

}  // namespace quenda
