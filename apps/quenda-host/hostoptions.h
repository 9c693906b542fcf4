#pragma once
// HostOptions: what quenda-host is started with: the server (an address, or "embedded"), the
// user, the company, the plug-in to load, the host parameter string, and the settings of scripted
// runs (no dialog, a window size, a resize, a screenshot, a time to quit), and how to reach a
// shared server (TLS roots and certificate name, or an explicit plaintext). The password never comes
// from the command line: the login dialog asks for it, or a script gives it in the environment
// variable QUENDA_PASSWORD or on the first line of standard input (--password-stdin).
// Plain value; parse() runs once on the user-interface thread.

#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

namespace quenda {

struct HostOptions {
    QString server = QStringLiteral("embedded");
    QString protocol = QStringLiteral("DCOM");
    QString alias = QStringLiteral("DBQuenda");
    QString user;
    QString company;
    QString pluginPath;
    QString hostParameters;
    QString databaseFile;  // the embedded server's SQLite file; empty: under the local data folder
    bool noDialog = false;
    bool passwordFromStdin = false;
    QSize windowSize{1024, 720};
    std::optional<QSize> scriptedResize;
    QString screenshotPath;
    int quitAfterMs = -1;  // < 0: run until the user closes the window
    // TLS towards a shared server: on with --tls, --tls-roots or --tls-name; unset options leave
    // what the environment (QUENDA_TLS_ROOTS, QUENDA_TLS_NAME, QUENDA_INSECURE) says.
    bool tls = false;
    QString tlsRootsFile;
    QString tlsName;
    bool insecure = false;  // plaintext to a server that is not on this machine, with a warning

    // The server parameter for the load: empty for the embedded server.
    QString serverParameter() const;
    bool embedded() const { return serverParameter().isEmpty(); }

    // Reads the command line (arguments()[0] is the program). Throws Exception with the usage
    // error; --help and --version end the program as QCommandLineParser does.
    static HostOptions parse(const QStringList& arguments);
};

// Puts the TLS options into the process's environment, which every connection of the process
// (the plug-in's worker threads included) takes its TLS settings from; without TLS options and
// without --insecure the environment stays as it is.
void applyConnectionSecurity(const HostOptions& options);
// A warning through the message service when the server is reached in plaintext over the network.
void warnIfPlaintext(const HostOptions& options);

// The password of a scripted start: the first line of standard input when asked, else
// QUENDA_PASSWORD; nullopt when neither gives one.
std::optional<QString> scriptedPassword(const HostOptions& options);

}  // namespace quenda
