#pragma once
// TDtmGnLibre: the general library data module of the process plug-ins. It carries the suite's
// shared utilities: the client error list and the server error log of a process run with their
// error report, per-table counters, the run-flag log and numbered file names, query helpers
// (re-querying only on new parameter values, cutting command texts, place-name lookups, the
// settings file) and the date, time and number functions.
//
// Two instances live while a plug-in is loaded: a global one (owned by the host's application
// object) for the screens' query and date utilities, and one per process component, which owns
// it, for the error log and the error report.
//
// The statements and the logic of the direct server log and of the counters live in the
// GUI-free part (DirectErrorLog, GenerarRMT, LibraryStatements) so that the application
// server's processes share them; the module runs them on the connection it is given. The
// public fields are the module's state, read and written by its users as in the suite.
//
// Ownership: a QObject that owns its components (Qt children) and its report, report sources
// and export filters; the data sets and connections that callers hand in are not owned.
// Threading: the user-interface thread that created it; nothing is synchronised.

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

#include "library/dateutils.h"
#include "library/directerrorlog.h"
#include "library/gnlibrestate.h"
#include "library/numberutils.h"
#include "library/querytexts.h"
#include "library/textfile.h"
#include "platform/report/preparedreport.h"
#include "platform/variant/variant.h"

namespace quenda {

class ClientDataSet;
class DataProvider;
class DataSet;
class DataSetReportSource;
class PdfExportFilter;
class Report;
class RtfExportFilter;
class SClientDataSet;
class SDCOMConnection;
class SDatabase;
class SQuery;
class TQuendaDBgrid;
class XlsxExportFilter;

class TDtmGnLibre : public QObject, public GnLibreState {
    Q_OBJECT

public:
    explicit TDtmGnLibre(QObject* parent = nullptr);
    ~TDtmGnLibre() override;

    // ---- Components (children of the module, named as the components they stand for)
    SClientDataSet* QryPais;
    SClientDataSet* QryDpto;
    SClientDataSet* QryMpio;
    SClientDataSet* QryLoca;
    ClientDataSet* CdsRptErrores;   // the client error list: TXT_ERRO, 1024 characters
    ClientDataSet* CdsRptErrorAux;  // TEX_EROR memo, loaded by CopiarErrores
    SQuery* QryTemporal;            // spare work query
    SDatabase* DBGnLibre;           // the module's own connection, set up by the embedding program
    SClientDataSet* QryGnDloge;     // provider "DtsPGnDloge": a session's server log rows
    Report& RptErrores() const { return *rptErrores_; }
    DataSetReportSource& frxDtsErrorres() const { return *frxDtsErrorres_; }
    DataSetReportSource& frxDtsGnEmpre() const { return *frxDtsGnEmpre_; }
    DataSetReportSource& frxDtsGnDloge() const { return *frxDtsGnDloge_; }
    PdfExportFilter& frxPDFExport() const { return *frxPDFExport_; }
    RtfExportFilter& frxRTFExport() const { return *frxRTFExport_; }
    XlsxExportFilter& frxXLSExport() const { return *frxXLSExport_; }
    // The direct server log: the statements of QryGnDlogeCount, QryGnDlogeIns and QryUpdGnDloge,
    // and the buffer of QryInsGnDlogeCache.
    DirectErrorLog& LogServidor() { return directLog_; }

    // ---- State fields (besides those of GnLibreState)
    TextFile gTxArcErro;  // error text file of GrabarTitulo; assigned and opened by the caller
    TextFile gTxArcBand;  // run-flag text file; assigned and opened by the caller
    bool gBoBanderasAbierto = false;
    bool gBoArchivoAbierto = false;
    std::unique_ptr<SQuery> gQrTemporalB;  // work query of the run-flag log (InicBanderas)
    DataProvider* gDtsProvider = nullptr;  // not used by the module's operations
    QString gStRptDefinicion;
    QString gStTituloRpt;
    Variant gDataIB;  // counter request of the run-flag log

    // ---- Client error list and server log through the application server
    void InicLog();  // resets the client list and the flags
    void GrabarLogCli(const Variant& pVaCodigo, const QString& pStMenErro);
    void GrabarLogQ2Cli(const QString& pStMenErro);
    // Delete the session's GN_DLOGE and GN_LOGPR rows, or its GN_RGPRO rows, through the server's
    // EjecutarSQL. The server's refusal raises its text after "Error al Borrar …: ".
    void LimpiarLogErrores(SDCOMConnection& pDcomCnction, qint16 pSmCodEmpr, qint32 pInSessionID,
                           const QString& pStCodUsua, const QString& pStCodProg);
    void LimpiarRegistroProc(SDCOMConnection& pDcomCnction, qint16 pSmCodEmpr, qint32 pInSessionID,
                             const QString& pStCodUsua, const QString& pStCodProg);

    // ---- Error report
    // Reads the session's server log through the company data set's server and lays out the
    // report on the company row where pQryGnEmpre stands; the pages come back for exporting.
    PreparedReport PrepararRptError(qint32 pInSessionID, SClientDataSet& pQryGnEmpre);
    // The same, shown in the preview window until the user closes it.
    void GenerarRptError(qint32 pInSessionID, SClientDataSet& pQryGnEmpre, bool pBoCliente);
    void RptErroresGetValue(const QString& VarName, Variant& Value) const;

    // ---- Direct server log on a database connection
    void InicLog(const QString& pStNomProg, qint16 pSmCodigoEmpresa, qint32 pInSessionID,
                 SDatabase& pDataBase, const QString& pStCodUsua, TDateTime pDtFecProc,
                 const QString& pStSqlQbe, qint32 pInThreadID);
    void InicLogCache(const QString& pStNomProg, qint16 pSmCodigoEmpresa, qint32 pInSessionID,
                      SDatabase& pDataBase, const QString& pStCodUsua, TDateTime pDtFecProc,
                      const QString& pStSqlQbe, qint32 pInThreadID);
    void AplicarLogCache() { directLog_.AplicarLogCache(); }
    void GrabarLog(const Variant& pVaCodigo, const QString& pStMenErro) {
        directLog_.GrabarLog(pVaCodigo, pStMenErro);
    }
    void GrabarLogQ2(const QString& pStMenErro) { directLog_.GrabarLogQ2(pStMenErro); }
    bool CacheLogErrores() const { return directLog_.CacheLogErrores(); }
    void GrabarTitulo(const QString& pStMenErro);  // one line, "message ", to gTxArcErro
    void CerrarLog(TDateTime pDtHorInic, TDateTime& pDtHorFina);
    void CopiarErrores(const QString& pStErrores);  // a client data packet with TEX_EROR rows

    // ---- Counters, run flags and numbered file names
    qint32 GenerarRMT(const Variant& pDataIn);  // on DBGnLibre
    void InicBanderas(const QString& pStArchivoBanderas, SDatabase& pDataBase,
                      const QString& pStCodUsua, TDateTime pDtFecProc);
    void GenerarBandera(const QString& pStMenBand);
    void CerrarBanderas(TDateTime pDtHorInic, TDateTime pDtHorFina);
    static QString GenerarSecuenciaArchivo(const QString& pStFileName, bool pBoUseExist);
    static void GenerarSecuenciaArchivo(const QString& pStFileName, const QString& pStFileExt,
                                        QString& pStArchivoError);
    static bool ArchivoenUso(const QString& pStFileName);

    // ---- Connection set-up and query helpers
    void DBGnLibreAfterConnect(QObject* Sender);
    // Re-runs the query only when it is closed, when pBoForzar is set, or when a value differs
    // from its parameter; empty and null values keep the parameter's value. An input parameter
    // left without a value raises "No se ha asignado el parámetro %d de la consulta %s".
    void ReConsultar(ClientDataSet& pQry, const VariantList& pValores);
    void ReConsultar(SQuery& pQry, const VariantList& pValores);
    void ReConsultar(ClientDataSet& pQry, const VariantList& pValores, bool pBoForzar);
    void ReConsultar(SQuery& pQry, const VariantList& pValores, bool pBoForzar);
    static QString SentenciaWhere(const ClientDataSet& pQry);
    void VerOrden(SQuery& pQuery, const QString& pStFiltro);
    static TArrayPalabras SepararPalabras(const QString& pStFrase);
    void LocalQuerys(SDCOMConnection& DComConnection, const Variant& Pais, const Variant& Dpto,
                     const Variant& Mpio, const Variant& Loca, QString& NomPais, QString& NomDpto,
                     QString& NomMpio, QString& NomLoca);
    void DiviPol(SDCOMConnection& DComConnection, DataSet& pDataSet, const VariantList& pValores,
                 const QStringList& pCampos);
    static DataSet* BuscarDataset(DataSet* pDataset);
    static qint32 NumeroColumna(const TQuendaDBgrid& Grilla, const QString& NomCampo);  // -1: none
    static qint16 VersionMSSQL();
    static QString FechaServidor(TDateTime pDTFecha);

    // ---- Date and time functions
    static bool EsBisiesto(quint16 pWoAno) { return quenda::EsBisiesto(pWoAno); }
    static quint16 Year(TDateTime pTDFecha) { return quenda::Year(pTDFecha); }
    static quint16 Month(TDateTime pTDFecha) { return quenda::Month(pTDFecha); }
    static quint16 Day(TDateTime pTDFecha) { return quenda::Day(pTDFecha); }
    static TDateTime PrimerDiaDelMes(TDateTime pDTFecha) {
        return quenda::PrimerDiaDelMes(pDTFecha);
    }
    static TDateTime UltimoDiaDelMes(TDateTime pDTFecha) {
        return quenda::UltimoDiaDelMes(pDTFecha);
    }
    static TDateTime EneroPrimero(TDateTime pDTFecha) { return quenda::EneroPrimero(pDTFecha); }
    static TDateTime DiciembreUltimo(TDateTime pDTFecha) {
        return quenda::DiciembreUltimo(pDTFecha);
    }
    static TDateTime EncodeDateC(qint16 pSmAno, qint16 pSmMes, qint16 pSmDia) {
        return quenda::EncodeDateC(pSmAno, pSmMes, pSmDia);
    }
    static TDateTime SumaAFecha(qint16 pSmCantidad, QChar pChUnidad, TDateTime pTDFecha,
                                bool pBoAjusteUnDia) {
        return quenda::SumaAFecha(pSmCantidad, pChUnidad, pTDFecha, pBoAjusteUnDia);
    }
    static TDateTime SumaAFechaComerc(qint16 pSmCantidad, QChar pChUnidad, TDateTime pTDFecha,
                                      bool pBoAjusteUnDia, QChar pChTipoCalen) {
        return quenda::SumaAFechaComerc(pSmCantidad, pChUnidad, pTDFecha, pBoAjusteUnDia,
                                        pChTipoCalen);
    }
    static void ValidarLimFecCalCom(quint16& pWoYear, quint16& pWoMonth, quint16& pWoDay) {
        quenda::ValidarLimFecCalCom(pWoYear, pWoMonth, pWoDay);
    }
    static void ValidarLimFecCalComInic(quint16& pWoYear, quint16& pWoMonth, quint16& pWoDay) {
        quenda::ValidarLimFecCalComInic(pWoYear, pWoMonth, pWoDay);
    }
    static qint16 DiasEntre(TDateTime pDTFechaIni, TDateTime pDTFechaFin,
                            const QString& pStTipoDeCalentario) {
        return quenda::DiasEntre(pDTFechaIni, pDTFechaFin, pStTipoDeCalentario);
    }
    static qint16 DiasEntreConsol(TDateTime pDTFechaIni, TDateTime pDTFechaFin,
                                  const QString& pStTipoDeCalentario) {
        return quenda::DiasEntreConsol(pDTFechaIni, pDTFechaFin, pStTipoDeCalentario);
    }
    static TDateTime SumaATiempo(qint16 pSmCantidad, QChar pChUnidad, TDateTime pTDTiempo) {
        return quenda::SumaATiempo(pSmCantidad, pChUnidad, pTDTiempo);
    }
    static QString TimeEllapsed(TDateTime pDtHorInic, TDateTime pDtHorFina) {
        return quenda::TimeEllapsed(pDtHorInic, pDtHorFina);
    }
    static TDateTime Cronometro(quint8 pByCronometro, QChar pChAccion) {
        return quenda::Cronometro(pByCronometro, pChAccion);
    }
    static void IniciarCronometro(quint8 pByCronometro) {
        quenda::IniciarCronometro(pByCronometro);
    }
    static TDateTime GetTiempoCronometro(quint8 pByCronometro) {
        return quenda::GetTiempoCronometro(pByCronometro);
    }
    static QString NombreMes(qint16 pSmMes, QChar pChTipo) {
        return quenda::NombreMes(pSmMes, pChTipo);
    }
    static QString FormatearFecha(TDateTime pTDFecha, const QString& pStFormato) {
        return quenda::FormatearFecha(pTDFecha, pStFormato);
    }
    static bool EsFecha(const Variant& pVrFecha) { return quenda::EsFecha(pVrFecha); }

    // ---- Number functions
    static bool EsNumero(const Variant& pVrNumero) { return quenda::EsNumero(pVrNumero); }
    static QString FormatFloatDef(const QString& Format, const Variant& Value,
                                  long double Default) {
        return quenda::FormatFloatDef(Format, Value, Default);
    }
    static long double FormatearFloat(const QString& pStFormato, long double pExNumero) {
        return quenda::FormatearFloat(pStFormato, pExNumero);
    }
    static QString FStFormatearFlotante(long double PExValFlot) {
        return quenda::FStFormatearFlotante(PExValFlot);
    }
    static QString FormatearNumero(long double pExNumero, const QString& pStSeparador,
                                   qint16 pSmDecimales) {
        return quenda::FormatearNumero(pExNumero, pStSeparador, pSmDecimales);
    }
    static QString CorregirLongitud(qint16 pSmLongitud, const QString& pStCadena,
                                    QChar pChTruncamiento, QChar pChRelleno,
                                    QChar pChJustificacion) {
        return quenda::CorregirLongitud(pSmLongitud, pStCadena, pChTruncamiento, pChRelleno,
                                        pChJustificacion);
    }
    static long double RedondearFloat(long double pExNumero, qint16 pSmPotenciaDiez) {
        return quenda::RedondearFloat(pExNumero, pSmPotenciaDiez);
    }
    static long double RedondearValor(long double pNumeroARedondear, qint32 pNumeroDeRedondeo,
                                      TTipoRedondeo pTipoRedondeo) {
        return quenda::RedondearValor(pNumeroARedondear, pNumeroDeRedondeo, pTipoRedondeo);
    }
    static long double RedondearVenez(long double pExNumero) {
        return quenda::RedondearVenez(pExNumero);
    }
    static TArrayVar IntersecRangNum(const Variant& pVrRango1Izq, const Variant& pVrRango1Der,
                                     const Variant& pVrRango2Izq, const Variant& pVrRango2Der) {
        return quenda::IntersecRangNum(pVrRango1Izq, pVrRango1Der, pVrRango2Izq, pVrRango2Der);
    }

private:
    void resetClientList();
    void appendClientError(const QString& text);
    void ejecutarSQL(SDCOMConnection& connection, const QString& sql, const VariantList& values,
                     const QString& failurePrefix);
    void openPlaceList(SClientDataSet& list, SDCOMConnection& connection);

    std::unique_ptr<Report> rptErrores_;
    std::unique_ptr<DataSetReportSource> frxDtsErrorres_, frxDtsGnEmpre_, frxDtsGnDloge_;
    std::unique_ptr<PdfExportFilter> frxPDFExport_;
    std::unique_ptr<RtfExportFilter> frxRTFExport_;
    std::unique_ptr<XlsxExportFilter> frxXLSExport_;
    DirectErrorLog directLog_;
};

}  // namespace quenda
