#pragma once
// ReportDataSource: what a report reads its rows and fields from. A master data band walks its
// source from first() to eof(); an expression such as [QryGnEmpre."NOM_EMPR"] reads the current
// record of a source wherever it stands. The report never owns a source. Threading: the report
// calls a source only from the thread that prepares it.

#include <QString>

#include <optional>

#include "platform/variant/variant.h"

namespace quenda {

class ReportDataSource {
public:
    virtual ~ReportDataSource() = default;

    virtual void first() = 0;
    virtual void next() = 0;
    virtual bool eof() const = 0;
    // The current record's value of `field`, the name matched without regard to case;
    // std::nullopt when the source has no such field.
    virtual std::optional<Variant> value(const QString& field) const = 0;
};

}  // namespace quenda
