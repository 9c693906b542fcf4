/*
 * Forwards a named call to a host connection's application server and sorts the failures: an
 * unreachable server becomes ServidorNoDisponible, other errors pass through unchanged.
 */
#include "remote/sdcomconnectioncaller.h"

#include <grpcpp/support/status.h>

#include "host/connection/connectionerror.h"
#include "host/connection/sdcomconnection.h"

namespace quenda {

Variant SDCOMConnectionCaller::Invoke(const QString& pMetodo,
                                      std::vector<CallArgument>& pArgumentos) {
    std::vector<LateBoundArg> arguments;
    arguments.reserve(pArgumentos.size());
    for (CallArgument& argument : pArgumentos) {
        arguments.push_back(argument.byRef ? LateBoundArg::byRef(argument.value)
                                           : LateBoundArg::byValue(argument.value));
    }
    AppServerDispatch* appServer = nullptr;
    try {
        // Fetched in its own try block, since an Exception here means that nothing has been sent
        // yet.
        appServer = &connection_.AppServer();
    } catch (const Exception& error) {
        throw ServidorNoDisponible(error.message());
    }
    try {
        return appServer->call(pMetodo, arguments);
    } catch (const ConnectionError& error) {
        if (error.code() == static_cast<int>(grpc::StatusCode::UNAVAILABLE))
            throw ServidorNoDisponible(error.message());
        // Rethrows the original ConnectionError, so its code and type survive for the caller.
        throw;
    }
}

}  // namespace quenda
