#pragma once
// TsvProcesoClient: runs one named process on the application server for the records a form has
// read. It copies the records (setConsulta), cuts them into ranges that keep records with equal
// key values together (TCampos), starts one worker thread per range, 500 ms apart, each with its
// own server session (TsvThread), and waits in the event loop while the progress poller
// (TEstTimer) shows the server's progress and the user may cancel ("Cancelar" on the progress
// form, SolicitarCancelacion). At the end it gathers the threads' results and traces, closes the
// process on the server ("&CerrarProceso") and reports through its events.
//
// Typical run, on the owner's Accept:
//   client.Init().setConsulta(&movimientos, "COD_EMPL").setNumHilos(4)
//         .setBarraProgreso(gauge, n, lblInfo, lblTiempo, lblItem, lblSub);
//   client.svParams().SetParam("gDtFecha", …);
//   client.Procesar();  // returns when the run has ended and the events have been raised
//
// Events are std::function members, raised on the user-interface thread: OnBeforeProceso just
// before the threads start, OnConsolidate once per thread after a normal end (its data may be
// changed in place), OnTerminate once at the end with the error and cancelled flags.
//
// A thread that never returns while the progress bar has stayed full for IntervaloControlHilos()
// consecutive checks (one check every 10 s) is ended by force: its in-flight call is cancelled,
// the thread is abandoned (it frees its own objects when the call returns) and the outcome comes
// from the server's error log; ForzoFinHilo() tells.
//
// Progress is live: the elapsed time ticks every second on this side (measured from the
// server's start time on a steady local clock), and the server's register is polled every
// second, one call per poll. The poll interval is a setting (IntervaloSondeo; 10 s gives the
// slower rhythm of older servers); the pauses that used to end each poll hold the user-interface
// thread and are off unless set.
//
// The timings (dispatch 500 ms apart, checks every 10 s, poll every second, no pause after a
// poll) are settable; tests shorten them.
//
// Ownership: a QObject owned by its form. It owns its record copy, its progress form, its thread
// list, its remote function client svDCOM (whose trace log is the client's trace log) and its
// library data module. The base connection is the form's and is not owned.
// Threading: user-interface thread only; worker threads receive copies of what they need and never
// touch the client. Procesar is not re-entrant: the owner disables its controls meanwhile.

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "host/connection/sdcomconnection.h"
#include "platform/format/datetime.h"
#include "platform/variant/variant.h"
#include "process/tregparamcnx.h"
#include "process/tsvproceso.h"

class QEventLoop;
class QLabel;
class QMenu;
class QMenuBar;
class QTimer;
class QWidget;

namespace quenda {

class DataSet;
class Gauge;
class SClientDataSet;
class TDtmGnLibre;
class TFrmFormaProcesos;
class TfrmTsvProgreso;
class TsvDCOMClient;
class TsvDevLog;
class TsvParametros;
class TsvThread;
class TsvProcesoClient;

using TsvOnTerminate =
    std::function<void(TsvProcesoClient* Sender, bool pBoError, bool pBoCancelado)>;
using TsvOnConsolidate = std::function<void(TsvProcesoClient* Sender, qint32 ThreadId,
                                            Variant& pDataOut, TsvParametros& psvParams)>;
using TNotifyEvent = std::function<void(QObject* Sender)>;

// The minimum number of records per worker thread, shared by every client of the module; 10
// unless set, never below 10. Init of any client sets it back to 10.
qint32 gInMinRegsHilo();

class TsvProcesoClient : public TsvProceso {
    Q_OBJECT

public:
    // Takes the login from the host globals; a company code that is not an integer fails with
    // the conversion error. When the owner is a host process form, it becomes FormaBase.
    TsvProcesoClient(QObject* AOwner, SDCOMConnection* pDcomCnctionBASE);
    ~TsvProcesoClient() override;

    // ---- Fluent configuration (each returns the client)
    TsvProcesoClient& Init();
    // Copies the records of a client data set and sets the key fields (names separated by ";")
    // that keep siblings in one thread. Missing key fields fail with
    // "Error [TsvProcesoClient] en definición de llave.\rNo existen los campos: " + names.
    TsvProcesoClient& setConsulta(DataSet* pQuery, const QString& pLlaveHilos);
    TsvProcesoClient& setNumHilos(qint32 pNumHilos);
    TsvProcesoClient& setMinRegistrosHilo(qint32 pInMinReg);
    TsvProcesoClient& setEnviaData(bool pEnviar);
    TsvProcesoClient& setManejaTrnx(bool pBoManejaTrx);
    TsvProcesoClient& setManejaLogCache(bool pBoManejaLogCache);
    TsvProcesoClient& SetProgressBuffer(qint32 Value);
    TsvProcesoClient& setCanRegistros(qint32 pInCantReg);
    TsvProcesoClient& setBarraProgreso(Gauge* pBarra, qint32 pInCantReg, QLabel* pLblInformacion,
                                       QLabel* pLblTiempo, QLabel* pLblItemActual,
                                       QLabel* plblSubProceso);
    TsvProcesoClient& SetVarDataIn(const Variant& pDataIn);
    TsvProcesoClient& CheckDebugRequest(bool pDefineRuta);
    TsvProcesoClient& svParamsToLog();
    TsvProcesoClient& LimpiarLogErrores();
    TsvProcesoClient& GrabarError(const Variant& pCodigo, const QString& pError);
    TsvProcesoClient& GrabarError(const QString& pError);

    // ---- Running (Procesar and the forced end)
    void Procesar();
    void Procesar(const QString& pGeneric);
    // Ends the threads of the list by force: each is marked terminated and abandoned after its
    // in-flight call is cancelled. Failures are ignored.
    void EndThreadInProcess();

    // ---- Progress and cancellation
    // Polls the server's register now and restarts the poller's timer.
    void ActualizarEstado();
    bool HayHilosEnEjecucion() const;
    // Asks the server to cancel this session's run; never raises, failures go to the trace log.
    void SolicitarCancelacion();
    // Shows the internal progress form docked in pParent, or as a modal window; hides it with
    // pShow false. Only while the internal form is the progress display.
    void ShowBarraDeProgreso(QWidget* pParent, bool pShow);

    // ---- Developer menu, data, report, ping
    // "Opciones" at the end of the menu bar: "Debug", "Log File" and, with pMenuHilos,
    // "Num.Threads". The actions belong to the client.
    QMenu* ConfigurarMenuDebug(QMenuBar* pMainMenu, bool pMenuHilos);
    void MenuDebugClick(QObject* Sender);
    void MenuLogFileClick(QObject* Sender);
    void MenuNumHilosClick(QObject* Sender);
    Variant getDataIn(int pIndex, const Variant& pDefault) const;
    Variant getDataOut(int pIndex, const Variant& pDefault) const;
    void GenerarReporteErrores(SClientDataSet& pQryGnEmpre);
    void Ping();

    // The dispatcher's thread count: 1 for 0 or less, else at most the form's maximum and 20.
    void SetNumeroHilos(qint32 n);
    // Lowers the thread count so that each thread gets more than the minimum records.
    void AjustarNumeroHilos();

    // ---- Properties
    TNotifyEvent OnBeforeProceso;
    TsvOnTerminate OnTerminate;
    TsvOnConsolidate OnConsolidate;
    bool EnviaXMLData() const { return FEnviaXMLData; }
    void SetEnviaXMLData(bool pValor) { FEnviaXMLData = pValor; }
    const QString& GenericProcesar() const { return FGenericProcesar; }
    void SetGenericProcesar(const QString& pValor) { FGenericProcesar = pValor; }
    const QString& GenericProgreso() const { return FGenericProgreso; }
    void SetGenericProgreso(const QString& pValor) { FGenericProgreso = pValor; }
    const QString& StTituloRpt() const { return FStTituloRpt; }
    void SetStTituloRpt(const QString& pValor) { FStTituloRpt = pValor; }
    const QString& StDefinicRpt() const { return FStDefinicRpt; }
    void SetStDefinicRpt(const QString& pValor) { FStDefinicRpt = pValor; }
    const QString& WarningMessage() const { return FWarningMessage; }
    void SetWarningMessage(const QString& pValor) { FWarningMessage = pValor; }
    bool ShowWarningMessage() const { return FShowWarningMessage; }
    void SetShowWarningMessage(bool pValor) { FShowWarningMessage = pValor; }
    const QString& StError() const { return FStError; }
    void SetStError(const QString& pValor) { FStError = pValor; }
    qint32 InResultado() const { return FInResultado; }
    void SetInResultado(qint32 pValor) { FInResultado = pValor; }
    const Variant& DataOut() const { return FDataOut; }
    void SetDataOut(const Variant& pValor) { FDataOut = pValor; }
    const Variant& DataIn() const { return FDataIn; }
    // What the server answered to the last "&CerrarProceso" (its output data; an empty array
    // when the call failed): for this program, the lot's totals as named parameters.
    const Variant& DataCierre() const { return FDataCierre; }
    void SetDataIn(const Variant& pValor) { FDataIn = pValor; }
    qint32 NumeroHilos() const { return FNumeroHilos; }
    qint32 IntervaloControlHilos() const { return FInIntervaloControlHilos; }
    void SetIntervaloControlHilos(qint32 pValor) { FInIntervaloControlHilos = pValor; }
    bool EsMultiHilo() const { return FNumeroHilos > 1; }
    TDateTime DtHorInic() const { return FDtHorInic; }
    const QString& TimeEllapsed() const { return FTimeEllapsed; }
    bool ForzoFinHilo() const { return FBoForzarFinHilos; }
    bool ProcesoCancelado() const { return FProcesoCancelado; }
    const QString& LlaveHilos() const { return FLlaveHilos; }
    qint32 InCantReg() const { return FInCantReg; }
    bool EsBarraProgresoInterna() const { return FEsBarraProgresoInterna; }

    // Timings, in milliseconds (defaults 500, 10000, 1000 and 0).
    int IntervaloDespacho() const { return FIntervaloDespacho; }
    void SetIntervaloDespacho(int pMs) { FIntervaloDespacho = pMs; }
    int IntervaloControl() const { return FIntervaloControl; }
    void SetIntervaloControl(int pMs) { FIntervaloControl = pMs; }
    int IntervaloSondeo() const { return FIntervaloSondeo; }
    void SetIntervaloSondeo(int pMs) { FIntervaloSondeo = pMs; }
    int PausaSondeo() const { return FPausaSondeo; }
    void SetPausaSondeo(int pMs) { FPausaSondeo = pMs; }

    SClientDataSet& Query() { return *FQuery; }
    TfrmTsvProgreso& FormaProgreso() { return *FsvfrmProgreso; }
    const std::vector<std::unique_ptr<TsvThread>>& Hilos() const { return FlstThreads; }
    TsvDevLog& svLog();
    SDCOMConnection* DcomCnctionBASE() const { return FDcomCnctionBASE.data(); }

    QString XMLDataAvance;
    TsvDCOMClient* svDCOM;  // child of the client
    TregParamCNX ParamCNX;
    QPointer<TFrmFormaProcesos> FormaBase;

protected:
    qint32 GetInCodiEmpr() override;
    void AplicarDebugMode() override;

private:
    void Inicializar();
    void LanzarHilos();
    void RecogerResultados();
    void Consolidar();
    void LiberarHilos();
    void AsignarDatosLibre();
    QString ObtenerXMLData(int pMinimo, int pMaximo);
    void Esperar();
    void ResultadoForzado();
    void CerrarProceso();
    void HiloTerminado();
    TDateTime FechaServidor();
    void EsperarDespacho();
    // The server's time now as the run measures it: its start plus the steady local time since.
    TDateTime RelojCorrida() const;
    void MostrarTiempo();

    std::unique_ptr<SClientDataSet> FQuery;
    QString FLlaveHilos;
    std::unique_ptr<TfrmTsvProgreso> FsvfrmProgreso;
    bool FEsBarraProgresoInterna = false;
    std::vector<std::unique_ptr<TsvThread>> FlstThreads;
    // Guarded: when the form goes, its connection may be freed before the client.
    QPointer<SDCOMConnection> FDcomCnctionBASE;
    Variant FDataIn = Variant::array(0);
    QString FStError;
    qint32 FInResultado = 0;
    Variant FDataOut = Variant::array(0);
    QString FStTituloRpt;
    QString FStDefinicRpt;
    bool FShowWarningMessage = false;
    QString FWarningMessage;
    QString FTimeEllapsed;
    TDateTime FDtHorInic = 0;
    QString FGenericProcesar;
    bool FProcesoCancelado = false;
    QString FGenericProgreso;
    qint32 FNumeroHilos = 1;
    bool FEnviaXMLData = false;
    QPointer<Gauge> FBarra;
    qint32 FInCantReg = 0;
    QPointer<QLabel> FLblInformacion;
    QPointer<QLabel> fLblTiempo;
    QPointer<QLabel> FLblItemActual;
    QPointer<QLabel> FlblSubProceso;
    bool FBoForzarFinHilos = false;
    qint32 FInIntervaloControlHilos = 9;
    bool FBarraAsignada = false;

    int FIntervaloDespacho = 500;
    int FIntervaloControl = 10000;
    int FIntervaloSondeo = 1000;
    int FPausaSondeo = 0;
    Variant FDataCierre = Variant::array(0);
    QElapsedTimer FCronometro;  // runs from the start of a run to its end
    TDateTime FDtHorFin = 0;
    QTimer* FTicTiempo = nullptr;  // child of the client: the elapsed time, once a second
    QEventLoop* FEspera = nullptr;  // the wait in progress, while Procesar waits
};

}  // namespace quenda
