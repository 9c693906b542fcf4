/*
 * Lets the user build a list of criteria, checking each value before it joins the list. Choosing a
 * field refills the operators, and choosing an operator enables or disables the value edit.
 * Agregar(), Quitar(), Limpiar() and SetCriterios() change criterios_ and then redraw the visible
 * list from it through showCriteria(). The criteria keep the text as typed; the conversion in
 * Agregar() is only a test, so whoever builds the condition must read the values again with the
 * same date format.
 */
#include "host/package/qbecriteriadialog.h"

#include <QPushButton>

#include "host/package/errordisplay.h"
#include "host/package/messageservice.h"
#include "ui_qbecriteriadialog.h"

namespace quenda {

QbeCriteriaDialog::QbeCriteriaDialog(const QList<QbeCampo>& campos, const QString& formatoFecha,
                                     QWidget* parent)
    : QDialog(parent),
      ui_(std::make_unique<Ui::QbeCriteriaDialog>()),
      campos_(campos),
      formatoFecha_(formatoFecha) {
    ui_->setupUi(this);
    // Filled before the signals are connected, so adding the first item does not yet run
    // fieldChosen(). Items follow the order of campos_, which currentField() relies on to turn the
    // combo index into a field.
    for (const QbeCampo& campo : campos_)
        ui_->CmbCampo->addItem(campo.titulo.isEmpty() ? campo.nombre : campo.titulo, campo.nombre);
    connect(ui_->CmbCampo, &QComboBox::currentIndexChanged, this,
            guarded([this](int) { fieldChosen(); }));
    connect(ui_->CmbOperador, &QComboBox::currentIndexChanged, this,
            guarded([this](int) { operatorChosen(); }));
    connect(ui_->BtnAgregar, &QPushButton::clicked, this, guarded([this] { Agregar(); }));
    connect(ui_->EdtValor, &QLineEdit::returnPressed, this, guarded([this] { Agregar(); }));
    connect(ui_->BtnQuitar, &QPushButton::clicked, this, guarded([this] { Quitar(); }));
    connect(ui_->BtnLimpiar, &QPushButton::clicked, this, guarded([this] { Limpiar(); }));
    connect(ui_->buttonBox, &QDialogButtonBox::accepted, this, guarded([this] { accept(); }));
    connect(ui_->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Enter in the value edit adds the condition; it must not close the dialog as well.
    for (QAbstractButton* button : ui_->buttonBox->buttons())
        if (auto* push = qobject_cast<QPushButton*>(button))
            push->setAutoDefault(false);
    // Sets up the operators for the field selected at the start, whose index change came before
    // the connections.
    fieldChosen();
}

// Defined here because destroying the unique_ptr needs the complete Ui class, which the header
// only declares.
QbeCriteriaDialog::~QbeCriteriaDialog() = default;

const QbeCampo* QbeCriteriaDialog::currentField() const {
    const int index = ui_->CmbCampo->currentIndex();
    return index < 0 || index >= campos_.size() ? nullptr : &campos_[index];
}

void QbeCriteriaDialog::fieldChosen() {
    ui_->CmbOperador->clear();
    if (const QbeCampo* campo = currentField())
        for (QbeOperador op : operadoresPara(campo->tipo))
            ui_->CmbOperador->addItem(textoOperador(op), int(op));
    // Called explicitly because the combo box need not signal a change: without a field it stays
    // empty, and the value edit must still be disabled.
    operatorChosen();
}

void QbeCriteriaDialog::operatorChosen() {
    const QVariant op = ui_->CmbOperador->currentData();
    ui_->EdtValor->setEnabled(op.isValid() && necesitaValor(QbeOperador(op.toInt())));
}

bool QbeCriteriaDialog::Agregar() {
    const QbeCampo* campo = currentField();
    const QVariant op = ui_->CmbOperador->currentData();
    if (!campo || !op.isValid())
        return false;
    QbeCriterio criterio{campo->nombre, QbeOperador(op.toInt()), ui_->EdtValor->text()};
    if (necesitaValor(criterio.operador)) {
        try {
            // Called only for its exception; the converted value is dropped.
            leerValorQbe(*campo, criterio.valor, formatoFecha_);
        } catch (const std::exception& error) {
            messageBox(errorMessage(error), windowTitle(), MessageIcon::Warning);
            ui_->EdtValor->setFocus();
            ui_->EdtValor->selectAll();
            return false;
        }
    } else {
        // The disabled edit may still hold text from an earlier operator, which must not travel
        // with a null test.
        criterio.valor.clear();
    }
    criterios_.append(criterio);
    ui_->EdtValor->clear();
    showCriteria();
    return true;
}

void QbeCriteriaDialog::Quitar() {
    // The row is -1 when the list has no current item, and nothing is removed.
    const int row = ui_->LstCriterios->currentRow();
    if (row < 0 || row >= criterios_.size())
        return;
    criterios_.removeAt(row);
    showCriteria();
}

void QbeCriteriaDialog::Limpiar() {
    criterios_.clear();
    showCriteria();
}

void QbeCriteriaDialog::SetCriterios(const QList<QbeCriterio>& criterios) {
    criterios_ = criterios;
    showCriteria();
}

void QbeCriteriaDialog::showCriteria() {
    ui_->LstCriterios->clear();
    for (const QbeCriterio& criterio : criterios_) {
        for (const QbeCampo& campo : campos_)
            if (campo.nombre == criterio.campo)
                ui_->LstCriterios->addItem(describirCriterio(campo, criterio));
    }
}

void QbeCriteriaDialog::accept() {
    // Any false from Agregar() keeps the dialog open, so the user can correct the value. With the
    // edit empty nothing counts as pending.
    if (!ui_->EdtValor->text().isEmpty() && !Agregar())
        return;
    QDialog::accept();
}

}  // namespace quenda
