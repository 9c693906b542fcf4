// The data-packet reader: any bytes read as a packet or refused with an error; what reads is
// written and read again to the same fields, rows and row states.
#include <cstdint>

#include "fuzzsupport.h"
#include "platform/data/datapacket.h"

using namespace quenda;

namespace {

QString describeField(const FieldDef& field) {
    return QStringLiteral("%1 %2 size %3 decimals %4")
        .arg(field.name, fieldTypeName(field.type))
        .arg(field.size)
        .arg(field.decimals);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    DataPacket first;
    try {
        first = decodeDataPacket(QByteArrayView(data, qsizetype(size)));
    } catch (const Exception&) {
        return 0;
    }
    QByteArray written;
    try {
        written = encodeDataPacket(first);
    } catch (const Exception&) {
        return 0;  // refused before writing: nothing unreadable is saved
    }
    DataPacket second;
    try {
        second = decodeDataPacket(written);
    } catch (const Exception& e) {
        fuzz::broken("the written packet does not read", e.message());
    }
    for (qsizetype f = 0; f < first.fields.size() || f < second.fields.size(); ++f)
        if (f >= first.fields.size() || f >= second.fields.size() ||
            first.fields[f] != second.fields[f])
            fuzz::broken("a field changed",
                         f < first.fields.size() ? describeField(first.fields[f]) : QString());
    if (second.rowStates != first.rowStates || second.rows.size() != first.rows.size())
        fuzz::broken("rows or row states changed");
    for (std::size_t r = 0; r < first.rows.size(); ++r)
        for (std::size_t c = 0; c < first.rows[r].size(); ++c)
            if (!fuzz::sameVariant(first.rows[r][c], second.rows[r][c]))
                fuzz::broken("a value changed", first.rows[r][c].describe() + " / " +
                                                    second.rows[r][c].describe());
    return 0;
}
