/*
 * Runs a process on the server in one or more worker threads and reports its outcome. The settings
 * come first; Procesar then cuts the query's records into ranges, starts a thread for each, and
 * waits in an event loop while the poller shows the progress. The threads' results are merged into
 * the result, error text and output data, and handlers can step in before, during the merge and at
 * the end. If the bar stays full too long with threads still running, they are abandoned and the
 * outcome is read from the server's error table.
 */
#include "process/tsvprocesoclient.h"

#include <QAction>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>
#include <utility>

#include "diag/logpaths.h"
#include "diag/tsvdevlog.h"
#include "diag/tsvlogerrores.h"
#include "host/connection/sclientdataset.h"
#include "host/connection/sdcomconnection.h"
#include "host/package/errordisplay.h"
#include "host/package/hostglobals.h"
#include "host/package/messageservice.h"
#include "host/package/tfrmformaprocesos.h"
#include "library/dateutils.h"
#include "library/tdtmgnlibre.h"
#include "platform/core/errors.h"
#include "platform/data/field.h"
#include "platform/format/textformat.h"
#include "platform/widgets/gauge.h"
#include "process/tcampos.h"
#include "process/testtimer.h"
#include "process/tfrmtsvprogreso.h"
#include "process/threadmarkers.h"
#include "process/tsvthread.h"
#include "remote/tsvdcomclient.h"
#include "remote/tsvparametros.h"
#include "util/datasetfunctions.h"
#include "util/files.h"
#include "util/folders.h"
#include "util/textfunctions.h"

namespace quenda {
namespace {

// One value for the whole module, not one per client: what one client sets here decides how the
// others split their records too.
qint32 gMinRegsHilo = 10;

// COUNT returns a row even when nothing matches, so ResultadoForzado can read the field without
// testing for an empty result. The program code is compared in upper case on both sides.
const QString kConsultaErrores = QStringLiteral(
    "SELECT COUNT(RMT_LOGP) AS RMT_LOGP\r\n"
    "FROM GN_DLOGE\r\n"
    "WHERE (COD_EMPR = :PSM_COD_EMPR)\r\n"
    "  AND (RMT_LOGP = :PIN_RMT_LOGP)\r\n"
    "  AND (UPPER (COD_PROG) = UPPER (:PST_COD_PROG))");

// Raises ConvertError for text that is no integer and for one outside 32 bits, such as 2147483648.
// The constructor therefore fails on a bad company code, whereas GetInCodiEmpr turns one into -1.
qint32 enteroEstricto(const QString& texto) {
    qint64 valor = 0;
    if (!tryStrToInt64(texto, valor) || valor < std::numeric_limits<qint32>::min() ||
        valor > std::numeric_limits<qint32>::max())
        throw ConvertError(QStringLiteral("'%1' no es un valor entero válido").arg(texto));
    return qint32(valor);
}

// Processes what is pending in the event loop, as the run does between its steps.
void procesarMensajes() {
    QCoreApplication::processEvents();
}

}  // namespace

qint32 gInMinRegsHilo() {
    return gMinRegsHilo;
}

// Takes user, program, session and login from the host globals once, so a later change of those
// globals does not reach the fields set here. The company code is the exception: GetInCodiEmpr
// reads it again on each use.
TsvProcesoClient::TsvProcesoClient(QObject* AOwner, SDCOMConnection* pDcomCnctionBASE)
    : TsvProceso(AOwner), FDcomCnctionBASE(pDcomCnctionBASE) {
    // Null when the owner is not a host process form; the thread limit and the report preview then
    // do without it.
    FormaBase = qobject_cast<TFrmFormaProcesos*>(AOwner);
    FQuery = std::make_unique<SClientDataSet>();
    FsvfrmProgreso = std::make_unique<TfrmTsvProgreso>(nullptr, this);
    FEnviaXMLData = false;
    FStCodiUsua = gStCodiUsua;
    FStNombProg = gStNombProg;
    FInCodiEmpr = enteroEstricto(gStCodiEmpr);
    FInSessionID = gInSessionID;
    ParamCNX = {gStAliasCnx, gStPassUsua, gStTipoUsuario, gStDirIP, gStParSrv, gStProtocolo};
    FGenericProcesar = QStringLiteral("Procesar");
    FGenericProgreso = QStringLiteral("Progreso");
    FNumeroHilos = 1;
    svDCOM = new TsvDCOMClient(this, FDcomCnctionBASE);
    // Registered in the constructor, ahead of the log lines that this class writes, so that the
    // password is known as a secret before any of them.
    svDCOM->svLog().RegistrarSecreto(ParamCNX.FStPassUsua);
    FStTituloRpt = QStringLiteral("Reporte de Errores");
    FStDefinicRpt.clear();
    FWarningMessage = QStringLiteral(
        "Podrá consultar el estado del proceso en la pestaña \"Estadísticas del Proceso\".\r"
        "Una vez terminado el proceso se indicará la finalización del mismo.");
    FShowWarningMessage = false;
    FEsBarraProgresoInterna = false;
    // Moves the elapsed time once a second between two polls, without a call to the server.
    // Procesar starts and stops it.
    FTicTiempo = new QTimer(this);
    FTicTiempo->setInterval(1000);
    connect(FTicTiempo, &QTimer::timeout, this, [this] { MostrarTiempo(); });
    Inicializar();
    if (FormaBase)
        FormaBase->SvAsignarRptPreview(FDtmLibre, 0);
}

TsvProcesoClient::~TsvProcesoClient() {
    try {
        LimpiarLogErrores();
    } catch (...) {
        // The server may be gone already; its rows stay until the session's next run.
    }
    // The threads go while the rest of the client still exists, because their callbacks call
    // GrabarError and HiloTerminado on it.
    LiberarHilos();
    FQuery->Close();
    FQuery.reset();
    FsvfrmProgreso.reset();
}

TsvDevLog& TsvProcesoClient::svLog() {
    return svDCOM->svLog();
}

// The host's current company wins over a value given to SetInCodiEmpr: each read overwrites the
// field. Text that is no integer gives -1 instead of an error.
qint32 TsvProcesoClient::GetInCodiEmpr() {
    bool ok = false;
    const qint32 valor = gStCodiEmpr.trimmed().toInt(&ok);
    FInCodiEmpr = ok ? valor : -1;
    return FInCodiEmpr;
}

void TsvProcesoClient::AplicarDebugMode() {
    svLog().SetDebugMode(FDebugMode);
}

// Clears what belongs to one run. The query, its key, the thread count, the progress controls and
// the flags sent to the server stay, but the named parameters and the minimum of records per
// thread are lost, so they must be set after Init or SetVarDataIn, not before.
void TsvProcesoClient::Inicializar() {
    svParams().Clear();
    gMinRegsHilo = 10;
    FDtHorInic = 0;
    FDataIn = Variant::array(0);
    FDataOut = Variant::array(0);
    FDataCierre = Variant::array(0);
    FStError.clear();
    FInResultado = 0;
    FTimeEllapsed.clear();
    FProcesoCancelado = false;
    FRegistrosAvance = 0;
    FTotalRegistros = 0;
    // Number of control ticks in a row with a full bar at which Esperar gives the threads up.
    FInIntervaloControlHilos = 9;
}

// ---- Fluent configuration

TsvProcesoClient& TsvProcesoClient::Init() {
    Inicializar();
    return *this;
}

// Copies the records into FQuery, from which the threads' ranges are cut later. A null query, or
// one that is not a ClientDataSet, leaves FQuery closed; of the second only the record count is
// taken, when it is active. Procesar then refuses to run with more than one thread.
TsvProcesoClient& TsvProcesoClient::setConsulta(DataSet* pQuery, const QString& pLlaveHilos) {
    FLlaveHilos = pLlaveHilos;
    svLog().Add(QStringLiteral("Llave=") + FLlaveHilos);
    FQuery->Close();
    FStConsulta.clear();
    FInCantReg = 0;
    if (pQuery && pQuery->Active())
        FInCantReg = pQuery->RecordCount();
    auto* origen = qobject_cast<ClientDataSet*>(pQuery);
    if (!origen)
        return *this;
    FStConsulta = origen->CommandText();
    // The order and the fields of an earlier query are dropped before the new records come in,
    // since its keys may not exist in them.
    FQuery->SetIndexFieldNames(QString());
    FQuery->ClearFields();
    FQuery->FieldDefs().Clear();
    bool copiado = true;
    try {
        // The packet itself rather than its text: the same records, without writing and
        // parsing tens of megabytes for a large company's month.
        FQuery->SetData(origen->Data());
    } catch (...) {
        // A failed copy raises nothing here: FInCantReg keeps the source's count for the display,
        // and the closed FQuery shows later that there are no records to split.
        copiado = false;
        FQuery->Close();
    }
    if (!copiado)
        return *this;
    if (!FLlaveHilos.isEmpty()) {
        const QString faltan = CamposInexistentes(*FQuery, FLlaveHilos);
        if (!faltan.isEmpty()) {
            // The copy gets the source's order and the count is set before the error is raised, so
            // a caller that catches it still has an open query.
            FQuery->SetIndexFieldNames(origen->IndexFieldNames());
            FInCantReg = FQuery->RecordCount();
            throw Exception(
                QStringLiteral(
                    "Error [TsvProcesoClient] en definición de llave.\rNo existen los campos: ") +
                faltan);
        }
    }
    // The source's own order comes first; the thread keys are used only when it has none, and only
    // if every one exists. With the keys "A;B" and a copy that lacks B, no order is set at all.
    QString orden = origen->IndexFieldNames();
    if (orden.isEmpty()) {
        // An empty copy is not checked; it is only ordered by keys that it has.
        bool todas = true;
        for (const QString& nombre : FLlaveHilos.split(u';', Qt::SkipEmptyParts))
            todas = todas && FQuery->FindField(nombre) != nullptr;
        if (todas)
            orden = FLlaveHilos;
    }
    // Must be set before any range is cut: a range is a pair of record numbers, and those are
    // counted in this order.
    FQuery->SetIndexFieldNames(orden);
    FQuery->First();
    FInCantReg = FQuery->RecordCount();
    return *this;
}

TsvProcesoClient& TsvProcesoClient::setNumHilos(qint32 pNumHilos) {
    SetNumeroHilos(pNumHilos);
    return *this;
}

TsvProcesoClient& TsvProcesoClient::setMinRegistrosHilo(qint32 pInMinReg) {
    // Values below 10 are raised to it: 3 gives 10, while 25 stays 25.
    gMinRegsHilo = pInMinReg >= 10 ? pInMinReg : 10;
    svLog().Add(QStringLiteral("Minimo Regs por Hilo =") + QString::number(gMinRegsHilo));
    return *this;
}

TsvProcesoClient& TsvProcesoClient::setEnviaData(bool pEnviar) {
    FEnviaXMLData = pEnviar;
    return *this;
}

TsvProcesoClient& TsvProcesoClient::setManejaTrnx(bool pBoManejaTrx) {
    FManejaTrx = pBoManejaTrx;
    return *this;
}

TsvProcesoClient& TsvProcesoClient::setManejaLogCache(bool pBoManejaLogCache) {
    FManejaLogCache = pBoManejaLogCache;
    return *this;
}

TsvProcesoClient& TsvProcesoClient::SetProgressBuffer(qint32 Value) {
    FProgressBuffer = Value;
    return *this;
}

// Changes only the total handed to the poller's display; the split among threads uses FQuery's own
// count. A later setConsulta or setBarraProgreso replaces the number.
TsvProcesoClient& TsvProcesoClient::setCanRegistros(qint32 pInCantReg) {
    FInCantReg = pInCantReg;
    return *this;
}

// Once this has been called, Procesar no longer takes the controls of the internal form, even if
// pBarra is null, because FBarraAsignada records the call and not the pointer. pInCantReg replaces
// the count that setConsulta took, so whichever of the two is called last decides the total.
TsvProcesoClient& TsvProcesoClient::setBarraProgreso(Gauge* pBarra, qint32 pInCantReg,
                                                     QLabel* pLblInformacion, QLabel* pLblTiempo,
                                                     QLabel* pLblItemActual,
                                                     QLabel* plblSubProceso) {
    FEsBarraProgresoInterna = false;
    FBarraAsignada = true;
    FBarra = pBarra;
    FInCantReg = pInCantReg;
    FLblInformacion = pLblInformacion;
    fLblTiempo = pLblTiempo;
    FLblItemActual = pLblItemActual;
    FlblSubProceso = plblSubProceso;
    return *this;
}

// The reset comes first, so named parameters filled in before this call are gone; fill them in
// afterwards.
TsvProcesoClient& TsvProcesoClient::SetVarDataIn(const Variant& pDataIn) {
    Inicializar();
    FDataIn = pDataIn;
    return *this;
}

// Can turn debug mode on but has no path that turns it off. SetDebugMode is used rather than the
// log's flag alone so that FDebugMode, which travels to the server with each thread, agrees with
// the log.
TsvProcesoClient& TsvProcesoClient::CheckDebugRequest(bool pDefineRuta) {
    if (FDebugMode)
        return *this;
    if (pDefineRuta)
        svLog().setRutaArchivo(FStNombProg);
    svLog().CheckDebugRequest();
    if (svLog().DebugMode())
        SetDebugMode(true);
    return *this;
}

TsvProcesoClient& TsvProcesoClient::svParamsToLog() {
    svLog().Add(QStringLiteral("Parámetros:"));
    svLog().AttachLog(svParams().ToString());
    return *this;
}

// Does nothing without a connection. An error from the server reaches the caller, which is why the
// destructor catches it.
TsvProcesoClient& TsvProcesoClient::LimpiarLogErrores() {
    if (FDcomCnctionBASE)
        FDtmLibre->LimpiarLogErrores(*FDcomCnctionBASE, qint16(GetInCodiEmpr()), FInSessionID,
                                     FStCodiUsua, FStNombProg);
    return *this;
}

// The log is given the whole text, while the record made through the library module is cut to 4000
// characters.
TsvProcesoClient& TsvProcesoClient::GrabarError(const Variant& pCodigo, const QString& pError) {
    svLog().Add(pError);
    FDtmLibre->GrabarLogCli(pCodigo, TruncarTexto(pError, 4000));
    return *this;
}

TsvProcesoClient& TsvProcesoClient::GrabarError(const QString& pError) {
    svLog().Add(pError);
    FDtmLibre->GrabarLogQ2Cli(TruncarTexto(pError, 4000));
    return *this;
}

// ---- Thread count

void TsvProcesoClient::SetNumeroHilos(qint32 n) {
    // Zero or a negative number means one thread.
    if (n <= 0) {
        FNumeroHilos = 1;
        return;
    }
    // Any other owner than a host process form has no setting of its own: the cap alone holds.
    const qint32 tope = FormaBase ? std::min<qint32>(FormaBase->MaxHilos(), 20) : 20;
    // If the host allows 8, a request for 12 gives 8; without a host form 12 stays 12 and 30 gives
    // 20. The lower limit is not applied again after the cap, so a host maximum of 0 gives 0
    // threads.
    FNumeroHilos = std::min(n, tope);
}

// Fits the thread count to the number of records. With 35 records, 8 threads and a minimum of 10,
// 35 / 8 = 4 is not above 10, so the count becomes 35 / 10 + 1 = 4. An empty or closed query gives
// 0 / 10 + 1 = 1. A count of 1 or less is left alone.
void TsvProcesoClient::AjustarNumeroHilos() {
    if (FNumeroHilos <= 1)
        return;
    const qint32 total = FQuery->Active() ? FQuery->RecordCount() : 0;
    if (total / FNumeroHilos > gMinRegsHilo)
        return;
    SetNumeroHilos(total / gMinRegsHilo + 1);
}

// ---- The run

void TsvProcesoClient::Procesar(const QString& pGeneric) {
    // The name is kept, so a later Procesar without an argument uses it again.
    FGenericProcesar = pGeneric;
    Procesar();
}

// Raises an error when there is no connection. As Procesar takes the start time from here, no run
// starts without one.
TDateTime TsvProcesoClient::FechaServidor() {
    if (!FDcomCnctionBASE)
        throw Exception(QStringLiteral("No hay conexión con el servidor de aplicaciones"));
    return FDcomCnctionBASE->AppServer().call(QStringLiteral("BuscarFechaServidor")).toDate();
}

void TsvProcesoClient::AsignarDatosLibre() {
    FDtmLibre->gSmCodigoEmpresa = qint16(GetInCodiEmpr());
    FDtmLibre->gStCodUsua = FStCodiUsua;
    FDtmLibre->gStCodProg = FStNombProg;
    FDtmLibre->gStTituloRpt = FStTituloRpt;
    FDtmLibre->gStRptDefinicion.clear();
}

// Returns only when the threads have ended or been abandoned, yet events are handled all the
// while, so timers, button clicks and menu actions can run in the middle of this call. An error
// from any step reaches the caller, with the second-by-second display stopped.
void TsvProcesoClient::Procesar() {
    CheckDebugRequest(true);
    if (FNumeroHilos > 1 && !FQuery->Active())
        throw Exception(QStringLiteral(
            "No ha definido una consulta para la ejecución del proceso Multi-Tarea"));
    AjustarNumeroHilos();
    // Decided on each run until setBarraProgreso is called; the flag set here is what allows
    // ShowBarraDeProgreso to show the internal form.
    if (!FBarraAsignada) {
        TfrmTsvProgreso& forma = *FsvfrmProgreso;
        FBarra = forma.GgePorProc();
        FLblInformacion = forma.LblNomEmpl();
        fLblTiempo = forma.LblEllapsed();
        FLblItemActual = forma.LblItemActual();
        FlblSubProceso = forma.lblSubProceso();
        FEsBarraProgresoInterna = true;
    }
    // The named parameters enter FDataIn before LanzarHilos hands it to the threads and adds their
    // markers. Without parameters FDataIn stays as SetVarDataIn left it.
    if (svParams().Count() > 0)
        svParams().AssignToVarArray(FDataIn);
    AsignarDatosLibre();
    // Error rows of an earlier run must be gone before this one starts: ResultadoForzado counts
    // the rows that carry this session and program, and would take old ones for new errors.
    LimpiarLogErrores();
    FDtmLibre->InicLog();
    // The start is the server's time, and the stopwatch starts right after it. RelojCorrida adds
    // the two, so the elapsed time does not depend on how the workstation's clock is set.
    FDtHorInic = FechaServidor();
    FCronometro.start();
    FDtHorFin = 0;
    EstInicializar(FBarra, FInCantReg, FLblInformacion, fLblTiempo, FLblItemActual, FlblSubProceso,
                   false);
    // The poller may not exist before the call above: the first EstInicializar of the module makes
    // it.
    gEstTimer()->SetPausaLectura(FPausaSondeo);
    // The poller outlives this client, so its clock holds a guarded pointer and falls back to the
    // local time once the client is gone.
    gEstTimer()->SetReloj([cliente = QPointer<TsvProcesoClient>(this)] {
        return cliente ? cliente->RelojCorrida() : now();
    });
    FTicTiempo->start();
    try {
        if (OnBeforeProceso) {
            OnBeforeProceso(this);
            procesarMensajes();
        }
        // The first threads work while the later ones are still being dispatched: the display
        // follows them from the start.
        gEstTimer()->SetIntervalo(FIntervaloSondeo);
        ActualizarEstado();
        FStError.clear();
        FInResultado = 0;
        FProcesoCancelado = false;
        FTotalRegistros = 0;
        LanzarHilos();
        procesarMensajes();
        if (FShowWarningMessage)
            messageBox(FWarningMessage, QStringLiteral("Información"), MessageIcon::Information);
    } catch (...) {
        FTicTiempo->stop();
        FCronometro.invalidate();
        EstFinalizarEstado();
        throw;
    }

    // Shared by the normal end and the error path after the threads have been started. The server
    // and thread steps drop their own errors, so the timers are stopped in any case and an error
    // from the run is not replaced by one from the clean-up.
    const auto limpieza = [this] {
        try {
            if (FDcomCnctionBASE)
                FDtmLibre->LimpiarRegistroProc(*FDcomCnctionBASE, qint16(GetInCodiEmpr()),
                                               FInSessionID, FStCodiUsua, FStNombProg);
        } catch (...) {
        }
        try {
            LiberarHilos();
        } catch (...) {
        }
        FTicTiempo->stop();
        FCronometro.invalidate();
        EstFinalizarEstado();
    };
    try {
        if (TEstTimer* sondeo = gEstTimer())
            sondeo->SetIntervalo(FIntervaloSondeo);
        ActualizarEstado();
        Esperar();
        const TDateTime fin = FechaServidor();
        // From here RelojCorrida no longer runs on: with the stopwatch invalid it returns this end
        // time, and the display keeps the final figure.
        FDtHorFin = fin;
        FCronometro.invalidate();
        FTicTiempo->stop();
        FTimeEllapsed = quenda::TimeEllapsed(FDtHorInic, fin);
        if (fLblTiempo)
            fLblTiempo->setText(FTimeEllapsed);
        procesarMensajes();
        const QString formato = FormatSettings::global().shortDateFormat + QStringLiteral(" ") +
                                FormatSettings::global().longTimeFormat;
        svLog().Add(QStringLiteral("Resumen Tiempos:"));
        svLog().Add(QStringLiteral("   Inicio       : ") + formatDateTime(formato, FDtHorInic));
        svLog().Add(QStringLiteral("   Fin          : ") + formatDateTime(formato, fin));
        svLog().Add(QStringLiteral("   TimeEllapsed : ") + FTimeEllapsed);
        // Abandoned threads are not asked for results: the outcome comes from the server's error
        // table, and neither FDataOut nor OnConsolidate is involved.
        if (FBoForzarFinHilos) {
            ResultadoForzado();
        } else {
            RecogerResultados();
            Consolidar();
        }
        // Runs before limpieza, so the threads and the register row are still there while the
        // handler works. An error raised by the handler takes the path below, clean-up included.
        if (OnTerminate) {
            OnTerminate(this, FInResultado != 0, FProcesoCancelado);
            procesarMensajes();
        }
    } catch (...) {
        limpieza();
        throw;
    }
    limpieza();
}

// Gives the server's time without a call. A TDateTime counts days, so the milliseconds are divided
// by 86400000, those of one day: 90 seconds into the run adds 90000 / 86400000, about 0.00104.
// With the stopwatch invalid it gives the recorded end, or the start if there is no end yet.
TDateTime TsvProcesoClient::RelojCorrida() const {
    if (FCronometro.isValid())
        return FDtHorInic + double(FCronometro.elapsed()) / 86400000.0;
    return FDtHorFin != 0 ? FDtHorFin : FDtHorInic;
}

void TsvProcesoClient::MostrarTiempo() {
    if (fLblTiempo)
        fLblTiempo->setText(quenda::TimeEllapsed(FDtHorInic, RelojCorrida()));
}

// Spaces out the thread starts without freezing the window: a nested event loop runs for
// FIntervaloDespacho milliseconds, so polls and clicks are handled between two starts. With 0 or
// less, only the events already pending are processed.
void TsvProcesoClient::EsperarDespacho() {
    if (FIntervaloDespacho > 0) {
        QEventLoop pausa;
        QTimer::singleShot(FIntervaloDespacho, &pausa, &QEventLoop::quit);
        pausa.exec();
    }
    procesarMensajes();
}

void TsvProcesoClient::LanzarHilos() {
    qint32 porHilo = 0;
    if (FNumeroHilos > 1) {
        // Done again although Procesar has done it, because an OnBeforeProceso handler can have
        // changed the query or the thread count since then.
        AjustarNumeroHilos();
        // Integer division: 103 records in 4 threads give 25, and the remaining 3 are not in this
        // figure. RangoIgual is therefore given the total as well.
        porHilo = FQuery->RecordCount() / FNumeroHilos;
    } else if (FNumeroHilos == 1 && FQuery->Active()) {
        // A host maximum of 0 lets no thread run: then no record goes to any thread either.
        porHilo = FQuery->RecordCount();
    }
    svLog().Add(QStringLiteral("Hilos de Ejecución: ") + QString::number(FNumeroHilos));
    svLog().Add(QStringLiteral("Registros por Hilo: ") + QString::number(porHilo));
    // The threads of an earlier run go first, so that the results gathered later come from this
    // run alone.
    LiberarHilos();

    TCampos campos(this);
    campos.svDevLog = &svLog();
    campos.SetDataset(FQuery.get());
    campos.SetCamposLlave(FLlaveHilos);
    campos.SetRegistrosPorHilo(porHilo);
    campos.SetNumHilos(FNumeroHilos);

    // Filled once before the loop, so that every thread starts with the same login, company and
    // server settings even if events handled between two starts change them here.
    DatosHilo datos;
    datos.ParamCNX = ParamCNX;
    datos.StCodiUsua = FStCodiUsua;
    datos.StNombProg = FStNombProg;
    datos.InCodiEmpr = GetInCodiEmpr();
    datos.GenericProcesar = FGenericProcesar;
    datos.DebugMode = FDebugMode;
    if (FDcomCnctionBASE) {
        datos.ComputerName = FDcomCnctionBASE->ComputerName();
        datos.ServerGUID = FDcomCnctionBASE->ServerGUID();
        datos.ServerName = FDcomCnctionBASE->ServerName();
        datos.OwnServerGUID = FDcomCnctionBASE->GetServerGUID();
        datos.OwnServerName = FDcomCnctionBASE->GetServerName();
        datos.ServerPublicToken = FDcomCnctionBASE->ServerPublicToken();
        datos.Tls = FDcomCnctionBASE->Tls();
        datos.CallTimeout = FDcomCnctionBASE->CallTimeout();
    }

    // The limit is read once because FNumeroHilos can change during the loop, through the cut at
    // its end or through the "Num.Threads" menu while events are processed.
    const qint32 hilos = FNumeroHilos;
    for (qint32 i = 1; i <= hilos; ++i) {
        auto hilo = std::make_unique<TsvThread>(datos);
        hilo->SetThreadId(i);
        hilo->ThDataIn = FDataIn;
        RangoRegistros rango;
        const qint32 total = FQuery->Active() ? FQuery->RecordCount() : 0;
        // The keys count only with more than one thread; a single thread gets its range from
        // RangoIgual even when keys are set.
        if (!FLlaveHilos.isEmpty() && FNumeroHilos > 1) {
            campos.SetThreadId(i);
            campos.GetNextMaxMin();
            rango = {campos.Minimo(), campos.Maximo()};
        } else {
            rango = RangoIgual(i, FNumeroHilos, porHilo, total);
            if (FNumeroHilos <= 1 && FQuery->Active() && total == 0)
                svLog().Add(QStringLiteral("Warning: FQuery a procesar vacio"));
        }
        MarcadoresHilo marcadores;
        marcadores.ThreadId = i;
        marcadores.SessionId = FInSessionID;
        marcadores.IdxMinimo = rango.Minimo;
        marcadores.IdxMaximo = rango.Maximo;
        marcadores.DebugMode = FDebugMode;
        marcadores.Sql = FStConsulta;
        marcadores.Trx = FManejaTrx;
        marcadores.ProgressBuffer = FProgressBuffer;
        marcadores.LogCache = FManejaLogCache;
        // The records themselves travel only if setEnviaData asked for it. Otherwise the marker
        // stays empty and the thread sends just the query text and its two record numbers.
        if (FEnviaXMLData) {
            marcadores.XMLData = ObtenerXMLData(rango.Minimo, rango.Maximo);
            svLog().Add(QStringLiteral("XML Data incluido. desde (") +
                        QString::number(rango.Minimo) + QStringLiteral(") hasta (") +
                        QString::number(rango.Maximo) + QStringLiteral(")"));
        }
        AgregarMarcadoresHilo(hilo->ThDataIn, marcadores);
        QString linea = QStringLiteral("Enviando hilo #") + QString::number(i) +
                        QStringLiteral(" [") + QString::number(rango.Minimo) + QStringLiteral(",") +
                        QString::number(rango.Maximo) + QStringLiteral("]");
        // Both ends belong to the range: 26 to 50 is 50 - 26 + 1 = 25 records.
        if (!FLlaveHilos.isEmpty())
            linea +=
                QStringLiteral(" Cantidad=") + QString::number(rango.Maximo - rango.Minimo + 1);
        svLog().Add(linea);

        // The plain pointer is taken before the move, which leaves hilo empty. The callbacks and
        // the entry in FlstThreads must be in place before Start, or the end or the error text of
        // a quick thread could go unnoticed.
        TsvThread* iniciado = hilo.get();
        iniciado->SetAlFallar([this](const QString& texto) { GrabarError(texto); });
        iniciado->SetAlTerminar([this] { HiloTerminado(); });
        FlstThreads.push_back(std::move(hilo));
        iniciado->Start();
        EsperarDespacho();

        // A range that reaches the last record leaves nothing for further threads. If the third of
        // five gets there, the count is set to 3 and the other two are not created.
        if (FQuery->Active() && rango.Maximo == FQuery->RecordCount()) {
            if (i < FNumeroHilos) {
                SetNumeroHilos(i);
                svLog().Add(QStringLiteral("Numero de hilos modificado: ") +
                            QString::number(FNumeroHilos));
            }
            break;
        }
    }
}

// Gives an empty text when the query is closed. With several threads only the records of the range
// are packed; with one the whole packet is taken and the limits are not used.
QString TsvProcesoClient::ObtenerXMLData(int pMinimo, int pMaximo) {
    if (!FQuery || !FQuery->Active())
        return QString();
    if (FNumeroHilos > 1)
        return RegistrosAXML(*FQuery, pMinimo, pMaximo);
    return FQuery->XMLData();
}

// Called at the end of each thread and on each control tick. FEspera is null outside the wait, so
// an end during the dispatch does nothing here; Esperar finds it out by asking HayHilosEnEjecucion
// first.
void TsvProcesoClient::HiloTerminado() {
    if (FEspera && !HayHilosEnEjecucion())
        FEspera->quit();
}

// Blocks in a nested event loop until no thread is running. A control timer watches the bar
// meanwhile and can force the end; FBoForzarFinHilos then tells Procesar where to take the outcome
// from.
void TsvProcesoClient::Esperar() {
    FBoForzarFinHilos = false;
    if (!HayHilosEnEjecucion()) {
        // This early return needs the same delivery of queued calls as the end of the wait, or the
        // last error texts would be recorded too late.
        QCoreApplication::sendPostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
        return;
    }
    int barraLlena = 0;
    // An exception must not pass through Qt's event loop, so the timer's handler keeps it here,
    // ends the loop, and it is raised again after the wait.
    std::exception_ptr fallo;
    QEventLoop espera;
    QTimer control;
    control.setInterval(FIntervaloControl);
    connect(&control, &QTimer::timeout, &espera, [&] {
        try {
            TEstTimer* sondeo = gEstTimer();
            Gauge* barra = sondeo ? sondeo->FBarra.data() : nullptr;
            // Counts ticks in a row: a single one that finds the bar below its maximum starts
            // again from 0. With the limit at 9, eight full ticks and one that is not full abandon
            // nothing, while nine full ones do.
            if (barra && barra->progress() == barra->maxValue())
                ++barraLlena;
            else
                barraLlena = 0;
            if (barraLlena >= FInIntervaloControlHilos) {
                FBoForzarFinHilos = true;
                EndThreadInProcess();
            }
        } catch (...) {
            fallo = std::current_exception();
            espera.quit();
        }
        // Asked on every tick too, so the loop can end after the threads were abandoned without
        // depending on their own callbacks.
        HiloTerminado();
    });
    FEspera = &espera;
    control.start();
    // The threads' ends and the timers wake the loop; nothing spins while it waits.
    if (HayHilosEnEjecucion())
        espera.exec();
    // The loop is a local object; the pointer is cleared so that a later HiloTerminado does not
    // reach it after it is gone.
    FEspera = nullptr;
    control.stop();
    // A thread's error text may still be on its way when the last thread has ended: record it
    // before the results are read.
    QCoreApplication::sendPostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
    if (fallo)
        std::rethrow_exception(fallo);
}

// Called once the outcome of the run is known, by RecogerResultados or ResultadoForzado. A result
// other than 0, or an output that is not an array, leaves FDataCierre as an empty array instead of
// raising an error.
void TsvProcesoClient::CerrarProceso() {
    svDCOM->Init();
    svDCOM->setDataIn(Variant::fromList({Variant::fromInt32(FInSessionID)}));
    const int resultado = svDCOM->ExecRemoteFunction(QStringLiteral("&CerrarProceso"));
    FDataCierre = resultado == 0 && svDCOM->vDataOut.isArray() ? svDCOM->vDataOut
                                                                : Variant::array(0);
}

// Judges the run without its threads: one row or more in GN_DLOGE for this company, session and
// program means failure. The cancelled flag and the record total are not worked out and stay false
// and 0. FQuery is reused for the count, so the copied records are gone afterwards and setConsulta
// must be called again before another run with several threads.
void TsvProcesoClient::ResultadoForzado() {
    FInResultado = 0;
    FProcesoCancelado = false;
    FTotalRegistros = 0;
    FStError.clear();
    FQuery->Close();
    FQuery->SetRemoteServer(FDcomCnctionBASE);
    FQuery->SetProviderName(QStringLiteral("DtsPTemporal"));
    FQuery->SetCommandText(kConsultaErrores);
    FQuery->Params().Clear();
    FQuery->Params()
        .CreateParam(FieldType::SmallInt, QStringLiteral("PSM_COD_EMPR"))
        .SetAsSmallInt(qint16(GetInCodiEmpr()));
    FQuery->Params()
        .CreateParam(FieldType::Integer, QStringLiteral("PIN_RMT_LOGP"))
        .SetAsInteger(FInSessionID);
    FQuery->Params()
        .CreateParam(FieldType::String, QStringLiteral("PST_COD_PROG"))
        .SetAsString(FStNombProg);
    FQuery->Open();
    if (FQuery->FieldByName(u"RMT_LOGP").AsVariant().toInt() > 0) {
        FInResultado = 1;
        FStError = QStringLiteral("El proceso terminó con errores. Por favor verifique el Log");
    }
    FQuery->Close();
    FQuery->SetCommandText(QString());
    CerrarProceso();
}

// One failed thread makes the whole run fail and one cancelled thread marks it as cancelled, while
// the record totals add up: 40, 40 and 20 give 100.
void TsvProcesoClient::RecogerResultados() {
    FInResultado = 0;
    FProcesoCancelado = false;
    FTotalRegistros = 0;
    FStError.clear();
    QStringList errores;
    for (const auto& hilo : FlstThreads) {
        if (hilo->ThInResult() != 0)
            FInResultado = 1;
        // The same text from several threads is kept once, so three threads that report one error
        // add a single line to FStError.
        if (!errores.contains(hilo->ThStError()))
            errores.append(hilo->ThStError());
        if (!hilo->ThLog().isEmpty())
            svLog().AttachLog(QStringLiteral("Thread#") + QString::number(hilo->ThreadId()) +
                              QStringLiteral(" (Session=") + QString::number(FInSessionID) +
                              QStringLiteral(")\r") + hilo->ThLog());
        svLog().AppendErrors(hilo->thXMLErrors());
        if (hilo->ThCancelado())
            FProcesoCancelado = true;
        FTotalRegistros += hilo->ThTotalRegistros();
    }
    for (const QString& texto : errores) FStError += texto + QStringLiteral("\r\n");
    CerrarProceso();
}

// The output of a single thread becomes the output of the run, and its named parameters, if it has
// any, go back into svParams. With several threads FDataOut is left as an empty array here, and
// joining the parts is up to OnConsolidate.
void TsvProcesoClient::Consolidar() {
    FDataOut = Variant::array(0);
    if (FlstThreads.size() == 1) {
        FDataOut = FlstThreads.front()->ThDataOut();
        if (TsvDCOM::ContieneParams(FDataOut))
            svParams().AssignFromVarArray(FDataOut);
    }
    if (!OnConsolidate)
        return;
    TsvParametros lista;
    for (const auto& hilo : FlstThreads) {
        lista.Clear();
        lista.AssignFromVarArray(hilo->ThDataOut());
        // The handler gets a thread's output in one of two forms: as a parameter list with an
        // empty array, or, when it holds no parameters, as the array with an empty list. Whatever
        // the handler changes is written back to the thread.
        if (lista.Count() > 0) {
            Variant vacio = Variant::array(0);
            OnConsolidate(this, hilo->ThreadId(), vacio, lista);
            Variant vuelta = Variant::array(0);
            lista.AssignToVarArray(vuelta);
            hilo->SetThDataOut(vuelta);
        } else {
            Variant datos = hilo->ThDataOut();
            OnConsolidate(this, hilo->ThreadId(), datos, lista);
            hilo->SetThDataOut(datos);
        }
    }
}

void TsvProcesoClient::LiberarHilos() {
    FlstThreads.clear();
}

void TsvProcesoClient::EndThreadInProcess() {
    for (const auto& hilo : FlstThreads) {
        if (!hilo)
            continue;
        // Each thread has its own try, so a failure to abandon one does not keep the rest from
        // being abandoned.
        try {
            hilo->Abandonar();
        } catch (...) {
        }
    }
}

// ---- Progress and cancellation

void TsvProcesoClient::ActualizarEstado() {
    // Polls into the controls that the poller holds at the moment, which are another client's if
    // that one called EstInicializar later. Before the first EstInicializar of the module there is
    // no poller and nothing happens.
    TEstTimer* sondeo = gEstTimer();
    if (!sondeo)
        return;
    EstActualizarEstado(FDcomCnctionBASE, qint16(GetInCodiEmpr()), FInSessionID, sondeo->FBarra,
                        sondeo->FLblInfo, sondeo->FLblTiempo, sondeo->FLblItemActual, FDtHorInic,
                        nullptr, QString());
}

bool TsvProcesoClient::HayHilosEnEjecucion() const {
    for (const auto& hilo : FlstThreads) {
        if (hilo->EnEjecucion())
            return true;
    }
    return false;
}

// Leaves a request with the server and stops no thread itself; FProcesoCancelado is set later,
// from what the threads report. A refused request is logged and an exception is dropped, so in
// both cases the run simply goes on.
void TsvProcesoClient::SolicitarCancelacion() {
    try {
        svLog().Add(QStringLiteral("Solicita Cancelación: ") + QString::number(FInSessionID));
        svDCOM->svParams().Clear();
        svDCOM->svParams().SetParam(QStringLiteral("gInSesionID"),
                                    Variant::fromInt32(FInSessionID));
        if (svDCOM->ExecRemoteFunction(QStringLiteral("&SolicitarCancelacion")) != 0)
            svLog().Add(svDCOM->StError());
    } catch (...) {
    }
}

void TsvProcesoClient::ShowBarraDeProgreso(QWidget* pParent, bool pShow) {
    // Has no effect when the owner gave its own controls, nor before Procesar has taken those of
    // the internal form.
    if (!FEsBarraProgresoInterna)
        return;
    TfrmTsvProgreso& forma = *FsvfrmProgreso;
    if (!pShow) {
        forma.close();
        return;
    }
    if (forma.isVisible())
        return;
    if (pParent) {
        forma.setParent(pParent);
        // A parent without a layout gets one with no margins, so the form fills it; an existing
        // layout is kept and the form is added to it.
        if (!pParent->layout()) {
            auto* layout = new QVBoxLayout(pParent);
            layout->setContentsMargins(0, 0, 0, 0);
        }
        pParent->layout()->addWidget(&forma);
        forma.show();
    } else {
        forma.setParent(nullptr);
        // Modal without a nested loop: Procesar goes on while the form blocks the other windows.
        forma.setWindowModality(Qt::ApplicationModal);
        forma.show();
    }
}

// ---- Developer menu

QMenu* TsvProcesoClient::ConfigurarMenuDebug(QMenuBar* pMainMenu, bool pMenuHilos) {
    QMenu* opciones = pMainMenu->addMenu(QStringLiteral("Opciones"));
    // The actions are children of this client, not of the menu, so Qt takes them out of the menu
    // when the client is destroyed.
    auto* debug = new QAction(QStringLiteral("Debug"), this);
    debug->setCheckable(true);
    debug->setChecked(false);
    connect(debug, &QAction::triggered, this, guarded([this, debug] { MenuDebugClick(debug); }));
    opciones->addAction(debug);
    auto* logFile = new QAction(QStringLiteral("Log File"), this);
    connect(logFile, &QAction::triggered, this,
            guarded([this, logFile] { MenuLogFileClick(logFile); }));
    opciones->addAction(logFile);
    if (pMenuHilos) {
        auto* hilos = new QAction(QStringLiteral("Num.Threads"), this);
        connect(hilos, &QAction::triggered, this,
                guarded([this, hilos] { MenuNumHilosClick(hilos); }));
        opciones->addAction(hilos);
    }
    return opciones;
}

void TsvProcesoClient::MenuDebugClick(QObject* Sender) {
    auto* item = qobject_cast<QAction*>(Sender);
    if (!item)
        return;
    // Qt has already inverted the check mark of a checkable action when it triggers.
    SetDebugMode(item->isChecked());
}

// Looks for the log's own file first, then for one named after the host's program in the local
// trace folder, and shows the message only when neither exists.
void TsvProcesoClient::MenuLogFileClick(QObject* Sender) {
    if (!qobject_cast<QAction*>(Sender))
        return;
    const QString archivo = svLog().Archivo();
    if (!archivo.isEmpty() && QFileInfo::exists(archivo)) {
        AbrirArchivo(archivo, false);
        return;
    }
    const QString porPrograma = RutaDatosLocales(QString::fromUtf16(kSubRutaTrazas), true) +
                                gStNombProg.trimmed() + QStringLiteral(".log");
    if (QFileInfo::exists(porPrograma)) {
        AbrirArchivo(porPrograma, false);
        return;
    }
    showMessage(QStringLiteral(
        "No se ha definido nombre de archivo o no existe archivo en la ruta especificada"));
}

void TsvProcesoClient::MenuNumHilosClick(QObject* Sender) {
    if (!qobject_cast<QAction*>(Sender))
        return;
    const QString respuesta = inputBox(QStringLiteral("Threads"), QStringLiteral("Num.Threads"),
                                       QString::number(FNumeroHilos));
    bool ok = false;
    const qint32 valor = respuesta.trimmed().toInt(&ok);
    // An answer that is no number keeps the current count, and any number passes through the usual
    // limits: "0" gives 1 and "50" gives at most 20.
    SetNumeroHilos(ok ? valor : FNumeroHilos);
}

// ---- Data, report, ping

Variant TsvProcesoClient::getDataIn(int pIndex, const Variant& pDefault) const {
    return TsvDCOM::getData(FDataIn, pIndex, pDefault);
}

Variant TsvProcesoClient::getDataOut(int pIndex, const Variant& pDefault) const {
    return TsvDCOM::getData(FDataOut, pIndex, pDefault);
}

void TsvProcesoClient::GenerarReporteErrores(SClientDataSet& pQryGnEmpre) {
    FDtmLibre->gStTituloRpt = FStTituloRpt;
    // AsignarDatosLibre empties the definition on every run, so it has to be set again just before
    // the report is made.
    FDtmLibre->gStRptDefinicion = FStDefinicRpt;
    FDtmLibre->GenerarRptError(FInSessionID, pQryGnEmpre, false);
}

void TsvProcesoClient::Ping() {
    svDCOM->Init();
    // The return code is not looked at: the user sees whatever StError holds after the call.
    svDCOM->ExecRemoteFunction(QStringLiteral("&Ping"));
    showMessage(svDCOM->StError());
}

}  // namespace quenda
