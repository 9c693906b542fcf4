/*
 * Turns a prepared report into a one-sheet workbook with libxlsxwriter. XlsxExportFilter::write
 * has an XlsxWriter build the file in a temporary folder, then reads it back and passes the bytes
 * to saveFile. The writer goes over the report twice: first it collects the left and right edges
 * of the objects into one column grid for the whole sheet, then it writes band after band, each
 * with a row grid of its own, moving row_ down. An XlsxWriter serves a single write.
 */
#include "platform/report/xlsxexportfilter.h"

#include <QBuffer>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <set>

#include "platform/report/bandcolumns.h"
#include "platform/report/preparedreport.h"
#include "platform/report/reporterror.h"
#include "platform/report/richtext.h"

namespace quenda {

namespace {

constexpr double kGridSnapMm = 0.5;  // edges closer than this are one grid line

double pixels(double mm) {
    return mm * 96.0 / 25.4;
}
double points(double mm) {
    return mm * 72.0 / 25.4;
}

// Column width in the spreadsheet's character units for a width in millimetres.
double characterWidth(double mm) {
    // 25.4 mm is 96 pixels, which gives (96 - 5) / 7 = 13 characters. The two formulas meet at 12
    // pixels, where both give 1.
    const double px = pixels(mm);
    return px <= 12 ? px / 12.0 : (px - 5) / 7.0;
}

lxw_color_t rgb(const QColor& color) {
    return static_cast<lxw_color_t>(color.rgb() & 0xFFFFFF);
}

// Sorted grid lines: each edge snaps to one already taken when close enough.
class Grid {
public:
    void add(double mm) { edges_.push_back(mm); }
    // Has to run after the last add and before index or at. Each edge is compared with the last
    // line kept, not with its neighbour, so close edges cannot chain: 10.0, 10.4 and 10.8 leave
    // 10.0 and 10.8.
    void settle() {
        std::sort(edges_.begin(), edges_.end());
        std::vector<double> settled;
        for (double edge : edges_)
            if (settled.empty() || edge - settled.back() > kGridSnapMm)
                settled.push_back(edge);
        edges_ = std::move(settled);
    }
    int index(double mm) const {  // the grid line nearest to mm
        // settle keeps the lowest edge of a group, so the line of an added edge lies at most 0.5
        // mm below it: 10.4 searches from 9.9 on and finds 10.0. A position past the last line
        // gets the last one; an empty grid would give -1.
        const auto it = std::lower_bound(edges_.begin(), edges_.end(), mm - kGridSnapMm);
        return static_cast<int>(
            std::min<std::ptrdiff_t>(it - edges_.begin(), std::ssize(edges_) - 1));
    }
    double at(int i) const { return edges_.at(i); }
    int size() const { return static_cast<int>(edges_.size()); }

private:
    std::vector<double> edges_;
};

class XlsxWriter {
public:
    XlsxWriter(const PreparedReport& report, const QString& creator)
        : report_(report), creator_(creator) {}

    void write(const QString& file, const QString& tempFolder) {
        const QByteArray fileName = keep(file.toLocal8Bit());
        lxw_workbook_options options{};
        // The options and properties structs hold bare char pointers, so their texts must live in
        // kept_ and not in a temporary QByteArray that dies at the end of the statement.
        options.tmpdir = const_cast<char*>(keep(tempFolder.toLocal8Bit()).constData());
        workbook_ = workbook_new_opt(fileName.constData(), &options);
        if (!workbook_)
            throw ReportError(QStringLiteral("No se pudo crear la hoja de cálculo."));
        lxw_doc_properties properties{};
        properties.title = const_cast<char*>(keep(report_.name.toUtf8()).constData());
        if (!creator_.isEmpty())
            properties.author = const_cast<char*>(keep(creator_.toUtf8()).constData());
        workbook_set_properties(workbook_, &properties);
        sheet_ = workbook_add_worksheet(workbook_, "Reporte");
        layOut();
        const lxw_error error = workbook_close(workbook_);
        // workbook_close frees the workbook even when it reports an error, so the pointer is
        // cleared before the throw; otherwise the destructor would close it a second time.
        workbook_ = nullptr;
        if (error != LXW_NO_ERROR)
            throw ReportError(QStringLiteral("No se pudo escribir la hoja de cálculo: %1")
                                  .arg(QString::fromUtf8(lxw_strerror(error))));
    }

    ~XlsxWriter() {
        // A workbook abandoned by an error still frees its memory (and writes nothing we keep).
        if (workbook_)
            workbook_close(workbook_);
    }

private:
    // Strings handed to the library stay alive until the workbook is closed.
    const QByteArray& keep(QByteArray bytes) { return kept_.emplace_back(std::move(bytes)); }

    void layOut() {
        // All pages share these columns, so this pass has to finish before a width is set or a
        // band is written.
        columns_ = Grid();
        for (const auto& page : report_.pages)
            for (const auto& band : page.bands)
                if (!band.continuation)
                    for (const auto& object : band.objects)
                        columns_.add(object.rectMm.left()), columns_.add(object.rectMm.right());
        columns_.settle();
        // Fewer than two lines make no column, and writeBand needs at least one when it clamps to
        // size() - 2.
        if (columns_.size() < 2)
            return;
        for (int c = 0; c + 1 < columns_.size(); ++c)
            worksheet_set_column(sheet_, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                                 characterWidth(columns_.at(c + 1) - columns_.at(c)), nullptr);

        std::vector<lxw_row_t> pageBreaks;
        for (int p = 0; p < report_.pageCount(); ++p) {
            // Row 0 must not enter the list, since a zero ends it, and the library takes at most
            // 1023 breaks; later pages follow without one.
            if (p > 0 && row_ > 0 && pageBreaks.size() < 1023)
                pageBreaks.push_back(row_);
            for (const auto& band : report_.pages[p].bands)
                if (!band.continuation)
                    writeBand(band);
        }
        if (!pageBreaks.empty()) {
            pageBreaks.push_back(0);
            worksheet_set_h_pagebreaks(sheet_, pageBreaks.data());
        }
        if (report_.pageCount() > 0) {
            // A sheet has a single page setup, so the first page decides orientation, paper and
            // margins for all pages.
            const auto& page = report_.pages.front();
            const bool landscape = page.sizeMm.width() > page.sizeMm.height();
            const QSizeF portrait = landscape ? page.sizeMm.transposed() : page.sizeMm;
            if (landscape)
                worksheet_set_landscape(sheet_);
            // A portrait width within 1 mm of 210 mm gives paper code 9 (A4), any other width code
            // 1 (Letter).
            worksheet_set_paper(sheet_, std::abs(portrait.width() - 210.0) < 1 ? 9 : 1);
            // Cell widths are the spreadsheet's own guess at our millimetres: keep the pages
            // one sheet wide, as the report's are.
            worksheet_fit_to_pages(sheet_, 1, 0);
            const auto& m = page.marginsMm;
            worksheet_set_margins(sheet_, m.left() / 25.4, m.right() / 25.4, m.top() / 25.4,
                                  m.bottom() / 25.4);
        }
    }

    void writeBand(const PreparedBand& band) {
        if (band.objects.empty())
            return;
        // Rows are cut at the band's top, at the tops of its objects and at its full height, in
        // millimetres from the band's top. Bottom edges add no line: an object that ends inside a
        // row is extended to the end of that row.
        Grid rows;
        rows.add(0);
        for (const auto& object : band.objects) rows.add(object.rectMm.top() - band.rectMm.top());
        rows.add(band.rowHeightMm);
        rows.settle();
        const int firstRow = row_;
        const int rowCount = std::max(1, rows.size() - 1);
        for (int r = 0; r < rowCount; ++r) {
            const double height = rows.size() > 1 ? rows.at(r + 1) - rows.at(r) : band.rowHeightMm;
            // Spreadsheets keep rows up to 409 points high; the cell still holds all its text.
            worksheet_set_row(sheet_, static_cast<lxw_row_t>(firstRow + r),
                              std::min(points(height), 409.0), nullptr);
        }
        row_ += rowCount;

        // Cells of this band already used by a text. Merged ranges must not overlap in a sheet, so
        // a text that meets a used cell is not merged: it is skipped when its first cell is used,
        // and otherwise gets just that cell.
        std::set<std::pair<int, int>> taken;
        for (const auto* column : orderedObjects(band)) {
            const auto& object = *column;
            const double top = object.rectMm.top() - band.rectMm.top();
            // A row's whole height, when split between pages, is its first part's to show.
            const double bottom = object.kind == PreparedObject::Kind::Text && band.continued
                                      ? band.rowHeightMm
                                      : top + object.rectMm.height();
            const int r1 = firstRow + std::min(rows.index(top), rowCount - 1);
            const int r2 = std::max(r1, firstRow + std::min(rows.index(bottom), rowCount) - 1);
            const int c1 = std::min(columns_.index(object.rectMm.left()), columns_.size() - 2);
            const int c2 = std::max(c1, columns_.index(object.rectMm.right()) - 1);
            // Pictures float over the cells, so they do not enter taken and can share a cell with
            // a text.
            if (object.kind == PreparedObject::Kind::Picture) {
                insertPicture(object, r1, c1, rows.at(rows.index(top)), top);
                continue;
            }
            bool free = true;
            for (int r = r1; r <= r2 && free; ++r)
                for (int c = c1; c <= c2 && free; ++c) free = !taken.contains({r, c});
            if (!free && taken.contains({r1, c1}))
                continue;  // drawn over another object's cell: the page shows it, a cell cannot
            const bool merge = free && (r2 > r1 || c2 > c1);
            if (free)
                for (int r = r1; r <= r2; ++r)
                    for (int c = c1; c <= c2; ++c) taken.insert({r, c});
            else
                taken.insert({r1, c1});
            writeText(object, band, r1, c1, merge ? r2 : r1, merge ? c2 : c1);
        }
    }

    static std::vector<const PreparedObject*> orderedObjects(const PreparedBand& band) {
        std::vector<const PreparedObject*> objects;
        for (const auto& column : bandColumns(band))
            objects.insert(objects.end(), column.objects.begin(), column.objects.end());
        return objects;
    }

    // Formats are shared through formats_ and made on first use. With cell false the format is for
    // a fragment of a rich string: alignment, frames and fill enter the key as fixed values and
    // are not set. The bold, italic and underline of a run add to those of the style and cannot
    // switch them off.
    lxw_format* format(const TextStyle& style, const QColor& background, bool bold, bool italic,
                       bool underline, bool cell) {
        const QColor fill = style.fill.isValid() ? style.fill : background;
        const QString key = QStringLiteral("%1|%2|%3%4%5|%6|%7|%8|%9|%10|%11")
                                .arg(style.font.family)
                                .arg(style.font.sizePt)
                                .arg(bold || style.font.bold)
                                .arg(italic || style.font.italic)
                                .arg(underline || style.font.underline)
                                .arg(style.font.color.rgb())
                                .arg(cell ? static_cast<int>(style.hAlign) : -1)
                                .arg(cell ? static_cast<int>(style.vAlign) : -1)
                                .arg(cell ? style.frames.toInt() : 0)
                                .arg(cell && fill.isValid() ? static_cast<qint64>(fill.rgb()) : -1)
                                .arg(cell);
        if (auto found = formats_.constFind(key); found != formats_.constEnd())
            return *found;
        lxw_format* f = workbook_add_format(workbook_);
        format_set_font_name(f, keep(style.font.family.toUtf8()).constData());
        format_set_font_size(f, style.font.sizePt);
        format_set_font_color(f, rgb(style.font.color));
        if (bold || style.font.bold)
            format_set_bold(f);
        if (italic || style.font.italic)
            format_set_italic(f);
        if (underline || style.font.underline)
            format_set_underline(f, LXW_UNDERLINE_SINGLE);
        if (cell) {
            format_set_align(f, style.hAlign == HAlign::Center  ? LXW_ALIGN_CENTER
                                : style.hAlign == HAlign::Right ? LXW_ALIGN_RIGHT
                                                                : LXW_ALIGN_LEFT);
            format_set_align(f, style.vAlign == VAlign::Center   ? LXW_ALIGN_VERTICAL_CENTER
                                : style.vAlign == VAlign::Bottom ? LXW_ALIGN_VERTICAL_BOTTOM
                                                                 : LXW_ALIGN_VERTICAL_TOP);
            if (style.wordWrap)
                format_set_text_wrap(f);
            if (style.frames & FrameSide::Top)
                format_set_top(f, LXW_BORDER_THIN);
            if (style.frames & FrameSide::Bottom)
                format_set_bottom(f, LXW_BORDER_THIN);
            if (style.frames & FrameSide::Left)
                format_set_left(f, LXW_BORDER_THIN);
            if (style.frames & FrameSide::Right)
                format_set_right(f, LXW_BORDER_THIN);
            if (fill.isValid()) {
                format_set_pattern(f, LXW_PATTERN_SOLID);
                format_set_bg_color(f, rgb(fill));
            }
        }
        formats_.insert(key, f);
        return f;
    }

    void writeText(const PreparedObject& object, const PreparedBand& band, int r1, int c1, int r2,
                   int c2) {
        const auto& style = object.style;
        auto runs = style.allowTags ? parseMarkup(object.markup) : literalRuns(object.markup);
        // A rich string may not hold an empty fragment, and the number of runs left decides below
        // which kind of string is written.
        std::erase_if(runs, [](const TextRun& run) { return run.text.isEmpty(); });
        lxw_format* cellFormat = format(style, band.background, false, false, false, true);
        const auto row = static_cast<lxw_row_t>(r1);
        const auto col = static_cast<lxw_col_t>(c1);
        const QByteArray& whole = keep(plainText(runs).toUtf8());
        // The merge comes first because it writes the top left cell itself; the string written
        // afterwards replaces that content. The library refuses a range of one cell.
        if (r2 > r1 || c2 > c1)
            worksheet_merge_range(sheet_, row, col, static_cast<lxw_row_t>(r2),
                                  static_cast<lxw_col_t>(c2), whole.constData(), cellFormat);
        // A rich string needs at least two fragments. With no run left the cell is written empty
        // but keeps its format, and so its frames and fill.
        if (runs.size() < 2) {
            if (runs.size() == 1 && runs.front().bold)
                cellFormat = format(style, band.background, true, runs.front().italic,
                                    runs.front().underline, true);
            worksheet_write_string(sheet_, row, col, whole.constData(), cellFormat);
            return;
        }
        // Sized once and not grown, because pointers holds the addresses of its elements.
        std::vector<lxw_rich_string_tuple> fragments(runs.size());
        std::vector<lxw_rich_string_tuple*> pointers;
        for (size_t i = 0; i < runs.size(); ++i) {
            fragments[i].format =
                format(style, {}, runs[i].bold, runs[i].italic, runs[i].underline, false);
            fragments[i].string = const_cast<char*>(keep(runs[i].text.toUtf8()).constData());
            pointers.push_back(&fragments[i]);
        }
        pointers.push_back(nullptr);
        worksheet_write_rich_string(sheet_, row, col, pointers.data(), cellFormat);
    }

    void insertPicture(const PreparedObject& object, int row, int col, double rowTopMm,
                       double objectTopMm) {
        if (object.picture.isNull())
            return;
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        object.picture.save(&buffer, "PNG");
        const QByteArray& kept = keep(png);
        QSizeF shown = object.rectMm.size();
        // A picture of 200 by 100 pixels in a box of 40 by 40 mm is shown 40 by 20 mm, from the
        // box's top left corner.
        if (object.keepAspectRatio)
            shown = QSizeF(object.picture.size()).scaled(shown, Qt::KeepAspectRatio);
        lxw_image_options options{};
        options.x_offset =
            static_cast<int32_t>(pixels(std::max(0.0, object.rectMm.left() - columns_.at(col))));
        options.y_offset = static_cast<int32_t>(pixels(std::max(0.0, objectTopMm - rowTopMm)));
        // The scales compare the shown size with the picture's own pixels: shown 25.4 mm wide,
        // which is 96 pixels, a picture of 192 pixels gets 0.5.
        options.x_scale = pixels(shown.width()) / object.picture.width();
        options.y_scale = pixels(shown.height()) / object.picture.height();
        worksheet_insert_image_buffer_opt(sheet_, static_cast<lxw_row_t>(row),
                                          static_cast<lxw_col_t>(col),
                                          reinterpret_cast<const unsigned char*>(kept.constData()),
                                          static_cast<size_t>(kept.size()), &options);
    }

    const PreparedReport& report_;
    QString creator_;
    lxw_workbook* workbook_ = nullptr;
    lxw_worksheet* sheet_ = nullptr;
    Grid columns_;
    int row_ = 0;
    QHash<QString, lxw_format*> formats_;
    // A deque, because emplace_back leaves references to earlier elements valid; writeText still
    // uses one from keep after format may have added more.
    std::deque<QByteArray> kept_;
};

}  // namespace

void XlsxExportFilter::write(const PreparedReport& report, const QString& path) const {
    // The library writes at close; it writes into a folder of ours, and the file replaces the
    // target in one step.
    QTemporaryDir folder;
    if (!folder.isValid())
        throw ReportError(
            QStringLiteral("No se pudo crear una carpeta temporal: %1").arg(folder.errorString()));
    const QString file = folder.filePath(QStringLiteral("report.xlsx"));
    // The writer is a temporary that dies before the next statement. When write throws, it dies
    // before folder does, so an abandoned workbook is closed while its directory still exists.
    XlsxWriter(report, creator()).write(file, folder.path());
    QFile written(file);
    if (!written.open(QIODevice::ReadOnly))
        throw ReportError(QStringLiteral("No se pudo leer la hoja de cálculo escrita: %1")
                              .arg(written.errorString()));
    saveFile(path, written.readAll());
}

}  // namespace quenda
