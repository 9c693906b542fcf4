#pragma once
// Fonts of the report engine. Texts are measured and drawn in one fixed unit, 1/720 inch, with
// pixel-sized fonts, so that a page breaks the same way in the preview, the PDF and on paper.
// Needs a QGuiApplication; call from the thread that prepares or paints the report.

#include <QFont>
#include <QString>

#include "platform/report/reportstyle.h"

namespace quenda {

// Layout units per inch: a 10-point font is 100 units high.
inline constexpr double kLayoutUnitsPerInch = 720.0;
inline constexpr double kLayoutUnitsPerMm = kLayoutUnitsPerInch / 25.4;

// The installed family that draws `family`: the family itself when installed, else its
// metric-compatible stand-in (Arial and Helvetica → Liberation Sans, Times New Roman →
// Liberation Serif, Courier New → Liberation Mono) when that one is, else `family` unchanged
// for Qt's own fallback.
QString reportFontFamily(const QString& family);

// The font for `font` with the run's extra styles, sized in layout units.
QFont layoutFont(const ReportFont& font, bool bold, bool italic, bool underline);

}  // namespace quenda
