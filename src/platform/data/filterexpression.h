#pragma once
// FilterExpression: the filter language of the data sets, compiled once and evaluated per row.
//
//   condition  := or
//   or         := and { OR and }          and := not { AND not }      not := NOT not | comparison
//   comparison := operand [ (= | <> | != | < | <= | > | >=) operand | IS [NOT] NULL ]
//   operand    := field | 'text' | number | TRUE | FALSE | NULL | UPPER(operand)
//                 | LOWER(operand) | ( condition )
//   field      := a name (letters, digits, "_") | [any name] | "any name"
//
// Keywords and field names are matched without regard to case; quotes inside a text are doubled.
// A text or number compared with a field is first read as the field's type (dates as the short
// date format or ISO reads them). Texts compare exactly unless the option says otherwise; a text
// literal ending in "*" matches the beginning (unless partial comparison is switched off); the
// trailing blanks of fixed-width text do not count. A null compares as unknown: the row is not
// kept, except with IS NULL (and "= NULL", "<> NULL", read as IS NULL and IS NOT NULL).
// A compiled expression is immutable and may be shared; evaluating it is thread-safe.

#include <QFlags>
#include <QString>
#include <QStringView>

#include <functional>
#include <memory>
#include <optional>

#include "platform/data/datapacket.h"

namespace quenda {

enum class FilterOption { CaseInsensitive = 0x1, NoPartialCompare = 0x2 };
Q_DECLARE_FLAGS(FilterOptions, FilterOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(FilterOptions)

class FilterExpression {
public:
    struct Column {
        int column = -1;  // index in the row
        FieldType type = FieldType::String;
    };
    using Resolver = std::function<std::optional<Column>(QStringView fieldName)>;

    FilterExpression() = default;  // keeps every row

    // Throws Exception naming the expression and the fault: an unknown field, a malformed
    // expression (with the position), a literal that does not read as its field's type.
    static FilterExpression compile(const QString& text, const Resolver& resolve,
                                    FilterOptions options = {});

    bool isEmpty() const { return !root_; }
    bool matches(const PacketRow& row) const;

    struct Node;

private:
    std::shared_ptr<const Node> root_;
    bool caseInsensitive_ = false;
};

}  // namespace quenda
