#pragma once
// Prints prepared pages on a printer, painted as the preview paints them. GUI thread only.

class QPrinter;

namespace quenda {

class PreparedReport;

// Prints the printer's page range (all pages when none is set) in full-page mode, with the
// paper the printer is set to. Throws ReportError when the printer cannot start.
void printPreparedReport(const PreparedReport& report, QPrinter& printer);

// Sets the printer's paper and orientation to those of the report's first page, without margins.
void matchPrinterToReport(const PreparedReport& report, QPrinter& printer);

}  // namespace quenda
