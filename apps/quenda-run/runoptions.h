#pragma once
// RunOptions: what quenda-run is started with. Two commands: a run (the default, also "run") of
// the accounting interface for one process date, accounting code and process identification,
// and "history", the run log. The server is the embedded one on a SQLite file (demo data on
// first use) or an address host:port. The password never comes from the command line: it is
// QUENDA_PASSWORD, else the first line of standard input.
// Plain value; parse() runs once at start-up.

#include <QDate>
#include <QString>
#include <QStringList>

#include <optional>

namespace quenda::batch {

struct RunOptions {
    enum class Command { Run, History };
    Command command = Command::Run;

    QString server = QStringLiteral("embedded");
    QString databaseFile;  // the embedded server's SQLite file; empty: under the local data folder
    QString user;
    int company = 1;

    std::optional<QDate> processDate;  // empty: the saved choice, else the month's last day
    std::optional<int> accountingCode;  // empty: the saved choice
    std::optional<int> processId;
    QString lotName;    // empty: proposed as the form does
    QString lotRemark;  // empty: proposed as the form does
    int threads = 1;
    bool dryRun = false;
    QString errorsPdf;
    QString errorsXlsx;
    bool json = false;
    int historyCount = 20;
    // TLS towards a shared server, as quenda-host takes it: on with --tls, --tls-roots or
    // --tls-name; --insecure allows plaintext to another machine.
    bool tls = false;
    QString tlsRootsFile;
    QString tlsName;
    bool insecure = false;

    // The server parameter for the load: empty for the embedded server.
    QString serverParameter() const;
    bool embedded() const { return serverParameter().isEmpty(); }

    // Reads the command line (arguments[0] is the program). Throws BadInput with the message;
    // --help and --version print and end the program with status 0.
    static RunOptions parse(const QStringList& arguments);
};

// Puts the TLS options into the process's environment, which every connection of the process
// (the worker threads' too) takes its settings from; without them the environment stays as it is.
void applyConnectionSecurity(const RunOptions& options);

// The password: QUENDA_PASSWORD, else the first line of standard input; nullopt when neither
// gives one.
std::optional<QString> readPassword();

}  // namespace quenda::batch
