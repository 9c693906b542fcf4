#pragma once
// DataSetReportSource: a data set (platform/data) as a report data source, the way a report's
// data set component stands between a report and a data set: it walks the data set's cursor and
// reads its fields' values (a blob field's bytes, a memo's text). The data set may be set or
// changed at run time; it is not owned, and one that has been freed (or none) reads as empty.
// Threading: the data set's thread.

#include <QPointer>

#include "platform/report/reportdatasource.h"

namespace quenda {

class DataSet;

class DataSetReportSource final : public ReportDataSource {
public:
    explicit DataSetReportSource(DataSet* dataSet = nullptr);
    ~DataSetReportSource() override;

    DataSet* dataSet() const;
    void setDataSet(DataSet* dataSet);

    void first() override;
    void next() override;
    bool eof() const override;  // also with no data set or a closed one
    std::optional<Variant> value(const QString& field) const override;

private:
    QPointer<DataSet> dataSet_;
};

}  // namespace quenda
