/*
 * Runs a query in a modal dialog, lets the user find and pick a row, and hands chosen columns back
 * as a list of strings and, if a destination data set is given, into its fields. AbrirCaptura
 * stores the request, opens the query without rows and blocks in exec(); showing the dialog then
 * loads the rows and fills the list of search columns. Typing moves the current row to the first
 * match. Accepting or double-clicking copies the current row's values before the dialog closes,
 * and AbrirCaptura passes them to the caller afterwards.
 */
#include "screen/tcaptura.h"

#include <QDate>
#include <QHeaderView>
#include <QKeyEvent>
#include <QSignalBlocker>

#include "host/connection/sclientdataset.h"
#include "host/package/errordisplay.h"
#include "host/package/messageservice.h"
#include "host/package/tqpfield.h"
#include "platform/data/datasource.h"
#include "platform/format/formatsettings.h"
#include "ui_tcaptura.h"

namespace quenda {

// "S" in these lets accepting a row put an idle destination into insert mode when it is empty, or
// edit mode when it has rows. Other values leave its state alone.
QString gStAutoInsertar;
QString gStAutoEditar;

namespace {

// The search text read as the type of the column's values: a number column takes only numbers,
// a date column only dates. False when it does not convert.
bool convierteAlTipo(const QString& texto, const Field& columna) {
    // The conversions are called only for their exceptions; the results are dropped. Types without
    // a case of their own, such as strings, take whatever is typed.
    const Variant escrito(texto);
    try {
        switch (columna.DataType()) {
            case FieldType::SmallInt:
            case FieldType::Integer:
            case FieldType::Word:
            case FieldType::LargeInt:
            case FieldType::AutoInc:
                (void)escrito.toInt64();
                break;
            case FieldType::Float:
            case FieldType::Currency:
            case FieldType::BCD:
                (void)escrito.toDouble();
                break;
            case FieldType::Date:
            case FieldType::Time:
            case FieldType::DateTime:
                (void)escrito.toDate();
                break;
            case FieldType::Boolean:
                (void)escrito.toBool();
                break;
            default:
                break;
        }
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

}  // namespace

void LimpiarVariablesCaptura() {
    gStAutoInsertar.clear();
    gStAutoEditar.clear();
}

TCaptura::TCaptura(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TCaptura>()) {
    ui_->setupUi(this);
    setFixedSize(721, 409);
    CdsTmp = new SClientDataSet(this);
    CdsTmp->setObjectName(QStringLiteral("CdsTmp"));
    CdsTmp->SetProviderName(QStringLiteral("DtsPTemporal"));
    CdsTmp->AfterOpen = [this](DataSet&) { CdsTmpAfterOpen(); };
    Datos1 = new DataSource(this);
    Datos1->setObjectName(QStringLiteral("Datos1"));
    Datos1->SetDataSet(CdsTmp);
    ui_->DBGrid1->SetDataSource(Datos1);
    ui_->DBGrid1->SetColoresFilas(Qt::white, QColor(0xFF, 0xFF, 0xE1));
    ui_->QNavegador1->SetDataSource(Datos1);
    ui_->CmbCampos->SetFilas(15);
    ui_->QSDBQbe1->Filtro = false;
    ui_->QSDBQbe1->Refrescar = true;
    ui_->QSDBQbe1->MayusculasSQL = true;
    // Accepting copies the current row, so the button is enabled only while the query is open and
    // has one.
    connect(Datos1, &DataSource::dataChanged, this, [this](Field*) {
        ui_->BitBtnAceptar->setEnabled(CdsTmp->Active() && !CdsTmp->IsEmpty());
    });
    // The handler runs before accept(), so the values are collected while the dialog is still open
    // and exec() has not returned.
    connect(ui_->BitBtnAceptar, &QPushButton::clicked, this, [this] {
        runHandler([this] { BitBtnAceptarClick(); });
        accept();
    });
    connect(ui_->BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui_->DBGrid1, &QAbstractItemView::doubleClicked, this,
            [this] { runHandler([this] { DBGrid1DblClick(); }); });
    connect(ui_->edtBusqueda, &QLineEdit::textEdited, this,
            [this] { runHandler([this] { edtBusquedaChange(); }); });
    connect(ui_->SpeedButton1, &QToolButton::clicked, this,
            [this] { runHandler([this] { SpeedButton1Click(); }); });
    connect(ui_->CmbCampos, &TQsCmbCodigo::CodigoCambiado, this,
            [this] { runHandler([this] { CmbCamposClick(); }); });
    // The filter sees a key before the line edit handles it, which is how the text from before the
    // key gets remembered.
    ui_->edtBusqueda->installEventFilter(this);
}

// ui_ is a member and dies before the base class deletes the child objects. A signal from Datos1
// during that deletion would run a handler that uses ui_, hence the disconnection here.
TCaptura::~TCaptura() {
    ui_->edtBusqueda->removeEventFilter(this);
    // CdsTmp goes with the children, after the controls the data source's handlers touch.
    disconnect(Datos1, nullptr, this, nullptr);
}

bool TCaptura::EjecutarCaptura(TQPField& pCampo) {
    // A tag of 0 loads every row of the query when the dialog shows; another tag leaves the
    // loading to QSDBQbe1's Ejecutar. FormShow reads this flag, so it must be set before exec().
    FBoAbrir = pCampo.Tag() == 0;
    gCampoCaptura = &pCampo;
    return AbrirCaptura(pCampo.Conexion(), pCampo.DataSet(), pCampo.SQL, pCampo.Variables,
                        pCampo.Destino, pCampo.Valores, pCampo.Titulos, pCampo.Titulo);
}

// Blocks until the dialog closes. The request is copied into members because the handlers that run
// inside exec() need it; CdsTmp is closed on both sides of a run, so no rows carry over to the
// next.
bool TCaptura::AbrirCaptura(SDCOMConnection* pConexion, DataSet* pDestino,
                            const QStringList& pSQL, const QStringList& pVariables,
                            const QStringList& pDestinos, QStringList& pValores,
                            const QStringList& pTitulos, const QString& pTitulo) {
    bool resultado = false;
    gBoDobleClick = false;
    FVariables = pVariables;
    FValores.clear();
    FDestino = pDestinos;
    FDataSet = pDestino;
    setWindowTitle(pTitulo);
    CdsTmp->Close();
    CdsTmp->SetRemoteServer(pConexion);
    CdsTmp->SetCommandText(QString());
    CdsTmp->SetCommandText(pSQL.join(u'\n'));
    ui_->QSDBQbe1->SetDataset(CdsTmp);
    gSlTitulos = pTitulos;
    bool conWhere = false;
    // Decides how a further condition joins the query: "SELECT A FROM B" needs " WHERE 1=0", while
    // a query that already has a WHERE needs " AND 1=0". The word is looked for as plain text in
    // each line, in either case.
    for (const QString& linea : pSQL)
        if (linea.toUpper().contains(QLatin1String("WHERE"))) {
            conWhere = true;
            break;
        }
    ui_->QSDBQbe1->SetTag(conWhere ? 1 : 0);
    FormatSettings& formato = FormatSettings::global();
    // This fills in the application-wide setting, not a local copy, so other code sees the format
    // from then on.
    if (formato.shortDateFormat.trimmed().isEmpty())
        formato.shortDateFormat = QStringLiteral("dd/MM/yyyy");
    ui_->QSDBQbe1->FormatoFecha = formato.shortDateFormat;
    ui_->QSDBQbe1->Inicializar();
    // Opens with the columns and no rows, so the titles and the field list exist before showing.
    ui_->QSDBQbe1->Kquery(conWhere ? QStringLiteral(" AND 1=0") : QStringLiteral(" WHERE 1=0"));
    ui_->DBGrid1->setEnabled(true);
    // A double-click closes the dialog through reject(), so its flag is needed to count as a
    // choice.
    resultado = exec() == QDialog::Accepted || gBoDobleClick;
    // The caller's list is left as it was when nothing was collected.
    if (!FValores.isEmpty())
        pValores = FValores;
    CdsTmp->Close();
    return resultado;
}

void TCaptura::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    runHandler([this] { FormShow(); });
}

void TCaptura::FormShow() {
    ui_->QSDBQbe1->setAutoRaise(false);
    const QDate hoy = QDate::currentDate();
    ui_->LblVersion->setText(QStringLiteral("Versión ") + hoy.toString(QStringLiteral("yy")) +
                             QStringLiteral(".0 ") + hoy.toString(QStringLiteral("yyyy")));
    // The query runs before the column list is filled below, since the names are read from the
    // open data set.
    if (FBoAbrir)
        ui_->QSDBQbe1->Kquery(QString());
    else
        ui_->QSDBQbe1->Ejecutar();
    ui_->CmbCampos->clear();
    const QStringList columnas = CdsTmp->FieldNames();
    // The code of each entry is the field's name, which campoBusqueda looks up; the title is only
    // what the user sees. A list of titles that is too short gives empty captions here, not an
    // error.
    for (int i = 0; i < columnas.size(); ++i)
        ui_->CmbCampos->Agregar(columnas.at(i),
                                gSlTitulos.isEmpty() ? columnas.at(i) : gSlTitulos.value(i));
    if (ui_->CmbCampos->count() > 0)
        ui_->CmbCampos->setCurrentIndex(0);
    ui_->edtBusqueda->clear();
    ui_->edtValor->clear();
    gStBusquedaAnterior.clear();
    ajustarColumnas();
}

void TCaptura::CdsTmpAfterOpen() {
    if (!gSlTitulos.isEmpty()) {
        // Titles match columns by position, so with a different count none is applied and the
        // columns keep their own labels.
        if (gSlTitulos.size() != CdsTmp->FieldCount()) {
            showMessage(QStringLiteral("[Error en TITULOS][Falta definicion de titulos]"));
        } else {
            const QStringList columnas = CdsTmp->FieldNames();
            for (int i = 0; i < columnas.size(); ++i)
                CdsTmp->FieldByName(columnas.at(i)).SetDisplayLabel(gSlTitulos.at(i));
        }
    }
    // One pixel wider and back again: the size ends as it was, but the grid goes through a size
    // change after the columns are set.
    ui_->DBGrid1->resize(ui_->DBGrid1->width() + 1, ui_->DBGrid1->height());
    ui_->DBGrid1->resize(ui_->DBGrid1->width() - 1, ui_->DBGrid1->height());
}

// Returns nullptr while the query is closed or when the chosen code is not one of its fields;
// callers must test for it.
Field* TCaptura::campoBusqueda() const {
    return CdsTmp->Active() ? CdsTmp->FindField(ui_->CmbCampos->CodigoActual()) : nullptr;
}

void TCaptura::edtBusquedaKeyPress() {
    gStBusquedaAnterior = ui_->edtBusqueda->text();
}

void TCaptura::edtBusquedaChange() {
    const QString texto = ui_->edtBusqueda->text();
    Field* columna = campoBusqueda();
    if (texto.isEmpty() || !columna)
        return;
    // Text that does not fit the column is undone: with 12 in the box of a number column, typing x
    // brings 12 back. The current row does not move.
    if (!convierteAlTipo(texto, *columna)) {
        const QSignalBlocker quieto(ui_->edtBusqueda);
        ui_->edtBusqueda->setText(gStBusquedaAnterior);
        ui_->edtValor->clear();
        return;
    }
    // The first row, in the grid's order, whose value in the column starts with the text.
    for (int fila = 0; fila < CdsTmp->RecordCount(); ++fila) {
        // The value is compared as the field displays it, trimmed and without regard to case, so
        // "ana" finds "Ana María". When no row matches, the current one stays.
        if (columna->textOf(CdsTmp->valueAt(fila, *columna))
                .trimmed()
                .startsWith(texto, Qt::CaseInsensitive)) {
            // Rows are counted from 0 in the loop but from 1 in SetRecNo.
            CdsTmp->SetRecNo(fila + 1);
            return;
        }
    }
}

void TCaptura::SpeedButton1Click() {
    // The present text is saved first, so that if the new one does not fit the column,
    // edtBusquedaChange puts this one back.
    gStBusquedaAnterior = ui_->edtBusqueda->text();
    ui_->edtBusqueda->setText(ui_->edtValor->text());
    // Called directly because setText does not emit textEdited, the signal that starts a search
    // while typing.
    edtBusquedaChange();
}

void TCaptura::CmbCamposClick() {
    ui_->edtBusqueda->clear();
    ui_->edtValor->clear();
}

bool TCaptura::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui_->edtBusqueda && event->type() == QEvent::KeyPress)
        edtBusquedaKeyPress();
    // The key is only observed; it goes on to the line edit as usual.
    return QDialog::eventFilter(watched, event);
}

void TCaptura::ajustarColumnas() {
    // Codes as narrow as they are, names as wide as their longest value, the last one filling
    // what is left.
    ui_->DBGrid1->resizeColumnsToContents();
    ui_->DBGrid1->horizontalHeader()->setStretchLastSection(true);
}

// Line i of the variables names a column of the query, and line i of the destinations the field
// that receives it. Without a destination data set only FValores is filled.
void TCaptura::BitBtnAceptarClick() {
    for (int i = 0; i < FVariables.size(); ++i) {
        FVariables[i] = FVariables.at(i).trimmed().toUpper();
        const QString variable = FVariables.at(i);
        if (variable.isEmpty()) {
            showMessage(QStringLiteral("[Error en VARIABLES][Linea (%1) vacia ]").arg(i + 1));
            return;
        }
        Field* columna = CdsTmp->FindField(variable);
        // With a destination the column must exist, and this is what makes the use of columna
        // below valid. Without one, a missing column gives an empty string, so FValores stays in
        // step with the variables.
        if (FDataSet && !columna) {
            showMessage(QStringLiteral("[Error en VARIABLES][no existe variable <") + variable +
                        QStringLiteral("> en Query ]"));
            return;
        }
        FValores << (columna ? columna->AsString() : QString());
        if (!FDataSet)
            continue;
        if (i >= FDestino.size() || FDestino.at(i).trimmed().isEmpty()) {
            showMessage(QStringLiteral("[Error en DESTINO][Linea (%1) vacia ]").arg(i + 1));
            return;
        }
        FDestino[i] = FDestino.at(i).trimmed().toUpper();
        auto editando = [this] {
            return FDataSet->State() == DataSetState::Edit ||
                   FDataSet->State() == DataSetState::Insert;
        };
        if (!editando()) {
            if (!FDataSet->IsEmpty() && gStAutoEditar == u"S")
                FDataSet->Edit();
            else if (FDataSet->IsEmpty() && gStAutoInsertar == u"S")
                FDataSet->Insert();
        }
        // The state is tested again because the switches may forbid editing. The value is already
        // in FValores by then, so the caller still receives it.
        if (!editando())
            continue;
        if (gCampoCaptura) {
            // The lookup value comes from the same row of the query, not from the destination. An
            // empty LookUpField clears it, so no value from an earlier choice remains.
            const QString lookUp = gCampoCaptura->LookUpField.trimmed();
            if (lookUp.isEmpty())
                gCampoCaptura->LookUpValue.clear();
            else if (Field* campo = CdsTmp->FindField(lookUp))
                gCampoCaptura->LookUpValue = campo->AsString();
            else
                messageBox(QStringLiteral(" Error de parametrización de componente [") +
                               gCampoCaptura->objectName() +
                               QStringLiteral("] campo LookUpField [") +
                               gCampoCaptura->LookUpField +
                               QStringLiteral("] no encontrado en query de consulta "),
                           windowTitle(), MessageIcon::Error);
        }
        // The raised tag tells the destination's own handlers that a lookup writes the value.
        Field& destino = FDataSet->FieldByName(FDestino.at(i));
        const int tag = destino.Tag();
        destino.SetTag(tag + 1000);
        // The tag is restored on both paths: 3 becomes 1003 during the write and 3 again
        // afterwards, even if the write throws. Otherwise the field would go on looking as if a
        // lookup were writing it.
        try {
            destino.SetAsString(columna->AsString());
        } catch (...) {
            destino.SetTag(tag);
            throw;
        }
        destino.SetTag(tag);
    }
}

void TCaptura::DBGrid1DblClick() {
    // A double-click with no row to take is ignored and the dialog stays open.
    if (!CdsTmp->Active() || CdsTmp->IsEmpty())
        return;
    BitBtnAceptarClick();
    reject();
    // Setting the flag after reject() is in time, since exec() returns only once this handler has
    // finished.
    gBoDobleClick = true;
}

}  // namespace quenda
