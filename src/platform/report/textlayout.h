#pragma once
// Line breaking of report texts: runs of styled text into lines that fit a width, measured in
// millimetres with the layout fonts of reportfonts.h. The same runs, font and width always give
// the same lines, so a text measured while the report is prepared draws the same way later.
// Needs a QGuiApplication; call from the thread that prepares or paints the report.

#include <QString>

#include <vector>

#include "platform/report/reportstyle.h"
#include "platform/report/richtext.h"

namespace quenda {

struct TextSegment {
    QString text;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    double xMm = 0;  // from the start of the line
};

struct TextLine {
    std::vector<TextSegment> segments;
    double widthMm = 0;   // without trailing blanks
    double ascentMm = 0;  // baseline below the line's top
    double heightMm = 0;  // line spacing
};

// Breaks at blanks and at "\n"; a word wider than the line is broken between characters. Blanks
// at the start of a wrapped line are dropped. Without wordWrap only "\n" breaks. An empty text
// gives no lines.
std::vector<TextLine> layoutText(const std::vector<TextRun>& runs, const ReportFont& font,
                                 double widthMm, bool wordWrap);

double linesHeightMm(const std::vector<TextLine>& lines, int first = 0, int count = -1);

}  // namespace quenda
