#pragma once
// How a report text looks: font, alignment, frame, fill and padding. Plain values, copied freely.
// Lengths are millimetres; font sizes are points.

#include <QColor>
#include <QFlags>
#include <QString>

namespace quenda {

struct ReportFont {
    // Arial by default; where Arial is not installed the metric-compatible Liberation Sans draws
    // it (see reportFontFamily()), so that widths and page breaks come out the same.
    QString family = QStringLiteral("Arial");
    double sizePt = 10.0;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    QColor color = Qt::black;
};

enum class HAlign { Left, Center, Right };
enum class VAlign { Top, Center, Bottom };

enum class FrameSide { None = 0, Left = 1, Top = 2, Right = 4, Bottom = 8, All = 15 };
Q_DECLARE_FLAGS(FrameSides, FrameSide)
Q_DECLARE_OPERATORS_FOR_FLAGS(FrameSides)

struct TextStyle {
    ReportFont font;
    HAlign hAlign = HAlign::Left;
    VAlign vAlign = VAlign::Top;
    bool wordWrap = true;
    // <b>, <i> and <u> (and their closing tags, and <br>) in the text, its values included,
    // change the style; any other tag is printed as it stands.
    bool allowTags = true;
    FrameSides frames = FrameSide::None;
    double frameWidthMm = 0.2;
    QColor frameColor = Qt::black;
    QColor fill;             // invalid: transparent
    double paddingMm = 0.6;  // left and right, inside the frame
    double paddingTopMm = 0.2;
    double paddingBottomMm = 0.2;
};

}  // namespace quenda
