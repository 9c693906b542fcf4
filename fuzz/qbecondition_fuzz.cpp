// The query-by-example condition builder: any criteria on fields of every kind. A condition that
// builds carries each value as a bound parameter, never as text in the statement, and the same
// criteria as a data-set filter compile.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>

#include "fuzzsupport.h"
#include "host/package/qbecondition.h"
#include "platform/data/filterexpression.h"
#include "server/security/sqltext.h"

using namespace quenda;

namespace {

const QList<QbeCampo>& fixedFields() {
    // Eleven fields, each of a different type, built once; the fuzz target copies the list before
    // adding its own field.
    static const QList<QbeCampo> fields = {
        {QStringLiteral("NOM_TERC"), QStringLiteral("Nombre"), FieldType::String},
        {QStringLiteral("COD_FIJO"), QStringLiteral("Fijo"), FieldType::FixedChar},
        {QStringLiteral("COD_TERC"), QStringLiteral("Código"), FieldType::Integer},
        {QStringLiteral("NUM_PEQU"), QStringLiteral("Pequeño"), FieldType::SmallInt},
        {QStringLiteral("NUM_GRAN"), QStringLiteral("Grande"), FieldType::LargeInt},
        {QStringLiteral("VAL_REAL"), QStringLiteral("Real"), FieldType::Float},
        {QStringLiteral("VAL_MONE"), QStringLiteral("Moneda"), FieldType::Currency},
        {QStringLiteral("VAL_FIJO"), QStringLiteral("Decimal"), FieldType::BCD},
        {QStringLiteral("FEC_PROC"), QStringLiteral("Fecha"), FieldType::Date},
        {QStringLiteral("FEC_HORA"), QStringLiteral("Fecha y hora"), FieldType::DateTime},
        {QStringLiteral("IND_ACTI"), QStringLiteral("Activo"), FieldType::Boolean},
    };
    return fields;
}

// `max` limits the bytes taken, not the characters: a multibyte sequence becomes fewer characters,
// and invalid bytes become replacement characters.
QString text(FuzzedDataProvider& input, std::size_t max) {
    const std::string bytes = input.ConsumeRandomLengthString(max);
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    QList<QbeCampo> campos = fixedFields();
    // A field whose name comes from outside: the builder takes plain names only.
    campos.append({text(input, 24), QStringLiteral("Otro"), FieldType::String});
    const bool tieneWhere = input.ConsumeBool();
    const bool mayusculas = input.ConsumeBool();
    const QString formatos[] = {QStringLiteral("dd/MM/yyyy"), QStringLiteral("yyyy-mm-dd"),
                                text(input, 16)};
    // Two fixed date formats and an arbitrary one, so the dates are also built with formats that
    // make no sense.
    const QString formatoFecha = formatos[input.ConsumeIntegralInRange(0, 2)];
    QList<QbeCriterio> criterios;
    const int count = input.ConsumeIntegralInRange(0, 6);
    for (int i = 0; i < count; ++i) {
        QbeCriterio criterio;
        // The upper bound is inclusive and one past the last index: with 12 fields, 0 to 11 choose
        // a field and 12 gives the criterion a name from the input, most likely unknown to the
        // builder.
        const int field = input.ConsumeIntegralInRange<int>(0, int(campos.size()));
        criterio.campo = field < campos.size() ? campos[field].nombre : text(input, 24);
        // The range ends at NoEsNulo, so an operator with a higher value would not be tried until
        // this bound moves.
        criterio.operador = QbeOperador(input.ConsumeIntegralInRange(0, int(QbeOperador::NoEsNulo)));
        criterio.valor = text(input, 64);
        criterios.append(criterio);
    }

    QbeCondicion condicion;
    // Refusing the criteria is a valid outcome; the checks below hold only for a condition that
    // was built.
    try {
        condicion = construirCondicionQbe(campos, criterios, tieneWhere, mayusculas, formatoFecha);
    } catch (const Exception&) {
        return 0;
    }
    QStringList placeholders;
    try {
        // The server's own tokenizer reads the condition. The only string literal let through is a
        // single backslash; any other would be a value that reached the text instead of the
        // parameters.
        for (const server::SqlToken& token : server::tokenizeSql(condicion.texto)) {
            if (token.kind == server::SqlToken::Kind::Placeholder)
                placeholders.append(token.text);
            else if (token.kind == server::SqlToken::Kind::String && token.text != u"\\")
                fuzz::broken("a value written into the statement", condicion.texto);
        }
    } catch (const Exception& e) {
        // Only tokenizer errors arrive here, since fuzz::broken aborts and does not throw.
        fuzz::broken("the condition does not read as SQL", condicion.texto + " : " + e.message());
    }
    // The lists are compared with order and repeats: placeholders A, B, A need three parameters
    // named A, B, A, and B, A would not do for A, B.
    QStringList bound;
    for (const auto& [name, value] : condicion.parametros)
        bound.append(name);
    if (placeholders != bound)
        fuzz::broken("placeholders and parameters differ", condicion.texto);

    QString filtro;
    try {
        filtro = construirFiltroQbe(campos, criterios, mayusculas, formatoFecha);
    } catch (const Exception&) {
        return 0;  // "Contiene" has no filter form
    }
    // Gives the field's position in `campos` as the column index. When the name from the input
    // equals a fixed one apart from case, the earlier, fixed field wins.
    const auto resolve = [&](QStringView name) -> std::optional<FilterExpression::Column> {
        for (int i = 0; i < campos.size(); ++i)
            if (name.compare(campos[i].nombre, Qt::CaseInsensitive) == 0)
                return FilterExpression::Column{i, campos[i].tipo};
        return std::nullopt;
    };
    // The builder has already accepted these criteria, so an exception from compiling or
    // evaluating its filter is a broken invariant here, not a refusal.
    try {
        const FilterExpression expression = FilterExpression::compile(filtro, resolve);
        // The row has one null for each field, so every index that resolve can return has a cell.
        expression.matches(PacketRow(std::size_t(campos.size()), Variant::null()));
    } catch (const Exception& e) {
        fuzz::broken("the filter of valid criteria does not compile", filtro + " : " + e.message());
    }
    return 0;
}
