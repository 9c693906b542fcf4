/*
 * Lays out the error list report: a page header, one row band for each of two error sources, and a
 * footer. It only describes the layout; the bracketed expressions name data fields and variables
 * whose values must be supplied elsewhere. Existing bands are cleared first, so a repeated call
 * does not add a second set.
 */
#include "library/rpterrores.h"

#include "platform/report/report.h"

namespace quenda {

void DisenarRptErrores(Report& report) {
    report.setPage(PageSetup::letter(10));
    report.clearBands();
    // Read after setPage, because the widths and right-hand positions below derive from this page.
    const double width = report.page().printableRect().width();

    ReportBand& header = report.addBand(BandKind::PageHeader, 26);
    ReportPicture& logo = header.addPicture({0, 0, 22, 22});
    logo.dataSource = QStringLiteral("QryGnEmpre");
    logo.field = QStringLiteral("BMP_REPO");
    // Text starts at 26, past the 22 wide logo. The width less 76 ends it at width - 50, 2 short
    // of the right column, which begins at width - 48.
    ReportText& company =
        header.addText({26, 0, width - 76, 6}, QStringLiteral("[QryGnEmpre.\"NOM_EMPR\"]"));
    company.style.font.bold = true;
    company.style.font.sizePt = 12;
    company.stretch = StretchMode::ActualHeight;
    header.addText({26, 6, width - 76, 5}, QStringLiteral("NIT: [QryGnEmpre.\"NIT_EMPR\"]"));
    ReportText& title =
        header.addText({26, 11, width - 76, 5}, QStringLiteral("[gStTituloReporte]"));
    title.style.font.bold = true;
    title.stretch = StretchMode::ActualHeight;
    ReportText& definition =
        header.addText({26, 16, width - 76, 5}, QStringLiteral("[gStRptDefinicion]"));
    definition.stretch = StretchMode::ActualHeight;
    const struct {
        double top;
        const char16_t* text;
    } rightColumn[] = {{0, u"Página: [PAGE#]"}, {5, u"Fecha: [DATE]"}, {10, u"Hora: [TIME]"}};
    for (const auto& item : rightColumn)
        header.addText({width - 48, item.top, 48, 5}, QString::fromUtf16(item.text)).style.hAlign =
            HAlign::Right;

    // Both sources need a TXT_ERRO field, as the same row layout is built for each; their bands
    // are added in this order.
    for (const QString& source : {QStringLiteral("CdsRptErrores"), QStringLiteral("QryGnDloge")}) {
        ReportBand& rows = report.addBand(BandKind::MasterData, 5);
        rows.dataSource = source;
        rows.allowSplit = true;
        rows.oddRowColor = QColor::fromRgb(233, 233, 233);  // 15329769
        ReportText& number = rows.addText({0, 0, 12, 5}, QStringLiteral("[LINE#]"));
        // The number cell stretches by a different mode than the message, whose own text sets its
        // height.
        number.stretch = StretchMode::MaxHeight;
        number.style.hAlign = HAlign::Right;
        ReportText& message =
            rows.addText({12, 0, width - 12, 5}, QStringLiteral("[%1.\"TXT_ERRO\"]").arg(source));
        message.stretch = StretchMode::ActualHeight;
        message.style.allowTags = true;
    }

    ReportBand& footer = report.addBand(BandKind::PageFooter, 8);
    footer.addText({0, 2, 50, 5}, QStringLiteral("Usuario: [gStCodUsua]"));
    footer.addText({52, 2, 70, 5}, QStringLiteral("Quenda-HR: nómina y contabilidad"));
    footer.addText({124, 2, 22, 5}, QStringLiteral("Selvanor")).style.font.italic = true;
    footer.addText({width - 48, 2, 48, 5}, QStringLiteral("Quenda: [gStNomProg]")).style.hAlign =
        HAlign::Right;

    // The names must match the bracketed ones above exactly. The bands here use four of these
    // five; gStDateFormat appears in none. The leading blank in the category names is part of the
    // name.
    for (const char* name :
         {"gStCodUsua", "gStDateFormat", "gStNomProg", "gStRptDefinicion", "gStTituloReporte"})
        report.declareVariable(QStringLiteral(" Globales"), QString::fromLatin1(name));
    report.declareVariable(QStringLiteral(" Reporte"), QStringLiteral("gSmCodEmpr"));
}

}  // namespace quenda
