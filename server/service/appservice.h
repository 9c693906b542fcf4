#pragma once
// The gRPC face of the application server: turns each RPC into a call of AppServerCore and every
// failure into one grpc::Status with the Spanish message. Reads the session token from the
// "quenda-session" metadata. Thread-safe (the core is); gRPC calls it from its own threads.

#include <memory>

#include "proto/quenda.grpc.pb.h"

namespace quenda::server {

class AppServerCore;

class AppService final : public wire::AppServer::Service {
public:
    explicit AppService(std::shared_ptr<AppServerCore> core) : core_(std::move(core)) {}

    grpc::Status Identify(grpc::ServerContext* context, const wire::IdentifyRequest* request,
                          wire::IdentifyReply* reply) override;
    grpc::Status Login(grpc::ServerContext* context, const wire::LoginRequest* request,
                       wire::LoginReply* reply) override;
    grpc::Status Call(grpc::ServerContext* context, const wire::CallRequest* request,
                      wire::CallReply* reply) override;
    grpc::Status GetRecords(grpc::ServerContext* context, const wire::GetRecordsRequest* request,
                            wire::GetRecordsReply* reply) override;
    grpc::Status ApplyUpdates(grpc::ServerContext* context, const wire::ApplyUpdatesRequest* request,
                              wire::ApplyUpdatesReply* reply) override;

    static constexpr const char* kSessionMetadataKey = "quenda-session";

private:
    std::shared_ptr<AppServerCore> core_;
};

}  // namespace quenda::server
