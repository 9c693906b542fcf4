/*
 * Lets the user choose a date and two codes, shows the matching movements, and runs or checks
 * their posting on the server. The constructor wires the controls to the data module, which must
 * already exist, and ends with FormCreate, which restores the saved choice and creates the process
 * client. A changed date or code may close the movements on show and renames the batch. Accept and
 * Validate share ejecutarProceso; the threads' answers collect in FResultado until
 * AlTerminarProceso reports the outcome and loads the error list. FEnProceso marks a run in
 * progress, and the handlers that could disturb it return while it is set.
 */
#include "screen/tfrmpyvorin.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QRegularExpressionValidator>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>

#include "host/connection/appserverdispatch.h"
#include "host/connection/lateboundarg.h"
#include "host/package/tqinfoayuda.h"
#include "host/connection/sclientdataset.h"
#include "host/package/errordisplay.h"
#include "host/package/hostapplication.h"
#include "host/package/hostglobals.h"
#include "host/package/messageservice.h"
#include "library/tdtmgnlibre.h"
#include "remote/tsvdcomclient.h"
#include "platform/core/errors.h"
#include "platform/format/textformat.h"
#include "platform/report/pdfexportfilter.h"
#include "platform/report/preview/reportpreview.h"
#include "platform/report/report.h"
#include "platform/report/rtfexportfilter.h"
#include "platform/report/xlsxexportfilter.h"
#include "platform/widgets/gauge.h"
#include "process/tsvprocesoclient.h"
#include "remote/tsvparametro.h"
#include "remote/tsvparametros.h"
#include "diag/tsvdevlog.h"
#include "screen/pyvorinmodulos.h"
#include "screen/tcaptura.h"
#include "screen/tdtmpyvorin.h"
#include "screen/errorspreadsheet.h"
#include "ui_tfrmpyvorin.h"
#include "util/environment.h"
#include "util/folders.h"
#include "util/textfunctions.h"

namespace quenda {

namespace {

// Display order of the grid columns. Company, date and the two codes are left out because the
// movement query fixes them, so they are the same in each row. The CAM_ADI columns and CAM_AD10
// have no entry in the data module's title table and keep their own labels.
const QStringList kColumnasGrid = {
    "CAM_RELA", "COD_CONC", "COD_CUEN", "SUB_CUE1", "SUB_CUE2", "SUB_CUE3", "SUB_CUE4",
    "SUB_CUE5", "TIP_CONT", "TIP_REGI", "VAL_TRAN", "NAT_TRAN", "COD_CCOS", "COD_TERC",
    "OBS_ERVA", "COD_CLAV", "MAN_SCME", "NRO_DOCU", "FEC_DOCU", "EST_MOVI", "CCO_RELA",
    "COD_TREL", "CAM_ADI1", "CAM_ADI2", "CAM_ADI3", "CAM_ADI4", "CAM_ADI5", "CAM_ADI6",
    "CAM_ADI7", "CAM_ADI8", "CAM_ADI9", "CAM_AD10", "COD_TCXP", "POR_DIST", "VAL_BASE"};

// Turns a missing module into an error message instead of a null access. Code that may run after
// the module is gone, such as GuardarParametros, tests DtmPyvorin itself and returns quietly.
TDtmPyvorin& datos() {
    if (!DtmPyvorin)
        throw Exception(QStringLiteral("El módulo de datos del proceso no existe."));
    return *DtmPyvorin;
}

// Read afresh on each call, so queries prepared after a company change go to the new company
// without anything to reset here.
int empresa() {
    return HostApplication::instance().tag();
}

// The code edits' text as an integer; blank gives -1 so that the query selects nothing.
int aEntero(const QString& texto) {
    qint64 valor = 0;
    if (!tryStrToInt64(texto, valor))
        throw ConvertError(QStringLiteral("'%1' no es un valor entero válido").arg(texto));
    return int(valor);
}

// A code the run sends as a 16-bit integer: a larger one would reach the server as another code.
qint16 codigo16(const QString& texto) {
    // The range is checked before the cast: 70000 cut to 16 bits would become 4464, a different
    // and possibly existing code.
    const int valor = aEntero(texto);
    if (valor < 0 || valor > 32767)
        throw ConvertError(QStringLiteral("'%1' no es un código válido (de 0 a 32767)").arg(texto));
    return qint16(valor);
}

// The class library's comma text: items separated by commas or blanks, double quotes around
// items that hold either.
QStringList separarComoComas(const QString& texto) {
    // An example: a b,"c ""d""" gives the three items a, b and c "d". Runs of separators count as
    // one, so a,,b gives two items, while a quoted empty item is kept as an empty string.
    QStringList items;
    qsizetype i = 0;
    while (i < texto.size()) {
        while (i < texto.size() && (texto.at(i) == u',' || texto.at(i).unicode() <= u' ')) ++i;
        // Separators at the end of the text add no empty item.
        if (i >= texto.size())
            break;
        QString item;
        if (texto.at(i) == u'"') {
            ++i;
            while (i < texto.size()) {
                if (texto.at(i) == u'"') {
                    // Two quotes in a row inside a quoted item stand for one quote character; a
                    // single one closes the item. If no closing quote comes, the item runs to the
                    // end of the text.
                    if (i + 1 < texto.size() && texto.at(i + 1) == u'"') {
                        item += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += texto.at(i++);
            }
        } else {
            // The first character here is known not to be a separator, so at least one is taken
            // and the outer loop always moves forward.
            while (i < texto.size() && texto.at(i) != u',' && texto.at(i).unicode() > u' ')
                item += texto.at(i++);
        }
        items << item;
    }
    return items;
}

// The keys a code edit takes: digits, and the editing keys and shortcuts (moving, selecting,
// deleting, copying, cutting, pasting, undoing); every other character is discarded. Pasted
// text is held to digits by the edit's validator.
bool teclaDeCodigo(const QKeyEvent& tecla) {
    // Compared with the plain digits 0 to 9, the same set the validator accepts, so digits of
    // other scripts are refused by both. A false result makes eventFilter swallow the key.
    const QString texto = tecla.text();
    if (texto.size() == 1 && texto.at(0) >= u'0' && texto.at(0) <= u'9')
        return true;
    if (tecla.key() == Qt::Key_Backspace || tecla.key() == Qt::Key_Delete)
        return true;
    for (QKeySequence::StandardKey atajo :
         {QKeySequence::SelectAll, QKeySequence::Copy, QKeySequence::Cut, QKeySequence::Paste,
          QKeySequence::Undo, QKeySequence::Redo, QKeySequence::Delete})
        if (tecla.matches(atajo))
            return true;
    // Keys without a printable character: arrows, Home, End, Tab and the like.
    return texto.isEmpty() || !texto.at(0).isPrint();
}

// Whether the record being edited holds a value that differs from the one it was read with.
bool registroCambiado(const DataSet& dataSet) {
    const int fila = dataSet.currentRow();
    // There is no stored row to compare with, so the record counts as changed and is not thrown
    // away.
    if (fila < 0)
        return true;
    for (const Field* campo : dataSet.Fields()) {
        const Variant& ahora = campo->Value();
        const Variant& antes = dataSet.valueAt(fila, *campo);
        if (ahora.isUnset() && antes.isUnset())
            continue;
        // A value that was set and is now empty, or the reverse, is a change. Writing back an
        // equal value is not, which lets the date rule rewrite the same date without causing a
        // save.
        if (ahora.isUnset() != antes.isUnset() || !(ahora == antes))
            return true;
    }
    return false;
}

// Turns blank text into -1 before aEntero sees it. The edits accept digits only, so -1 cannot be a
// code typed by the user, and as a query parameter it matches none of those.
int codigoOMenosUno(const QString& texto) {
    return texto.trimmed().isEmpty() ? -1 : aEntero(texto);
}

// Runs `accion` once the mouse button that is down now has been released and its click handled.
// Owns itself: it goes with the release.
class AlSoltarBoton : public QObject {
public:
    // Installed on the application, not on one widget, because the button may be released over a
    // different widget from the one that lost the focus.
    explicit AlSoltarBoton(std::function<void()> accion) : accion_(std::move(accion)) {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease && accion_) {
            // Queued: the release reaches its button (and makes the click) before this runs.
            QMetaObject::invokeMethod(qApp, std::move(accion_), Qt::QueuedConnection);
            // A moved-from std::function is in an unspecified state, so it is emptied explicitly;
            // a second release arriving before the deletion then does nothing. The deletion is
            // deferred because the object is still inside its own event filter.
            accion_ = nullptr;
            deleteLater();
        }
        // The event is never consumed, so the release still reaches the widget it was meant for.
        return false;
    }

private:
    std::function<void()> accion_;
};

void alSoltarBoton(std::function<void()> accion) {
    new AlSoltarBoton(std::move(accion));
}

}  // namespace

// The inherited controls and connection exist once the base constructor has run. From there the
// order is: own controls, data bindings, connection, signals, and FormCreate last, because it
// opens data sets and calls the change handlers, which need the rest in place.
TFrmPyvorin::TFrmPyvorin(QWidget* parent)
    : TFrmFormaProcesos(parent), ui_(std::make_unique<Ui::TFrmPyvorin>()) {
    setObjectName(QStringLiteral("FrmPyvorin"));
    // The reference is there before the creation handler runs, as the class library's form
    // creation sets it: the data module's date rule reaches the form through it while the
    // remembered choice is restored.
    FrmPyvorin = this;
    setWindowTitle(QStringLiteral("GESTIÓN Y ADMÓN. DE NOMINA - Interfaz Contable TARVO"));
    resize(823, 594);
    auto* pnl = new QWidget(PnlCentral());
    ui_->setupUi(pnl);
    PnlCentral()->layout()->addWidget(pnl);
    // Needs the progress tab made by setupUi, and creates btnActualizar, which is connected
    // further down.
    crearProgreso();
    for (QLineEdit* nombre : {ui_->EdtNomCont, ui_->EdtNomIpro}) {
        QPalette paleta = nombre->palette();
        paleta.setColor(QPalette::Base, paleta.color(QPalette::ToolTipBase));  // information colour
        nombre->setPalette(paleta);
    }

    TDtmPyvorin& dtm = datos();
    QInfAyuda1 = new TQInfoAyuda(this);
    QInfAyuda1->setObjectName(QStringLiteral("QInfAyuda1"));
    DtsCdsParametros = new quenda::DataSource(this);
    DtsCdsParametros->setObjectName(QStringLiteral("DtsCdsParametros"));
    // Both edits, the date edit and the date button share this one source, so a value chosen by
    // typing, by button or by lookup ends up in the same parameter record.
    DtsCdsParametros->SetDataSet(dtm.CdsParametros);
    ui_->DBEdtFecProc->SetDataSource(DtsCdsParametros);
    ui_->DBEdtFecProc->SetDataField(QStringLiteral("FEC_PROC"));
    ui_->DBEdtCodCont->SetDataSource(DtsCdsParametros);
    ui_->DBEdtCodCont->SetDataField(QStringLiteral("COD_CONT"));
    ui_->DBEdtCodIpro->SetDataSource(DtsCdsParametros);
    ui_->DBEdtCodIpro->SetDataField(QStringLiteral("COD_IPRO"));
    ui_->QsFFecProc->SetCampoFecha(QStringLiteral("FEC_PROC"));
    ui_->QsFFecProc->SetDataSource(DtsCdsParametros);
    for (DBEdit* codigo : {ui_->DBEdtCodCont, ui_->DBEdtCodIpro}) {
        codigo->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), codigo));
        codigo->installEventFilter(this);
    }
    ui_->DBEdtFecProc->installEventFilter(this);

    DCOMCnction->SetStandardServerGUID(gStServerGUID);
    DCOMCnction->SetStandardServerName(gStServerName);
    // From here on the module's data sets can be opened; FormCreate, at the end of this
    // constructor, is the first to do so.
    dtm.BindConnection(DCOMCnction);
    NotasQuenda->SetDataSet(dtm.QryNmDbcon);
    DtsFrm->SetDataSet(dtm.QryQBE);
    ui_->QuendaDBgrid1->SetDataSource(DtsFrm);
    ui_->QuendaDBgrid1->SetColumnas(kColumnasGrid);
    ui_->QuendaDBgrid1->SetTitulosOrdenan(true);
    ui_->QuendaDBgrid1->SetColoresFilas(Qt::white, Qt::white);
    // In the resource but never shown: a second grid of the same columns and the two switches
    // whose values Accept sends fixed (reprocess marked: no; send data: yes).
    ui_->QuendaDBgrid2->SetColumnas(kColumnasGrid);
    ui_->QuendaDBgrid2->setVisible(false);
    ui_->ChkRepMarc->setVisible(false);
    ui_->ChkEnvData->setVisible(false);
    // Qt does not support exceptions leaving a slot, so the handlers connected in this form go
    // through runHandler instead of being called directly.
    connect(DtsFrm, &quenda::DataSource::stateChanged, this,
            [this] { runHandler([this] { ActualizarNroRegistros(); }); });
    connect(DtsFrm, &quenda::DataSource::dataChanged, this,
            [this](quenda::Field*) { runHandler([this] { ActualizarNroRegistros(); }); });
    // Accept and Validate start disabled and are enabled by ModoProceso(false) at the end of
    // FormCreate, or when the movement data set reports a change.
    BitBtnAcepta->setEnabled(false);
    BtnValidar = new QPushButton(QStringLiteral("&Validar"), BitBtnAcepta->parentWidget());
    BtnValidar->setObjectName(QStringLiteral("BtnValidar"));
    BtnValidar->setToolTip(QStringLiteral("Revisa los movimientos como la contabilización, sin contabilizar nada"));
    BtnValidar->setMinimumWidth(BitBtnAcepta->minimumWidth());
    BtnValidar->setEnabled(false);
    // Placed just before Accept. If the parent's layout is not a box layout, the button stays a
    // child of that widget without a place in the layout.
    if (auto* fila = qobject_cast<QBoxLayout*>(BitBtnAcepta->parentWidget()->layout()))
        fila->insertWidget(fila->indexOf(BitBtnAcepta), BtnValidar);
    connect(BtnValidar, &QPushButton::clicked, this, [this] { runHandler([this] { BtnValidarClick(); }); });
    BtnErroresXlsx = new QPushButton(QStringLiteral("Errores a &hoja de cálculo"), ui_->BtnErrors->parentWidget());
    BtnErroresXlsx->setObjectName(QStringLiteral("BtnErroresXlsx"));
    BtnErroresXlsx->setEnabled(false);
    if (auto* fila = qobject_cast<QBoxLayout*>(ui_->BtnErrors->parentWidget()->layout()))
        fila->insertWidget(fila->indexOf(ui_->BtnErrors) + 1, BtnErroresXlsx);
    ui_->BtnErrors->installEventFilter(this);  // the spreadsheet button follows it
    connect(BtnErroresXlsx, &QPushButton::clicked, this, [this] { runHandler([this] { BtnErroresXlsxClick(); }); });

    QSDBQbe1->SetTag(1);
    // Query-by-example leaves out the audit columns and the four columns that the query already
    // fixes through its parameters; a condition on one of those could only contradict the choice
    // made above the grid.
    QSDBQbe1->ExcluirCampos = {"ACT_USUA", "ACT_HORA", "ACT_ESTA", "COD_EMPR",
                               "COD_CONT", "FEC_PROC", "COD_IPRO"};
    QSDBQbe1->OnSetupParametros = [this](TQSDBQbe&) { QSDBQbe1SetupParametros(); };

    connect(ui_->DBEdtCodCont, &DBEdit::changed, this,
            [this] { runHandler([this] { DBEdtCodContChange(); }); });
    connect(ui_->DBEdtCodIpro, &DBEdit::changed, this,
            [this] { runHandler([this] { DBEdtCodIproChange(); }); });
    connect(ui_->QsFFecProc, &TQsFecha::Click, this,
            [this] { runHandler([this] { QsFFecProcClick(); }); });
    // The query text is not set here because it contains the company; buscarCodigo writes it on
    // each click.
    for (TQPField* lupa : {ui_->QpfCodCont, ui_->QpfCodIpro}) {
        lupa->SetConexion(DCOMCnction);
        lupa->DataBaseName = QStringLiteral("DBQuenda");
        lupa->Titulos = {QStringLiteral("Código"), QStringLiteral("Nombre")};
    }
    // The order counts: buscarCodigo reads the chosen row by position, code first and name second.
    // The same holds for the other button.
    ui_->QpfCodIpro->Variables = {QStringLiteral("COD_IPRO"), QStringLiteral("NOM_IPRO")};
    ui_->QpfCodIpro->Titulo = QStringLiteral(" Lista de Identificaciones de Proceso");
    ui_->QpfCodCont->Variables = {QStringLiteral("COD_CONT"), QStringLiteral("NOM_CONT")};
    ui_->QpfCodCont->Titulo = QStringLiteral(" Lista de Códigos de Contabilización");
    connect(ui_->QpfCodCont, &QToolButton::clicked, this,
            [this] { runHandler([this] { QpfCodContClick(); }); });
    connect(ui_->QpfCodIpro, &QToolButton::clicked, this,
            [this] { runHandler([this] { QpfCodIproClick(); }); });
    connect(ui_->BtnErrors, &QPushButton::clicked, this,
            [this] { runHandler([this] { BtnErrorsClick(); }); });
    connect(btnActualizar, &QPushButton::clicked, this,
            [this] { runHandler([this] { btnActualizarClick(); }); });
    // Last, since it restores the saved record and so runs handlers that use the bindings and
    // labels set up above.
    FormCreate();
}

TFrmPyvorin::~TFrmPyvorin() = default;

// Builds the contents of the progress tab in code. ejecutarProceso hands the gauge and the labels
// to the process client, which updates them during a run, so they are kept as members.
void TFrmPyvorin::crearProgreso() {
    auto* layout = qobject_cast<QVBoxLayout*>(ui_->tabProgreso->layout());
    auto* grupo = new QGroupBox(ui_->tabProgreso);
    grupo->setObjectName(QStringLiteral("GbxProgreso"));
    auto* rejilla = new QGridLayout(grupo);
    rejilla->addWidget(new QLabel(QStringLiteral("Último Registro Procesado:"), grupo), 0, 0);
    LblNomEmpl = new QLabel(QStringLiteral("Último Empleado"), grupo);
    LblNomEmpl->setObjectName(QStringLiteral("LblNomEmpl"));
    rejilla->addWidget(LblNomEmpl, 0, 1, 1, 2);
    rejilla->addWidget(new QLabel(QStringLiteral("Tiempo Transcurrido:"), grupo), 1, 0);
    LblEllapsed = new QLabel(grupo);
    LblEllapsed->setObjectName(QStringLiteral("LblEllapsed"));
    rejilla->addWidget(LblEllapsed, 1, 1);
    LblItemActual = new QLabel(QStringLiteral("0 de 0"), grupo);
    LblItemActual->setObjectName(QStringLiteral("LblItemActual"));
    LblItemActual->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    rejilla->addWidget(LblItemActual, 1, 2);
    GgePorProc = new Gauge(grupo);
    GgePorProc->setObjectName(QStringLiteral("GgePorProc"));
    GgePorProc->setForeColor(QColor(0x00, 0xFF, 0x00));  // lime
    QFont negrita = GgePorProc->font();
    negrita.setBold(true);
    GgePorProc->setFont(negrita);
    GgePorProc->setMinimumHeight(24);
    rejilla->addWidget(GgePorProc, 2, 0, 1, 3);
    rejilla->setColumnStretch(1, 1);
    layout->addWidget(grupo);

    lblSubProceso = new QLabel(QStringLiteral("Procesando..."), ui_->tabProgreso);
    lblSubProceso->setObjectName(QStringLiteral("lblSubProceso"));
    lblSubProceso->setFont(negrita);
    layout->addWidget(lblSubProceso);
    auto* botones = new QHBoxLayout;
    btnActualizar = new QPushButton(QStringLiteral("Actualizar"), ui_->tabProgreso);
    btnActualizar->setObjectName(QStringLiteral("btnActualizar"));
    btnCancelar = new QPushButton(QStringLiteral("Cancelar"), ui_->tabProgreso);
    btnCancelar->setObjectName(QStringLiteral("btnCancelar"));
    // Hidden until the first run; ejecutarProceso shows and enables it each time it starts one.
    btnCancelar->setVisible(false);
    botones->addStretch(1);
    botones->addWidget(btnActualizar);
    botones->addWidget(btnCancelar);
    layout->addLayout(botones);
    layout->addStretch(1);
}

// The company row and the parameter record are read before the process client is created, so a
// handler that runs in that phase must not count on gsvProceso; ReleerMovimientos tests it for
// this reason. The previous run's errors come last because they are fetched through the client.
void TFrmPyvorin::FormCreate() {
    gStNombProg = QStringLiteral("QPyvorin");
    QSDBQbe1->SetDataset(datos().QryQBE);
    TFrmFormaProcesos::FormCreate();
    TDtmPyvorin& dtm = datos();
    dtm.gStNombProg = gStNombProg;
    ui_->BtnErrors->setEnabled(false);
    dtm.gStCodUsua = CodiUsua();
    // The report's company header needs the company row before the first run.
    abrirEmpresa();
    CargarParametros();
    gsvProceso = new TsvProcesoClient(this, DCOMCnction);
    if (EnEntornoDesarrollo())
        gsvProceso->ConfigurarMenuDebug(MnMnuPrincipal, true);
    gsvProceso->OnTerminate = [this](TsvProcesoClient*, bool error, bool cancelado) {
        AlTerminarProceso(error, cancelado);
    };
    // Called as a run gets under way. A run that fails earlier never sets FEnProceso, and
    // ejecutarProceso relies on that to know whether running mode has to be undone.
    gsvProceso->OnBeforeProceso = [this](QObject*) { AntesDelProceso(); };
    conectarCorrida();
    ModoProceso(false);
    SvAsignarRptPreview(DtmPyvorin, 0);
    cargarUltimaEjecucion();
}

QString TFrmPyvorin::CodiUsua() const {
    return gStCodiUsua;
}

// Opens the record on the first call only and narrows it to this user and company. A record
// without a date gets a default one, saved at once; otherwise the stored switches and codes are
// restored. Both ways end by putting the date into effect.
void TFrmPyvorin::CargarParametros() {
    TDtmPyvorin& dtm = datos();
    SClientDataSet& cds = *dtm.CdsParametros;
    if (!cds.Active()) {
        cds.Close();
        cds.Open();
        QString usuario = CodiUsua();
        // Quotes are doubled because the user code goes inside a quoted filter literal: a'b is
        // written as 'a''b'.
        usuario.replace(u'\'', QStringLiteral("''"));
        cds.SetFilter(QStringLiteral("COD_USUA = '%1' AND COD_EMPR = %2").arg(usuario).arg(empresa()));
        cds.SetFiltered(true);
    }
    if (cds.FieldByName(u"FEC_PROC").IsNull()) {
        cds.Edit();
        // The default date is worked out from the server's date, so a wrong clock on the
        // workstation does not affect it.
        const Variant hoy = DCOMCnction->AppServer().call(QStringLiteral("BuscarFechaServidor"));
        cds.FieldByName(u"FEC_PROC").SetAsDateTime(TDtmGnLibre::UltimoDiaDelMes(hoy.toDouble()));
        cds.Post();
        cds.ApplyUpdates(-1);
    } else {
        dtm.gBoIniDebug = cds.FieldByName(u"COD_DEBU").AsBoolean();
        dtm.gBoBandLog = cds.FieldByName(u"BAN_DLOG").AsBoolean();
        // The handler is called directly so that the name beside the restored code is looked up. A
        // record without a code has nothing to look up.
        if (!cds.FieldByName(u"COD_CONT").IsNull())
            DBEdtCodContChange();
        if (!cds.FieldByName(u"COD_IPRO").IsNull())
            DBEdtCodIproChange();
    }
    // The date in effect starts as 0, so a stored date counts as different here and passes through
    // SetgDtFecProc, which also fills the date button and the batch name.
    DBEdtFecProcExit();
}

// The base class goes first and the steps after it use the company then in force: company row,
// help links of the code labels, and finally the movements. The module pointers are tested because
// the row is refreshed only if both modules exist.
void TFrmPyvorin::cmbEmpresaChange() {
    TFrmFormaProcesos::cmbEmpresaChange();
    if (DtmGnLibre && DtmPyvorin)
        DtmGnLibre->ReConsultar(*DtmPyvorin->QryGnEmpre, {Variant(qint32(empresa()))});
    // The maintenance programs of the two codes, for the help links on their labels.
    Variant programas = Variant::fromList({Variant(QStringLiteral("\"QTelvaro\",\"QTelmiso\""))});
    Variant tipoUsuario(gStTipoUsuario);
    Variant usuario(gStCodiUsua);
    Variant respuesta;
    // The arguments go by position. User type and user code are passed by reference and read back
    // below, because the server may replace them; the reply also arrives through a by-reference
    // argument, not as the return value.
    DCOMCnction->AppServer().call(
        QStringLiteral("BuscarPathProgramaArreglo"),
        {LateBoundArg::byRef(programas),
         LateBoundArg::byValue(Variant(gStCodiUsua + u' ' + gStPassUsua + u' ' + gStCodiEmpr +
                                       gStTipoUsuario)),
         LateBoundArg::byRef(tipoUsuario), LateBoundArg::byRef(usuario),
         LateBoundArg::byRef(respuesta)});
    gStTipoUsuario = tipoUsuario.toString();
    gStCodiUsua = usuario.toString();
    // The reply may be an array, of which only the first element is used, or a single value. An
    // unset reply or an empty array leaves the text blank, which gives an empty list of paths.
    QString primero;
    if (respuesta.isArray() && respuesta.arrayLength() > 0)
        primero = respuesta.at(0).toString();
    else if (!respuesta.isUnset())
        primero = respuesta.toString();
    VariantList rutas;
    for (const QString& item : separarComoComas(primero)) rutas.push_back(Variant(item));
    QInfAyuda1->AsignarEventosMouseDown({ui_->LblCodCont, ui_->LblCodIpro},
                                        Variant::fromList(std::move(rutas)));
    QInfAyuda1->CrearLlavesInformacion(QStringLiteral("COD_CONT"), QStringLiteral("COD_CONT"),
                                       ui_->LblCodCont);
    QInfAyuda1->CrearLlavesInformacion(QStringLiteral("COD_IPRO"), QStringLiteral("COD_IPRO"),
                                       ui_->LblCodIpro);
    ReleerMovimientos();
}

// Reached when the form loads, when the edit loses the focus, and before a query or a run uses the
// date. Repeated calls are harmless: after the rule has run, accepted or refused, the field holds
// the date in effect, so the next call finds them equal and asks nothing.
void TFrmPyvorin::DBEdtFecProcExit() {
    const QString texto = ui_->DBEdtFecProc->text().trimmed();
    // The edit mask leaves its separators in an empty edit ("//"): that is no date either.
    if (std::none_of(texto.begin(), texto.end(), [](QChar c) { return c.isLetterOrNumber(); }))
        return;
    const TDateTime fecha = strToDate(texto);
    // Leaving the date as it was changes nothing and asks nothing.
    if (fecha == datos().gDtFecProc())
        return;
    datos().SetgDtFecProc(fecha);
}

void TFrmPyvorin::QsFFecProcClick() {
    const QString texto = ui_->QsFFecProc->Fecha();
    // The button gives a fixed text when no date was chosen; it is compared trimmed and in upper
    // case, and must be caught before strToDate tries to read it as a date.
    if (texto.trimmed().toUpper() == TQsFecha::kSinFecha)
        return;
    datos().SetgDtFecProc(strToDate(texto));
}

// QsFFecProcClick reads this text back with strToDate, so both conversions must use the same date
// format.
void TFrmPyvorin::SetFechaBoton(TDateTime fecha) {
    ui_->QsFFecProc->SetFecha(dateToStr(fecha));
}

void TFrmPyvorin::DBEdtCodContChange() {
    cambioDeCodigo(true);
}

void TFrmPyvorin::DBEdtCodIproChange() {
    cambioDeCodigo(false);
}

// Common path for both codes. It asks before dropping movements that belong to another code, reads
// the code list again if it is closed or of another company, and shows the name found. A changed
// process code also renames the batch.
void TFrmPyvorin::cambioDeCodigo(bool contabilizacion) {
    TDtmPyvorin& dtm = datos();
    DBEdit* edit = contabilizacion ? ui_->DBEdtCodCont : ui_->DBEdtCodIpro;
    QLineEdit* nombre = contabilizacion ? ui_->EdtNomCont : ui_->EdtNomIpro;
    SClientDataSet* lista = contabilizacion ? dtm.QryNmNCcon : dtm.QryNmNcipr;
    const QString campo = contabilizacion ? QStringLiteral("COD_CONT") : QStringLiteral("COD_IPRO");
    const QString campoNombre =
        contabilizacion ? QStringLiteral("NOM_CONT") : QStringLiteral("NOM_IPRO");
    if (FEnProceso)
        return;
    // No parameter record in view (it was saved for another company): nothing was typed.
    if (edit->text().trimmed().isEmpty() && dtm.CdsParametros->IsEmpty()) {
        nombre->clear();
        return;
    }
    if (dtm.QryQBE->Active() && !dtm.QryQBE->IsEmpty()) {
        // The new text is compared with the code of the movements on show, not with the previous
        // text, so typing back the original code raises no question.
        if (CambiaCodigo(campo, edit->text())) {
            const QString pregunta =
                contabilizacion
                    ? QStringLiteral("Ya existen datos seleccionados con este código de "
                                     "contabilización.\r\n\r\n¿Desea cambiar el código de "
                                     "contabilización seleccionado?")
                    : QStringLiteral("Ya existen datos seleccionados con este código de "
                                     "proceso.\r\n\r\n¿Desea cambiar el código de proceso "
                                     "seleccionado?");
            if (!askYesNo(pregunta, windowTitle(), MessageIcon::Question, MessageButton::No)) {
                // Puts the earlier text back. If that reports one more change, the text now
                // matches the movements again and no second question follows.
                edit->Undo();
                return;
            }
            // The movements shown were chosen with the old code: they go, as with a new date.
            dtm.QryQBE->Close();
        }
    }
    // Cleared before the search, so a code that is not in the list shows no name instead of the
    // previous one.
    nombre->clear();
    // The list is read for one company at a time, so the current row's company tells which one the
    // whole list belongs to.
    const Field* empresaLista = lista->Active() ? lista->FindField(u"COD_EMPR") : nullptr;
    if (!lista->Active() || !empresaLista || empresaLista->AsInteger() != empresa()) {
        if (!DtmGnLibre)
            throw Exception(QStringLiteral("El módulo general de la librería no existe."));
        DtmGnLibre->ReConsultar(*lista, {Variant(qint32(empresa()))});
    }
    const int codigo = aEntero(edit->text());
    if (lista->Locate(campo, Variant(codigo)))
        nombre->setText(lista->FieldByName(campoNombre).AsString());
    // Only the process name is part of the batch name; the posting code does not appear in it.
    if (!contabilizacion)
        SetNomLote();
}

void TFrmPyvorin::QpfCodContClick() {
    buscarCodigo(true);
}

void TFrmPyvorin::QpfCodIproClick() {
    buscarCodigo(false);
}

void TFrmPyvorin::buscarCodigo(bool contabilizacion) {
    TQPField* lupa = contabilizacion ? ui_->QpfCodCont : ui_->QpfCodIpro;
    // Rebuilt on each click because the company may have changed since the last one.
    lupa->SQL = {contabilizacion ? QStringLiteral("SELECT COD_CONT, NOM_CONT FROM NM_NCCON")
                                 : QStringLiteral("SELECT COD_IPRO, NOM_IPRO FROM NM_NCIPR"),
                 QStringLiteral("WHERE COD_EMPR = ") + QString::number(empresa())};
    if (!Captura)
        throw Exception(QStringLiteral("El diálogo de consulta no existe."));
    // A cancelled dialog leaves the parameter record untouched. The check for an empty result
    // protects the read of the first value further down.
    if (!Captura->EjecutarCaptura(*lupa) || lupa->Valores.isEmpty())
        return;
    quenda::DataSet* parametros = DtsCdsParametros->DataSet();
    // An edit already under way is continued, so another value typed but not yet saved is kept.
    if (parametros->State() != DataSetState::Edit && parametros->State() != DataSetState::Insert)
        parametros->Edit();
    parametros->FieldByName(contabilizacion ? u"COD_CONT" : u"COD_IPRO")
        .SetAsInteger(aEntero(lupa->Valores.at(0)));
    (contabilizacion ? ui_->EdtNomCont : ui_->EdtNomIpro)->setText(lupa->Valores.value(1));
    if (!contabilizacion)
        SetNomLote();
}

// For 31 January 2024 and the process name QUINCENAL the batch becomes 20240131QUINCEN: eight
// digits of date and as much of the name as fits into 15 characters. The remark becomes LOTE
// 20240131 QUINCENAL, with the name uncut. Both edits are overwritten at each call.
void TFrmPyvorin::SetNomLote() {
    const QString fecha = formatDateTime(QStringLiteral("YYYYMMDD"), datos().gDtFecProc());
    ui_->EdtNomLote->setText((fecha + ui_->EdtNomIpro->text()).left(15));
    QString nombreProceso;
    SClientDataSet* procesos = datos().QryNmNcipr;
    // Taken from the current row of the process list, where the last search by code has placed it;
    // the remark has no name while the list is closed or empty.
    if (procesos->Active() && !procesos->IsEmpty())
        nombreProceso = procesos->FieldByName(u"NOM_IPRO").AsString();
    ui_->EdtObsLote->setText(QStringLiteral("LOTE ") + fecha + QStringLiteral(" ") + nombreProceso);
}

// Fills the movement query from what is on the screen. A date still being typed is applied first,
// so the rows read match the date shown. Used by query-by-example and by ReleerMovimientos.
void TFrmPyvorin::QSDBQbe1SetupParametros() {
    AplicarFechaEditada();
    SClientDataSet& qry = *datos().QryQBE;
    qry.Params().ParamByName(u"P_COD_EMPR").SetAsSmallInt(qint16(empresa()));
    qry.Params().ParamByName(u"P_FEC_PROC").SetAsDateTime(datos().gDtFecProc());
    qry.Params().ParamByName(u"P_COD_CONT").SetAsSmallInt(codigoOMenosUno(ui_->DBEdtCodCont->text()));
    qry.Params().ParamByName(u"P_COD_IPRO").SetAsSmallInt(codigoOMenosUno(ui_->DBEdtCodIpro->text()));
}

// Shows 0 first and the real count only if the data set is open, since closing the movements also
// leads here. The buttons are enabled even without rows because ejecutarProceso asks whether to go
// on without any.
void TFrmPyvorin::ActualizarNroRegistros() {
    ui_->GbQBEGrid->setTitle(QStringLiteral(" Nro. Registros: %1 ").arg(0));
    BitBtnAcepta->setEnabled(true);
    BtnValidar->setEnabled(true);
    if (DtsFrm->DataSet() && DtsFrm->DataSet()->Active())
        ui_->GbQBEGrid->setTitle(
            QStringLiteral(" Nro. Registros: %1 ").arg(DtsFrm->DataSet()->RecordCount()));
}

// Switches the form between choosing and running, and the same call with the opposite value undoes
// it. It does not touch FEnProceso; the callers set that themselves.
void TFrmPyvorin::ModoProceso(bool pBoProcesando) {
    ui_->pgcProceso->setTabVisible(ui_->pgcProceso->indexOf(ui_->tabProgreso), pBoProcesando);
    ui_->pgcProceso->setCurrentWidget(pBoProcesando ? ui_->tabProgreso : ui_->tabRegistros);
    BitBtnAcepta->setEnabled(!pBoProcesando);
    BtnValidar->setEnabled(!pBoProcesando);
    QSDBQbe1->setEnabled(!pBoProcesando);
    for (QWidget* control : ControlesDeProceso()) control->setEnabled(!pBoProcesando);
    // Only the first two menus are locked, and the size test allows for a menu bar with fewer.
    const QList<QAction*> menus = MnMnuPrincipal->actions();
    for (int i = 0; i < menus.size() && i < 2; ++i) menus.at(i)->setEnabled(!pBoProcesando);
    BloquearSeleccion(pBoProcesando);
}

// The flag is set first because locking the controls can move the focus out of the date edit, and
// FechaPerdioFoco must already see a run in progress then.
void TFrmPyvorin::AntesDelProceso() {
    FEnProceso = true;
    ModoProceso(true);
}

void TFrmPyvorin::BitBtnAceptaClick() {
    ejecutarProceso(false);
}

void TFrmPyvorin::BtnValidarClick() {
    ejecutarProceso(true);
}

// The checks come first and throw, so a refused start leaves the form as it was. Then the choice
// is copied to the data module, the client is prepared with its parameters, and Procesar starts
// the run. The outcome arrives later in AlTerminarProceso, not as a result of this function.
void TFrmPyvorin::ejecutarProceso(bool soloValidar) {
    if (FEnProceso)
        return;
    // A date typed just before the click counts, asked about here rather than in the focus
    // change that the click caused.
    AplicarFechaEditada();
    if (ui_->DBEdtCodCont->text().trimmed().isEmpty())
        throw Exception(QStringLiteral("No ha establecido un código para la contabilización."));
    if (ui_->DBEdtCodIpro->text().trimmed().isEmpty())
        throw Exception(
            QStringLiteral("No ha establecido un código de indentificación del proceso."));
    if (ui_->EdtNomLote->text().trimmed().isEmpty())
        throw Exception(QStringLiteral("No ha establecido un lote válido."));
    if (ui_->EdtObsLote->text().trimmed().isEmpty())
        throw Exception(QStringLiteral("No ha establecido un observación al lote."));
    // Asked after the blank checks because it queries the server with the batch name and both
    // codes.
    if (loteDeOtroProceso())
        throw Exception(QStringLiteral("No ha establecido un lote válido."));
    TDtmPyvorin& dtm = datos();
    DataSet* movimientos = QSDBQbe1->DataSet();
    // Running without movements is allowed, but only after a question whose default answer is No.
    if (!movimientos || !movimientos->Active() || movimientos->IsEmpty()) {
        if (!askYesNo(QStringLiteral("No se han seleccionado datos de movimientos contables para "
                                     "iniciar el proceso\r\n¿Desea continuar?"),
                      QStringLiteral("Datos de proceso"), MessageIcon::Warning, MessageButton::No,
                      true))
            return;
    }
    // An out-of-range code throws here, before the buttons, the outcome or the client have been
    // touched.
    dtm.gSmCodCont = codigo16(ui_->DBEdtCodCont->text());
    dtm.gSmCodIpro = codigo16(ui_->DBEdtCodIpro->text());
    dtm.gStNumLote = ui_->EdtNomLote->text();
    dtm.gStObserva = ui_->EdtObsLote->text();
    dtm.gBoRepMarc = false;
    dtm.gBoEnvData = true;
    // Disabling this button also disables the spreadsheet button, through eventFilter, so neither
    // offers the previous run's errors while a new run is starting.
    ui_->BtnErrors->setEnabled(false);
    btnCancelar->setVisible(true);
    btnCancelar->setEnabled(true);
    // The outcome adds up thread by thread, so the figures of the previous run must be cleared
    // before the first answer arrives.
    FResultado.Reiniciar();
    gsvProceso->Init()
        .setConsulta(dtm.QryQBE, QString())
        .setManejaTrnx(true)
        .setBarraProgreso(GgePorProc, dtm.QryQBE->RecordCount(), LblNomEmpl, LblEllapsed,
                          LblItemActual, lblSubProceso);
    TsvParametros& params = gsvProceso->svParams();
    // The parameter names are the keys the values travel under. The date goes as a plain number of
    // days and the codes as 16-bit integers; the explicit types keep C++ from choosing a wider
    // one.
    params.SetParam(QStringLiteral("gDtFecProc"), Variant(double(dtm.gDtFecProc())));
    params.SetParam(QStringLiteral("gSmCodCont"), Variant(qint16(dtm.gSmCodCont)));
    params.SetParam(QStringLiteral("gSmCodIpro"), Variant(qint16(dtm.gSmCodIpro)));
    params.SetParam(QStringLiteral("gStNumLote"), Variant(dtm.gStNumLote));
    params.SetParam(QStringLiteral("gStObserva"), Variant(dtm.gStObserva));
    params.SetParam(QStringLiteral("gBoRepMarc"), Variant(false));
    params.SetParam(QStringLiteral("gBoEnvData"), Variant(true));
    // Sent only for a check; a normal run does not carry this parameter.
    if (soloValidar)
        params.SetParam(QStringLiteral("gBoValidar"), Variant(true));
    // Kept until the run ends, because the closing messages and the summary are worded by it long
    // after this function has returned.
    FBoValidando = soloValidar;
    gsvProceso->svParamsToLog();
    btnActualizar->click();
    try {
        gsvProceso->Procesar();
    } catch (...) {
        // A run that failed after it had started raises no termination event: leave running
        // mode here, so that the form can be used again.
        if (FEnProceso)
            ModoProceso(false);
        // Must be cleared before the error leaves this function: while it is set, Accept,
        // Validate, the code edits and the date check return without doing anything.
        FEnProceso = false;
        throw;
    }
}

// Called by the process client when a run ends. It first returns the form to normal use, then
// completes the figures, and only then shows a message, so the form is already usable when the
// message closes. Cancelled, failed and successful runs each have their own wording.
void TFrmPyvorin::AlTerminarProceso(bool pBoError, bool pBoCancelado) {
    try {
        FEnProceso = false;
        gsvProceso->svLog().GuardarLog(datos().gStNombProg, false);
        ModoProceso(false);
        ui_->BtnErrors->setEnabled(pBoError);
        // A dry run tells the same outcome, marked as a check.
        const QString titulo = HostApplication::instance().title() +
                               (FBoValidando ? QStringLiteral(" - Validación") : QString());
        const QString marca = FBoValidando ? QStringLiteral("Validación (no se contabilizó nada). ") : QString();
        // Has to come before the summary is asked for, so that the closing data is part of the
        // figures shown.
        FResultado.AgregarCierre(gsvProceso->DataCierre());
        // Tested before the error flag, because a cancelled run may also report an error and
        // should be told as cancelled.
        if (pBoCancelado) {
            // A cancelled run rolls its ranges back; the counts are told only when some range
            // had been posted before the request arrived.
            const QString resumen =
                gsvProceso->TotalRegistros() > 0 ? ResumenCorrida() : QString();
            if (pBoError) {
                showMessage(marca + QStringLiteral("Proceso Cancelado.\rTiempo de Ejecución: ") +
                            gsvProceso->TimeEllapsed() + QStringLiteral("\r") +
                            gsvProceso->StError() + resumen);
                CargarErrores();
            } else {
                showMessage(marca + QStringLiteral("Proceso Cancelado.") + resumen);
            }
        } else if (pBoError) {
            messageBox(marca + QStringLiteral("Proceso terminado con errores: ") + gsvProceso->StError() +
                           QStringLiteral("\rTiempo de Ejecución: ") + gsvProceso->TimeEllapsed() +
                           ResumenCorrida(),
                       titulo, MessageIcon::Error);
            CargarErrores();
            ui_->BtnErrors->setEnabled(true);
        } else {
            messageBox(marca + QStringLiteral("Proceso terminado Exitosamente\rTiempo de Ejecución: ") +
                           gsvProceso->TimeEllapsed() + ResumenCorrida(),
                       titulo, MessageIcon::Information);
        }
    } catch (const std::exception& error) {
        // Adds where the failure happened to the original message, since the error shows up after
        // the run and not next to the click that started it.
        throw Exception(
            QStringLiteral("Error en el evento de finalización del proceso. Mensaje : ") +
            errorMessage(error));
    }
}

// Shows the report in a preview and, once that closes, writes it as a PDF to the program's
// documents folder, whether or not the user exported it from the preview.
void TFrmPyvorin::BtnErrorsClick() {
    TDtmPyvorin& dtm = datos();
    PdfExportFilter& pdf = dtm.frxPDFExport();
    pdf.setShowDialog(true);
    // The report header reads the company row, so it is opened if it is not already.
    if (!dtm.QryGnEmpre->Active())
        abrirEmpresa();
    PreparedReport paginas = dtm.frxRepProc().prepare();
    {
        ReportPreview preview(this);
        preview.setObjectName(QStringLiteral("PreviewRepProc"));
        preview.setWindowTitle(QStringLiteral("Reporte de proceso"));
        preview.setButtons(ReportPreview::Button::All);
        preview.setReport(&dtm.frxRepProc());
        preview.addExportFilter(&pdf);
        preview.addExportFilter(&dtm.frxRTFExport());
        preview.addExportFilter(&dtm.frxXLSExport());
        preview.setActionGuard([](const std::function<void()>& action) { runHandler(action); });
        // The preview works on pages prepared beforehand, so changes made to the data while it is
        // open do not alter them.
        preview.setPreparedReport(paginas);
        preview.exec();
        paginas = preview.preparedReport();  // as the page set-up left it
    }
    const QString carpeta = RutaDocumentos(QStringLiteral("/QPyvorin/"), true);
    pdf.setDefaultPath(carpeta);
    pdf.setFileName(QDir(carpeta).filePath(dtm.gStNombProg + QStringLiteral(".pdf")));
    // The user has already seen the report, so this export runs without a dialog. The dialog is
    // switched back on for exports from the next preview, and the start of this function sets it
    // again as well.
    pdf.setShowDialog(false);
    pdf.exportReport(paginas);
    pdf.setShowDialog(true);
}

// Tells whether the batch name is already taken by another date, posting code or process. A name
// the server does not know is free, and one stored with the same three values is accepted, so the
// same process can be run again into its own batch. The data set is local and goes when the
// function returns.
bool TFrmPyvorin::loteDeOtroProceso() {
    SClientDataSet lote;
    lote.SetRemoteServer(DCOMCnction);
    lote.SetProviderName(QStringLiteral("DtsPTemporal"));
    lote.SetCommandText(QStringLiteral("SELECT FEC_PROC, COD_CONT, COD_IPRO FROM CT_LOTEC "
                                       "WHERE COD_EMPR = :P_COD_EMPR AND NUM_LOTE = :P_NUM_LOTE"));
    lote.Params().CreateParam(FieldType::SmallInt, QStringLiteral("P_COD_EMPR"))
        .SetAsSmallInt(qint16(empresa()));
    lote.Params().CreateParam(FieldType::String, QStringLiteral("P_NUM_LOTE"))
        .SetAsString(ui_->EdtNomLote->text());
    lote.Open();
    if (lote.IsEmpty())
        return false;
    const TDateTime fecha = lote.FieldByName(u"FEC_PROC").AsDateTime();
    // Only the day is compared: 45322.0 and 45322.6 are the same date at different times. One
    // difference among the three values is enough to refuse the batch.
    return std::floor(fecha) != std::floor(double(datos().gDtFecProc())) ||
           lote.FieldByName(u"COD_CONT").AsInteger() != aEntero(ui_->DBEdtCodCont->text()) ||
           lote.FieldByName(u"COD_IPRO").AsInteger() != aEntero(ui_->DBEdtCodIpro->text());
}

// Throws if the library module is missing, whereas cmbEmpresaChange skips the same step quietly.
void TFrmPyvorin::abrirEmpresa() {
    if (!DtmGnLibre)
        throw Exception(QStringLiteral("El módulo general de la librería no existe."));
    DtmGnLibre->ReConsultar(*datos().QryGnEmpre, {Variant(qint32(empresa()))});
}

// Writes the rows now held by cdsProcErrors, so the sheet lists the same errors as the report.
void TFrmPyvorin::BtnErroresXlsxClick() {
    if (!DtmPyvorin)
        return;
    const QString archivo = RutaDocumentos(QStringLiteral("/QPyvorin/"), true) + datos().gStNombProg +
                            QStringLiteral("-errores.xlsx");
    ErrorSpreadsheet::write(ErrorSpreadsheet::rowsOf(DtmPyvorin->cdsProcErrors->XMLData()), archivo);
    showMessage(QStringLiteral("Lista de errores guardada en ") + archivo);
}

// A failure is kept inside this function because it runs during construction, where an exception
// would stop the form from opening.
void TFrmPyvorin::cargarUltimaEjecucion() {
    try {
        cargarErroresDeUltimaEjecucion();
    } catch (const std::exception& error) {
        // The form works without the old list; the trace keeps why it is missing.
        gsvProceso->svLog().Add(QStringLiteral("Errores de la última ejecución no cargados: ") + errorMessage(error));
    }
}

// Asks the server for the last run's error list and, if it has rows, loads it and enables both
// error buttons, so the errors can be seen again without a new run.
void TFrmPyvorin::cargarErroresDeUltimaEjecucion() {
    TsvDCOMClient& dcom = *gsvProceso->svDCOM;
    dcom.Init();
    if (dcom.ExecRemoteFunction(QStringLiteral("&UltimaEjecucion")) != 0)
        return;  // a server without the run log: nothing to reopen
    TsvParametros salida;
    salida.AssignFromVarArray(dcom.vDataOut);
    const QString errores = salida.GetParametro(QStringLiteral("gSlErrores")).AsString();
    // Text alone is not enough: a list without rows is still XML text, so the rows are counted too
    // before the buttons are offered.
    if (errores.isEmpty() || ErrorSpreadsheet::rowsOf(errores).empty())
        return;
    datos().cdsProcErrors->SetXMLData(errores);
    ui_->BtnErrors->setEnabled(true);
    BtnErroresXlsx->setEnabled(true);
}

void TFrmPyvorin::btnActualizarClick() {
    gsvProceso->ActualizarEstado();
}

// Three steps: drop an edit that changed nothing, post one that did, and send pending changes to
// the server. Does nothing if the data module is already gone.
void TFrmPyvorin::GuardarParametros() {
    if (!DtmPyvorin)
        return;
    SClientDataSet& cds = *DtmPyvorin->CdsParametros;
    // An edit that leaves every value as it was (the date rule opens one at every start) is no
    // change: nothing goes to the server.
    const bool tecleado = ui_->DBEdtFecProc->Modified() || ui_->DBEdtCodCont->Modified() ||
                          ui_->DBEdtCodIpro->Modified();
    // The edits' own Modified flags are checked as well, because typed text may not have reached
    // the record yet and comparing the record alone would miss it.
    if (cds.State() == DataSetState::Edit && !tecleado && !registroCambiado(cds))
        cds.Cancel();
    if (cds.State() == DataSetState::Edit || cds.State() == DataSetState::Insert)
        cds.Post();
    // Without pending changes the server is not contacted at all.
    if (cds.Active() && cds.ChangeCount() > 0)
        cds.ApplyUpdates(-1);
}

// The parameters are saved before the base class closes the form, while the edits and the
// connection are still there.
void TFrmPyvorin::FormClose(CloseAction& action) {
    GuardarParametros();
    TFrmFormaProcesos::FormClose(action);
}

// ---- The run: cancel, the threads' answers, the outcome

void TFrmPyvorin::conectarCorrida() {
    connect(btnCancelar, &QPushButton::clicked, this,
            [this] { runHandler([this] { btnCancelarClick(); }); });
    // Each thread's answer is handed to FResultado as it arrives, so the totals are ready when the
    // run ends.
    gsvProceso->OnConsolidate = [this](TsvProcesoClient*, qint32, Variant&,
                                       TsvParametros& psvParams) {
        AgregarResultadoHilo(psvParams);
    };
}

// Only sends the request. The form stays in running mode until the client reports the end of the
// run, and ejecutarProceso enables the button again for the next one.
void TFrmPyvorin::btnCancelarClick() {
    if (!FEnProceso || !gsvProceso)
        return;
    // One request reaches every thread of the run; the button waits for the next run.
    btnCancelar->setEnabled(false);
    lblSubProceso->setText(QStringLiteral("Cancelando..."));
    gsvProceso->SolicitarCancelacion();
}

void TFrmPyvorin::AgregarResultadoHilo(TsvParametros& psvParams) {
    FResultado.AgregarHilo(psvParams);
}

// Complete only after AgregarCierre has added the closing data; AlTerminarProceso calls them in
// that order.
QString TFrmPyvorin::ResumenCorrida() {
    return FResultado.Resumen(gsvProceso->TotalRegistros(), FBoValidando);
}

void TFrmPyvorin::CargarErrores() {
    // A run that failed before any thread could tell its records still lists why.
    if (FResultado.Errores() == 0) {
        // The general error text is split so that each line that is not blank becomes one entry:
        // two messages with an empty line between them give two entries.
        for (const QString& texto : splitLines(gsvProceso->StError()))
            if (!texto.trimmed().isEmpty())
                FResultado.AgregarError(texto.trimmed());
    }
    const QString lista = FResultado.ErroresXML();
    // Stored under the same name that cargarErroresDeUltimaEjecucion reads, and loaded into the
    // data set that feeds the report and the spreadsheet.
    gsvProceso->svParams().SetParam(QStringLiteral("gSlErrores"), Variant(lista));
    datos().cdsProcErrors->SetXMLData(lista);
}

// ---- Questions only when the choice really changes, and never during a run

void TFrmPyvorin::BloquearSeleccion(bool pBoBloquear) {
    // What a run was started with stays on the screen until it ends: nothing to ask about.
    for (QLineEdit* edit : {static_cast<QLineEdit*>(ui_->DBEdtFecProc),
                            static_cast<QLineEdit*>(ui_->DBEdtCodCont),
                            static_cast<QLineEdit*>(ui_->DBEdtCodIpro)})
        edit->setReadOnly(pBoBloquear);
    // The buttons are disabled, while the edits above are only made read-only, so their text can
    // still be selected and copied during a run.
    for (QWidget* boton : {static_cast<QWidget*>(ui_->QsFFecProc),
                           static_cast<QWidget*>(ui_->QpfCodCont),
                           static_cast<QWidget*>(ui_->QpfCodIpro)})
        boton->setEnabled(!pBoBloquear);
}

// Decides when to look at an edited date: at once if the focus left by keyboard, or after the
// click is finished if it left by mouse.
void TFrmPyvorin::FechaPerdioFoco() {
    if (FEnProceso)
        return;
    if (QApplication::mouseButtons() == Qt::NoButton) {
        runHandler([this] { DBEdtFecProcExit(); });
        return;
    }
    // The focus went with a mouse press: a question now would take the release, and the click
    // with it. The click is handled first; the date is looked at once the button is released
    // (Accept and the movement query look at it themselves before they use it).
    QPointer<TFrmPyvorin> forma(this);
    // Both conditions are tested again when the button is released: by then the form may be gone,
    // or the click may have started a run that has already used the date.
    alSoltarBoton([forma] {
        if (forma && !forma->FEnProceso)
            runHandler([forma] { forma->DBEdtFecProcExit(); });
    });
}

// Lets a query or a run use a date that was typed but not yet checked. The delayed check of the
// same click then finds nothing changed and does not ask twice.
void TFrmPyvorin::AplicarFechaEditada() {
    if (!FEnProceso)
        DBEdtFecProcExit();
}

// Takes the code from the current movement row, which stands for the others because the query
// selects a single code. With movements of code 5 on show, 05 is no change, 50 is one, and an
// empty edit is none.
bool TFrmPyvorin::CambiaCodigo(const QString& pStCampo, const QString& pStTexto) const {
    // An emptied edit is no new code yet; a code is compared as the number it is.
    const Field* actual = datos().QryQBE->FindField(pStCampo);
    if (!actual || pStTexto.trimmed().isEmpty())
        return false;
    qint64 codigo = 0;
    // Text that is not a number cannot be compared by value, so it is compared as text.
    if (!tryStrToInt64(pStTexto, codigo))
        return pStTexto != actual->AsString();
    return actual->IsNull() || codigo != actual->AsInteger();
}

void TFrmPyvorin::ReleerMovimientos() {
    // The new company has a session of its own, and the runs go by it.
    if (gsvProceso)
        gsvProceso->SetInSessionID(gInSessionID);
    // With no movements open there is nothing to read again; the session above has been passed on
    // in any case.
    SClientDataSet* movimientos = DtmPyvorin ? DtmPyvorin->QryQBE : nullptr;
    if (!movimientos || !movimientos->Active())
        return;
    // The movements shown belong to the company chosen before: read them again, with the same
    // conditions, for the new one (the grid and the count follow the data set).
    movimientos->Close();
    // Parameter values take effect at the next opening, so they are set between closing and
    // opening.
    QSDBQbe1SetupParametros();
    movimientos->Open();
}

// Handles three things: the spreadsheet button copies the state of the error button, the code
// edits refuse keys that do not belong in a code, and the date edit is checked when it loses the
// focus.
bool TFrmPyvorin::eventFilter(QObject* watched, QEvent* event) {
    // Qt sends this event after the state has changed, so isEnabled already gives the new value.
    // The spreadsheet button is tested for null in case the event comes before it exists.
    if (watched == ui_->BtnErrors && event->type() == QEvent::EnabledChange && BtnErroresXlsx)
        BtnErroresXlsx->setEnabled(ui_->BtnErrors->isEnabled());
    if (event->type() == QEvent::KeyPress &&
        (watched == ui_->DBEdtCodCont || watched == ui_->DBEdtCodIpro)) {
        // Returning true discards the key. For these two edits the answer is final, and key
        // presses are not passed to the base class.
        return !teclaDeCodigo(*static_cast<QKeyEvent*>(event));
    }
    // The event is not consumed: it goes on to the base class and the edit, which still has to
    // finish losing the focus.
    if (event->type() == QEvent::FocusOut && watched == ui_->DBEdtFecProc)
        FechaPerdioFoco();
    return TFrmFormaProcesos::eventFilter(watched, event);
}

}  // namespace quenda
