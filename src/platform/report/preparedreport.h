#pragma once
// PreparedReport: the pages a Report made, ready to paint, print, export, save and load. Each
// object keeps its resolved text with its tags; a text split between pages keeps its whole text
// and the range of its lines that each page shows. The preview, the printer and the PDF all
// paint through renderPage(), so they look alike. A value: copy it freely (images and texts are
// shared). Painting needs a QGuiApplication; not synchronised, one thread at a time.

#include <QColor>
#include <QImage>
#include <QMarginsF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <vector>

#include "platform/report/reportband.h"
#include "platform/report/reportstyle.h"

class QIODevice;
class QPainter;

namespace quenda {

struct PreparedObject {
    enum class Kind { Text, Picture };
    Kind kind = Kind::Text;
    QRectF rectMm;  // on the page
    // Text
    TextStyle style;
    QString markup;      // the resolved text, tags kept
    int firstLine = 0;   // the lines this fragment shows
    int lineCount = -1;  // -1: from firstLine to the end
    // Picture
    QImage picture;
    bool keepAspectRatio = true;
    bool center = true;
    FrameSides frames = FrameSide::None;  // of the picture (a text's are in style)
    double frameWidthMm = 0.2;

    QString plainText() const;  // the whole text without tags; empty for a picture
    // The plain text of the lines this fragment shows.
    QString shownText() const;
};

struct PreparedBand {
    BandKind kind = BandKind::MasterData;
    QRectF rectMm;
    QColor background;          // invalid: none
    int line = 0;               // MasterData: the row number
    bool continued = false;     // the row goes on on the next page
    bool continuation = false;  // the rest of a row begun on an earlier page
    double rowHeightMm = 0;     // the whole row's height, all its pages together
    std::vector<PreparedObject> objects;
};

struct PreparedPage {
    QSizeF sizeMm;
    QMarginsF marginsMm;
    std::vector<PreparedBand> bands;
};

class PreparedReport {
public:
    QString name;  // the report's name; export file names default to it
    std::vector<PreparedPage> pages;

    int pageCount() const { return static_cast<int>(pages.size()); }

    // Paints page `index` with the painter's coordinates in millimetres from the page's
    // top-left corner: scale the painter by dotsPerMm() of its device first.
    void renderPage(QPainter& painter, int index) const;
    // Page `index` on white at `dpi` dots per inch.
    QImage renderPageImage(int index, double dpi) const;
    // The plain texts that page `index` shows, one object a line, in painting order.
    QString pageText(int index) const;

    // Our own binary form of prepared pages; load() throws ReportError on anything else.
    void save(QIODevice& device) const;
    static PreparedReport load(QIODevice& device);
};

// Scale from millimetres to a device of `dotsPerInch`.
double dotsPerMm(double dotsPerInch);

}  // namespace quenda
