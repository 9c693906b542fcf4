/*
 * Holds rows in a vector and walks them with an index that stops one past the last row, the end
 * state.
 */
#include "platform/report/memoryreportsource.h"

#include "platform/report/reporterror.h"

namespace quenda {

MemoryReportSource::MemoryReportSource(QStringList fieldNames)
    : fieldNames_(std::move(fieldNames)) {}

void MemoryReportSource::appendRow(VariantList values) {
    // Equal widths let value() index a row by its field's position without a check.
    if (static_cast<qsizetype>(values.size()) != fieldNames_.size())
        throw ReportError(QStringLiteral("La fila tiene %1 valores y el origen de datos %2 campos.")
                              .arg(values.size())
                              .arg(fieldNames_.size()));
    rows_.push_back(std::move(values));
}

void MemoryReportSource::next() {
    if (!eof())
        ++current_;
}

std::optional<Variant> MemoryReportSource::value(const QString& field) const {
    for (qsizetype column = 0; column < fieldNames_.size(); ++column) {
        if (fieldNames_[column].compare(field, Qt::CaseInsensitive) != 0)
            continue;
        // Past the end, a known field gives a default Variant, while an unknown name still gives
        // nullopt.
        if (eof())
            return Variant();
        return rows_[current_][column];
    }
    return std::nullopt;
}

}  // namespace quenda
