/*
 * Builds the layout of the error report in code, band by band from the top of the page to its
 * foot, and then declares the variables that go with it. Positions and widths are in millimetres
 * and derive from the printable width, so the right-hand block and the message column follow the
 * page setup. Texts in square brackets are expressions that the report fills in when it runs, from
 * the data sources named here.
 */
#include "screen/reporteproceso.h"

#include "platform/report/report.h"

namespace quenda {

namespace {

constexpr double kAnchoNumero = 14;  // the "N°" column, mm

}  // namespace

void DisenarRepProc(Report& report) {
    report.setPage(PageSetup::letter(10));
    // Bands of an earlier design go first; otherwise a second call on the same report would add a
    // second set.
    report.clearBands();
    const double ancho = report.page().printableRect().width();

    ReportBand& cabecera = report.addBand(BandKind::PageHeader, 24);
    ReportPicture& logo = cabecera.addPicture({0, 0, 20, 20});
    logo.dataSource = QStringLiteral("QryGnEmpre");
    logo.field = QStringLiteral("BMP_REPO");
    logo.keepAspectRatio = true;
    logo.center = true;
    // Starting at 24 with a width of ancho - 74, the text ends at ancho - 50, 2 mm before the
    // labels at the right, which begin at ancho - 48.
    ReportText& empresa = cabecera.addText(
        {24, 2, ancho - 74, 6},
        QStringLiteral("[QryGnEmpre.\"NOM_EMPR\"] NIT: [QryGnEmpre.\"NIT_EMPR\"]"));
    empresa.style.font.bold = true;
    empresa.style.font.sizePt = 11;
    empresa.stretch = StretchMode::ActualHeight;
    empresa.displayFormat = QStringLiteral("0");
    ReportText& titulo = cabecera.addText({24, 9, ancho - 74, 6}, QStringLiteral("REPORTE DE PROCESO"));
    titulo.style.font.sizePt = 11;
    const struct {
        double arriba;
        const char16_t* etiqueta;
        const char16_t* valor;
    } derecha[] = {{2, u"Página:", u"[PAGE#]"}, {7, u"Fecha:", u"[DATE]"}, {12, u"Hora:", u"[TIME]"}};
    // Each label ends at ancho - 28 and its value starts at ancho - 27, so right-aligned label and
    // left-aligned value meet with a 1 mm gap.
    for (const auto& fila : derecha) {
        cabecera.addText({ancho - 48, fila.arriba, 20, 5}, QString::fromUtf16(fila.etiqueta))
            .style.hAlign = HAlign::Right;
        cabecera.addText({ancho - 27, fila.arriba, 27, 5}, QString::fromUtf16(fila.valor))
            .style.hAlign = HAlign::Left;
    }

    ReportBand& titulos = report.addBand(BandKind::Header, 13);
    titulos.reprintOnNewPage = true;
    ReportText& errores = titulos.addText({0, 1, ancho, 6}, QStringLiteral("Errores en proceso:"));
    errores.style.font.bold = true;
    ReportText& numero = titulos.addText({0, 7, kAnchoNumero, 6}, QStringLiteral("N°"));
    numero.style.hAlign = HAlign::Center;
    ReportText& mensaje =
        titulos.addText({kAnchoNumero, 7, ancho - kAnchoNumero, 6}, QStringLiteral("Mensaje de error"));
    // Both cells are styled after both were added, so the reference to the first must stay valid
    // while the band gains the second.
    for (ReportText* celda : {&numero, &mensaje}) {
        celda->style.font.bold = true;
        celda->style.frames = FrameSide::All;
        celda->style.vAlign = VAlign::Center;
    }

    ReportBand& filas = report.addBand(BandKind::MasterData, 5);
    filas.dataSource = QStringLiteral("cdsProcErrors");
    filas.allowSplit = true;
    ReportText& linea = filas.addText({0, 0, kAnchoNumero, 5}, QStringLiteral("[LINE#]"));
    linea.style.hAlign = HAlign::Center;
    // The number cell takes the height of the tallest cell in the row, here the message that grows
    // with its text, so both frames end on the same line.
    linea.stretch = StretchMode::MaxHeight;
    ReportText& texto = filas.addText({kAnchoNumero, 0, ancho - kAnchoNumero, 5},
                                      QStringLiteral("[cdsProcErrors.\"MSG_ERRO\"]"));
    texto.stretch = StretchMode::ActualHeight;
    // The server's messages may quote texts with angle brackets: they print as they are.
    texto.style.allowTags = false;
    for (ReportText* celda : {&linea, &texto}) celda->style.frames = FrameSide::All;

    ReportBand& pie = report.addBand(BandKind::PageFooter, 8);
    pie.addText({0, 2, 60, 5}, QStringLiteral("Quenda-HR: nómina y contabilidad"));
    // Half of the 70 mm width is taken from the middle of the page, which centres the box between
    // the two others.
    pie.addText({ancho / 2 - 35, 2, 70, 5}, QStringLiteral("Usuario: [gStCodUsua]")).style.hAlign =
        HAlign::Center;
    ReportText& marca = pie.addText({ancho - 40, 2, 40, 5}, QStringLiteral("Selvanor"));
    marca.style.hAlign = HAlign::Right;
    marca.style.font.italic = true;

    report.declareVariable(QStringLiteral(" Globales"), QStringLiteral("gStCodUsua"));
    report.declareVariable(QStringLiteral(" Globales"), QStringLiteral("gStDateFormat"));
    report.declareVariable(QStringLiteral(" Report"), QStringLiteral("CanRegRecha"),
                           Variant(QStringLiteral("0")));
}

}  // namespace quenda
