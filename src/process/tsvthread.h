#pragma once
// TsvThread: one worker thread of a run. It opens its own connection and session on the
// application server, calls the process function once with the data the dispatcher prepared
// (the run's data plus the thread-control markers), keeps the answer in its own result fields
// and ends. Everything it needs of the process client is copied into DatosHilo before it starts,
// so the running thread never touches the client: no shared mutable state.
//
// Ownership: the process client owns the handle (std::unique_ptr in its thread list). The work
// itself keeps its connection, its remote function client (with its trace log and error list)
// and its results in a state that the handle and the running thread share; the thread frees its
// connection and client itself when its call returns.
//
// Releasing a handle waits for the thread. Abandonar() instead ends the wait at once: it marks
// the thread terminated, cancels its in-flight call through the connection's abortCall() and hands
// the thread over to WorkerThreads (host package); its results are never read, it cleans up on its
// own, and a program that ends waits for it there (WorkerThreads::settleBeforeExit) before it
// frees what the thread may still use.
//
// Threading: the handle is used on the user-interface thread only. The result fields are written
// by the worker thread and may be read only once Finalizado() is true (and the thread was not
// abandoned). The two notifications run on the user-interface thread, from its event loop.

#include <QString>

#include <functional>
#include <memory>
#include <thread>

#include "host/connection/sdcomconnection.h"
#include "platform/variant/variant.h"
#include "process/tregparamcnx.h"

namespace quenda {

// What a worker thread reads of its process client and of the base connection, taken on the
// user-interface thread when the thread is created.
struct DatosHilo {
    TregParamCNX ParamCNX;
    QString StCodiUsua;
    QString StNombProg;
    int InCodiEmpr = 0;
    QString GenericProcesar;  // empty: the late-bound "Procesar" is called directly
    bool DebugMode = false;
    // The base connection's identity and settings.
    QString ComputerName;
    QString ServerGUID;
    QString ServerName;
    QString OwnServerGUID;
    QString OwnServerName;
    QString ServerPublicToken;
    TlsSettings Tls;
    int CallTimeout = 0;
};

class TsvThread {
public:
    // Created suspended; Start() runs it.
    explicit TsvThread(DatosHilo pDatos);
    ~TsvThread();  // waits for a thread that has not finished, unless it was abandoned
    TsvThread(const TsvThread&) = delete;
    TsvThread& operator=(const TsvThread&) = delete;

    int ThreadId() const { return FThreadId; }
    void SetThreadId(int pValor) { FThreadId = pValor; }
    // Written by the dispatcher before Start(), never afterwards.
    Variant ThDataIn = Variant::array(0);

    void Start();
    // The body has written its results and released its objects.
    bool Finalizado() const;
    // Marked terminated: abandoned by a forced end.
    bool Terminado() const { return FTerminado; }
    // The thread counts as running for the client until it has finished or been abandoned.
    bool EnEjecucion() const { return FIniciado && !Finalizado() && !FTerminado; }
    // The forced end: marks the thread terminated, cancels its call and lets it go. Any failure
    // is ignored. The notifications are dropped. A thread that has not reached its next call
    // yet sees the mark and makes none; one caught in the instant between that check and its
    // call runs that call until the server ends it (the server sees the cancellation of the run
    // or finishes), and still frees itself.
    void Abandonar();

    // Run on the user-interface thread: the error text of a failing thread (to be recorded with
    // the client's GrabarError), and the end of the thread.
    void SetAlFallar(std::function<void(const QString&)> pManejador);
    void SetAlTerminar(std::function<void()> pManejador);

    // ---- Results (only once Finalizado())
    bool ThCancelado() const;
    int ThTotalRegistros() const;
    int ThInResult() const;
    QString ThStError() const;
    QString ThLog() const;
    QString thXMLErrors() const;
    Variant ThDataOut() const;
    // The consolidation hands the thread's data back in the form its handler left it.
    void SetThDataOut(const Variant& pValor);

    // Worker threads whose body has not ended yet, abandoned ones included, in this process
    // (WorkerThreads::alive()).
    static int HilosVivos();

private:
    struct Estado;
    static void Execute(const std::shared_ptr<Estado>& estado);
    static void IniciarSesion(Estado& estado);
    // Records a failure of the body: the result fields, and the text for the client's log.
    static void Fallar(const std::shared_ptr<Estado>& estado, const QString& texto);

    std::shared_ptr<Estado> FEstado;
    std::thread FHilo;
    int FThreadId = 0;
    bool FIniciado = false;
    bool FTerminado = false;
};

}  // namespace quenda
