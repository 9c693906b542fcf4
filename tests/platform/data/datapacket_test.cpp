/*
 * Checks the reader and writer of the XML data packet, the text form of a table with its fields,
 * properties, rows and row states. Most tests encode a packet, decode it and compare the values,
 * or feed the reader a text built by hand and match the message of the refusal. Records and
 * positions in messages count from 1, while rows and fields in memory count from 0. Large packets
 * are read on several threads, and those tests hold the result to what a single pass would give.
 * One test sets QUENDA_DECODE_THREADS for the process and puts it back.
 */
#include "platform/data/datapacket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quenda {
namespace {

// One field of every type, and rows that exercise each one's corner values.
DataPacket everyTypePacket() {
    // Later lines find values by position: field 4 is ENTERO, 8 REAL, 14 MOMENTO, 15 NOTA and 17
    // DATOS. A new field therefore belongs at the end, and the first row then needs a value for
    // it, because a row must have as many values as there are fields.
    DataPacket p;
    p.fields = {
        {"TEXTO", FieldType::String, 20},
        {"FIJO", FieldType::FixedChar, 5},
        {"ANCHO", FieldType::WideString, 10},
        {"CORTO", FieldType::SmallInt},
        {"ENTERO", FieldType::Integer, 0, 0, true},
        {"PALABRA", FieldType::Word},
        {"GRANDE", FieldType::LargeInt},
        {"AUTO", FieldType::AutoInc, 0, 0, false, true},
        {"REAL", FieldType::Float},
        {"DINERO", FieldType::Currency},
        {"DECIMAL", FieldType::BCD, 18, 4},
        {"LOGICO", FieldType::Boolean},
        {"FECHA", FieldType::Date},
        {"HORA", FieldType::Time},
        {"MOMENTO", FieldType::DateTime},
        {"NOTA", FieldType::Memo},
        {"NOTA_ANCHA", FieldType::WideMemo},
        {"DATOS", FieldType::Blob},
    };
    p.properties = {{"LCID", "3082"}, {"PRIMARY_KEY", "ENTERO"}};
    // The first row holds a value for each field, many at the limit of their type. Currency counts
    // ten-thousandths. The lowest 64-bit number is written as a subtraction because its digits
    // alone do not fit the type. MOMENTO comes to -1.25, a TDateTime before day zero whose
    // fraction still counts forward from midnight: 06:00 on 29 December 1899. The length given
    // with the binary data keeps the zero byte at its start, which would otherwise end it.
    p.rows.push_back({
        Variant(QStringLiteral("Año & <niño> \"ñ\" 'x' 😀")),
        Variant("AB   "),
        Variant(QStringLiteral("Zoë")),
        Variant::fromInt16(-32768),
        Variant::fromInt32(2147483647),
        Variant::fromUInt16(65535),
        Variant::fromInt64(-9223372036854775807LL - 1),
        Variant::fromInt32(1),
        Variant(0.1),
        Variant(Currency{-12345678}),  // -1234.5678
        Variant(Currency{10000}),
        Variant(true),
        Variant::fromDate(encodeDate(2024, 2, 29)),
        Variant::fromDate(encodeTime(23, 59, 58, 999)),
        Variant::fromDate(encodeDate(1899, 12, 29) - encodeTime(6, 0, 0, 0)),
        Variant(QStringLiteral("línea 1\r\nlínea 2\ttab\r\n")),
        Variant(QStringLiteral("ひらがな")),
        Variant::fromBinary(QByteArray("\x00\x01\xFF\xFE binario", 13)),
    });
    // Empty texts are values, not nulls; everything else null.
    PacketRow empties(p.fields.size(), Variant::null());
    empties[0] = Variant(QString(""));
    empties[15] = Variant(QString(""));
    empties[17] = Variant::fromBinary(QByteArray());
    p.rows.push_back(empties);
    p.rows.push_back(PacketRow(p.fields.size(), Variant::null()));
    p.rows.back()[4] = Variant::fromInt32(-7);
    p.rows.back()[8] = Variant(-1.5e300);
    p.rows.back()[14] = Variant::fromDate(encodeDate(9999, 12, 31) + encodeTime(12, 0, 0, 5));
    // These states give the change log 2 0 4: row 2 is inserted, and an Original row gets no entry
    // of its own.
    p.rowStates = {RowState::Unmodified, RowState::Inserted, RowState::Original};
    return p;
}

// The message of the DataPacketError that `f` throws; fails the test when it throws none.
template <typename F>
QString packetErrorOf(F&& f) {
    // Catches just this type, so another exception escapes and fails the test by itself.
    try {
        f();
    } catch (const DataPacketError& e) {
        return e.message();
    }
    // A fatal assertion such as FAIL() returns without a value and cannot stand in a function that
    // returns a QString, so the failure is recorded and an empty text goes back.
    ADD_FAILURE() << "no error";
    return QString();
}

void expectSameValues(const DataPacket& a, const DataPacket& b) {
    // The loops index b by the sizes of a, so unequal sizes must stop the comparison here. The
    // assertion ends this function only, not the test that called it.
    ASSERT_EQ(a.rows.size(), b.rows.size());
    for (std::size_t r = 0; r < a.rows.size(); ++r) {
        ASSERT_EQ(a.rows[r].size(), b.rows[r].size());
        for (std::size_t f = 0; f < a.rows[r].size(); ++f) {
            SCOPED_TRACE(QStringLiteral("row %1, field %2").arg(r).arg(a.fields[int(f)].name).toStdString());
            // The type is compared on its own, so a value that comes back as another type is
            // reported even where the two would compare equal.
            EXPECT_EQ(a.rows[r][f].type(), b.rows[r][f].type());
            EXPECT_TRUE(a.rows[r][f] == b.rows[r][f])
                << a.rows[r][f].describe().toStdString() << " / " << b.rows[r][f].describe().toStdString();
        }
    }
}

TEST(DataPacket, EveryTypeRoundTripsAndRewritesToTheSameText) {
    const DataPacket original = everyTypePacket();
    const QByteArray xml = encodeDataPacket(original);
    const DataPacket read = decodeDataPacket(xml);

    EXPECT_EQ(read.fields, original.fields);
    // The original has no CHANGE_LOG, while the writer adds one; the expected properties therefore
    // come from a copy that updateChangeLog has completed. The new property goes last, at index 2
    // after LCID and PRIMARY_KEY.
    DataPacket withLog = original;
    updateChangeLog(withLog);
    EXPECT_EQ(withLog.properties.value(2), std::pair(QStringLiteral("CHANGE_LOG"), QStringLiteral("2 0 4")));
    EXPECT_EQ(read.properties, withLog.properties);
    EXPECT_EQ(read.rowStates, original.rowStates);
    expectSameValues(original, read);
    EXPECT_EQ(encodeDataPacket(read), xml);
    EXPECT_EQ(encodeDataPacket(decodeDataPacket(QStringView(QString::fromUtf8(xml)))), xml);
}

TEST(DataPacket, WritesTheWellKnownForm) {
    DataPacket p;
    p.fields = {{"COD_EMPR", FieldType::SmallInt},
                {"NOM_EMPR", FieldType::String, 30},
                {"FEC_PROC", FieldType::DateTime},
                {"VAL", FieldType::Float},
                {"MONTO", FieldType::BCD, 15, 2}};
    // A null value gets no attribute, so the second row carries just its state and COD_EMPR. The
    // milliseconds follow the seconds without a point, three digits wide: 9 seconds and 7
    // milliseconds give 09007. Currency 1234500 is 123.45 in ten-thousandths.
    p.rows = {{Variant::fromInt16(1), Variant("A \"B\"\n"), Variant::fromDate(encodeDate(2024, 1, 31) + encodeTime(8, 5, 9, 7)),
               Variant(2.5), Variant(Currency{1234500})},
              {Variant::fromInt16(2), Variant::null(), Variant::null(), Variant::null(), Variant::null()}};
    // The row before the modified one is unchanged rather than Original, so the log names no old
    // row: 2 0 8 and not 2 1 8.
    p.rowStates = {0, RowState::Modified};
    EXPECT_EQ(encodeDataPacket(p).toStdString(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
              "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
              "<FIELD attrname=\"COD_EMPR\" fieldtype=\"i2\"/>"
              "<FIELD attrname=\"NOM_EMPR\" fieldtype=\"string\" WIDTH=\"30\"/>"
              "<FIELD attrname=\"FEC_PROC\" fieldtype=\"dateTime\"/>"
              "<FIELD attrname=\"VAL\" fieldtype=\"r8\"/>"
              "<FIELD attrname=\"MONTO\" fieldtype=\"fixed\" DECIMALS=\"2\" WIDTH=\"15\"/>"
              "</FIELDS><PARAMS CHANGE_LOG=\"2 0 8\"/></METADATA><ROWDATA>"
              "<ROW COD_EMPR=\"1\" NOM_EMPR=\"A &quot;B&quot;&#10;\" FEC_PROC=\"20240131T08:05:09007\" "
              "VAL=\"2.5\" MONTO=\"123.45\"/>"
              "<ROW RowState=\"8\" COD_EMPR=\"2\"/>"
              "</ROWDATA></DATAPACKET>");
}

TEST(DataPacket, ReadsOtherProducersTolerantly) {
    // The text differs from the writer's own in many ways: a byte order mark, line breaks between
    // elements, attributes in another order, a type name in capitals, ISO dates with hyphens, a
    // plus sign on one number and blanks around another.
    const QByteArray xml =
        "\xEF\xBB\xBF<?xml version=\"1.0\" standalone=\"yes\"?>\n"
        "<DATAPACKET Version=\"2.0\">\n  <METADATA>\n    <FIELDS>\n"
        "      <FIELD fieldtype=\"I4\" attrname=\"ID\" readonly=\"true\" SUBTYPE=\"Autoinc\"/>\n"
        "      <FIELD attrname=\"F2\" fieldname=\"Nombre completo\" fieldtype=\"string\" WIDTH=\"40\">"
        "<PARAM Name=\"ORIGIN\" Value=\"T.NOMBRE\"/></FIELD>\n"
        "      <FIELD attrname=\"B\" fieldtype=\"ui1\"/>\n"
        "      <FIELD attrname=\"R\" fieldtype=\"r4\"/>\n"
        "      <FIELD attrname=\"U\" fieldtype=\"string.uni\" WIDTH=\"20\"/>\n"
        "      <FIELD attrname=\"TS\" fieldtype=\"SQLdateTime\" SUBTYPE=\"Formatted\"/>\n"
        "      <FIELD attrname=\"D\" fieldtype=\"date\"/>\n"
        "      <FIELD attrname=\"M\" fieldtype=\"fixedFMT\" WIDTH=\"10\" DECIMALS=\"6\"/>\n"
        "      <FIELD attrname=\"G\" fieldtype=\"bin.hex\" SUBTYPE=\"Graphics\"/>\n"
        "    </FIELDS>\n    <PARAMS CHANGE_LOG=\"1 0 4\"/>\n  </METADATA>\n"
        "  <ROWDATA>\n"
        "    <ROW F2=\"Ana\" ID=\"7\" B=\"255\" R=\"+1.25\" U=\"ü\" "
        "TS=\"2024-03-01T10:20:30.5\" D=\"2024-03-01\" M=\"1.123400\" G=\"AAE=\"/>\n"
        "    <ROW RowState=\"4\" ID=\" 8 \" TS=\"20240301\"/>\n"
        "  </ROWDATA>\n</DATAPACKET>\n";
    const DataPacket p = decodeDataPacket(xml);

    ASSERT_EQ(p.fields.size(), 9);
    EXPECT_EQ(p.fields[0].type, FieldType::AutoInc);
    EXPECT_TRUE(p.fields[0].readOnly);
    EXPECT_EQ(p.fields[1].name, "Nombre completo");
    EXPECT_EQ(p.fields[2].type, FieldType::SmallInt);
    EXPECT_EQ(p.fields[3].type, FieldType::Float);
    EXPECT_EQ(p.fields[4].type, FieldType::WideString);
    // For string.uni the WIDTH counts two for each character, so 20 becomes a size of 10.
    EXPECT_EQ(p.fields[4].size, 10);
    EXPECT_EQ(p.fields[5].type, FieldType::DateTime);
    EXPECT_EQ(p.fields[7].type, FieldType::BCD);
    EXPECT_EQ(p.fields[8].type, FieldType::Blob);
    // Other producers' names for the types travel back as they came.
    const QByteArray written = encodeDataPacket(p);
    EXPECT_TRUE(written.contains("<FIELD attrname=\"M\" fieldtype=\"fixedFMT\" DECIMALS=\"6\" WIDTH=\"10\"/>"))
        << written.toStdString();
    EXPECT_TRUE(written.contains("<FIELD attrname=\"G\" fieldtype=\"bin.hex\" SUBTYPE=\"Graphics\"/>"));
    EXPECT_TRUE(written.contains("fieldtype=\"SQLdateTime\" SUBTYPE=\"Formatted\""));
    EXPECT_EQ(decodeDataPacket(written).fields, p.fields);
    // The text says 1 0 4, but the row with state 4 is the second.
    EXPECT_EQ(p.properties.value(0).second, "2 0 4");  // as the rows give it
    ASSERT_EQ(p.rows.size(), 2u);
    const PacketRow& r = p.rows[0];
    EXPECT_EQ(r[0].toInt(), 7);
    EXPECT_EQ(r[1].toString(), "Ana");
    EXPECT_EQ(r[2].toInt(), 255);
    EXPECT_DOUBLE_EQ(r[3].toDouble(), 1.25);
    EXPECT_EQ(r[4].toString(), QStringLiteral("ü"));
    // The .5 after the seconds is a fraction, so it means 500 milliseconds and not 5.
    EXPECT_DOUBLE_EQ(r[5].toDate(), encodeDate(2024, 3, 1) + encodeTime(10, 20, 30, 500));
    EXPECT_DOUBLE_EQ(r[6].toDate(), encodeDate(2024, 3, 1));
    // 1.123400 has six decimals, but the last two are zeros, so it fits the four of the currency:
    // 11234.
    EXPECT_EQ(r[7].toCurrency().scaled, 11234);
    EXPECT_EQ(r[8].toBinary(), QByteArray("\x00\x01", 2));
    EXPECT_EQ(p.rowStates, (std::vector<int>{0, RowState::Inserted}));
    EXPECT_EQ(p.rows[1][0].toInt(), 8);
    EXPECT_TRUE(p.rows[1][1].isNull());
    EXPECT_DOUBLE_EQ(p.rows[1][5].toDate(), encodeDate(2024, 3, 1));
}

TEST(DataPacket, FieldWithoutXmlNameTravelsUnderMadeUpAttribute) {
    DataPacket p;
    // The first name has a blank, which no XML name may have. The second is also the name of the
    // attribute for a row's state, so the value 3 must come back as the field's value and leave
    // rowStates empty.
    p.fields = {{"Nombre completo", FieldType::String, 10}, {"RowState", FieldType::Integer}};
    p.rows = {{Variant("Ana"), Variant(3)}};
    const DataPacket read = decodeDataPacket(encodeDataPacket(p));
    EXPECT_EQ(read.fields, p.fields);
    expectSameValues(p, read);
    EXPECT_TRUE(read.rowStates.empty());
}

TEST(DataPacket, RejectsBadInputWithAClearMessage) {
    const QByteArray head =
        "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
        "<FIELD attrname=\"N\" fieldtype=\"i2\"/><FIELD attrname=\"D\" fieldtype=\"date\"/>"
        "<FIELD attrname=\"B\" fieldtype=\"boolean\"/><FIELD attrname=\"X\" fieldtype=\"bin.hex\"/>"
        "</FIELDS></METADATA><ROWDATA>";
    const QByteArray tail = "</ROWDATA></DATAPACKET>";
    // Each message must name what was wrong. The two texts with head but without tail fail as XML;
    // those with both are well formed and fail on a value or a state, with the record counted from
    // 1: the 40000 after an empty row is in record 2. Field names are compared without case, so A
    // and a are the same field twice.
    const struct {
        const char* name;
        QByteArray xml;
        const char* messagePart;
    } cases[] = {
        {"empty", "", "no es un XML válido"},
        {"not xml", "hola", "no es un XML válido"},
        {"truncated", head + "<ROW N=\"1\"/><ROW N=", "no es un XML válido"},
        {"unclosed", head + "<ROW N=\"1\"/>", "no es un XML válido"},
        {"other root", "<RAIZ/>", "falta el elemento DATAPACKET"},
        {"no fields", "<DATAPACKET><ROWDATA/></DATAPACKET>", "METADATA/FIELDS"},
        {"unknown type", "<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"A\" fieldtype=\"nested\"/>"
                         "</FIELDS></METADATA></DATAPACKET>", "\"A\" del paquete de datos tiene un tipo desconocido: \"nested\""},
        {"nameless field", "<DATAPACKET><METADATA><FIELDS><FIELD fieldtype=\"i4\"/>"
                           "</FIELDS></METADATA></DATAPACKET>", "no tiene nombre"},
        {"twice", "<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"A\" fieldtype=\"i4\"/>"
                  "<FIELD attrname=\"a\" fieldtype=\"i4\"/></FIELDS></METADATA></DATAPACKET>", "dos veces el campo \"a\""},
        {"not a number", head + "<ROW N=\"uno\"/>" + tail, "El valor \"uno\" del campo \"N\" (registro 1) no es válido para el tipo SmallInt"},
        {"out of range", head + "<ROW/><ROW N=\"40000\"/>" + tail, "(registro 2)"},
        {"bad date", head + "<ROW D=\"20240230\"/>" + tail, "del campo \"D\""},
        {"bad boolean", head + "<ROW B=\"quizá\"/>" + tail, "del campo \"B\""},
        {"bad base64", head + "<ROW X=\"**\"/>" + tail, "del campo \"X\""},
        {"bad state", head + "<ROW RowState=\"x\"/>" + tail, "estado no válido"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString message = packetErrorOf([&] { decodeDataPacket(c.xml); });
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.messagePart))) << message.toStdString();
    }
}

TEST(DataPacket, EncodingRefusesValuesThatDoNotFit) {
    DataPacket p;
    p.fields = {{"N", FieldType::SmallInt}, {"F", FieldType::Float}};
    // 70000 is beyond the 32767 of a SmallInt; it must be refused and not cut down to 16 bits.
    p.rows = {{Variant(70000), Variant(1.0)}};
    EXPECT_THROW(encodeDataPacket(p), DataPacketError);
    p.rows = {{Variant("12"), Variant("x")}};
    EXPECT_THROW(encodeDataPacket(p), DataPacketError);
    // One value for two fields: a row of the wrong length is refused, not filled up with nulls.
    p.rows = {{Variant(1)}};
    EXPECT_THROW(encodeDataPacket(p), DataPacketError);
    // Values of another type that convert are written as the field's type.
    p.rows = {{Variant("12"), Variant(3)}};
    const DataPacket read = decodeDataPacket(encodeDataPacket(p));
    EXPECT_EQ(read.rows[0][0].type(), VarType::Int16);
    EXPECT_EQ(read.rows[0][1].type(), VarType::Double);
}

TEST(DataPacket, LargePacketsReadInPartsReportTheFirstBadRow) {
    // Enough rows for the reader to split the work between threads.
    QByteArray xml = "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS><FIELD attrname=\"N\" fieldtype=\"i4\"/>"
                     "<FIELD attrname=\"T\" fieldtype=\"string\" WIDTH=\"10\"/></FIELDS></METADATA><ROWDATA>";
    // The texts run from t0 to t6: 45000 % 7 is 4 and 59999 % 7 is 2, which the checks below rely
    // on.
    const int rows = 60000;
    for (int r = 0; r < rows; ++r)
        xml += "<ROW N=\"" + QByteArray::number(r) + "\" T=\"t" + QByteArray::number(r % 7) + "\"/>";
    const DataPacket good = decodeDataPacket(xml + "</ROWDATA></DATAPACKET>");
    ASSERT_EQ(good.rows.size(), std::size_t(rows));
    EXPECT_EQ(good.rows[45000][0].toInt(), 45000);
    EXPECT_EQ(good.rows[45000][1].toString(), "t4");
    EXPECT_EQ(good.rows[59999][1].toString(), "t2");

    QByteArray bad = xml;
    // Both rows are bad, and another thread may well meet the later one first; the message must
    // still name the earlier, 31000, which is record 31001.
    bad.replace("<ROW N=\"55000\"", "<ROW N=\"x\"").replace("<ROW N=\"31000\"", "<ROW N=\"y\"");
    try {
        decodeDataPacket(bad + "</ROWDATA></DATAPACKET>");
        FAIL();
    } catch (const DataPacketError& e) {
        EXPECT_TRUE(e.message().contains("\"y\" del campo \"N\" (registro 31001)")) << e.what();
    }
}

// A large packet is checked and read in stretches on several threads; whatever stands between
// its rows or wherever a fault lies, the result is the one a single pass over the text gives.
TEST(DataPacket, LargePacketsReadInStretchesAsOnePassWould) {
    const QByteArray head = "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS><FIELD attrname=\"N\" fieldtype=\"i4\"/>"
                            "<FIELD attrname=\"T\" fieldtype=\"string\" WIDTH=\"10\"/></FIELDS></METADATA><ROWDATA>";
    const QByteArray tail = "</ROWDATA></DATAPACKET>";
    const int rows = 60000;
    QByteArray body;
    for (int r = 0; r < rows; ++r)
        body += "<ROW N=\"" + QByteArray::number(r) + "\" T=\"t" + QByteArray::number(r % 7) + "\"/>\n";
    const DataPacket good = decodeDataPacket(head + body + tail);
    ASSERT_EQ(good.rows.size(), std::size_t(rows));
    for (int r : {0, 1, 29999, 30000, 45000, rows - 1}) {
        EXPECT_EQ(good.rows[std::size_t(r)][0].toInt(), r);
        EXPECT_EQ(good.rows[std::size_t(r)][1].toString(), QStringLiteral("t%1").arg(r % 7));
    }
    // Repeats the row text of the loop without its line break, so that a replacement finds exactly
    // one row, by its number.
    const auto rowText = [](int r) { return "<ROW N=\"" + QByteArray::number(r) + "\" T=\"t" + QByteArray::number(r % 7) + "\"/>"; };

    // Other content between the rows: the same rows.
    const struct {
        const char* name;
        int row;
        // Takes the place of the whole row. Where it holds a row with N at -1, that row is inside
        // a comment, an instruction or CDATA and must not be read, although a plain search for row
        // starts would find it.
        QByteArray replacement;
    } same[] = {
        {"comment holding a row", 31000, "<!-- <ROW N=\"-1\"/> -->" + rowText(31000)},
        {"processing instruction", 2, "<?pi <ROW N=\"-1\"/> ?>" + rowText(2)},
        {"CDATA", 59990, "<![CDATA[ <ROW N=\"-1\"/> ]]>" + rowText(59990)},
        {"row with content", 31000, "<ROW N=\"31000\" T=\"t4\"></ROW>"},
        {"text", 45000, "texto" + rowText(45000)},
    };
    for (const auto& c : same) {
        SCOPED_TRACE(c.name);
        QByteArray xml = head + body + tail;
        xml.replace(rowText(c.row), c.replacement);
        EXPECT_TRUE(decodeDataPacket(xml).rows == good.rows);
    }

    // Faults: the first in the text, at its position.
    const struct {
        const char* name;
        int row;
        QByteArray replacement;
        const char* fault;  // marks where the fault is
        // Left empty where only the beginning of the message is checked.
        QString message;
    } faults[] = {
        {"attribute twice", 31000, "<ROW N=\"31000\" N=\"1\"/>", "N=\"1\"", "el atributo \"N\" aparece dos veces en el elemento"},
        {"undefined entity", 59999, "<ROW N=\"59999\" T=\"&nbsp;\"/>", "&nbsp;", "referencia a la entidad no definida \"&nbsp;\""},
        {"raw <", 1, "<ROW N=\"1\" T=\"a<b\"/>", "<b", "hay un \"<\" en el valor de un atributo"},
        {"bad UTF-8", 40000, "<ROW N=\"40000\" T=\"\xC3(\"/>", "\xC3(", "el texto no es UTF-8 válido"},
        {"unclosed row", 20000, "<ROW N=\"20000\"", "<ROW N=\"20000\"", ""},
    };
    for (const auto& c : faults) {
        SCOPED_TRACE(c.name);
        QByteArray xml = head + body + tail;
        xml.replace(rowText(c.row), c.replacement);
        // A bad value before the fault does not hide it: the text is checked first.
        xml.replace(rowText(10), "<ROW N=\"x\"/>");
        const QString message = packetErrorOf([&] { decodeDataPacket(xml); });
        EXPECT_TRUE(message.startsWith("El paquete de datos no es un XML válido")) << message.toStdString();
        if (!c.message.isEmpty()) {
            // The position is worked out in the finished text, after row 10 has changed its
            // length. The search starts at the replacement because the marker can occur earlier:
            // N="1" also stands in row 1. The reader counts from 1, hence at + 1.
            const qsizetype at = xml.indexOf(c.fault, xml.indexOf(c.replacement));
            EXPECT_EQ(message, QStringLiteral("El paquete de datos no es un XML válido: %1 (posición %2).")
                                   .arg(c.message)
                                   .arg(at + 1));
        }
    }

    // Row states and values read in every stretch.
    QByteArray states = head + body + tail;
    // Only one row has a state, yet rowStates gets an entry for each row, and the others read as
    // Unmodified. Index 35000 is record 35001 in the log.
    states.replace(rowText(35000), "<ROW RowState=\"4\" N=\"35000\"/>");
    const DataPacket withStates = decodeDataPacket(states);
    ASSERT_EQ(withStates.rowStates.size(), std::size_t(rows));
    EXPECT_EQ(withStates.rowState(35000), RowState::Inserted);
    EXPECT_EQ(withStates.rowState(34999), RowState::Unmodified);
    EXPECT_EQ(withStates.properties, (QList<std::pair<QString, QString>>{{"CHANGE_LOG", "35001 0 4"}}));
    QByteArray badValue = head + body + tail;
    // 9999999999 is too large for a 32-bit field. It stands in an earlier row than the y, so it is
    // the one reported, as record 57001.
    badValue.replace(rowText(58000), "<ROW N=\"y\"/>").replace(rowText(57000), "<ROW N=\"9999999999\"/>");
    EXPECT_TRUE(packetErrorOf([&] { decodeDataPacket(badValue); }).contains("\"9999999999\" del campo \"N\" (registro 57001)"));
}

// The rows of a large packet (read on several threads, their values carved from shared chunks)
// stay valid and independent once the packet is gone, whichever of them are kept and written.
TEST(DataPacket, DecodedRowsOutliveTheirPacket) {
    const QByteArray head = "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS><FIELD attrname=\"N\" fieldtype=\"i4\"/>"
                            "<FIELD attrname=\"T\" fieldtype=\"string\" WIDTH=\"10\"/></FIELDS></METADATA><ROWDATA>";
    QByteArray xml = head;
    const int rows = 40000;
    for (int r = 0; r < rows; ++r)
        xml += "<ROW N=\"" + QByteArray::number(r) + "\" T=\"t" + QByteArray::number(r % 5) + "\"/>";
    xml += "</ROWDATA></DATAPACKET>";
    std::vector<PacketRow> kept, copies;
    {
        DataPacket packet = decodeDataPacket(xml);
        ASSERT_EQ(packet.rows.size(), std::size_t(rows));
        // Every 97th row is kept, from 0 to 39964, which makes 413; kept[i] is therefore row i *
        // 97, as the last loop expects.
        for (int r = 0; r < rows; r += 97)
            kept.push_back(packet.rows[std::size_t(r)]);
        copies = kept;
        // Row 0 is among the kept ones, so this write would show in kept[0] if the two still
        // shared a value that is changed in place.
        packet.rows[0][1] = Variant("cambiado");
    }
    std::vector<std::thread> writers;
    for (std::size_t half = 0; half < 2; ++half) {
        // One thread takes the even and the other the odd indexes, so they do not touch the same
        // row. Rows may still share storage, so replacing their old values has to work from two
        // threads at once. The lambda takes half by value because the loop variable changes while
        // the first thread runs.
        writers.emplace_back([&copies, half] {
            for (std::size_t i = half; i < copies.size(); i += 2)
                copies[i][0] = Variant(-1);
        });
    }
    for (std::thread& w : writers)
        w.join();
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const int r = int(i) * 97;
        // kept must be unchanged, although copies began as a copy of it and has since had its
        // first values overwritten.
        EXPECT_EQ(kept[i][0].toInt(), r);
        EXPECT_EQ(kept[i][1].toString(), QStringLiteral("t%1").arg(r % 5));
        EXPECT_EQ(copies[i][0].toInt(), -1);
        EXPECT_EQ(copies[i][1].toString(), QStringLiteral("t%1").arg(r % 5));
    }
}

// Plain rows are read as the check meets them; anything else between the rows (here a comment
// before the first) sends the reader the slow way, which checks the whole text first and then
// reads the rows. Both must give the same packet, or the same refusal, for rows of every shape.
TEST(DataPacket, RowsReadAlongTheCheckAsTheSlowWayReadsThem) {
    // Fourteen fields: one has a letter beyond ASCII in its name, so matching without case is
    // tried on Ñ as well, and the short ones allow rows with many names.
    const QByteArray head =
        "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
        "<FIELD attrname=\"N\" fieldtype=\"i4\"/><FIELD attrname=\"T\" fieldtype=\"string\" WIDTH=\"30\"/>"
        "<FIELD attrname=\"AÑO\" fieldtype=\"i2\"/><FIELD attrname=\"F\" fieldtype=\"dateTime\"/>"
        "<FIELD attrname=\"ESTADO\" fieldtype=\"string\" WIDTH=\"5\"/><FIELD attrname=\"R\" fieldtype=\"r8\"/>"
        "<FIELD attrname=\"C\" fieldtype=\"string\" WIDTH=\"9\"/><FIELD attrname=\"D\" fieldtype=\"string\" WIDTH=\"9\"/>"
        "<FIELD attrname=\"E\" fieldtype=\"string\" WIDTH=\"9\"/><FIELD attrname=\"G\" fieldtype=\"string\" WIDTH=\"9\"/>"
        "<FIELD attrname=\"H\" fieldtype=\"string\" WIDTH=\"9\"/><FIELD attrname=\"I\" fieldtype=\"string\" WIDTH=\"9\"/>"
        "<FIELD attrname=\"J\" fieldtype=\"string\" WIDTH=\"9\"/><FIELD attrname=\"K\" fieldtype=\"string\" WIDTH=\"9\"/>"
        "</FIELDS></METADATA><ROWDATA>";
    const QByteArray tail = "</ROWDATA></DATAPACKET>";
    // The row skips ESTADO, which stands between F and R, so a gap in the field order is part of
    // the plain shape.
    const QByteArray plain = "<ROW N=\"1\" T=\"uno\" AÑO=\"2024\" F=\"20240131T10:00:00000\" R=\"1.5\"/>";
    // The repeated values matter: after a plain row, the same text in other quotes, a text written
    // with a reference, or 1.50 in place of 1.5 must be read from what it says and not from the
    // row before.
    const struct {
        const char* name;
        QByteArray rows;
    } cases[] = {
        {"field order", plain + plain + "<ROW N=\"2\" T=\"dos\"/>"},
        {"other orders and nulls", plain + "<ROW R=\"2\" N=\"3\"/><ROW T=\"x\"/><ROW/>" + plain + "<ROW F=\"20240101\" N=\"4\"/>"},
        {"names in other case", plain + "<ROW n=\"5\" t=\"cinco\" año=\"1\"/><ROW N=\"6\" añO=\"2\"/>"},
        {"row states", "<ROW RowState=\"4\" N=\"1\"/><ROW N=\"2\" RowState=\"1\"/><ROW ROWSTATE=\"8\" N=\"2\"/>" + plain},
        {"references and line breaks",
         "<ROW T=\"a &amp; b &lt;&gt; &quot;c&quot; &apos;d&apos; &#65;&#x1F600;\"/>"
         "<ROW T=\"línea 1\r\nlínea 2\ttab\nfin\"/><ROW T=\"&#13;&#10;&#9;\"/>" + plain},
        {"quotes and blanks", "<ROW N='7' T='comillas \" dentro' />\n<ROW\tN = \"8\"\r\n T=\"x\"\n/>\n\n" + plain},
        {"texts repeated and not", plain + plain + "<ROW T=\"uno\"/><ROW T=\"Uno\"/><ROW T=\"uno \"/><ROW T=\"\"/><ROW T=\"\"/>"},
        {"values repeated from rows before",
         plain + "<ROW T=\"uno\" N=\"1\"/><ROW N=\"11\" T=\"un\"/>" + plain + "<ROW N='1' T='uno'/>" + plain +
             "<ROW T=\"a&amp;b\" R=\"1.5\"/><ROW T=\"a&amp;b\" R=\"1.50\"/><ROW N=\"1\" AÑO=\"2024\"/>" + plain +
             "<ROW N='2' T='dos' R='2.5'/>" + plain + "<ROW T=\"d&#243;s\" R=\"2.5e0\"/>" + plain},
        {"repeated value then a fault", plain + plain + "<ROW N=\"1\" T=\"uno<\"/>"},
        {"many names in other case",
         "<ROW c=\"1\" d=\"2\" e=\"3\" g=\"4\" h=\"5\" i=\"6\" j=\"7\" k=\"8\" t=\"9\" n=\"10\"/>" + plain},
        {"attribute twice", plain + "<ROW N=\"1\" T=\"x\" N=\"2\"/>"},
        {"attribute twice in other case", plain + "<ROW N=\"1\" n=\"2\"/>"},
        {"many names twice", "<ROW c=\"1\" d=\"2\" e=\"3\" g=\"4\" h=\"5\" i=\"6\" j=\"7\" k=\"8\" t=\"9\" k=\"10\"/>"},
        {"state twice", "<ROW RowState=\"4\" rowstate=\"4\"/>"},
        {"unknown attribute", plain + "<ROW N=\"1\" Z=\"2\"/>"},
        {"bad value", plain + "<ROW N=\"1\" AÑO=\"99999\"/>"},
        {"bad state", plain + "<ROW RowState=\"3\"/>"},
        {"undefined entity", plain + "<ROW T=\"&nbsp;\"/>"},
        {"row with content", plain + "<ROW N=\"1\"></ROW>" + plain},
        {"text between rows", plain + "texto" + plain},
    };
    // Gives the message of the refusal, or an empty text when the packet was read; the packet is
    // filled in only in that second case.
    const auto read = [](const QByteArray& xml, DataPacket& packet) -> QString {
        try {
            packet = decodeDataPacket(xml);
            return QString();
        } catch (const DataPacketError& e) {
            // An XML fault's position moves with the comment that sends the reader the slow way.
            return e.message().section(QStringLiteral(" (posición"), 0, 0);
        }
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DataPacket along, slow;
        const QString alongError = read(head + c.rows + tail, along);
        const QString slowError = read(head + "<!-- -->" + c.rows + tail, slow);
        // The table does not say which cases are valid; what counts is that the two ways agree.
        // When both read the packet, states, change log and values are compared as well.
        EXPECT_EQ(alongError, slowError);
        if (alongError.isEmpty() && slowError.isEmpty()) {
            EXPECT_EQ(along.rowStates, slow.rowStates);
            EXPECT_EQ(along.properties, slow.properties);
            expectSameValues(along, slow);
        }
    }
    // A field may have the name of the state attribute; the attribute is then its value.
    const QByteArray stateField =
        "<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"ROWSTATE\" fieldtype=\"i4\"/></FIELDS></METADATA>"
        "<ROWDATA><ROW RowState=\"3\"/></ROWDATA></DATAPACKET>";
    // 3 is not a valid row state, so reading it without a refusal shows that the field won.
    const DataPacket stateAsField = decodeDataPacket(stateField);
    EXPECT_TRUE(stateAsField.rowStates.empty());
    EXPECT_EQ(stateAsField.rows.at(0).at(0).toInt(), 3);
    // An attribute name that is no XML name is refused, even where a field is called so.
    const QByteArray badName =
        "<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"1x\" fieldtype=\"i4\"/></FIELDS></METADATA>"
        "<ROWDATA><ROW 1x=\"3\"/></ROWDATA></DATAPACKET>";
    EXPECT_TRUE(packetErrorOf([&] { decodeDataPacket(badName); }).startsWith("El paquete de datos no es un XML válido"));
}

// A packet may define no fields: its rows hold no values, and a row that names one is refused.
// A packet may also end where its rows begin.
TEST(DataPacket, RowsOfAPacketWithoutFields) {
    const QByteArray head = "<DATAPACKET><METADATA><FIELDS/></METADATA><ROWDATA>";
    const QByteArray tail = "</ROWDATA></DATAPACKET>";
    // FIELDS is there but empty, which is allowed, unlike a packet that lacks it. A state needs no
    // field, so the second row may carry one.
    const DataPacket empty = decodeDataPacket(head + "<ROW/><ROW RowState=\"4\"/>" + tail);
    ASSERT_EQ(empty.rows.size(), 2u);
    EXPECT_EQ(empty.rows[0].size(), 0u);
    EXPECT_EQ(empty.rows[1].size(), 0u);
    EXPECT_TRUE(packetErrorOf([&] { decodeDataPacket(head + "<ROW/><ROW A=\"1\"/>" + tail); })
                    .contains(QStringLiteral("que no es ningún campo")));
    // A packet cut right after the rows' start tag is no valid XML.
    EXPECT_TRUE(packetErrorOf([&] { decodeDataPacket(head); }).startsWith("El paquete de datos no es un XML válido"));
}

// A column's texts are looked up by the text that followed the one before last time, then in
// its dictionary or recent texts: whatever order the texts come in, each reads as written. Cases:
// a short cycle; a long one (the dictionary grows while the order is learnt); thousands of
// different texts, then a cycle (the dictionary let go, then the recent texts too: each text
// made anew); long texts alike in their first bytes;
// texts that begin alike and differ in length; texts beyond ASCII; an order that keeps changing.
TEST(DataPacket, TextsInAnyOrderReadAsWritten) {
    DataPacket packet;
    for (const char* name : {"CICLO", "LARGO", "UNICOS", "PREFIJO", "TALLA", "ACENTOS", "AZAR"})
        packet.fields.append({QString::fromLatin1(name), FieldType::String, 40});
    const QString sizes = QStringLiteral("abcdefghij");
    const QStringList accented = {QStringLiteral("año"), QStringLiteral("niño"), QStringLiteral("acción")};
    // A fixed seed gives the same order on each run, so a failure can be repeated.
    std::uint32_t random = 12345;
    for (int r = 0; r < 14000; ++r) {
        random = random * 1103515245u + 12345u;
        PacketRow row;
        // This cycle repeats after 7 rows, the one in the next column only after 600.
        row.push_back(Variant(QStringLiteral("C%1").arg(r % 7)));
        row.push_back(Variant(QStringLiteral("L%1").arg(r % 600)));
        // The first 10000 texts are all different; from there on three texts of the beginning, U0
        // to U2, come round in a cycle.
        row.push_back(Variant(r < 10000 ? QStringLiteral("U%1").arg(r) : QStringLiteral("U%1").arg(r % 3)));
        // The order of the five texts changes at row 3000: before it 0 1 2 3 4, afterwards 0 3 1 4
        // 2. What followed a text until then is no longer what follows it.
        row.push_back(Variant(QStringLiteral("prefijo-comun-largo-%1").arg(r < 3000 ? r % 5 : (r * 3) % 5)));
        // Lengths 1 to 10 of the same letters. From row 5000 on, each length comes three times
        // running, so a text may also follow itself.
        row.push_back(Variant(sizes.left(1 + (r < 5000 ? r % 10 : (r / 3) % 10))));
        row.push_back(Variant(accented[r % 3]));
        // The upper bits are used because the low bits of such a generator repeat after a few
        // steps.
        row.push_back(Variant(QStringLiteral("A%1").arg((random >> 16) % 50)));
        packet.rows.push_back(std::move(row));
    }
    const QByteArray xml = encodeDataPacket(packet);
    expectSameValues(packet, decodeDataPacket(xml));
    // On one thread, which sees each column's whole history.
    const char* const before = std::getenv("QUENDA_DECODE_THREADS");
    // A call to setenv may invalidate the pointer that getenv gave, so the value is copied first.
    // The optional keeps an unset variable apart from an empty one, since the first is removed
    // again and the second restored.
    const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
    setenv("QUENDA_DECODE_THREADS", "1", 1);
    const DataPacket oneThread = decodeDataPacket(xml);
    // The variable counts for the whole process; the tests that follow must find it as it was.
    if (saved)
        setenv("QUENDA_DECODE_THREADS", saved->c_str(), 1);
    else
        unsetenv("QUENDA_DECODE_THREADS");
    expectSameValues(packet, oneThread);
}

// Numbers and date-times in the forms a packet most often has are read on a shorter way; they
// read exactly as the general way does (from_chars for numbers; the date and time parts one by
// one, as a value with a decimal point before its milliseconds still is read).
TEST(DataPacket, CommonNumbersAndDateTimesReadAsTheGeneralWay) {
    // 9007199254740993 is 2 to the power 53 plus 1, which a double cannot hold, so both ways have
    // to round it alike; -0 has to keep its sign.
    std::vector<std::string> numbers = {"0", "-0", "7", "-7", "0.5", "1234.56", "-1234.56", "00012.50",
                                        "999999999999999", "99999999999999.9", "0.000000000000001",
                                        "1.7976931348623157", "9007199254740993", "1234567890123456",
                                        "0.1", "0.3", "2.675", "1e5", "1.", ".5", "-.5", "+3", " 4 "};
    std::uint64_t seed = 12345;
    const auto next = [&seed] {
        // The seed is fixed, so the numbers are the same on each run. The shift keeps the upper 31
        // bits, which vary better than the low ones.
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return seed >> 33;
    };
    for (int i = 0; i < 2000; ++i) {
        std::string digits;
        const std::size_t count = 1 + next() % 17;
        for (std::size_t d = 0; d < count; ++d)
            digits += char('0' + next() % 10);
        // The point goes strictly inside the digits: 0 and count leave the number whole, so a
        // single digit does not get one.
        if (const std::size_t point = next() % (count + 1); point > 0 && point < count)
            digits.insert(point, ".");
        numbers.push_back((next() % 2 ? "-" : "") + digits);
    }
    QByteArray xml = "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS><FIELD attrname=\"R\" fieldtype=\"r8\"/>"
                     "<FIELD attrname=\"F\" fieldtype=\"dateTime\"/><FIELD attrname=\"G\" fieldtype=\"dateTime\"/>"
                     "</FIELDS></METADATA><ROWDATA>";
    // The text a number's general way hands to from_chars: without blanks around it or a "+".
    const auto generalText = [](std::string_view text) {
        // from_chars accepts neither leading blanks nor a plus sign, so both are removed; a minus
        // sign stays.
        while (!text.empty() && text.front() == ' ')
            text.remove_prefix(1);
        while (!text.empty() && text.back() == ' ')
            text.remove_suffix(1);
        if (!text.empty() && text.front() == '+')
            text.remove_prefix(1);
        return text;
    };
    std::vector<double> expected;
    std::vector<std::pair<QByteArray, QByteArray>> dateTimes;
    for (const std::string& number : numbers) {
        const std::string_view text = generalText(number);
        double value = 0;
        std::from_chars(text.data(), text.data() + text.size(), value);
        expected.push_back(value);
        // Days stop at 28, which each month has, so every date drawn is valid.
        const int year = 1 + int(next() % 9999), month = 1 + int(next() % 12), day = 1 + int(next() % 28);
        const int hour = int(next() % 24), minute = int(next() % 60), second = int(next() % 60),
                  msec = int(next() % 1000);
        // Each part is padded to its full width, since the form has fixed places: year 5 is
        // written 0005.
        const QByteArray date = QByteArray::number(year).rightJustified(4, '0') +
                                QByteArray::number(month).rightJustified(2, '0') +
                                QByteArray::number(day).rightJustified(2, '0') + "T" +
                                QByteArray::number(hour).rightJustified(2, '0') + ":" +
                                QByteArray::number(minute).rightJustified(2, '0') + ":" +
                                QByteArray::number(second).rightJustified(2, '0');
        const QByteArray millis = QByteArray::number(msec).rightJustified(3, '0');
        // The same moment twice: without the point, as the writer gives it, and with it.
        dateTimes.push_back({date + millis, date + "." + millis});
        xml += "<ROW R=\"" + QByteArray::fromStdString(number) + "\" F=\"" + dateTimes.back().first +
               "\" G=\"" + dateTimes.back().second + "\"/>";
    }
    xml += "</ROWDATA></DATAPACKET>";
    const DataPacket packet = decodeDataPacket(xml);
    ASSERT_EQ(packet.rows.size(), numbers.size());
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        SCOPED_TRACE(numbers[i]);
        const double read = packet.rows[i][0].toDouble();
        // 0.0 and -0.0 compare equal, so the sign is checked apart.
        EXPECT_EQ(std::signbit(read), std::signbit(expected[i]));
        EXPECT_EQ(read, expected[i]);
        EXPECT_EQ(packet.rows[i][1].toDate(), packet.rows[i][2].toDate()) << dateTimes[i].first.toStdString();
    }
    // Whole numbers: read or refused as from_chars reads them, for each width.
    const auto fromChars = [&generalText](std::string_view given, auto value) -> std::optional<std::int64_t> {
        const std::string_view text = generalText(given);
        const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
        // The whole text has to be used up: 1.0 and 1e3 stop after the 1 and are refused, as 1 2
        // is. For the unsigned type from_chars takes no minus sign, so even -0 is refused there.
        if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size())
            return std::nullopt;
        return std::int64_t(value);
    };
    // The values lie around the limits of each width: 32767 fits i2 and 32768 does not, while ui2
    // goes on to 65535. 12345678901 fits the 64-bit field alone.
    for (const char* text : {"0", "-0", "7", "-7", "007", "+5", " 12 ", "32767", "32768", "-32768", "-32769",
                             "65535", "65536", "-1", "999999999", "-999999999", "2147483647", "2147483648",
                             "-2147483648", "12345678901", "1.0", "1e3", "0x10", "--1", "-", "", "1 2"}) {
        SCOPED_TRACE(text);
        const QByteArray packetXml =
            "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS><FIELD attrname=\"A\" fieldtype=\"i2\"/>"
            "<FIELD attrname=\"B\" fieldtype=\"ui2\"/><FIELD attrname=\"C\" fieldtype=\"i4\"/>"
            "<FIELD attrname=\"D\" fieldtype=\"i8\"/></FIELDS></METADATA><ROWDATA>";
        const std::optional<std::int64_t> expectedByField[] = {
            fromChars(text, std::int16_t()), fromChars(text, std::uint16_t()), fromChars(text, std::int32_t()),
            fromChars(text, std::int64_t())};
        const char* names[] = {"A", "B", "C", "D"};
        for (int f = 0; f < 4; ++f) {
            // One field in each packet, because a single refused value refuses the whole packet
            // and would hide what the other fields do.
            const QByteArray rowXml = packetXml + "<ROW " + names[f] + "=\"" + text + "\"/></ROWDATA></DATAPACKET>";
            if (expectedByField[f]) {
                EXPECT_EQ(decodeDataPacket(rowXml).rows[0][f].toInt64(), *expectedByField[f]) << names[f];
            } else {
                EXPECT_FALSE(packetErrorOf([&] { decodeDataPacket(rowXml); }).isEmpty()) << names[f];
            }
        }
    }
    // Out of range parts are refused on either way.
    for (const char* bad : {"20240230T10:00:00000", "20241301T10:00:00000", "20240101T24:00:00000",
                            "20240101T10:60:00000", "00000101T10:00:00000", "2024010AT10:00:00000"}) {
        // In turn: 30 February, month 13, hour 24, minute 60, year 0 and a letter among the
        // digits.
        SCOPED_TRACE(bad);
        EXPECT_FALSE(packetErrorOf([&] {
                         decodeDataPacket("<DATAPACKET Version=\"2.0\"><METADATA><FIELDS><FIELD attrname=\"F\" "
                                          "fieldtype=\"dateTime\"/></FIELDS></METADATA><ROWDATA><ROW F=\"" +
                                          QByteArray(bad) + "\"/></ROWDATA></DATAPACKET>");
                     }).isEmpty());
    }
}

TEST(DataPacket, EncodesARangeOfRows) {
    DataPacket p = everyTypePacket();
    // Rows 1 and 2 are the second and third of the three. The states are cut in the same way, so
    // that each stays with its row, while fields and properties go in whole.
    const QByteArray part = encodeDataPacket(p.fields, std::span(p.rows).subspan(1, 2),
                                             std::span(p.rowStates).subspan(1, 2), p.properties);
    const DataPacket read = decodeDataPacket(part);
    ASSERT_EQ(read.rows.size(), 2u);
    EXPECT_EQ(read.rowStates, (std::vector<int>{RowState::Inserted, RowState::Original}));
    EXPECT_EQ(read.rows[1][4].toInt(), -7);
}

QByteArray packetWith(const QByteArray& fields, const QByteArray& rows,
                      const QByteArray& declaration = "") {
    // The declaration goes in front because XML allows it only at the very start of the text;
    // without one, the packet is read as UTF-8.
    return declaration + "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>" + fields +
           "</FIELDS><PARAMS/></METADATA><ROWDATA>" + rows + "</ROWDATA></DATAPACKET>";
}

// An amount either reads exactly, to the field's WIDTH and DECIMALS, or the packet is refused
// with a message that names the field, the record and the value.
TEST(DataPacket, AmountsReadExactlyOrAreRefused) {
    // All three fields are held as a currency, a 64-bit count of ten-thousandths, so AMPLIO may
    // declare eight decimals but can hold only four that are not zero.
    const QByteArray fields =
        "<FIELD attrname=\"DINERO\" fieldtype=\"r8\" SUBTYPE=\"Money\"/>"
        "<FIELD attrname=\"FIJO\" fieldtype=\"fixed\" WIDTH=\"12\" DECIMALS=\"2\"/>"
        "<FIELD attrname=\"AMPLIO\" fieldtype=\"fixedFMT\" WIDTH=\"32\" DECIMALS=\"8\"/>";
    const struct {
        const char* row;
        const char* field;          // the field refused; nullptr: read
        // In ten-thousandths: 1.5e2 is 150 and so 1500000, and -0.10 is -1000.
        std::int64_t scaled = 0;    // the value read
    } cases[] = {
        {"DINERO=\"922337203685477.5807\"", nullptr, std::numeric_limits<std::int64_t>::max()},
        {"DINERO=\"-922337203685477.5808\"", nullptr, std::numeric_limits<std::int64_t>::min()},
        {"DINERO=\"123456789012345.6789\"", nullptr, 1234567890123456789},
        {"DINERO=\"1.5e2\"", nullptr, 1500000},
        {"FIJO=\"9999999999.99\"", nullptr, 99999999999900},
        {"FIJO=\"-0.10\"", nullptr, -1000},
        {"AMPLIO=\"12.34560000\"", nullptr, 123456},
        {"DINERO=\"1844674407370956\"", "DINERO"},      // 16 digits: wrapped round to 0.8384
        {"DINERO=\"92233720368547758070000\"", "DINERO"},
        {"DINERO=\"922337203685477.5808\"", "DINERO"},
        {"DINERO=\"0.12345\"", "DINERO"},                // a fifth decimal the currency lacks
        {"DINERO=\"1e16\"", "DINERO"},
        {"FIJO=\"10000000000\"", "FIJO"},                // eleven integer digits in 12,2
        {"FIJO=\"1.234\"", "FIJO"},                      // a third decimal
        {"AMPLIO=\"1.123456\"", "AMPLIO"},               // declared, but beyond the fourth
        {"AMPLIO=\"1234567890123456\"", "AMPLIO"},       // the field could, the currency cannot
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        // The empty row in front makes the tested one record 2, which the message has to name.
        const QByteArray xml = packetWith(fields, "<ROW/><ROW " + QByteArray(c.row) + "/>");
        if (!c.field) {
            const DataPacket p = decodeDataPacket(xml);
            const PacketRow& row = p.rows[1];
            // The row has one attribute, so the only value that is not null is the one to check,
            // in whichever column it is.
            const auto read = std::find_if(row.begin(), row.end(), [](const Variant& v) { return !v.isNull(); });
            ASSERT_NE(read, row.end());
            EXPECT_EQ(read->type(), VarType::Currency);
            EXPECT_EQ(read->toCurrency().scaled, c.scaled);
            // and writes back exactly
            EXPECT_EQ(decodeDataPacket(encodeDataPacket(p)).rows[1], p.rows[1]);
            continue;
        }
        try {
            decodeDataPacket(xml);
            ADD_FAILURE() << "no error";
        } catch (const DataPacketError& e) {
            // Takes the part between the first two quotes, the value itself, out of the row text.
            const QString value = QString::fromUtf8(c.row).section(u'"', 1, 1);
            EXPECT_TRUE(e.message().contains(QStringLiteral("\"%1\" del campo \"%2\" (registro 2)").arg(value, QString::fromUtf8(c.field))))
                << e.what();
        }
    }
}

TEST(DataPacket, AmountsConvertExactlyIntoFields) {
    const FieldDef money{"DINERO", FieldType::Currency};
    const FieldDef bcd{"FIJO", FieldType::BCD, 8, 2};
    // Given as text, the amount keeps its 19 digits, more than a double could hold.
    EXPECT_EQ(toFieldValue(Variant("123456789012345.6789"), money).toCurrency().scaled, 1234567890123456789);
    // A double of 0.1 is not exactly a tenth, but it must come out as one: 1000 ten-thousandths.
    EXPECT_EQ(toFieldValue(Variant(0.1), money).toCurrency().scaled, 1000);
    // 922337203685477 times 10000 is just below the 64-bit limit of 9223372036854775807.
    EXPECT_EQ(toFieldValue(Variant(std::int64_t(922337203685477)), money).toCurrency().scaled, 9223372036854770000);
    EXPECT_EQ(toFieldValue(Variant("999999.99"), bcd).toCurrency().scaled, 9999999900);
    EXPECT_EQ(toFieldValue(Variant(12.5), bcd).toCurrency().scaled, 125000);
    // The second value chooses the field: true for money, false for the BCD field. Two to the 62nd
    // fits 64 bits, but no longer after multiplication by 10000.
    const Variant refused[][2] = {
        {Variant("1844674407370956"), Variant(true)},
        {Variant("0.12345"), Variant(true)},
        {Variant(1e300), Variant(true)},
        {Variant(std::int64_t(1) << 62), Variant(true)},
        {Variant("1000000"), Variant(false)},   // seven integer digits in 8,2
        {Variant("0.125"), Variant(false)},
        {Variant(1.005), Variant(false)},
    };
    for (const auto& [value, forMoney] : refused) {
        SCOPED_TRACE(value.describe().toStdString());
        // The conversion on its own throws VariantError; the writer below reports such a fault as
        // a DataPacketError that also names field and record.
        EXPECT_THROW(toFieldValue(value, forMoney.toBool() ? money : bcd), VariantError);
    }
    // The writer holds a BCD value to its field too.
    DataPacket p;
    p.fields = {bcd};
    // 12345 is 1.2345, four decimals for a field with two.
    p.rows = {{Variant(Currency{12345})}};
    try {
        encodeDataPacket(p);
        ADD_FAILURE() << "no error";
    } catch (const DataPacketError& e) {
        EXPECT_TRUE(e.message().contains(u"El valor '1.2345' del campo \"FIJO\" (registro 1)")) << e.what();
    }
}

// What the form cannot carry is refused before anything is returned, with a message naming it.
TEST(DataPacket, WriterRefusesWhatTheFormCannotCarry) {
    // Dates must lie in the years 1 to 9999: the day after 31 December 9999 is refused, and so is
    // -700000, since 1 January of year 1 is day -693593. Characters that XML 1.0 does not allow,
    // such as most controls, half a surrogate pair and U+FFFF, are refused in values, names and
    // properties. The literal of the control case is split so that the b does not become part of
    // the hexadecimal escape.
    const struct {
        const char* name;
        FieldDefList fields;
        PacketRow row;
        QList<std::pair<QString, QString>> properties;
        const char* messagePart;
    } cases[] = {
        {"year 10000", {{"D", FieldType::Date}}, {Variant::fromDate(encodeDate(9999, 12, 31) + 1)}, {}, "del campo \"D\" (registro 1)"},
        {"before year 1", {{"D", FieldType::DateTime}}, {Variant::fromDate(-700000)}, {}, "del campo \"D\""},
        {"not a number", {{"D", FieldType::DateTime}}, {Variant::fromDate(std::nan(""))}, {}, "del campo \"D\""},
        {"huge time", {{"H", FieldType::Time}}, {Variant::fromDate(1e300)}, {}, "del campo \"H\""},
        {"control", {{"T", FieldType::String}}, {Variant(QStringLiteral("a\x01" "b"))}, {}, "\"T\" (registro 1) tiene el carácter U+0001"},
        {"nul", {{"T", FieldType::Memo}}, {Variant(QString(QChar(0)))}, {}, "U+0000"},
        {"lone surrogate", {{"T", FieldType::WideString}}, {Variant(QString(QChar(0xD800)))}, {}, "U+D800"},
        {"U+FFFF", {{"T", FieldType::FixedChar}}, {Variant(QString(QChar(0xFFFF)))}, {}, "U+FFFF"},
        {"name", {{QStringLiteral("A\x02"), FieldType::Integer}}, {Variant(1)}, {}, "carácter U+0002"},
        {"nameless", {{"", FieldType::Integer}}, {Variant(1)}, {}, "no tiene nombre"},
        {"same name", {{"Cod", FieldType::Integer}, {"COD", FieldType::Integer}}, {Variant(1), Variant(2)}, {}, "dos veces el campo \"COD\""},
        {"property value", {{"N", FieldType::Integer}}, {Variant(1)}, {{"LCID", QStringLiteral("\x1B")}}, "propiedad \"LCID\""},
        {"property name", {{"N", FieldType::Integer}}, {Variant(1)}, {{"MI PROPIEDAD", "1"}}, "no tiene un nombre válido"},
        {"property twice", {{"N", FieldType::Integer}}, {Variant(1)}, {{"A", "1"}, {"A", "2"}}, "dos veces la propiedad \"A\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DataPacket p;
        p.fields = c.fields;
        p.rows = {c.row};
        p.properties = c.properties;
        const QString message = packetErrorOf([&] { encodeDataPacket(p); });
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.messagePart))) << message.toStdString();
    }
    // The edges of what it carries.
    DataPacket p;
    // The first and last moments allowed, the three control characters that XML permits, the
    // highest code point, and a byte order mark as the first character of a text.
    p.fields = {{"D", FieldType::DateTime}, {"T", FieldType::String}};
    p.rows = {{Variant::fromDate(encodeDate(1, 1, 1)), Variant(QStringLiteral("\t\r\n\uFFFD\U0010FFFF"))},
              {Variant::fromDate(encodeDate(9999, 12, 31) + encodeTime(23, 59, 59, 999)), Variant(QString(QChar(0xFEFF)) + "x")}};
    const DataPacket read = decodeDataPacket(encodeDataPacket(p));
    EXPECT_EQ(read.rows, p.rows);
}

// A field whose name is no XML name travels under a made-up attribute that no other field
// has, whatever the other fields are called.
TEST(DataPacket, MadeUpAttributeNamesNeverCollide) {
    DataPacket p;
    // One name has a blank and another starts with a digit, so both need a different attribute
    // name. Attributes are matched without case, so a made-up name must differ from F1_, f3_ and
    // F3__ in any spelling, and rowstate must not be taken for the row's state.
    p.fields = {{"Nombre completo", FieldType::String, 10}, {"F1_", FieldType::Integer},
                {"2º apellido", FieldType::String, 10}, {"f3_", FieldType::Integer},
                {"F3__", FieldType::Integer}, {"rowstate", FieldType::Integer},
                {"a:b", FieldType::Integer}};
    p.rows = {{Variant("Ana"), Variant(1), Variant("Pérez"), Variant(3), Variant(4), Variant(5), Variant(6)}};
    const QByteArray xml = encodeDataPacket(p);
    const DataPacket read = decodeDataPacket(xml);
    EXPECT_EQ(read.fields, p.fields);
    EXPECT_EQ(read.rows, p.rows);
    EXPECT_TRUE(read.rowStates.empty());
    // Writing what was read gives the same text, so the made-up names do not change from one pass
    // to the next.
    EXPECT_EQ(encodeDataPacket(read), xml);
}

// Only well-formed XML is read: the faults that a lenient parser lets through are refused,
// and no entity is ever expanded or fetched.
TEST(DataPacket, ReaderAcceptsOnlyWellFormedXml) {
    const QByteArray fields = "<FIELD attrname=\"N\" fieldtype=\"i4\"/><FIELD attrname=\"T\" fieldtype=\"string\" WIDTH=\"9\"/>";
    const struct {
        // N and n are two different names in XML, so a row with both is well formed and is refused
        // later, for giving a field twice; N twice is refused already as XML, with another
        // message. With a DOCTYPE it is the declaration that is refused, not the entity used in
        // the row.
        const char* name;
        // The bytes of the UTF-16 case end at the first zero, as in any QByteArray made from a
        // plain literal, so the mark and one character must be enough to recognise it.
        QByteArray xml;
        // Several cases are valid XML and break a rule of the packet instead: a width below zero
        // or too large, more decimals than width, an unknown state, an attribute that belongs to
        // no field or to two.
        const char* messagePart;
    } cases[] = {
        {"attribute twice", packetWith(fields, "<ROW N=\"1\" N=\"2\"/>"), "\"N\" aparece dos veces"},
        {"field twice in another case", packetWith(fields, "<ROW N=\"1\" n=\"2\"/>"), "da dos veces el campo \"N\""},
        {"second root", packetWith(fields, "") + "<DATAPACKET/>", "segundo elemento principal"},
        {"trailing text", packetWith(fields, "") + "x", "contenido después"},
        {"undefined entity", packetWith(fields, "<ROW T=\"&nbsp;\"/>"), "entidad no definida \"&nbsp;\""},
        {"raw <", packetWith(fields, "<ROW T=\"a<b\"/>"), "\"<\" en el valor"},
        {"doctype", "<!DOCTYPE DATAPACKET [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>" + packetWith(fields, "<ROW T=\"&x;\"/>"), "DOCTYPE"},
        {"bad character reference", packetWith(fields, "<ROW T=\"&#0;\"/>"), "U+0"},
        {"control character", packetWith(fields, "<ROW T=\"\x07\"/>"), "U+0007"},
        {"not UTF-8", packetWith(fields, "<ROW T=\"\xF1\"/>"), "UTF-8"},
        {"unknown encoding", packetWith(fields, "", "<?xml version=\"1.0\" encoding=\"EBCDIC-CP-ES\"?>"), "codificación \"EBCDIC-CP-ES\""},
        {"UTF-16", "\xFF\xFE<\0D\0", "UTF-16"},
        {"BOM and Latin-1", "\xEF\xBB\xBF" + packetWith(fields, "", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"), "marca de UTF-8"},
        {"ASCII above 127", packetWith(fields, "<ROW T=\"\xF1\"/>", "<?xml version=\"1.0\" encoding=\"US-ASCII\"?>"), "US-ASCII"},
        {"negative width", packetWith("<FIELD attrname=\"T\" fieldtype=\"string\" WIDTH=\"-1\"/>", ""), "WIDTH no válido: \"-1\""},
        {"absurd width", packetWith("<FIELD attrname=\"T\" fieldtype=\"string\" WIDTH=\"99999999999\"/>", ""), "WIDTH no válido"},
        {"width not a number", packetWith("<FIELD attrname=\"T\" fieldtype=\"string\" WIDTH=\"ancho\"/>", ""), "WIDTH no válido"},
        {"decimals past width", packetWith("<FIELD attrname=\"F\" fieldtype=\"fixed\" WIDTH=\"4\" DECIMALS=\"5\"/>", ""), "DECIMALS no válido"},
        {"unknown row state", packetWith(fields, "<ROW RowState=\"3\" N=\"1\"/>"), "estado no válido: \"3\""},
        {"negative row state", packetWith(fields, "<ROW RowState=\"-4\" N=\"1\"/>"), "estado no válido"},
        {"attribute of no field", packetWith(fields, "<ROW N=\"1\" OTRO=\"x\"/>"), "atributo \"OTRO\", que no es ningún campo"},
        {"attribute of two fields", packetWith("<FIELD attrname=\"A\" fieldname=\"X\" fieldtype=\"i4\"/><FIELD attrname=\"a\" fieldname=\"Y\" fieldtype=\"i4\"/>", ""), "tienen el atributo \"a\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString message = packetErrorOf([&] { decodeDataPacket(c.xml); });
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.messagePart))) << message.toStdString();
    }
}

TEST(DataPacket, ReadsTheEncodingItsDeclarationNames) {
    const QByteArray fields = "<FIELD attrname=\"T\" fieldtype=\"string\" WIDTH=\"20\"/>";
    const struct {
        const char* encoding;
        // The bytes as they stand in the packet. Byte 80 hexadecimal is U+0080 in ISO-8859-1 but
        // the euro sign in windows-1252; byte 81, which windows-1252 leaves undefined, becomes
        // U+0081.
        QByteArray value;
        QString text;
    } cases[] = {
        {"ISO-8859-1", "a\xF1o \x80", QStringLiteral("año \u0080")},
        {"iso-8859-1", "\xC1\xE9\xCD\xF3\xFA\xFC\xD1", QStringLiteral("ÁéÍóúüÑ")},
        {"windows-1252", "\x80 \x93x\x94 \x81", QStringLiteral("€ “x” \u0081")},
        {"UTF-8", "a\xC3\xB1o", QStringLiteral("año")},
        {"US-ASCII", "plain", QStringLiteral("plain")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encoding);
        const QByteArray declaration = QByteArray("<?xml version=\"1.0\" encoding=\"") + c.encoding + "\"?>";
        const DataPacket p = decodeDataPacket(packetWith(fields, "<ROW T=\"" + c.value + "\"/>", declaration));
        EXPECT_EQ(p.rows[0][0].toString(), c.text);
    }
    // Given as text, the characters are already decoded: the declaration no longer applies.
    const QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>") +
                         QString::fromUtf8(packetWith(fields, "<ROW T=\"a\xC3\xB1o\"/>"));
    // Read as ISO-8859-1, the two UTF-8 bytes of ñ would become two characters.
    EXPECT_EQ(decodeDataPacket(QStringView(text)).rows[0][0].toString(), QStringLiteral("año"));
}

TEST(DataPacket, TextsKeepEveryCharacterTheyHold) {
    DataPacket p;
    p.fields = {{"T", FieldType::String, 10}, {"M", FieldType::Memo}, {"W", FieldType::WideMemo}};
    // At the start of a file this character is a mark to be dropped; inside a value it is an
    // ordinary character and must stay, even when it is alone.
    const QString bom(QChar(0xFEFF));
    // An XML reader turns raw tabs and line breaks in an attribute into blanks, so these texts
    // survive only if they are written as references. The text of the last field looks like a
    // reference itself and has to be escaped once more, or it would come back as a lone ampersand.
    p.rows = {{Variant(bom), Variant(bom + "memo"), Variant(bom + bom)},
              {Variant(" \t "), Variant(QStringLiteral("\r\n\r")), Variant("&amp;")}};
    const QByteArray xml = encodeDataPacket(p);
    expectSameValues(p, decodeDataPacket(xml));
    expectSameValues(p, decodeDataPacket(QStringView(QString::fromUtf8(xml))));
    // Comments, processing instructions and CDATA of other producers are no reason to refuse.
    const DataPacket other = decodeDataPacket(
        "<?xml version='1.0'?><!-- de otro --><DATAPACKET Version='2.0'><METADATA><FIELDS>"
        "<FIELD attrname='T' fieldtype='string' WIDTH='5'/></FIELDS><PARAMS/></METADATA>"
        "<ROWDATA><?pi x?><![CDATA[ ]]><ROW T='&#xFEFF;&apos;'/></ROWDATA></DATAPACKET>");
    EXPECT_EQ(other.rows[0][0].toString(), bom + "'");
}

// A bad value is quoted by its beginning, however long it is.
TEST(DataPacket, MessagesQuoteLongValuesByTheirBeginning) {
    // Two mebibytes: a message that quoted the value whole would be as long, while 700 characters
    // leave room for the fixed words and a shortened value.
    const QByteArray huge(2 * 1024 * 1024, '9');
    const QByteArray fields = "<FIELD attrname=\"N\" fieldtype=\"i4\"/>";
    // Each input puts the long text in another place that a message may quote: a value, an
    // attribute name, a state, a field type, a width and an entity name.
    const QByteArray inputs[] = {
        packetWith(fields, "<ROW N=\"" + huge + "\"/>"),
        packetWith(fields, "<ROW N=\"1\" " + QByteArray(100000, 'X') + "=\"1\"/>"),
        packetWith(fields, "<ROW RowState=\"" + huge + "\"/>"),
        packetWith("<FIELD attrname=\"N\" fieldtype=\"" + huge + "\"/>", ""),
        packetWith("<FIELD attrname=\"N\" fieldtype=\"string\" WIDTH=\"" + huge + "\"/>", ""),
        packetWith(fields, "<ROW N=\"&" + QByteArray(100000, 'e') + ";\"/>"),
    };
    for (const QByteArray& xml : inputs) {
        try {
            decodeDataPacket(xml);
            ADD_FAILURE() << "no error";
        } catch (const DataPacketError& e) {
            EXPECT_LT(e.message().size(), 700) << e.message().left(200).toStdString();
        }
    }
    DataPacket p;
    p.fields = {{"N", FieldType::SmallInt}};
    // The writer's messages are held to the same limit, and the dots show that the value was cut.
    p.rows = {{Variant(QString(1000000, u'7'))}};
    try {
        encodeDataPacket(p);
        ADD_FAILURE() << "no error";
    } catch (const DataPacketError& e) {
        EXPECT_LT(e.message().size(), 700);
        EXPECT_TRUE(e.message().contains(u"...")) << e.message().left(200).toStdString();
    }
}

}  // namespace
}  // namespace quenda
