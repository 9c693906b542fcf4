#pragma once
// HostOptions: what quenda-host is started with: the server (an address, or "embedded"), the
// user, the company, the plug-in to load, the host parameter string, and the settings of scripted
// runs (no dialog, a window size, a resize, a screenshot, a time to quit). The password never comes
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

    // The server parameter for the load: empty for the embedded server.
    QString serverParameter() const;
    bool embedded() const { return serverParameter().isEmpty(); }

    // Reads the command line (arguments()[0] is the program). Throws Exception with the usage
    // error; --help and --version end the program as QCommandLineParser does.
    static HostOptions parse(const QStringList& arguments);
};

// The password of a scripted start: the first line of standard input when asked, else
// QUENDA_PASSWORD; nullopt when neither gives one.
std::optional<QString> scriptedPassword(const HostOptions& options);

}  // namespace quenda
