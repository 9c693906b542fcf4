// The data sets' filter language: any text compiles or is refused with an error, and what
// compiles evaluates on rows of every kind of value, nulls included.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>

#include "fuzzsupport.h"
#include "platform/data/filterexpression.h"

using namespace quenda;

namespace {

struct Column {
    const char16_t* name;
    FieldType type;
};
// A column's position here is the index the resolver hands to the compiled filter, so the cells of
// sampleRows must keep this order: VALOR is index 4 and its cell is the fifth of each row.
const Column kColumns[] = {
    {u"NOMBRE", FieldType::String},   {u"FIJO", FieldType::FixedChar},
    {u"CODIGO", FieldType::Integer},  {u"GRANDE", FieldType::LargeInt},
    {u"VALOR", FieldType::Float},     {u"IMPORTE", FieldType::BCD},
    {u"FECHA", FieldType::DateTime},  {u"ACTIVO", FieldType::Boolean},
    {u"NOTAS", FieldType::Memo},
};

// One row of ordinary values, one of empty texts, zeros and other edge values, and one all null.
// 9007199254740993 is 2^53 + 1, the first positive integer a double cannot hold.
std::vector<PacketRow> sampleRows() {
    return {
        {Variant("Ana"), Variant("AB  "), Variant(7), Variant(9007199254740993LL), Variant(2.5),
         Variant(Currency{123456}), Variant::fromDate(46000.5), Variant(true), Variant("x")},
        {Variant(""), Variant(""), Variant(-1), Variant(0LL), Variant(-0.0), Variant(Currency{0}),
         Variant::fromDate(0), Variant(false), Variant("")},
        PacketRow(std::size(kColumns), Variant::null()),
    };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    FilterOptions options;
    // ConsumeBool takes its byte from the end of the input, so the filter text stays a plain
    // prefix of it.
    if (input.ConsumeBool())
        options |= FilterOption::CaseInsensitive;
    if (input.ConsumeBool())
        options |= FilterOption::NoPartialCompare;
    const std::string bytes = input.ConsumeRemainingBytesAsString();
    const QString text = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    const auto resolve = [](QStringView name) -> std::optional<FilterExpression::Column> {
        for (int i = 0; i < int(std::size(kColumns)); ++i)
            if (name.compare(QStringView(kColumns[i].name), Qt::CaseInsensitive) == 0)
                return FilterExpression::Column{i, kColumns[i].type};
        return std::nullopt;
    };
    FilterExpression expression;
    // Only compiling may throw: an exception from matches() below is not caught and stops the
    // fuzzer.
    try {
        expression = FilterExpression::compile(text, resolve, options);
    } catch (const Exception&) {
        return 0;
    }
    // Built on the first input that compiles and reused by later ones.
    static const std::vector<PacketRow> rows = sampleRows();
    for (const PacketRow& row : rows)
        expression.matches(row);
    return 0;
}
