/*
 * Runs a data set's query, or sets its filter, from conditions the user enters by example. A press
 * goes through Ejecutar: it collects the fields, asks the editor for conditions, turns them into
 * SQL with parameters or into a filter, and keeps them for the next press. Kquery and Ejecutar
 * both run queries through runQuery, which builds from baseText_ so that the conditions of
 * successive runs don't pile up. lastText_ tells the control's own text from one the owner has set
 * meanwhile.
 */
#include "host/package/tqsdbqbe.h"

#include "host/package/errordisplay.h"
#include "host/package/qbecriteriadialog.h"
#include "platform/core/errors.h"

namespace quenda {

namespace {

// The order counts too: the same conditions listed in another order are taken as a change.
bool sameCriteria(const QList<QbeCriterio>& a, const QList<QbeCriterio>& b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].campo != b[i].campo || a[i].operador != b[i].operador || a[i].valor != b[i].valor)
            return false;
    return true;
}

}  // namespace

TQSDBQbe::TQSDBQbe(QWidget* parent) : QToolButton(parent) {
    setText(QStringLiteral("Consulta"));
    setToolTip(QStringLiteral("Consulta por ejemplo"));
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    connect(this, &QToolButton::clicked, this, guarded([this] { Ejecutar(); }));
}

void TQSDBQbe::SetDataset(quenda::DataSet* dataSet) {
    dataSet_ = dataSet;
    Inicializar();
}

void TQSDBQbe::Inicializar() {
    criterios_.clear();
    userRun_ = false;
    const auto* cds = qobject_cast<const ClientDataSet*>(dataSet_.data());
    // Another kind of data set has no command text to build on; it can still be filtered, as
    // Filtro mode never calls query().
    baseText_ = cds ? cds->CommandText() : QString();
    lastText_.clear();
}

ClientDataSet& TQSDBQbe::query() const {
    auto* cds = qobject_cast<ClientDataSet*>(dataSet_.data());
    if (!cds)
        throw Exception(QStringLiteral("La consulta por ejemplo [%1] no tiene una consulta asignada.")
                            .arg(objectName()));
    return *cds;
}

void TQSDBQbe::Kquery(const QString& condicion) {
    // Cleared so that the user's next acceptance runs the query even when the conditions are the
    // same as before.
    userRun_ = false;
    runQuery(condicion, {});
}

void TQSDBQbe::runQuery(const QString& condicion,
                        const std::vector<std::pair<QString, Variant>>& parametros) {
    ClientDataSet& cds = query();
    // A command text changed by the owner since the last run is the new text to build on.
    if (cds.CommandText() != lastText_)
        baseText_ = cds.CommandText();
    const QString text = insertarCondicionQbe(baseText_, condicion);
    cds.Close();
    cds.SetCommandText(text);
    // The parameters come from the new text, so their values can be set only after this step.
    cds.Params().ParseSQL(text, true);
    for (const auto& [name, value] : parametros) cds.ParamByName(name).SetValue(value);
    // Noted before Open(), so that after a failed run the next one still starts from baseText_ and
    // not from the text with the condition in it.
    lastText_ = text;
    if (OnSetupParametros)
        OnSetupParametros(*this);
    cds.Open();
}

QList<QbeCampo> TQSDBQbe::CamposCriterios() const {
    QList<QbeCampo> campos;
    if (!dataSet_ || !dataSet_->Active())
        return campos;
    QStringList excluded;
    for (const QString& name : ExcluirCampos) excluded.append(name.trimmed().toUpper());
    for (const Field* field : dataSet_->Fields()) {
        if (field->FieldKind() != FieldKind::Data ||
            excluded.contains(field->FieldName().toUpper()))
            continue;
        campos.append({field->FieldName(), field->DisplayLabel(), field->DataType()});
    }
    return campos;
}

void TQSDBQbe::Ejecutar() {
    if (!dataSet_)
        throw Exception(QStringLiteral("La consulta por ejemplo [%1] no tiene una consulta asignada.")
                            .arg(objectName()));
    if (!dataSet_->Active() && !Filtro)
        // The fields come from the query itself: it runs once without rows.
        Kquery(tag_ == 1 ? QStringLiteral(" AND 1=0") : QStringLiteral(" WHERE 1=0"));
    const QList<QbeCampo> campos = CamposCriterios();
    std::optional<QList<QbeCriterio>> criterios =
        editor_ ? editor_(campos, criterios_, this)
                : dialogoCriterios(campos, criterios_, FormatoFecha, window());
    if (!criterios)
        return;

    if (Filtro) {
        const QString filter = construirFiltroQbe(campos, *criterios, MayusculasSQL, FormatoFecha);
        dataSet_->SetFilter(filter);
        // An empty filter text turns filtering off.
        dataSet_->SetFiltered(!filter.isEmpty());
    } else {
        // With Refrescar off, the run is skipped just when the data set is open, its last run came
        // from the user and the conditions match.
        const bool unchanged = userRun_ && sameCriteria(*criterios, criterios_);
        if (Refrescar || !unchanged || !dataSet_->Active()) {
            const QbeCondicion condicion =
                construirCondicionQbe(campos, *criterios, tag_ == 1, MayusculasSQL, FormatoFecha);
            runQuery(condicion.texto, condicion.parametros);
            userRun_ = true;
        }
    }
    // Kept only once the run or the filter has gone through; after an exception or a cancel the
    // next dialog starts from the earlier conditions.
    criterios_ = *criterios;
    emit Ejecutado();
}

std::optional<QList<QbeCriterio>> TQSDBQbe::dialogoCriterios(const QList<QbeCampo>& campos,
                                                             const QList<QbeCriterio>& anteriores,
                                                             const QString& formatoFecha,
                                                             QWidget* parent) {
    QbeCriteriaDialog dialog(campos, formatoFecha, parent);
    dialog.SetCriterios(anteriores);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.Criterios();
}

}  // namespace quenda
