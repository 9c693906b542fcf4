#pragma once
// TfrmTsvProgreso: the process client's own progress form, used when the owner gives no progress
// controls of its own: the gauge GgePorProc, the last employee LblNomEmpl, the elapsed time
// LblEllapsed, "done de total" LblItemActual, the sub-process lblSubProceso, and the buttons
// "Actualizar" (polls now) and "Cancelar" (asks the server to cancel the run). The layout lives
// in tfrmtsvprogreso.ui; the object names are the components' names.
//
// Ownership: owned by its process client (a child of it through the client's ownership of the
// form, not a widget parent unless docked). The client is not owned. Threading: user-interface
// thread only; the handlers run inside the standard error display.

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <memory>

namespace Ui {
class TfrmTsvProgreso;
}

namespace quenda {

class Gauge;
class TsvProcesoClient;

class TfrmTsvProgreso : public QWidget {
    Q_OBJECT

public:
    TfrmTsvProgreso(QWidget* AOwner, TsvProcesoClient* psvProceso);
    ~TfrmTsvProgreso() override;

    Gauge* GgePorProc() const;
    QLabel* LblNomEmpl() const;
    QLabel* LblEllapsed() const;
    QLabel* LblItemActual() const;
    QLabel* lblSubProceso() const;
    QPushButton* BitBtnActualizar() const;
    QPushButton* BitBtn1() const;

    void BitBtnActualizarClick();
    void BitBtn1Click();

private:
    std::unique_ptr<Ui::TfrmTsvProgreso> ui_;
    QPointer<TsvProcesoClient> FgsvProceso;
};

}  // namespace quenda
