/*
 * Runs the base process form against the embedded server, from the login at creation through
 * company changes, closing, queries and notes. The load globals are the form's input: the fixture
 * writes them before a form is built, and the login answers through other globals, the
 * connection's session and the application's tag. All of that state outlives a form, so each test
 * starts from freshly written globals and a tag of 0, and the globals are cleared afterwards. The
 * derived form records what the base handlers left behind, which lets the tests check their order
 * as well as their results.
 */
#include "host/package/tfrmformaprocesos.h"

#include <QCloseEvent>

#include <gtest/gtest.h>

#include "host/connection/sclientdataset.h"
#include "host/package/hostapplication.h"
#include "host/package/hostglobals.h"
#include "host/package/scriptedmessageservice.h"
#include "platform/core/errors.h"
#include "qstringprinter.h"
#include "serverfixture.h"

namespace quenda {
namespace {

// A process form as a plug-in derives it: its creation handler runs the base one and records
// what the base form's handlers left behind.
class ProcessForm : public TFrmFormaProcesos {
public:
    // Inside this constructor the virtual call reaches ProcessForm's own FormCreate, but it would
    // not reach an override in a class derived further. An exception from the login leaves the
    // constructor, so no half-made form exists afterwards; the failed login test relies on that.
    ProcessForm() {
        setWindowTitle(QStringLiteral("Proceso de prueba"));
        FormCreate();
    }
    void FormCreate() override {
        gStNombProg = QStringLiteral("QPyvorin");
        TFrmFormaProcesos::FormCreate();
        created = true;
    }
    // The tag is read after the base handler so that it shows the new company. If the base handler
    // throws, the append is skipped, and an empty list then means that the change did not go
    // through.
    void cmbEmpresaChange() override {
        TFrmFormaProcesos::cmbEmpresaChange();
        tagsSeen.append(HostApplication::instance().tag());
    }
    // Counts refused attempts too: one refused and one accepted close give 2. The None is set
    // before the base handler runs, so the test also shows that the base one leaves a refusal
    // alone.
    void FormClose(CloseAction& action) override {
        ++closes;
        if (keepOpen)
            action = CloseAction::None;
        TFrmFormaProcesos::FormClose(action);
    }

    bool created = false;
    bool keepOpen = false;
    int closes = 0;
    QList<int> tagsSeen;
};

class BaseFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::setLoadGlobals();
        // No test company has the code 0, so a tag of 1 later on can only have been written during
        // the test.
        HostApplication::instance().setTag(0);
    }
    void TearDown() override { clearHostGlobals(); }
    // Qt sends activated for a user's choice and not for a selection made by code, so the helper
    // emits it by hand. The code is selected first because the signal carries the index that is
    // current by then.
    void pickCompany(ProcessForm& form, const QString& code) {
        form.cmbEmpresa->SetCodigoActual(code);
        emit form.cmbEmpresa->activated(form.cmbEmpresa->currentIndex());
    }
};

TEST_F(BaseFormTest, CreationConnectsLogsInAndFillsTheLoginGlobals) {
    ProcessForm form;
    EXPECT_TRUE(form.created);
    EXPECT_TRUE(form.DCOMCnction->Connected());
    EXPECT_EQ(gStCodiUsua, testing::kUser);
    EXPECT_EQ(gStPassUsua, testing::kPassword);
    EXPECT_EQ(gStCodiEmpr, QStringLiteral("1"));
    EXPECT_GT(gInSessionID, 0);
    EXPECT_EQ(gInSessionID, form.DCOMCnction->SessionID());
    EXPECT_FALSE(gStDirIP.isEmpty());
    EXPECT_EQ(HostApplication::instance().tag(), 1);
    // The server answers late-bound calls on the session.
    const Variant now = form.DCOMCnction->AppServer().call(QStringLiteral("BuscarFechaServidor"));
    EXPECT_EQ(now.type(), VarType::Date);

    EXPECT_EQ(form.cmbEmpresa->Codigos(), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    EXPECT_EQ(form.cmbEmpresa->CodigoActual(), QStringLiteral("1"));
    EXPECT_FALSE(form.BitBtnAcepta->isEnabled());
    EXPECT_GE(form.MnMnuPrincipal->actions().size(), 2);
    EXPECT_EQ(form.ControlesDeProceso(), (QList<QWidget*>{form.cmbEmpresa, form.BitBtnNotas}));
    // The components must be found by object name as well as through the members; findChild also
    // searches below the direct children.
    for (const char* name : {"BitBtnAcepta", "QSDBQbe1", "MnMnuPrincipal", "DCOMCnction", "DtsFrm",
                             "NotasQuenda", "cmbEmpresa"})
        EXPECT_NE(form.findChild<QObject*>(QString::fromLatin1(name)), nullptr) << name;
}

// Each case spoils one input of a login that would otherwise work, and then expects an exception
// and no trace of the attempt: no module, no session, no user or password in the globals, and the
// tag as it was.
TEST_F(BaseFormTest, AFailedLoginOrAnUnreachableServerLeavesNothingBehind) {
    struct Case {
        const char* what;
        QString server, password, company;
        QString messageStart;
        // The default keeps the rows short; just the last case names another module.
        QString module = QStringLiteral("Quenda.AppServer");
    };
    const Case cases[] = {
        {"wrong password", QString(), QStringLiteral("otra"), QStringLiteral("1"),
         QStringLiteral("Error al iniciar sesión: ")},
        {"company without rights", QString(), testing::kPassword, QStringLiteral("77"),
         QStringLiteral("Error al iniciar sesión: ")},
        {"no server there", QStringLiteral("127.0.0.1:1"), testing::kPassword, QStringLiteral("1"),
         QString()},
        {"a company that is no number", QString(), testing::kPassword, QStringLiteral("uno"),
         QStringLiteral("\"uno\" no es un código de empresa válido.")},
        {"a module the server does not serve", QString(), testing::kPassword, QStringLiteral("1"),
         QStringLiteral("El servidor de aplicaciones no sirve el módulo remoto"),
         QStringLiteral("Otro.Modulo")},
    };
    for (const Case& c : cases) {
        testing::setLoadGlobals(c.company);
        gStParSrv = c.server;
        gStParPas = c.password;
        gStServerName = c.module;
        HostApplication app;  // only this attempt's modules
        // None of the cases uses 5 as its company, so finding 5 afterwards shows that the failed
        // attempt did not touch the tag.
        HostApplication::instance().setTag(5);
        try {
            app.createModule<ProcessForm>();
            ADD_FAILURE() << c.what << ": no error";
        } catch (const Exception& error) {
            EXPECT_TRUE(error.message().startsWith(c.messageStart))
                << c.what << ": " << error.message().toStdString();
            // The text may end up on screen, so the password that was tried must not be in it.
            EXPECT_FALSE(error.message().contains(c.password)) << c.what;
        }
        EXPECT_TRUE(app.modules().isEmpty()) << c.what;
        EXPECT_EQ(gInSessionID, 0) << c.what;
        EXPECT_TRUE(gStCodiUsua.isEmpty()) << c.what;
        EXPECT_TRUE(gStPassUsua.isEmpty()) << c.what;
        EXPECT_EQ(HostApplication::instance().tag(), 5) << c.what;
    }
}

TEST_F(BaseFormTest, ACompanyChangeLogsInForItAndUpdatesTheTag) {
    ProcessForm form;
    // Copied now because the next login overwrites the global. A company change opens a new
    // session rather than reusing the old one, and the global has to follow the connection's
    // number.
    const int firstSession = gInSessionID;
    pickCompany(form, QStringLiteral("2"));
    EXPECT_EQ(form.tagsSeen, QList<int>{2});  // the derived handler runs after the base one
    EXPECT_EQ(HostApplication::instance().tag(), 2);
    EXPECT_EQ(gStCodiEmpr, QStringLiteral("2"));
    EXPECT_NE(gInSessionID, firstSession);
    EXPECT_EQ(gInSessionID, form.DCOMCnction->SessionID());
}

TEST_F(BaseFormTest, ARefusedCompanyChangeIsShownAndKeepsTheCompany) {
    ScopedMessageScript script;
    ProcessForm form;
    // The server does not offer company 77 to this user, so the entry is added by hand to make the
    // refused choice possible. After the refusal the box has to return to 1, or it would disagree
    // with the globals and the tag.
    form.cmbEmpresa->Agregar(QStringLiteral("77"), QStringLiteral("77 - sin derechos"));
    pickCompany(form, QStringLiteral("77"));
    ASSERT_EQ(script->messages().size(), 1u);
    EXPECT_TRUE(script->lastText().startsWith(QStringLiteral("Error al iniciar sesión: ")));
    EXPECT_EQ(script->messages()[0].icon, MessageIcon::Error);
    EXPECT_TRUE(form.tagsSeen.isEmpty());
    EXPECT_EQ(HostApplication::instance().tag(), 1);
    EXPECT_EQ(gStCodiEmpr, QStringLiteral("1"));
    EXPECT_EQ(form.cmbEmpresa->CodigoActual(), QStringLiteral("1"));
}

TEST_F(BaseFormTest, ResizesAndRunsTheCloseHandler) {
    ProcessForm form;
    form.show();
    form.CambiarTamano(900, 640);
    EXPECT_EQ(form.size(), QSize(900, 640));
    form.CambiarAltura(500);
    EXPECT_EQ(form.size(), QSize(900, 500));

    form.keepOpen = true;
    EXPECT_FALSE(form.close());
    EXPECT_TRUE(form.isVisible());
    form.keepOpen = false;
    EXPECT_TRUE(form.close());
    EXPECT_EQ(form.closes, 2);

    // The form lives on the stack and outlasts its own close, so it can still be registered here.
    // An index without a module gives nullptr.
    form.SvAsignarRptPreview(&form, 0);
    EXPECT_EQ(form.ModuloReporte(0), &form);
    EXPECT_EQ(form.ModuloReporte(1), nullptr);
}

// The query-by-example button against the real server: a typed value with a quote in it finds
// exactly its row (and a value that only looks like it does not).
TEST_F(BaseFormTest, TheQueryByExampleFindsAValueWithAQuote) {
    ProcessForm form;
    SClientDataSet terceros;
    terceros.SetRemoteServer(form.DCOMCnction);
    terceros.SetProviderName(QStringLiteral("DtsPTemporal"));
    // The last line of the statement is an SQL comment as it stands, so the query is complete even
    // without criteria. The fixture put two rows under company 1, 999001 with the quote and 999002
    // without it.
    terceros.SetCommandText(
        QStringLiteral("SELECT COD_EMPR, COD_TERC, NOM_TERC\nFROM NM_TERCE\nWHERE COD_EMPR = "
                       ":P_EMPR\n--QBEWHERE--"));
    form.QSDBQbe1->SetDataset(&terceros);
    form.QSDBQbe1->SetTag(1);
    // Binds the company when the query is set up and not earlier, so it takes the tag of that
    // moment, which is 1 after the login.
    form.QSDBQbe1->OnSetupParametros = [&](TQSDBQbe&) {
        terceros.ParamByName(u"P_EMPR").SetAsSmallInt(HostApplication::instance().tag());
    };
    // Takes the place of the criteria dialog and returns one fixed condition, so Ejecutar runs
    // through without a user.
    form.QSDBQbe1->SetEditorCriterios([](const QList<QbeCampo>&, const QList<QbeCriterio>&,
                                         QWidget*) {
        return std::optional<QList<QbeCriterio>>(
            {{QStringLiteral("NOM_TERC"), QbeOperador::Igual, QStringLiteral("O'Brien & Cía")}});
    });
    form.QSDBQbe1->Ejecutar();
    ASSERT_TRUE(terceros.Active());
    ASSERT_EQ(terceros.RecordCount(), 1);
    EXPECT_EQ(terceros.FieldByName(u"COD_TERC").AsInteger(), 999001);

    // A lone quote is the hardest value for SQL text: pasted in as it is, it would end the literal
    // early. It has to match O'Brien and leave out OBrien.
    form.QSDBQbe1->SetEditorCriterios(
        [](const QList<QbeCampo>&, const QList<QbeCriterio>&, QWidget*) {
            return std::optional<QList<QbeCriterio>>(
                {{QStringLiteral("NOM_TERC"), QbeOperador::Contiene, QStringLiteral("'")}});
        });
    form.QSDBQbe1->Ejecutar();
    ASSERT_EQ(terceros.RecordCount(), 1);
    EXPECT_EQ(terceros.FieldByName(u"NOM_TERC").AsString(), QStringLiteral("O'Brien & Cía"));
}

TEST_F(BaseFormTest, TheNotesShowTheCompanysConnectionEntries) {
    ProcessForm form;
    SClientDataSet dbcon;
    dbcon.SetRemoteServer(form.DCOMCnction);
    dbcon.SetProviderName(QStringLiteral("DtsPNmDbcon"));
    // The test gives the parameter a type but no value and does not open the dataset either; both
    // are left to the notes, which must still show the company's rows.
    dbcon.Params().CreateParam(FieldType::SmallInt, QStringLiteral("COD_EMPR"));
    form.NotasQuenda->SetDataSet(&dbcon);
    const QString notes = form.NotasQuenda->Texto();
    EXPECT_TRUE(notes.contains(QStringLiteral("CON_ADDR: contabilidad.demo.local")))
        << notes.toStdString();
    EXPECT_FALSE(notes.contains(QStringLiteral("CON_PASS")));
}

}  // namespace
}  // namespace quenda
