#include "server/service/appserver.h"

#include <QFile>
#include <QLoggingCategory>

#include <grpcpp/resource_quota.h>
#include <grpcpp/security/server_credentials.h>
#include <grpcpp/server_builder.h>

#include "platform/core/errors.h"
#include "server/service/appservercore.h"
#include "server/service/appservice.h"

namespace quenda::server {
namespace {

Q_LOGGING_CATEGORY(lcServer, "quenda.server")

constexpr int kServingThreadsKept = 16;

std::string readPem(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw Exception(QStringLiteral("No se pudo leer el archivo %1").arg(path));
    return f.readAll().toStdString();
}

}  // namespace

void applyQuendaChannelLimits(grpc::ChannelArguments& args) {
    args.SetMaxReceiveMessageSize(-1);
    args.SetMaxSendMessageSize(-1);
}

AppServer::AppServer(std::shared_ptr<AppServerCore> core)
    : core_(std::move(core)), service_(std::make_unique<AppService>(core_)) {}

AppServer::~AppServer() { shutdown(); }

void AppServer::start(const std::optional<ListenOptions>& listen) {
    const CallLimits& limits = core_->options().limits;
    grpc::ServerBuilder builder;
    builder.SetMaxReceiveMessageSize(limits.maxRequestBytes > 0 ? limits.maxRequestBytes : -1);
    builder.SetMaxSendMessageSize(-1);
    if (limits.memoryQuotaBytes > 0) {
        grpc::ResourceQuota quota("quenda-appserver");
        quota.Resize(static_cast<std::size_t>(limits.memoryQuotaBytes));
        builder.SetResourceQuota(quota);
    }
    builder.RegisterService(service_.get());
    // gRPC keeps only two idle serving threads by default: past two calls at once (a run's worker
    // threads, the forms' polls) every call would end its thread, and the thread its database
    // connections, so that the next call opened them again. Up to this many stay and wait.
    builder.SetSyncServerOption(grpc::ServerBuilder::SyncServerOption::MAX_POLLERS, kServingThreadsKept);
    // gRPC binds with SO_REUSEPORT by default: a second server on a port in use would start and
    // take half of the connections. A port in use must refuse the start instead.
    builder.AddChannelArgument(GRPC_ARG_ALLOW_REUSEPORT, 0);
    if (listen) {
        std::shared_ptr<grpc::ServerCredentials> credentials;
        if (!listen->tlsCertificateFile.isEmpty() || !listen->tlsKeyFile.isEmpty()) {
            if (listen->tlsCertificateFile.isEmpty() || listen->tlsKeyFile.isEmpty())
                throw Exception(QStringLiteral("TLS necesita el certificado y la clave"));
            grpc::SslServerCredentialsOptions ssl;
            ssl.pem_key_cert_pairs.push_back({readPem(listen->tlsKeyFile), readPem(listen->tlsCertificateFile)});
            credentials = grpc::SslServerCredentials(ssl);
        } else {
            credentials = grpc::InsecureServerCredentials();
        }
        builder.AddListeningPort(listen->address.toStdString(), credentials, &port_);
    }
    server_ = builder.BuildAndStart();
    if (!server_ || (listen && port_ == 0))
        throw Exception(QStringLiteral("No se pudo iniciar el servidor de aplicaciones en %1%2")
                            .arg(listen ? listen->address : QStringLiteral("el canal interno"),
                                 listen ? QStringLiteral(" (¿el puerto ya está en uso?)") : QString()));
    if (listen) qCInfo(lcServer) << "listening on" << listen->address << "port" << port_;
}

std::shared_ptr<grpc::Channel> AppServer::inProcessChannel() {
    if (!server_) throw Exception(QStringLiteral("El servidor de aplicaciones no está iniciado"));
    grpc::ChannelArguments args;
    applyQuendaChannelLimits(args);
    return server_->InProcessChannel(args);
}

void AppServer::shutdown() {
    if (!server_) return;
    server_->Shutdown(std::chrono::system_clock::now() + std::chrono::seconds(5));
    server_->Wait();
    server_.reset();
}

void AppServer::wait() {
    if (server_) server_->Wait();
}

}  // namespace quenda::server
