/*
 * Keeps the values in a list in the order their names were first set, and finds them by a linear
 * scan through one shared comparison, so set and find agree on which names are equal.
 */
#include "server/common/namedvalues.h"

namespace quenda::server {
namespace {
bool sameName(QStringView a, QStringView b) { return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0; }
}  // namespace

void NamedValues::set(const QString& name, const Variant& value) {
    for (auto& item : items_)
        if (sameName(item.name, name)) {
            // The entry keeps its position and the spelling it was first given.
            item.value = value;
            return;
        }
    items_.push_back({name, value});
}

// The pointer leads into the list, so a later set that appends may leave it dangling.
const Variant* NamedValues::find(QStringView name) const {
    for (const auto& item : items_)
        if (sameName(item.name, name)) return &item.value;
    return nullptr;
}

Variant NamedValues::value(QStringView name) const {
    const Variant* v = find(name);
    return v ? *v : Variant();
}

}  // namespace quenda::server
