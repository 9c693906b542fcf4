#pragma once
// TEstTimer: the progress poller of a run. On a timer it reads the session's row of the server's
// process register GN_RGPRO (provider "DtsPGnRgpro") and shows it in a gauge and labels: the last
// employee processed, the elapsed time, "done de total" and the current sub-process. The bar's
// colour goes from green through yellow to red as it fills, one step per poll with progress.
// In local mode the row comes from RegistrarProceso instead of the server.
//
// There is one poller per module (gEstTimer), made by the first EstInicializar and kept for the
// module's life; two clients share it, the later EstInicializar takes the display over. Its timer
// belongs to the application object. The gauge and labels are not owned (guarded pointers).
//
// Threading: user-interface thread only; the timer fires while Procesar waits in the event loop.
// A timer tick runs inside the standard error display, so a failed poll is shown and the next
// tick tries again.
//
// Load on the server: the timer's ticks read the register an interval apart, and a poll asked
// for in between (ActualizarEstado: "Actualizar", the start of a wait) reads only when the last
// read is at least EspacioMinimo() old (the smaller of the interval and one second); with a run
// clock (SetReloj) the elapsed time needs no call of its own, so each poll is one call.

#include <QPointer>
#include <QString>
#include <QTimer>

#include <QElapsedTimer>

#include <functional>
#include <memory>

#include "platform/format/datetime.h"

class QLabel;

namespace quenda {

class ClientDataSet;
class Gauge;
class SClientDataSet;
class SDCOMConnection;

class TEstTimer {
public:
    TEstTimer();
    ~TEstTimer();
    TEstTimer(const TEstTimer&) = delete;
    TEstTimer& operator=(const TEstTimer&) = delete;

    void Inicializar(Gauge* pBarra, int pInCantReg, QLabel* pLblInformacion, QLabel* pLblTiempo,
                     QLabel* pLblItemActual, QLabel* pLblDesProc, bool pBoLocal);
    // Takes the connection, run and display, polls at once (unless the last read is too recent)
    // and (re)starts the timer unless in local mode. A failed poll leaves the timer stopped and
    // reaches the caller.
    void ActualizarEstado(SDCOMConnection* pDcomClient, qint16 pSmCodEmpr, qint32 pInSessionID,
                          Gauge* pBarra, QLabel* pLblInformacion, QLabel* pLblTiempo,
                          QLabel* pLblItemActual, TDateTime pDtHorInic, QLabel* pLblDesProc,
                          const QString& pStResRgpr);
    void FinalizarEstado();
    // One poll.
    void ActEstado();
    // Local mode only: the row to show, as the server would keep it; then ActualizarEstado.
    // Errors are raised as "Iniciar Registro del Proceso: " + message.
    void RegistrarProceso(const QString& pStCodUsua, const QString& pStCodProg, qint32 pInIdProc,
                          qint16 pSmCodEmpr, double pDoCodEmpl, const QString& pStNomEmpl,
                          qint32 pSmNroRegi, const QString& pStResRgpr, const QString& pStDesRgpr,
                          TDateTime pDtFecRgpr, qint32 pInNumRgpr);

    // The timer's interval, 10000 ms; and each of the two pauses that end a remote poll, 666 ms.
    // Both settable so that tests run fast.
    int Intervalo() const;
    void SetIntervalo(int pMs);
    int PausaLectura() const { return FPausaLectura; }
    void SetPausaLectura(int pMs) { FPausaLectura = pMs; }
    bool Activo() const { return FTimer && FTimer->isActive(); }
    // The shortest time between two reads of the register, in milliseconds.
    int EspacioMinimo() const;
    // The clock that the elapsed time is measured on, in the start time's terms (the server's).
    // Unset: the local clock in local mode, the server's (one more call) in remote mode.
    void SetReloj(std::function<TDateTime()> pReloj) { FReloj = std::move(pReloj); }

    SDCOMConnection* FDComCnction = nullptr;
    QPointer<QTimer> FTimer;
    qint16 FCodEmpr = 0;
    qint32 FCantRegis = 0;
    qint32 FInSessionID = 0;
    QPointer<Gauge> FBarra;
    QPointer<QLabel> FLblDesProc;
    QPointer<QLabel> FLblInfo;
    QPointer<QLabel> FLblTiempo;
    QPointer<QLabel> FLblItemActual;
    std::unique_ptr<SClientDataSet> FCdsGnRgpro;
    std::unique_ptr<ClientDataSet> FKdsGnRgpro;
    TDateTime FDtHorInic = 0;
    double FCodEmpl = 0;
    double FColorRojo = 0;
    double FColorVerde = 255;
    double FPasosDeColor = 0;
    bool FBoLocal = false;
    QString FStKeyPrg;

private:
    void TimerActualizar();
    void pausa() const;

    int FPausaLectura = 666;
    std::function<TDateTime()> FReloj;
    QElapsedTimer FUltimaLectura;  // since the last read of the register
};

// The module's poller; null until the first EstInicializar.
TEstTimer* gEstTimer();
void EstInicializar(Gauge* pBarra, int pInCantReg, QLabel* pLblInformacion, QLabel* pLblTiempo,
                    QLabel* pLblItemActual, QLabel* pLblDesProc, bool pBoLocal);
void EstActualizarEstado(SDCOMConnection* pDcomClient, qint16 pSmCodEmpr, qint32 pInSessionID,
                         Gauge* pBarra, QLabel* pLblInformacion, QLabel* pLblTiempo,
                         QLabel* pLblItemActual, TDateTime pDtHorInic, QLabel* pLblDesProc,
                         const QString& pStResRgpr);
void EstFinalizarEstado();

}  // namespace quenda
