/*
 * Keeps a table view and a data set's cursor in step, in both directions. Cursor moves reach
 * followCursor through the model and select the row; a row picked in the view sets the data set's
 * record number. moving_ is raised during either move so that one doesn't set off the other again.
 * SetDataSource and dataSetMaybeChanged choose the data set for the model, and applyColumns puts
 * the chosen columns back after a model reset or layout change.
 */
#include "host/package/tquendadbgrid.h"

#include <QHeaderView>
#include <QItemSelectionModel>

#include "host/package/errordisplay.h"

namespace quenda {

TQuendaDBgrid::TQuendaDBgrid(QWidget* parent)
    : QTableView(parent), model_(new DataSetTableModel(this)) {
    // Comes before the connections below: setModel creates the selection model that
    // selectionModel() returns.
    setModel(model_);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAlternatingRowColors(true);
    // Both colours are white at first, so the alternation shows once SetColoresFilas gets two
    // different ones.
    SetColoresFilas(Qt::white, Qt::white);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setHighlightSections(false);

    connect(model_, &DataSetTableModel::currentRowChanged, this, &TQuendaDBgrid::followCursor);
    connect(model_, &QAbstractItemModel::modelReset, this, [this] {
        applyColumns();
        followCursor(model_->currentRow());
    });
    connect(model_, &QAbstractItemModel::layoutChanged, this, &TQuendaDBgrid::applyColumns);
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            guarded([this](const QModelIndex& current, const QModelIndex&) {
                DataSet* set = model_->dataSet();
                if (moving_ || !current.isValid() || !set || !set->Active())
                    return;
                // Record numbers start at 1 and rows at 0: row 4 is record 5. When both already
                // agree there is nothing to move.
                if (set->RecNo() != current.row() + 1) {
                    moving_ = true;
                    try {
                        set->SetRecNo(current.row() + 1);
                    } catch (...) {
                        // Without this reset a failed move would leave moving_ set, and the grid
                        // would stop following the cursor.
                        moving_ = false;
                        throw;
                    }
                    moving_ = false;
                }
            }));
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this,
            guarded([this](int logical) { titleClicked(logical); }));
    connect(this, &QAbstractItemView::doubleClicked, this,
            guarded([this](const QModelIndex&) { emit DobleClick(); }));
}

void TQuendaDBgrid::SetDataSource(quenda::DataSource* source) {
    if (source_)
        disconnect(source_, nullptr, this, nullptr);
    source_ = source;
    if (source_) {
        // The data source may be pointed at another data set later: follow it.
        connect(source_, &DataSource::stateChanged, this, &TQuendaDBgrid::dataSetMaybeChanged);
        // A destroyed source reports no further state, so the model is detached from its data set
        // here.
        connect(source_, &QObject::destroyed, this, [this] { model_->setDataSet(nullptr); });
    }
    dataSetMaybeChanged();
}

void TQuendaDBgrid::dataSetMaybeChanged() {
    DataSet* wanted = source_ ? source_->DataSet() : nullptr;
    // The model is given a data set only when it differs, so other state changes don't set the
    // same one again.
    if (model_->dataSet() != wanted)
        model_->setDataSet(wanted);
}

void TQuendaDBgrid::SetColumnas(const QStringList& fieldNames) {
    columns_ = fieldNames;
    applyColumns();
}

void TQuendaDBgrid::applyColumns() {
    QHeaderView* header = horizontalHeader();
    const int count = model_->columnCount();
    for (int logical = 0; logical < count; ++logical) setColumnHidden(logical, !columns_.isEmpty());
    if (columns_.isEmpty())
        return;
    int visual = 0;
    for (const QString& name : columns_) {
        for (int logical = 0; logical < count; ++logical) {
            const Field* field = model_->fieldAt(logical);
            if (!field || field->FieldName().compare(name, Qt::CaseInsensitive) != 0)
                continue;
            setColumnHidden(logical, false);
            // visual grows on a match alone, so an unknown name leaves no gap. With fields A, B, C
            // and columns_ C, A, moving C to 0 gives C, A, B; A then stays at 1 and B is hidden.
            header->moveSection(header->visualIndex(logical), visual++);
            break;
        }
    }
}

void TQuendaDBgrid::followCursor(int row) {
    if (moving_)
        return;
    moving_ = true;
    if (row < 0) {
        selectionModel()->clearSelection();
    } else {
        // Keeps the current column; with no current index column() is -1, which becomes 0.
        const QModelIndex index = model_->index(row, std::max(0, currentIndex().column()));
        selectionModel()->setCurrentIndex(
            index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        scrollTo(index);
    }
    moving_ = false;
}

void TQuendaDBgrid::titleClicked(int logicalColumn) {
    if (!titlesSort_)
        return;
    DataSet* set = model_->dataSet();
    const Field* field = model_->fieldAt(logicalColumn);
    if (!set || !set->Active() || !field || field->IsBlob())
        return;
    // Done first: if the ordering throws, the sort indicator stays as it was.
    set->SetIndexFieldNames(field->FieldName());
    horizontalHeader()->setSortIndicatorShown(true);
    horizontalHeader()->setSortIndicator(logicalColumn, Qt::AscendingOrder);
}

QColor TQuendaDBgrid::ColorFilaImpar() const {
    return palette().color(QPalette::Base);
}

QColor TQuendaDBgrid::ColorFilaPar() const {
    return palette().color(QPalette::AlternateBase);
}

void TQuendaDBgrid::SetColoresFilas(const QColor& odd, const QColor& even) {
    QPalette colours = palette();
    colours.setColor(QPalette::Base, odd);
    colours.setColor(QPalette::AlternateBase, even);
    setPalette(colours);
}

// Hidden columns aren't counted: with visual order A, B, C and B hidden, 1 gives C. A number out
// of range gives nullptr.
Field* TQuendaDBgrid::CampoEnColumna(int visualColumn) const {
    int seen = 0;
    for (int visual = 0; visual < model_->columnCount(); ++visual) {
        const int logical = horizontalHeader()->logicalIndex(visual);
        if (isColumnHidden(logical))
            continue;
        if (seen++ == visualColumn)
            return model_->fieldAt(logical);
    }
    return nullptr;
}

int TQuendaDBgrid::ColumnasVisibles() const {
    int visible = 0;
    for (int logical = 0; logical < model_->columnCount(); ++logical)
        visible += isColumnHidden(logical) ? 0 : 1;
    return visible;
}

}  // namespace quenda
