#pragma once
// MemoryReportSource: a report data source over rows held in memory, for reports whose rows are
// not in a data set (and for tests). Not synchronised: one thread at a time.

#include <QStringList>

#include <vector>

#include "platform/report/reportdatasource.h"

namespace quenda {

class MemoryReportSource final : public ReportDataSource {
public:
    explicit MemoryReportSource(QStringList fieldNames);

    // Throws ReportError when the row does not have one value per field.
    void appendRow(VariantList values);
    int rowCount() const { return static_cast<int>(rows_.size()); }

    void first() override { current_ = 0; }
    void next() override;
    bool eof() const override { return current_ >= rowCount(); }
    std::optional<Variant> value(const QString& field) const override;

private:
    QStringList fieldNames_;
    std::vector<VariantList> rows_;
    int current_ = 0;
};

}  // namespace quenda
