/*
 * Sends prepared pages to a QPrinter: one function fits the printer's paper to the report and the
 * other paints the pages, and neither calls the other, so a caller that wants the report's paper
 * must match the printer before printing.
 */
#include "platform/report/preview/reportprinter.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>

#include "platform/report/preparedreport.h"
#include "platform/report/reporterror.h"

namespace quenda {

void matchPrinterToReport(const PreparedReport& report, QPrinter& printer) {
    if (report.pageCount() == 0)
        return;
    const QSizeF size = report.pages.front().sizeMm;
    const bool landscape = size.width() > size.height();
    // QPageSize takes the upright form and the orientation turns it: a 297 x 210 page is passed as
    // 210 x 297 with Landscape.
    printer.setPageLayout(
        QPageLayout(QPageSize(landscape ? size.transposed() : size, QPageSize::Millimeter),
                    landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                    QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
    printer.setDocName(report.name);
}

void printPreparedReport(const PreparedReport& report, QPrinter& printer) {
    if (report.pageCount() == 0)
        return;
    printer.setFullPage(true);
    // The printer counts pages from 1 and uses 0 for no range; with 5 pages, a range of 2 to 9
    // gives indexes 1 to 4.
    const int first = printer.fromPage() > 0 ? printer.fromPage() - 1 : 0;
    const int last = printer.toPage() > 0 ? std::min(printer.toPage(), report.pageCount()) - 1
                                          : report.pageCount() - 1;
    QPainter painter;
    if (!painter.begin(&printer))
        throw ReportError(QStringLiteral("No se pudo iniciar la impresión en \"%1\".")
                              .arg(printer.printerName()));
    const double scale = dotsPerMm(printer.resolution());
    for (int i = first; i <= last; ++i) {
        if (i > first)
            printer.newPage();
        painter.save();
        painter.scale(scale, scale);
        report.renderPage(painter, i);
        painter.restore();
    }
    painter.end();
}

}  // namespace quenda
