// libQPyvorin.so loaded as the host loads it: dlopen, the load function with the nine arguments
// against the embedded server, the form and its movement preview, and the unload.
#include <QApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QWidget>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "host/package/hostapplication.h"
#include "host/package/hostglobals.h"
#include "host/package/pluginexports.h"
#include "host/package/scriptedmessageservice.h"
#include "host/package/tfrmformaprocesos.h"
#include "host/package/tqsdbqbe.h"
#include "platform/bstr/bstr.h"
#include "serverfixture.h"

namespace {

using namespace quenda;

// Loads the real plug-in library into the test process and drives it through its exported C
// functions, as a host would. SetUp finds the load and unload functions, load() logs in and turns
// the returned window id back into a form, and TearDown unloads. The plug-in and the tests see the
// same host globals and the same HostApplication, so results are read from there and from the
// form's child widgets. The library stays mapped between tests, so its state carries over and each
// load has to be matched by an unload.
class PluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        // RTLD_NOW resolves the library's functions at once, so a missing one fails here with a
        // readable dlerror() and not in the middle of a test. RTLD_LOCAL keeps its symbols out of
        // later lookups by other libraries.
        handle_ = dlopen(QPYVORIN_PLUGIN, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
        load_ = reinterpret_cast<QOpLoadDllWFunction>(dlsym(handle_, pluginexports::kLoadW));
        unload_ = reinterpret_cast<QOpUnLoadDllFunction>(dlsym(handle_, pluginexports::kUnload));
        ASSERT_NE(load_, nullptr);
        ASSERT_NE(unload_, nullptr);
    }
    void TearDown() override {
        // TearDown also runs when an assertion stopped SetUp, and the pointer may then still be
        // null. It runs as well after tests that unloaded by themselves, so unloading twice has to
        // be harmless.
        if (unload_)
            unload_();
        // The plug-in stays mapped: Qt keeps its meta-objects registered for the process.
    }

    TFrmFormaProcesos* load(const char16_t* parametros = u"") {
        // A named string keeps the characters alive for the whole call; the load function receives
        // only a bare pointer to them.
        const std::u16string clave = quenda::testing::kPassword.toStdU16String();
        const quintptr wid = load_(0, u"DCOM", u"DBQuenda", u"", u"ADMIN", clave.c_str(), u"1",
                                   parametros, u"7.2.1;2026-12-01");
        // Works because the plug-in's window belongs to this same process. An id that is unknown,
        // or of another kind of widget, gives null, which callers check.
        return qobject_cast<TFrmFormaProcesos*>(QWidget::find(WId(wid)));
    }

    void* handle_ = nullptr;
    QOpLoadDllWFunction load_ = nullptr;
    QOpUnLoadDllFunction unload_ = nullptr;
};

TEST_F(PluginTest, ExportsTheTwelveEntryPoints) {
    // Looks only for the names; a function with the wrong signature would still pass here.
    for (const char* name :
         {pluginexports::kLoad, pluginexports::kLoadW, pluginexports::kUnload,
          pluginexports::kServerGuidNet, pluginexports::kServerNameNet,
          pluginexports::kServerPublicT, pluginexports::kServerGuidNetW,
          pluginexports::kServerNameNetW, pluginexports::kServerPublicTW,
          pluginexports::kCambiarTamano, pluginexports::kCambiarTamanoW,
          pluginexports::kCambiarAltura})
        EXPECT_NE(dlsym(handle_, name), nullptr) << name;
}

TEST_F(PluginTest, IdentityFunctionsGiveTheNetServer) {
    auto nameW = reinterpret_cast<ServerIdentityWFunction>(
        dlsym(handle_, pluginexports::kServerNameNetW));
    const char16_t* first = nullptr;
    const char16_t* second = nullptr;
    nameW(&first);
    nameW(&second);
    // The same address twice shows that the plug-in hands out text it keeps itself, so the caller
    // must not free it.
    EXPECT_EQ(first, second);
    EXPECT_EQ(QString::fromUtf16(first), QStringLiteral("QPyvorinBD.QPyvorin"));

    auto token = reinterpret_cast<ServerIdentityFunction>(
        dlsym(handle_, pluginexports::kServerPublicT));
    // This variant replaces the value in the caller's variable, so the variable has to hold a real
    // BSTR beforehand, never an uninitialised pointer. The new value belongs to the caller, who
    // frees it below.
    BSTR value = SysAllocString(u"previo");
    token(&value);  // frees what the variable held
    EXPECT_EQ(fromBstr(value), QStringLiteral("7c3e90a1d4f25b68"));
    SysFreeString(value);
}

TEST_F(PluginTest, LoadStoresTheGlobalsAndShowsTheDemoMovements) {
    ScopedMessageScript script;
    // Four parts separated by spaces: the quoted one becomes gStParHpv without its quotes, and 5,
    // ABC and X stay in gSlParams in their order.
    TFrmFormaProcesos* form = load(u"5 ABC \"AND COD_EMPR = 5\" X");
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->objectName(), QStringLiteral("FrmPyvorin"));
    EXPECT_EQ(form->windowTitle(),
              QStringLiteral("GESTIÓN Y ADMÓN. DE NOMINA - Interfaz Contable TARVO"));
    ASSERT_TRUE(gSlParams);
    EXPECT_EQ(*gSlParams, (QStringList{"5", "ABC", "X"}));
    EXPECT_EQ(gStParHpv, QStringLiteral("AND COD_EMPR = 5"));
    // The last argument of load(), "7.2.1;2026-12-01", is cut at the semicolon into version and
    // date.
    EXPECT_EQ(gStVersionCliente, QStringLiteral("7.2.1"));
    EXPECT_EQ(gStFechaCliente, QStringLiteral("2026-12-01"));
    EXPECT_EQ(gStServerName, QStringLiteral("QPyvorin.QPyvorinDmr"));
    EXPECT_EQ(gStServerGUID, QStringLiteral("{6B1D2C4E-0F3A-4B5C-9D7E-1A2B3C4D5E6F}"));
    EXPECT_EQ(gStNombProg, QStringLiteral("QPyvorin"));
    EXPECT_GT(gInSessionID, 0);

    // First use: the date is the last day of the server's month, where the demo data lies.
    auto* fecha = form->findChild<QLineEdit*>(QStringLiteral("DBEdtFecProc"));
    ASSERT_NE(fecha, nullptr);
    EXPECT_FALSE(fecha->text().trimmed().isEmpty());
    auto* cont = form->findChild<QLineEdit*>(QStringLiteral("DBEdtCodCont"));
    auto* ipro = form->findChild<QLineEdit*>(QStringLiteral("DBEdtCodIpro"));
    ASSERT_TRUE(cont && ipro);
    // Real key events pass through the edit's input checks, which setText() would bypass; of "1x"
    // only the 1 remains.
    QTest::keyClicks(cont, QStringLiteral("1x"));  // the letter is refused
    QTest::keyClicks(ipro, QStringLiteral("1"));
    EXPECT_EQ(cont->text(), QStringLiteral("1"));
    EXPECT_EQ(form->findChild<QLineEdit*>(QStringLiteral("EdtNomCont"))->text(),
              QStringLiteral("NOMINA MENSUAL"));
    EXPECT_EQ(form->findChild<QLineEdit*>(QStringLiteral("EdtNomIpro"))->text(),
              QStringLiteral("Liquidacion mensual"));
    EXPECT_TRUE(form->findChild<QLineEdit*>(QStringLiteral("EdtObsLote"))
                    ->text()
                    .startsWith(QStringLiteral("LOTE ")));

    // Runs the preview query, so it has to come after the codes were typed and before the grid is
    // read.
    form->QSDBQbe1->Kquery(QString());
    auto* grid = form->findChild<QTableView*>(QStringLiteral("QuendaDBgrid1"));
    ASSERT_NE(grid, nullptr);
    ASSERT_NE(grid->model(), nullptr);
    EXPECT_GT(grid->model()->rowCount(), 0);
    const QString titulo = form->findChild<QGroupBox*>(QStringLiteral("GbQBEGrid"))->title();
    // The title repeats the row count, so 12 rows would read " Nro. Registros: 12 ", with the
    // blanks at both ends.
    EXPECT_EQ(titulo, QStringLiteral(" Nro. Registros: %1 ").arg(grid->model()->rowCount()));
    EXPECT_TRUE(form->BitBtnAcepta->isEnabled());
    // No message came up that the script had no answer for, so the load and the preview asked
    // nothing unexpected.
    EXPECT_EQ(script->unanswered(), 0) << script->texts().join(u'\n').toStdString();
}

TEST_F(PluginTest, UnloadFreesEveryModuleAndASecondUnloadDoesNothing) {
    ScopedMessageScript script;
    // Modules are counted against this starting value because the application object is shared by
    // all tests in the program.
    const int antes = int(HostApplication::instance().modules().size());
    // A QPointer turns null when the form is destroyed, so the check after unloading never touches
    // freed memory.
    QPointer<TFrmFormaProcesos> form = load();
    ASSERT_TRUE(form);
    // Four modules for a full load; the failed login further down leaves two, the data modules
    // created before the form.
    EXPECT_EQ(int(HostApplication::instance().modules().size()), antes + 4);
    unload_();
    EXPECT_TRUE(form.isNull());
    EXPECT_EQ(int(HostApplication::instance().modules().size()), antes);
    // TearDown adds a third call, again with nothing left to free.
    unload_();
    EXPECT_EQ(int(HostApplication::instance().modules().size()), antes);
}

TEST_F(PluginTest, AcceptWithoutCodesShowsTheFirstValidation) {
    ScopedMessageScript script;
    TFrmFormaProcesos* form = load();
    ASSERT_NE(form, nullptr);
    auto* cont = form->findChild<QLineEdit*>(QStringLiteral("DBEdtCodCont"));
    cont->clear();
    // A click on a disabled button does nothing, so it is enabled by hand to make sure the
    // validation is reached.
    form->BitBtnAcepta->setEnabled(true);
    QTest::mouseClick(form->BitBtnAcepta, Qt::LeftButton);
    EXPECT_EQ(script->lastText(),
              QStringLiteral("No ha establecido un código para la contabilización."));
}

}  // namespace

namespace {

TEST_F(PluginTest, AcceptPostsTheDemoMonthAndReportsTheOutcome) {
    ScopedMessageScript script;
    TFrmFormaProcesos* form = load();
    ASSERT_NE(form, nullptr);
    auto* cont = form->findChild<QLineEdit*>(QStringLiteral("DBEdtCodCont"));
    auto* ipro = form->findChild<QLineEdit*>(QStringLiteral("DBEdtCodIpro"));
    // Typing over the selection: an emptied code edit would be a conversion error of its own.
    cont->selectAll();
    QTest::keyClicks(cont, QStringLiteral("1"));
    ipro->selectAll();
    QTest::keyClicks(ipro, QStringLiteral("1"));
    form->QSDBQbe1->Kquery(QString());
    auto* grid = form->findChild<QTableView*>(QStringLiteral("QuendaDBgrid1"));
    // Without rows there would be nothing to post, and the outcome checked below would mean
    // nothing.
    ASSERT_GT(grid->model()->rowCount(), 0);

    // The click returns only after the whole run has finished, so the outcome can be read straight
    // away without waiting for signals.
    QTest::mouseClick(form->BitBtnAcepta, Qt::LeftButton);
    ASSERT_FALSE(script->texts().isEmpty());
    const QString outcome = script->lastText();
    // The demo month carries movements that fail validation: the run ends with errors, one
    // outcome box, and the error list becomes available.
    ASSERT_EQ(script->messages().size(), 1u) << script->texts().join(u'\n').toStdString();
    EXPECT_TRUE(outcome.startsWith(QStringLiteral("Proceso terminado con errores: ")))
        << outcome.toStdString();
    // The elapsed time follows a carriage return in the same text, so it is a second line of the
    // one box.
    EXPECT_TRUE(outcome.contains(QStringLiteral("\rTiempo de Ejecución: ")));
    EXPECT_EQ(script->messages().back().icon, MessageIcon::Error);
    EXPECT_EQ(script->messages().back().title, HostApplication::instance().title());
    auto* errores = form->findChild<QPushButton*>(QStringLiteral("BtnErrors"));
    ASSERT_NE(errores, nullptr);
    EXPECT_TRUE(errores->isEnabled());
    EXPECT_TRUE(form->BitBtnAcepta->isEnabled());  // back from running mode
}

}  // namespace

namespace {

TEST_F(PluginTest, AFailedLoginKeepsTheDataModulesForTheNextUnload) {
    ScopedMessageScript script;
    const int antes = int(HostApplication::instance().modules().size());
    // Calls the export directly because load() always sends the right password. The exception has
    // to cross the library boundary as a std::exception for the caller to catch it.
    EXPECT_THROW(load_(0, u"DCOM", u"DBQuenda", u"", u"ADMIN", u"clave-equivocada", u"1", u"",
                       u"7.2.1;2026-12-01"),
                 std::exception);
    // The login fails after the two data modules exist and before a form is kept, so whoever calls
    // the load function has to unload even when it throws.
    EXPECT_EQ(int(HostApplication::instance().modules().size()), antes + 2);
    unload_();
    EXPECT_EQ(int(HostApplication::instance().modules().size()), antes);
}

TEST_F(PluginTest, ResizeWithTextThatIsNotAnIntegerRaisesAndResizesNothing) {
    ScopedMessageScript script;
    TFrmFormaProcesos* form = load();
    ASSERT_NE(form, nullptr);
    auto resizeW = reinterpret_cast<CambiarTamanoWFunction>(
        dlsym(handle_, pluginexports::kCambiarTamanoW));
    const QSize before = form->size();
    // The width is valid and only the height is not. The unchanged size below shows that the good
    // half is not applied on its own.
    EXPECT_THROW(resizeW(u"640", u"alto"), std::exception);
    EXPECT_EQ(form->size(), before);
}

}  // namespace
