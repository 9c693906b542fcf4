// The data module against a real application server (in-process channel; SQLite, and
// PostgreSQL with QUENDA_TEST_PG): the log clean-up through EjecutarSQL, the error report of a
// session with client and server errors exported as PDF, the preview, and the place names.
#include <gtest/gtest.h>

#include "qstringprinter.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>

#include "externaltools.h"
#include "host/connection/embeddedchannel.h"
#include "host/connection/sclientdataset.h"
#include "host/connection/sdcomconnection.h"
#include "library/tdtmgnlibre.h"
#include "platform/format/formatsettings.h"
#include "platform/report/pdfexportfilter.h"
#include "platform/report/preview/reportpreview.h"
#include "testserver.h"

namespace quenda {
namespace {

using namespace quenda::testing;

// Runs the module against a TestServer reached through an in-process channel, with ana_ logged in
// and run_ holding her session number. Rows are prepared and counted directly on the server's
// database through exec() and count(), while the calls under test travel over the connection.
class ServerModuleTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        QString reason;
        if (!backendAvailable(GetParam(), &reason))
            GTEST_SKIP() << reason.toStdString();
        server_ = std::make_unique<TestServer>(GetParam(), 2);
        TestServer* s = server_.get();
        // Must be in place before login(), which opens its connection through this factory. The
        // lambda keeps a plain pointer to the server and does not own it.
        setEmbeddedChannelFactory([s] { return s->server().inProcessChannel(); });
        ana_ = login(kAna, 1);
        run_ = ana_->SessionID();
    }
    // The order matters: the connection closes while its server still exists, and the factory is
    // cleared before the server that its pointer refers to is destroyed.
    void TearDown() override {
        ana_.reset();
        setEmbeddedChannelFactory({});
        server_.reset();
    }

    // Login returns 0 on success. A failure is recorded with the server's text but does not stop
    // the test, and the connection is returned either way.
    std::unique_ptr<SDCOMConnection> login(const TestUser& user, int company) {
        auto c = std::make_unique<SDCOMConnection>();
        c->SetStandardServerName(QString::fromLatin1(kModuleName));
        c->SetStandardServerGUID(QString::fromLatin1(kModuleGuid));
        c->Open();
        QString error;
        EXPECT_EQ(c->Login(QString::fromLatin1(user.code), QString::fromLatin1(user.password),
                           company, QStringLiteral("QPyvorin"), &error),
                  0)
            << error.toStdString();
        return c;
    }
    // The assertion leaves only this helper, so after a failed statement the calling test is
    // marked as failed but carries on.
    void exec(const QString& sql) {
        QSqlQuery q(server_->core().database().connection());
        ASSERT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
    }
    // Returns -1 when the query fails, so that a broken statement cannot pass for a count of zero.
    int count(const QString& sql) {
        QSqlQuery q(server_->core().database().connection());
        return q.exec(sql) && q.next() ? q.value(0).toInt() : -1;
    }
    // The text is placed between quotes without escaping, so it must not contain a single quote.
    // The user is ANA whatever run is given.
    void logRow(int run, int thread, const QString& text) {
        exec(
            QStringLiteral(
                "INSERT INTO GN_DLOGE (COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG, RMT_THRD, TXT_ERRO) "
                "VALUES (1, %1, 'ANA', 'QPyvorin', %2, '%3')")
                .arg(run)
                .arg(thread)
                .arg(text));
    }
    void headerRow(int run) {
        exec(QStringLiteral("INSERT INTO GN_LOGPR (COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG) VALUES "
                            "(1, %1, 'ANA', "
                            "'QPyvorin')")
                 .arg(run));
    }
    // The data set keeps a plain pointer to ana_, so it must be gone before TearDown; the tests
    // hold it in a local variable. The company parameter has to exist before Open sends the query.
    std::unique_ptr<SClientDataSet> company() {
        auto q = std::make_unique<SClientDataSet>();
        q->SetRemoteServer(ana_.get());
        q->SetProviderName("DtsPGnEmpre");
        q->Params().CreateParam(FieldType::SmallInt, "COD_EMPR").SetAsSmallInt(1);
        q->Open();
        return q;
    }

    std::unique_ptr<TestServer> server_;
    std::unique_ptr<SDCOMConnection> ana_;
    int run_ = 0;
    TDtmGnLibre lib_;
};

TEST_P(ServerModuleTest, LimpiarLogErroresDeletesTheSessionsLogByTrimmedUserAndProgram) {
    logRow(run_, 1, "uno");
    logRow(run_, 2, "dos");
    headerRow(run_);
    // The temporary connection ends with this statement and only its session number is kept. That
    // run's row has to survive the clean-up.
    const int otherRun = login(kAna, 1)->SessionID();
    logRow(otherRun, 1, "otra sesión");
    // Stored are 'ANA' and 'QPyvorin', so these arguments match only if outer blanks and letter
    // case are both disregarded.
    lib_.LimpiarLogErrores(*ana_, 1, run_, " ana ", "qpyvorin ");
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM GN_DLOGE WHERE RMT_LOGP = %1").arg(run_)),
              0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM GN_LOGPR WHERE RMT_LOGP = %1").arg(run_)),
              0);
    EXPECT_EQ(
        count(QStringLiteral("SELECT COUNT(*) FROM GN_DLOGE WHERE RMT_LOGP = %1").arg(otherRun)),
        1);
}

TEST_P(ServerModuleTest, AFailedDeleteRaisesTheServersTextAndLeavesTheHeader) {
    logRow(run_, 1, "uno");
    headerRow(run_);
    // With the table renamed the delete cannot succeed, which forces a genuine database error on
    // the server.
    exec("ALTER TABLE GN_DLOGE RENAME TO GN_DLOGE_FUERA");
    const QString prefix = "Error al Borrar el Detalle del Log de Errores: ";
    try {
        lib_.LimpiarLogErrores(*ana_, 1, run_, "ANA", "QPyvorin");
        FAIL() << "the server reports the failure";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.message().startsWith(prefix)) << e.message().toStdString();
        EXPECT_GT(e.message().size(), prefix.size());  // followed by the server's reason
    }
    // The header row is still there because the detail is deleted first and its failure stops the
    // clean-up.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM GN_LOGPR WHERE RMT_LOGP = %1").arg(run_)),
              1);

    exec("ALTER TABLE GN_RGPRO RENAME TO GN_RGPRO_FUERA");
    try {
        lib_.LimpiarRegistroProc(*ana_, 1, run_, "ANA", "QPyvorin");
        FAIL() << "the server reports the failure";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.message().startsWith("Error al Borrar el Registro del Proceso: "))
            << e.message().toStdString();
    }
}

TEST_P(ServerModuleTest, AnotherUsersRunIsRefusedByTheServer) {
    const int luisRun = login(kLuis, 1)->SessionID();
    // logRow stores ANA as the user even for this run, so a delete filtered by user alone would
    // remove the row. It stays only because the server refuses a run of another session's user.
    logRow(luisRun, 1, "de Luis");
    EXPECT_THROW(lib_.LimpiarLogErrores(*ana_, 1, luisRun, "ANA", "QPyvorin"), Exception);
    EXPECT_EQ(
        count(QStringLiteral("SELECT COUNT(*) FROM GN_DLOGE WHERE RMT_LOGP = %1").arg(luisRun)), 1);
}

TEST_P(ServerModuleTest, LimpiarRegistroProcSendsUserAndProgramAsGiven) {
    exec(QStringLiteral("INSERT INTO GN_RGPRO (RMT_IPRO, COD_EMPR, COD_USUA, COD_PROG, RES_RGPR) "
                        "VALUES (%1, 1, 'ANA', 'QPyvorin', 'R')")
             .arg(run_));
    lib_.LimpiarRegistroProc(*ana_, 1, run_, "ANA ", "QPyvorin");  // not trimmed: nothing matches
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM GN_RGPRO WHERE RMT_IPRO = %1").arg(run_)),
              1);
    // Letter case makes no difference here, unlike the trailing blank in the call before.
    lib_.LimpiarRegistroProc(*ana_, 1, run_, "ana", "QPYVORIN");
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM GN_RGPRO WHERE RMT_IPRO = %1").arg(run_)),
              0);
}

// Client errors come from the module's own list and server errors from the GN_DLOGE rows of run_.
// The PDF is then read back with external tools to check its properties, its text and its bold
// type.
TEST_P(ServerModuleTest, TheErrorReportOfASessionExportsAsPdf) {
    logRow(run_, 1, "Servidor: cuenta inexistente 5105");
    logRow(run_, 2, "Servidor: tercero desconocido 150");
    lib_.gSmCodigoEmpresa = 1;
    lib_.gStCodUsua = "ANA";
    lib_.gStCodProg = "QPyvorin";
    // A title of exactly one blank selects the default heading "Reporte Errores", which is looked
    // for in the text below.
    lib_.gStTituloRpt = " ";
    lib_.gStRptDefinicion = "Interfaz contable del 30/04/2025";
    lib_.InicLog();
    lib_.GrabarLogCli(Variant("00123"), "Cuenta sin centro de costo");
    lib_.GrabarLogCli(Variant(42), "Naturaleza inválida");
    lib_.GrabarLogQ2Cli("Registro sin código");
    const auto empresa = company();

    PreparedReport prepared;
    {
        // Default format settings apply only while the report is prepared, so the expected text
        // does not hang on settings made elsewhere. The prepared report is declared outside the
        // block because the export needs it afterwards.
        ScopedFormatSettings formats(FormatSettings{});
        prepared = lib_.PrepararRptError(run_, *empresa);
    }
    QTemporaryDir dir;
    lib_.frxPDFExport().setDefaultPath(dir.path());
    lib_.frxPDFExport().setFileName("QPyvorin.pdf");
    const QString pdf = lib_.frxPDFExport().exportReport(prepared);
    // Kept for a look at the layout.
    QDir().mkpath(QUENDA_ARTIFACTS_DIR "/library");
    const QString kept = QStringLiteral(QUENDA_ARTIFACTS_DIR "/library/RptErrores-%1.pdf")
                             .arg(backendName(GetParam()));
    // QFile::copy does not overwrite, so the copy of an earlier run has to be removed first.
    QFile::remove(kept);
    QFile::copy(pdf, kept);

    const auto info = runTool("pdfinfo", {pdf});
    ASSERT_EQ(info.exitCode, 0) << info.errors.toStdString();
    EXPECT_EQ(pdfInfoValue(info.output, "Title"), "Reporte Quenda-HR");
    EXPECT_EQ(pdfInfoValue(info.output, "Author"), "Selvanor S.A.");
    EXPECT_EQ(pdfInfoValue(info.output, "Subject"), "Reporte Quenda-HR en PDF");
    EXPECT_EQ(pdfInfoValue(info.output, "Creator"), "Quenda-HR");

    const QString text = pdfText(pdf, 0, true);
    for (const char* expected : {"SELVANOR DEMOSTRACION S.A.", "NIT: 900123456", "Reporte Errores",
                                 "Interfaz contable del 30/04/2025", "Página: 1", "Usuario: ANA",
                                 "Selvanor", "Quenda: QPyvorin"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n"
                                                                << text.toStdString();
    // Line numbers restart for each source: the client errors run from 1 to 3, the server errors
    // from 1 to 2. The multiline option lets ^ match at every line start, and \s* allows for the
    // indent of the layout.
    for (const char* line :
         {"^\\s*1\\s+123:\\s+Cuenta sin centro de costo", "^\\s*2\\s+42:\\s+Naturaleza inválida",
          "^\\s*3\\s+Registro sin código", "^\\s*1\\s+Servidor: cuenta inexistente 5105",
          "^\\s*2\\s+Servidor: tercero desconocido 150"})
        EXPECT_TRUE(QRegularExpression(QString::fromUtf8(line), QRegularExpression::MultilineOption)
                        .match(text)
                        .hasMatch())
            << line << "\n"
            << text.toStdString();

    // The XML form keeps the bold type that plain text loses. It shows that the <b> tag in the
    // stored message is rendered as bold and not printed as characters.
    const auto xml = runTool("pdftohtml", {"-xml", "-i", "-stdout", "-q", pdf});
    ASSERT_EQ(xml.exitCode, 0) << xml.errors.toStdString();
    EXPECT_TRUE(
        xml.output.contains(QRegularExpression("<b>123:</b>\\s*Cuenta sin centro de costo")))
        << xml.output.toStdString();
    // A message logged without a code carries no tag, so none of its text may be bold.
    EXPECT_FALSE(xml.output.contains(QRegularExpression("<b>[^<]*Registro sin código")));
}

TEST_P(ServerModuleTest, GenerarRptErrorShowsTheFreshPagesInThePreview) {
    lib_.gSmCodigoEmpresa = 1;
    lib_.InicLog();
    lib_.GrabarLogQ2Cli("uno");
    const auto empresa = company();
    int pages = 0;
    QString shownText;
    // GenerarRptError does not return until the modal preview closes. The timer fires inside the
    // preview's event loop, copies out what the checks need and then closes it with reject().
    QTimer::singleShot(0, [&] {
        auto* preview = qobject_cast<ReportPreview*>(QApplication::activeModalWidget());
        ASSERT_NE(preview, nullptr);
        pages = preview->pageCount();
        shownText = preview->preparedReport().pageText(0);
        preview->reject();
    });
    lib_.GenerarRptError(run_, *empresa, false);
    EXPECT_EQ(pages, 1);
    EXPECT_TRUE(shownText.contains("uno"));
    // The query for the server's errors remains open after the preview has been closed.
    EXPECT_TRUE(lib_.QryGnDloge->Active());
}

TEST_P(ServerModuleTest, PlaceNamesAreLookedUpInListsReadOnce) {
    QString pais, dpto, mpio, loca;
    lib_.LocalQuerys(*ana_, Variant(169), Variant(5), Variant(1), Variant(2), pais, dpto, mpio,
                     loca);
    EXPECT_EQ(QStringList({pais, dpto, mpio, loca}),
              QStringList({"COLOMBIA", "ANTIOQUIA", "MEDELLIN", "SANTA CRUZ"}));
    // A locality of 0 means that there is none and gives an empty name.
    lib_.LocalQuerys(*ana_, Variant(169), Variant(5), Variant(88), Variant(0), pais, dpto, mpio,
                     loca);
    EXPECT_EQ(QStringList({pais, dpto, mpio, loca}),
              QStringList({"COLOMBIA", "ANTIOQUIA", "BELLO", ""}));
    // Locality 9 is a real code without an entry, so it reads "NO EXISTE", whereas 0 and null give
    // an empty text.
    lib_.LocalQuerys(*ana_, Variant(169), Variant(5), Variant(1), Variant(9), pais, dpto, mpio,
                     loca);
    EXPECT_EQ(loca, "NO EXISTE");
    lib_.LocalQuerys(*ana_, Variant(169), Variant(5), Variant(1), Variant::null(), pais, dpto, mpio,
                     loca);
    EXPECT_EQ(loca, "");

    // Added after the lists were read, so country 300 must stay unknown. Finding "NUEVO" would
    // mean that the list had been fetched again. The locality remains empty because its code is 0.
    exec("INSERT INTO gn_paise (cod_pais, nom_pais) VALUES (300, 'NUEVO')");
    lib_.LocalQuerys(*ana_, Variant(300), Variant(1), Variant(1), Variant(0), pais, dpto, mpio,
                     loca);
    EXPECT_EQ(QStringList({pais, dpto, mpio, loca}),
              QStringList({"NO EXISTE", "NO EXISTE", "NO EXISTE", ""}));
}

TEST_P(ServerModuleTest, DiviPolFillsTheFieldsFromTheServersAnswer) {
    ClientDataSet record;
    for (const char* name : {"NOM_PAIS", "NOM_DPTO", "NOM_MPIO", "NOM_LOCA"})
        record.FieldDefs().Add(name, FieldType::String, 40);
    record.CreateDataSet();
    // DiviPol writes into the current record, so a record has to be open for editing before the
    // call.
    record.Append();
    // Codes and field names correspond by position; the null locality gives an empty NOM_LOCA.
    lib_.DiviPol(*ana_, record, {Variant(169), Variant(11), Variant(1), Variant::null()},
                 {"NOM_PAIS", "NOM_DPTO", "NOM_MPIO", "NOM_LOCA"});
    EXPECT_EQ(record.FieldByName(u"NOM_PAIS").AsString(), "COLOMBIA");
    EXPECT_EQ(record.FieldByName(u"NOM_DPTO").AsString(), "BOGOTA D.C.");
    EXPECT_EQ(record.FieldByName(u"NOM_MPIO").AsString(), "BOGOTA");
    EXPECT_EQ(record.FieldByName(u"NOM_LOCA").AsString(), "");
    // One code is too few. The server's message must arrive unchanged, with no prefix added by the
    // module.
    try {
        lib_.DiviPol(*ana_, record, {Variant(169)}, {"NOM_PAIS"});
        FAIL() << "the server needs at least three codes";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(),
                  "DiviPol espera los códigos de país, departamento, municipio y localidad");
    }
}

// Both backends are listed unconditionally; SetUp skips the one that is not available.
INSTANTIATE_TEST_SUITE_P(Backends, ServerModuleTest,
                         ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const ::testing::TestParamInfo<Backend>& p) {
                             // The text becomes the suffix of the test name, where GoogleTest
                             // accepts only letters, digits and underscores.
                             return backendName(p.param).toStdString();
                         });

}  // namespace
}  // namespace quenda
