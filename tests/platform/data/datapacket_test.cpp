#include "platform/data/datapacket.h"

#include <gtest/gtest.h>

namespace quenda {
namespace {

// One field of every type, and rows that exercise each one's corner values.
DataPacket everyTypePacket() {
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
    p.rowStates = {RowState::Unmodified, RowState::Inserted, RowState::Original};
    return p;
}

void expectSameValues(const DataPacket& a, const DataPacket& b) {
    ASSERT_EQ(a.rows.size(), b.rows.size());
    for (std::size_t r = 0; r < a.rows.size(); ++r) {
        ASSERT_EQ(a.rows[r].size(), b.rows[r].size());
        for (std::size_t f = 0; f < a.rows[r].size(); ++f) {
            SCOPED_TRACE(QStringLiteral("row %1, field %2").arg(r).arg(a.fields[int(f)].name).toStdString());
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
    p.rows = {{Variant::fromInt16(1), Variant("A \"B\"\n"), Variant::fromDate(encodeDate(2024, 1, 31) + encodeTime(8, 5, 9, 7)),
               Variant(2.5), Variant(Currency{1234500})},
              {Variant::fromInt16(2), Variant::null(), Variant::null(), Variant::null(), Variant::null()}};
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
    EXPECT_EQ(p.properties.value(0).second, "1 0 4");
    ASSERT_EQ(p.rows.size(), 2u);
    const PacketRow& r = p.rows[0];
    EXPECT_EQ(r[0].toInt(), 7);
    EXPECT_EQ(r[1].toString(), "Ana");
    EXPECT_EQ(r[2].toInt(), 255);
    EXPECT_DOUBLE_EQ(r[3].toDouble(), 1.25);
    EXPECT_EQ(r[4].toString(), QStringLiteral("ü"));
    EXPECT_DOUBLE_EQ(r[5].toDate(), encodeDate(2024, 3, 1) + encodeTime(10, 20, 30, 500));
    EXPECT_DOUBLE_EQ(r[6].toDate(), encodeDate(2024, 3, 1));
    EXPECT_EQ(r[7].toCurrency().scaled, 11234);
    EXPECT_EQ(r[8].toBinary(), QByteArray("\x00\x01", 2));
    EXPECT_EQ(p.rowStates, (std::vector<int>{0, RowState::Inserted}));
    EXPECT_EQ(p.rows[1][0].toInt(), 8);
    EXPECT_TRUE(p.rows[1][1].isNull());
    EXPECT_DOUBLE_EQ(p.rows[1][5].toDate(), encodeDate(2024, 3, 1));
}

TEST(DataPacket, FieldWithoutXmlNameTravelsUnderMadeUpAttribute) {
    DataPacket p;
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
        try {
            decodeDataPacket(c.xml);
            ADD_FAILURE() << "no error";
        } catch (const DataPacketError& e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.messagePart))) << e.what();
        }
    }
}

TEST(DataPacket, EncodingRefusesValuesThatDoNotFit) {
    DataPacket p;
    p.fields = {{"N", FieldType::SmallInt}, {"F", FieldType::Float}};
    p.rows = {{Variant(70000), Variant(1.0)}};
    EXPECT_THROW(encodeDataPacket(p), DataPacketError);
    p.rows = {{Variant("12"), Variant("x")}};
    EXPECT_THROW(encodeDataPacket(p), DataPacketError);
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
    const int rows = 60000;
    for (int r = 0; r < rows; ++r)
        xml += "<ROW N=\"" + QByteArray::number(r) + "\" T=\"t" + QByteArray::number(r % 7) + "\"/>";
    const DataPacket good = decodeDataPacket(xml + "</ROWDATA></DATAPACKET>");
    ASSERT_EQ(good.rows.size(), std::size_t(rows));
    EXPECT_EQ(good.rows[45000][0].toInt(), 45000);
    EXPECT_EQ(good.rows[45000][1].toString(), "t4");
    EXPECT_EQ(good.rows[59999][1].toString(), "t2");

    QByteArray bad = xml;
    bad.replace("<ROW N=\"55000\"", "<ROW N=\"x\"").replace("<ROW N=\"31000\"", "<ROW N=\"y\"");
    try {
        decodeDataPacket(bad + "</ROWDATA></DATAPACKET>");
        FAIL();
    } catch (const DataPacketError& e) {
        EXPECT_TRUE(e.message().contains("\"y\" del campo \"N\" (registro 31001)")) << e.what();
    }
}

TEST(DataPacket, EncodesARangeOfRows) {
    DataPacket p = everyTypePacket();
    const QByteArray part = encodeDataPacket(p.fields, std::span(p.rows).subspan(1, 2),
                                             std::span(p.rowStates).subspan(1, 2), p.properties);
    const DataPacket read = decodeDataPacket(part);
    ASSERT_EQ(read.rows.size(), 2u);
    EXPECT_EQ(read.rowStates, (std::vector<int>{RowState::Inserted, RowState::Original}));
    EXPECT_EQ(read.rows[1][4].toInt(), -7);
}

}  // namespace
}  // namespace quenda
