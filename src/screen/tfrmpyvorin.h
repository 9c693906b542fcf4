#pragma once
// TFrmPyvorin: the accounting-interface process form the host embeds. The user picks the process
// date, accounting code and process identification (remembered per user and company in the
// parameter record), previews the movements through QSDBQbe1, reviews the lot name and remark
// and presses Accept, which runs the interface process on the application server through the
// remote process client gsvProceso and reports the outcome and the error list.
//
// Needs DtmGnLibre and DtmPyvorin to exist before it is made (screen/pyvorinmodulos.h). Owns its
// controls (from tfrmpyvorin.ui) and gsvProceso. Threading: user-interface thread only.

#include <QString>

#include <memory>

#include "host/package/tfrmformaprocesos.h"
#include "platform/format/datetime.h"
#include "screen/resultadocorrida.h"

namespace Ui {
class TFrmPyvorin;
}

class QLabel;
class QPushButton;

namespace quenda {

class Gauge;
class TQInfoAyuda;
class TsvParametros;
class TsvProcesoClient;

class TFrmPyvorin : public TFrmFormaProcesos {
    Q_OBJECT

public:
    explicit TFrmPyvorin(QWidget* parent = nullptr);
    ~TFrmPyvorin() override;

    TsvProcesoClient* gsvProceso = nullptr;

    void FormCreate() override;
    void cmbEmpresaChange() override;
    void FormClose(CloseAction& action) override;
    void BitBtnAceptaClick() override;
    // "Validar", beside Accept: the same run as a dry run on the server (everything checked, the
    // same outcome and error list, nothing written to the lot or the movements).
    void BtnValidarClick();
    // Writes the error list of the last run to a spreadsheet in the documents folder and says where.
    void BtnErroresXlsxClick();

    void SetNomLote();
    QString CodiUsua() const;
    // The calendar button's date text, as the date-change rule keeps it in step.
    void SetFechaBoton(TDateTime fecha);

    void DBEdtFecProcExit();
    void QsFFecProcClick();
    void DBEdtCodContChange();
    void DBEdtCodIproChange();
    void QSDBQbe1SetupParametros();
    void QpfCodContClick();
    void QpfCodIproClick();
    void BtnErrorsClick();
    void btnActualizarClick();
    // "Cancelar" on the statistics tab, offered to every user while a run is under way: asks the
    // server to cancel the run; the run then ends as cancelled, its ranges rolled back.
    void btnCancelarClick();
    // True from the before-process event until the run has ended.
    bool EnProceso() const { return FEnProceso; }
    // What the threads of the last run answered (merged error list, counts, lot totals).
    const ResultadoCorrida& Resultado() const { return FResultado; }

    Ui::TFrmPyvorin& ui() const { return *ui_; }
    Gauge* GgePorProc = nullptr;
    QLabel* LblNomEmpl = nullptr;
    QLabel* LblEllapsed = nullptr;
    QLabel* LblItemActual = nullptr;
    QLabel* lblSubProceso = nullptr;
    QPushButton* btnActualizar = nullptr;
    QPushButton* btnCancelar = nullptr;
    QPushButton* BtnValidar = nullptr;
    QPushButton* BtnErroresXlsx = nullptr;
    quenda::DataSource* DtsCdsParametros = nullptr;
    TQInfoAyuda* QInfAyuda1 = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CargarParametros();
    void ActualizarNroRegistros();
    void ModoProceso(bool pBoProcesando);
    void AntesDelProceso();
    void AlTerminarProceso(bool pBoError, bool pBoCancelado);
    void GuardarParametros();
    void ejecutarProceso(bool soloValidar);
    // After a restart: the error list of the user's last run, so that its report opens again.
    void cargarUltimaEjecucion();
    void cargarErroresDeUltimaEjecucion();
    bool FBoValidando = false;
    void cambioDeCodigo(bool contabilizacion);
    void buscarCodigo(bool contabilizacion);
    void crearProgreso();
    void abrirEmpresa();
    // The lot name typed belongs to a lot of another date, accounting code or process
    // identification of the company (the server would refuse to post into it).
    bool loteDeOtroProceso();

    // ---- The run: cancel, the threads' answers, the outcome
    void conectarCorrida();
    void AgregarResultadoHilo(TsvParametros& psvParams);
    QString ResumenCorrida();
    void CargarErrores();
    // ---- Questions only when the choice really changes, and never during a run
    void BloquearSeleccion(bool pBoBloquear);
    void FechaPerdioFoco();
    void AplicarFechaEditada();
    bool CambiaCodigo(const QString& pStCampo, const QString& pStTexto) const;
    void ReleerMovimientos();

    bool FEnProceso = false;
    ResultadoCorrida FResultado;

    std::unique_ptr<Ui::TFrmPyvorin> ui_;
};

}  // namespace quenda
