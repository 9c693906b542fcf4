#pragma once
// TQNotas: the maker's notes component: shows the records of a data set (the company's notes and
// connection entries) read-only in a dialog. Opening it reads the data set for the current
// company when the data set has a COD_EMPR parameter. Fields that hold secrets (names with PASS,
// CLAVE or PWD) are never shown. The data set is not owned. Threading: user-interface thread only.

#include <QObject>
#include <QPointer>
#include <QStringList>

#include "platform/data/dataset.h"

namespace quenda {

class TQNotas : public QObject {
    Q_OBJECT

public:
    explicit TQNotas(QObject* parent = nullptr);

    quenda::DataSet* DataSet() const { return dataSet_; }
    void SetDataSet(quenda::DataSet* dataSet) { dataSet_ = dataSet; }
    QString Titulo = QStringLiteral("Notas");

    // Reads the records (opening the data set when it is closed) and returns them as text, one
    // "LABEL: value" line per shown field, a blank line between records.
    QString Texto();
    // Texto() in a dialog; nothing happens without a data set. Errors go on to the caller.
    void Mostrar(QWidget* parent = nullptr);

    static bool esSecreto(const QString& fieldName);

private:
    void prepare();

    QPointer<quenda::DataSet> dataSet_;
};

}  // namespace quenda
