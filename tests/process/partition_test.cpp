// The client's configuration and the work partitioning, without a server: thread counts, the
// equal split, ranges that keep equal keys together, the record copy and the thread markers.
#include <QMenu>
#include <QMenuBar>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "diag/tsvdevlog.h"
#include "host/connection/sclientdataset.h"
#include "host/package/hostglobals.h"
#include "host/package/scriptedmessageservice.h"
#include "host/package/tfrmformaprocesos.h"
#include "platform/core/errors.h"
#include "platform/data/clientdataset.h"
#include "process/tcampos.h"
#include "process/threadmarkers.h"
#include "process/tsvprocesoclient.h"
#include "processapplication.h"
#include "remote/tsvparametros.h"

namespace quenda {
namespace {

// The variable exists for its initializer, which registers the environment before main runs the
// tests. GoogleTest takes ownership of the object, so nothing here deletes it.
[[maybe_unused]] ::testing::Environment* const application =
    ::testing::AddGlobalTestEnvironment(new testing::ProcessApplication);

// One record per key value given, in order: COD_EMPL (the key) and a running number.
std::unique_ptr<ClientDataSet> registros(const std::vector<int>& claves) {
    auto cds = std::make_unique<ClientDataSet>();
    cds->FieldDefs().Add(QStringLiteral("COD_EMPL"), FieldType::Integer);
    cds->FieldDefs().Add(QStringLiteral("NUM_REGI"), FieldType::Integer);
    cds->CreateDataSet();
    int n = 0;
    for (int clave : claves)
        cds->AppendRecord({Variant::fromInt32(clave), Variant::fromInt32(++n)});
    // Appending moves the cursor, so it is put back on the first record before the data set is
    // handed out.
    cds->First();
    return cds;
}

// Keys 1 to cantidad, so each key equals its 1-based record number and no two records are siblings
// until a test overwrites some of them.
std::vector<int> distintos(int cantidad) {
    std::vector<int> claves;
    for (int i = 1; i <= cantidad; ++i) claves.push_back(i);
    return claves;
}

class ClientTest : public ::testing::Test {
protected:
    // The order matters: the client's constructor reads the company code and throws a ConvertError
    // when it is not a number, so the globals must be set before the client is made. Clearing them
    // first keeps values left by an earlier test out of this one.
    void SetUp() override {
        clearHostGlobals();
        gStCodiEmpr = QStringLiteral("1");
        gStNombProg = QStringLiteral("QPyvorin");
        client = std::make_unique<TsvProcesoClient>(nullptr, nullptr);
    }
    std::unique_ptr<TsvProcesoClient> client;
};

TEST(ThreadMarkers, TenMarkersFollowTheDataInTheirOrder) {
    TsvParametros params;
    params.SetParam(QStringLiteral("gStCodiCont"), Variant("5105"));
    params.SetParam(QStringLiteral("gSmIdenProc"), Variant::fromInt16(3));
    Variant datos = Variant::array(0);
    params.AssignToVarArray(datos);
    const int antes = datos.arrayLength();

    MarcadoresHilo m;
    m.ThreadId = 2;
    m.SessionId = 77;
    m.IdxMinimo = 28;
    m.IdxMaximo = 52;
    m.DebugMode = true;
    m.Sql = QStringLiteral("SELECT * FROM NM_NCMOV");
    m.Trx = true;
    m.ProgressBuffer = 5;
    m.LogCache = false;
    // The markers go behind whatever the array already holds, so the parameters stay at the front
    // and the first marker lands at index antes. Flags are written as 1 or 0, and the last marker
    // carries no value. The comparison below is by position, so a marker added or moved changes
    // the expected list as well.
    AgregarMarcadoresHilo(datos, m);

    ASSERT_EQ(datos.arrayLength(), antes + 10);
    EXPECT_EQ(datos.at(0).toString(), QStringLiteral("<%PARAMETROS%>"));
    const QStringList esperados{"<%__THREADID%>2",   "<%__SESSIONID%>77",
                                "<%__IDXMINIMO%>28", "<%__IDXMAXIMO%>52",
                                "<%__DEBUGMODE%>1",  "<%__SQL%>SELECT * FROM NM_NCMOV",
                                "<%__TRX%>1",        "<%__PROGRESSBUFFER%>5",
                                "<%__LOGCACHE%>0",   "<%__XMLDADA%>"};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(datos.at(antes + i).toString(), esperados.at(i)) << i;
}

TEST(ThreadMarkers, AnEmptyArrayBecomesTheMarkersAlone) {
    Variant datos = Variant::array(0);
    AgregarMarcadoresHilo(datos, MarcadoresHilo{});
    ASSERT_EQ(datos.arrayLength(), 10);
    EXPECT_EQ(datos.at(0).toString(), QStringLiteral("<%__THREADID%>0"));
}

TEST(EqualSplit, RangesByThreadAndCount) {
    struct Caso {
        int hilo, hilos, porHilo, total;
        RangoRegistros esperado;
    };
    // Each thread gets porHilo records and the last one also takes the remainder: with 30 records
    // and 4 threads of 7, thread 4 starts at 3 * 7 + 1 = 22 and runs to 30, nine records instead
    // of seven. Without records the range is 0 to 0, not 1 to 0.
    const Caso casos[] = {
        {1, 4, 7, 30, {1, 7}},   {2, 4, 7, 30, {8, 14}},  {3, 4, 7, 30, {15, 21}},
        {4, 4, 7, 30, {22, 30}}, {3, 3, 8, 25, {17, 25}}, {1, 1, 40, 40, {1, 40}},
        {1, 1, 0, 0, {0, 0}},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(RangoIgual(c.hilo, c.hilos, c.porHilo, c.total), c.esperado)
            << c.hilo << "/" << c.hilos << " of " << c.total;
}

// Cuts every range of a run as the dispatcher does, stopping once a range reaches the end.
std::vector<RangoRegistros> cortar(DataSet& datos, const QString& llave, int hilos) {
    // One TCampos serves all the cuts, because each call of GetNextMaxMin goes on from the maximum
    // that the previous one left. The share is a whole division, such as 40 / 3 = 13, and the
    // thread number tells the last thread to take what remains.
    TCampos campos;
    campos.SetDataset(&datos);
    campos.SetCamposLlave(llave);
    campos.SetNumHilos(hilos);
    campos.SetRegistrosPorHilo(datos.RecordCount() / hilos);
    std::vector<RangoRegistros> rangos;
    for (int i = 1; i <= hilos; ++i) {
        campos.SetThreadId(i);
        campos.GetNextMaxMin();
        rangos.push_back({campos.Minimo(), campos.Maximo()});
        // Siblings can carry a range to the last record before all threads have had a turn; the
        // result then has fewer ranges than threads.
        if (campos.Maximo() == datos.RecordCount())
            break;
    }
    return rangos;
}

TEST(KeyRanges, EqualKeysNeverStraddleTwoRanges) {
    struct Caso {
        const char* nombre;
        std::vector<int> claves;
        int hilos;
        std::vector<RangoRegistros> esperado;
    };
    // Records 24 to 27 share a key, so the nominal first cut at 25 moves to 27. The next range
    // starts at 28 and counts its 25 records from there, which gives 52 and then 77; the last
    // thread takes the 23 that remain.
    std::vector<int> empleado24 = distintos(100);
    for (int r = 24; r <= 27; ++r) empleado24[r - 1] = 24;
    // The second cut falls nominally on record 50, the first of a run that lasts to record 100.
    // The range swallows the whole run, and two threads are enough where four were asked for.
    std::vector<int> hastaElFinal = distintos(100);
    for (int r = 50; r <= 100; ++r) hastaElFinal[r - 1] = 50;
    // With 40 records and 3 threads the share is 13. Record 13 is the first of a pair, so the cut
    // moves to 14; the next nominal end, 14 + 13 = 27, moves to 28 in the same way.
    std::vector<int> pares;  // two records per key value
    for (int i = 0; i < 40; ++i) pares.push_back(i / 2);
    std::vector<int> unaClave(30, 7);

    const Caso casos[] = {
        {"siblings across the first cut", empleado24, 4, {{1, 27}, {28, 52}, {53, 77}, {78, 100}}},
        {"no siblings at the cuts", distintos(100), 4, {{1, 25}, {26, 50}, {51, 75}, {76, 100}}},
        {"siblings reach the last record", hastaElFinal, 4, {{1, 25}, {26, 100}}},
        {"pairs cut after their second record", pares, 3, {{1, 14}, {15, 28}, {29, 40}}},
        {"one key for every record", unaClave, 3, {{1, 30}}},
    };
    for (const Caso& c : casos) {
        auto datos = registros(c.claves);
        const auto rangos = cortar(*datos, QStringLiteral("COD_EMPL"), c.hilos);
        EXPECT_EQ(rangos.size(), c.esperado.size()) << c.nombre;
        // A wrong number of ranges is reported above without stopping the test, so the loop goes
        // only as far as both lists reach.
        for (std::size_t i = 0; i < std::min(rangos.size(), c.esperado.size()); ++i)
            EXPECT_EQ(rangos[i], c.esperado[i]) << c.nombre << ", thread " << i + 1;
        // Whatever the data, consecutive ranges meet and no key value is on both sides of a cut.
        for (std::size_t i = 1; i < rangos.size(); ++i) {
            // Ranges count records from 1 and the key vector counts from 0, hence the - 1 in both
            // lookups below.
            ASSERT_EQ(rangos[i].Minimo, rangos[i - 1].Maximo + 1) << c.nombre;
            EXPECT_NE(c.claves[rangos[i].Minimo - 1], c.claves[rangos[i - 1].Maximo - 1])
                << c.nombre;
        }
    }
}

TEST(KeyRanges, EveryKeyFieldMustMatchAndTheCursorStays) {
    // Employee 5 has records 4 to 8; its concept changes after record 5.
    auto datos = std::make_unique<ClientDataSet>();
    datos->FieldDefs().Add(QStringLiteral("COD_EMPL"), FieldType::Integer);
    datos->FieldDefs().Add(QStringLiteral("COD_CONC"), FieldType::String, 4);
    datos->CreateDataSet();
    const std::vector<std::pair<int, const char*>> filas{{1, "A"}, {2, "A"}, {3, "A"}, {5, "A"}, {5, "A"},
                                                         {5, "B"}, {5, "B"}, {5, "B"}, {6, "A"}, {7, "A"}};
    for (const auto& [empleado, concepto] : filas)
        datos->AppendRecord({Variant::fromInt32(empleado), Variant(QString::fromLatin1(concepto))});
    // The cursor is parked on a record that is neither the first nor an end of a cut, so a cutter
    // that moved it without restoring it would be noticed at the end.
    datos->SetRecNo(3);
    // Ten records for two threads put the nominal cut at record 5. With both fields in the key,
    // record 6 differs in its concept and the cut stays; with the employee alone, records 6 to 8
    // still match and the cut moves to 8.
    EXPECT_EQ(cortar(*datos, QStringLiteral("COD_EMPL;COD_CONC"), 2), (std::vector<RangoRegistros>{{1, 5}, {6, 10}}));
    EXPECT_EQ(cortar(*datos, QStringLiteral("COD_EMPL"), 2), (std::vector<RangoRegistros>{{1, 8}, {9, 10}}));
    EXPECT_EQ(datos->RecNo(), 3) << "cutting reads the records in place";
}

// The plain walk: from the nominal end on, one record at a time while every present key equals
// the end record's.
RangoRegistros corteDirecto(const DataSet& datos, const QStringList& llave, int maximo, int porHilo,
                            int hilo, int hilos) {
    // The range starts after maximo and ends nominally porHilo records later. An end past the data
    // is pulled back to the last record, and the last thread goes there whatever its share, so no
    // record is left over.
    const int total = datos.RecordCount();
    int fin = maximo + porHilo;
    if (fin > total || hilo >= hilos)
        fin = total;
    if (!llave.isEmpty() && fin < total) {
        // Names without a field are dropped from the comparison. When none of the names exists,
        // the list stays empty, all_of is true for every record and the range runs to the end. An
        // empty key list is a different case: it skips this block and keeps the nominal end.
        std::vector<const Field*> campos;
        for (const QString& nombre : llave) {
            if (const Field* field = datos.FindField(nombre))
                campos.push_back(field);
        }
        // Records count from 1 and rows from 0, so fin - 1 is the row of the nominal end and fin
        // itself is the row after it. With maximo 0 and a share of 25, the reference is row 24 and
        // the first candidate is row 25, which is record 26. The reference stays fixed while fin
        // grows.
        const int referencia = fin - 1;
        const auto hermano = [&](int fila) {
            return std::all_of(campos.begin(), campos.end(), [&](const Field* field) {
                return datos.valueAt(fila, *field) == datos.valueAt(referencia, *field);
            });
        };
        while (fin < total && hermano(fin))
            ++fin;
    }
    return {maximo + 1, fin};
}

TEST(KeyRanges, SameRangesAsThePlainWalkForAnyCopyAndCallOrder) {
    // Copies of up to ~16,000 records with runs of equal keys from 1 to 400 records (longer than
    // the blocks read ahead), ordered or shuffled, with null keys, numeric and text keys, key
    // lists naming absent fields, more threads than records, and cuts in order, in reverse and
    // with a size that changes between cuts.
    std::mt19937 azar(20261225);
    // The key lists include a name in lower case, a list with one absent field, one with nothing
    // but an absent field and an empty one, because the last two end their ranges by different
    // rules.
    const QStringList llaves[] = {{"COD_EMPL"}, {"COD_CONC"}, {"COD_EMPL", "COD_CONC"},
                                  {"cod_empl"}, {"COD_EMPL", "FALTA"}, {"FALTA"}, {}};
    // The special features are switched on by remainders of caso with different divisors, so that
    // they meet in changing combinations. A failure message gives the case number, and the fixed
    // seed makes the same build produce the same data again.
    for (int caso = 0; caso < 120; ++caso) {
        auto datos = std::make_unique<ClientDataSet>();
        datos->FieldDefs().Add(QStringLiteral("COD_EMPL"), FieldType::Integer);
        datos->FieldDefs().Add(QStringLiteral("COD_CONC"), FieldType::String, 8);
        datos->CreateDataSet();
        // This can be 0, which gives a data set without records; the comparison further down is
        // skipped for it.
        const int empleados = int(azar() % 40);
        const int largoMaximo = caso % 3 == 0 ? 400 : 30;
        std::vector<VariantList> filas;
        for (int e = 0; e < empleados; ++e) {
            const int largo = 1 + int(azar() % largoMaximo);
            for (int r = 0; r < largo; ++r) {
                // About one record in fifty loses its employee, which breaks a run of equal keys
                // in the middle and puts Null on either side of a cut.
                const Variant empleado = azar() % 50 == 0 ? Variant::null() : Variant::fromInt32(e);
                // The concept changes every 7 records within an employee and repeats between
                // employees. For e = 4 the first seven records get C1 and the next seven C2, so a
                // text key and an integer key give runs of different lengths.
                filas.push_back({empleado, Variant(QStringLiteral("C%1").arg(r / 7 + e % 3))});
            }
        }
        if (caso % 4 == 1)
            std::shuffle(filas.begin(), filas.end(), azar);
        for (const VariantList& fila : filas)
            datos->AppendRecord(fila);
        const QStringList& llave = llaves[caso % std::size(llaves)];
        const int total = datos->RecordCount();
        const int hilos = 1 + int(azar() % 20);
        // Some cases force a share of 0 to 3 records; elsewhere the whole division also gives 0
        // when there are more threads than records.
        const int porHilo = caso % 5 == 2 ? int(azar() % 4) : total / hilos;

        std::vector<int> orden;
        for (int i = 1; i <= hilos; ++i) orden.push_back(i);
        // In reverse the last thread cuts first and takes everything up to the end. Each later cut
        // then starts at total + 1 and ends at total, which is an empty range.
        if (caso % 6 == 3)
            std::reverse(orden.begin(), orden.end());
        TCampos campos;
        campos.SetDataset(datos.get());
        campos.SetCamposLlave(llave.join(u';'));
        campos.SetNumHilos(hilos);
        for (int hilo : orden) {
            const int tamano = caso % 7 == 4 ? porHilo + int(azar() % 60) : porHilo;
            // The expected range has to be worked out before GetNextMaxMin runs, because it starts
            // from the maximum of the previous cut, which that call overwrites.
            const RangoRegistros esperado =
                corteDirecto(*datos, llave, campos.Maximo(), tamano, hilo, hilos);
            campos.SetRegistrosPorHilo(tamano);
            campos.SetThreadId(hilo);
            campos.GetNextMaxMin();
            // Without records the cutter leaves its range as it was, while the plain walk would
            // return 1 to 0, so the two are comparable only when there is data.
            if (total > 0) {
                ASSERT_EQ((RangoRegistros{campos.Minimo(), campos.Maximo()}), esperado)
                    << "case " << caso << ", " << total << " records, key " << llave.join(u';').toStdString()
                    << ", thread " << hilo << " of " << hilos << ", " << tamano << " per thread";
            }
        }
    }
}

TEST(KeyRanges, TheKeyListAndTheStoredSiblingValues) {
    auto datos = std::make_unique<ClientDataSet>();
    datos->FieldDefs().Add(QStringLiteral("COD_EMPL"), FieldType::Integer);
    datos->FieldDefs().Add(QStringLiteral("COD_CONC"), FieldType::String, 4);
    datos->CreateDataSet();
    datos->AppendRecord({Variant::fromInt32(5), Variant(QStringLiteral("A"))});
    datos->AppendRecord({Variant::fromInt32(5), Variant(QStringLiteral("B"))});
    datos->AppendRecord({Variant::fromInt32(6), Variant(QStringLiteral("B"))});
    TCampos campos;
    campos.SetDataset(datos.get());
    EXPECT_FALSE(campos.SonHermanos()) << "no key names";
    // Empty entries and absent fields are skipped and case does not matter, so each of these lists
    // compares by COD_EMPL alone. The list itself is still returned exactly as it was given.
    for (const QString& lista : {QStringLiteral("cod_empl;;FALTA"), QStringLiteral("COD_EMPL;"),
                                QStringLiteral(";COD_EMPL")}) {
        campos.SetCamposLlave(lista);
        EXPECT_EQ(campos.CamposLlave(), lista);
        datos->First();
        // Stores the key values of the current record; SonHermanos then compares the record under
        // the cursor with them. Records 1 and 2 both have employee 5 and match, while record 3 has
        // employee 6 and does not.
        campos.AsignarValoresCampos();
        datos->Next();
        EXPECT_TRUE(campos.SonHermanos()) << lista.toStdString();
        datos->Next();
        EXPECT_FALSE(campos.SonHermanos()) << lista.toStdString();
    }
    campos.SetCamposLlave(QStringLiteral("COD_EMPL;COD_CONC"));
    datos->First();
    campos.AsignarValoresCampos();
    datos->Next();
    EXPECT_FALSE(campos.SonHermanos()) << "the concept differs";
}

TEST(KeyRanges, AClosedOrEmptyCopyKeepsTheRange) {
    auto datos = registros({});
    TCampos campos;
    campos.SetDataset(datos.get());
    campos.SetCamposLlave(QStringLiteral("COD_EMPL"));
    campos.SetMaximo(5);
    campos.SetMinimo(3);
    // The copy has no records, so the call must leave the preset range of 3 to 5 alone instead of
    // starting a new one after 5.
    campos.GetNextMaxMin();
    EXPECT_EQ(campos.Minimo(), 3);
    EXPECT_EQ(campos.Maximo(), 5);
}

TEST_F(ClientTest, ThreadCountFollowsTheRecordsAndTheMinimum) {
    struct Caso {
        int registros, pedidos, minimo, esperado;
    };
    // The requested count stands while each thread gets more than the minimum: 100 / 4 = 25 is
    // above 10, so it stays 4. Otherwise the expected count is records / minimum + 1: 25 / 10 + 1
    // = 3, and 100 / 25 + 1 = 5. A share equal to the minimum already counts as too small, and the
    // result may exceed the number asked for.
    const Caso casos[] = {
        {30, 3, 10, 4},  {25, 4, 10, 3},  {5, 4, 10, 1},
        {100, 4, 10, 4}, {100, 4, 25, 5}, {100, 4, 30, 4},
    };
    for (const Caso& c : casos) {
        auto datos = registros(distintos(c.registros));
        // Init puts the shared minimum back to 10, so the minimum of the case can be set only
        // afterwards.
        client->Init().setConsulta(datos.get(), QString()).setNumHilos(c.pedidos);
        client->setMinRegistrosHilo(c.minimo);
        client->AjustarNumeroHilos();
        EXPECT_EQ(client->NumeroHilos(), c.esperado) << c.registros << " records, " << c.pedidos;
    }
}

TEST_F(ClientTest, ThreadCountLimits) {
    client->setNumHilos(0);
    EXPECT_EQ(client->NumeroHilos(), 1);
    client->setNumHilos(-3);
    EXPECT_EQ(client->NumeroHilos(), 1);
    client->setNumHilos(50);
    EXPECT_EQ(client->NumeroHilos(), 20);
    EXPECT_TRUE(client->EsMultiHilo());
}

TEST_F(ClientTest, TheHostFormCapsTheThreadCount) {
    // The form's setting can lower the usual limit of 20 but not raise it. A setting of 0 brings a
    // request for 50 down to 0 threads, whereas a negative request below still gives 1.
    const std::pair<int, int> casos[] = {{30, 20}, {8, 8}, {0, 0}};
    for (const auto& [maximo, esperado] : casos) {
        TFrmFormaProcesos forma;
        forma.SetMaxHilos(qint16(maximo));
        auto* delFormulario = new TsvProcesoClient(&forma, nullptr);
        EXPECT_EQ(delFormulario->FormaBase, &forma);
        delFormulario->setNumHilos(50);
        EXPECT_EQ(delFormulario->NumeroHilos(), esperado) << "host setting " << maximo;
        delFormulario->setNumHilos(-1);
        EXPECT_EQ(delFormulario->NumeroHilos(), 1);
    }
}

TEST_F(ClientTest, MinimumRecordsPerThreadIsSharedAndResetByInit) {
    // Values under 10 are raised to 10. The minimum is a global and not a member, so creating a
    // second client also changes it for the first one.
    client->setMinRegistrosHilo(5);
    EXPECT_EQ(gInMinRegsHilo(), 10);
    client->setMinRegistrosHilo(25);
    EXPECT_EQ(gInMinRegsHilo(), 25);
    TsvProcesoClient otro(nullptr, nullptr);  // construction runs Init
    EXPECT_EQ(gInMinRegsHilo(), 10);
}

TEST_F(ClientTest, InitialStateAndInit) {
    EXPECT_EQ(client->GenericProcesar(), QStringLiteral("Procesar"));
    EXPECT_EQ(client->GenericProgreso(), QStringLiteral("Progreso"));
    EXPECT_EQ(client->StTituloRpt(), QStringLiteral("Reporte de Errores"));
    EXPECT_EQ(client->WarningMessage(),
              QStringLiteral("Podrá consultar el estado del proceso en la pestaña \"Estadísticas "
                             "del Proceso\".\rUna vez terminado el proceso se indicará la "
                             "finalización del mismo."));
    EXPECT_EQ(client->IntervaloControlHilos(), 9);
    EXPECT_EQ(client->ProgressBuffer(), 1);
    EXPECT_EQ(client->InCodiEmpr(), 1);

    client->svParams().SetParam(QStringLiteral("a"), Variant(1));
    client->SetIntervaloControlHilos(3);
    client->setNumHilos(4).setManejaTrnx(true);
    // Init empties the parameters and restores the control interval, but it keeps the thread count
    // and the transaction flag, so those two survive from one configuration to the next.
    client->Init();
    EXPECT_EQ(client->svParams().Count(), 0);
    EXPECT_EQ(client->IntervaloControlHilos(), 9);
    EXPECT_EQ(client->NumeroHilos(), 4);
    EXPECT_TRUE(client->ManejaTrx());
    EXPECT_TRUE(client->getDataOut(0, Variant("d")) == Variant("d"));
}

TEST_F(ClientTest, CompanyCodeIsReadOnEveryUse) {
    gStCodiEmpr = QStringLiteral("2");
    EXPECT_EQ(client->InCodiEmpr(), 2);
    // A code that is not a number reads as -1 on an existing client, but it stops the construction
    // of a new one.
    gStCodiEmpr = QStringLiteral("x");
    EXPECT_EQ(client->InCodiEmpr(), -1);
    EXPECT_THROW(TsvProcesoClient(nullptr, nullptr), ConvertError);
}

TEST_F(ClientTest, DebugModeReachesTheTraceLog) {
    client->SetDebugMode(true);
    EXPECT_TRUE(client->svLog().DebugMode());
    client->SetDebugMode(false);
    EXPECT_FALSE(client->svLog().DebugMode());
}

TEST_F(ClientTest, TheCopyIsOrderedByTheKeyWhenTheSourceHasNoOrder) {
    auto datos = registros({3, 1, 2, 1});
    datos->SetCommandText(QStringLiteral("SELECT COD_EMPL FROM NM_NCMOV"));
    client->setConsulta(datos.get(), QStringLiteral("COD_EMPL"));
    EXPECT_EQ(client->InCantReg(), 4);
    EXPECT_EQ(client->StConsulta(), QStringLiteral("SELECT COD_EMPL FROM NM_NCMOV"));
    SClientDataSet& copia = client->Query();
    ASSERT_TRUE(copia.Active());
    QList<int> orden;
    for (copia.First(); !copia.Eof(); copia.Next())
        orden.append(copia.FieldByName(u"COD_EMPL").AsVariant().toInt());
    EXPECT_EQ(orden, (QList<int>{1, 1, 2, 3}));

    // Once the source has an order of its own, the copy takes that order over and is no longer
    // sorted by the key.
    datos->SetIndexFieldNames(QStringLiteral("NUM_REGI"));
    client->setConsulta(datos.get(), QStringLiteral("COD_EMPL"));
    EXPECT_EQ(client->Query().IndexFieldNames(), QStringLiteral("NUM_REGI"));
}

TEST_F(ClientTest, MissingKeyFieldsAreNamed) {
    auto datos = registros({1, 2});
    try {
        client->setConsulta(datos.get(), QStringLiteral("COD_EMPL;COD_CONC"));
        FAIL() << "no error";
    } catch (const Exception& error) {
        EXPECT_EQ(error.message(),
                  QStringLiteral("Error [TsvProcesoClient] en definición de llave.\rNo existen los "
                                 "campos: COD_CONC"));
    }
    // The key is checked after the copy has been filled, so the copy is open even though the call
    // threw.
    EXPECT_TRUE(client->Query().Active());

    // With an empty source the missing key field is not reported.
    auto vacio = registros({});
    EXPECT_NO_THROW(client->setConsulta(vacio.get(), QStringLiteral("COD_CONC")));
}

TEST_F(ClientTest, SeveralThreadsNeedACopy) {
    client->setNumHilos(3);
    try {
        client->Procesar();
        FAIL() << "no error";
    } catch (const Exception& error) {
        EXPECT_EQ(error.message(),
                  QStringLiteral("No ha definido una consulta para la ejecución del proceso "
                                 "Multi-Tarea"));
    }
}

TEST_F(ClientTest, DeveloperMenu) {
    ScopedMessageScript mensajes;
    QMenuBar barra;
    QMenu* opciones = client->ConfigurarMenuDebug(&barra, true);
    ASSERT_EQ(opciones->title(), QStringLiteral("Opciones"));
    const QList<QAction*> items = opciones->actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->text(), QStringLiteral("Debug"));
    EXPECT_EQ(items[1]->text(), QStringLiteral("Log File"));
    EXPECT_EQ(items[2]->text(), QStringLiteral("Num.Threads"));

    items[0]->trigger();
    EXPECT_TRUE(client->DebugMode());
    EXPECT_TRUE(client->svLog().DebugMode());
    items[0]->trigger();
    EXPECT_FALSE(client->DebugMode());

    // The answer is queued before the trigger, because the menu action asks for the number while
    // it runs.
    mensajes->queueInput(QStringLiteral("6"));
    items[2]->trigger();
    EXPECT_EQ(client->NumeroHilos(), 6);
    // Text that is not a number leaves the count at 6, and the second question offers that current
    // count as its default.
    mensajes->queueInput(QStringLiteral("muchos"));
    items[2]->trigger();
    EXPECT_EQ(client->NumeroHilos(), 6);
    ASSERT_EQ(mensajes->inputs().size(), 2u);
    EXPECT_EQ(mensajes->inputs()[0].title, QStringLiteral("Threads"));
    EXPECT_EQ(mensajes->inputs()[0].prompt, QStringLiteral("Num.Threads"));
    EXPECT_EQ(mensajes->inputs()[1].defaultText, QStringLiteral("6"));

    items[1]->trigger();
    EXPECT_EQ(mensajes->lastText(),
              QStringLiteral("No se ha definido nombre de archivo o no existe archivo en la ruta "
                             "especificada"));
}

TEST_F(ClientTest, WithoutMenuHilosThereAreTwoItems) {
    QMenuBar barra;
    EXPECT_EQ(client->ConfigurarMenuDebug(&barra, false)->actions().size(), 2);
}

}  // namespace
}  // namespace quenda
