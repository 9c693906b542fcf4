/*
 * Adds and finds column definitions in an ordered list; names match without regard to case, and
 * Add refuses one already there.
 */
#include "platform/data/fielddefs.h"

namespace quenda {

FieldDef& FieldDefs::Add(const QString& name, FieldType type, int size, bool required) {
    if (IndexOf(name) >= 0)
        throw Exception(QStringLiteral("Ya existe una definición del campo \"%1\".").arg(name));
    FieldDef def;
    def.name = name;
    def.type = type;
    def.size = size;
    def.required = required;
    defs_.append(def);
    // The reference is into defs_ itself: finish with it before the next Add or Clear.
    return defs_.last();
}

int FieldDefs::IndexOf(QStringView name) const {
    for (int i = 0; i < defs_.size(); ++i) {
        if (defs_[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

const FieldDef* FieldDefs::Find(QStringView name) const {
    const int index = IndexOf(name);
    return index < 0 ? nullptr : &defs_[index];
}

}  // namespace quenda
