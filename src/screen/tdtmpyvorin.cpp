/*
 * Creates the data sets that the accounting-interface form shows and edits, and keeps the process
 * date consistent between them and the form. The constructor gives each server data set its query,
 * typed parameters and hooks, then builds the in-memory error list, and last the report that reads
 * from both kinds. Nothing is opened on the server here: the form first hands over its connection
 * through BindConnection, and the later openings trigger the labelling hooks. A new process date
 * goes through SetgDtFecProc, which asks when movements are on show, writes the parameter record,
 * closes the movements and updates the form.
 */
#include "screen/tdtmpyvorin.h"

#include "host/connection/sclientdataset.h"
#include "host/package/hostapplication.h"
#include "host/package/hostglobals.h"
#include "host/package/messageservice.h"
#include "platform/core/errors.h"
#include "platform/format/textformat.h"
#include "platform/report/datasetreportsource.h"
#include "platform/report/pdfexportfilter.h"
#include "platform/report/report.h"
#include "platform/report/rtfexportfilter.h"
#include "platform/report/xlsxexportfilter.h"
#include "screen/pyvorinmodulos.h"
#include "screen/reporteproceso.h"
#include "screen/tfrmpyvorin.h"

namespace quenda {

// Form and module reach each other through these pointers. A QPointer turns null when its object
// is destroyed, so code that may run before the form exists or after the module is gone tests them
// first. The form's constructor needs DtmPyvorin, so the module has to be created before the form.
QPointer<TDtmGnLibre> DtmGnLibre;
QPointer<TDtmPyvorin> DtmPyvorin;
QPointer<TFrmPyvorin> FrmPyvorin;
QPointer<TCaptura> Captura;
QPointer<TFrmPyvorin> FormaProceso;

namespace {

// The owner becomes the Qt parent and deletes the data set with itself. The lines are joined with
// line breaks, not blanks, because a query may hold an SQL line comment that must end with its own
// line. An empty list gives an empty command text, as for CdsParametros.
SClientDataSet* servidor(QObject* owner, const char* name, const QString& provider,
                         const QStringList& lines) {
    auto* dataSet = new SClientDataSet(owner);
    dataSet->setObjectName(QString::fromLatin1(name));
    dataSet->SetProviderName(provider);
    dataSet->SetCommandText(lines.join(u'\n'));
    return dataSet;
}

// Holds pointers to string literals, so the tables need no cleaning up. The column name is read as
// Latin-1 and the title as UTF-8, since the titles carry accents.
struct Etiqueta {
    const char* campo;
    const char* titulo;
    bool visible;
};

// The movement columns' titles; the audit columns and the company stay out of sight.
const Etiqueta kEtiquetas[] = {
    {"ACT_USUA", "Usuario", false},
    {"ACT_HORA", "Fecha", false},
    {"ACT_ESTA", "Operación", false},
    {"COD_EMPR", "Código Empresa", false},
    {"COD_CONT", "Contabilización", true},
    {"FEC_PROC", "Fecha Proceso", true},
    {"COD_IPRO", "Identificación Proceso", true},
    {"CAM_RELA", "Campo de Relación", true},
    {"COD_CONC", "Concepto", true},
    {"COD_CUEN", "Cuenta Contable", true},
    {"SUB_CUE1", "Subcuenta 1", true},
    {"SUB_CUE2", "Subcuenta 2", true},
    {"SUB_CUE3", "Subcuenta 3", true},
    {"SUB_CUE4", "Subcuenta 4", true},
    {"SUB_CUE5", "Subcuenta 5", true},
    {"TIP_CONT", "Tipo Contabilización", true},
    {"TIP_REGI", "Tipo de Registro", true},
    {"VAL_TRAN", "Valor", true},
    {"NAT_TRAN", "Naturaleza", true},
    {"COD_CCOS", "Centro de Costo", true},
    {"COD_TERC", "Tercero", true},
    {"OBS_ERVA", "Observaciones", true},
    {"COD_CLAV", "Clave Contable", true},
    {"MAN_SCME", "Maneja SCME", true},
    {"NRO_DOCU", "Nro. Documento", true},
    {"FEC_DOCU", "Fecha Documento", true},
    {"EST_MOVI", "Estado Movimiento", true},
    {"CCO_RELA", "Contabilidad", true},
    {"COD_TREL", "Contab.", true},
    {"COD_TCXP", "Tipo Cuenta por Pagar", true},
    {"POR_DIST", "% Distribución", true},
    {"VAL_BASE", "Base", true},
};

// The company's connection entries, as the notes show them.
const Etiqueta kEtiquetasConexiones[] = {
    {"ACT_USUA", "Usuario", true},
    {"ACT_HORA", "Fecha", true},
    {"ACT_ESTA", "Operación", true},
    {"COD_EMPR", "Código Empresa", true},
    {"USO_CONE", "Uso de la Conexión", true},
    {"SQL_MOTO", "Motor de Base de Datos", true},
    {"CON_ADDR", "Servidor", true},
    {"CON_DATB", "Base de Datos", true},
    {"CON_USUA", "Usuario de la Conexión", true},
    {"CON_PASS", "Clave", false},
};

// The table size comes from the array type, so rows can be added to a table without touching a
// count. A column that the result lacks is skipped, and a column that the table lacks keeps the
// label and visibility it had.
template <std::size_t N>
void etiquetar(DataSet& dataSet, const Etiqueta (&etiquetas)[N]) {
    for (const Etiqueta& etiqueta : etiquetas) {
        Field* field = dataSet.FindField(QString::fromLatin1(etiqueta.campo));
        if (!field)
            continue;
        field->SetDisplayLabel(QString::fromUtf8(etiqueta.titulo));
        field->SetVisible(etiqueta.visible);
    }
}

}  // namespace

// The order matters at the end: the report sources take pointers to cdsProcErrors and QryGnEmpre,
// so crearReporte runs after both exist and the error list has its columns.
TDtmPyvorin::TDtmPyvorin(QObject* parent) : QObject(parent) {
    setObjectName(QStringLiteral("DtmPyvorin"));
    // The last line is an SQL comment, so the statement is complete as it stands. Keep it on a
    // line of its own: SQL written after it on the same line would be commented out.
    QryQBE = servidor(this, "QryQBE", QStringLiteral("DtsPQBE"),
                      {QStringLiteral("SELECT"), QStringLiteral("  *"),
                       // Only the login company's movements: those are the ones it posts.
                       QStringLiteral("FROM NM_NCMOV"),
                       QStringLiteral("WHERE COD_EMPR = :P_COD_EMPR"),
                       QStringLiteral("  AND FEC_PROC = :P_FEC_PROC"),
                       QStringLiteral("  AND COD_IPRO = :P_COD_IPRO"),
                       QStringLiteral("  AND COD_CONT = :P_COD_CONT"),
                       QStringLiteral("--QBEWHERE--")});
    // The form fills these four by name in QSDBQbe1SetupParametros before the movements are read,
    // so a name changed here must change there and in the query text.
    QryQBE->Params().CreateParam(FieldType::SmallInt, QStringLiteral("P_COD_EMPR"));
    QryQBE->Params().CreateParam(FieldType::DateTime, QStringLiteral("P_FEC_PROC"));
    QryQBE->Params().CreateParam(FieldType::SmallInt, QStringLiteral("P_COD_IPRO"));
    QryQBE->Params().CreateParam(FieldType::SmallInt, QStringLiteral("P_COD_CONT"));
    // The query selects every column, so the fields are known only once it is open; the labels are
    // therefore set again after each opening.
    QryQBE->AfterOpen = [this](DataSet& dataSet) { etiquetarMovimientos(dataSet); };

    // This list and QryNmNCcon hold the codes of one company. The form searches them on the client
    // to show a code's name, and compares their COD_EMPR with the current company to decide
    // whether to read them again.
    QryNmNcipr = servidor(this, "QryNmNcipr", QStringLiteral("DtsPNmNcipr"),
                          {QStringLiteral("SELECT COD_EMPR, COD_IPRO, NOM_IPRO"),
                           QStringLiteral("FROM NM_NCIPR"),
                           QStringLiteral("WHERE COD_EMPR = :CODEMPR")});
    QryNmNcipr->Params().CreateParam(FieldType::SmallInt, QStringLiteral("CODEMPR"));
    QryNmNCcon = servidor(this, "QryNmNCcon", QStringLiteral("DtsPNmNCcon"),
                          {QStringLiteral("SELECT COD_EMPR, COD_CONT, NOM_CONT"),
                           QStringLiteral("FROM NM_NCCON"),
                           QStringLiteral("WHERE COD_EMPR = :CODEMPR")});
    QryNmNCcon->Params().CreateParam(FieldType::SmallInt, QStringLiteral("CODEMPR"));
    QryGnEmpre = servidor(this, "QryGnEmpre", QStringLiteral("DtsPGnEmpre"),
                          {QStringLiteral("SELECT *"), QStringLiteral("FROM GN_EMPRE"),
                           QStringLiteral("WHERE COD_EMPR = :COD_EMPR")});
    QryGnEmpre->Params().CreateParam(FieldType::SmallInt, QStringLiteral("COD_EMPR"));
    // The two record hooks stamp user and company, so code that edits the record need not do it.
    CdsParametros = servidor(this, "CdsParametros", QStringLiteral("DtsPCdsParametros"), {});
    CdsParametros->OnNewRecord = [this](DataSet& dataSet) { CdsParametrosNewRecord(dataSet); };
    CdsParametros->BeforePost = [this](DataSet& dataSet) { CdsParametrosBeforePost(dataSet); };
    // The mask keeps its separators in an empty edit, which is why the form's DBEdtFecProcExit
    // looks for a letter or digit before it takes the text as a date.
    CdsParametros->AfterOpen = [](DataSet& dataSet) {
        if (Field* fecha = dataSet.FindField(u"FEC_PROC"))
            fecha->SetEditMask(QStringLiteral("!99/99/0000;1;_"));
    };
    QryNmDbcon = servidor(this, "QryNmDbcon", QStringLiteral("DtsPNmDbcon"),
                          {QStringLiteral("SELECT *"), QStringLiteral("FROM NM_DBCON"),
                           QStringLiteral("WHERE COD_EMPR = :COD_EMPR"),
                           QStringLiteral("  AND USO_CONE = 'I'")});
    QryNmDbcon->Params().CreateParam(FieldType::SmallInt, QStringLiteral("COD_EMPR"));
    QryNmDbcon->AfterOpen = [](DataSet& dataSet) { etiquetar(dataSet, kEtiquetasConexiones); };

    // A local data set without a server, which is why BindConnection leaves it out. The index
    // keeps its rows in record-number order, whatever order they are loaded in.
    cdsProcErrors = new ClientDataSet(this);
    cdsProcErrors->setObjectName(QStringLiteral("cdsProcErrors"));
    cdsProcErrors->SetIndexFieldNames(QStringLiteral("REG_ERRO"));
    DataModuleCreate();
    crearReporte();
}

TDtmPyvorin::~TDtmPyvorin() = default;

// The value handler captures this module, which is sound because the module owns the report and so
// outlives it.
void TDtmPyvorin::crearReporte() {
    frxRepProc_ = std::make_unique<Report>(QStringLiteral("frxRepProc"));
    frxDtsProcErrors_ = std::make_unique<DataSetReportSource>(cdsProcErrors);
    frxDtsGnEmpre_ = std::make_unique<DataSetReportSource>(QryGnEmpre);
    DisenarRepProc(*frxRepProc_);
    frxRepProc_->setDataSource(QStringLiteral("cdsProcErrors"), frxDtsProcErrors_.get());
    frxRepProc_->setDataSource(QStringLiteral("QryGnEmpre"), frxDtsGnEmpre_.get());
    frxRepProc_->setValueHandler(
        [this](const QString& name, Variant& value) { frxRepProcGetValue(name, value); });

    frxPDFExport_ = std::make_unique<PdfExportFilter>();
    frxPDFExport_->setTitle(QStringLiteral("Reporte Quenda-HR"));
    frxPDFExport_->setAuthor(QStringLiteral("Selvanor S.A."));
    frxPDFExport_->setSubject(QStringLiteral("Reporte Quenda-HR en PDF"));
    frxPDFExport_->setCreator(QStringLiteral("Quenda-HR"));
    // The form writes the PDF under the same name each time the preview closes, so a question
    // about overwriting would come up on nearly every use.
    frxPDFExport_->setOverwritePrompt(false);
    frxRTFExport_ = std::make_unique<RtfExportFilter>();
    frxRTFExport_->setCreator(QStringLiteral("Quenda-HR"));
    frxXLSExport_ = std::make_unique<XlsxExportFilter>();
}

// Leaves the error list open and empty. It is closed first because its definitions are about to
// change, and they are cleared so that a second call does not add the same columns twice.
void TDtmPyvorin::DataModuleCreate() {
    if (cdsProcErrors->Active())
        cdsProcErrors->Close();
    cdsProcErrors->FieldDefs().Clear();
    cdsProcErrors->FieldDefs().Add(QStringLiteral("REG_ERRO"), FieldType::Integer);
    cdsProcErrors->FieldDefs().Add(QStringLiteral("MSG_ERRO"), FieldType::String, 2048);
    cdsProcErrors->CreateDataSet();
}

// Must run before the first opening of these data sets; the form does so in its constructor, ahead
// of FormCreate.
void TDtmPyvorin::BindConnection(SDCOMConnection* connection) {
    for (SClientDataSet* dataSet :
         {QryQBE, QryNmNcipr, QryNmNCcon, QryGnEmpre, CdsParametros, QryNmDbcon})
        dataSet->SetRemoteServer(connection);
}

void TDtmPyvorin::etiquetarMovimientos(DataSet& dataSet) {
    etiquetar(dataSet, kEtiquetas);
    for (const char* importe : {"VAL_TRAN", "VAL_BASE"})
        if (Field* field = dataSet.FindField(QString::fromLatin1(importe)))
            field->SetDisplayFormat(QStringLiteral("#,##0.00"));
}

// With movements on show, the user decides. Say 31 January is in effect and 28 February arrives:
// on yes, the field, the button and FDtFecProc take 28 February and the movements close; on no,
// the field and button go back to 31 January and the movements stay. Without movements on show the
// date changes unasked.
void TDtmPyvorin::SetgDtFecProc(TDateTime value) {
    const QString caption = FrmPyvorin ? FrmPyvorin->windowTitle() : QString();
    try {
        bool cambiar = true;
        if (QryQBE->Active() && !QryQBE->IsEmpty())
            cambiar = askYesNo(QStringLiteral("Ya existen datos seleccionados con estas fechas.\r\n"
                                              "\r\n¿Desea cambiar la fecha seleccionada?"),
                               caption, MessageIcon::Question, MessageButton::No);
        // A field can be written only while its record is being edited. The record stays in edit
        // state afterwards; the form's GuardarParametros posts it or drops it on closing.
        if (CdsParametros->State() != DataSetState::Edit &&
            CdsParametros->State() != DataSetState::Insert)
            CdsParametros->Edit();
        // The old date is written on refusal too, because the date edit is bound to this field and
        // may still show the refused one.
        const TDateTime fecha = cambiar ? value : FDtFecProc;
        CdsParametros->FieldByName(u"FEC_PROC").SetAsDateTime(fecha);
        if (FrmPyvorin)
            FrmPyvorin->SetFechaBoton(fecha);
        // FDtFecProc changes only after the movements have closed, so if closing fails the old
        // date is still there for the handler below to restore.
        if (cambiar) {
            QryQBE->Close();
            FDtFecProc = value;
        }
        // The batch name contains the date in effect, so it is rebuilt after FDtFecProc has its
        // final value.
        if (FrmPyvorin)
            FrmPyvorin->SetNomLote();
    } catch (const Exception& error) {
        // Keep the date in effect everywhere, then let the error display show the cause.
        try {
            // In browse state the field could not be written. A second failure here is dropped so
            // that the first one, the real cause, is what gets reported.
            if (CdsParametros->Active() && CdsParametros->State() != DataSetState::Browse)
                CdsParametros->FieldByName(u"FEC_PROC").SetAsDateTime(FDtFecProc);
        } catch (const Exception&) {
        }
        if (FrmPyvorin)
            FrmPyvorin->SetFechaBoton(FDtFecProc);
        throw Exception(error.message());
    }
}

void TDtmPyvorin::CdsParametrosNewRecord(DataSet& dataSet) {
    dataSet.FieldByName(u"COD_USUA").SetAsString(gStCodiUsua);
    dataSet.FieldByName(u"COD_EMPR").SetAsInteger(HostApplication::instance().tag());
    dataSet.FieldByName(u"COD_DEBU").SetAsBoolean(false);
    dataSet.FieldByName(u"BAN_DLOG").SetAsBoolean(false);
}

// Stamped again at each post, so a record that was read for one company is saved under the company
// selected at that moment.
void TDtmPyvorin::CdsParametrosBeforePost(DataSet& dataSet) {
    dataSet.FieldByName(u"COD_USUA").SetAsString(gStCodiUsua);
    dataSet.FieldByName(u"COD_EMPR").SetAsInteger(HostApplication::instance().tag());
}

// The report asks for values by name. A name not matched here leaves Value as it came in.
void TDtmPyvorin::frxRepProcGetValue(const QString& VarName, Variant& Value) const {
    const QString nombre = VarName.toUpper();
    if (nombre == QLatin1String("GSTCODUSUA"))
        Value = Variant(gStCodiUsua);
    else if (nombre == QLatin1String("GSTDATEFORMAT"))
        Value = Variant(QStringLiteral("dd/mm/yyyy"));
}

}  // namespace quenda
