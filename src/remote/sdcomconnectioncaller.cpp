#include "remote/sdcomconnectioncaller.h"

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
    return connection_.AppServer().call(pMetodo, arguments);
}

}  // namespace quenda
