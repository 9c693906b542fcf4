#pragma once
// The server's knowledge of its tables: each table's columns with the field types its data packets
// declare (fixed-width texts, 16-bit integers, dates…), and its key, which gives the stable row
// order. The catalog matches the schema migrations; a test checks that it does. Immutable after
// start-up; any thread.

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

#include "platform/data/datapacket.h"

namespace quenda::server {

struct TableDef {
    QString name;          // as the schema writes it
    QStringList key;       // key columns, in order
    FieldDefList columns;  // in table order
    std::optional<FieldDef> column(QStringView name) const;  // case-insensitive
};

class SchemaCatalog {
public:
    static const SchemaCatalog& instance();

    const TableDef* table(QStringView name) const;  // case-insensitive; null when unknown
    // A column known in some table by this name (the first table that has it), for result columns
    // of queries the catalog cannot attribute to one table.
    std::optional<FieldDef> anyColumn(QStringView name) const;
    const QList<TableDef>& tables() const { return tables_; }

private:
    SchemaCatalog();
    QList<TableDef> tables_;
    QHash<QString, int> byName_;  // upper-case name → index
};

}  // namespace quenda::server
