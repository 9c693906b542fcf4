// quenda-host: logs in (dialog, or a scripted start), loads a process plug-in, embeds its form and
// unloads it on exit.
#include <QDate>
#include <QTimer>

#include <cstdio>
#include <string_view>
#include <memory>

#include "host/connection/embeddedserver.h"
#include "host/package/consolemessageservice.h"
#include "host/package/errordisplay.h"
#include "host/package/guardedapplication.h"
#include "host/package/hostapplication.h"
#include "host/package/messageservice.h"
#include "host/package/workerthreads.h"
#include "hostoptions.h"
#include "hostwindow.h"
#include "logindialog.h"
#include "platform/core/errors.h"
#include "pluginlibrary.h"

using namespace quenda;

namespace {

void printError(const QString& text) {
    std::fprintf(stderr, "quenda-host: %s\n", text.toLocal8Bit().constData());
}

void checkScriptedStart(const HostOptions& options) {
    if (options.user.isEmpty())
        throw Exception(QStringLiteral("--no-dialog necesita --user."));
    if (options.company.isEmpty())
        throw Exception(QStringLiteral("--no-dialog necesita --company."));
    if (options.pluginPath.isEmpty())
        throw Exception(QStringLiteral("--no-dialog necesita --process o QUENDA_PROCESS."));
}

// --help and --version need no display: they are answered before the widget application starts.
bool asksForHelpOrVersion(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        if (arg == "--help" || arg == "-h" || arg == "--help-all" || arg == "--version" || arg == "-v") return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (asksForHelpOrVersion(argc, argv)) {
        QCoreApplication core(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("quenda-host"));
        QCoreApplication::setApplicationVersion(QStringLiteral(QUENDA_VERSION));
        HostOptions::parse(QCoreApplication::arguments());  // prints and ends the program
        return 0;
    }
    GuardedApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quenda-host"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Quenda"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUENDA_VERSION));

    // Declared before the application object: the modules it frees run code of the plug-in and
    // talk to the embedded server, so both must stay until the modules are gone.
    PluginLibrary plugin;
    std::unique_ptr<EmbeddedServer> embeddedServer;
    HostApplication hostApplication;

    HostOptions options;
    try {
        options = HostOptions::parse(QCoreApplication::arguments());
    } catch (const std::exception& error) {
        printError(errorMessage(error));
        return 2;
    }

    // A timed run has nobody at the screen: messages go to standard error with their default
    // answers, so that no box waits for a click.
    if (options.quitAfterMs >= 0)
        MessageService::install(std::make_unique<ConsoleMessageService>());
    applyConnectionSecurity(options);

    QString password;
    if (options.noDialog) {
        try {
            checkScriptedStart(options);
        } catch (const std::exception& error) {
            printError(errorMessage(error));
            return 2;
        }
        const std::optional<QString> scripted = scriptedPassword(options);
        if (!scripted) {
            printError(QStringLiteral("Falta la contraseña: QUENDA_PASSWORD o --password-stdin."));
            return 2;
        }
        password = *scripted;
    }

    // A refused login (a mistyped password) or a process that did not load brings the dialog back,
    // filled in as it was; a scripted start ends instead.
    std::unique_ptr<HostWindow> window;
    for (;;) {
        if (!options.noDialog) {
            LoginDialog dialog(options);
            if (dialog.exec() != QDialog::Accepted)
                return 1;
            options = dialog.options();
            password = dialog.takePassword();
        }

        LoadArguments arguments;
        arguments.protocol = options.protocol;
        arguments.alias = options.alias;
        arguments.server = options.serverParameter();
        arguments.user = options.user;
        arguments.password = password;
        arguments.company = options.company;
        arguments.hostParameters = options.hostParameters;
        arguments.versionAndDate =
            QCoreApplication::applicationVersion() + u';' + QDate::currentDate().toString(Qt::ISODate);
        password.clear();  // one copy left, wiped after the load

        warnIfPlaintext(options);

        if (options.embedded() && !embeddedServer) {
            // The server inside this process, on its SQLite file; the first start creates the demo
            // data with the user who logs in as its user.
            EmbeddedServerOptions serverOptions;
            serverOptions.databaseFile = options.databaseFile;
            serverOptions.demoUser = arguments.user;
            serverOptions.demoPassword = arguments.password;
            if (!runHandler([&] { embeddedServer = std::make_unique<EmbeddedServer>(serverOptions); }))
                return 1;
        }

        const QString sessionText =
            QStringLiteral("Servidor: %1   Usuario: %2   Empresa: %3")
                .arg(options.embedded() ? QStringLiteral("integrado") : options.serverParameter(),
                     options.user, options.company);
        window = std::make_unique<HostWindow>(plugin, sessionText);
        window->resize(options.windowSize);
        window->show();

        const bool loaded = runHandler([&] {
            plugin.open(options.pluginPath);
            window->embed(plugin.load(arguments));
        });
        arguments.password.fill(u'\0');  // the last copy: overwritten in place
        arguments.password.clear();
        if (loaded)
            break;
        runHandler([&] { plugin.unload(); });
        window.reset();
        if (options.noDialog)
            return 1;
    }

    if (options.scriptedResize)
        QTimer::singleShot(200, window.get(), [&] { window->resize(*options.scriptedResize); });
    int exitCode = 0;
    if (options.quitAfterMs >= 0) {
        QTimer::singleShot(options.quitAfterMs, window.get(), [&] {
            if (!options.screenshotPath.isEmpty() &&
                !runHandler([&] { window->saveScreenshot(options.screenshotPath); }))
                exitCode = 1;
            window->close();
        });
    } else if (!options.screenshotPath.isEmpty()) {
        QTimer::singleShot(1000, window.get(), [&] { window->saveScreenshot(options.screenshotPath); });
    }
    const int loopCode = QApplication::exec();
    const int code = loopCode != 0 ? loopCode : exitCode;
    // The plug-in's modules go first (closing the window unloads it; a quit from elsewhere has
    // not), then the worker threads a forced end let go: they still run the plug-in's code and
    // may be logging out through the embedded server, so they must end before the library, the
    // server and the application object are freed.
    runHandler([&] { plugin.unload(); });
    hostApplication.releaseAll();
    WorkerThreads::settleBeforeExit(WorkerThreads::kExitLimitMs, code);
    return code;
}
