#pragma once
// LateBoundCaller: the late-bound application-server object that a remote function client calls
// through: a method by name, its arguments in order, each by value or by reference. The host's
// server connection provides it (SDCOMConnectionCaller adapts an SDCOMConnection); tests may hand
// in their own. Kept this narrow so that the client does not depend on how the call travels.
//
// Threading: one caller per connection, used by the thread that owns that connection.

#include <QString>

#include <vector>

#include "platform/core/errors.h"
#include "platform/variant/variant.h"

namespace quenda {

// What Invoke throws when the call never reached the server's object: the connection is not
// open or the server cannot be reached. Any other error is a failure of the call itself.
class ServidorNoDisponible : public Exception {
public:
    using Exception::Exception;
};

struct CallArgument {
    Variant value;
    bool byRef = false;
};

class LateBoundCaller {
public:
    virtual ~LateBoundCaller() = default;

    // Calls pMetodo with the arguments; by-reference arguments receive the server's new values.
    // Returns the method's result. Throws ServidorNoDisponible when the connection is not open
    // or the server cannot be reached, and Exception for any other failure (call refused, the
    // method's own failure), the reason as its message.
    virtual Variant Invoke(const QString& pMetodo, std::vector<CallArgument>& pArgumentos) = 0;
};

}  // namespace quenda
