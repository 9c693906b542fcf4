#pragma once
// TQSDBQbe: the maker's query-by-example button on a data set. Pressing it offers the data set's
// fields (less ExcluirCampos) in the criteria dialog; the conditions the user enters are put at
// the "--QBEWHERE--" line of the data set's command text (led by " AND " when Tag is 1, the mark
// of a query that has a WHERE clause already, else by " WHERE "), every typed value as a bound
// parameter, and the query runs again. OnSetupParametros runs before every run, so the owner can
// set the query's own parameters. Kquery runs the query with a condition of the program's own.
//
// Options: MayusculasSQL compares texts in upper case; Filtro applies the conditions as the data
// set's filter (values as quoted literals) instead of running the query; with Refrescar off, the
// same conditions accepted again leave an open data set as it is. FormatoFecha is the date format
// typed dates are read in.
//
// The data set is not owned. Threading: user-interface thread only.

#include <QPointer>
#include <QStringList>
#include <QToolButton>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "host/package/qbecondition.h"
#include "platform/data/clientdataset.h"

namespace quenda {

class TQSDBQbe : public QToolButton {
    Q_OBJECT

public:
    // Asks the user for the conditions; nullopt when cancelled. The default is the criteria
    // dialog; tests and other front ends may put their own.
    using EditorCriterios = std::function<std::optional<QList<QbeCriterio>>(
        const QList<QbeCampo>& campos, const QList<QbeCriterio>& anteriores, QWidget* parent)>;

    explicit TQSDBQbe(QWidget* parent = nullptr);

    quenda::DataSet* DataSet() const { return dataSet_; }
    // Takes the data set and its current command text as the text the conditions go into.
    void SetDataset(quenda::DataSet* dataSet);
    // Takes the data set's command text anew and forgets the user's conditions.
    void Inicializar();
    // Runs the query with `condicion` at the marker (or at the end): the program's own text,
    // such as " AND 1=0". Throws when the data set cannot run a query or the server fails.
    void Kquery(const QString& condicion);
    // What a press does: criteria dialog, then the run. Errors go on to the caller.
    void Ejecutar();

    std::function<void(TQSDBQbe& sender)> OnSetupParametros;
    QStringList ExcluirCampos;
    QString FormatoFecha = QStringLiteral("dd/MM/yyyy");
    bool MayusculasSQL = false;
    bool Filtro = false;
    bool Refrescar = true;

    int Tag() const { return tag_; }
    void SetTag(int tag) { tag_ = tag; }

    const QList<QbeCriterio>& Criterios() const { return criterios_; }
    // The fields the criteria dialog offers (the data set must be open).
    QList<QbeCampo> CamposCriterios() const;
    // The command text of the last run.
    const QString& UltimoTexto() const { return lastText_; }

    void SetEditorCriterios(EditorCriterios editor) { editor_ = std::move(editor); }
    static std::optional<QList<QbeCriterio>> dialogoCriterios(const QList<QbeCampo>& campos,
                                                              const QList<QbeCriterio>& anteriores,
                                                              const QString& formatoFecha,
                                                              QWidget* parent);

signals:
    void Ejecutado();  // the query ran (or the filter changed) with the user's conditions

private:
    ClientDataSet& query() const;
    void runQuery(const QString& condicion,
                  const std::vector<std::pair<QString, Variant>>& parametros);

    QPointer<quenda::DataSet> dataSet_;
    QString baseText_;
    QString lastText_;
    QList<QbeCriterio> criterios_;
    bool userRun_ = false;  // the last run carried the user's conditions
    int tag_ = 0;
    EditorCriterios editor_;
};

}  // namespace quenda
