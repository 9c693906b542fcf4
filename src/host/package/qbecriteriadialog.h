#pragma once
// QbeCriteriaDialog: the criteria dialog of the query-by-example button. The user picks a field
// (the ones offered), an operator that suits its type and types a value; "Agregar" checks that the
// value reads as the field's type and adds the condition to the list. Accepting gives the list;
// all conditions hold together (AND). A value typed in the edit and not yet added counts as
// added when the user accepts. Threading: user-interface thread only.

#include <QDialog>
#include <QList>

#include <memory>

#include "host/package/qbecondition.h"

namespace Ui {
class QbeCriteriaDialog;
}

namespace quenda {

class QbeCriteriaDialog : public QDialog {
    Q_OBJECT

public:
    QbeCriteriaDialog(const QList<QbeCampo>& campos, const QString& formatoFecha,
                      QWidget* parent = nullptr);
    ~QbeCriteriaDialog() override;

    const QList<QbeCriterio>& Criterios() const { return criterios_; }
    void SetCriterios(const QList<QbeCriterio>& criterios);

    // What the buttons do (also for tests). Agregar shows the message of a value that does not
    // read, through the message service, and returns false.
    bool Agregar();
    void Quitar();
    void Limpiar();

    void accept() override;

private:
    void fieldChosen();
    void operatorChosen();
    void showCriteria();
    const QbeCampo* currentField() const;

    std::unique_ptr<Ui::QbeCriteriaDialog> ui_;
    QList<QbeCampo> campos_;
    QString formatoFecha_;
    QList<QbeCriterio> criterios_;
};

}  // namespace quenda
