// A program's end with worker threads still about, for exit_test: it ends the way quenda-run and
// quenda-host end (the modules, then WorkerThreads::settleBeforeExit, then the embedded server
// and the application object).
//
//   process_exit_probe abandon   a run whose only thread never answers is ended by force; the
//                                thread is abandoned, logs out and ends on its own: exit 0
//   process_exit_probe logout LIMIT_MS
//                                the same against a server in a child process that stops
//                                answering before the forced end (as one under heavy load): the
//                                abandoned thread's log-out then waits out its time limit after
//                                the run has ended; the program waits for it at most LIMIT_MS,
//                                past which it ends at once with status 3, nothing freed
//   process_exit_probe serve     (the child: a test server; "puerto N", ends when its input closes)
#include <QApplication>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>

#include "host/connection/embeddedserver.h"
#include "host/connection/sdcomconnection.h"
#include "host/package/hostapplication.h"
#include "host/package/consolemessageservice.h"
#include "host/package/hostglobals.h"
#include "host/package/messageservice.h"
#include "host/package/workerthreads.h"
#include "process/tsvprocesoclient.h"
#include "process/tsvthread.h"
#include "server/processes/processcontext.h"
#include "server/processes/processregistry.h"
#include "testserver.h"

using namespace quenda;

namespace {

const QString kUser = QStringLiteral("ADMIN");
const QString kPassword = QStringLiteral("prueba-7Hq2");

// Never answers before its call is cancelled, and takes a while to see it: the abandoned thread
// has long returned by then and logs out while the function still runs.
server::ProcessResult sinRespuesta(server::ProcessContext& c) {
    while (!c.cancelRequested()) QThread::msleep(10);
    QThread::msleep(300);
    return {};
}

void globales(const SDCOMConnection& base, const QString& usuario, const QString& clave) {
    gStProtocolo = QStringLiteral("DCOM");
    gStAliasCnx = QStringLiteral("DBQuenda");
    gStNombProg = QStringLiteral("QPyvorin");
    gStCodiUsua = usuario;
    gStPassUsua = clave;
    gStCodiEmpr = QStringLiteral("1");
    gInSessionID = base.SessionID();
}

// A run of `funcion` without records, ended by force once the empty bar, which counts as full,
// has been seen `controles` times, one check every `controlMs`.
void correrHastaElFinForzado(SDCOMConnection& base, const QString& funcion, int controlMs,
                             const std::function<void()>& alEmpezar = {}) {
    TsvProcesoClient client(nullptr, &base);
    client.SetIntervaloDespacho(0);
    client.SetIntervaloControl(controlMs);
    client.SetIntervaloSondeo(50);
    client.SetPausaSondeo(0);
    client.SetIntervaloControlHilos(2);
    if (alEmpezar)
        client.OnBeforeProceso = [&](QObject*) { alEmpezar(); };
    try {
        client.Procesar(funcion);
    } catch (const std::exception& error) {
        std::printf("la corrida terminó con error\n");
    }
    std::printf("fin forzado: %d\n", int(client.ForzoFinHilo()));
    std::printf("vivos tras la corrida: %d\n", TsvThread::HilosVivos());
    std::fflush(stdout);
}

int abandonar(const QTemporaryDir& dir) {
    EmbeddedServerOptions options;
    options.databaseFile = dir.filePath(QStringLiteral("quenda.db"));
    options.demoUser = kUser;
    options.demoPassword = kPassword;
    options.registerProcesses = [](server::ProcessRegistry& registry) {
        registry.add(QString(), QStringLiteral("SinRespuesta"), sinRespuesta);
    };
    // As in quenda-run: the server outlives the application object's modules.
    auto embedded = std::make_unique<EmbeddedServer>(options);
    HostApplication host;
    {
        SDCOMConnection base;
        base.SetStandardServerName(QStringLiteral("Quenda.AppServer"));
        base.Open();
        QString error;
        if (base.Login(kUser, kPassword, 1, QStringLiteral("QPyvorin"), &error) != 0) {
            std::fprintf(stderr, "login: %s\n", qPrintable(error));
            return 1;
        }
        globales(base, kUser, kPassword);
        correrHastaElFinForzado(base, QStringLiteral("SinRespuesta"), 50);
    }
    WorkerThreads::settleBeforeExit(WorkerThreads::kExitLimitMs, 3);
    std::printf("vivos al salir: %d\n", TsvThread::HilosVivos());
    std::fflush(stdout);
    return 0;
}

int servir() {
    testing::TestServer server(testing::Backend::Sqlite);
    std::printf("puerto %d\n", server.port());
    std::fflush(stdout);
    QSocketNotifier entrada(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&entrada, &QSocketNotifier::activated, [&entrada] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            entrada.setEnabled(false);
            QCoreApplication::quit();
        }
    });
    return QCoreApplication::exec();
}

int cerrarSesionSinRespuesta(int limiteMs) {
    MessageService::install(std::make_unique<ConsoleMessageService>());
    QProcess servidor;
    servidor.setStandardErrorFile(QProcess::nullDevice());
    servidor.start(QCoreApplication::applicationFilePath(), {QStringLiteral("serve")});
    int puerto = 0;
    while (puerto == 0 && servidor.waitForReadyRead(60000)) {
        const QByteArray linea = servidor.readLine().trimmed();
        if (linea.startsWith("puerto ")) puerto = linea.mid(7).toInt();
    }
    if (puerto == 0)
        return 1;
    const qint64 pid = servidor.processId();
    // Whatever happens to this program, the server goes on after a while and then sees its input
    // close.
    QProcess reanudar;
    reanudar.setProgram(QStringLiteral("/bin/sh"));
    reanudar.setArguments({QStringLiteral("-c"), QStringLiteral("sleep 6; kill -CONT %1").arg(pid)});
    reanudar.setStandardOutputFile(QProcess::nullDevice());
    reanudar.setStandardErrorFile(QProcess::nullDevice());
    reanudar.startDetached();
    HostApplication host;
    // The host's connection: it outlives the modules and the wait.
    SDCOMConnection base;
    base.SetComputerName(QStringLiteral("127.0.0.1:%1").arg(puerto));
    base.SetStandardServerName(QString::fromLatin1(testing::kModuleName));
    base.SetStandardServerGUID(QString::fromLatin1(testing::kModuleGuid));
    base.Open();
    const QString usuario = QString::fromLatin1(testing::kAna.code);
    const QString clave = QString::fromLatin1(testing::kAna.password);
    QString error;
    if (base.Login(usuario, clave, 1, QStringLiteral("QPyvorin"), &error) != 0) {
        std::fprintf(stderr, "login: %s\n", qPrintable(error));
        return 1;
    }
    globales(base, usuario, clave);
    // The thread is in its call by then; from here on the client's own calls give up soon, and
    // the thread's log-out after the forced end waits out its whole time limit.
    correrHastaElFinForzado(base, QStringLiteral("Lento"), 1000, [&] {
        QTimer::singleShot(1200, [&] {
            ::kill(pid_t(pid), SIGSTOP);
            base.SetCallTimeout(300);
        });
    });
    WorkerThreads::settleBeforeExit(limiteMs, 3);
    std::printf("vivos al salir: %d\n", TsvThread::HilosVivos());
    std::fflush(stdout);
    ::kill(pid_t(pid), SIGCONT);
    base.SetCallTimeout(0);
    base.Close();
    servidor.closeWriteChannel();
    if (!servidor.waitForFinished(20000))
        servidor.kill();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode == u"abandon") {
        QTemporaryDir dir;
        return abandonar(dir);
    }
    if (mode == u"logout" && argc > 2)
        return cerrarSesionSinRespuesta(QByteArray(argv[2]).toInt());
    if (mode == u"serve")
        return servir();
    std::fprintf(stderr, "usage: process_exit_probe abandon | logout LIMIT_MS | serve\n");
    return 2;
}
