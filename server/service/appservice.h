#pragma once
// The gRPC face of the application server: turns each RPC into a call of AppServerCore and every
// failure into one grpc::Status with the Spanish message. Reads the session token from the
// "quenda-session" metadata. Requests of callers without a valid session are held to the small
// pre-login size; large requests wait for one of a few turns (LargeCallGate) before they are
// decoded. Thread-safe (the core and the gate are); gRPC calls it from its own threads.

#include <memory>

#include "proto/quenda.grpc.pb.h"
#include "server/service/largecallgate.h"

namespace quenda::server {

class AppServerCore;

class AppService final : public wire::AppServer::Service {
public:
    explicit AppService(std::shared_ptr<AppServerCore> core);

    grpc::Status Identify(grpc::ServerContext* context, const wire::IdentifyRequest* request,
                          wire::IdentifyReply* reply) override;
    grpc::Status Login(grpc::ServerContext* context, const wire::LoginRequest* request,
                       wire::LoginReply* reply) override;
    grpc::Status Logout(grpc::ServerContext* context, const wire::LogoutRequest* request,
                        wire::LogoutReply* reply) override;
    grpc::Status Call(grpc::ServerContext* context, const wire::CallRequest* request,
                      wire::CallReply* reply) override;
    grpc::Status GetRecords(grpc::ServerContext* context, const wire::GetRecordsRequest* request,
                            wire::GetRecordsReply* reply) override;
    grpc::Status ApplyUpdates(grpc::ServerContext* context, const wire::ApplyUpdatesRequest* request,
                              wire::ApplyUpdatesReply* reply) override;

    static constexpr const char* kSessionMetadataKey = "quenda-session";

private:
    // Refuses (RESOURCE_EXHAUSTED) a request above the pre-login size.
    void requireSmall(const google::protobuf::Message& request) const;
    // A turn for a large request (no turn needed: an empty one); throws when none came in time.
    LargeCallGate::Turn turnFor(grpc::ServerContext* context, const google::protobuf::Message& request);

    std::shared_ptr<AppServerCore> core_;
    LargeCallGate largeCalls_;
};

}  // namespace quenda::server
