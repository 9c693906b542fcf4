#pragma once
// The design of the error report RptErrores: letter paper with 10 mm margins; a page header
// with the company's picture, name (bold), tax number, the report title and definition line,
// and the page, date and time at the right; one numbered line per row of "CdsRptErrores" and
// then of "QryGnDloge", bold tags rendered, growing with their text and split across pages,
// odd lines on light grey; a page footer with the user, the product line, the maker and the
// program. Its variables are declared here; their values come from the module's handler.

namespace quenda {

class Report;

// Lays the error report out on `report`, which has no bands or variables yet.
void DisenarRptErrores(Report& report);

}  // namespace quenda
