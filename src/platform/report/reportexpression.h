#pragma once
// The expressions of report texts. A text is literal except for expressions in square brackets:
//   [Source."FIELD"] or [Source.FIELD]  the current record's field of a data source
//   [PAGE#]                             the page number, from 1
//   [DATE], [TIME]                      the moment the report was prepared (short date, long time)
//   [LINE] or [LINE#]                   the row number within the running master data band
//   [Name]                              a report variable, answered by the value handler
// Keywords in any case. A "[" without its "]" is text. Values are put in as they are: a value is
// never read as an expression again. Pure functions, safe on any thread.

#include <QString>

#include <functional>

namespace quenda {

struct ReportExpression {
    enum class Kind { Field, Variable, PageNumber, Date, Time, Line };
    Kind kind = Kind::Variable;
    QString source;  // Field only
    QString name;    // the field or variable name as written

    static ReportExpression parse(const QString& text);
    friend bool operator==(const ReportExpression&, const ReportExpression&) = default;
};

// Replaces every expression of `text` by what `resolve` gives for it.
QString expandTemplate(const QString& text,
                       const std::function<QString(const ReportExpression&)>& resolve);

}  // namespace quenda
