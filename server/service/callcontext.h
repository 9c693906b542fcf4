#pragma once
// What a handler knows about the call it serves: the server it runs in, the caller's session
// (absent only for the calls that need none) and the gRPC call, whose cancellation a long
// handler watches. Lives for one call, on the thread that serves it.

#include <QString>

#include "server/security/session.h"

namespace grpc {
class ServerContext;
}

namespace quenda::server {

class AppServerCore;

struct CallContext {
    CallContext(AppServerCore& c, const Session* s, grpc::ServerContext* r) : core(c), session(s), rpc(r) {}

    AppServerCore& core;
    const Session* session = nullptr;
    grpc::ServerContext* rpc = nullptr;  // null when a handler is called directly (tests, tools)
    QString issuedToken;  // set by a successful login, for the reply only

    // The caller's session; throws ServerError (unauthenticated) when there is none.
    const Session& requireSession() const;
    // Throws ServerError (permission denied) unless run `runId` belongs to the caller's user and
    // company.
    void requireOwnRun(int runId) const;
    bool callCancelled() const;
    // The client's network address without its port ("ipv4:10.0.0.7"); empty without a call.
    QString peerAddress() const;
};

}  // namespace quenda::server
