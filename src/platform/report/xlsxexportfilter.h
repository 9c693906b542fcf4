#pragma once
// XlsxExportFilter: prepared reports as a spreadsheet of one sheet. The sheet's columns and rows
// follow the edges of the objects of all bands, so objects that line up on the page line up in
// the sheet; an object wider or higher than one cell is a merged range. Texts keep fonts, bold
// runs, alignment, frames and fills; pictures are placed over their cells; each page starts
// after a page break. A row split between pages is written whole where it starts. Threading as
// ExportFilter.

#include "platform/report/exportfilter.h"

namespace quenda {

class XlsxExportFilter final : public ExportFilter {
public:
    QString description() const override { return QStringLiteral("Hoja de cálculo"); }
    QString extension() const override { return QStringLiteral("xlsx"); }

    void write(const PreparedReport& report, const QString& path) const override;
};

}  // namespace quenda
