#pragma once
// TQuendaDBgrid: the maker's data grid. It shows the records of the data set behind a data
// source, one column per visible field (or the columns named by SetColumnas, in that order),
// titled with the fields' display labels; it follows the data set's cursor and moves it when the
// user picks a row. A click on a title orders the records by that column (the data set's index
// field names). Rows alternate between two colours. Read-only.
// Threading: user-interface thread only.

#include <QColor>
#include <QPointer>
#include <QStringList>
#include <QTableView>

#include "platform/data/datasettablemodel.h"
#include "platform/data/datasource.h"

namespace quenda {

class TQuendaDBgrid : public QTableView {
    Q_OBJECT

public:
    explicit TQuendaDBgrid(QWidget* parent = nullptr);

    quenda::DataSource* DataSource() const { return source_; }
    void SetDataSource(quenda::DataSource* source);

    // The fields to show, in order; empty shows every visible field in field order.
    const QStringList& Columnas() const { return columns_; }
    void SetColumnas(const QStringList& fieldNames);

    // Title clicks order the records (on by default).
    bool TitulosOrdenan() const { return titlesSort_; }
    void SetTitulosOrdenan(bool sort) { titlesSort_ = sort; }

    // The colours of the odd rows (first, third, …) and of the even rows.
    QColor ColorFilaImpar() const;
    QColor ColorFilaPar() const;
    void SetColoresFilas(const QColor& odd, const QColor& even);

    DataSetTableModel* model() const { return model_; }
    // The field shown in a visual column (after the reordering), or nullptr.
    quenda::Field* CampoEnColumna(int visualColumn) const;
    int ColumnasVisibles() const;

signals:
    void DobleClick();  // a row was double-clicked (the cursor is on it)

private:
    void dataSetMaybeChanged();
    void applyColumns();
    void followCursor(int row);
    void titleClicked(int logicalColumn);

    QPointer<quenda::DataSource> source_;
    DataSetTableModel* model_;  // child
    QStringList columns_;
    bool titlesSort_ = true;
    bool moving_ = false;  // the grid is moving the cursor itself
};

}  // namespace quenda
