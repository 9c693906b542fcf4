#pragma once
// DataSource: the link between a data set and the data-aware controls that show it. It passes on
// the data set's notifications as signals (unless it is disabled or the data set's controls are
// disabled): state changes, data changes (a field, the current record, the records, a scroll),
// and the request to write pending edits before a post. It does not own its data set; when the
// data set is destroyed the link is cleared. Threading: the data set's thread.

#include <QObject>
#include <QPointer>

#include "platform/data/dataset.h"

namespace quenda {

class DataSource : public QObject {
    Q_OBJECT

public:
    explicit DataSource(QObject* parent = nullptr);
    ~DataSource() override;

    quenda::DataSet* DataSet() const { return dataSet_; }
    void SetDataSet(quenda::DataSet* dataSet);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    // With AutoEdit, Edit() puts a browsing data set into edit state (controls call it before
    // they write a field).
    bool AutoEdit() const { return autoEdit_; }
    void SetAutoEdit(bool autoEdit) { autoEdit_ = autoEdit; }
    void Edit();
    DataSetState State() const;  // Inactive without a data set or while disabled

signals:
    void stateChanged();
    // `field` is the field written, or nullptr when the record, the records or the position
    // changed.
    void dataChanged(quenda::Field* field);
    void updateData();  // write pending edits into the fields now
    // Every notification with its kind, for views that react to each one differently.
    void dataEvent(quenda::DataEvent event, quenda::Field* field);

private:
    friend class quenda::DataSet;
    void handle(DataEvent event, Field* field);
    void dataSetDestroyed();

    QPointer<quenda::DataSet> dataSet_;
    bool enabled_ = true;
    bool autoEdit_ = true;
};

}  // namespace quenda
