#pragma once
// DataSetTableModel: a table model over a data set for grids: one row per record of the view, one
// column per visible field, headed by its display label, showing its display text (display
// format applied) and aligning numbers right. It reads rows without moving the cursor, follows
// the data set's notifications through its own data source (so DisableControls spares it too),
// and reports the cursor's row. Read-only. Threading: the data set's thread.

#include <QAbstractTableModel>
#include <QList>
#include <QPointer>

#include "platform/data/datasource.h"

namespace quenda {

class DataSetTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit DataSetTableModel(QObject* parent = nullptr);
    explicit DataSetTableModel(DataSet* dataSet, QObject* parent = nullptr);

    void setDataSet(DataSet* dataSet);
    DataSet* dataSet() const { return source_->DataSet(); }
    Field* fieldAt(int column) const;  // the field shown in a column
    int currentRow() const;  // the cursor's row, -1 when there is none

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

signals:
    void currentRowChanged(int row);

private:
    void onDataEvent(DataEvent event, Field* field);
    void reload();

    DataSource* source_;  // child
    QList<Field*> columns_;
    int rows_ = 0;
    int lastRow_ = -1;
};

}  // namespace quenda
