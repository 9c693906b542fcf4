#pragma once
// RtfExportFilter: prepared reports as rich text. Each band becomes a table row whose cells
// follow the band's objects from left to right (objects above one another share a cell); texts
// keep their fonts, bold, italics, alignment, frames and fills; pictures go in as PNG; pages end
// in page breaks. A row split between pages is written whole where it starts. Threading as
// ExportFilter.

#include "platform/report/exportfilter.h"

namespace quenda {

class RtfExportFilter final : public ExportFilter {
public:
    QString description() const override {
        return QStringLiteral("Documento de texto enriquecido");
    }
    QString extension() const override { return QStringLiteral("rtf"); }

    void write(const PreparedReport& report, const QString& path) const override;
    // The document as bytes (what write() saves).
    QByteArray render(const PreparedReport& report) const;
};

}  // namespace quenda
