// quenda-run: the accounting interface without a window, for scheduled runs. It drives the
// plug-in's own modules (offscreen) against the embedded server or a server at an address, and
// ends with the outcome and an exit status (exitstatus.h).
#include <QApplication>
#include <QJsonDocument>

#include <cstdio>
#include <memory>

#include "batchmessageservice.h"
#include "batchrun.h"
#include "exitstatus.h"
#include "host/connection/embeddedserver.h"
#include "host/package/errordisplay.h"
#include "host/package/hostapplication.h"
#include "host/package/workerthreads.h"
#include "interruptwatcher.h"
#include "runoptions.h"

using namespace quenda;
using namespace quenda::batch;

namespace {

void printError(const QString& text) {
    std::fprintf(stderr, "quenda-run: %s\n", text.toLocal8Bit().constData());
}

void printOut(const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
}

void printJson(const QJsonObject& object) {
    printOut(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented)));
}

int fail(const RunOptions& options, int status, const QString& text) {
    printError(text);
    if (options.json) {
        static const char* const names[] = {"success", "finished_with_errors", "cancelled", "bad_input",
                                            "unreachable"};
        printJson(QJsonObject{{QStringLiteral("exitStatus"), status},
                              {QStringLiteral("status"), QString::fromLatin1(names[status])},
                              {QStringLiteral("message"), text}});
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    // The plug-in's form is a widget; nobody looks at it here.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quenda-run"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Quenda"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUENDA_VERSION));

    RunOptions options;
    try {
        options = RunOptions::parse(QCoreApplication::arguments());
    } catch (const std::exception& error) {
        // --json may not have been read yet: look for it by hand.
        options.json = QCoreApplication::arguments().contains(QStringLiteral("--json"));
        return fail(options, kBadInput, errorMessage(error));
    }
    applyConnectionSecurity(options);
    InterruptWatcher interrupts;

    std::optional<QString> password = readPassword();
    if (!password)
        return fail(options, kBadInput,
                    QStringLiteral("Falta la contraseña: QUENDA_PASSWORD o la primera línea de la entrada estándar."));

    auto messages = std::make_unique<BatchMessageService>();
    BatchMessageService& messageLog = *messages;
    MessageService::install(std::move(messages));

    // Declared before the host application object: the modules it frees talk to the server.
    std::unique_ptr<EmbeddedServer> embeddedServer;
    HostApplication hostApplication;
    if (options.embedded()) {
        EmbeddedServerOptions serverOptions;
        serverOptions.databaseFile = options.databaseFile;
        serverOptions.demoUser = options.user;
        serverOptions.demoPassword = *password;
        try {
            embeddedServer = std::make_unique<EmbeddedServer>(serverOptions);
        } catch (const std::exception& error) {
            return fail(options, kBadInput, errorMessage(error));
        }
    }

    std::unique_ptr<BatchRun> session;
    try {
        session = std::make_unique<BatchRun>(options, *password, messageLog);
    } catch (const LoginFailed& error) {
        return fail(options, kUnreachable, error.message());
    } catch (const std::exception& error) {
        return fail(options, kUnreachable, errorMessage(error));
    }
    password->fill(u'\0');
    password.reset();

    int status = kSuccess;
    try {
        if (options.command == RunOptions::Command::History) {
            if (options.json)
                printJson(QJsonObject{{QStringLiteral("runs"), session->historyJson()}});
            else
                printOut(session->historyText());
        } else {
            const RunOutcome outcome = session->run(interrupts);
            status = outcome.exitStatus();
            if (options.json)
                printJson(outcome.json());
            else
                printOut(outcome.text());
        }
    } catch (const BadInput& error) {
        status = fail(options, kBadInput, error.message());
    } catch (const std::exception& error) {
        status = fail(options, kFinishedWithErrors, errorMessage(error));
    }
    session.reset();
    // A thread ended by force may still be logging out through the embedded server or the
    // connection code: it must be gone before they are freed.
    WorkerThreads::settleBeforeExit(WorkerThreads::kExitLimitMs, status);
    return status;
}
