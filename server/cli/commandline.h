#pragma once
// The command line of quenda-appserver: sub-commands serve, init and user, with --help for each.
// run() returns the process exit code; texts go to the given streams. Main thread only.

#include <QStringList>
#include <QTextStream>

namespace quenda::server {

int runCommandLine(const QStringList& arguments, QTextStream& in, QTextStream& out, QTextStream& err);

}  // namespace quenda::server
