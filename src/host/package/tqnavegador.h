#pragma once
// TQNavegador: the maker's navigator: first, prior, next and last record of the data set behind
// a data source. The buttons are enabled as the cursor allows (none while the data set is closed;
// first and prior not at the beginning, next and last not at the end).
// Threading: user-interface thread only.

#include <QPointer>
#include <QStyle>
#include <QToolButton>
#include <QWidget>

#include "platform/data/datasource.h"

namespace quenda {

class TQNavegador : public QWidget {
    Q_OBJECT

public:
    explicit TQNavegador(QWidget* parent = nullptr);

    quenda::DataSource* DataSource() const { return source_; }
    void SetDataSource(quenda::DataSource* source);

    QToolButton* BtnPrimero() const { return first_; }
    QToolButton* BtnAnterior() const { return prior_; }
    QToolButton* BtnSiguiente() const { return next_; }
    QToolButton* BtnUltimo() const { return last_; }

private:
    void updateButtons();
    QToolButton* addButton(const QString& name, QStyle::StandardPixmap icon, const QString& hint,
                           void (DataSet::*step)());

    QPointer<quenda::DataSource> source_;
    QToolButton* first_;
    QToolButton* prior_;
    QToolButton* next_;
    QToolButton* last_;
};

}  // namespace quenda
