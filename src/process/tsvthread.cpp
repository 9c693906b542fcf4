/*
 * Runs one remote process call on its own std::thread and brings the answer back to the
 * user-interface thread. Start() copies the input into the shared Estado and launches Execute(),
 * which logs in through IniciarSesion(), makes the call, stores the results, closes the
 * connection, sets Finalizado and queues the end notification. The handle and the running thread
 * each hold Estado by shared_ptr, so the worker can outlive its handle after Abandonar().
 * ConexionMutex guards just the connection pointer; the result fields rely on the release/acquire
 * pair on Finalizado instead.
 */
#include "process/tsvthread.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <atomic>
#include <mutex>

#include "diag/tsvdevlog.h"
#include "host/package/workerthreads.h"
#include "platform/core/errors.h"
#include "remote/tsvdcomclient.h"
#include "remote/tsvparametros.h"

namespace quenda {
namespace {

const QString kProtocoloDirecto = QStringLiteral("DCOM");

}  // namespace

struct TsvThread::Estado {
    explicit Estado(DatosHilo datos) : Datos(std::move(datos)) {}

    const DatosHilo Datos;
    int ThreadId = 0;
    Variant DataIn;

    // The connection while the body has one; guarded so that Abandonar() can cancel its call.
    std::mutex ConexionMutex;
    // Borrowed from the unique_ptr in Execute(), which clears this under the mutex before it
    // closes and frees the connection; a non-null value read under the lock therefore points to a
    // live object.
    SDCOMConnection* Conexion = nullptr;
    std::atomic<bool> Abandonado{false};
    std::atomic<bool> Finalizado{false};

    // Written by the worker thread before Finalizado is set.
    bool ThCancelado = false;
    int ThTotalRegistros = 0;
    int ThInResult = 0;
    QString ThStError;
    QString ThLog;
    QString thXMLErrors;
    Variant ThDataOut = Variant::array(0);

    // User-interface thread only.
    std::function<void(const QString&)> AlFallar;
    std::function<void()> AlTerminar;
};

namespace {

// Runs `accion` on the user-interface thread, from its event loop; the state travels along so
// that it lives until then.
template <class Accion>
void enHiloInterfaz(Accion accion) {
    // Without an application object the action is dropped, not run on the calling thread.
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(accion), Qt::QueuedConnection);
}

// Turns the flag into an exception that Execute() catches, so an abandoned thread goes straight to
// its cleanup.
void comprobarAbandono(const std::atomic<bool>& abandonado) {
    if (abandonado.load())
        throw Exception(QStringLiteral("El hilo fue terminado por el proceso"));
}

}  // namespace

TsvThread::TsvThread(DatosHilo pDatos) : FEstado(std::make_shared<Estado>(std::move(pDatos))) {}

TsvThread::~TsvThread() {
    // Destroying a joinable std::thread calls std::terminate, so the wait cannot be skipped; a
    // handle that was never started is not joinable.
    if (FHilo.joinable())
        FHilo.join();
    // Notifications still queued for this thread find nobody to tell.
    FEstado->AlFallar = nullptr;
    FEstado->AlTerminar = nullptr;
}

void TsvThread::Start() {
    if (FIniciado)
        return;
    // Both copies are made before the std::thread is constructed, which makes them visible to the
    // worker without a lock; a later SetThreadId() does not reach it.
    FEstado->ThreadId = FThreadId;
    FEstado->DataIn = ThDataIn;
    FIniciado = true;
    // Counted before the thread exists, so threadEnded() cannot run ahead of it.
    WorkerThreads::threadStarted();
    // The lambda captures the shared state and not `this`, because the handle may be gone while
    // the body still runs.
    FHilo = std::thread([estado = FEstado]() mutable {
        Execute(estado);
        // What the thread still holds goes before it leaves the count: after that, a program
        // that is ending may free everything.
        estado.reset();
        WorkerThreads::threadEnded();
    });
}

bool TsvThread::Finalizado() const {
    return FEstado->Finalizado.load(std::memory_order_acquire);
}

void TsvThread::Abandonar() {
    FTerminado = true;
    FEstado->AlFallar = nullptr;
    FEstado->AlTerminar = nullptr;
    // Set before the connection is looked at: a worker that has not yet published its connection
    // meets the flag at its next check instead.
    FEstado->Abandonado.store(true);
    try {
        // Held during abortCall(), so Execute() cannot clear the pointer and free the connection
        // in the middle of it.
        std::lock_guard lock(FEstado->ConexionMutex);
        if (FEstado->Conexion)
            FEstado->Conexion->abortCall();
    } catch (...) {
    }
    WorkerThreads::adopt(std::move(FHilo));
}

void TsvThread::SetAlFallar(std::function<void(const QString&)> pManejador) {
    FEstado->AlFallar = std::move(pManejador);
}
void TsvThread::SetAlTerminar(std::function<void()> pManejador) {
    FEstado->AlTerminar = std::move(pManejador);
}

bool TsvThread::ThCancelado() const {
    return FEstado->ThCancelado;
}
int TsvThread::ThTotalRegistros() const {
    return FEstado->ThTotalRegistros;
}
int TsvThread::ThInResult() const {
    return FEstado->ThInResult;
}
QString TsvThread::ThStError() const {
    return FEstado->ThStError;
}
QString TsvThread::ThLog() const {
    return FEstado->ThLog;
}
QString TsvThread::thXMLErrors() const {
    return FEstado->thXMLErrors;
}
Variant TsvThread::ThDataOut() const {
    return FEstado->ThDataOut;
}
// Replaces the same field that Execute() fills without a lock, so it must not run before
// Finalizado() is true.
void TsvThread::SetThDataOut(const Variant& pValor) {
    FEstado->ThDataOut = pValor;
}

int TsvThread::HilosVivos() {
    return WorkerThreads::alive();
}

// Needs e.Conexion to be set already. It reports failure by throwing, which Execute() turns into
// the result fields.
void TsvThread::IniciarSesion(Estado& e) {
    const DatosHilo& d = e.Datos;
    Variant datosLogin = Variant::fromList(
        {Variant(d.ParamCNX.FStAliasCnx), Variant(d.StCodiUsua), Variant(d.ParamCNX.FStPassUsua),
         Variant(d.ParamCNX.FStTipoUsuario), Variant::fromInt32(d.InCodiEmpr),
         Variant(d.StNombProg), Variant(d.ParamCNX.FStDirIP), Variant(d.ParamCNX.FStProtocolo),
         Variant(QStringLiteral("N"))});
    Variant salida = Variant::array(0);
    // The braces matter: with parentheses this line would declare a function.
    Variant textoError{QString()};

    SDCOMConnection& c = *e.Conexion;
    c.Close();
    c.SetComputerName(d.ComputerName);
    c.SetStandardServerGUID(d.ServerGUID);
    c.SetStandardServerName(d.ServerName);
    // These three stay empty for a direct connection; the gateway branch below fills them.
    c.SetServerGUID(QString());
    c.SetServerName(QString());
    c.SetServerPublicToken(QString());
    // The comparison is exact and case-sensitive, so "dcom" would take the gateway branch.
    const bool directo = d.ParamCNX.FStProtocolo == kProtocoloDirecto;
    if (!directo) {
        // Through the protocol's gateway: here that is the server the server parameter names
        // (empty: the embedded one), with the remote module's own identity.
        c.SetComputerName(d.ParamCNX.FStParSrv);
        c.SetServerGUID(d.OwnServerGUID);
        c.SetServerName(d.OwnServerName);
        c.SetServerPublicToken(d.ServerPublicToken);
    }
    c.SetTls(d.Tls);
    c.SetCallTimeout(d.CallTimeout);
    // Repeated before Open(), Set_Appserver and ProgramLogin, so that a thread abandoned during
    // one step does not begin the next.
    comprobarAbandono(e.Abandonado);
    c.Open();
    if (!directo) {
        comprobarAbandono(e.Abandonado);
        c.AppServer().call(QStringLiteral("Set_Appserver"),
                           {LateBoundArg::byValue(Variant(d.ParamCNX.FStProtocolo)),
                            LateBoundArg::byValue(Variant(d.ParamCNX.FStParSrv))});
    }
    comprobarAbandono(e.Abandonado);
    const Variant resultado =
        c.AppServer().call(QStringLiteral("ProgramLogin"),
                           {LateBoundArg::byRef(datosLogin), LateBoundArg::byRef(salida),
                            LateBoundArg::byRef(textoError)});
    if (resultado.toInt() != 0)
        throw Exception(QStringLiteral("Error al iniciar sesión: ") + textoError.toString());
}

// Runs on the worker thread before Finalizado is set, hence the unlocked writes. With ThreadId 3
// and texto "X", ThStError ends in "(#3)X", while the handler's text leaves the number out.
void TsvThread::Fallar(const std::shared_ptr<Estado>& estado, const QString& texto) {
    Estado& e = *estado;
    e.ThInResult = 1;
    e.ThStError = QStringLiteral("Error en la ejecución del hilo. (#") +
                  QString::number(e.ThreadId) + QStringLiteral(")") + texto;
    if (!e.Abandonado.load()) {
        // AlFallar is tested inside the queued action because the handle may be abandoned or
        // destroyed before the event loop gets there.
        enHiloInterfaz([estado, texto] {
            if (estado->AlFallar)
                estado->AlFallar(QStringLiteral("Error en la ejecución del hilo. ") + texto);
        });
    }
}

void TsvThread::Execute(const std::shared_ptr<Estado>& estado) {
    Estado& e = *estado;
    const DatosHilo& d = e.Datos;
    auto conexion = std::make_unique<SDCOMConnection>();
    std::unique_ptr<TsvDCOMClient> cliente;
    {
        // Published before the login, so that Abandonar() can cancel the login calls too.
        std::lock_guard lock(e.ConexionMutex);
        e.Conexion = conexion.get();
    }
    try {
        IniciarSesion(e);
        cliente = std::make_unique<TsvDCOMClient>(nullptr, conexion.get());
        cliente->svLog().RegistrarSecreto(d.ParamCNX.FStPassUsua);
        e.ThInResult = 0;
        e.ThStError.clear();
        e.ThLog.clear();
        e.thXMLErrors.clear();
        e.ThCancelado = false;
        e.ThTotalRegistros = 0;
        comprobarAbandono(e.Abandonado);
        if (!d.GenericProcesar.isEmpty()) {
            // Init() empties vDataIn and the parameters, so the data must be assigned after it;
            // with no parameters set, ExecRemoteFunction() sends vDataIn as it is.
            cliente->Init();
            cliente->vDataIn = e.DataIn;
            cliente->svLog().SetDebugMode(d.DebugMode);
            cliente->SetJSONParams(QString());
            // A failed call comes back as code 1 with its text and does not throw, so AlFallar is
            // not notified for it; in the direct branch a throwing call goes through Fallar().
            e.ThInResult = cliente->ExecRemoteFunction(d.GenericProcesar);
            e.ThStError = cliente->StError();
            e.ThDataOut = cliente->vDataOut;
            e.ThLog = cliente->svLog().GetLog();
            e.thXMLErrors = cliente->svLog().GetXMLErrors();
        } else {
            Variant entrada = e.DataIn;
            Variant salida = Variant::array(0);
            Variant textoError{QString()};
            const Variant resultado = conexion->AppServer().call(
                QStringLiteral("Procesar"),
                {LateBoundArg::byRef(entrada), LateBoundArg::byRef(salida),
                 LateBoundArg::byRef(textoError)});
            e.ThInResult = resultado.toInt();
            e.ThStError = textoError.toString();
            e.ThDataOut = salida;
        }
        // Extraction also takes the marker out of ThDataOut. Whatever non-empty text follows it
        // counts as cancelled.
        if (!TsvParametros::ExtractSpecialParam(QStringLiteral("<%CANCELADO%>"), e.ThDataOut)
                 .isEmpty())
            e.ThCancelado = true;
        const QString procesados =
            TsvParametros::ExtractSpecialParam(QStringLiteral("<%REGPROC%>"), e.ThDataOut);
        if (!procesados.isEmpty()) {
            bool ok = false;
            const int valor = procesados.toInt(&ok);
            // "250" gives 250; text that is no number, or one too large for int, gives 0.
            e.ThTotalRegistros = ok ? valor : 0;
        }
    } catch (const std::exception& error) {
        const auto* propio = dynamic_cast<const Exception*>(&error);
        Fallar(estado, propio ? propio->message() : QString::fromUtf8(error.what()));
    } catch (...) {
        // Whatever else a library may throw must not end the program from this thread.
        Fallar(estado, QStringLiteral("Error no identificado en el hilo de trabajo"));
    }
    {
        std::lock_guard lock(e.ConexionMutex);
        e.Conexion = nullptr;
    }
    try {
        // The client calls through the connection, so it goes first. An exception here must
        // neither leave the thread function, which would end the program, nor keep Finalizado from
        // being set.
        cliente.reset();
        conexion->Close();
        conexion.reset();
    } catch (...) {
    }
    // Publishes the result fields written above to whoever reads true in Finalizado(). It precedes
    // the queued action, so AlTerminar already sees the thread as finished.
    e.Finalizado.store(true, std::memory_order_release);
    enHiloInterfaz([estado] {
        if (estado->AlTerminar)
            estado->AlTerminar();
    });
}

}  // namespace quenda
