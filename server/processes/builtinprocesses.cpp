#include "server/processes/processregistry.h"

#include "server/accounting/accountingprocess.h"

namespace quenda::server {

void registerBuiltinProcesses(ProcessRegistry& registry) {
    // The application server's own module: what a connection names when it wants the server
    // itself rather than a program's remote module.
    registry.addModule({QStringLiteral("Quenda.AppServer"), QString()});
    // The accounting interface (program QPyvorin): its posting and the closing of its lot.
    AccountingProcess::registerIn(registry);
}

}  // namespace quenda::server
