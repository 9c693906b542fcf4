// The data module without a server: the client error list, the report variables, the error
// text file, re-querying, ordering and the component lookups.
#include <gtest/gtest.h>

#include "qstringprinter.h"

#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "host/connection/sdatabase.h"
#include "host/connection/squery.h"
#include "host/package/hostapplication.h"
#include "host/package/tquendadbgrid.h"
#include "library/tdtmgnlibre.h"
#include "platform/data/clientdataset.h"
#include "platform/data/datasource.h"

namespace quenda {
namespace {

// Reads the list from first to last in its own order. It moves the list's cursor and leaves it at
// the end.
QStringList clientTexts(TDtmGnLibre& lib) {
    QStringList texts;
    for (lib.CdsRptErrores->First(); !lib.CdsRptErrores->Eof(); lib.CdsRptErrores->Next())
        texts << lib.CdsRptErrores->FieldByName(u"TXT_ERRO").AsString();
    return texts;
}

// Covers the cleaning in one pass: blanks trimmed, certain driver prefixes and "dbo." removed,
// codes put in bold, and the finished text limited to 1024 characters.
TEST(TDtmGnLibreTest, TheClientListKeepsCleanedTextsWithBoldCodesCutAt1024) {
    TDtmGnLibre lib;
    lib.InicLog();
    EXPECT_FALSE(lib.gBoIndErro);
    // The code loses its leading zeros. "[Microsoft]", "[SQL SERVER]" and "dbo." disappear from
    // the text, while "[ODBC Driver]" stays.
    lib.GrabarLogCli(Variant("00123"),
                     "  [Microsoft][ODBC Driver][SQL SERVER]Violation in dbo.GN_DLOGE  ");
    EXPECT_TRUE(lib.gBoIndErro);
    // A fractional code is rounded to a whole number, 12.6 to 13.
    lib.GrabarLogCli(Variant(12.6), "     ");
    // The limit covers the tag too: "<b>A12:</b>" and its two spaces take 13 characters, which
    // leaves room for 1011 of the 2000 letters.
    lib.GrabarLogCli(Variant("A12"), QString(2000, u'z'));
    lib.GrabarLogQ2Cli(" [Phys]solo el texto ");
    const QStringList texts = clientTexts(lib);
    ASSERT_EQ(texts.size(), 4);
    EXPECT_EQ(texts[0], "<b>123:</b>  [ODBC Driver]Violation in GN_DLOGE");
    EXPECT_EQ(texts[1], "<b>13:</b>  ");  // a message of spaces leaves the tag and its two spaces
    EXPECT_EQ(texts[2].size(), 1024);
    EXPECT_TRUE(texts[2].startsWith("<b>A12:</b>  zzz"));
    EXPECT_EQ(texts[3], "solo el texto");

    // Starting the log again empties the list and also resets the error flag.
    lib.InicLog();
    EXPECT_TRUE(clientTexts(lib).isEmpty());
    EXPECT_FALSE(lib.gBoIndErro);
}

TEST(TDtmGnLibreTest, CopiarErroresAppendsThePacketRowsInOrder) {
    ClientDataSet packet;
    packet.FieldDefs().Add("TEX_EROR", FieldType::Memo);
    packet.CreateDataSet();
    // The second text is longer than 1024 characters on purpose, to show that copied rows are cut
    // like those logged directly.
    for (const QString& text : {QStringLiteral("del servidor 1"), QString(1500, u'm')}) {
        packet.Append();
        packet.FieldByName(u"TEX_EROR").SetAsString(text);
        packet.Post();
    }
    TDtmGnLibre lib;
    lib.InicLog();
    lib.GrabarLogQ2Cli("propio");
    lib.CopiarErrores(packet.XMLData());
    lib.CopiarErrores(packet.XMLData());  // the auxiliary table is emptied first
    const QStringList texts = clientTexts(lib);
    // One own entry plus two rows from each copy. If the auxiliary table kept the first packet,
    // the second copy would add four rows and the total would be 7.
    ASSERT_EQ(texts.size(), 5);
    EXPECT_EQ(texts[0], "propio");
    EXPECT_EQ(texts[1], "del servidor 1");
    EXPECT_EQ(texts[2], QString(1024, u'm'));
    EXPECT_EQ(texts[3], "del servidor 1");
}

TEST(TDtmGnLibreTest, ReportVariablesByExactName) {
    TDtmGnLibre lib;
    lib.gStCodUsua = "ANA";
    lib.gStCodProg = "QPyvorin";
    lib.gStRptDefinicion = "Contabilización 3";
    // Starts each lookup from an empty Variant, so a name that the module does not recognise is
    // seen as a value left empty.
    auto value = [&](const char* name) {
        Variant v;
        lib.RptErroresGetValue(QString::fromLatin1(name), v);
        return v;
    };
    const struct {
        const char* title;
        // Only a title of exactly one blank is replaced by the default; an empty title and one of
        // two blanks are shown as they are.
        const char* shown;
    } titles[] = {
        {" ", "Reporte Errores"}, {"", ""}, {"  ", "  "}, {"Errores del lote", "Errores del lote"}};
    for (const auto& t : titles) {
        lib.gStTituloRpt = QString::fromUtf8(t.title);
        EXPECT_EQ(value("gStTituloReporte").toString(), QString::fromUtf8(t.shown))
            << '"' << t.title << '"';
    }
    EXPECT_EQ(value("gStCodUsua").toString(), "ANA");
    EXPECT_EQ(value("gStNomProg").toString(), "QPyvorin");
    EXPECT_EQ(value("gStRptDefinicion").toString(), "Contabilización 3");
    EXPECT_TRUE(value("gStDateFormat").isEmpty());
    EXPECT_TRUE(value("gSmCodEmpr").isEmpty());
    // Names are compared with their case: "gstcodusua" is not taken for gStCodUsua.
    EXPECT_TRUE(value("gstcodusua").isEmpty());
}

TEST(TDtmGnLibreTest, GrabarTituloWritesOneLineWithATrailingBlank) {
    QTemporaryDir dir;
    TDtmGnLibre lib;
    // No file has been assigned yet, so the write raises InOutError instead of being dropped.
    EXPECT_THROW(lib.GrabarTitulo("sin archivo"), InOutError);
    lib.gTxArcErro.AssignFile(dir.filePath("errores.txt"));
    lib.gTxArcErro.Rewrite();
    lib.GrabarTitulo("Título");
    lib.GrabarTitulo("otra");
    lib.gTxArcErro.CloseFile();
    QFile file(dir.filePath("errores.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), "Título \notra \n");

    TDateTime end = 0;
    // CerrarLog puts the current time into its second argument; the readings taken before and
    // after the call bracket it.
    const TDateTime before = now();
    lib.CerrarLog(0, end);
    EXPECT_GE(end, before);
    EXPECT_LE(end, now());
}

// A provider that answers with the first parameter's value and counts its queries.
class CountingProvider : public DataProvider {
public:
    int queries = 0;
    // Parameter "5" yields the rows "5-1", "5-2" and "5-3": the first part shows which value was
    // sent, the second on which record the cursor stands. The count tells a new query from a
    // reused result.
    DataPacket GetRecords(const QString&, Params& params, const QString&) override {
        ++queries;
        DataPacket packet;
        packet.fields = {FieldDef{"VALOR", FieldType::String, 40}};
        for (int row = 1; row <= 3; ++row)
            packet.rows.push_back(
                {Variant(QStringLiteral("%1-%2").arg(params[0].AsString()).arg(row))});
        return packet;
    }
    ApplyUpdatesResult ApplyUpdates(const QString&, const DataPacket&, int) override { return {}; }
};

// Connects a data set with one text parameter to the counting provider. provider_ is declared
// before query_, which keeps a pointer to it, so it is destroyed after it.
class ReConsultarTest : public ::testing::Test {
protected:
    ReConsultarTest() {
        query_.setObjectName("QryLista");
        query_.SetRemoteServer(&provider_);
        query_.SetProviderName("DtsPLista");
        query_.Params().CreateParam(FieldType::String, "P_CODIGO");
    }
    QString current() { return query_.FieldByName(u"VALOR").AsString(); }

    CountingProvider provider_;
    ClientDataSet query_;
    TDtmGnLibre lib_;
};

TEST_F(ReConsultarTest, QueriesAgainOnlyForNewValuesAndAlwaysGoesToTheFirstRecord) {
    lib_.ReConsultar(query_, {Variant("5")});
    EXPECT_EQ(provider_.queries, 1);
    // Moves off the first record so that the next call has to bring the cursor back.
    query_.Last();
    lib_.ReConsultar(query_, {Variant("5")});  // same value: no query, back to the first record
    EXPECT_EQ(provider_.queries, 1);
    EXPECT_EQ(current(), "5-1");
    lib_.ReConsultar(query_, {Variant(5)});  // a number equal to the text counts as equal
    EXPECT_EQ(provider_.queries, 1);
    lib_.ReConsultar(query_, {Variant("6")});
    EXPECT_EQ(provider_.queries, 2);
    EXPECT_EQ(current(), "6-1");
    lib_.ReConsultar(query_, {Variant::null()});  // a null: queried again, the parameter keeps 6
    EXPECT_EQ(provider_.queries, 3);
    EXPECT_EQ(current(), "6-1");
    // With no values there is nothing to compare, so each call queries again and the count goes
    // from 3 to 5.
    lib_.ReConsultar(query_, {});
    lib_.ReConsultar(query_, {});
    EXPECT_EQ(provider_.queries, 5);
    // The last argument forces a query although the value is still 6.
    lib_.ReConsultar(query_, {Variant("6")}, true);
    EXPECT_EQ(provider_.queries, 6);
}

TEST_F(ReConsultarTest, AnInputParameterLeftWithoutValueIsNamedByPosition) {
    // Created with neither type nor value. The null passed for it below assigns nothing, so it
    // still counts as unset.
    query_.Params().CreateParam(std::nullopt, "P_OTRO");
    try {
        lib_.ReConsultar(query_, {Variant("1"), Variant::null()});
        FAIL() << "the second parameter has no value";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), "No se ha asignado el parámetro 2 de la consulta QryLista");
    }
    // The check comes before the query is opened: the data set stays closed and the provider is
    // not asked.
    EXPECT_FALSE(query_.Active());
    EXPECT_EQ(provider_.queries, 0);
    query_.Params()[1].SetParamType(ParamDirection::Output);  // only input parameters must be set
    lib_.ReConsultar(query_, {Variant("1")});
    EXPECT_TRUE(query_.Active());
}

// A parameter with a declared type converts the value to it; one without a type takes the type of
// the value.
TEST_F(ReConsultarTest, ValuesTakeTheDeclaredTypeOrTheirOwn) {
    Params& params = query_.Params();
    params.CreateParam(FieldType::SmallInt, "P_CORTO");
    params.CreateParam(std::nullopt, "P_GRANDE");
    params.CreateParam(std::nullopt, "P_FECHA");
    params.CreateParam(FieldType::DateTime, "P_HORA");
    params.CreateParam(std::nullopt, "P_CORTO2");
    lib_.ReConsultar(query_,
                     {Variant(5), Variant("7"), Variant::fromInt64(1), Variant::fromDate(45000.5),
                      Variant(45000.25), Variant::fromInt16(3)});
    // The integer 5 becomes the text "5" because P_CODIGO is declared as String; likewise the text
    // "7" becomes a 16-bit integer for P_CORTO.
    EXPECT_EQ(params[0].Value().type(), VarType::String);
    EXPECT_EQ(params[0].Value().toString(), "5");
    EXPECT_EQ(params[1].Value().type(), VarType::Int16);
    EXPECT_EQ(params[2].Value().type(), VarType::Int64);  // the variant itself
    EXPECT_EQ(params[3].DataType(), FieldType::DateTime);
    EXPECT_EQ(params[4].Value().toDouble(), 45000.25);
    EXPECT_EQ(params[5].DataType(), FieldType::SmallInt);
    // Seven values for six parameters: a surplus value raises an exception and is not ignored.
    EXPECT_THROW(lib_.ReConsultar(query_, {Variant("1"), Variant(1), Variant(1), Variant(1),
                                           Variant(1), Variant(1), Variant("sobra")}),
                 Exception);
}

// Tests direct SQL on a SQLite file in a temporary folder. The declaration order matters at the
// end: query_ goes before db_, and db_ before the folder that holds its file.
class SQueryTest : public ::testing::Test {
protected:
    void SetUp() override {
        db_.SetDatabaseName(dir_.filePath("consultas.db"));
        db_.Open();
        QSqlQuery q(db_.connection());
        ASSERT_TRUE(q.exec("CREATE TABLE T (A INTEGER, B VARCHAR(10))"));
        ASSERT_TRUE(q.exec("INSERT INTO T VALUES (1, 'x'), (2, 'y'), (3, 'z')"));
        query_.setObjectName("QryT");
        query_.SetDatabase(&db_);
    }
    // The argument has to bring its own parentheses, since it is appended right after VALUES.
    void insert(const QString& values) {
        ASSERT_TRUE(QSqlQuery(db_.connection()).exec("INSERT INTO T VALUES " + values));
    }

    QTemporaryDir dir_;
    SDatabase db_;
    SQuery query_;
    TDtmGnLibre lib_;
};

TEST_F(SQueryTest, DirectQueriesAreReusedUntilTheirValueChanges) {
    query_.SetSQL("SELECT B FROM T WHERE A >= :P_A");
    lib_.ReConsultar(query_, {Variant(2)});
    EXPECT_EQ(query_.RecordCount(), 2);
    // Adds a row that matches A >= 2 behind the query's back. The count stays at 2 as long as the
    // old result is reused and becomes 3 with the forced call.
    insert("(4, 'w')");
    lib_.ReConsultar(query_, {Variant(2)});
    EXPECT_EQ(query_.RecordCount(), 2);  // not read again
    lib_.ReConsultar(query_, {Variant(2)}, true);
    EXPECT_EQ(query_.RecordCount(), 3);
}

TEST_F(SQueryTest, VerOrdenReplacesOrRemovesTheOrdering) {
    query_.SetSQL(QStringList{"SELECT A, B FROM T", "order by A"});
    // The old ordering is recognised in lower case and its line is replaced by the new one.
    lib_.VerOrden(query_, "A DESC");
    EXPECT_EQ(query_.SQL(), (QStringList{"SELECT A, B FROM T", " ORDER BY A DESC"}));
    query_.First();
    EXPECT_EQ(query_.FieldByName(u"A").AsInteger(), 3);
    // A blank ordering removes the old one but leaves a line with a single space in the text, and
    // the query is open again afterwards.
    lib_.VerOrden(query_, "   ");
    EXPECT_EQ(query_.SQL(), (QStringList{"SELECT A, B FROM T", " "}));
    EXPECT_TRUE(query_.Active());
    // An ordering inside a line keeps the start of that line as a line of its own.
    query_.SetSQL(QStringList{"SELECT A, B", "FROM T ORDER BY B"});
    // "FROM T ORDER BY B" is cut at the ordering: "FROM T " stays as one line and the new ordering
    // follows on the next.
    lib_.VerOrden(query_, "A");
    EXPECT_EQ(query_.SQL(), (QStringList{"SELECT A, B", "FROM T ", " ORDER BY A"}));
    query_.First();
    EXPECT_EQ(query_.FieldByName(u"A").AsInteger(), 1);
}

TEST(TDtmGnLibreTest, SentenciaWhereReadsTheCommandText) {
    ClientDataSet query;
    query.SetCommandText(
        "SELECT * FROM NM_NCMOV\nWHERE COD_EMPR = :P_EMPR\n--QBEWHERE--\nORDER BY FEC_PROC\n");
    // The text ends before the line break ahead of ORDER BY, so the marker line between the two
    // keywords stays in the result.
    EXPECT_EQ(TDtmGnLibre::SentenciaWhere(query), "WHERE COD_EMPR = :P_EMPR\n--QBEWHERE--");
}

TEST(TDtmGnLibreTest, BuscarDatasetFindsTheDataSetOfTheTopLevelComponentOfItsOwnersName) {
    HostApplication app;
    // Created through the application, so the form is one of the components that BuscarDataset can
    // find by name.
    auto* form = app.createModule<QObject>();
    form->setObjectName("FrmCopia_1");
    // Created before the data set of the same name, so it comes first among the form's children.
    auto* wrong = new QObject(form);
    wrong->setObjectName("QryOtro");
    auto* data = new ClientDataSet(form);
    data->setObjectName("QryDatos");
    auto* other = new ClientDataSet(form);
    other->setObjectName("QryOtro");

    EXPECT_EQ(TDtmGnLibre::BuscarDataset(data), data);
    EXPECT_THROW(TDtmGnLibre::BuscarDataset(other),
                 Exception);  // the first child of that name is no data set

    // This owner and the next are not created through the application. "FrmSimple" has no
    // underscore and the data set itself comes back; "Frm_Suelto" has one, and the result is null.
    QObject plainOwner;
    plainOwner.setObjectName("FrmSimple");
    ClientDataSet own(&plainOwner);
    EXPECT_EQ(TDtmGnLibre::BuscarDataset(&own), &own);

    QObject unknownOwner;
    unknownOwner.setObjectName("Frm_Suelto");
    ClientDataSet lost(&unknownOwner);
    EXPECT_EQ(TDtmGnLibre::BuscarDataset(&lost), nullptr);
}

TEST(TDtmGnLibreTest, NumeroColumnaCountsTheGridsColumnsFromZero) {
    ClientDataSet data;
    for (const char* name : {"COD_EMPR", "NOM_EMPR", "NIT_EMPR"})
        data.FieldDefs().Add(name, FieldType::String, 10);
    data.CreateDataSet();
    DataSource source;
    source.SetDataSet(&data);
    TQuendaDBgrid grid;
    grid.SetDataSource(&source);
    // Columns are in a different order from the fields, so the results show that columns are
    // counted: NIT_EMPR is the third field but column 0.
    grid.SetColumnas({"NIT_EMPR", "COD_EMPR"});
    EXPECT_EQ(TDtmGnLibre::NumeroColumna(grid, "NIT_EMPR"), 0);
    EXPECT_EQ(TDtmGnLibre::NumeroColumna(grid, "COD_EMPR"), 1);
    EXPECT_EQ(TDtmGnLibre::NumeroColumna(grid, "NOM_EMPR"), -1);
    // Column names are compared with their case, and a name that is not found gives -1.
    EXPECT_EQ(TDtmGnLibre::NumeroColumna(grid, "cod_empr"), -1);
}

TEST(TDtmGnLibreTest, DateAndNumberFunctionsAreOperationsOfTheModule) {
    TDtmGnLibre lib;
    EXPECT_EQ(lib.UltimoDiaDelMes(encodeDate(2024, 2, 10)), encodeDate(2024, 2, 29));
    // Times are fractions of a day of 86400 seconds, so 90 seconds come out as 1 minute and 30
    // seconds.
    EXPECT_EQ(lib.TimeEllapsed(0, 90.0 / 86400.0), "0D:0H:1M:30S.");
    EXPECT_TRUE(lib.EsNumero(Variant("12")));
    // "ABC" is filled up on the left with two zeros to reach the length of 5.
    EXPECT_EQ(lib.CorregirLongitud(5, "ABC", 'D', '0', 'D'), "00ABC");
}

}  // namespace
}  // namespace quenda
