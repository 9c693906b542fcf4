#pragma once
// The design of a report: bands and the texts and pictures on them. A band is as wide as the
// page inside its margins; object geometry is in millimetres from the band's top-left corner.
// Plain values owned by their Report; not synchronised.
//
// Bands print this way: every page starts with its page headers and ends with its page footers,
// which sit at the bottom of the page; each master data band prints once per row of its data
// source, in design order, the header bands just before it printing before its first row (and
// again on each new page when they reprint). A band grows to hold objects that grow.

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>

#include <deque>
#include <variant>

#include "platform/report/reportstyle.h"

namespace quenda {

enum class BandKind { PageHeader, Header, MasterData, PageFooter };

enum class StretchMode {
    None,          // keeps its design height; lines that do not fit are not drawn
    ActualHeight,  // grows to hold its text (and may be split across pages)
    MaxHeight      // as high as its band (framed cells of one row line up)
};

struct ReportText {
    QRectF geometry;
    QString text;  // literal text with [expressions] (reportexpression.h)
    TextStyle style;
    StretchMode stretch = StretchMode::None;
    // Float or date-time pattern (textformat.h) for the numbers and dates the expressions give;
    // empty: their general form.
    QString displayFormat;
};

struct ReportPicture {
    QRectF geometry;
    // A binary field holding PNG, JPEG or BMP bytes; an empty or unreadable value draws nothing.
    QString dataSource;
    QString field;
    QImage image;  // drawn when no field is named
    bool keepAspectRatio = true;
    bool center = true;
    StretchMode stretch = StretchMode::None;  // MaxHeight follows the band; ActualHeight is None
    FrameSides frames = FrameSide::None;
    double frameWidthMm = 0.2;
};

using ReportItem = std::variant<ReportText, ReportPicture>;

struct ReportBand {
    ReportBand(BandKind bandKind, double height) : kind(bandKind), heightMm(height) {}

    BandKind kind;
    double heightMm;
    QString dataSource;             // MasterData: the source whose rows it prints
    bool allowSplit = false;        // a row taller than the page's rest is split between pages
    bool reprintOnNewPage = false;  // Header: printed again at the top of each new page
    QColor oddRowColor;             // MasterData: background of rows 1, 3, 5…; invalid: none
    std::deque<ReportItem> items;   // deque: references returned by add…() stay valid

    ReportText& addText(const QRectF& geometry, const QString& text) {
        ReportText item;
        item.geometry = geometry;
        item.text = text;
        items.emplace_back(std::move(item));
        return std::get<ReportText>(items.back());
    }
    ReportPicture& addPicture(const QRectF& geometry) {
        ReportPicture picture;
        picture.geometry = geometry;
        items.emplace_back(std::move(picture));
        return std::get<ReportPicture>(items.back());
    }
};

}  // namespace quenda
