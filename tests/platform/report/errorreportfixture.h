/*
 * Builds a complete report in memory for tests to prepare. The fixture's constructor fills three
 * row sources, registers them with the report by name, declares the variables and adds the bands,
 * whose bracketed expressions refer to those names. While the report is prepared, variables are
 * resolved through a handler that reads title and records each name asked for in askedVariables.
 */
#pragma once
// A report shaped like the process error report: company header with logo, a header that
// reprints on every page, numbered error rows with bold codes (one of them a memo long enough
// to run over a page break), a second band of server log rows, and a footer with variables.

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QStringList>

#include <memory>

#include "platform/format/datetime.h"
#include "platform/report/memoryreportsource.h"
#include "platform/report/report.h"

namespace quenda::testing {

inline constexpr int kClientErrors = 40;
// Counted from 1, like the lines in the constructor's loop, so it must not exceed kClientErrors or
// no row gets the memo.
inline constexpr int kLongRow = 25;  // the memo row
inline constexpr int kLongRowWords = 1100;
inline constexpr int kServerRows = 8;
inline const QColor kOddRowGrey(233, 233, 233);

// Pads to four digits, so 7 gives m0007. Words up to 9999 have equal length and none is contained
// in another.
inline QString memoWord(int i) {
    return QStringLiteral("m%1").arg(i, 4, 10, QChar(u'0'));
}

// Joins m0001 to m1100 with blanks: 1100 * 5 + 1099 = 6599 characters. No word repeats, so a word
// lost or printed twice at a page break can be detected.
inline QString longMemo() {
    QStringList words;
    for (int i = 1; i <= kLongRowWords; ++i) words << memoWord(i);
    return words.join(u' ');
}

// The bold number at the start of an error row; the memo row 25 has code 1025.
inline int clientCode(int line) {
    return 1000 + line;
}

inline QByteArray logoPng() {
    QImage logo(64, 64, QImage::Format_ARGB32);
    // A new QImage has undefined pixels, so the background is filled before drawing.
    logo.fill(Qt::white);
    QPainter painter(&logo);
    painter.setBrush(QColor(20, 90, 160));
    painter.drawEllipse(4, 4, 56, 56);
    // Painting has to finish before the image is saved.
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    logo.save(&buffer, "PNG");
    return png;
}

// The value handler captures this, so the fixture must stay where it was constructed: in a copy,
// the handler would still read and write the first object. The sources are declared before the
// report and therefore outlive it.
struct ErrorReportFixture {
    // Rows are given by position, so the values in appendRow must follow this column order.
    MemoryReportSource company{{"cod_empr", "nom_empr", "nit_empr", "bmp_repo"}};
    MemoryReportSource clientErrors{{"TXT_ERRO"}};
    MemoryReportSource serverLog{{"TXT_ERRO"}};
    Report report{QStringLiteral("RptErrores")};
    // A single blank stands for no title of its own, and the handler then answers "Reporte
    // Errores". It is read at each request, so a test can set it after construction.
    QString title = QStringLiteral(" ");
    // Names in the order asked, repeats included; nothing here clears it.
    std::vector<QString> askedVariables;

    ErrorReportFixture() {
        company.appendRow({Variant::fromInt16(1), Variant(QStringLiteral("ACME Nómina S.A.")),
                           Variant(900123456.0), Variant::fromBinary(logoPng())});
        for (int line = 1; line <= kClientErrors; ++line) {
            const QString message =
                line == kLongRow ? longMemo()
                                 : QStringLiteral("Error de validación del registro %1").arg(line);
            clientErrors.appendRow(
                {Variant(QStringLiteral("<b>%1:</b>  %2").arg(clientCode(line)).arg(message))});
        }
        for (int row = 1; row <= kServerRows; ++row)
            serverLog.appendRow({Variant(QStringLiteral("Servidor: fila rechazada %1").arg(row))});

        report.setPage(PageSetup::letter(10));
        report.setDataSource("QryGnEmpre", &company);
        report.setDataSource("CdsRptErrores", &clientErrors);
        report.setDataSource("QryGnDloge", &serverLog);
        for (const char* name :
             {"gStCodUsua", "gStDateFormat", "gStNomProg", "gStRptDefinicion", "gStTituloReporte"})
            report.declareVariable(" Globales", name);
        report.declareVariable(" Reporte", "gSmCodEmpr");
        report.setValueHandler([this](const QString& name, Variant& value) {
            // Recorded before the name is compared, so variables without an answer below, such as
            // gStDateFormat and gSmCodEmpr, are listed too and keep the value passed in.
            askedVariables.push_back(name);
            if (name == u"gStCodUsua")
                value = Variant("JPEREZ");
            else if (name == u"gStNomProg")
                value = Variant("QPyvorin");
            else if (name == u"gStTituloReporte")
                value = Variant(title == u" " ? QStringLiteral("Reporte Errores") : title);
            else if (name == u"gStRptDefinicion")
                value = Variant("Definición: contabilización 3");
        });
        // A fixed moment, 15 March 2024 at 14:05:09, keeps the printed date and time the same on
        // every run.
        report.setFixedDateTime(encodeDate(2024, 3, 15) + encodeTime(14, 5, 9, 0));

        // Taken after setPage, because the right-hand boxes and the row widths are measured from
        // it.
        const double width = report.page().printableRect().width();
        auto& pageHeader = report.addBand(BandKind::PageHeader, 24);
        auto& logo = pageHeader.addPicture({0, 0, 20, 20});
        logo.dataSource = "QryGnEmpre";
        logo.field = "BMP_REPO";
        auto& name = pageHeader.addText({24, 0, 120, 6}, "[QryGnEmpre.\"NOM_EMPR\"]");
        name.style.font.bold = true;
        name.style.font.sizePt = 12;
        pageHeader.addText({24, 6, 120, 5}, "NIT: [QryGnEmpre.\"NIT_EMPR\"]");
        pageHeader.addText({24, 11, 120, 5}, "[gStTituloReporte]").style.font.bold = true;
        pageHeader.addText({24, 16, 120, 5}, "[gStRptDefinicion]");
        for (const auto& [top, text] :
             {std::pair{0.0, "Página: [PAGE#]"}, std::pair{5.0, "Fecha: [DATE]"},
              std::pair{10.0, "Hora: [TIME]"}})
            pageHeader.addText({width - 45, top, 45, 5}, text).style.hAlign = HAlign::Right;

        auto& header = report.addBand(BandKind::Header, 7);
        header.reprintOnNewPage = true;
        header.addText({0, 0, width, 7}, "<b>Errores en proceso:</b>");

        // Both bands share one layout, each over its own source. The two sources use the same
        // field name, so the expression is qualified with the source name.
        for (const char* source : {"CdsRptErrores", "QryGnDloge"}) {
            auto& rows = report.addBand(BandKind::MasterData, 5);
            rows.dataSource = source;
            // Needed for the memo row, whose text is too long to stay on one page.
            rows.allowSplit = true;
            rows.oddRowColor = kOddRowGrey;
            auto& number = rows.addText({0, 0, 12, 5}, "[LINE]");
            // The message box grows with its own text, while the number box follows the height of
            // the row so that their frames end together.
            number.stretch = StretchMode::MaxHeight;
            number.style.hAlign = HAlign::Center;
            number.style.frames = FrameSide::All;
            auto& message = rows.addText({12, 0, width - 12, 5},
                                         QStringLiteral("[%1.\"TXT_ERRO\"]").arg(source));
            message.stretch = StretchMode::ActualHeight;
            message.style.frames = FrameSide::All;
        }

        auto& footer = report.addBand(BandKind::PageFooter, 8);
        footer.addText({0, 2, 50, 5}, "Usuario: [gStCodUsua]");
        footer.addText({55, 2, 70, 5}, "Informe generado por Quenda-HR");
        auto& maker = footer.addText({125, 2, 25, 5}, "Selvanor");
        maker.style.font.italic = true;
        footer.addText({width - 45, 2, 45, 5}, "Quenda: [gStNomProg]").style.hAlign = HAlign::Right;
    }
};

}  // namespace quenda::testing
