// The host program's own parts without a display: its options and its login dialog.
#include <QApplication>
#include <QAction>
#include <QComboBox>
#include <QLineEdit>

#include <gtest/gtest.h>

#include "host/connection/sdcomconnection.h"
#include "host/package/scriptedmessageservice.h"
#include "hostoptions.h"
#include "hostwindow.h"
#include "pluginlibrary.h"
#include "logindialog.h"
#include "platform/core/errors.h"

namespace quenda {
namespace {

// Checks the host's options, connection security, login dialog and main window inside the test
// process, with no plug-in loaded. Options are parsed from argument lists built by args(), and
// widgets are found by object name and driven directly instead of through an event loop. Messages
// go to a scripted service, so a test can read them and no box waits for a user. The tests share
// one QApplication, and the TLS test also changes process-wide connection settings, so it clears
// the related environment variables before and after.
class HostShellTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // QApplication keeps references to argc and argv for its whole life, so they are static
        // and not locals of this function.
        static int argc = 1;
        static char name[] = "e2e_host_shell_test";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance())
            new QApplication(argc, argv);  // lives to the end of the test program
    }
    static QStringList args(std::initializer_list<const char*> list) {
        // The parser expects the program's name first, as in a real argument list, so it is added
        // here and the tests list only what follows.
        QStringList all{QStringLiteral("quenda-host")};
        for (const char* a : list) all.append(QString::fromUtf8(a));
        return all;
    }
};

TEST_F(HostShellTest, OptionsNameTheServerAndNeverTakeAPassword) {
    const HostOptions embedded = HostOptions::parse(args({"--user", "ADMIN", "--company", "1"}));
    EXPECT_TRUE(embedded.embedded());
    EXPECT_EQ(embedded.serverParameter(), QString());
    const HostOptions remote = HostOptions::parse(
        args({"--server", " srv:5001 ", "--size", "800x600", "--resize", "900x700"}));
    EXPECT_EQ(remote.serverParameter(), QStringLiteral("srv:5001"));
    EXPECT_EQ(remote.windowSize, QSize(800, 600));
    EXPECT_EQ(remote.scriptedResize, QSize(900, 700));
    // One bad input of each kind: a stray word that might be a password, a size that is not
    // WIDTHxHEIGHT, and a negative time.
    for (const auto& bad :
         {args({"secreto"}), args({"--size", "grande"}), args({"--quit-after", "-5"})})
        EXPECT_THROW(HostOptions::parse(bad), Exception) << bad.join(u' ').toStdString();
}

TEST_F(HostShellTest, TlsOptionsReachEveryConnectionAndPlaintextOverTheNetworkWarns) {
    for (const char* name : {"QUENDA_TLS", "QUENDA_TLS_ROOTS", "QUENDA_TLS_NAME", "QUENDA_INSECURE"})
        qunsetenv(name);
    const HostOptions tls = HostOptions::parse(
        args({"--server", "srv.example:50051", "--tls-roots", "/etc/quenda/ca.pem", "--tls-name", "quenda.srv"}));
    // --tls was not given: naming a roots file or a server name is enough to turn TLS on.
    EXPECT_TRUE(tls.tls);
    applyConnectionSecurity(tls);
    // Built only after the settings were applied: a connection made with no arguments picks them
    // up, which is how they reach connections created elsewhere.
    const SDCOMConnection connection;
    EXPECT_TRUE(connection.Tls().enabled);
    EXPECT_EQ(connection.Tls().rootCertificatesFile, QStringLiteral("/etc/quenda/ca.pem"));
    EXPECT_EQ(connection.Tls().targetNameOverride, QStringLiteral("quenda.srv"));
    EXPECT_FALSE(connection.Tls().allowPlaintextRemote);
    EXPECT_THROW(HostOptions::parse(args({"--tls", "--insecure"})), Exception);

    // The message service takes ownership, and this raw pointer is kept only to read the texts. It
    // must not be used once the previous service is put back.
    auto* scripted = new ScriptedMessageService;
    auto previous = MessageService::install(std::unique_ptr<MessageService>(scripted));
    warnIfPlaintext(tls);
    const HostOptions loopback = HostOptions::parse(args({"--server", "127.0.0.1:50051", "--insecure"}));
    applyConnectionSecurity(loopback);
    warnIfPlaintext(loopback);
    // Neither call warned: the first server uses TLS, and the second is plaintext but stays on the
    // loopback address.
    EXPECT_TRUE(scripted->texts().isEmpty());
    const HostOptions remote = HostOptions::parse(args({"--server", "10.1.2.3:50051", "--insecure"}));
    applyConnectionSecurity(remote);
    EXPECT_TRUE(SDCOMConnection().Tls().allowPlaintextRemote);
    EXPECT_FALSE(SDCOMConnection().Tls().enabled);
    warnIfPlaintext(remote);
    // Exactly one text, so it can only come from the third call, plaintext to another machine.
    ASSERT_EQ(scripted->texts().size(), 1);
    EXPECT_TRUE(scripted->lastText().contains(QStringLiteral("10.1.2.3:50051")));
    MessageService::install(std::move(previous));
    for (const char* name : {"QUENDA_TLS", "QUENDA_TLS_ROOTS", "QUENDA_TLS_NAME", "QUENDA_INSECURE"})
        qunsetenv(name);
}

TEST_F(HostShellTest, TheLoginDialogAsksForWhatIsMissingAndHandsOverThePassword) {
    ScopedMessageScript script;
    HostOptions options;
    options.user = QStringLiteral("ADMIN");
    options.pluginPath = QStringLiteral("/opt/quenda/libQPyvorin.so");
    LoginDialog dialog(options);
    dialog.findChild<QLineEdit*>(QStringLiteral("edtClave"))->setText(QStringLiteral("x1"));
    dialog.accept();  // no company yet
    // The dialog was never run, so its result starts as Rejected; a refused accept() leaves it
    // there and the dialog can be tried again.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(script->lastText(), QStringLiteral("Falta la empresa."));

    dialog.findChild<QLineEdit*>(QStringLiteral("edtEmpresa"))->setText(QStringLiteral("2"));
    dialog.findChild<QComboBox*>(QStringLiteral("cmbServidor"))
        ->setCurrentText(QStringLiteral("srv:5001"));
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const HostOptions entered = dialog.options();
    EXPECT_EQ(entered.company, QStringLiteral("2"));
    EXPECT_EQ(entered.serverParameter(), QStringLiteral("srv:5001"));
    // Taking the password also empties the edit, as the next line checks, so it can be fetched
    // only once.
    EXPECT_EQ(dialog.takePassword(), QStringLiteral("x1"));
    EXPECT_EQ(dialog.findChild<QLineEdit*>(QStringLiteral("edtClave"))->text(), QString());
}

TEST_F(HostShellTest, TheLoginDialogShowsNoFilePathAndNamesTheProgramOnce) {
    HostOptions given;
    given.pluginPath = QStringLiteral("/opt/quenda/libQPyvorin.so");
    LoginDialog withProcess(given);
    // isHidden() is used because the dialog is never shown: isVisible() would be false for each of
    // its children, whether hidden on purpose or not.
    EXPECT_TRUE(withProcess.findChild<QLineEdit*>(QStringLiteral("edtProceso"))->isHidden());
    EXPECT_FALSE(withProcess.windowTitle().contains(QStringLiteral("Quenda")));
    // The braces matter: with parentheses, HostOptions() would make this the declaration of a
    // function.
    LoginDialog withoutProcess{HostOptions{}};
    EXPECT_FALSE(withoutProcess.findChild<QLineEdit*>(QStringLiteral("edtProceso"))->isHidden());
}

TEST_F(HostShellTest, TheWindowHasSalirAndAnAboutBoxWithTheVersion) {
    ScopedMessageScript script;
    QCoreApplication::setApplicationVersion(QStringLiteral("9.8.7"));
    // Nothing is loaded into it, so the window also has to open and close without a plug-in. It is
    // declared first so that it outlives the window that receives it.
    PluginLibrary plugin;
    HostWindow window(plugin, QStringLiteral("Servidor: integrado"));
    window.show();
    auto* about = window.findChild<QAction*>(QStringLiteral("actAcercaDe"));
    ASSERT_NE(about, nullptr);
    about->trigger();
    EXPECT_TRUE(script->lastText().contains(QStringLiteral("9.8.7"))) << script->lastText().toStdString();
    auto* salir = window.findChild<QAction*>(QStringLiteral("actSalir"));
    ASSERT_NE(salir, nullptr);
    salir->trigger();
    EXPECT_FALSE(window.isVisible());
}

}  // namespace
}  // namespace quenda
