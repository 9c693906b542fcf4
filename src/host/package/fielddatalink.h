#pragma once
// FieldDataLink: what ties a data-aware control to one field of the data set behind a data
// source. It resolves the field by name whenever asked (so it follows the data set through close
// and open), tells the control when to show the field's value again, when the state changed and
// when to write a pending edit (before a post), and puts the data set into edit state for the
// control. Owned by its control. Threading: the data set's (user-interface) thread.

#include <QObject>
#include <QPointer>
#include <QString>

#include "platform/data/datasource.h"

namespace quenda {

class FieldDataLink : public QObject {
    Q_OBJECT

public:
    explicit FieldDataLink(QObject* parent = nullptr);

    quenda::DataSource* dataSource() const { return source_; }
    void setDataSource(quenda::DataSource* source);
    const QString& fieldName() const { return fieldName_; }
    void setFieldName(const QString& name);

    quenda::DataSet* dataSet() const;
    Field* field() const;    // nullptr while the data set is closed or lacks the field
    bool active() const;     // the data set is open
    bool editing() const;    // the data set is in edit or insert state
    bool canModify() const;  // open, the field exists and may be written
    // Puts a browsing data set into edit state (the data source's AutoEdit rule); true when the
    // field may be written afterwards.
    bool edit();

    // The control holds a change the field does not have yet.
    bool modified() const { return modified_; }
    void setModified(bool modified) { modified_ = modified; }

signals:
    void recordChanged();  // show the field's value again
    void stateChanged();
    void updateRecord();  // write the pending change into the field now

private:
    void onDataChanged(Field* changed);
    void onUpdateData();

    QPointer<quenda::DataSource> source_;
    QString fieldName_;
    bool modified_ = false;
    QMetaObject::Connection stateConnection_, dataConnection_, updateConnection_;
};

}  // namespace quenda
