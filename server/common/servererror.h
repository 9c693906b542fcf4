#pragma once
// The error a server handler raises to end the call with a given status: the status code says
// what kind of failure it is (no session, unknown method, bad argument, SQL error) and the
// message is the Spanish text the client shows. Handlers turn it into one grpc::Status.

#include <grpcpp/support/status.h>

#include "platform/core/errors.h"

namespace quenda::server {

class ServerError : public Exception {
public:
    ServerError(grpc::StatusCode code, const QString& message) : Exception(message), code_(code) {}
    grpc::StatusCode code() const { return code_; }
    grpc::Status status() const { return {code_, message().toStdString()}; }

    static ServerError unauthenticated(const QString& m) { return {grpc::StatusCode::UNAUTHENTICATED, m}; }
    static ServerError denied(const QString& m) { return {grpc::StatusCode::PERMISSION_DENIED, m}; }
    static ServerError invalid(const QString& m) { return {grpc::StatusCode::INVALID_ARGUMENT, m}; }
    static ServerError notFound(const QString& m) { return {grpc::StatusCode::NOT_FOUND, m}; }
    static ServerError unimplemented(const QString& m) { return {grpc::StatusCode::UNIMPLEMENTED, m}; }
    static ServerError sql(const QString& m) { return {grpc::StatusCode::FAILED_PRECONDITION, m}; }
    static ServerError internal(const QString& m) { return {grpc::StatusCode::INTERNAL, m}; }

private:
    grpc::StatusCode code_;
};

}  // namespace quenda::server
