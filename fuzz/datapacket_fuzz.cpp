// The data-packet reader: any bytes read as a packet or refused with an error; what reads is
// written and read again to the same fields, rows and row states. The rows read along the check
// must be the rows the slow way reads: a comment at the start of ROWDATA's content sends the
// reader that way, and the two readings must agree.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

#include "fuzzsupport.h"
#include "platform/data/datapacket.h"
#include "platform/data/xmlwellformed.h"

using namespace quenda;

namespace {

QString describeField(const FieldDef& field) {
    return QStringLiteral("%1 %2 size %3 decimals %4")
        .arg(field.name, fieldTypeName(field.type))
        .arg(field.size)
        .arg(field.decimals);
}

// The rows of `b`, as many as `a` has, hold the same values as those of `a`.
void expectSameValues(const DataPacket& a, const DataPacket& b, const char* broken) {
    for (std::size_t r = 0; r < a.rows.size(); ++r)
        for (std::size_t c = 0; c < a.rows[r].size(); ++c)
            if (!fuzz::sameVariant(a.rows[r][c], b.rows[r][c]))
                fuzz::broken(broken, a.rows[r][c].describe() + " / " + b.rows[r][c].describe());
}

// Where the content of the root DATAPACKET's first ROWDATA begins, as the reader finds it.
class RowDataContent : public XmlTagObserver {
public:
    void startTag(std::size_t depth, std::string_view name, std::size_t, std::size_t end,
                  bool empty) override {
        const auto is = [&](std::string_view upper) {
            return std::equal(name.begin(), name.end(), upper.begin(), upper.end(),
                              [](char a, char b) { return (a >= 'a' && a <= 'z' ? char(a - 32) : a) == b; });
        };
        if (depth == 1)
            packet_ = is("DATAPACKET");
        else if (depth == 2 && packet_ && !seen_ && is("ROWDATA")) {
            seen_ = true;
            if (!empty)
                begin = end;
        }
    }
    void endTag(std::size_t, std::size_t) override {}
    std::optional<std::size_t> begin;

private:
    bool packet_ = false, seen_ = false;
};

// The decoded packet, or the error's message without the position of an XML fault.
QString decodeOrMessage(QByteArrayView bytes, DataPacket& packet) {
    try {
        packet = decodeDataPacket(bytes);
        return {};
    } catch (const Exception& e) {
        return e.message().section(QStringLiteral(" (posición"), 0, 0);
    }
}

void sameAsTheSlowWay(const std::uint8_t* data, std::size_t size, const QString& message,
                      const DataPacket& packet) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // Offsets into the bytes as given: only where they are the text the reader checks.
    if (std::any_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }) &&
        bytes.find("encoding") != std::string_view::npos)
        return;
    RowDataContent content;
    if (findXmlFault(bytes, &content) || !content.begin)
        return;
    QByteArray slowWay(bytes.data(), qsizetype(size));
    slowWay.insert(qsizetype(*content.begin), "<!---->");
    DataPacket slow;
    const QString slowMessage = decodeOrMessage(slowWay, slow);
    if (slowMessage != message)
        fuzz::broken("the slow way reads otherwise", message + " / " + slowMessage);
    if (!message.isEmpty())
        return;
    if (slow.fields != packet.fields || slow.properties != packet.properties ||
        slow.rowStates != packet.rowStates || slow.rows.size() != packet.rows.size())
        fuzz::broken("the slow way reads other fields, properties or rows");
    expectSameValues(packet, slow, "the slow way reads another value");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    DataPacket first;
    const QString message = decodeOrMessage(QByteArrayView(data, qsizetype(size)), first);
    sameAsTheSlowWay(data, size, message, first);
    if (!message.isEmpty())
        return 0;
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
    expectSameValues(first, second, "a value changed");
    return 0;
}
