#pragma once
// FieldDefs: the column layout of a data set (name, type, size, flags), from which its storage is
// created (CreateDataSet) and its default fields are made when it opens. A plain value list;
// belongs to its data set and shares its threading rule (one thread at a time).

#include <QString>
#include <QStringView>

#include "platform/data/datapacket.h"

namespace quenda {

class FieldDefs {
public:
    FieldDefs() = default;
    explicit FieldDefs(FieldDefList defs) : defs_(std::move(defs)) {}

    // Adds a definition; throws Exception when a definition of that name (any case) exists.
    FieldDef& Add(const QString& name, FieldType type, int size = 0, bool required = false);
    void Clear() { defs_.clear(); }
    int Count() const { return int(defs_.size()); }
    bool IsEmpty() const { return defs_.isEmpty(); }

    int IndexOf(QStringView name) const;  // case-insensitive; -1 when absent
    const FieldDef* Find(QStringView name) const;
    const FieldDef& operator[](int index) const { return defs_.at(index); }
    FieldDef& operator[](int index) { return defs_[index]; }

    const FieldDefList& list() const { return defs_; }
    FieldDefList::const_iterator begin() const { return defs_.begin(); }
    FieldDefList::const_iterator end() const { return defs_.end(); }
    friend bool operator==(const FieldDefs&, const FieldDefs&) = default;

private:
    FieldDefList defs_;
};

}  // namespace quenda
