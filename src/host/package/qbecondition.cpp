/*
 * Turns typed criteria into either a parameterised SQL condition or a filter expression. Both
 * builders take each criterion through the same steps: findField() resolves the name,
 * checkUsable() vets the name and operator, and leerValorQbe() converts the typed text when the
 * operator needs a value. They part only in the output, which is bound parameters for SQL and
 * literals for the filter. An exception from one criterion abandons the whole result, so a caller
 * never receives a partial condition. insertarCondicionQbe() then places the SQL text in the
 * command. The code keeps no changing state between calls.
 */
#include "host/package/qbecondition.h"

#include <QRegularExpression>

#include <cstdint>

#include "platform/core/errors.h"
#include "platform/format/formatsettings.h"
#include "platform/format/textformat.h"

namespace quenda {

namespace {

bool isDateType(FieldType type) {
    return type == FieldType::Date || type == FieldType::Time || type == FieldType::DateTime;
}

// The builders write field names straight into the statement, where a parameter cannot stand in
// for them. NOM_EMPL passes; "NOM EMPL" and "2NOM" do not.
bool isPlainName(const QString& name) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return plain.match(name).hasMatch();
}

// Matches without regard to case and trims the criterion's name, so " nom_empl" finds NOM_EMPL.
// The builders then write the field's own spelling, not the criterion's. The result refers into
// `campos`, which must outlive its use; with duplicate names the first one wins.
const QbeCampo& findField(const QList<QbeCampo>& campos, const QString& nombre) {
    for (const QbeCampo& campo : campos)
        if (campo.nombre.compare(nombre.trimmed(), Qt::CaseInsensitive) == 0)
            return campo;
    throw Exception(QStringLiteral("El campo \"%1\" no está en la consulta.").arg(nombre));
}

// Marked noreturn because leerValorQbe() relies on it: its last path ends in this call without a
// return value.
[[noreturn]] void invalidValue(const QbeCampo& campo, const QString& texto) {
    throw Exception(QStringLiteral("El valor \"%1\" no es válido para el campo %2.")
                        .arg(texto, campo.titulo.isEmpty() ? campo.nombre : campo.titulo));
}

// Runs before the value is read, so an unsuitable operator is reported even when the value is
// wrong as well. Going through operadoresPara() keeps this check in step with the operators the
// dialog offers.
void checkUsable(const QbeCampo& campo, QbeOperador operador) {
    if (!isPlainName(campo.nombre))
        throw Exception(
            QStringLiteral("El campo \"%1\" no se puede usar en una consulta.").arg(campo.nombre));
    if (!operadoresPara(campo.tipo).contains(operador))
        throw Exception(QStringLiteral("El operador \"%1\" no se puede usar con el campo %2.")
                            .arg(textoOperador(operador), campo.titulo));
}

// "%" and "_" typed by the user are plain characters, not wildcards.
QString escapeLike(const QString& text) {
    QString escaped;
    escaped.reserve(text.size());
    for (QChar c : text) {
        // The backslash has to be escaped too, since it is the escape character named in the
        // ESCAPE clause. "50%_a" becomes "50\%\_a".
        if (c == u'\\' || c == u'%' || c == u'_')
            escaped += u'\\';
        escaped += c;
    }
    return escaped;
}

// Both text operators share LIKE; what tells them apart is where construirCondicionQbe() puts the
// "%" in the value. The switch has no default, so compilers that check enum switches can point out
// a newly added operator.
QString sqlOperator(QbeOperador operador) {
    switch (operador) {
        case QbeOperador::Igual:
            return QStringLiteral("=");
        case QbeOperador::Distinto:
            return QStringLiteral("<>");
        case QbeOperador::Mayor:
            return QStringLiteral(">");
        case QbeOperador::MayorIgual:
            return QStringLiteral(">=");
        case QbeOperador::Menor:
            return QStringLiteral("<");
        case QbeOperador::MenorIgual:
            return QStringLiteral("<=");
        case QbeOperador::Contiene:
        case QbeOperador::EmpiezaPor:
            return QStringLiteral("LIKE");
        case QbeOperador::EsNulo:
            return QStringLiteral("IS NULL");
        case QbeOperador::NoEsNulo:
            return QStringLiteral("IS NOT NULL");
    }
    return {};
}

// Doubling the quotes keeps a quote in the value from ending the literal: O'Brien becomes
// 'O''Brien'.
QString quotedFilterText(const QString& text) {
    QString quoted = text;
    quoted.replace(u'\'', QStringLiteral("''"));
    return u'\'' + quoted + u'\'';
}

}  // namespace

QString textoOperador(QbeOperador operador) {
    switch (operador) {
        case QbeOperador::Contiene:
            return QStringLiteral("Contiene");
        case QbeOperador::EmpiezaPor:
            return QStringLiteral("Empieza por");
        case QbeOperador::EsNulo:
            return QStringLiteral("Está vacío");
        case QbeOperador::NoEsNulo:
            return QStringLiteral("No está vacío");
        default:
            return sqlOperator(operador);
    }
}

// The order matters to the user, because the dialog fills its operator list from it and the first
// entry starts out selected. Blobs can only be tested for null, and Booleans get no ordering
// comparisons.
QList<QbeOperador> operadoresPara(FieldType tipo) {
    if (tipo == FieldType::Blob)
        return {QbeOperador::EsNulo, QbeOperador::NoEsNulo};
    QList<QbeOperador> ops{QbeOperador::Igual, QbeOperador::Distinto};
    if (tipo != FieldType::Boolean)
        ops += {QbeOperador::Mayor, QbeOperador::MayorIgual, QbeOperador::Menor,
                QbeOperador::MenorIgual};
    if (isTextType(tipo))
        ops += {QbeOperador::Contiene, QbeOperador::EmpiezaPor};
    ops += {QbeOperador::EsNulo, QbeOperador::NoEsNulo};
    return ops;
}

bool necesitaValor(QbeOperador operador) {
    return operador != QbeOperador::EsNulo && operador != QbeOperador::NoEsNulo;
}

QString describirCriterio(const QbeCampo& campo, const QbeCriterio& criterio) {
    QString text = (campo.titulo.isEmpty() ? campo.nombre : campo.titulo) + u' ' +
                   textoOperador(criterio.operador);
    if (necesitaValor(criterio.operador))
        text += u' ' + criterio.valor;
    return text;
}

Variant leerValorQbe(const QbeCampo& campo, const QString& texto, const QString& formatoFecha) {
    const QString trimmed = texto.trimmed();
    // Text is returned untrimmed, so leading and trailing spaces take part in the comparison, and
    // an empty text is a valid value. The other types are read from the trimmed text and refuse an
    // empty one.
    if (isTextType(campo.tipo))
        return Variant(texto);
    if (trimmed.isEmpty())
        invalidValue(campo, texto);
    if (isNumericType(campo.tipo)) {
        double number = 0;
        if (!tryStrToFloat(trimmed, number))
            invalidValue(campo, texto);
        switch (campo.tipo) {
            case FieldType::Float:
                return Variant(number);
            case FieldType::Currency:
            case FieldType::BCD:
                return Variant(Currency::fromDouble(number));
            default: {
                // Integers are read again from the text rather than converted from the double:
                // "2.5" passes the test above but is refused here, and large 64-bit values keep
                // digits that a double would lose.
                qint64 whole = 0;
                if (!tryStrToInt64(trimmed, whole))
                    invalidValue(campo, texto);
                if (campo.tipo == FieldType::LargeInt)
                    return Variant(static_cast<long long>(whole));
                // The range of the field's own type: a SmallInt holds 16 bits, a Word 16
                // bits unsigned.
                qint64 lowest = INT32_MIN, highest = INT32_MAX;
                if (campo.tipo == FieldType::SmallInt) {
                    lowest = INT16_MIN;
                    highest = INT16_MAX;
                } else if (campo.tipo == FieldType::Word) {
                    lowest = 0;
                    highest = UINT16_MAX;
                }
                // Refusing beats letting the value wrap in a narrower type: 40000 is refused for a
                // SmallInt (up to 32767) but accepted for a Word (up to 65535).
                if (whole < lowest || whole > highest)
                    invalidValue(campo, texto);
                return Variant(int(whole));
            }
        }
    }
    if (isDateType(campo.tipo)) {
        // Works on a copy, so the date format given here does not leak into the global settings.
        FormatSettings settings = FormatSettings::global();
        if (!formatoFecha.trimmed().isEmpty()) {
            settings.shortDateFormat = formatoFecha.trimmed();
            // The separator must agree with the format: "dd-MM-yyyy" sets "-", its first character
            // that is not a letter. A format of letters alone keeps the global separator, and an
            // empty format keeps the global date format too.
            for (QChar c : settings.shortDateFormat)
                if (!c.isLetter()) {
                    settings.dateSeparator = c;
                    break;
                }
        }
        TDateTime value = 0;
        if (!tryStrToDateTime(trimmed, value, settings))
            invalidValue(campo, texto);
        return Variant::fromDate(value);
    }
    if (campo.tipo == FieldType::Boolean) {
        // Upper-casing makes the comparison ignore case, so "sí" and "Sí" both match. Unrecognised
        // words fall through to the error at the end, as do field types that no branch handles.
        const QString upper = trimmed.toUpper();
        if (upper == QStringLiteral("SÍ") || upper == QStringLiteral("SI") ||
            upper == QStringLiteral("S") || upper == QStringLiteral("TRUE") ||
            upper == QStringLiteral("1"))
            return Variant(true);
        if (upper == QStringLiteral("NO") || upper == QStringLiteral("N") ||
            upper == QStringLiteral("FALSE") || upper == QStringLiteral("0"))
            return Variant(false);
    }
    invalidValue(campo, texto);
}

// With `mayusculas`, a NOM_EMPL criterion "Contiene O'Brien" gives " WHERE UPPER(NOM_EMPL) LIKE
// :QBE_1 ESCAPE '\'" and the parameter "%O'BRIEN%". No criteria give an empty text and no
// parameters, whatever `tieneWhere` says.
QbeCondicion construirCondicionQbe(const QList<QbeCampo>& campos,
                                   const QList<QbeCriterio>& criterios, bool tieneWhere,
                                   bool mayusculas, const QString& formatoFecha) {
    QbeCondicion result;
    QStringList parts;
    for (const QbeCriterio& criterio : criterios) {
        const QbeCampo& campo = findField(campos, criterio.campo);
        checkUsable(campo, criterio.operador);
        if (!necesitaValor(criterio.operador)) {
            parts.append(campo.nombre + u' ' + sqlOperator(criterio.operador));
            continue;
        }
        Variant value = leerValorQbe(campo, criterio.valor, formatoFecha);
        const bool text = isTextType(campo.tipo);
        const bool upper = text && mayusculas;
        if (upper)
            value = Variant(value.toString().toUpper());
        // The wildcards are added after escaping; the other way round they would be escaped too
        // and match only literal percent signs.
        if (criterio.operador == QbeOperador::Contiene)
            value = Variant(u'%' + escapeLike(value.toString()) + u'%');
        else if (criterio.operador == QbeOperador::EmpiezaPor)
            value = Variant(escapeLike(value.toString()) + u'%');

        // Numbered by the parameters so far, not by the criteria: a null test between two valued
        // criteria takes no number, and they stay QBE_1 and QBE_2.
        const QString name = QStringLiteral("QBE_%1").arg(result.parametros.size() + 1);
        const QString column = upper ? QStringLiteral("UPPER(%1)").arg(campo.nombre) : campo.nombre;
        QString part = column + u' ' + sqlOperator(criterio.operador) + QStringLiteral(" :") + name;
        if (criterio.operador == QbeOperador::Contiene ||
            criterio.operador == QbeOperador::EmpiezaPor)
            part += QStringLiteral(" ESCAPE '\\'");
        parts.append(part);
        result.parametros.emplace_back(name, value);
    }
    if (!parts.isEmpty())
        result.texto = (tieneWhere ? QStringLiteral(" AND ") : QStringLiteral(" WHERE ")) +
                       parts.join(QStringLiteral(" AND "));
    return result;
}

QString construirFiltroQbe(const QList<QbeCampo>& campos, const QList<QbeCriterio>& criterios,
                           bool mayusculas, const QString& formatoFecha) {
    QStringList parts;
    for (const QbeCriterio& criterio : criterios) {
        const QbeCampo& campo = findField(campos, criterio.campo);
        checkUsable(campo, criterio.operador);
        // Checked here because operadoresPara() does offer this operator for texts, so
        // checkUsable() lets it through.
        if (criterio.operador == QbeOperador::Contiene)
            throw Exception(
                QStringLiteral("El operador \"Contiene\" no se puede usar en un filtro."));
        const QString column = u'[' + campo.nombre + u']';
        if (!necesitaValor(criterio.operador)) {
            parts.append(column + u' ' + sqlOperator(criterio.operador));
            continue;
        }
        const Variant value = leerValorQbe(campo, criterio.valor, formatoFecha);
        QString literal;
        if (isTextType(campo.tipo)) {
            QString text = mayusculas ? value.toString().toUpper() : value.toString();
            // "Begins with" is written as equality with a trailing asterisk, which is why the
            // operator becomes "=" further down: "Gar" gives = 'Gar*'.
            if (criterio.operador == QbeOperador::EmpiezaPor)
                text += u'*';
            literal = quotedFilterText(text);
        } else if (isDateType(campo.tipo)) {
            // A fixed year-first layout, independent of the format the user typed in; "nn" stands
            // for minutes. A date without a time gets 00:00:00, and fractions of a second are
            // dropped.
            literal = quotedFilterText(
                formatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), value.toDate()));
        } else if (campo.tipo == FieldType::Boolean) {
            literal = value.toBool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
        } else {
            // Numbers in the filter language's own form: "." as the decimal point.
            FormatSettings plain = FormatSettings::global();
            plain.decimalSeparator = u'.';
            literal = floatToStr(value.toDouble(), plain);
        }
        const bool upper = mayusculas && isTextType(campo.tipo);
        const QString op = criterio.operador == QbeOperador::EmpiezaPor
                               ? QStringLiteral("=")
                               : sqlOperator(criterio.operador);
        parts.append((upper ? QStringLiteral("UPPER(%1)").arg(column) : column) + u' ' + op + u' ' +
                     literal);
    }
    return parts.join(QStringLiteral(" AND "));
}

QString insertarCondicionQbe(const QString& textoBase, const QString& condicion) {
    QStringList lines = textoBase.split(u'\n');
    for (QString& line : lines) {
        QString bare = line;
        if (bare.endsWith(u'\r'))
            bare.chop(1);
        // Only the first marker is replaced, ignoring case and surrounding blanks. The whole line
        // goes, so an empty condition leaves an empty line where the marker stood.
        if (bare.trimmed().compare(kQbeMarker, Qt::CaseInsensitive) == 0) {
            line = condicion;
            return lines.join(u'\n');
        }
    }
    if (condicion.isEmpty())
        return textoBase;
    return textoBase + u'\n' + condicion;
}

}  // namespace quenda
