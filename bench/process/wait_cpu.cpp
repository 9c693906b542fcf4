// The clients' CPU while they wait on a long server call: a run whose posting waits --seconds
// (30) on the server before it posts, through the plug-in's form in this process (the modules the
// host's load creates, its Accept) and through the quenda-run program, each against a test server
// of its own in a child process. While the server waits, the CPU time of the client's process
// (every thread of it) is read at the start and at the end of the wait and set against the wall
// time between; the voluntary and forced context switches of its threads over the same span give
// its wake-ups per second. The progress display must go on meanwhile: the form's elapsed-time and
// item labels are read at the end of the wait.
//
//   quenda_wait_cpu [--rounds N] [--seconds S | --quick] [--run-exe PATH] [--out FILE]
//   quenda_wait_cpu --serve S   (a child: the server; "puerto N" when it listens, "espera" and
//                                "fin" around each wait; it ends when its standard input closes)
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <thread>

#include "batchmessageservice.h"
#include "batchrun.h"
#include "host/package/hostapplication.h"
#include "interruptwatcher.h"
#include "ratiorun.h"
#include "screen/pyvorinmodulos.h"
#include "screen/tfrmpyvorin.h"
#include "testserver.h"

using namespace quenda;

namespace {

constexpr int kEmployees = 10;

// ---- The server child

int serve(int seconds) {
    server::PostingHooks hooks;
    hooks.afterChecking = [seconds](server::ProcessContext&) {
        std::fputs("espera\n", stdout);
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        std::fputs("fin\n", stdout);
        std::fflush(stdout);
    };
    testing::TestServer server(testing::Backend::Sqlite, kEmployees, hooks);
    std::printf("puerto %d\n", server.port());
    std::fflush(stdout);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&input] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
        }
    });
    return QCoreApplication::exec();
}

// ---- What a client process has used

struct Usage {
    double cpuSeconds = 0;
    std::map<QString, qint64> switches;  // of its live threads, by name
    double wallSeconds = 0;
    qint64 totalSwitches() const {
        qint64 total = 0;
        for (const auto& [name, count] : switches) total += count;
        return total;
    }
};

// Context switches of each live thread of a process, by thread name.
std::map<QString, qint64> switchesByThread(const QString& taskFolder) {
    std::map<QString, qint64> byName;
    const QStringList tasks = QDir(taskFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& task : tasks) {
        QFile status(taskFolder + u'/' + task + QStringLiteral("/status"));
        if (!status.open(QIODevice::ReadOnly)) continue;
        QString name;
        qint64 switches = 0;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("Name:")) name = QString::fromUtf8(line.mid(5).trimmed());
            if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
                switches += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
        }
        byName[name] += switches;
    }
    return byName;
}

// This process: getrusage covers every thread.
Usage selfUsage(const QElapsedTimer& clock) {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return {seconds(r.ru_utime) + seconds(r.ru_stime), switchesByThread(QStringLiteral("/proc/self/task")),
            double(clock.nsecsElapsed()) / 1e9};
}

// Another process: utime and stime of /proc/PID/stat, every thread, in clock ticks.
Usage childUsage(qint64 pid, const QElapsedTimer& clock) {
    Usage u;
    u.wallSeconds = double(clock.nsecsElapsed()) / 1e9;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return u;
    const QByteArray text = stat.readAll();
    // The fields after the command name, which is in parentheses and may hold blanks.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() > 12)
        u.cpuSeconds = double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
    u.switches = switchesByThread(QStringLiteral("/proc/%1/task").arg(pid));
    return u;
}

// The span of one server wait, as the client used it.
struct Span {
    Usage start, end;
    bool complete = false;
    double cpu() const { return end.cpuSeconds - start.cpuSeconds; }
    double wall() const { return end.wallSeconds - start.wallSeconds; }
    double wakeupsPerSecond() const {
        return wall() > 0 ? double(end.totalSwitches() - start.totalSwitches()) / wall() : 0;
    }
    // "name: n/s" for the threads that woke up during the span, the busiest first.
    QString wakeupsByThread() const {
        std::vector<std::pair<double, QString>> rates;
        for (const auto& [name, count] : end.switches) {
            const auto before = start.switches.find(name);
            const double rate = double(count - (before == start.switches.end() ? 0 : before->second)) / wall();
            if (rate >= 0.05) rates.emplace_back(rate, name);
        }
        std::sort(rates.rbegin(), rates.rend());
        QStringList parts;
        for (const auto& [rate, name] : rates) parts << QStringLiteral("%1 %2/s").arg(name).arg(rate, 0, 'f', 1);
        return parts.join(QStringLiteral(", "));
    }
};

// A server child; `sample` is called when its wait begins and when it ends.
class ServerChild {
public:
    ServerChild(int seconds, std::function<Usage()> sample, Span& span) : sample_(std::move(sample)), span_(span) {
        process_.setProgram(QCoreApplication::applicationFilePath());
        process_.setArguments({QStringLiteral("--serve"), QString::number(seconds)});
        process_.setStandardErrorFile(QProcess::nullDevice());
        process_.start();
        if (!process_.waitForStarted()) qFatal("wait_cpu: the server did not start");
        while (port_ == 0 && process_.waitForReadyRead(60000)) readLines();
        if (port_ == 0) qFatal("wait_cpu: the server did not listen");
        QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] { readLines(); });
    }
    ~ServerChild() {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(20000)) process_.kill();
    }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }
    void setSample(std::function<Usage()> sample) { sample_ = std::move(sample); }

private:
    void readLines() {
        while (process_.canReadLine()) {
            const QByteArray line = process_.readLine().trimmed();
            if (line.startsWith("puerto ")) {
                port_ = line.mid(7).toInt();
            } else if (line == "espera") {
                span_.start = sample_();
            } else if (line == "fin") {
                span_.end = sample_();
                span_.complete = true;
            }
        }
    }

    QProcess process_;
    std::function<Usage()> sample_;
    Span& span_;
    int port_ = 0;
};

struct FormReading {
    QString elapsed, items;
};

// One run through the form in this process: the modules, the choice and Accept, as quenda-run
// drives them. The labels are read when the server's wait ends.
FormReading runThroughTheForm(const QString& address, ServerChild& server, const QElapsedTimer& clock) {
    FormReading reading;
    auto service = std::make_unique<batch::BatchMessageService>();
    batch::BatchMessageService& messages = *service;
    std::unique_ptr<MessageService> previous = MessageService::install(std::move(service));
    {
        HostApplication host;
        batch::RunOptions options;
        options.server = address;
        options.user = QString::fromLatin1(testing::kAna.code);
        options.company = 1;
        options.processDate = QDate(2025, 4, 30);
        options.accountingCode = 1;
        options.processId = 1;
        options.threads = 1;
        batch::BatchRun session(options, QString::fromLatin1(testing::kAna.password), messages);
        server.setSample([&] {
            const Usage u = selfUsage(clock);
            if (FrmPyvorin) reading = {FrmPyvorin->LblEllapsed->text(), FrmPyvorin->LblItemActual->text()};
            return u;
        });
        batch::InterruptWatcher interrupts;
        const batch::RunOutcome outcome = session.run(interrupts);
        if (!outcome.ran || outcome.posted == 0)
            std::fprintf(stderr, "wait_cpu: the form's run posted nothing: %s\n", qPrintable(outcome.message));
    }
    MessageService::install(std::move(previous));
    return reading;
}

// One run of the quenda-run program; returns when it has ended.
void runTheProgram(const QString& exe, const QString& address, QProcess& program, const QTemporaryDir& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUENDA_PASSWORD"), QString::fromLatin1(testing::kAna.password));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.setStandardOutputFile(home.filePath(QStringLiteral("run.out")));
    program.setStandardErrorFile(home.filePath(QStringLiteral("run.err")));
    program.start(exe, {QStringLiteral("--server"), address, QStringLiteral("--user"), QString::fromLatin1(testing::kAna.code),
                        QStringLiteral("--company"), QStringLiteral("1"), QStringLiteral("--date"), QStringLiteral("2025-04-30"),
                        QStringLiteral("--accounting-code"), QStringLiteral("1"), QStringLiteral("--process-id"),
                        QStringLiteral("1"), QStringLiteral("--threads"), QStringLiteral("1")});
    if (!program.waitForStarted()) qFatal("wait_cpu: quenda-run did not start");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && qstrcmp(argv[1], "--serve") == 0) {
        QCoreApplication app(argc, argv);
        return serve(QByteArray(argv[2]).toInt());
    }
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    bench::addRatioOptions(parser);
    parser.addOption({QStringLiteral("seconds"), QStringLiteral("How long the server call waits."), QStringLiteral("s"),
                      QStringLiteral("30")});
    parser.addOption({QStringLiteral("quick"), QStringLiteral("A 5 s wait, for trying.")});
    parser.addOption({QStringLiteral("run-exe"), QStringLiteral("The quenda-run program."), QStringLiteral("path"),
                      QStringLiteral(QUENDA_RUN_EXE)});
    parser.process(app);
    const int rounds = bench::rounds(parser);
    const int seconds = parser.isSet(QStringLiteral("quick")) ? 5 : parser.value(QStringLiteral("seconds")).toInt();
    const QString exe = parser.value(QStringLiteral("run-exe"));

    QElapsedTimer clock;
    clock.start();
    QJsonArray formCpu, formWall, runCpu, runWall, formWakeups, runWakeups;
    QString lastElapsed, lastItems;
    bool complete = true;
    for (int round = 0; round < rounds; ++round) {
        // Both clients at once, each on a server of its own.
        Span formSpan, runSpan;
        QProcess program;
        ServerChild formServer(seconds, [&] { return selfUsage(clock); }, formSpan);
        ServerChild runServer(seconds, [&] { return childUsage(program.processId(), clock); }, runSpan);
        QTemporaryDir home;
        runTheProgram(exe, runServer.address(), program, home);
        const FormReading reading = runThroughTheForm(formServer.address(), formServer, clock);
        if (program.state() != QProcess::NotRunning) {
            QEventLoop until;
            QObject::connect(&program, &QProcess::finished, &until, &QEventLoop::quit);
            until.exec();
        }
        if (program.exitCode() != 0)
            std::fprintf(stderr, "wait_cpu: quenda-run ended with %d\n", program.exitCode());
        complete = complete && formSpan.complete && runSpan.complete;
        formCpu.append(formSpan.cpu());
        formWall.append(formSpan.wall());
        runCpu.append(runSpan.cpu());
        runWall.append(runSpan.wall());
        formWakeups.append(formSpan.wakeupsPerSecond());
        runWakeups.append(runSpan.wakeupsPerSecond());
        lastElapsed = reading.elapsed;
        lastItems = reading.items;
        std::fprintf(stderr,
                     "wait round %d: form %.3f s CPU in %.1f s (%.2f %%, %.1f wake-ups/s; shows \"%s\", \"%s\"), "
                     "quenda-run %.3f s CPU in %.1f s (%.2f %%, %.1f wake-ups/s)\n",
                     round + 1, formSpan.cpu(), formSpan.wall(), 100 * formSpan.cpu() / formSpan.wall(),
                     formSpan.wakeupsPerSecond(), qPrintable(reading.elapsed), qPrintable(reading.items), runSpan.cpu(),
                     runSpan.wall(), 100 * runSpan.cpu() / runSpan.wall(), runSpan.wakeupsPerSecond());
        std::fprintf(stderr, "  form's threads: %s\n  quenda-run's threads: %s\n", qPrintable(formSpan.wakeupsByThread()),
                     qPrintable(runSpan.wakeupsByThread()));
    }
    const QJsonObject common{{QStringLiteral("check"), complete}, {QStringLiteral("seconds"), seconds}};
    QJsonObject form = common, run = common;
    form.insert(QStringLiteral("wakeups_per_second"), formWakeups);
    form.insert(QStringLiteral("elapsed_label"), lastElapsed);
    form.insert(QStringLiteral("items_label"), lastItems);
    run.insert(QStringLiteral("wakeups_per_second"), runWakeups);
    bench::writeFigures(parser, {bench::ratioFigure(QStringLiteral("wait_cpu"), QStringLiteral("s"), formCpu, formWall, form),
                                 bench::ratioFigure(QStringLiteral("wait_cpu_run"), QStringLiteral("s"), runCpu, runWall, run)});
    return complete ? 0 : 1;
}
