// A program's end with worker threads still about, for exit_test: it ends the way quenda-run and
// quenda-host end (the modules, then WorkerThreads::settleBeforeExit, then the embedded server
// and the application object).
//
//   process_exit_probe abandon   a run whose only thread never answers is ended by force; the
//                                thread is abandoned, logs out and ends on its own: exit 0
//   process_exit_probe linger    a let-go thread still runs when the wait's limit passes: the
//                                process ends at once with status 3, nothing freed
#include <QApplication>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "host/connection/embeddedserver.h"
#include "host/connection/sdcomconnection.h"
#include "host/package/hostapplication.h"
#include "host/package/hostglobals.h"
#include "host/package/workerthreads.h"
#include "process/tsvprocesoclient.h"
#include "process/tsvthread.h"
#include "server/processes/processcontext.h"
#include "server/processes/processregistry.h"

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
        gStProtocolo = QStringLiteral("DCOM");
        gStAliasCnx = QStringLiteral("DBQuenda");
        gStNombProg = QStringLiteral("QPyvorin");
        gStCodiUsua = kUser;
        gStPassUsua = kPassword;
        gStCodiEmpr = QStringLiteral("1");
        gInSessionID = base.SessionID();
        TsvProcesoClient client(nullptr, &base);
        client.SetIntervaloDespacho(0);
        client.SetIntervaloControl(50);
        client.SetIntervaloSondeo(50);
        client.SetPausaSondeo(0);
        // No records: the empty bar counts as full at every check.
        client.SetIntervaloControlHilos(2);
        client.Procesar(QStringLiteral("SinRespuesta"));
        std::printf("fin forzado: %d\n", int(client.ForzoFinHilo()));
        std::printf("vivos tras la corrida: %d\n", TsvThread::HilosVivos());
    }
    WorkerThreads::settleBeforeExit(WorkerThreads::kExitLimitMs, 3);
    std::printf("vivos al salir: %d\n", TsvThread::HilosVivos());
    std::fflush(stdout);
    return 0;
}

int demorar() {
    WorkerThreads::threadStarted();
    WorkerThreads::adopt(std::thread([] {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        qInfo("a thread that should never have outlived its program");
        WorkerThreads::threadEnded();
    }));
    std::printf("esperando\n");
    WorkerThreads::settleBeforeExit(200, 3);
    std::printf("no debió volver\n");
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
    if (mode == u"linger")
        return demorar();
    std::fprintf(stderr, "usage: process_exit_probe abandon|linger\n");
    return 2;
}
