// The process client end to end through the embedded application server: one and several worker
// threads with their own sessions, the results gathered, consolidation, failures, cancellation
// from the progress form, progress on the gauge, and the forced end of a thread stuck in a call.
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "diag/tsvdevlog.h"
#include "host/connection/embeddedserver.h"
#include "host/connection/sclientdataset.h"
#include "host/connection/sdcomconnection.h"
#include "host/package/hostglobals.h"
#include "host/package/scriptedmessageservice.h"
#include "host/package/tfrmformaprocesos.h"
#include "library/tdtmgnlibre.h"
#include "platform/data/clientdataset.h"
#include "platform/widgets/gauge.h"
#include "process/testtimer.h"
#include "process/tfrmtsvprogreso.h"
#include "process/tsvprocesoclient.h"
#include "process/tsvthread.h"
#include "processapplication.h"
#include "remote/tsvparametros.h"
#include "server/database/database.h"
#include "server/processes/processregistry.h"
#include "server/processes/variantarrays.h"

namespace quenda {
namespace {

// Runs a TsvProcesoClient against an application server inside the test process, with two process
// functions defined here in place of real work. ServerEnvironment registers them under the names
// that the tests pass to Procesar. Each call records what it received in gLlamadas, and the
// fixture's client handlers write the order of events to eventos. A test calls preparar, sets any
// extra parameters, runs Procesar, then compares both records with the client's results. The
// server and its database serve the whole program run, while the connection, client and records
// are new for each test.
const QString kUser = QStringLiteral("ADMIN");
// Used both to create the demo user and to log in, so the two cannot differ. It also has to be
// distinctive, because a test searches the client's log to prove that it does not appear there.
const QString kPassword = QStringLiteral("prueba-7Hq2");

// What the test process functions saw, one entry per call.
struct Llamada {
    server::ThreadMarkers marcadores;
    int sesion = 0;   // the calling thread's own session
    int corrida = 0;  // the run it works for
    QStringList parametros;
};

// Guards gLlamadas, which the process functions of several worker threads can append to at the
// same time.
std::mutex gMutex;
std::vector<Llamada> gLlamadas;
// Counts the pruebaAtascada calls still running. It is atomic because the server side changes it
// while the test polls it.
std::atomic<int> gAtascadasVivas{0};

// Copies the call's data into a local entry first, so the lock is held only for the append. Only
// parameter names are kept, not their values.
void anotar(server::ProcessContext& c) {
    Llamada l;
    l.marcadores = c.markers();
    l.sesion = c.session().id;
    l.corrida = c.runId();
    for (const auto& item : c.params().items()) l.parametros.append(item.name);
    std::lock_guard lock(gMutex);
    gLlamadas.push_back(std::move(l));
}

// Returns a copy sorted by thread number, since the calls arrive in whatever order the threads are
// scheduled. After the sort, index 0 is thread 1, which lets tests compare by position without
// holding the lock.
std::vector<Llamada> llamadas() {
    std::lock_guard lock(gMutex);
    auto copia = gLlamadas;
    std::sort(copia.begin(), copia.end(), [](const Llamada& a, const Llamada& b) {
        return a.marcadores.threadId < b.marcadores.threadId;
    });
    return copia;
}

// Values are bound by position, so their order must follow the question marks in the statement. A
// failed statement throws instead of leaving a row silently unwritten.
void ejecutar(QSqlQuery& q, const QString& sql, const QVariantList& valores) {
    q.prepare(sql);
    for (const QVariant& v : valores) q.addBindValue(v);
    if (!q.exec())
        throw Exception(q.lastError().text());
}

// The run's progress row, as the accounting process keeps it: records done over all threads.
void avanzar(server::ProcessContext& c, int hechos, int total) {
    QSqlQuery q(c.database().connection());
    // These four values identify the run's row. They come first in the INSERT but last in the
    // UPDATE, where the WHERE clause follows the assignments.
    const QVariantList clave{c.runId(), c.session().company, c.session().user, c.session().program};
    // The first call of the run creates the row with zero records done. Later calls, from
    // whichever thread, leave it alone, so the total stays the one written first.
    ejecutar(
        q,
        QStringLiteral("INSERT OR IGNORE INTO GN_RGPRO (RMT_IPRO, COD_EMPR, COD_USUA, COD_PROG, "
                       "RES_RGPR, NRO_REGI, NUM_RGPR) VALUES (?, ?, ?, ?, '', 0, ?)"),
        clave + QVariantList{total});
    // The addition happens inside the statement, so threads sharing the row do not overwrite each
    // other's counts: four threads covering 100 records leave 100. COD_EMPL depends on the
    // increment, not the running count, so a step of 1 writes 1001 each time.
    ejecutar(q,
             QStringLiteral("UPDATE GN_RGPRO SET NRO_REGI = NRO_REGI + ?, COD_EMPL = ?, "
                            "NOM_EMPL = 'EMPLEADO' WHERE RMT_IPRO = ? AND COD_EMPR = ? AND "
                            "COD_USUA = ? AND COD_PROG = ?"),
             QVariantList{hechos, 1000 + hechos} + clave);
}

// "PruebaLenta": works through its range, gInPausa ms per record, with progress and
// cancellation; the thread named by gInFallaHilo (or gInFallaHilo2) fails with "Falla simulada".
server::ProcessResult pruebaLenta(server::ProcessContext& c) {
    // Recorded before any work, so a call that is cancelled or fails still shows up in llamadas().
    anotar(c);
    server::ProcessResult r;
    const int pausa = c.params().value(u"gInPausa").toInt();
    const int total = c.params().value(u"gInTotal").toInt();
    int hechos = 0;
    // Both ends of the range are included, so [1,27] is 27 records. The test on i makes a range
    // starting at 0 process nothing.
    for (int i = c.markers().idxMinimo; i <= c.markers().idxMaximo && i > 0; ++i) {
        // Checked before each record, so a cancelled call reports only the records it finished.
        if (c.cancelRequested()) {
            r.cancelled = true;
            break;
        }
        if (pausa > 0)
            QThread::msleep(pausa);
        ++hechos;
        // The step is one record, but the total is that of the whole run and not of this thread's
        // range, because all threads share one progress row.
        avanzar(c, 1, total);
    }
    const int id = c.markers().threadId;
    // The failure is decided after the loop and returned as a result rather than thrown, so a
    // failing thread has still processed its records and returns its output. Two parameters allow
    // two threads to fail with the same text.
    if (id == c.params().value(u"gInFallaHilo").toInt() ||
        id == c.params().value(u"gInFallaHilo2").toInt()) {
        r.code = 1;
        r.errorText = QStringLiteral("Falla simulada");
    }
    server::NamedValues salida;
    // The text carries the thread number, so the consolidation handler can show whose output it
    // was given: thread 2 returns "hilo 2".
    salida.set(QStringLiteral("gSlErrores"),
               Variant(QStringLiteral("hilo ") + QString::number(id)));
    r.dataOut = server::makeParameterArray(salida);
    // The client adds these up over its threads; four ranges of 27, 25, 25 and 23 records give a
    // TotalRegistros of 100.
    r.processedRecords = hechos;
    return r;
}

// "PruebaAtascada": fills the progress bar and then never answers, until the call is abandoned
// (or a minute has passed); gBoConError leaves a row in the run's error log first.
server::ProcessResult pruebaAtascada(server::ProcessContext& c) {
    ++gAtascadasVivas;
    anotar(c);
    const int total = c.params().value(u"gInTotal").toInt();
    // Reports every record as done in one step, which leaves the bar full while the call is still
    // running. That is the state the forced end is tested in.
    avanzar(c, total, total);
    if (c.params().value(u"gBoConError").toBool()) {
        QSqlQuery q(c.database().connection());
        // The thread never delivers a result of its own in this scenario, so this row is what
        // tells the client that the run had errors.
        ejecutar(
            q,
            QStringLiteral("INSERT INTO GN_DLOGE (COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG, "
                           "RMT_THRD, TXT_ERRO) VALUES (?, ?, ?, ?, ?, 'Registro sin cuenta')"),
            {c.session().company, c.runId(), c.session().user, c.session().program,
             c.markers().threadId});
    }
    // The time limit lets the call end even if no cancellation arrives. The loop looks every 20
    // ms, so an abandoned call ends soon after the request.
    QElapsedTimer reloj;
    reloj.start();
    while (!c.cancelRequested() && reloj.elapsed() < 60000) QThread::msleep(20);
    --gAtascadasVivas;
    return {};
}

class ServerEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // The directory comes first because the database path is built from it.
        dir_ = std::make_unique<QTemporaryDir>();
        EmbeddedServerOptions options;
        options.databaseFile = dir_->filePath(QStringLiteral("quenda.db"));
        options.demoUser = kUser;
        options.demoPassword = kPassword;
        // The first argument is the program and the second the name to call. The two generic names
        // are registered with no program.
        options.registerProcesses = [](server::ProcessRegistry& registry) {
            registry.add(QString(), QStringLiteral("PruebaLenta"), pruebaLenta);
            registry.add(QString(), QStringLiteral("PruebaAtascada"), pruebaAtascada);
            // The late-bound "Procesar" of the program, for threads without a generic name.
            registry.add(QStringLiteral("QPyvorin"), QStringLiteral("Procesar"), pruebaLenta);
        };
        server_ = std::make_unique<EmbeddedServer>(options);
    }
    void TearDown() override {
        // The server goes before the directory, so that its database file is no longer in use when
        // the directory is deleted.
        server_.reset();
        dir_.reset();
    }

private:
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<EmbeddedServer> server_;
};

// GoogleTest owns the registered environments, sets them up in order of registration and tears
// them down in reverse. The application is therefore in place before the server starts and
// outlasts it. The pointers exist only to make the registration run at static initialisation.
[[maybe_unused]] ::testing::Environment* const application =
    ::testing::AddGlobalTestEnvironment(new testing::ProcessApplication);
[[maybe_unused]] ::testing::Environment* const serverEnvironment =
    ::testing::AddGlobalTestEnvironment(new ServerEnvironment);

// Records with the key COD_EMPL; the employee of records 24 to 27 is one and the same.
std::unique_ptr<ClientDataSet> movimientos(int cantidad) {
    auto cds = std::make_unique<ClientDataSet>();
    cds->FieldDefs().Add(QStringLiteral("COD_EMPL"), FieldType::Integer);
    cds->FieldDefs().Add(QStringLiteral("VAL_MOVI"), FieldType::Float);
    cds->CreateDataSet();
    for (int i = 1; i <= cantidad; ++i) {
        // The repeated employee straddles record 25, where an even split of 100 records over 4
        // threads would cut, so the split has to move.
        const int empleado = (i >= 24 && i <= 27) ? 24 : i;
        // The value is ten times the record's position, so it identifies a record even where the
        // employee repeats: record 21 holds 210.
        cds->AppendRecord({Variant::fromInt32(empleado), Variant(double(i) * 10.0)});
    }
    // The server function is expected to receive this same text in its markers.
    cds->SetCommandText(QStringLiteral("SELECT COD_EMPL, VAL_MOVI FROM NM_NCMOV"));
    // Appending leaves the cursor on the last record, so it is moved back to the start.
    cds->First();
    return cds;
}

class ProcessServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        {
            // The inner block releases the lock before the rest of the setup, which talks to the
            // server.
            std::lock_guard lock(gMutex);
            gLlamadas.clear();
        }
        // Clears what an earlier test left in the globals, so it must come before the assignments
        // below.
        clearHostGlobals();
        gStProtocolo = QStringLiteral("DCOM");
        gStAliasCnx = QStringLiteral("DBQuenda");
        // Has to match the program under which "Procesar" is registered, or a run without a
        // generic name would not find its function. It is also the program given to Login.
        gStNombProg = QStringLiteral("QPyvorin");
        base.SetStandardServerName(QStringLiteral("Quenda.AppServer"));
        base.Open();
        QString error;
        // If the login fails, the assertion leaves SetUp here and the test body is not run, so no
        // test works with a missing client.
        ASSERT_EQ(base.Login(kUser, kPassword, 1, gStNombProg, &error), 0) << error.toStdString();
        gStCodiUsua = kUser;
        gStPassUsua = kPassword;
        gStCodiEmpr = QStringLiteral("1");
        // Taken after the login, since the session number identifies the run on the server.
        gInSessionID = base.SessionID();
        client = std::make_unique<TsvProcesoClient>(nullptr, &base);
        // Short intervals keep the tests quick, and the progress test relies on several polls
        // fitting into about a second.
        client->SetIntervaloDespacho(20);
        client->SetIntervaloControl(100);
        client->SetIntervaloSondeo(50);
        client->SetPausaSondeo(0);
        client->SetDebugMode(true);
        client->OnBeforeProceso = [this](QObject*) { eventos.append(QStringLiteral("antes")); };
        client->OnConsolidate = [this](TsvProcesoClient*, qint32 id, Variant&, TsvParametros& p) {
            // Stays null when the thread returned no gSlErrores, and the event then shows "-" in
            // place of the text.
            const TsvParametro* errores = nullptr;
            for (int i = 0; i < p.Count(); ++i) {
                if (p.ByIndex(i)->Nombre() == QStringLiteral("gSlErrores"))
                    errores = p.ByIndex(i);
            }
            eventos.append(QStringLiteral("consolidar %1 %2")
                               .arg(id)
                               .arg(errores ? errores->Valor().toString() : QStringLiteral("-")));
        };
        client->OnTerminate = [this](TsvProcesoClient*, bool conError, bool cancelado) {
            // The first figure is the error flag and the second the cancelled flag: "terminar 1 0"
            // is a run that failed without being cancelled.
            eventos.append(QStringLiteral("terminar %1 %2").arg(int(conError)).arg(int(cancelado)));
        };
    }

    void TearDown() override {
        // A test that expects a message must check it and clear the list before it ends, or it
        // fails here.
        EXPECT_EQ(mensajes->texts().join(u'|').toStdString(), "") << "no message expected";
        // The client was given a pointer to the connection, so it is destroyed before the
        // connection is closed.
        client.reset();
        // Abandoned threads end on their own; none may outlive the test.
        EXPECT_TRUE(QTest::qWaitFor([] { return TsvThread::HilosVivos() == 0; }, 20000));
        base.Close();
    }

    // Configures a run of `funcion` over `cantidad` records in `hilos` threads.
    void preparar(int cantidad, int hilos, const QString& llave, int pausa = 0) {
        // The client receives a plain pointer to these records, so the fixture keeps them alive
        // for the length of the run.
        datos = movimientos(cantidad);
        client->Init().setConsulta(datos.get(), llave).setNumHilos(hilos);
        client->svParams().SetParam(QStringLiteral("gInPausa"), Variant::fromInt32(pausa));
        client->svParams().SetParam(QStringLiteral("gInTotal"), Variant::fromInt32(cantidad));
    }

    ScopedMessageScript mensajes;
    SDCOMConnection base;
    std::unique_ptr<TsvProcesoClient> client;
    std::unique_ptr<ClientDataSet> datos;
    QStringList eventos;
};

TEST_F(ProcessServerTest, OneThreadProcessesTheWholeCopy) {
    preparar(40, 1, QString());
    client->svParams().SetParam(QStringLiteral("gStCodiCont"), Variant("5105"));
    client->Procesar(QStringLiteral("PruebaLenta"));

    const auto vistas = llamadas();
    ASSERT_EQ(vistas.size(), 1u);
    const Llamada& l = vistas.front();
    EXPECT_EQ(l.marcadores.threadId, 1);
    EXPECT_EQ(l.marcadores.idxMinimo, 1);
    EXPECT_EQ(l.marcadores.idxMaximo, 40);
    EXPECT_TRUE(l.marcadores.debugMode);
    EXPECT_EQ(l.marcadores.sql, QStringLiteral("SELECT COD_EMPL, VAL_MOVI FROM NM_NCMOV"));
    // The run is identified by the session of the main connection, while the work is done in
    // another session that the thread opens.
    EXPECT_EQ(l.corrida, base.SessionID());
    EXPECT_NE(l.sesion, base.SessionID()) << "the thread opens a session of its own";
    EXPECT_TRUE(l.parametros.contains(QStringLiteral("gStCodiCont")));

    EXPECT_EQ(client->InResultado(), 0);
    // A run without errors leaves a single line break here, not an empty string.
    EXPECT_EQ(client->StError(), QStringLiteral("\r\n"));
    EXPECT_EQ(client->TotalRegistros(), 40);
    EXPECT_FALSE(client->ForzoFinHilo());
    EXPECT_EQ(client->svParams().GetParametro(QStringLiteral("gSlErrores")).Valor().toString(),
              QStringLiteral("hilo 1"));
    EXPECT_EQ(eventos, (QStringList{"antes", "consolidar 1 hilo 1", "terminar 0 0"}));
    EXPECT_TRUE(client->Hilos().empty());
    const QString traza = client->svLog().GetLog();
    EXPECT_TRUE(traza.contains(QStringLiteral("Enviando hilo #1 [1,40]\r\n")));
    // The record count per range is traced when several threads split by a key, as the next test
    // shows, but not for this single range.
    EXPECT_FALSE(traza.contains(QStringLiteral("Cantidad=")));
    EXPECT_TRUE(traza.contains(QStringLiteral("Resumen Tiempos:")));
    EXPECT_FALSE(traza.contains(kPassword));
}

TEST_F(ProcessServerTest, SeveralThreadsKeepAnEmployeeInOneRange) {
    preparar(100, 4, QStringLiteral("COD_EMPL"));
    client->Procesar(QStringLiteral("PruebaLenta"));

    const auto vistas = llamadas();
    ASSERT_EQ(vistas.size(), 4u);
    // An even share is 25 records. The first range would end at 25, but records 24 to 27 are one
    // employee, so it runs to 27. The next two take 25 each and the last takes the remaining 23.
    const std::pair<int, int> esperados[] = {{1, 27}, {28, 52}, {53, 77}, {78, 100}};
    QSet<int> sesiones;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(vistas[i].marcadores.threadId, i + 1);
        EXPECT_EQ(vistas[i].marcadores.idxMinimo, esperados[i].first) << i;
        EXPECT_EQ(vistas[i].marcadores.idxMaximo, esperados[i].second) << i;
        EXPECT_EQ(vistas[i].corrida, base.SessionID());
        sesiones.insert(vistas[i].sesion);
    }
    EXPECT_EQ(sesiones.size(), 4) << "one session per thread";
    EXPECT_EQ(client->TotalRegistros(), 100);
    EXPECT_EQ(client->InResultado(), 0);
    EXPECT_EQ(eventos, (QStringList{"antes", "consolidar 1 hilo 1", "consolidar 2 hilo 2",
                                    "consolidar 3 hilo 3", "consolidar 4 hilo 4", "terminar 0 0"}));
    EXPECT_TRUE(
        client->svLog().GetLog().contains(QStringLiteral("Enviando hilo #1 [1,27] Cantidad=27")));
}

TEST_F(ProcessServerTest, SiblingsUpToTheEndLowerTheThreadCount) {
    datos = std::make_unique<ClientDataSet>();
    datos->FieldDefs().Add(QStringLiteral("COD_EMPL"), FieldType::Integer);
    datos->CreateDataSet();
    // Records 40 to 100 all belong to employee 40. The first range is 1 to 25; the second would
    // end at 50, inside that employee, so it extends to 100 and leaves nothing for threads 3 and
    // 4.
    for (int i = 1; i <= 100; ++i) datos->AppendRecord({Variant::fromInt32(i < 40 ? i : 40)});
    client->Init().setConsulta(datos.get(), QStringLiteral("COD_EMPL")).setNumHilos(4);
    client->Procesar(QStringLiteral("PruebaLenta"));

    const auto vistas = llamadas();
    ASSERT_EQ(vistas.size(), 2u);
    EXPECT_EQ(vistas[1].marcadores.idxMinimo, 26);
    EXPECT_EQ(vistas[1].marcadores.idxMaximo, 100);
    EXPECT_EQ(client->NumeroHilos(), 2);
    EXPECT_TRUE(client->svLog().GetLog().contains(QStringLiteral("Numero de hilos modificado: 2")));
}

TEST_F(ProcessServerTest, FailingThreadsGiveEachErrorTextOnce) {
    preparar(60, 3, QString());
    // Threads 2 and 3 fail with the same text, which must appear once in StError. Thread 1
    // succeeds, yet the run as a whole still counts as failed.
    client->svParams().SetParam(QStringLiteral("gInFallaHilo"), Variant::fromInt32(2));
    client->svParams().SetParam(QStringLiteral("gInFallaHilo2"), Variant::fromInt32(3));
    client->Procesar(QStringLiteral("PruebaLenta"));

    EXPECT_EQ(client->InResultado(), 1);
    EXPECT_EQ(client->StError(), QStringLiteral("\r\nFalla simulada\r\n"));
    EXPECT_EQ(eventos.last(), QStringLiteral("terminar 1 0"));
}

TEST_F(ProcessServerTest, ARefusedLoginIsTheThreadsErrorAndReachesTheErrorList) {
    preparar(20, 1, QString());
    // Changes only the password that the worker thread logs in with. The main connection is
    // already open, so the refusal happens inside the thread.
    client->ParamCNX.FStPassUsua = QStringLiteral("otra-clave-1");
    client->Procesar(QStringLiteral("PruebaLenta"));

    EXPECT_EQ(client->InResultado(), 1);
    // StError names the thread with "(#1)", while the row in the error list has the same text
    // without it. Only the beginnings are compared, because the rest is the reason given for the
    // refusal.
    EXPECT_TRUE(client->StError().startsWith(
        QStringLiteral("Error en la ejecución del hilo. (#1)Error al iniciar sesión: ")))
        << client->StError().toStdString();
    ClientDataSet& lista = *client->DtmLibre().CdsRptErrores;
    ASSERT_EQ(lista.RecordCount(), 1);
    lista.First();
    EXPECT_TRUE(lista.FieldByName(u"TXT_ERRO")
                    .AsVariant()
                    .toString()
                    .startsWith(QStringLiteral(
                        "Error en la ejecución del hilo. Error al iniciar sesión: ")));
    // The login failed before the call, so the process function was never reached.
    EXPECT_TRUE(llamadas().empty());
    EXPECT_EQ(eventos.last(), QStringLiteral("terminar 1 0"));
}

TEST_F(ProcessServerTest, CancelOnTheProgressFormReachesTheServer) {
    preparar(300, 1, QString(), 20);
    // Scheduled before Procesar because that call returns only when the run is over. At 20 ms per
    // record the 300 records need at least 6 seconds, so a click after 400 ms lands well inside
    // the run.
    QTimer::singleShot(400, [this] { client->FormaProgreso().BitBtn1()->click(); });
    client->Procesar(QStringLiteral("PruebaLenta"));

    EXPECT_TRUE(client->ProcesoCancelado());
    // The exact count depends on timing, so the test requires only that some records were left
    // undone.
    EXPECT_LT(client->TotalRegistros(), 300);
    EXPECT_EQ(eventos.last(), QStringLiteral("terminar 0 1"));
    EXPECT_TRUE(client->svLog().GetLog().contains(QStringLiteral("Solicita Cancelación: ") +
                                                  QString::number(base.SessionID())));
}

TEST_F(ProcessServerTest, ProgressAdvancesOnTheGauge) {
    // 40 records at 25 ms take at least one second, long enough for several polls at 50 ms
    // intervals.
    preparar(40, 1, QString(), 25);
    Gauge* gauge = client->FormaProgreso().GgePorProc();
    QSignalSpy avance(gauge, &Gauge::progressChanged);
    client->Procesar(QStringLiteral("PruebaLenta"));

    ASSERT_GE(avance.count(), 2);
    int anterior = 0;
    for (const QList<QVariant>& senal : avance) {
        // Progress may never go back between polls, though how many steps are seen depends on
        // timing.
        EXPECT_GE(senal.at(0).toInt(), anterior);
        anterior = senal.at(0).toInt();
    }
    EXPECT_GT(anterior, 0);
    EXPECT_LE(anterior, 40);
    EXPECT_EQ(gauge->maxValue(), 40);
    EXPECT_TRUE(client->FormaProgreso().LblItemActual()->text().endsWith(QStringLiteral(" de 40")));
    EXPECT_FALSE(gEstTimer()->Activo()) << "the poller stops with the run";
}

TEST_F(ProcessServerTest, AStuckThreadIsEndedByForceWhileTheBarStaysFull) {
    struct Caso {
        bool conError;
        int resultado;
        const char* error;
    };
    // The thread gives no result in either case, so the outcome depends on the run's error log:
    // empty means 0 and no text, one row means 1 and the general message.
    const Caso casos[] = {{false, 0, ""},
                          {true, 1, "El proceso terminó con errores. Por favor verifique el Log"}};
    for (const Caso& c : casos) {
        // Both cases share one client and one list of events, so the first case's events must be
        // dropped.
        eventos.clear();
        preparar(10, 1, QString());
        client->SetIntervaloControlHilos(3);
        client->svParams().SetParam(QStringLiteral("gBoConError"), Variant(c.conError));
        client->Procesar(QStringLiteral("PruebaAtascada"));

        EXPECT_TRUE(client->ForzoFinHilo());
        EXPECT_EQ(client->InResultado(), c.resultado);
        EXPECT_EQ(client->StError(), QString::fromUtf8(c.error));
        // The expected result doubles as the error flag, since both are 0 or 1 here.
        EXPECT_EQ(eventos, (QStringList{"antes", QStringLiteral("terminar %1 0").arg(c.resultado)}))
            << "no consolidation after a forced end";
        EXPECT_TRUE(client->Hilos().empty());
        // The abandoned call reaches the server, which ends its work; the thread frees itself.
        EXPECT_TRUE(QTest::qWaitFor([] { return gAtascadasVivas.load() == 0; }, 20000));
        EXPECT_TRUE(QTest::qWaitFor([] { return TsvThread::HilosVivos() == 0; }, 20000));
    }
}

TEST_F(ProcessServerTest, EachThreadCanReceiveItsRecords) {
    preparar(60, 3, QString());
    client->setEnviaData(true);
    client->Procesar(QStringLiteral("PruebaLenta"));

    const auto vistas = llamadas();
    ASSERT_EQ(vistas.size(), 3u);
    for (const Llamada& l : vistas) {
        ClientDataSet recibidos;
        recibidos.SetXMLData(l.marcadores.xmlData);
        // 60 records over 3 threads without a key give 20 each.
        EXPECT_EQ(recibidos.RecordCount(), 20) << l.marcadores.threadId;
        recibidos.First();
        // The first value shows that the thread got its own part: thread 2 starts at record 21, so
        // it must read 210.
        EXPECT_EQ(recibidos.FieldByName(u"VAL_MOVI").AsVariant().toDouble(),
                  double(l.marcadores.idxMinimo) * 10.0);
    }
    EXPECT_TRUE(client->svLog().GetLog().contains(
        QStringLiteral("XML Data incluido. desde (21) hasta (40)")));
}

TEST_F(ProcessServerTest, WithoutAGenericNameTheThreadCallsProcesarDirectly) {
    preparar(30, 1, QString());
    // With an empty name the call goes to "Procesar" of the program, which is registered with the
    // same function as "PruebaLenta", so the results are those of a normal run.
    client->Procesar(QString());

    ASSERT_EQ(llamadas().size(), 1u);
    EXPECT_EQ(client->InResultado(), 0);
    EXPECT_EQ(client->TotalRegistros(), 30);
    EXPECT_EQ(eventos.last(), QStringLiteral("terminar 0 0"));
}

TEST_F(ProcessServerTest, TheWarningIsShownOnceTheThreadsHaveStarted) {
    preparar(10, 1, QString());
    client->SetShowWarningMessage(true);
    // Replaces the fixture's handler and runs before the threads start, when the warning must not
    // have been shown yet.
    client->OnBeforeProceso = [this](QObject*) { EXPECT_TRUE(mensajes->messages().empty()); };
    client->Procesar(QStringLiteral("PruebaLenta"));

    ASSERT_EQ(mensajes->messages().size(), 1u);
    EXPECT_EQ(mensajes->messages()[0].title, QStringLiteral("Información"));
    EXPECT_EQ(mensajes->messages()[0].icon, MessageIcon::Information);
    EXPECT_EQ(mensajes->messages()[0].text, client->WarningMessage());
    // The warning was expected, so it is removed before TearDown checks for leftover messages.
    mensajes->clear();
}

TEST_F(ProcessServerTest, AHostSettingOfNoThreadsEndsTheRunAtOnceWithoutErrors) {
    TFrmFormaProcesos forma;
    forma.SetMaxHilos(0);
    auto* delFormulario = new TsvProcesoClient(&forma, &base);
    delFormulario->SetIntervaloDespacho(0);
    delFormulario->SetPausaSondeo(0);
    // Starts as true so that the check below passes only if OnTerminate really ran and reported no
    // error.
    bool error = true;
    delFormulario->OnTerminate = [&error](TsvProcesoClient*, bool e, bool) { error = e; };
    datos = movimientos(40);
    delFormulario->SetDebugMode(true);
    delFormulario->setConsulta(datos.get(), QString()).setNumHilos(4);
    // The form's maximum of 0 overrides the 4 threads asked for.
    ASSERT_EQ(delFormulario->NumeroHilos(), 0);
    delFormulario->Procesar(QStringLiteral("PruebaLenta"));

    EXPECT_TRUE(llamadas().empty());
    EXPECT_FALSE(error);
    EXPECT_EQ(delFormulario->InResultado(), 0);
    // No thread may run, so no record goes to one.
    const QString traza = delFormulario->svLog().GetLog();
    EXPECT_TRUE(traza.contains(QStringLiteral("Hilos de Ejecución: 0\r\n")));
    // With no threads there is no share of the 40 records to work out, and the trace must show 0.
    EXPECT_TRUE(traza.contains(QStringLiteral("Registros por Hilo: 0\r\n"))) << traza.toStdString();
}

TEST_F(ProcessServerTest, PingAndCancelWithoutARunTalkToTheServer) {
    client->Ping();
    ASSERT_EQ(mensajes->messages().size(), 1u);
    EXPECT_FALSE(mensajes->lastText().isEmpty());
    mensajes->clear();

    // No run is active, yet the button still sends the cancellation with the main session's
    // number, and the call must not leave an error in the log.
    client->FormaProgreso().BitBtn1()->click();
    EXPECT_TRUE(client->svLog().GetLog().contains(QStringLiteral("Solicita Cancelación: ") +
                                                  QString::number(base.SessionID())));
    EXPECT_FALSE(client->svLog().GetLog().contains(QStringLiteral("Error al llamar")));
}

}  // namespace
}  // namespace quenda
