/*
 * Passes a data source's signals on to one control and keeps the mark of its pending change.
 * Nothing about the field is cached: field() looks it up on each call, and canModify() and edit()
 * build on that.
 */
#include "host/package/fielddatalink.h"

namespace quenda {

FieldDataLink::FieldDataLink(QObject* parent) : QObject(parent) {}

void FieldDataLink::setDataSource(quenda::DataSource* source) {
    if (source_ == source)
        return;
    // The former source must no longer reach this control. On the first call the connections are
    // still empty and disconnecting them does nothing.
    disconnect(stateConnection_);
    disconnect(dataConnection_);
    disconnect(updateConnection_);
    source_ = source;
    modified_ = false;
    if (source_) {
        stateConnection_ = connect(source_, &DataSource::stateChanged, this, [this] {
            // Leaving edit state drops the pending mark before the signal goes out, so that the
            // control's showField() loads the field's value instead of keeping the old text.
            if (!editing())
                modified_ = false;
            emit stateChanged();
        });
        dataConnection_ =
            connect(source_, &DataSource::dataChanged, this, &FieldDataLink::onDataChanged);
        updateConnection_ =
            connect(source_, &DataSource::updateData, this, &FieldDataLink::onUpdateData);
    }
    emit stateChanged();
    emit recordChanged();
}

void FieldDataLink::setFieldName(const QString& name) {
    if (fieldName_ == name)
        return;
    fieldName_ = name;
    modified_ = false;
    emit recordChanged();
}

quenda::DataSet* FieldDataLink::dataSet() const {
    return source_ ? source_->DataSet() : nullptr;
}

Field* FieldDataLink::field() const {
    quenda::DataSet* set = dataSet();
    if (!set || !set->Active() || fieldName_.isEmpty() || !source_->Enabled())
        return nullptr;
    return set->FindField(fieldName_);
}

bool FieldDataLink::active() const {
    return source_ && source_->State() != DataSetState::Inactive;
}

bool FieldDataLink::editing() const {
    const DataSetState state = source_ ? source_->State() : DataSetState::Inactive;
    return state == DataSetState::Edit || state == DataSetState::Insert;
}

bool FieldDataLink::canModify() const {
    const Field* f = field();
    return f && !f->ReadOnly();
}

bool FieldDataLink::edit() {
    if (!canModify())
        return false;
    if (!editing())
        source_->Edit();
    // The source may decline to enter edit state, so the answer is read from the state afterwards.
    return editing();
}

void FieldDataLink::onDataChanged(Field* changed) {
    // A null field stands for the whole record; a change to some other field is ignored.
    if (changed && changed != field())
        return;
    if (!changed)
        modified_ = false;  // another record, or the records changed: the pending text is gone
    emit recordChanged();
}

void FieldDataLink::onUpdateData() {
    // An untouched control writes nothing when the record is about to be posted.
    if (!modified_)
        return;
    emit updateRecord();
    modified_ = false;
}

}  // namespace quenda
