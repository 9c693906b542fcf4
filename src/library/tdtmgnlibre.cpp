/*
 * Keeps the error list of a process run and prints it, together with the server's log rows, as a
 * report; it also issues counters and run flags and re-runs or rewrites callers' queries. The
 * constructor builds the data sets, connects them to the report and opens nothing; each operation
 * opens what it needs when it is called. Most errors pass through one append routine into the
 * client list, and the report reads that list and the server log through its sources. The run
 * number, company, user and program in the shared state must be set before the report or the flags
 * use them.
 */
#include "library/tdtmgnlibre.h"

#include <QDir>
#include <QFileInfo>

#include "host/connection/sclientdataset.h"
#include "host/connection/sdatabase.h"
#include "host/connection/sdcomconnection.h"
#include "host/connection/squery.h"
#include "host/package/errordisplay.h"
#include "host/package/hostapplication.h"
#include "host/package/tquendadbgrid.h"
#include "library/errortexts.h"
#include "library/filesequences.h"
#include "library/librarystatements.h"
#include "library/rmtcounter.h"
#include "library/rpterrores.h"
#include "library/sqlstatement.h"
#include "library/textosini.h"
#include "platform/data/clientdataset.h"
#include "platform/report/datasetreportsource.h"
#include "platform/report/pdfexportfilter.h"
#include "platform/report/preview/reportpreview.h"
#include "platform/report/report.h"
#include "platform/report/rtfexportfilter.h"
#include "platform/report/xlsxexportfilter.h"
#include "util/textfunctions.h"

namespace quenda {
namespace {

// The owner deletes the component, so callers keep plain pointers. The object name matters beyond
// display: reConsultar puts it in its error text and BuscarDataset searches by it.
template <class Component>
Component* component(QObject* owner, const char* name) {
    auto* c = new Component(owner);
    c->setObjectName(QString::fromLatin1(name));
    return c;
}

// Leaves the list closed. The connection and provider are set by openPlaceList on first use.
void placeList(SClientDataSet& list, const QString& commandText, const QString& filter) {
    list.SetCommandText(commandText);
    list.SetFilter(filter);
    list.SetFiltered(true);
}

[[noreturn]] void listIndexError(std::size_t index) {
    throw Exception(QStringLiteral("Índice de lista fuera de los límites (%1)").arg(index));
}

// Compares only the values given: with parameters (10, 3), the list {10} counts as equal and {10,
// 4} does not. An empty list, an unset value or more values than parameters counts as different,
// which makes reConsultar run the query again.
bool parametrosIguales(const Params& params, const VariantList& valores) {
    if (valores.empty())
        return false;
    for (std::size_t i = 0; i < valores.size(); ++i) {
        if (valores[i].isUnset() || int(i) >= params.Count())
            return false;
        if (!(valores[i] == params[int(i)].Value()))
            return false;
    }
    return true;
}

// Assigns a value the way the parameter's declared type asks, and by the value's own type when
// the declared one is none of those the suite's queries use.
void asignarParametro(Param& param, const Variant& valor) {
    if (const std::optional<FieldType> type = param.DataType()) {
        switch (*type) {
            case FieldType::String:
                param.SetAsString(valor.toString());
                return;
            case FieldType::SmallInt:
                param.SetAsSmallInt(valor.toInt());
                return;
            case FieldType::Integer:
            case FieldType::Word:
                param.SetAsInteger(valor.toInt());
                return;
            case FieldType::Float:
            case FieldType::Currency:
                param.SetAsFloat(valor.toDouble());
                return;
            case FieldType::Date:
                param.SetAsDate(valor.toDate());
                return;
            case FieldType::DateTime:
                param.SetAsDateTime(valor.toDate());
                return;
            // Leaves the inner switch only, so a declared type without a case is decided by the
            // value's type below.
            default:
                break;
        }
    }
    switch (valor.type()) {
        case VarType::Int16:
            param.SetAsSmallInt(valor.toInt());
            return;
        case VarType::Int8:
        case VarType::UInt8:
        case VarType::UInt16:
        case VarType::Int32:
        case VarType::UInt32:
        case VarType::UInt64:
            param.SetAsInteger(valor.toInt());
            return;
        case VarType::Single:
        case VarType::Double:
        case VarType::Currency:
            param.SetAsFloat(valor.toDouble());
            return;
        case VarType::Date:
            param.SetAsDateTime(valor.toDate());
            return;
        case VarType::String:
            param.SetAsString(valor.toString());
            return;
        default:
            // A value of a type not listed goes in without conversion.
            param.SetValue(valor);
            return;
    }
}

void reConsultar(DataSet& query, Params& params, const VariantList& valores, bool forzar) {
    // With an open query on (10, 3), the values {10, 3} only move it back to its first row, while
    // {10, 4} closes it, assigns both and opens it again.
    if (forzar || !query.Active() || !parametrosIguales(params, valores)) {
        query.Close();
        for (std::size_t i = 0; i < valores.size(); ++i) {
            // The parameter keeps what it held. An unset value also makes parametrosIguales answer
            // false, so a call with one re-runs the query even if nothing else differs.
            if (valores[i].isUnset())
                continue;
            // Raised after the Close above, so the data set stays closed when there are more
            // values than parameters.
            if (int(i) >= params.Count())
                listIndexError(i);
            asignarParametro(params[int(i)], valores[i]);
        }
        // Checked after the assignments, so that values kept from an earlier call count as
        // assigned. Only input parameters are tested, and the message counts from 1: the first
        // parameter is reported as 1, not 0.
        for (int i = 0; i < params.Count(); ++i)
            if (params[i].ParamType() == ParamDirection::Input && params[i].IsNull())
                throw Exception(
                    QStringLiteral("No se ha asignado el parámetro %1 de la consulta %2")
                        .arg(i + 1)
                        .arg(query.objectName()));
        query.Open();
    }
    // Done on both paths, so the caller starts at the first row whether or not the query ran
    // again. An empty result has no row to go to.
    if (query.Active() && !query.IsEmpty())
        query.First();
}

}  // namespace

// The report, its sources and the filters are members while the data sets are Qt children. Members
// are destroyed before the QObject base deletes its children, so the sources are gone before the
// data sets they point to.
TDtmGnLibre::TDtmGnLibre(QObject* parent)
    : QObject(parent),
      rptErrores_(std::make_unique<Report>(QStringLiteral("RptErrores"))),
      frxDtsErrorres_(std::make_unique<DataSetReportSource>()),
      frxDtsGnEmpre_(std::make_unique<DataSetReportSource>()),
      frxDtsGnDloge_(std::make_unique<DataSetReportSource>()),
      frxPDFExport_(std::make_unique<PdfExportFilter>()),
      frxRTFExport_(std::make_unique<RtfExportFilter>()),
      frxXLSExport_(std::make_unique<XlsxExportFilter>()),
      directLog_(*this) {
    setObjectName(QStringLiteral("DtmGnLibre"));

    QryPais = component<SClientDataSet>(this, "QryPais");
    placeList(*QryPais, QStringLiteral("select * from gn_paise"), QStringLiteral("cod_pais > 0"));
    QryPais->AddField(QStringLiteral("cod_pais"), FieldType::SmallInt)
        .SetDisplayLabel(QStringLiteral("Pais"));
    QryPais->AddField(QStringLiteral("nom_pais"), FieldType::String, 40)
        .SetDisplayLabel(QStringLiteral("Nombre Pais"));
    QryPais->AddField(QStringLiteral("abr_pais"), FieldType::String, 8);
    QryPais->AddField(QStringLiteral("ind_pais"), FieldType::Integer);
    QryPais->AddField(QStringLiteral("cod_mone"), FieldType::SmallInt);
    QryPais->AddField(QStringLiteral("act_usua"), FieldType::String, 8);
    QryPais->AddField(QStringLiteral("act_hora"), FieldType::DateTime);
    QryPais->AddField(QStringLiteral("act_esta"), FieldType::String, 1);

    // The table gn_divip holds several levels of place in the same columns, and zeros in the lower
    // codes tell the level. A department is a row with cod_mpio = 0, and its name stands in
    // nom_mpio.
    QryDpto = component<SClientDataSet>(this, "QryDpto");
    placeList(
        *QryDpto,
        QStringLiteral("select  cod_pais,cod_dpto,nom_mpio from gn_divip where  cod_mpio =  0"),
        QStringLiteral("cod_dpto > 0"));
    QryDpto->AddField(QStringLiteral("cod_dpto"), FieldType::SmallInt);
    QryDpto->AddField(QStringLiteral("nom_mpio"), FieldType::String, 30)
        .SetDisplayLabel(QStringLiteral("Nombre Departamento"));
    QryDpto->AddField(QStringLiteral("cod_pais"), FieldType::SmallInt);

    // Municipalities are the rows with a municipality code and cod_loca = 0; without the second
    // test their localities would be listed too.
    QryMpio = component<SClientDataSet>(this, "QryMpio");
    placeList(
        *QryMpio,
        QStringLiteral(
            "select   cod_pais,cod_dpto,cod_mpio,nom_mpio from gn_divip where   cod_mpio  >  0 and "
            "cod_loca = 0"),
        QStringLiteral("cod_mpio > 0"));
    QryMpio->AddField(QStringLiteral("cod_pais"), FieldType::SmallInt);
    QryMpio->AddField(QStringLiteral("cod_dpto"), FieldType::SmallInt);
    QryMpio->AddField(QStringLiteral("cod_mpio"), FieldType::SmallInt);
    QryMpio->AddField(QStringLiteral("nom_mpio"), FieldType::String, 30);

    QryLoca = component<SClientDataSet>(this, "QryLoca");
    placeList(
        *QryLoca,
        QStringLiteral(
            "select cod_pais,cod_dpto,cod_mpio,cod_loca,nom_mpio from gn_divip where cod_loca > 0"),
        QStringLiteral("cod_loca > 0"));

    CdsRptErrores = component<ClientDataSet>(this, "CdsRptErrores");
    // The same constant limits the text in appendClientError, so field and cut must change
    // together.
    CdsRptErrores->FieldDefs().Add(QStringLiteral("TXT_ERRO"), FieldType::String,
                                   kLongitudTextoError);
    CdsRptErrorAux = component<ClientDataSet>(this, "CdsRptErrorAux");
    // A memo has no declared length here, unlike the client list's text field.
    CdsRptErrorAux->FieldDefs().Add(QStringLiteral("TEX_EROR"), FieldType::Memo);

    QryTemporal = component<SQuery>(this, "QryTemporal");
    DBGnLibre = component<SDatabase>(this, "DBGnLibre");
    // Connected before anything can open DBGnLibre, so that its first opening already runs the
    // session statements.
    connect(DBGnLibre, &SDatabase::afterConnect, this,
            [this] { DBGnLibreAfterConnect(DBGnLibre); });

    QryGnDloge = component<SClientDataSet>(this, "QryGnDloge");
    QryGnDloge->SetProviderName(QStringLiteral("DtsPGnDloge"));
    // PrepararRptError finds the company and session parameters by these names, so a change here
    // must be made there too.
    QryGnDloge->Params().CreateParam(FieldType::SmallInt, QStringLiteral("PSM_COD_EMPR"));
    QryGnDloge->Params().CreateParam(FieldType::Integer, QStringLiteral("PIN_RMT_LOGP"));
    QryGnDloge->Params().CreateParam(FieldType::String, QStringLiteral("PST_COD_PROG"));

    frxDtsErrorres_->setDataSet(CdsRptErrores);
    frxDtsGnDloge_->setDataSet(QryGnDloge);
    // The layout comes first because DisenarRptErrores expects a report without bands or
    // variables. The company source has no data set yet; PrepararRptError gives it the caller's.
    DisenarRptErrores(*rptErrores_);
    rptErrores_->setDataSource(QStringLiteral("CdsRptErrores"), frxDtsErrorres_.get());
    rptErrores_->setDataSource(QStringLiteral("QryGnEmpre"), frxDtsGnEmpre_.get());
    rptErrores_->setDataSource(QStringLiteral("QryGnDloge"), frxDtsGnDloge_.get());
    // Capturing this is sound because the module owns the report, which therefore cannot outlive
    // it.
    rptErrores_->setValueHandler(
        [this](const QString& name, Variant& value) { RptErroresGetValue(name, value); });

    frxPDFExport_->setTitle(QStringLiteral("Reporte Quenda-HR"));
    frxPDFExport_->setAuthor(QStringLiteral("Selvanor S.A."));
    frxPDFExport_->setSubject(QStringLiteral("Reporte Quenda-HR en PDF"));
    frxPDFExport_->setCreator(QStringLiteral("Quenda-HR"));
    frxPDFExport_->setOverwritePrompt(false);
    frxRTFExport_->setCreator(QStringLiteral("Quenda-HR"));
    frxXLSExport_->setCreator(QStringLiteral("Quenda-HR"));
}

// Defined here because the header only forward-declares the types held by unique_ptr, and deleting
// them needs the full types.
TDtmGnLibre::~TDtmGnLibre() = default;

// ---- Client error list

void TDtmGnLibre::resetClientList() {
    // The in-memory data set exists only after CreateDataSet, so the first call creates it and
    // later calls just remove the rows.
    if (!CdsRptErrores->Active())
        CdsRptErrores->CreateDataSet();
    CdsRptErrores->EmptyDataSet();
}

void TDtmGnLibre::appendClientError(const QString& text) {
    // Creates the list on demand, so an error can be recorded before InicLog has run.
    if (!CdsRptErrores->Active())
        CdsRptErrores->CreateDataSet();
    CdsRptErrores->Append();
    // Longer texts are cut to the field's declared length, keeping the beginning.
    CdsRptErrores->FieldByName(u"TXT_ERRO").SetAsString(text.left(kLongitudTextoError));
    CdsRptErrores->Post();
}

// Clears what an earlier run left: the buffered server entries, the error flag and the client
// list.
void TDtmGnLibre::InicLog() {
    directLog_.ClearCacheLogErrores();
    gBoIndErro = false;
    resetClientList();
}

// Sets gBoIndErro before formatting and storing the text, so the run counts as failed even if one
// of those steps raises.
void TDtmGnLibre::GrabarLogCli(const Variant& pVaCodigo, const QString& pStMenErro) {
    gBoIndErro = true;
    const QString mensaje = LimpiarMensajeDriver(pStMenErro);
    appendClientError(TextoErrorConCodigo(pVaCodigo, mensaje.trimmed()));
}

// As GrabarLogCli, but the message is stored without a code in front of the formatting step.
void TDtmGnLibre::GrabarLogQ2Cli(const QString& pStMenErro) {
    const QString mensaje = LimpiarMensajeDriver(pStMenErro);
    gBoIndErro = true;
    appendClientError(mensaje.trimmed());
}

void TDtmGnLibre::CopiarErrores(const QString& pStErrores) {
    // Removes the rows of a previous packet before the new one is loaded. The client list is not
    // emptied, so the copied errors are added after those already there.
    if (CdsRptErrorAux->Active())
        CdsRptErrorAux->EmptyDataSet();
    CdsRptErrorAux->SetXMLData(pStErrores);
    if (!CdsRptErrores->Active())
        CdsRptErrores->CreateDataSet();
    // Taken after the packet is loaded. The field follows the current row, so the one reference
    // serves the whole loop.
    Field& origen = CdsRptErrorAux->FieldByName(u"TEX_EROR");
    for (CdsRptErrorAux->First(); !CdsRptErrorAux->Eof(); CdsRptErrorAux->Next()) {
        CdsRptErrores->Append();
        CdsRptErrores->FieldByName(u"TXT_ERRO").SetValue(origen.Value());
        CdsRptErrores->Post();
    }
}

// ---- Server log through the application server

void TDtmGnLibre::ejecutarSQL(SDCOMConnection& connection, const QString& sql,
                              const VariantList& values, const QString& failurePrefix) {
    // The server takes one flat list, the statement first and then its values in order: for
    // LimpiarLogErrores that is statement, company, session, user, program.
    VariantList data{Variant(sql)};
    data.insert(data.end(), values.begin(), values.end());
    Variant dataIn = Variant::fromList(std::move(data));
    Variant dataOut;
    Variant error{QString()};
    // The three arguments go by reference, so they must be named variables that live until the
    // call returns; the server's message comes back in the third.
    const Variant result = connection.AppServer().call(
        QStringLiteral("EjecutarSQL"),
        {LateBoundArg::byRef(dataIn), LateBoundArg::byRef(dataOut), LateBoundArg::byRef(error)});
    // Only a numeric 1 is treated as a refusal. The message may come back unset, and then the
    // prefix stands alone.
    if (result.isNumeric() && result.toInt() == 1)
        throw Exception(failurePrefix + (error.isUnset() ? QString() : error.toString()));
}

// User and program are trimmed and upper-cased before they are sent. The detail rows go first, and
// if that statement is refused the exception keeps the second from being sent.
void TDtmGnLibre::LimpiarLogErrores(SDCOMConnection& pDcomCnction, qint16 pSmCodEmpr,
                                    qint32 pInSessionID, const QString& pStCodUsua,
                                    const QString& pStCodProg) {
    const VariantList values{Variant::fromInt16(pSmCodEmpr), Variant::fromInt32(pInSessionID),
                             Variant(pStCodUsua.trimmed().toUpper()),
                             Variant(pStCodProg.trimmed().toUpper())};
    ejecutarSQL(pDcomCnction, LibraryStatements::BorrarDetalleLog(), values,
                QStringLiteral("Error al Borrar el Detalle del Log de Errores: "));
    ejecutarSQL(pDcomCnction, LibraryStatements::BorrarLog(), values,
                QStringLiteral("Error al Borrar el Log de Errores: "));
}

// User and program go exactly as received, without the trimming and upper-casing of
// LimpiarLogErrores.
void TDtmGnLibre::LimpiarRegistroProc(SDCOMConnection& pDcomCnction, qint16 pSmCodEmpr,
                                      qint32 pInSessionID, const QString& pStCodUsua,
                                      const QString& pStCodProg) {
    ejecutarSQL(pDcomCnction, LibraryStatements::BorrarRegistroProceso(),
                {Variant::fromInt16(pSmCodEmpr), Variant::fromInt32(pInSessionID),
                 Variant(pStCodUsua), Variant(pStCodProg)},
                QStringLiteral("Error al Borrar el Registro del Proceso: "));
}

// ---- Error report

PreparedReport TDtmGnLibre::PrepararRptError(qint32 pInSessionID, SClientDataSet& pQryGnEmpre) {
    // The source keeps pointing at the caller's data set after the return, so that data set must
    // outlive any further use of the report.
    frxDtsGnEmpre_->setDataSet(&pQryGnEmpre);
    QryGnDloge->SetRemoteServer(pQryGnEmpre.RemoteConnection());
    // Closed first so that Open reads the log again with the new parameters; otherwise a second
    // report could show the previous session's rows.
    QryGnDloge->Close();
    // The company comes from the module's state, not from pQryGnEmpre, so it must be set before
    // the report is asked for.
    QryGnDloge->ParamByName(u"PSM_COD_EMPR").SetAsSmallInt(gSmCodigoEmpresa);
    QryGnDloge->ParamByName(u"PIN_RMT_LOGP").SetAsInteger(pInSessionID);
    QryGnDloge->Open();
    return rptErrores_->prepare();
}

// Sets up the window first, then prepares the pages and blocks until the user closes it. The
// preview is local and only borrows the report and the filters, which the module keeps for the
// next call.
void TDtmGnLibre::GenerarRptError(qint32 pInSessionID, SClientDataSet& pQryGnEmpre,
                                  bool /*pBoCliente*/) {
    ReportPreview preview;
    // A title that is empty or only blanks gives way to the default.
    preview.setWindowTitle(gStTituloRpt.trimmed().isEmpty() ? QStringLiteral("Reporte Errores")
                                                            : gStTituloRpt);
    preview.setButtons(ReportPreview::Button::All);
    preview.setReport(rptErrores_.get());
    preview.addExportFilter(frxPDFExport_.get());
    preview.addExportFilter(frxRTFExport_.get());
    preview.addExportFilter(frxXLSExport_.get());
    preview.setActionGuard([](const std::function<void()>& action) { runHandler(action); });
    preview.setPreparedReport(PrepararRptError(pInSessionID, pQryGnEmpre));
    preview.exec();
}

// The report asks for its variables by name here. A name that is not listed leaves Value
// untouched, and gStNomProg is answered with the program code held in gStCodProg.
void TDtmGnLibre::RptErroresGetValue(const QString& VarName, Variant& Value) const {
    if (VarName == u"gStCodUsua")
        Value = Variant(gStCodUsua);
    else if (VarName == u"gStNomProg")
        Value = Variant(gStCodProg);
    else if (VarName == u"gStTituloReporte")
        Value = Variant(gStTituloRpt == u" " ? QStringLiteral("Reporte Errores") : gStTituloRpt);
    else if (VarName == u"gStRptDefinicion")
        Value = Variant(gStRptDefinicion);
}

// ---- Direct server log

void TDtmGnLibre::InicLog(const QString& pStNomProg, qint16 pSmCodigoEmpresa, qint32 pInSessionID,
                          SDatabase& pDataBase, const QString& pStCodUsua, TDateTime pDtFecProc,
                          const QString& pStSqlQbe, qint32 pInThreadID) {
    // Emptied before the connection is tried, so a failed opening does not leave the errors of an
    // earlier run in the list.
    resetClientList();
    // The log works on the raw connection taken below, so the database has to be open first. It is
    // left open for its owner to close.
    if (!pDataBase.Connected())
        pDataBase.Open();
    QryTemporal->SetDatabase(&pDataBase);
    directLog_.InicLog(pStNomProg, pSmCodigoEmpresa, pInSessionID, pDataBase.connection(),
                       pDataBase.DriverName(), pStCodUsua, pDtFecProc, pStSqlQbe, pInThreadID);
}

// Same preparation as the direct InicLog; the difference is which start of directLog_ is called.
// GrabarLog, GrabarLogQ2 and AplicarLogCache then all work on that one object.
void TDtmGnLibre::InicLogCache(const QString& pStNomProg, qint16 pSmCodigoEmpresa,
                               qint32 pInSessionID, SDatabase& pDataBase, const QString& pStCodUsua,
                               TDateTime pDtFecProc, const QString& pStSqlQbe, qint32 pInThreadID) {
    resetClientList();
    if (!pDataBase.Connected())
        pDataBase.Open();
    QryTemporal->SetDatabase(&pDataBase);
    directLog_.InicLogCache(pStNomProg, pSmCodigoEmpresa, pInSessionID, pDataBase.connection(),
                            pDataBase.DriverName(), pStCodUsua, pDtFecProc, pStSqlQbe, pInThreadID);
}

void TDtmGnLibre::GrabarTitulo(const QString& pStMenErro) {
    gTxArcErro.WriteLine(pStMenErro + u' ');
}

// Only reports the finishing time: no file, log or connection is closed, and the start time is not
// used.
void TDtmGnLibre::CerrarLog(TDateTime /*pDtHorInic*/, TDateTime& pDtHorFina) {
    pDtHorFina = now();
}

// ---- Counters, run flags and numbered file names

qint32 TDtmGnLibre::GenerarRMT(const Variant& pDataIn) {
    // Opening fires DBGnLibreAfterConnect, so the session statements have run before the first
    // counter is taken.
    if (!DBGnLibre->Connected())
        DBGnLibre->Open();
    return quenda::GenerarRMT(DBGnLibre->connection(), DBGnLibre->DriverName(), pDataIn);
}

void TDtmGnLibre::InicBanderas(const QString& pStArchivoBanderas, SDatabase& pDataBase,
                               const QString& pStCodUsua, TDateTime pDtFecProc) {
    // Creates the folder only. The file itself is gTxArcBand, which the caller assigns and opens.
    QDir().mkpath(QFileInfo(pStArchivoBanderas).absolutePath());
    QryTemporal->SetDatabase(&pDataBase);
    if (!pDataBase.Connected())
        pDataBase.Open();
    directLog_.AttachDirect(pDataBase.connection());
    // A new query on DBGnLibre, not on pDataBase: flags are inserted through the module's own
    // connection. Assigning it also discards the query of an earlier run.
    gQrTemporalB = std::make_unique<SQuery>();
    gQrTemporalB->setObjectName(QStringLiteral("gQrTemporalB"));
    gQrTemporalB->SetDatabase(DBGnLibre);
    // A program or user already in the state is kept; the host's program name and the argument
    // only fill empty ones.
    if (gStCodProg.isEmpty())
        gStCodProg = NombreProgramaAnfitrion();
    if (gStCodUsua.isEmpty())
        gStCodUsua = pStCodUsua;
    gDtFecProc = pDtFecProc;
    // Company, table and column of the counter that numbers the flags. The company is copied now,
    // so gSmCodigoEmpresa must already be right; a later change to it would not reach this
    // request.
    gDataIB = Variant::fromList({Variant::fromInt16(gSmCodigoEmpresa),
                                 Variant(QStringLiteral("GN_DLOGF")),
                                 Variant(QStringLiteral("RMT_FLAG"))});
}

void TDtmGnLibre::GenerarBandera(const QString& pStMenBand) {
    // The text line is written before the query is checked, so it is in the file even when
    // InicBanderas was not called and the exception follows.
    gTxArcBand.WriteLine(pStMenBand);
    if (!gQrTemporalB)
        throw Exception(QStringLiteral("El registro de banderas no ha sido iniciado"));
    SQuery& query = *gQrTemporalB;
    query.Close();
    // The statement goes in before the values because the parameters are found by the names in its
    // text.
    query.SetSQL(LibraryStatements::InsertarBandera());
    query.ParamByName(u"PSTACT_USUA").SetAsString(gStCodUsua);
    // The moment of this flag, whereas PDTFEC_PROC carries the process date given to InicBanderas
    // and is the same for the whole run.
    query.ParamByName(u"PDTACT_HORA").SetAsDateTime(now());
    query.ParamByName(u"PSTACT_ESTA").SetAsString(QStringLiteral("A"));
    query.ParamByName(u"PSMCOD_EMPR").SetAsSmallInt(gSmCodigoEmpresa);
    query.ParamByName(u"PINRMT_LOGP").SetAsInteger(gInRmtLogP);
    query.ParamByName(u"PSTCOD_USUA").SetAsString(gStCodUsua);
    query.ParamByName(u"PSTCOD_PROG").SetAsString(gStCodProg);
    query.ParamByName(u"PDTFEC_PROC").SetAsDateTime(gDtFecProc);
    // Asks for a number at each call, so every flag row gets its own request to the counter.
    query.ParamByName(u"PINRMT_FLAG").SetAsInteger(GenerarRMT(gDataIB));
    query.ParamByName(u"PSTTXT_FLAG").SetAsString(pStMenBand);
    query.ExecSQL();
}

// Closes the file only when gBoBanderasAbierto says it is open. Dropping the query makes
// GenerarBandera raise until InicBanderas runs again; a second call finds nothing left to do.
void TDtmGnLibre::CerrarBanderas(TDateTime /*pDtHorInic*/, TDateTime /*pDtHorFina*/) {
    if (gBoBanderasAbierto)
        gTxArcBand.CloseFile();
    gBoBanderasAbierto = false;
    gQrTemporalB.reset();
}

QString TDtmGnLibre::GenerarSecuenciaArchivo(const QString& pStFileName, bool pBoUseExist) {
    return quenda::GenerarSecuenciaArchivo(pStFileName, pBoUseExist);
}

void TDtmGnLibre::GenerarSecuenciaArchivo(const QString& pStFileName, const QString& pStFileExt,
                                          QString& pStArchivoError) {
    quenda::GenerarSecuenciaArchivo(pStFileName, pStFileExt, pStArchivoError);
}

bool TDtmGnLibre::ArchivoenUso(const QString& pStFileName) {
    return quenda::ArchivoenUso(pStFileName);
}

// ---- Connection set-up and query helpers

void TDtmGnLibre::DBGnLibreAfterConnect(QObject* /*Sender*/) {
    // The statements depend on the driver and run in the order given, stopping at the first
    // failure. execDirect does not parse parameters, so a colon in their text stays as it is.
    for (const QString& statement : LibraryStatements::AlConectar(DBGnLibre->DriverName()))
        SqlStatement::execDirect(DBGnLibre->connection(), statement);
}

// This and the next three overloads exist because the parameters come from each concrete class;
// the shared routine receives them apart from the DataSet.
void TDtmGnLibre::ReConsultar(ClientDataSet& pQry, const VariantList& pValores) {
    reConsultar(pQry, pQry.Params(), pValores, false);
}

void TDtmGnLibre::ReConsultar(SQuery& pQry, const VariantList& pValores) {
    reConsultar(pQry, pQry.Params(), pValores, false);
}

void TDtmGnLibre::ReConsultar(ClientDataSet& pQry, const VariantList& pValores, bool pBoForzar) {
    reConsultar(pQry, pQry.Params(), pValores, pBoForzar);
}

void TDtmGnLibre::ReConsultar(SQuery& pQry, const VariantList& pValores, bool pBoForzar) {
    reConsultar(pQry, pQry.Params(), pValores, pBoForzar);
}

QString TDtmGnLibre::SentenciaWhere(const ClientDataSet& pQry) {
    return ParteWhere(pQry.CommandText());
}

void TDtmGnLibre::VerOrden(SQuery& pQuery, const QString& pStFiltro) {
    // Closed before its text changes. For example, a query ending in "ORDER BY cod_pais" called
    // with "nom_pais" loses the old ordering and gains a last line " ORDER BY nom_pais".
    pQuery.Close();
    const QString text = pQuery.Text();
    // Kept as lines: the part before the ordering is split again where it was, so that no kept
    // line gains the line break that separated it from the ordering.
    if (text.contains(QStringLiteral("ORDER BY"), Qt::CaseInsensitive))
        pQuery.SetSQL(splitLines(SinOrden(text)));
    // A blank pStFiltro adds nothing, so the query opens without an ordering.
    if (!pStFiltro.trimmed().isEmpty())
        pQuery.SetSQL(pQuery.SQL() + QStringList{QStringLiteral(" ORDER BY ") + pStFiltro});
    pQuery.Open();
}

TArrayPalabras TDtmGnLibre::SepararPalabras(const QString& pStFrase) {
    return quenda::SepararPalabras(pStFrase);
}

// An open list is left as it is, so the places are read once and a later call with another
// connection does not reload them.
void TDtmGnLibre::openPlaceList(SClientDataSet& list, SDCOMConnection& connection) {
    if (list.Active())
        return;
    list.SetRemoteServer(&connection);
    // The four lists share one provider; what tells them apart is the command text set by
    // placeList.
    list.SetProviderName(QStringLiteral("DtsPTemporal"));
    list.Open();
}

void TDtmGnLibre::LocalQuerys(SDCOMConnection& DComConnection, const Variant& Pais,
                              const Variant& Dpto, const Variant& Mpio, const Variant& Loca,
                              QString& NomPais, QString& NomDpto, QString& NomMpio,
                              QString& NomLoca) {
    for (SClientDataSet* list : {QryPais, QryDpto, QryMpio, QryLoca})
        openPlaceList(*list, DComConnection);
    const QString missing = QStringLiteral("NO EXISTE");
    // A successful Locate leaves the list on the row found, which is why the name can be read
    // straight after it.
    NomPais = QryPais->Locate(QStringLiteral("cod_pais"), Pais)
                  ? QryPais->FieldByName(u"nom_pais").AsString()
                  : missing;
    // The key includes the country because department 5 of country 1 is not department 5 of
    // country 2. The values must follow the order of the field names; the lower levels extend the
    // same key.
    NomDpto = QryDpto->Locate(QStringLiteral("cod_pais;cod_dpto"), Variant::fromList({Pais, Dpto}))
                  ? QryDpto->FieldByName(u"nom_mpio").AsString()
                  : missing;
    NomMpio = QryMpio->Locate(QStringLiteral("cod_pais;cod_dpto;cod_mpio"),
                              Variant::fromList({Pais, Dpto, Mpio}))
                  ? QryMpio->FieldByName(u"nom_mpio").AsString()
                  : missing;
    // The locality is optional: null gives an empty name without a search.
    if (Loca.isNull()) {
        NomLoca.clear();
    } else if (QryLoca->Locate(QStringLiteral("cod_pais;cod_dpto;cod_mpio;cod_loca"),
                               Variant::fromList({Pais, Dpto, Mpio, Loca}))) {
        NomLoca = QryLoca->FieldByName(u"nom_mpio").AsString();
    } else {
        // QryLoca holds no row with code 0, so 0 ends up here and means no locality, giving an
        // empty name. A code such as 7 without a row gives "NO EXISTE".
        NomLoca = Loca == Variant(0) ? QString() : missing;
    }
}

void TDtmGnLibre::DiviPol(SDCOMConnection& DComConnection, DataSet& pDataSet,
                          const VariantList& pValores, const QStringList& pCampos) {
    VariantList codes;
    codes.reserve(pValores.size());
    // Null codes travel as 0, keeping their positions in the list.
    for (const Variant& value : pValores) codes.push_back(value.isNull() ? Variant(0) : value);
    Variant dataIn = Variant::fromList(std::move(codes));
    Variant dataOut = Variant::array(0);
    Variant error{QString()};
    const Variant result = DComConnection.AppServer().call(
        QStringLiteral("DiviPol"),
        {LateBoundArg::byRef(dataIn), LateBoundArg::byRef(dataOut), LateBoundArg::byRef(error)});
    // Here only 0 means success, unlike ejecutarSQL, where only 1 means failure.
    if (!(result == Variant(0)))
        throw Exception(error.isUnset() ? QString() : error.toString());
    // Names are matched to fields by position: the first field takes entry 0 of dataOut, so the
    // server must return an entry for each field in pCampos.
    for (int i = 0; i < pCampos.size(); ++i)
        pDataSet.FieldByName(pCampos[i]).SetAsString(dataOut.at(i).toString());
}

// Finds the data set of the same name in the host's registered modules. Null comes back when the
// argument is null, or when the search finds no host application, module or child.
DataSet* TDtmGnLibre::BuscarDataset(DataSet* pDataset) {
    if (!pDataset)
        return nullptr;
    const QObject* owner = pDataset->parent();
    // A data set without an owner, or whose owner's name has no underscore, is returned as it is;
    // only the others are searched for.
    if (!owner || !owner->objectName().contains(u'_'))
        return pDataset;
    if (!HostApplication::exists())
        return nullptr;
    QObject* topLevel = nullptr;
    for (QObject* module : HostApplication::instance().modules())
        if (module->objectName().compare(owner->objectName(), Qt::CaseInsensitive) == 0) {
            topLevel = module;
            break;
        }
    if (!topLevel)
        return nullptr;
    // Looks at direct children only, ignoring case in the names.
    for (QObject* child : topLevel->children()) {
        if (child->objectName().compare(pDataset->objectName(), Qt::CaseInsensitive) != 0)
            continue;
        auto* dataSet = qobject_cast<DataSet*>(child);
        // A child with the right name that is not a data set raises instead of being skipped.
        if (!dataSet)
            throw Exception(QStringLiteral("Conversión de clase no válida"));
        return dataSet;
    }
    return nullptr;
}

// Counts visible columns from 0: with A, B and C showing, "C" gives 2. The field name must match
// in case, and a column without a field is passed over.
qint32 TDtmGnLibre::NumeroColumna(const TQuendaDBgrid& Grilla, const QString& NomCampo) {
    for (int column = 0; column < Grilla.ColumnasVisibles(); ++column) {
        const Field* field = Grilla.CampoEnColumna(column);
        if (field && field->FieldName() == NomCampo)
            return column;
    }
    return -1;
}

qint16 TDtmGnLibre::VersionMSSQL() {
    // The qualifier is needed: without it the name would find this member, which would call itself
    // without end.
    return quenda::VersionMSSQL();
}

QString TDtmGnLibre::FechaServidor(TDateTime pDTFecha) {
    return quenda::FechaServidor(pDTFecha);
}

}  // namespace quenda
