/*
 * Produces a PDF in two passes held in memory. The first paints the prepared pages through Qt's
 * PDF writer, with the title, the creator and a hand-built XMP packet. The second reopens those
 * bytes with qpdf to add the author and the subject to the information dictionary. The target file
 * is touched only after both passes succeed, so a failure in either leaves it as it was.
 */
#include "platform/report/pdfexportfilter.h"

#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <exception>
#include <memory>

#include "platform/report/preparedreport.h"
#include "platform/report/reporterror.h"
#include "platform/report/reportfonts.h"

namespace quenda {

namespace {

// QPageSize takes the upright sheet and the orientation turns it, so a wide page is transposed
// first: 279.4 x 215.9 mm becomes a 215.9 x 279.4 sheet marked Landscape. Margins are zero because
// objects are placed from the paper's corner.
QPageLayout pageLayout(const QSizeF& sizeMm) {
    const bool landscape = sizeMm.width() > sizeMm.height();
    const QSizeF portrait = landscape ? sizeMm.transposed() : sizeMm;
    return QPageLayout(QPageSize(portrait, QPageSize::Millimeter),
                       landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                       QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

// Without escaping, a title such as "A & B" would make the packet malformed XML.
QString xmlEscaped(const QString& text) {
    return text.toHtmlEscaped();
}

// The XMP packet says what the information dictionary says, so readers that prefer it agree.
QByteArray xmpMetadata(const QString& title, const QString& author, const QString& subject,
                       const QString& creator) {
    QString xmp = QStringLiteral(
        "<?xpacket begin=\"\uFEFF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
        " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        "  <rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
        "    xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">\n");
    // Empty properties are left out of the packet, not written as empty elements.
    if (!title.isEmpty())
        xmp += QStringLiteral(
                   "   <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">%1</rdf:li>"
                   "</rdf:Alt></dc:title>\n")
                   .arg(xmlEscaped(title));
    if (!author.isEmpty())
        xmp +=
            QStringLiteral("   <dc:creator><rdf:Seq><rdf:li>%1</rdf:li></rdf:Seq></dc:creator>\n")
                .arg(xmlEscaped(author));
    if (!subject.isEmpty())
        xmp += QStringLiteral(
                   "   <dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">%1"
                   "</rdf:li></rdf:Alt></dc:description>\n")
                   .arg(xmlEscaped(subject));
    if (!creator.isEmpty())
        xmp +=
            QStringLiteral("   <xmp:CreatorTool>%1</xmp:CreatorTool>\n").arg(xmlEscaped(creator));
    xmp += QStringLiteral(
        "  </rdf:Description>\n"
        " </rdf:RDF>\n"
        "</x:xmpmeta>\n"
        "<?xpacket end=\"w\"?>");
    return xmp.toUtf8();
}

QByteArray paintedPdf(const PreparedReport& report, const QString& title, const QString& creator,
                      const QByteArray& xmp) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner scope destroys the painter and the writer before the bytes are returned.
        QPdfWriter writer(&buffer);
        writer.setTitle(title);
        writer.setCreator(creator);
        writer.setResolution(static_cast<int>(kLayoutUnitsPerInch));
        writer.setDocumentXmpMetadata(xmp);
        // Painter begin() opens the first page, so its size must be set before that; later sizes
        // are set just before their newPage().
        if (report.pageCount() > 0)
            writer.setPageLayout(pageLayout(report.pages.front().sizeMm));
        QPainter painter;
        if (!painter.begin(&writer))
            throw ReportError(QStringLiteral("No se pudo iniciar el documento PDF."));
        for (int i = 0; i < report.pageCount(); ++i) {
            if (i > 0) {
                writer.setPageLayout(pageLayout(report.pages[i].sizeMm));
                writer.newPage();
            }
            painter.save();
            // renderPage() draws in millimetres. The save and restore around it keep this scale
            // from multiplying from page to page.
            painter.scale(dotsPerMm(writer.resolution()), dotsPerMm(writer.resolution()));
            report.renderPage(painter, i);
            painter.restore();
        }
        painter.end();
    }
    return bytes;
}

// QPdfWriter writes the title and the creator; the author and the subject go in afterwards.
QByteArray withDocumentInfo(const QByteArray& pdf, const QString& author, const QString& subject) {
    QPDF document;
    document.setSuppressWarnings(true);
    // qpdf reads from this memory without copying it, so pdf must stay alive as long as the
    // document.
    document.processMemoryFile("report.pdf", pdf.constData(), static_cast<size_t>(pdf.size()));
    auto trailer = document.getTrailer();
    auto info = trailer.getKey("/Info");
    // The new dictionary is made an indirect object and hooked into the trailer first; the keys
    // set below then change that same object.
    if (!info.isDictionary()) {
        info = document.makeIndirectObject(QPDFObjectHandle::newDictionary());
        trailer.replaceKey("/Info", info);
    }
    if (!author.isEmpty())
        info.replaceKey("/Author", QPDFObjectHandle::newUnicodeString(author.toStdString()));
    if (!subject.isEmpty())
        info.replaceKey("/Subject", QPDFObjectHandle::newUnicodeString(subject.toStdString()));
    QPDFWriter writer(document);
    writer.setOutputMemory();
    writer.write();
    const auto buffer = writer.getBufferSharedPointer();
    // Copies the bytes out, since qpdf's buffer is released on return.
    return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()),
                      static_cast<qsizetype>(buffer->getSize()));
}

}  // namespace

void PdfExportFilter::write(const PreparedReport& report, const QString& path) const {
    const QByteArray painted =
        paintedPdf(report, title_, creator(), xmpMetadata(title_, author_, subject_, creator()));
    QByteArray finished;
    // Turns qpdf's exceptions into the ReportError that callers expect. Painting stays outside the
    // try, so its own ReportError passes through with its text unchanged.
    try {
        finished = withDocumentInfo(painted, author_, subject_);
    } catch (const std::exception& error) {
        throw ReportError(QStringLiteral("No se pudieron escribir las propiedades del PDF: %1")
                              .arg(QString::fromLocal8Bit(error.what())));
    }
    saveFile(path, finished);
}

}  // namespace quenda
