#pragma once
// The design of the process report frxRepProc: the errors of the last run under the company's
// header. Letter paper with 10 mm margins, Arial; a page header with the company's logo, its
// name and tax number (bold), the title "REPORTE DE PROCESO" and the page, date and time at the
// right; a header with "Errores en proceso:" and the framed column titles; one framed, numbered
// row per error of "cdsProcErrors", growing with its message and split across pages; a page
// footer with the product, the user and the maker.
//
// The company's fields come from the source "QryGnEmpre"; the variables gStCodUsua and
// gStDateFormat (" Globales") and CanRegRecha (" Report", "0") are declared here, their values
// come from the data module's handler.

namespace quenda {

class Report;

// Lays the process report out on `report`, replacing any design it had.
void DisenarRepProc(Report& report);

}  // namespace quenda
