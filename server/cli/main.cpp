/*
 * Sets up the Qt application with its name and version, hands the arguments and standard streams
 * to runCommandLine(), and exits with its result.
 */
#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

#include "server/cli/commandline.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quenda-appserver"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUENDA_VERSION));
    QTextStream in(stdin), out(stdout), err(stderr);
    return quenda::server::runCommandLine(QCoreApplication::arguments(), in, out, err);
}
