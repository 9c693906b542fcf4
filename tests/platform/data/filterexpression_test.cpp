/*
 * Exercises the filter expressions of ClientDataSet against a small in-memory log of four records.
 * Accepted expressions are judged by the IDs left visible, refused ones by their message and by
 * the previous filter staying in force. Compilation happens while filtering is on, either in
 * SetFilter or in SetFiltered(true), so the tests choose that state before setting a text. Further
 * cases cover very long or deeply nested input, the size of error messages, and records that leave
 * the filter when posted.
 */
#include "platform/data/clientdataset.h"

#include "platform/format/formatsettings.h"

#include <gtest/gtest.h>

namespace quenda {
namespace {

// The rows differ just where the cases need it: row 3 has a null Valor, a lower-case Tipo and a
// Clave without padding, row 2 has a negative Valor and a time of noon, and row 4 has an empty
// Mensaje. Changing a value here shifts the expected IDs and counts of several tests.
std::unique_ptr<ClientDataSet> errorLog() {
    DataPacket p;
    p.fields = {{"ID", FieldType::Integer},
                {"Tipo", FieldType::String, 25},
                {"Mensaje", FieldType::String, 100},
                {"Fecha", FieldType::DateTime},
                {"Valor", FieldType::Float},
                {"Activo", FieldType::Boolean},
                {"Clave", FieldType::FixedChar, 6}};
    auto row = [](int id, const char* tipo, const char* mensaje, TDateTime fecha, Variant valor,
                  bool activo, const char* clave) {
        return PacketRow{Variant(id), Variant(tipo), Variant(QString::fromUtf8(mensaje)),
                         Variant::fromDate(fecha), valor, Variant(activo), Variant(clave)};
    };
    p.rows = {row(1, "ERROR", "Falló O'Brien", encodeDate(2024, 1, 10), Variant(5.5), true, "AB    "),
              row(2, "WARNING", "aviso", encodeDate(2024, 2, 1) + 0.5, Variant(-2), false, "CD    "),
              row(3, "error", "minúscula", encodeDate(2023, 12, 31), Variant::null(), true, "AB"),
              row(4, "INFO", "", encodeDate(2024, 1, 10), Variant(100), false, "XYZ   ")};
    auto ds = std::make_unique<ClientDataSet>();
    ds->SetData(std::move(p));
    return ds;
}

// Returns the visible IDs in cursor order. Filtering goes off first so that the new options and
// text are not compiled halfway, with one of them still left from the previous call; a bad
// expression therefore throws from SetFiltered(true). The dataset is left filtered, with the
// cursor at the end.
std::vector<int> filtered(ClientDataSet& ds, const QString& expression,
                          FilterOptions options = {}) {
    ds.SetFiltered(false);
    ds.SetFilterOptions(options);
    ds.SetFilter(expression);
    ds.SetFiltered(true);
    std::vector<int> ids;
    for (ds.First(); !ds.Eof(); ds.Next())
        ids.push_back(ds.FieldByName(u"ID").AsInteger());
    return ids;
}

TEST(Filter, KeepsTheRowsTheExpressionAccepts) {
    FormatSettings settings;
    // Makes '10/01/2024' read as 10 January, the date of rows 1 and 4, whatever the surrounding
    // settings are.
    settings.shortDateFormat = "dd/mm/yyyy";
    ScopedFormatSettings scoped(settings);
    auto ds = errorLog();
    // Row 3 shows the three-valued logic. Its Valor > 0 is unknown, and NOT of unknown is still
    // unknown, so NOT (Valor > 0) keeps row 2 alone. In Valor > 0 AND ID = 3 OR ID = 2 it gives
    // unknown AND true, then unknown OR false, which stays unknown and drops the row. Comparing
    // with = NULL, however, acts as IS NULL.
    const struct {
        const char* expression;
        std::vector<int> ids;
        FilterOptions options;
    } cases[] = {
        {"TIPO = 'ERROR'", {1}, {}},
        {"tipo = 'ERROR'", {1, 3}, FilterOption::CaseInsensitive},
        {"UPPER(Tipo) = 'ERROR'", {1, 3}, {}},
        {"LOWER(Tipo) <> 'error'", {2, 4}, {}},
        {"Mensaje = 'Falló O''Brien'", {1}, {}},
        {"Mensaje = ''", {4}, {}},
        {"Valor > 0", {1, 4}, {}},
        {"Valor >= -2 AND Valor < 100", {1, 2}, {}},
        {"Valor = 5.5 OR ID = 3", {1, 3}, {}},
        {"NOT (Valor > 0)", {2}, {}},  // a null is unknown: not kept either way
        {"Valor IS NULL", {3}, {}},
        {"Valor IS NOT NULL AND NOT Activo", {2, 4}, {}},
        {"Valor = NULL", {3}, {}},
        {"Activo", {1, 3}, {}},
        {"Activo = FALSE", {2, 4}, {}},
        {"Fecha = '10/01/2024'", {1, 4}, {}},
        {"Fecha > '2024-01-31'", {2}, {}},
        {"Fecha < 45292", {3}, {}},  // a day number
        {"Tipo = 'ERR*'", {1}, {}},
        {"Tipo = 'ERR*'", {}, FilterOption::NoPartialCompare},
        {"Clave = 'AB'", {1, 3}, {}},  // trailing blanks of fixed text do not count
        {"[Tipo] <> 'INFO' and (ID = 1 or id = 2)", {1, 2}, {}},
        {"  ", {1, 2, 3, 4}, {}},
        {"ID <> 2 AND ID != 3", {1, 4}, {}},
        {"UPPER(Clave) = 'AB'", {1, 3}, {}},  // still fixed text under UPPER and LOWER
        {"LOWER(Clave) = 'ab'", {1, 3}, {}},
        {"UPPER(LOWER(Clave)) = 'XYZ'", {4}, {}},
        {"NOT NOT Activo", {1, 3}, {}},
        {"NOT (Valor > 0 OR ID = 3)", {2}, {}},  // unknown OR true is true
        {"Valor > 0 AND ID = 3 OR ID = 2", {2}, {}},  // AND binds first
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(filtered(*ds, QString::fromUtf8(c.expression), c.options), c.ids);
    }
    // Filtering hides records without removing them, so the four are back after the whole table of
    // cases.
    ds->SetFiltered(false);
    EXPECT_EQ(ds->RecordCount(), 4);
}

TEST(Filter, BadExpressionsAreClearErrorsAndChangeNothing) {
    auto ds = errorLog();
    // The valid filter stays on during the loop, so each SetFilter below compiles at once and has
    // something to preserve when it throws.
    ds->SetFilter("ID > 1");
    ds->SetFiltered(true);
    ASSERT_EQ(ds->RecordCount(), 3);
    // Positions in the messages count from 1. The opening quote in "Tipo = 'abierto" is character
    // 8, and "ID =" has four characters, so its missing value is reported at 5, just past the end.
    const struct {
        const char* expression;
        const char* messagePart;
    } cases[] = {
        {"NOEXISTE = 1", "nombra el campo \"NOEXISTE\", que no existe"},
        {"ID =", "falta un valor al final (posición 5)"},
        {"ID = 1 AND", "falta un valor"},
        {"(ID = 1", "falta el paréntesis de cierre"},
        {"Tipo = 'abierto", "falta la comilla de cierre del texto (posición 8)"},
        {"ID = 1 ID", "símbolo inesperado \"ID\""},
        {"ID", "se esperaba una comparación"},
        {"Valor = 'mucho'", "no es válido para un campo de tipo Float"},
        {"ID # 2", "símbolo inesperado \"#\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        try {
            ds->SetFilter(QString::fromUtf8(c.expression));
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.messagePart))) << e.what();
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.expression))) << e.what();
        }
        EXPECT_EQ(ds->Filter(), "ID > 1");
        EXPECT_EQ(ds->RecordCount(), 3);
    }
    // With filtering off the text is merely stored, and the error surfaces when filtering is
    // turned on. That attempt has to leave it off, with the four records visible.
    ds->SetFiltered(false);
    ds->SetFilter("NOEXISTE = 1");  // not compiled while off
    EXPECT_THROW(ds->SetFiltered(true), Exception);
    EXPECT_FALSE(ds->Filtered());
    EXPECT_EQ(ds->RecordCount(), 4);
}

QString repeated(const char* text, int count) {
    return QString::fromUtf8(text).repeated(count);
}

// Long chains are flat and evaluate without recursing per term; nesting past the limit is a
// clear error, however deep the input goes.
TEST(Filter, LongAndDeepExpressionsNeverExhaustTheStack) {
    auto ds = errorLog();
    // No record has ID 9, so none of the 50000 terms settles the OR early and the last one
    // decides. The AND chain below works the same way with terms that are true for the four rows.
    const QString longOr = repeated("ID = 9 OR ", 50000) + "ID = 4";
    EXPECT_EQ(filtered(*ds, longOr), std::vector<int>({4}));
    const QString longAnd = repeated("ID > 0 AND ", 50000) + "Activo";
    EXPECT_EQ(filtered(*ds, longAnd), std::vector<int>({1, 3}));
    // Ninety parentheses and one NOT stay under the limit of 100 levels.
    const QString deepButAllowed = repeated("(", 90) + "NOT Activo" + repeated(")", 90);
    EXPECT_EQ(filtered(*ds, deepButAllowed), std::vector<int>({2, 4}));

    // Filtering must be on for SetFilter to compile, and so refuse, the texts below.
    ds->SetFiltered(true);
    const QString tooDeep[] = {
        repeated("(", 100000) + "ID = 1" + repeated(")", 100000),
        repeated("NOT ", 100000) + "Activo",
        repeated("UPPER(", 100000) + "Tipo" + repeated(")", 100000) + " = 'A'",
        repeated("(NOT ", 100000) + "Activo" + repeated(")", 100000),
        repeated("(", 100000),  // unbalanced, and deep before it is found out
    };
    for (const QString& expression : tooDeep) {
        try {
            ds->SetFilter(expression);
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            EXPECT_TRUE(e.message().contains(u"anida más de 100 niveles")) << e.what();
            EXPECT_LT(e.message().size(), 600);  // the expression is quoted by its beginning only
        }
    }
}

TEST(Filter, MessagesQuoteLongTextsByTheirBeginning) {
    auto ds = errorLog();
    ds->SetFilter("ID > 1");
    ds->SetFiltered(true);
    // Each case puts the million characters in a different part of the message: field name, stray
    // token, literal, or the blanks before the bad symbol.
    const QString longName = QString(1000000, u'X');
    const QString cases[] = {
        longName + " = 1",                     // an unknown field
        "ID = 1 " + longName,                  // an unexpected token
        "Valor = '" + longName + "'",          // a literal of the wrong type
        "ID = 1" + QString(1000000, u' ') + "#",
    };
    for (const QString& expression : cases) {
        try {
            ds->SetFilter(expression);
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            EXPECT_LT(e.message().size(), 600) << e.message().left(300).toStdString();
            EXPECT_TRUE(e.message().contains(u"...")) << e.message().left(300).toStdString();
        }
    }
}

TEST(Filter, EditedRecordsFollowTheFilter) {
    auto ds = errorLog();
    ds->SetFilter("Tipo = 'ERROR'");
    ds->SetFiltered(true);
    // The default comparison is case-sensitive, so row 1 is the one visible record before this
    // append.
    ds->Append();
    ds->FieldByName(u"ID").SetAsInteger(5);
    ds->FieldByName(u"Tipo").SetAsString("INFO");
    ds->Post();
    EXPECT_EQ(ds->RecordCount(), 1);  // posted, but outside the filter
    // Posting record 5 took it out of view, so this edit falls on row 1, and changing its Tipo
    // empties the view. Unfiltered there are 4 + 1 = 5 records.
    ds->Edit();
    ds->FieldByName(u"Tipo").SetAsString("WARNING");
    ds->Post();
    EXPECT_TRUE(ds->IsEmpty());
    ds->SetFiltered(false);
    EXPECT_EQ(ds->RecordCount(), 5);
}

}  // namespace
}  // namespace quenda
