#pragma once
// The error a connection component raises when a remote call fails: the server's refusal (its
// Spanish message) or a transport failure. `code` is the gRPC status code, so that callers and
// tests can tell "no session" from "unknown method" from "server unreachable".

#include "platform/core/errors.h"

namespace quenda {

class ConnectionError : public Exception {
public:
    ConnectionError(int code, const QString& message) : Exception(message), code_(code) {}
    int code() const { return code_; }

private:
    int code_;
};

}  // namespace quenda
