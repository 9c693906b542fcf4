#pragma once
// LateBoundCaller: the late-bound application-server object that a remote function client calls
// through: a method by name, its arguments in order, each by value or by reference. The host's
// server connection provides it (SDCOMConnectionCaller adapts an SDCOMConnection); tests may hand
// in their own. Kept this narrow so that the client does not depend on how the call travels.
//
// Threading: one caller per connection, used by the thread that owns that connection.

#include <QString>

#include <vector>

#include "platform/variant/variant.h"

namespace quenda {

struct CallArgument {
    Variant value;
    bool byRef = false;
};

class LateBoundCaller {
public:
    virtual ~LateBoundCaller() = default;

    // Calls pMetodo with the arguments; by-reference arguments receive the server's new values.
    // Returns the method's result. Throws Exception with the reason (not connected, server not
    // reachable, call refused, the method's own failure) as its message.
    virtual Variant Invoke(const QString& pMetodo, std::vector<CallArgument>& pArgumentos) = 0;
};

}  // namespace quenda
