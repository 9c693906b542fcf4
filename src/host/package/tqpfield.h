#pragma once
// TQPField: the maker's lookup button. It carries everything a lookup dialog needs to offer a
// list and hand back the chosen row: the server connection, the query lines (SQL), the result
// columns (Variables, one per line), the destination fields (Destino, matching Variables by
// position) of an optional destination data set, the dialog's title (Titulo) and column titles
// (Titulos), the lookup field and value, and the database name. The dialog writes the values of
// the chosen row into Valores. The button itself only raises clicked(); its owner runs the
// lookup. Threading: user-interface thread only.

#include <QPointer>
#include <QStringList>
#include <QToolButton>

#include "platform/data/dataset.h"

namespace quenda {

class SDCOMConnection;

class TQPField : public QToolButton {
    Q_OBJECT

public:
    explicit TQPField(QWidget* parent = nullptr);

    // Not owned: the connection belongs to the form that carries the button.
    quenda::SDCOMConnection* Conexion() const { return connection_; }
    void SetConexion(quenda::SDCOMConnection* connection) { connection_ = connection; }
    quenda::DataSet* DataSet() const { return dataSet_; }  // destination, may be none
    void SetDataSet(quenda::DataSet* dataSet) { dataSet_ = dataSet; }

    QStringList SQL;
    QStringList Variables;
    QStringList Destino;
    QStringList Titulos;
    QStringList Valores;
    QString Titulo;
    QString LookUpField;
    QString LookUpValue;
    QString DataBaseName;

    // The class library's Tag: 0 opens the list at once, anything else lets the user enter
    // criteria first.
    int Tag() const { return tag_; }
    void SetTag(int tag) { tag_ = tag; }

private:
    quenda::SDCOMConnection* connection_ = nullptr;
    QPointer<quenda::DataSet> dataSet_;
    int tag_ = 0;
};

}  // namespace quenda
