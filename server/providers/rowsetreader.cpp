/*
 * Field definitions are settled before the first row is fetched, and each value is then read under
 * its column's type. Two things can still change while rows arrive: a value that does not fit
 * widens its column and converts the rows already held, and text columns unknown to the catalog
 * take the length of their longest text. bindPositional serves the other direction, filling a
 * prepared query's placeholders before it is executed.
 */
#include "server/providers/rowsetreader.h"

#include <QRegularExpression>
#include <QSqlField>
#include <QSqlRecord>

#include "server/common/namedvalues.h"
#include "server/database/schemacatalog.h"
#include "server/database/sqldialect.h"

namespace quenda::server {
namespace {

// Finds the column as a whole word in any case and returns the statement's spelling: "total" with
// "SUM(X) AS Total" gives "Total". The first match in the text wins; without one the driver's name
// stays.
QString spellingInStatement(const QString& name, const QString& statement) {
    const QRegularExpression word(QStringLiteral("\\b%1\\b").arg(QRegularExpression::escape(name)),
                                  QRegularExpression::CaseInsensitiveOption);
    const auto m = word.match(statement);
    return m.hasMatch() ? m.captured(0) : name;
}

// An integer read earlier, as the wider type a later row needed.
Variant retyped(const Variant& value, FieldType type) {
    // Nulls carry no number to convert and stay as they are.
    if (value.isNull()) return value;
    switch (type) {
    case FieldType::Integer: return Variant::fromInt32(value.toInt());
    case FieldType::LargeInt: return Variant::fromInt64(value.toInt64());
    default: return Variant(value.toDouble());
    }
}

}  // namespace

DataPacket readRowSet(QSqlQuery& query, const SqlDialect& dialect, const QString& mainTable,
                      const QString& statementText) {
    const SchemaCatalog& catalog = SchemaCatalog::instance();
    const TableDef* table = mainTable.isEmpty() ? nullptr : catalog.table(mainTable);
    const QSqlRecord record = query.record();
    DataPacket packet;
    std::vector<bool> inferredText;
    for (int i = 0; i < record.count(); ++i) {
        const QString column = record.fieldName(i);
        std::optional<FieldDef> def;
        if (table) def = table->column(column);
        if (!def) def = catalog.anyColumn(column);
        FieldDef f;
        if (def) {
            f = *def;
        } else {
            f.name = spellingInStatement(column, statementText);
            f.type = dialect.inferFieldType(record.field(i).metaType());
            f.size = 0;
        }
        // Remembers the text columns whose size is unknown and must be measured from the rows.
        inferredText.push_back(!def && f.type == FieldType::String);
        packet.fields.push_back(f);
    }
    while (query.next()) {
        PacketRow row;
        row.reserve(static_cast<std::size_t>(packet.fields.size()));
        for (int i = 0; i < packet.fields.size(); ++i) {
            const QVariant raw = query.value(i);
            FieldDef& field = packet.fields[i];
            const FieldType fitting = dialect.widenToFit(field.type, raw);
            if (fitting != field.type) {
                // A column named like a narrower one (an alias, an expression): widen it, rows
                // read so far included, rather than wrap the value round.
                field.type = fitting;
                for (PacketRow& earlier : packet.rows) earlier[std::size_t(i)] = retyped(earlier[std::size_t(i)], fitting);
            }
            // A text like the one above it in its column shares that row's string.
            const Variant* above = packet.rows.empty() ? nullptr : &packet.rows.back()[std::size_t(i)];
            // The type test has to precede the cast, which reads the raw data as a QString without
            // converting it. The row being built is not in the packet yet, so `above` belongs to
            // the row before it.
            Variant v = above && isTextType(field.type) && above->isString() && raw.typeId() == QMetaType::QString &&
                                above->stringRef() == *static_cast<const QString*>(raw.constData())
                            ? *above
                            : dialect.readValue(raw, field.type);
            // Texts of 2 and 5 characters leave the size at 5.
            if (inferredText[static_cast<std::size_t>(i)] && v.isString())
                packet.fields[i].size = std::max(packet.fields[i].size, static_cast<int>(v.stringRef().size()));
            row.push_back(std::move(v));
        }
        packet.rows.push_back(std::move(row));
    }
    // With no rows, or only nulls and empty texts, the measured size is still 0; such a column is
    // declared with size 1.
    for (int i = 0; i < packet.fields.size(); ++i)
        if (inferredText[static_cast<std::size_t>(i)] && packet.fields[i].size == 0) packet.fields[i].size = 1;
    return packet;
}

void bindPositional(QSqlQuery& query, const SqlDialect& dialect, const QStringList& names,
                    const NamedValues& values) {
    // Position i takes the value of the i-th name, so a name listed twice is bound at both places.
    for (int i = 0; i < names.size(); ++i) query.bindValue(i, dialect.bindValue(values.value(names[i])));
}

}  // namespace quenda::server
