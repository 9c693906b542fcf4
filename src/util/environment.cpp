#include "util/environment.h"

#include <QByteArray>
#include <QFile>

namespace quenda {

namespace {

bool debuggerAttached() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    // /proc files report a size of 0, so read line by line instead of relying on size().
    while (!status.atEnd()) {
        const QByteArray line = status.readLine();
        if (line.startsWith("TracerPid:"))
            return line.mid(int(sizeof("TracerPid:") - 1)).trimmed().toLongLong() != 0;
    }
    return false;
}

}  // namespace

bool EnEntornoDesarrollo() {
    return debuggerAttached() || qEnvironmentVariable("QUENDA_ENTORNO_DESARROLLO") == u"1";
}

}  // namespace quenda
