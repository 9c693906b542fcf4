// The process form's runs, driven as a user does (codes typed, the movements queried, Accept,
// Cancelar) against a real application server with the real posting, four worker threads and the
// demo month of 150 employees, on SQLite and (with QUENDA_TEST_PG) PostgreSQL: every thread's
// errors in the list, cancel, the outcome's counts and totals, live progress, the preview of the
// login company, and the questions about a changed date or code.
#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "../library/qstringprinter.h"
#include "../util/temporaryuserfolders.h"
#include "host/connection/embeddedchannel.h"
#include "host/connection/sclientdataset.h"
#include "host/package/hostapplication.h"
#include "host/package/hostglobals.h"
#include "host/package/scriptedmessageservice.h"
#include "diag/tsvdevlog.h"
#include "library/tdtmgnlibre.h"
#include "platform/format/datetime.h"
#include "platform/format/textformat.h"
#include "platform/widgets/gauge.h"
#include "process/tsvprocesoclient.h"
#include "screen/pyvorinmodulos.h"
#include "screen/tcaptura.h"
#include "screen/tdtmpyvorin.h"
#include "screen/tfrmpyvorin.h"
#include "server/processes/processcontext.h"
#include "testserver.h"
#include "widgetapplication.h"

namespace quenda {
namespace {

using namespace quenda::testing;

[[maybe_unused]] ::testing::Environment* const application =
    ::testing::AddGlobalTestEnvironment(new WidgetApplication);

constexpr int kEmployees = 150;
constexpr int kCompanyRecords = kEmployees * 30;
constexpr int kCompany2Records = (kEmployees / 15) * 30;
constexpr int kInvalid = 5;
constexpr int kPostable = kCompanyRecords - kInvalid;
const QString kLot = QStringLiteral("20250430Liquida");

// What the posting does after each chunk of lines, inside its transaction (server threads).
std::mutex gHookMutex;
std::function<void(server::ProcessContext&, int)> gAfterChunk;

void afterChunk(server::ProcessContext& c, int posted) {
    std::function<void(server::ProcessContext&, int)> hook;
    {
        std::lock_guard lock(gHookMutex);
        hook = gAfterChunk;
    }
    if (hook)
        hook(c, posted);
}

void setAfterChunk(std::function<void(server::ProcessContext&, int)> hook) {
    std::lock_guard lock(gHookMutex);
    gAfterChunk = std::move(hook);
}

// Runs `action` on the user-interface thread, from its event loop.
void onUiThread(std::function<void()> action) {
    QMetaObject::invokeMethod(qApp, std::move(action), Qt::QueuedConnection);
}

// The form logged in as ANA (companies 1 and 2) on a server of its own, with four threads.
class FormFixture : public ::testing::Test {
protected:
    virtual Backend backend() const { return Backend::Sqlite; }

    void SetUp() override {
        QString reason;
        if (!backendAvailable(backend(), &reason))
            GTEST_SKIP() << reason.toStdString();
        ASSERT_TRUE(folders_.isValid());
        setAfterChunk({});
        server::PostingHooks hooks;
        hooks.afterChunk = &afterChunk;
        server_ = std::make_unique<TestServer>(backend(), kEmployees, hooks);
        TestServer* s = server_.get();
        setEmbeddedChannelFactory([s] { return s->server().inProcessChannel(); });

        clearHostGlobals();
        gStProtocolo = QStringLiteral("DCOM");
        gStAliasCnx = QStringLiteral("DBQuenda");
        gStParUsu = QString::fromLatin1(kAna.code);
        gStParPas = QString::fromLatin1(kAna.password);
        gStParEmp = QStringLiteral("1");
        gStServerGUID = QString::fromLatin1(kModuleGuid);
        gStServerName = QString::fromLatin1(kModuleName);
        gStNombProg = QStringLiteral("QPyvorin");
        HostApplication& app = HostApplication::instance();
        DtmGnLibre = app.createModule<TDtmGnLibre>();
        DtmPyvorin = app.createModule<TDtmPyvorin>();
        FrmPyvorin = app.createModule<TFrmPyvorin>();
        Captura = app.createModule<TCaptura>();
        FrmPyvorin->resize(823, 594);
        FrmPyvorin->show();
        FrmPyvorin->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(FrmPyvorin));
        cliente().setNumHilos(4);
        cliente().SetIntervaloDespacho(50);
        ASSERT_TRUE(script->messages().empty()) << script->texts().join(u'\n').toStdString();
    }

    void TearDown() override {
        setAfterChunk({});
        HostApplication& app = HostApplication::instance();
        app.release(Captura);
        if (FrmPyvorin) {
            const std::size_t antes = script->messages().size();
            FrmPyvorin->close();
            EXPECT_EQ(script->messages().size(), antes)
                << "closing shows nothing: " << script->lastText().toStdString();
            app.release(FrmPyvorin);
        }
        app.release(DtmPyvorin);
        app.release(DtmGnLibre);
        setEmbeddedChannelFactory({});
        server_.reset();
    }

    static TsvProcesoClient& cliente() { return *FrmPyvorin->gsvProceso; }
    template <class T = QLineEdit>
    static T* control(const char* name) {
        T* found = FrmPyvorin->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    static QString caption() {
        return FrmPyvorin->findChild<QGroupBox*>(QStringLiteral("GbQBEGrid"))->title();
    }

    // A code typed over the edit's text, as the user types it.
    static void teclear(const char* edit, const QString& texto) {
        QLineEdit* e = control(edit);
        e->setFocus();
        e->selectAll();
        QTest::keyClicks(e, texto);
    }

    // The demo month's date, codes 1 and 1 and the movements in the grid.
    void abrirMovimientos() {
        DtmPyvorin->SetgDtFecProc(fromQDate(QDate(2025, 4, 30)));
        teclear("DBEdtCodCont", QStringLiteral("1"));
        teclear("DBEdtCodIpro", QStringLiteral("1"));
        FrmPyvorin->QSDBQbe1->Kquery(QString());
        ASSERT_TRUE(DtmPyvorin->QryQBE->Active());
    }

    // Accept, as a click; returns when the run has ended (the outcome message answered).
    static void aceptar() { QTest::mouseClick(FrmPyvorin->BitBtnAcepta, Qt::LeftButton); }

    int scalar(const QString& sql) {
        QSqlQuery q(server_->core().database().connection());
        return q.exec(sql) && q.next() ? q.value(0).toInt() : -1;
    }
    double amount(const QString& sql) {
        QSqlQuery q(server_->core().database().connection());
        return q.exec(sql) && q.next() ? q.value(0).toDouble() : -1;
    }

    static QString count(int n) { return formatFloat(QStringLiteral("#,##0"), double(n)); }
    static QString money(double v) { return formatFloat(QStringLiteral("#,##0.00"), v); }

    test::TemporaryUserFolders folders_;
    // Installed before the form exists: nothing can wait for a real message box.
    ScopedMessageScript script;
    std::unique_ptr<TestServer> server_;
};

// The guarantees of the posting, on both databases.
class FormRunTest : public FormFixture, public ::testing::WithParamInterface<Backend> {
protected:
    Backend backend() const override { return GetParam(); }
};

TEST_P(FormRunTest, ARunWithErrorsListsEveryThreadsErrorsAndTellsTheTruth) {
    abrirMovimientos();
    EXPECT_EQ(DtmPyvorin->QryQBE->RecordCount(), kCompanyRecords) << "the login company's only";
    aceptar();

    ASSERT_EQ(script->messages().size(), 1u) << script->texts().join(u'\n').toStdString();
    const MessageRequest& outcome = script->messages().back();
    EXPECT_EQ(outcome.icon, MessageIcon::Error);
    EXPECT_TRUE(outcome.text.startsWith(QStringLiteral("Proceso terminado con errores: ")));
    const double debit =
        amount(QStringLiteral("SELECT SUM(VAL_TRAN) FROM CT_LOTED WHERE NAT_TRAN = 'D'"));
    const double credit =
        amount(QStringLiteral("SELECT SUM(VAL_TRAN) FROM CT_LOTED WHERE NAT_TRAN = 'C'"));
    for (const QString& line :
         {QStringLiteral("\rRegistros contabilizados: ") + count(kPostable),
          QStringLiteral("\rRegistros rechazados: ") + count(kInvalid),
          QStringLiteral("\rRegistros ya contabilizados antes: 0"),
          QStringLiteral("\rLote ") + kLot + QStringLiteral(": ") + count(kPostable) +
              QStringLiteral(" líneas, débitos ") + money(debit) + QStringLiteral(", créditos ") +
              money(credit),
          // The demo month has five unbalanced documents.
          QStringLiteral("\rATENCIÓN: el lote ") + kLot + QStringLiteral(" no cuadra.")})
        EXPECT_TRUE(outcome.text.contains(line)) << line.toStdString() << "\nin\n"
                                                 << outcome.text.toStdString();
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM CT_LOTED")), kPostable);

    // Every thread's errors, one per row, numbered once.
    ClientDataSet& errores = *DtmPyvorin->cdsProcErrors;
    ASSERT_EQ(errores.RecordCount(), kInvalid);
    std::set<int> numeros;
    QStringList registros;
    for (errores.First(); !errores.Eof(); errores.Next()) {
        numeros.insert(errores.FieldByName(u"REG_ERRO").AsInteger());
        const QString mensaje = errores.FieldByName(u"MSG_ERRO").AsString();
        EXPECT_EQ(mensaje.count(QStringLiteral("Registro ")), 1) << mensaje.toStdString();
        registros << mensaje.section(u' ', 1, 1);
    }
    EXPECT_EQ(numeros, (std::set<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(DISTINCT RMT_THRD) FROM GN_DLOGE")), 4)
        << "the errors came from every thread";
    EXPECT_TRUE(control<QPushButton>("BtnErrors")->isEnabled());

    // The same choice again posts nothing, and says so.
    script->clear();
    aceptar();
    ASSERT_EQ(script->messages().size(), 1u);
    const QString again = script->lastText();
    EXPECT_TRUE(again.contains(QStringLiteral("\rRegistros contabilizados: 0\r")));
    EXPECT_TRUE(
        again.contains(QStringLiteral("\rRegistros ya contabilizados antes: ") + count(kPostable)));
    EXPECT_TRUE(again.contains(QStringLiteral(
        "\rNo se contabilizó ningún registro en esta ejecución. Los registros seleccionados ya "
        "estaban contabilizados.")))
        << again.toStdString();
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM CT_LOTED")), kPostable);
    EXPECT_EQ(DtmPyvorin->cdsProcErrors->RecordCount(), kInvalid);
}

TEST_P(FormRunTest, CancelDuringARunEndsItCancelledWithNoLineOfItLeft) {
    abrirMovimientos();
    bool ofrecido = false;
    std::atomic<bool> pedido{false};
    // Each thread holds its first chunk of lines inside its transaction until the request
    // arrives; the first to get there has the user press "Cancelar".
    setAfterChunk([&](server::ProcessContext& c, int) {
        if (!pedido.exchange(true)) {
            onUiThread([&] {
                QPushButton* cancelar = FrmPyvorin->btnCancelar;
                ofrecido = cancelar->isVisible() && cancelar->isEnabled();
                QDir().mkpath(QStringLiteral(QUENDA_ARTIFACTS_DIR "/screen"));
                FrmPyvorin->grab().save(QStringLiteral(QUENDA_ARTIFACTS_DIR
                                                       "/screen/form_during_run.png"));
                QTest::mouseClick(cancelar, Qt::LeftButton);
            });
        }
        const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!c.cancelRequested() && std::chrono::steady_clock::now() < limite)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    aceptar();

    EXPECT_TRUE(ofrecido) << "Cancelar is offered to every user during a run";
    ASSERT_EQ(script->messages().size(), 1u) << script->texts().join(u'\n').toStdString();
    // The checks had found the month's invalid records before the request came: the Part's
    // "cancelled, with error" text then follows. Nothing was posted, so no counts.
    EXPECT_TRUE(script->lastText().startsWith(QStringLiteral("Proceso Cancelado.")))
        << script->lastText().toStdString();
    EXPECT_FALSE(script->lastText().contains(QStringLiteral("Registros contabilizados")));
    EXPECT_TRUE(cliente().ProcesoCancelado()) << cliente().svLog().GetLog().toStdString();
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM CT_LOTED")), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM NM_NCMOV WHERE EST_MOVI = 'C'")), 0);
    EXPECT_FALSE(FrmPyvorin->EnProceso());
    EXPECT_TRUE(FrmPyvorin->BitBtnAcepta->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Backends, FormRunTest,
                         ::testing::Values(Backend::Sqlite, Backend::Postgres));

// The rest does not depend on the database.
using FormTest = FormFixture;

TEST_F(FormTest, ProgressIsLiveDuringARunOfSeveralSecondsAndTheChoiceIsLocked) {
    abrirMovimientos();
    // Each chunk of lines takes a while: the run lasts a few seconds.
    setAfterChunk([](server::ProcessContext&, int) {
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
    });
    QLabel* tiempo = FrmPyvorin->LblEllapsed;
    QLabel* hechos = FrmPyvorin->LblItemActual;
    QStringList tiempos, avances;
    bool bloqueado = true;
    int preguntas = -1;
    QTimer muestra;
    muestra.setInterval(100);
    QObject::connect(&muestra, &QTimer::timeout, [&] {
        if (!FrmPyvorin->EnProceso())
            return;
        if (tiempos.isEmpty() || tiempos.last() != tiempo->text())
            tiempos << tiempo->text();
        if (avances.isEmpty() || avances.last() != hechos->text())
            avances << hechos->text();
        bloqueado = bloqueado && control("DBEdtFecProc")->isReadOnly() &&
                    control("DBEdtCodCont")->isReadOnly() &&
                    !control<QToolButton>("QpfCodIpro")->isEnabled();
        // Leaving the date during a run asks nothing.
        if (preguntas < 0) {
            preguntas = int(script->messages().size());
            QFocusEvent salida(QEvent::FocusOut, Qt::TabFocusReason);
            QApplication::sendEvent(control("DBEdtFecProc"), &salida);
            preguntas = int(script->messages().size()) - preguntas;
        }
    });
    muestra.start();
    aceptar();
    muestra.stop();

    EXPECT_GE(tiempos.size(), 3) << tiempos.join(u',').toStdString();
    ASSERT_GE(avances.size(), 2) << avances.join(u',').toStdString()
                                 << script->texts().join(u'\n').toStdString();
    EXPECT_TRUE(avances.last().endsWith(QStringLiteral(" de ") + QString::number(kCompanyRecords)));
    EXPECT_TRUE(bloqueado);
    EXPECT_EQ(preguntas, 0);
    EXPECT_FALSE(control("DBEdtFecProc")->isReadOnly()) << "unlocked after the run";
    EXPECT_TRUE(control<QToolButton>("QpfCodIpro")->isEnabled());
    ASSERT_EQ(script->messages().size(), 1u) << script->texts().join(u'\n').toStdString();
}

TEST_F(FormTest, ThePreviewHoldsTheLoginCompanysMovementsAndFollowsACompanyChange) {
    abrirMovimientos();
    EXPECT_EQ(caption(), QStringLiteral(" Nro. Registros: %1 ").arg(kCompanyRecords));

    FrmPyvorin->cmbEmpresa->SetCodigoActual(QStringLiteral("2"));
    FrmPyvorin->cmbEmpresaChange();
    ASSERT_EQ(HostApplication::instance().tag(), 2);
    SClientDataSet& movimientos = *DtmPyvorin->QryQBE;
    ASSERT_TRUE(movimientos.Active());
    EXPECT_EQ(movimientos.RecordCount(), kCompany2Records);
    EXPECT_EQ(caption(), QStringLiteral(" Nro. Registros: %1 ").arg(kCompany2Records));
    for (movimientos.First(); !movimientos.Eof(); movimientos.Next())
        ASSERT_EQ(movimientos.FieldByName(u"COD_EMPR").AsInteger(), 2);

    // The run goes by the new company's session and posts its records.
    aceptar();
    ASSERT_EQ(script->messages().size(), 1u) << script->texts().join(u'\n').toStdString();
    EXPECT_TRUE(script->lastText().contains(QStringLiteral("\rRegistros contabilizados: ") +
                                            count(kCompany2Records)))
        << script->lastText().toStdString();
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM CT_LOTED WHERE COD_EMPR = 2")),
              kCompany2Records);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM CT_LOTED WHERE COD_EMPR = 1")), 0);
}

TEST_F(FormTest, QuestionsComeOnlyWithARealChangeAndAYesClearsThePreview) {
    abrirMovimientos();
    const int registros = DtmPyvorin->QryQBE->RecordCount();

    // The same code typed again, and a date left as it was, ask nothing.
    teclear("DBEdtCodCont", QStringLiteral("1"));
    QLineEdit* fecha = control("DBEdtFecProc");
    fecha->setFocus();
    control("EdtNomLote")->setFocus();
    EXPECT_TRUE(script->messages().empty()) << script->texts().join(u'\n').toStdString();

    // Another code, No: the code and the preview stay.
    script->queueAnswer(MessageButton::No);
    teclear("DBEdtCodCont", QStringLiteral("2"));
    ASSERT_EQ(script->messages().size(), 1u);
    EXPECT_TRUE(script->lastText().startsWith(QStringLiteral("Ya existen datos seleccionados con "
                                                             "este código de contabilización.")));
    EXPECT_EQ(control("DBEdtCodCont")->text(), QStringLiteral("1"));
    EXPECT_EQ(DtmPyvorin->QryQBE->RecordCount(), registros);

    // Yes: the movements chosen with the old code go, grid and count with them.
    script->clear();
    script->queueAnswer(MessageButton::Yes);
    teclear("DBEdtCodIpro", QStringLiteral("2"));
    ASSERT_EQ(script->messages().size(), 1u);
    EXPECT_FALSE(DtmPyvorin->QryQBE->Active());
    EXPECT_EQ(caption(), QStringLiteral(" Nro. Registros: 0 "));

    // A date typed and then Accept clicked: the click is not lost. The date is asked about
    // first (nothing shown now, so no question), then Accept asks about the empty preview.
    teclear("DBEdtCodIpro", QStringLiteral("1"));
    FrmPyvorin->QSDBQbe1->Kquery(QString());
    script->clear();
    script->queueAnswer(MessageButton::Yes);  // change the date
    script->queueAnswer(MessageButton::No);   // no movements: do not go on
    const TDateTime nueva = DtmPyvorin->gDtFecProc() - 30;
    fecha->setFocus();
    fecha->setText(dateToStr(nueva));
    aceptar();
    QTest::qWait(50);
    ASSERT_EQ(script->messages().size(), 2u) << script->texts().join(u'\n').toStdString();
    EXPECT_TRUE(script->texts().at(0).startsWith(
        QStringLiteral("Ya existen datos seleccionados con estas fechas.")));
    EXPECT_TRUE(script->texts().at(1).startsWith(
        QStringLiteral("No se han seleccionado datos de movimientos contables")));
    EXPECT_EQ(DtmPyvorin->gDtFecProc(), nueva);
    EXPECT_FALSE(DtmPyvorin->QryQBE->Active());
}

}  // namespace
}  // namespace quenda
