#pragma once
// The late-bound application-server object of a connection (its AppServer): methods are called
// by name with their arguments in order, by value or by reference, as automation late binding
// does. A successful "ProgramLogin" makes the connection keep the session it opened.
// Belongs to its connection; same threading rule (one thread, the connection's).

#include <QString>

#include <initializer_list>
#include <vector>

#include "host/connection/lateboundarg.h"

namespace quenda {

class SDCOMConnection;

class AppServerDispatch {
public:
    explicit AppServerDispatch(SDCOMConnection& connection) : connection_(connection) {}

    // Returns the method's result and writes the by-reference arguments. Throws ConnectionError
    // with the server's message when the call fails (unknown method, wrong arguments, no session,
    // server unreachable, call aborted).
    Variant call(const QString& method, const std::vector<LateBoundArg>& args = {});
    Variant call(const QString& method, std::initializer_list<LateBoundArg> args) {
        return call(method, std::vector<LateBoundArg>(args));
    }

private:
    SDCOMConnection& connection_;
};

}  // namespace quenda
