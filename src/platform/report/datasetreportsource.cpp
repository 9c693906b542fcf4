/*
 * Forwards a report's row walk and field reads to a data set it does not own, through a guarded
 * pointer that turns null when the data set is destroyed.
 */
#include "platform/report/datasetreportsource.h"

#include "platform/data/dataset.h"

namespace quenda {

DataSetReportSource::DataSetReportSource(DataSet* dataSet) : dataSet_(dataSet) {}

DataSetReportSource::~DataSetReportSource() = default;

DataSet* DataSetReportSource::dataSet() const {
    return dataSet_.data();
}

void DataSetReportSource::setDataSet(DataSet* dataSet) {
    dataSet_ = dataSet;
}

void DataSetReportSource::first() {
    if (dataSet_ && dataSet_->Active())
        dataSet_->First();
}

void DataSetReportSource::next() {
    if (dataSet_ && dataSet_->Active())
        dataSet_->Next();
}

bool DataSetReportSource::eof() const {
    // The order matters: Eof() is reached only with an open data set.
    return !dataSet_ || !dataSet_->Active() || dataSet_->Eof();
}

std::optional<Variant> DataSetReportSource::value(const QString& field) const {
    if (!dataSet_)
        return std::nullopt;
    const Field* found = dataSet_->FindField(field);
    // An unknown field gives nullopt.
    if (!found)
        return std::nullopt;
    return found->Value();
}

}  // namespace quenda
