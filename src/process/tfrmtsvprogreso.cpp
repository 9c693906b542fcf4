/*
 * Builds the progress window, lends its controls to the process client, which hands them to the
 * shared poller, and sends the clicks of its two buttons back to that client.
 */
#include "process/tfrmtsvprogreso.h"

#include "host/package/errordisplay.h"
#include "process/tsvprocesoclient.h"
#include "ui_tfrmtsvprogreso.h"

namespace quenda {

TfrmTsvProgreso::TfrmTsvProgreso(QWidget* AOwner, TsvProcesoClient* psvProceso)
    : QWidget(AOwner), ui_(std::make_unique<Ui::TfrmTsvProgreso>()), FgsvProceso(psvProceso) {
    ui_->setupUi(this);
    ui_->GgePorProc->setForeColor(QColor(0, 255, 0));
    ui_->GgePorProc->setMaxValue(0);
    ui_->GgePorProc->setProgress(0);
    // All three start hidden, and only lblSubProceso has an accessor through which other code can
    // show it again.
    ui_->Label1->hide();
    ui_->lblTiempoRestante->hide();
    ui_->lblSubProceso->hide();
    connect(ui_->BitBtnActualizar, &QPushButton::clicked, this,
            guarded([this] { BitBtnActualizarClick(); }));
    connect(ui_->BitBtn1, &QPushButton::clicked, this, guarded([this] { BitBtn1Click(); }));
}

// Defined here because unique_ptr needs the complete Ui type, which only the generated header
// gives, to delete it.
TfrmTsvProgreso::~TfrmTsvProgreso() = default;

Gauge* TfrmTsvProgreso::GgePorProc() const {
    return ui_->GgePorProc;
}
QLabel* TfrmTsvProgreso::LblNomEmpl() const {
    return ui_->LblNomEmpl;
}
QLabel* TfrmTsvProgreso::LblEllapsed() const {
    return ui_->LblEllapsed;
}
QLabel* TfrmTsvProgreso::LblItemActual() const {
    return ui_->LblItemActual;
}
QLabel* TfrmTsvProgreso::lblSubProceso() const {
    return ui_->lblSubProceso;
}
QPushButton* TfrmTsvProgreso::BitBtnActualizar() const {
    return ui_->BitBtnActualizar;
}
QPushButton* TfrmTsvProgreso::BitBtn1() const {
    return ui_->BitBtn1;
}

void TfrmTsvProgreso::BitBtnActualizarClick() {
    // The guarded pointer reads null once the client is destroyed, and a click then does nothing.
    if (FgsvProceso)
        FgsvProceso->ActualizarEstado();
}

void TfrmTsvProgreso::BitBtn1Click() {
    // Only sends the request; the run still ends through the client's wait for its threads.
    if (FgsvProceso)
        FgsvProceso->SolicitarCancelacion();
}

}  // namespace quenda
