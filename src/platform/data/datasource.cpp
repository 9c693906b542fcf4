/*
 * Relays the notifications of a data set to its controls as signals. SetDataSet registers the
 * source with the data set, and handle turns each event into the general dataEvent signal followed
 * by a more specific one. A disabled source stays attached but passes no events on.
 */
#include "platform/data/datasource.h"

namespace quenda {

DataSource::DataSource(QObject* parent) : QObject(parent) {}

DataSource::~DataSource() {
    if (dataSet_)
        dataSet_->detach(this);
}

void DataSource::SetDataSet(quenda::DataSet* dataSet) {
    if (dataSet_ == dataSet)
        return;
    // Leaves the old data set before joining the new one; the signals come last, so listeners
    // already read the new link.
    if (dataSet_)
        dataSet_->detach(this);
    dataSet_ = dataSet;
    if (dataSet_)
        dataSet_->attach(this);
    if (enabled_) {
        emit stateChanged();
        emit dataEvent(DataEvent::LayoutChange, nullptr);
        emit dataChanged(nullptr);
    }
}

void DataSource::SetEnabled(bool enabled) {
    if (enabled_ == enabled)
        return;
    enabled_ = enabled;
    // Sent when disabling too, because State() then turns to Inactive and controls must follow.
    emit stateChanged();
    emit dataEvent(DataEvent::LayoutChange, nullptr);
    emit dataChanged(nullptr);
}

void DataSource::Edit() {
    if (autoEdit_ && dataSet_ && dataSet_->State() == DataSetState::Browse)
        dataSet_->Edit();
}

DataSetState DataSource::State() const {
    return dataSet_ && enabled_ ? dataSet_->State() : DataSetState::Inactive;
}

void DataSource::handle(DataEvent event, Field* field) {
    if (!enabled_)
        return;
    emit dataEvent(event, field);
    switch (event) {
    case DataEvent::UpdateState: emit stateChanged(); break;
    case DataEvent::UpdateRecord: emit updateData(); break;
    case DataEvent::FieldChange: emit dataChanged(field); break;
    case DataEvent::RecordChange:
    case DataEvent::DataSetChange:
    case DataEvent::DataSetScroll:
    case DataEvent::LayoutChange: emit dataChanged(nullptr); break;
    }
}

void DataSource::dataSetDestroyed() {
    // Cleared before the signals, so a listener that asks for the data set gets nullptr and
    // empties itself.
    dataSet_ = nullptr;
    if (enabled_) {
        emit stateChanged();
        emit dataEvent(DataEvent::LayoutChange, nullptr);
        emit dataChanged(nullptr);
    }
}

}  // namespace quenda
