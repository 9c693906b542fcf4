#pragma once
// An ordered list of named values (provider parameters, named process parameters), looked up
// by name without regard to letter case or surrounding blanks. Plain value type.

#include <QList>
#include <QString>

#include <optional>

#include "platform/variant/variant.h"

namespace quenda::server {

struct NamedValue {
    QString name;
    Variant value;
};

class NamedValues {
public:
    void set(const QString& name, const Variant& value);
    const Variant* find(QStringView name) const;
    // The value, or unassigned when absent.
    Variant value(QStringView name) const;
    bool contains(QStringView name) const { return find(name) != nullptr; }
    const QList<NamedValue>& items() const { return items_; }
    int size() const { return static_cast<int>(items_.size()); }

private:
    QList<NamedValue> items_;
};

}  // namespace quenda::server
