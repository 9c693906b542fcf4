#pragma once
// TsvProceso: what any process component of the suite holds: company, user, program, session,
// debug mode, the text of the query that produced its records, the flags it sends to the server,
// the run's named parameters and a general library data module of its own (error list, error
// report, log clean-up). TsvProcesoClient is the one that runs a process on the server.
//
// Ownership: a QObject owned by its owner (a process form); it owns its parameter list and its
// library data module. Threading: user-interface thread only.

#include <QObject>
#include <QString>

#include <memory>

namespace quenda {

class TDtmGnLibre;
class TsvParametros;

class TsvProceso : public QObject {
    Q_OBJECT

public:
    explicit TsvProceso(QObject* AOwner = nullptr);
    ~TsvProceso() override;

    qint32 InSessionID() const { return FInSessionID; }
    void SetInSessionID(qint32 pValor) { FInSessionID = pValor; }
    const QString& StCodiUsua() const { return FStCodiUsua; }
    void SetStCodiUsua(const QString& pValor) { FStCodiUsua = pValor; }
    const QString& StNombProg() const { return FStNombProg; }
    void SetStNombProg(const QString& pValor) { FStNombProg = pValor; }
    const QString& StConsulta() const { return FStConsulta; }
    void SetStConsulta(const QString& pValor) { FStConsulta = pValor; }
    const QString& StDriver() const { return FStDriver; }
    void SetStDriver(const QString& pValor) { FStDriver = pValor; }
    bool ManejaTrx() const { return FManejaTrx; }
    void SetManejaTrx(bool pValor) { FManejaTrx = pValor; }
    bool ManejaLogCache() const { return FManejaLogCache; }
    void SetManejaLogCache(bool pValor) { FManejaLogCache = pValor; }
    qint32 RegistrosAvance() const { return FRegistrosAvance; }
    void SetRegistrosAvance(qint32 pValor) { FRegistrosAvance = pValor; }
    qint32 TotalRegistros() const { return FTotalRegistros; }
    void SetTotalRegistros(qint32 pValor) { FTotalRegistros = pValor; }
    qint32 ProgressBuffer() const { return FProgressBuffer; }
    void SetProgressBuffer(qint32 pValor) { FProgressBuffer = pValor; }

    // The company code; every use of it goes through GetInCodiEmpr.
    qint32 InCodiEmpr() { return GetInCodiEmpr(); }
    void SetInCodiEmpr(qint32 pValor) { FInCodiEmpr = pValor; }
    bool DebugMode() const { return FDebugMode; }
    // Stores the value, then AplicarDebugMode.
    void SetDebugMode(bool pValor);

    TsvParametros& svParams() { return *FsvParams; }
    TDtmGnLibre& DtmLibre() { return *FDtmLibre; }

protected:
    virtual qint32 GetInCodiEmpr();
    virtual void AplicarDebugMode() = 0;

    qint32 FInCodiEmpr = 0;
    qint32 FRegistrosAvance = 0;
    qint32 FTotalRegistros = 0;
    TDtmGnLibre* FDtmLibre;  // child of this component
    QString FStNombProg;
    QString FStCodiUsua;
    qint32 FInSessionID = 0;
    bool FDebugMode = false;
    QString FStConsulta;
    QString FStDriver;
    bool FManejaTrx = false;
    bool FManejaLogCache = false;
    qint32 FProgressBuffer = 1;

private:
    std::unique_ptr<TsvParametros> FsvParams;
};

}  // namespace quenda
