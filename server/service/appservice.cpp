/*
 * Serves each RPC along one path: guarded() runs a body that reads the request, calls the core or
 * one of its providers and fills the reply, while a failure travels as an exception and ends as
 * the status. Call, GetRecords and ApplyUpdates settle the session first, then take a turn if the
 * request is large, and only then decode its values, so that a refused call costs little memory.
 * Identify, Login and Logout take no turn, because they are held to the pre-login size. The
 * handlers share the core and the gate of large calls; the rest of their state is local to the
 * call.
 */
#include "server/service/appservice.h"

#include <QLoggingCategory>

#include <grpcpp/server_context.h>

#include "proto/variantcodec.h"
#include "server/common/servererror.h"
#include "server/database/database.h"
#include "server/service/appservercore.h"
#include "server/service/callcontext.h"

namespace quenda::server {
namespace {

Q_LOGGING_CATEGORY(lcService, "quenda.server")

const char* kVersion = "1.0";

QString tokenOf(grpc::ServerContext* context);

// A missing or empty token gives no session without asking the session store. What to do without a
// session is left to the handler: Logout answers "not ended", while GetRecords and ApplyUpdates
// refuse the call.
std::optional<Session> sessionOf(AppServerCore& core, grpc::ServerContext* context) {
    const QString token = tokenOf(context);
    if (token.isEmpty()) return std::nullopt;
    return core.sessions().authenticate(token);
}

// Runs a handler body and turns whatever it throws into the call's status.
template <typename Body>
grpc::Status guarded(const char* rpc, Body&& body) {
    // The catch clauses are tried in order, so the specific errors must stay above Exception and
    // std::exception. The first three kinds describe a refused or malformed request; the last two
    // are logged as warnings because they point to a failure in the server.
    try {
        body();
        return grpc::Status::OK;
    } catch (const ServerError& e) {
        qCDebug(lcService) << rpc << "refused:" << e.message();
        return e.status();
    } catch (const VariantError& e) {
        return {grpc::StatusCode::INVALID_ARGUMENT, e.message().toStdString()};
    } catch (const DataPacketError& e) {
        return {grpc::StatusCode::INVALID_ARGUMENT,
                QStringLiteral("Paquete de datos mal formado: %1").arg(e.message()).toStdString()};
    } catch (const Exception& e) {
        qCWarning(lcService) << rpc << "failed:" << e.message();
        return {grpc::StatusCode::INTERNAL, e.message().toStdString()};
    } catch (const std::exception& e) {
        qCWarning(lcService) << rpc << "failed:" << e.what();
        // The text of a foreign exception goes to the log only; the caller gets a fixed message.
        return {grpc::StatusCode::INTERNAL, "Error interno del servidor de aplicaciones"};
    }
}

NamedValues paramsOf(const google::protobuf::RepeatedPtrField<wire::Param>& params) {
    NamedValues values;
    for (const auto& p : params) values.set(QString::fromStdString(p.name()), wire::fromWire(p.value()));
    return values;
}

QString tokenOf(grpc::ServerContext* context) {
    const auto& metadata = context->client_metadata();
    const auto it = metadata.find(AppService::kSessionMetadataKey);
    if (it == metadata.end()) return {};
    // A gRPC metadata value is not null-terminated, so its length must be passed along.
    return QString::fromUtf8(it->second.data(), static_cast<qsizetype>(it->second.size()));
}

}  // namespace

// The capacity is read through core_, since the parameter has already been moved from; this needs
// core_ to stay declared before largeCalls_. A configured 0 or negative count becomes 1, as a gate
// without turns would hold every large call until its deadline.
AppService::AppService(std::shared_ptr<AppServerCore> core)
    : core_(std::move(core)), largeCalls_(std::max(1, core_->options().limits.largeCallsAtOnce)) {}

void AppService::requireSmall(const google::protobuf::Message& request) const {
    if (request.ByteSizeLong() > static_cast<std::size_t>(core_->options().limits.preLoginRequestBytes))
        throw ServerError(grpc::StatusCode::RESOURCE_EXHAUSTED,
                          QStringLiteral("La solicitud es demasiado grande para una llamada sin sesión"));
}

LargeCallGate::Turn AppService::turnFor(grpc::ServerContext* context, const google::protobuf::Message& request) {
    // The limit itself still counts as small: with the default, a request of 4194304 bytes passes
    // and one byte more needs a turn. The empty Turn returned here looks like a refused one, so
    // callers don't test granted(); a refusal reaches them as the exception below.
    if (request.ByteSizeLong() <= static_cast<std::size_t>(core_->options().limits.largeRequestBytes))
        return LargeCallGate::Turn(nullptr);
    // A client that set no deadline gives one in the far future, so the cancellation check is then
    // what ends the wait for a caller that has left.
    LargeCallGate::Turn turn = largeCalls_.acquire(context->deadline(), [context] { return context->IsCancelled(); });
    if (!turn.granted())
        throw ServerError(grpc::StatusCode::RESOURCE_EXHAUSTED,
                          QStringLiteral("El servidor de aplicaciones está ocupado con otras llamadas grandes"));
    return turn;
}

grpc::Status AppService::Identify(grpc::ServerContext*, const wire::IdentifyRequest* request, wire::IdentifyReply* reply) {
    return guarded("Identify", [&] {
        requireSmall(*request);
        const auto& id = request->identity();
        ModuleRequest r{QString::fromStdString(id.server_guid()), QString::fromStdString(id.server_name()),
                        QString::fromStdString(id.own_server_guid()), QString::fromStdString(id.own_server_name())};
        const auto module = core_->identify(r);
        if (!module) {
            // The message names the module by the first field that is filled: own name, name, own
            // identifier, identifier.
            const QString asked = !r.ownServerName.isEmpty() ? r.ownServerName
                                  : !r.serverName.isEmpty()  ? r.serverName
                                  : !r.ownServerGuid.isEmpty() ? r.ownServerGuid
                                                               : r.serverGuid;
            throw ServerError::notFound(
                QStringLiteral("El servidor de aplicaciones no sirve el módulo remoto '%1'").arg(asked));
        }
        reply->set_served_name(module->name.toStdString());
        reply->set_server_version(kVersion);
    });
}

grpc::Status AppService::Login(grpc::ServerContext* context, const wire::LoginRequest* request, wire::LoginReply* reply) {
    return guarded("Login", [&] {
        requireSmall(*request);
        // Built without a session, as none exists yet; it serves only to get the peer address.
        const CallContext call{*core_, nullptr, context};
        const LoginResult r = core_->sessions().login(
            QString::fromStdString(request->user()), QString::fromStdString(request->password()), request->company(),
            QString::fromStdString(request->program()), QString::fromStdString(request->workstation()),
            call.peerAddress());
        // A rejected login is a normal reply with result 1 and its text, under status OK; the
        // session fields are then left unset.
        reply->set_result(r.ok ? 0 : 1);
        reply->set_error_text(r.errorText.toStdString());
        if (r.ok) {
            qCInfo(lcService) << "session" << r.session.id << "opened for user" << r.session.user;
            reply->set_session_id(r.session.id);
            reply->set_session_token(r.token.toStdString());
            reply->set_user_type(r.session.userType.toStdString());
        }
    });
}

grpc::Status AppService::Logout(grpc::ServerContext* context, const wire::LogoutRequest* request, wire::LogoutReply* reply) {
    return guarded("Logout", [&] {
        requireSmall(*request);
        // The session is fetched before the log-out so that its id is still at hand for the log.
        // Without a valid session the call succeeds with ended = false.
        const std::optional<Session> session = sessionOf(*core_, context);
        const bool ended = session && core_->sessions().logout(tokenOf(context));
        if (ended) qCInfo(lcService) << "session" << session->id << "closed by its client";
        reply->set_ended(ended);
    });
}

grpc::Status AppService::Call(grpc::ServerContext* context, const wire::CallRequest* request, wire::CallReply* reply) {
    return guarded("Call", [&] {
        const QString method = QString::fromStdString(request->method());
        const MethodTable::Method* m = core_->methods().find(method);
        std::optional<Session> session;
        // An unknown method is treated like one that needs a session. For a method that needs none
        // the token isn't even read, so its handler sees a null session and its request must be
        // small, whoever calls.
        if (!m || m->needsSession) session = sessionOf(*core_, context);
        if (!session) requireSmall(*request);
        // Held to the end of the body, so it covers decoding, the method itself and the encoding
        // of the reply. It comes after requireSmall() so that an oversized request without a
        // session never occupies a turn.
        const LargeCallGate::Turn turn = turnFor(context, *request);
        // The context points into the local optional, which must therefore outlive it and stay
        // unchanged.
        CallContext call{*core_, session ? &*session : nullptr, context};
        std::vector<Variant> args;
        args.reserve(static_cast<std::size_t>(request->args_size()));
        for (const auto& a : request->args()) args.push_back(wire::fromWire(a.value()));
        const Variant result = core_->methods().invoke(call, method, args);
        wire::toWire(result, reply->mutable_result());
        // The reply gets one entry per argument to keep positions aligned: of three arguments with
        // only the second by reference, entries 0 and 2 stay empty and entry 1 carries the new
        // value. This relies on invoke() not shortening args.
        for (int i = 0; i < request->args_size(); ++i) {
            auto* out = reply->add_args();
            if (request->args(i).by_ref()) wire::toWire(args[static_cast<std::size_t>(i)], out);
        }
        if (!call.issuedToken.isEmpty()) reply->set_session_token(call.issuedToken.toStdString());
    });
}

grpc::Status AppService::GetRecords(grpc::ServerContext* context, const wire::GetRecordsRequest* request,
                                    wire::GetRecordsReply* reply) {
    return guarded("GetRecords", [&] {
        std::optional<Session> session = sessionOf(*core_, context);
        CallContext call{*core_, session ? &*session : nullptr, context};
        // Demanded before the turn, so that a caller without a session cannot wait for one or hold
        // it.
        call.requireSession();
        const LargeCallGate::Turn turn = turnFor(context, *request);
        Provider& provider = core_->provider(QString::fromStdString(request->provider()));
        const DataPacket packet = provider.getRecords(call, QString::fromStdString(request->command_text()),
                                                      paramsOf(request->params()));
        const QByteArray bytes = encodeDataPacket(packet);
        reply->set_data_packet(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        reply->set_record_count(static_cast<int>(packet.rows.size()));
    });
}

grpc::Status AppService::ApplyUpdates(grpc::ServerContext* context, const wire::ApplyUpdatesRequest* request,
                                      wire::ApplyUpdatesReply* reply) {
    return guarded("ApplyUpdates", [&] {
        std::optional<Session> session = sessionOf(*core_, context);
        CallContext call{*core_, session ? &*session : nullptr, context};
        call.requireSession();
        const LargeCallGate::Turn turn = turnFor(context, *request);
        Provider& provider = core_->provider(QString::fromStdString(request->provider()));
        DataPacket delta;
        // Caught here rather than in guarded() so that the message speaks of the change packet; a
        // DataPacketError thrown later, by the provider, still gets the general text.
        try {
            // The view copies nothing: it reads the bytes inside the request, which outlives this
            // body.
            delta = decodeDataPacket(QByteArrayView(request->delta().data(), static_cast<qsizetype>(request->delta().size())));
        } catch (const DataPacketError& e) {
            throw ServerError::invalid(QStringLiteral("Paquete de cambios mal formado: %1").arg(e.message()));
        }
        // Row errors don't fail the RPC. They travel in the reply under status OK, so the client
        // must look at the committed flag and the error list.
        const ApplyOutcome r = provider.applyUpdates(call, delta, request->max_errors(), paramsOf(request->params()));
        reply->set_applied_count(r.applied);
        reply->set_committed(r.committed);
        reply->set_error_count(static_cast<int>(r.errors.size()));
        for (const auto& e : r.errors) {
            auto* out = reply->add_errors();
            out->set_row(e.row);
            out->set_message(e.message.toStdString());
        }
    });
}

}  // namespace quenda::server
