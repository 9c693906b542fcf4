#pragma once
// A bare gRPC client of the application server for protocol tests: it sends exactly what it is
// told (with or without a session token), so tests can try what a real client would never do.

#include <grpcpp/channel.h>
#include <grpcpp/client_context.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/data/datapacket.h"
#include "proto/quenda.grpc.pb.h"
#include "proto/variantcodec.h"

namespace quenda::testing {

class RawClient {
public:
    explicit RawClient(std::shared_ptr<grpc::Channel> channel) : stub_(wire::AppServer::NewStub(std::move(channel))) {}

    // Logs in; returns the reply (token kept for later calls when it succeeded).
    wire::LoginReply login(const char* user, const char* password, int company, const char* program = "QPyvorin") {
        wire::LoginRequest r;
        r.set_user(user);
        r.set_password(password);
        r.set_company(company);
        r.set_program(program);
        wire::LoginReply reply;
        grpc::ClientContext ctx;
        lastStatus = stub_->Login(&ctx, r, &reply);
        if (reply.result() == 0 && !reply.session_token().empty()) {
            token = reply.session_token();
            sessionId = reply.session_id();
        }
        return reply;
    }

    struct CallResult {
        grpc::Status status;
        Variant result;
        std::vector<Variant> args;
    };
    // Every argument by reference unless `byValue` lists its position.
    CallResult call(const std::string& method, const std::vector<Variant>& args, std::vector<int> byValue = {}) {
        wire::CallRequest r;
        r.set_method(method);
        for (int i = 0; i < static_cast<int>(args.size()); ++i) {
            auto* a = r.add_args();
            wire::toWire(args[static_cast<std::size_t>(i)], a->mutable_value());
            a->set_by_ref(std::find(byValue.begin(), byValue.end(), i) == byValue.end());
        }
        wire::CallReply reply;
        grpc::ClientContext ctx;
        addSession(ctx);
        CallResult out;
        out.status = stub_->Call(&ctx, r, &reply);
        out.result = wire::fromWire(reply.result());
        for (const auto& a : reply.args()) out.args.push_back(wire::fromWire(a));
        return out;
    }

    // The generic remote function: returns the status, the code and the answer array.
    CallResult generic(const QString& function, const std::vector<Variant>& data = {}) {
        VariantList callArray{Variant(function)};
        for (const Variant& v : data) callArray.push_back(v);
        return call("Generic", {Variant::fromList(callArray), Variant::array(0)});
    }

    struct Records {
        grpc::Status status;
        DataPacket packet;
    };
    Records getRecords(const std::string& provider, const QString& commandText,
                       const std::vector<std::pair<QString, Variant>>& params = {}) {
        wire::GetRecordsRequest r;
        r.set_provider(provider);
        r.set_command_text(commandText.toStdString());
        for (const auto& [name, value] : params) {
            auto* p = r.add_params();
            p->set_name(name.toStdString());
            wire::toWire(value, p->mutable_value());
        }
        wire::GetRecordsReply reply;
        grpc::ClientContext ctx;
        addSession(ctx);
        Records out;
        out.status = stub_->GetRecords(&ctx, r, &reply);
        if (out.status.ok())
            out.packet = decodeDataPacket(QByteArrayView(reply.data_packet().data(), qsizetype(reply.data_packet().size())));
        return out;
    }

    wire::ApplyUpdatesReply applyUpdates(const std::string& provider, const QByteArray& delta, int maxErrors = -1) {
        wire::ApplyUpdatesRequest r;
        r.set_provider(provider);
        r.set_delta(delta.constData(), std::size_t(delta.size()));
        r.set_max_errors(maxErrors);
        wire::ApplyUpdatesReply reply;
        grpc::ClientContext ctx;
        addSession(ctx);
        lastStatus = stub_->ApplyUpdates(&ctx, r, &reply);
        return reply;
    }

    // Ends the session of the token held; the token is kept, so tests can try it again.
    wire::LogoutReply logout() {
        wire::LogoutReply reply;
        grpc::ClientContext ctx;
        addSession(ctx);
        lastStatus = stub_->Logout(&ctx, wire::LogoutRequest{}, &reply);
        return reply;
    }

    grpc::Status identify(const std::string& name, const std::string& guid = {}) {
        wire::IdentifyRequest r;
        r.mutable_identity()->set_server_name(name);
        r.mutable_identity()->set_server_guid(guid);
        wire::IdentifyReply reply;
        grpc::ClientContext ctx;
        return stub_->Identify(&ctx, r, &reply);
    }

    std::string token;
    int sessionId = 0;
    grpc::Status lastStatus;

private:
    void addSession(grpc::ClientContext& ctx) const {
        if (!token.empty()) ctx.AddMetadata("quenda-session", token);
    }
    std::unique_ptr<wire::AppServer::Stub> stub_;
};

}  // namespace quenda::testing
