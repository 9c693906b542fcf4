#pragma once
// The conditions of a query by example: what the user asked for (a field, an operator, a typed
// value) and how it becomes SQL. Every typed value becomes a bound parameter (":QBE_1", …) of the
// type of its field, never text pasted into the statement; field names must be plain names of the
// data set's fields. For a data set filter instead of a query, the values become literals of the
// filter language, quoted with their quotes doubled. Pure functions; any thread.

#include <QList>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

#include "platform/data/datapacket.h"
#include "platform/variant/variant.h"

namespace quenda {

// The line of a command text where the user's conditions go.
inline const QString kQbeMarker = QStringLiteral("--QBEWHERE--");

enum class QbeOperador {
    Igual,
    Distinto,
    Mayor,
    MayorIgual,
    Menor,
    MenorIgual,
    Contiene,    // texts: the value anywhere
    EmpiezaPor,  // texts: the value at the beginning
    EsNulo,      // no value typed
    NoEsNulo,
};

struct QbeCampo {
    QString nombre;  // the field's name
    QString titulo;  // what the user sees
    FieldType tipo = FieldType::String;
};

struct QbeCriterio {
    QString campo;
    QbeOperador operador = QbeOperador::Igual;
    QString valor;  // as typed
};

struct QbeCondicion {
    QString texto;  // "" or " WHERE …" / " AND …"
    std::vector<std::pair<QString, Variant>> parametros;
};

// The operator's text for the user ("=", "Contiene", …), and the operators a field type offers.
QString textoOperador(QbeOperador operador);
QList<QbeOperador> operadoresPara(FieldType tipo);
bool necesitaValor(QbeOperador operador);
// "NOM_EMPL Contiene O'Brien": a criterion as the criteria list shows it.
QString describirCriterio(const QbeCampo& campo, const QbeCriterio& criterio);

// The typed text read as the field's type: numbers in the format settings' decimal separator,
// dates in `formatoFecha` (the class library's date letters: "dd/MM/yyyy"), Booleans as
// Sí/No/True/False/1/0. Throws Exception "El valor "…" no es válido para el campo …".
Variant leerValorQbe(const QbeCampo& campo, const QString& texto, const QString& formatoFecha);

// The SQL condition of the criteria, joined with AND: led by " AND " when the statement has a
// WHERE clause already (`tieneWhere`), else by " WHERE ". With `mayusculas`, texts compare in
// upper case on both sides. Throws Exception for an unknown field, a field name that is not a
// plain name, an operator the field type does not offer, or a value that does not read.
QbeCondicion construirCondicionQbe(const QList<QbeCampo>& campos,
                                   const QList<QbeCriterio>& criterios, bool tieneWhere,
                                   bool mayusculas, const QString& formatoFecha);

// The same criteria as a filter expression of the data sets ("" for none).
QString construirFiltroQbe(const QList<QbeCampo>& campos, const QList<QbeCriterio>& criterios,
                           bool mayusculas, const QString& formatoFecha);

// The command text with the condition at the marker line (replacing it), or at the end when the
// text has no marker.
QString insertarCondicionQbe(const QString& textoBase, const QString& condicion);

}  // namespace quenda
