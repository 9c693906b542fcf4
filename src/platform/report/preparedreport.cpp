/*
 * Paints prepared pages, extracts their text, and moves whole reports to and from a binary stream.
 * Geometry is in millimetres: renderPage() expects a painter already scaled to them and hands
 * objects, band by band, to the text or picture painter. Painting and text extraction lay a text
 * out again with the same helpers, so stored line numbers mean the same lines in both. save() and
 * load() mirror each other field by field, and load() brings enum values and line numbers into
 * range before anything else uses them.
 */
#include "platform/report/preparedreport.h"

#include <QDataStream>
#include <QIODevice>
#include <QPainter>
#include <QPen>

#include "platform/report/reporterror.h"
#include "platform/report/reportfonts.h"
#include "platform/report/textlayout.h"

namespace quenda {

namespace {

constexpr double kFitTolerance = 0.01;  // mm: lines measured while preparing fit where they fit

std::vector<TextRun> runsOf(const PreparedObject& object) {
    return object.style.allowTags ? parseMarkup(object.markup) : literalRuns(object.markup);
}

// The width of this area decides where lines wrap. Painting and shownText() must both take it from
// here, or firstLine and lineCount would point at different lines.
QRectF textArea(const PreparedObject& object) {
    const auto& style = object.style;
    return object.rectMm.adjusted(style.paddingMm, style.paddingTopMm, -style.paddingMm,
                                  -style.paddingBottomMm);
}

// A half-open range of laid-out lines; partial means that at least one line is left out.
struct LineRange {
    int first = 0;
    int end = 0;
    bool partial = false;
};

// A negative lineCount means every line from firstLine on. With 10 lines, firstLine 4 and
// lineCount 3 give 4 up to but not including 7, a partial range; firstLine 12 is clamped to 10 and
// gives an empty one.
LineRange shownLines(const PreparedObject& object, int lineTotal) {
    LineRange range;
    range.first = std::clamp(object.firstLine, 0, lineTotal);
    range.end =
        object.lineCount < 0 ? lineTotal : std::min(lineTotal, range.first + object.lineCount);
    range.partial = range.first > 0 || range.end < lineTotal;
    return range;
}

void drawFrames(QPainter& painter, const QRectF& rect, FrameSides sides, double widthMm,
                const QColor& color) {
    // The width test matters because Qt draws a pen of width 0 as a one-pixel line, not as
    // nothing.
    if (sides == FrameSide::None || widthMm <= 0)
        return;
    QPen pen(color, widthMm);
    // Square caps reach half the pen width past each end, which fills the corners where two sides
    // meet.
    pen.setCapStyle(Qt::SquareCap);
    painter.setPen(pen);
    if (sides & FrameSide::Top)
        painter.drawLine(rect.topLeft(), rect.topRight());
    if (sides & FrameSide::Bottom)
        painter.drawLine(rect.bottomLeft(), rect.bottomRight());
    if (sides & FrameSide::Left)
        painter.drawLine(rect.topLeft(), rect.bottomLeft());
    if (sides & FrameSide::Right)
        painter.drawLine(rect.topRight(), rect.bottomRight());
}

void paintText(QPainter& painter, const PreparedObject& object) {
    const auto& style = object.style;
    if (style.fill.isValid())
        painter.fillRect(object.rectMm, style.fill);

    const QRectF area = textArea(object);
    const auto lines = layoutText(runsOf(object), style.font, area.width(), style.wordWrap);
    const auto range = shownLines(object, static_cast<int>(lines.size()));
    double y = area.top();
    // Vertical alignment applies only to a text shown whole; a fragment starts at the top of its
    // area. With 12 mm of lines in a 20 mm area, 8 mm are spare: Center starts 4 mm down, Bottom 8
    // mm. A text taller than its area has no spare and also starts at the top.
    if (!range.partial) {
        const double spare =
            area.height() - linesHeightMm(lines, range.first, range.end - range.first);
        if (spare > 0 && style.vAlign == VAlign::Center)
            y += spare / 2;
        else if (spare > 0 && style.vAlign == VAlign::Bottom)
            y += spare;
    }

    painter.save();
    // The clip is set before the scale because the rectangle is in millimetres. After the scale
    // the painter works in layout units, hence the multiplications in drawText() below.
    // Intersecting keeps any clip the caller has set.
    painter.setClipRect(object.rectMm, Qt::IntersectClip);
    painter.scale(1.0 / kLayoutUnitsPerMm, 1.0 / kLayoutUnitsPerMm);
    painter.setPen(style.font.color);
    for (int i = range.first; i < range.end; ++i) {
        const auto& line = lines[i];
        // A text that does not grow shows the lines that fit, and always its first one.
        if (i > range.first && y + line.heightMm > area.bottom() + kFitTolerance)
            break;
        double x = area.left();
        if (style.hAlign == HAlign::Center)
            x += (area.width() - line.widthMm) / 2;
        else if (style.hAlign == HAlign::Right)
            x += area.width() - line.widthMm;
        // drawText() places text by its baseline, so the ascent is added to the top of the line.
        const double baseline = y + line.ascentMm;
        for (const auto& segment : line.segments) {
            painter.setFont(
                layoutFont(style.font, segment.bold, segment.italic, segment.underline));
            painter.drawText(
                QPointF((x + segment.xMm) * kLayoutUnitsPerMm, baseline * kLayoutUnitsPerMm),
                segment.text);
        }
        y += line.heightMm;
    }
    // Restoring first drops the clip and the scale. The frame is drawn in millimetres and half its
    // width lies outside the rectangle, where the clip would cut it off.
    painter.restore();
    drawFrames(painter, object.rectMm, style.frames, style.frameWidthMm, style.frameColor);
}

void paintPicture(QPainter& painter, const PreparedObject& object) {
    if (!object.picture.isNull()) {
        QRectF target = object.rectMm;
        // Fits the picture inside the rectangle: 400 x 200 pixels in 50 x 50 mm become 50 x 25 mm.
        // Centred, it moves 12.5 mm down; otherwise it stays at the top left corner. Without
        // keepAspectRatio it is stretched to the full rectangle.
        if (object.keepAspectRatio) {
            const QSizeF size =
                QSizeF(object.picture.size()).scaled(object.rectMm.size(), Qt::KeepAspectRatio);
            target.setSize(size);
            if (object.center)
                target.moveCenter(object.rectMm.center());
        }
        painter.drawImage(target, object.picture);
    }
    // Drawn even when there is no picture, so an empty one still shows its frame.
    drawFrames(painter, object.rectMm, object.frames, object.frameWidthMm, Qt::black);
}

// The stream form: a magic number and a version, then the pages.
constexpr quint32 kMagic = 0x51525054;  // "QRPT"
// load() accepts exactly this number, so a change to the order or type of the stored fields needs
// a new one.
constexpr quint16 kVersion = 1;
constexpr quint32 kMaxCount = 1000000;

// The order and types here are the format, and readStyle() must read the same sequence. Enums and
// flags go out as qint32, so their size in the stream does not depend on their declaration.
void writeStyle(QDataStream& out, const TextStyle& style) {
    out << style.font.family << style.font.sizePt << style.font.bold << style.font.italic
        << style.font.underline << style.font.color << static_cast<qint32>(style.hAlign)
        << static_cast<qint32>(style.vAlign) << style.wordWrap << style.allowTags
        << static_cast<qint32>(style.frames.toInt()) << style.frameWidthMm << style.frameColor
        << style.fill << style.paddingMm << style.paddingTopMm << style.paddingBottomMm;
}

void readStyle(QDataStream& in, TextStyle& style) {
    qint32 hAlign = 0, vAlign = 0, frames = 0;
    in >> style.font.family >> style.font.sizePt >> style.font.bold >> style.font.italic >>
        style.font.underline >> style.font.color >> hAlign >> vAlign >> style.wordWrap >>
        style.allowTags >> frames >> style.frameWidthMm >> style.frameColor >> style.fill >>
        style.paddingMm >> style.paddingTopMm >> style.paddingBottomMm;
    // Stored numbers are forced into the range of the enums: an alignment of 7 becomes 2. For the
    // frames, the mask keeps the four side bits, so 18 becomes 2.
    style.hAlign = static_cast<HAlign>(std::clamp(hAlign, 0, 2));
    style.vAlign = static_cast<VAlign>(std::clamp(vAlign, 0, 2));
    style.frames = FrameSides::fromInt(frames & 15);
}

// Checks a count before a caller resizes a container with it, so a damaged file ends in a
// ReportError instead of a huge allocation.
quint32 readCount(QDataStream& in) {
    quint32 count = 0;
    in >> count;
    if (in.status() != QDataStream::Ok || count > kMaxCount)
        throw ReportError(QStringLiteral("El archivo no contiene un reporte preparado válido."));
    return count;
}

}  // namespace

// Gives the whole text whatever the line range, unlike shownText(), which keeps to the lines
// assigned to this object.
QString PreparedObject::plainText() const {
    if (kind != Kind::Text)
        return {};
    // The qualifier is needed: inside the class the bare name finds this member, not the free
    // function.
    return quenda::plainText(runsOf(*this));
}

QString PreparedObject::shownText() const {
    if (kind != Kind::Text)
        return {};
    const auto lines =
        layoutText(runsOf(*this), style.font, textArea(*this).width(), style.wordWrap);
    const auto range = shownLines(*this, static_cast<int>(lines.size()));
    QStringList texts;
    for (int i = range.first; i < range.end; ++i) {
        QString text;
        for (const auto& segment : lines[i].segments) text += segment.text;
        // Trimming each line keeps blanks left at a wrap from doubling the one that joins the
        // lines.
        texts << text.trimmed();
    }
    return texts.join(u' ');
}

double dotsPerMm(double dotsPerInch) {
    return dotsPerInch / 25.4;
}

void PreparedReport::renderPage(QPainter& painter, int index) const {
    const auto& page = pages.at(index);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Painting order is stacking order: a band's background goes under its objects, and later
    // bands and objects cover earlier ones.
    for (const auto& band : page.bands) {
        if (band.background.isValid())
            painter.fillRect(band.rectMm, band.background);
        for (const auto& object : band.objects) {
            if (object.kind == PreparedObject::Kind::Text)
                paintText(painter, object);
            else
                paintPicture(painter, object);
        }
    }
    painter.restore();
}

QImage PreparedReport::renderPageImage(int index, double dpi) const {
    const auto& page = pages.at(index);
    const double scale = dotsPerMm(dpi);
    // Letter paper at 96 dpi gives 816 x 1056 pixels (8.5 and 11 inches times 96).
    QImage image(QSize(qRound(page.sizeMm.width() * scale), qRound(page.sizeMm.height() * scale)),
                 QImage::Format_RGB32);
    // Dots per metre are dots per millimetre times 1000, so 96 dpi is stored as 3780.
    image.setDotsPerMeterX(qRound(scale * 1000));
    image.setDotsPerMeterY(qRound(scale * 1000));
    // A new QImage has undefined pixels, and the bands need not cover the page.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.scale(scale, scale);
    renderPage(painter, index);
    return image;
}

QString PreparedReport::pageText(int index) const {
    QStringList texts;
    for (const auto& band : pages.at(index).bands)
        for (const auto& object : band.objects)
            if (object.kind == PreparedObject::Kind::Text)
                texts << object.shownText();
    return texts.join(u'\n');
}

void PreparedReport::save(QIODevice& device) const {
    QDataStream out(&device);
    // Fixes how Qt encodes its own types, such as colours and images, whatever Qt version runs.
    // load() must set the same value.
    out.setVersion(QDataStream::Qt_6_4);
    // Each count goes before its elements, because load() sizes its containers from it.
    out << kMagic << kVersion << name << static_cast<quint32>(pages.size());
    for (const auto& page : pages) {
        out << page.sizeMm << page.marginsMm << static_cast<quint32>(page.bands.size());
        for (const auto& band : page.bands) {
            out << static_cast<qint32>(band.kind) << band.rectMm << band.background
                << static_cast<qint32>(band.line) << band.continued << band.continuation
                << band.rowHeightMm << static_cast<quint32>(band.objects.size());
            for (const auto& object : band.objects) {
                out << static_cast<qint32>(object.kind) << object.rectMm;
                writeStyle(out, object.style);
                out << object.markup << static_cast<qint32>(object.firstLine)
                    << static_cast<qint32>(object.lineCount) << object.picture
                    << object.keepAspectRatio << object.center
                    << static_cast<qint32>(object.frames.toInt()) << object.frameWidthMm;
            }
        }
    }
    // A stream keeps its first error, so one check at the end covers every write above.
    if (out.status() != QDataStream::Ok)
        throw ReportError(QStringLiteral("No se pudo guardar el reporte preparado."));
}

PreparedReport PreparedReport::load(QIODevice& device) {
    QDataStream in(&device);
    in.setVersion(QDataStream::Qt_6_4);
    quint32 magic = 0;
    quint16 version = 0;
    in >> magic >> version;
    // Checked before anything else is read, so a foreign file is rejected before its bytes are
    // taken for counts.
    if (in.status() != QDataStream::Ok || magic != kMagic || version != kVersion)
        throw ReportError(QStringLiteral("El archivo no contiene un reporte preparado válido."));
    PreparedReport report;
    in >> report.name;
    report.pages.resize(readCount(in));
    for (auto& page : report.pages) {
        in >> page.sizeMm >> page.marginsMm;
        page.bands.resize(readCount(in));
        for (auto& band : page.bands) {
            qint32 kind = 0, line = 0;
            in >> kind >> band.rectMm >> band.background >> line >> band.continued >>
                band.continuation >> band.rowHeightMm;
            band.kind = static_cast<BandKind>(std::clamp(kind, 0, 3));
            band.line = line;
            band.objects.resize(readCount(in));
            for (auto& object : band.objects) {
                qint32 objectKind = 0, firstLine = 0, lineCount = 0, frames = 0;
                in >> objectKind >> object.rectMm;
                readStyle(in, object.style);
                in >> object.markup >> firstLine >> lineCount >> object.picture >>
                    object.keepAspectRatio >> object.center >> frames >> object.frameWidthMm;
                // Any stored kind other than 1 reads as text.
                object.kind =
                    objectKind == 1 ? PreparedObject::Kind::Picture : PreparedObject::Kind::Text;
                object.firstLine = std::max(0, firstLine);
                // -1 stands for all remaining lines, so a lower number such as -5 is brought to
                // it.
                object.lineCount = std::max(-1, lineCount);
                object.frames = FrameSides::fromInt(frames & 15);
            }
        }
    }
    // Catches a stream that broke off after the last count; readCount() has caught earlier breaks.
    // A partly filled report is never returned.
    if (in.status() != QDataStream::Ok)
        throw ReportError(QStringLiteral("El archivo no contiene un reporte preparado válido."));
    return report;
}

}  // namespace quenda
