/*
 * Presents the view of a data set to Qt item views as a flat table. Notifications come in through
 * the child DataSource to onDataEvent, which either rebuilds the cached column list and row count
 * or announces that the cursor's row changed. Cell values are not cached: data reads them from the
 * data set on each request, so the cursor never has to move.
 */
#include "platform/data/datasettablemodel.h"

namespace quenda {

namespace {

// An unset value becomes an invalid QVariant, which views show as an empty cell. UInt32 is widened
// to 64 bits because 4294967295 does not fit an int. Types without a case of their own fall back
// to their text.
QVariant toQVariant(const Variant& value) {
    switch (value.type()) {
    case VarType::Empty:
    case VarType::Null: return QVariant();
    case VarType::Boolean: return value.toBool();
    case VarType::Int8:
    case VarType::UInt8:
    case VarType::Int16:
    case VarType::UInt16:
    case VarType::Int32: return value.toInt();
    case VarType::UInt32:
    case VarType::Int64:
    case VarType::UInt64: return QVariant::fromValue(qint64(value.toInt64()));
    case VarType::Single:
    case VarType::Double:
    case VarType::Currency: return value.toDouble();
    case VarType::Date: return toQDateTime(value.toDate());
    case VarType::Binary: return value.toBinary();
    default: return value.toString();
    }
}

}  // namespace

DataSetTableModel::DataSetTableModel(QObject* parent)
    : QAbstractTableModel(parent), source_(new DataSource(this)) {
    // Connected before any data set is set, so the delegating constructor below already gets its
    // first reload through this signal.
    connect(source_, &DataSource::dataEvent, this, &DataSetTableModel::onDataEvent);
}

DataSetTableModel::DataSetTableModel(DataSet* dataSet, QObject* parent)
    : DataSetTableModel(parent) {
    setDataSet(dataSet);
}

void DataSetTableModel::setDataSet(DataSet* dataSet) {
    source_->SetDataSet(dataSet);  // announces a layout change, which reloads
}

// Gives nullptr for a column out of range; data and headerData rely on that instead of checking
// the column themselves.
Field* DataSetTableModel::fieldAt(int column) const {
    return column >= 0 && column < columns_.size() ? columns_[column] : nullptr;
}

int DataSetTableModel::currentRow() const {
    const DataSet* ds = dataSet();
    return ds && ds->Active() ? ds->currentRow() : -1;
}

void DataSetTableModel::reload() {
    // The cached columns and row count may only change between beginResetModel and endResetModel,
    // so that views drop the indexes they hold. The Field pointers belong to the data set, so they
    // must be collected again whenever its layout changes.
    beginResetModel();
    columns_.clear();
    rows_ = 0;
    if (DataSet* ds = dataSet(); ds && ds->Active()) {
        for (Field* field : ds->Fields()) {
            // Hidden fields are skipped, so a column number is not a field index: with the second
            // of three fields hidden, column 1 shows the third field.
            if (field->Visible())
                columns_.append(field);
        }
        rows_ = ds->RecordCount();
    }
    endResetModel();
}

void DataSetTableModel::onDataEvent(DataEvent event, Field* field) {
    switch (event) {
    case DataEvent::LayoutChange:
    case DataEvent::DataSetChange: reload(); break;
    case DataEvent::FieldChange:
    case DataEvent::RecordChange: {
        const int row = currentRow();
        if (row >= 0 && row < rows_) {
            // Without a field, or with a hidden one, the column is -1 and the whole row is
            // announced: with four columns, 0 to 3.
            const int column = field ? int(columns_.indexOf(field)) : -1;
            emit dataChanged(index(row, column < 0 ? 0 : column),
                             index(row, column < 0 ? int(columns_.size()) - 1 : column));
        }
        break;
    }
    case DataEvent::DataSetScroll:
    case DataEvent::UpdateState:
    case DataEvent::UpdateRecord: break;
    }
    // Runs after every kind of event, so a reload or a close reports the cursor too, and by then
    // the model already has its new rows. Comparing with lastRow_ keeps events that leave the
    // cursor in place from emitting the signal.
    const int row = currentRow();
    if (row != lastRow_) {
        lastRow_ = row;
        emit currentRowChanged(row);
    }
}

// Cells have no children, so a valid parent has no rows.
int DataSetTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_;
}

int DataSetTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(columns_.size());
}

QVariant DataSetTableModel::data(const QModelIndex& index, int role) const {
    const Field* field = fieldAt(index.column());
    const DataSet* ds = dataSet();
    if (!field || !ds || index.row() < 0 || index.row() >= rows_)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole: return field->displayTextOf(ds->valueAt(index.row(), *field));
    case Qt::EditRole: return toQVariant(ds->valueAt(index.row(), *field));
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::Alignment(
            (isNumericType(field->DataType()) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
    default: return QVariant();
    }
}

QVariant DataSetTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return QVariant();
    // Tested before the field lookup because a vertical section is a row, not a column. Row 0 is
    // headed 1, like the data set's record numbers.
    if (orientation == Qt::Vertical)
        return section + 1;
    const Field* field = fieldAt(section);
    return field ? QVariant(field->DisplayLabel()) : QVariant();
}

}  // namespace quenda
