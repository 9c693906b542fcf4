/*
 * Carries the connection's calls to the application server over gRPC. SetConnected chooses the
 * embedded or the network channel and keeps it only after the server has answered Identify. A
 * login, direct or through a late-bound ProgramLogin, then stores a session token that later calls
 * send as metadata. Remote calls go through run, which publishes their context so that abortCall
 * can cancel them. A failed status becomes a ConnectionError, except at log-out, where it is only
 * logged.
 */
#include "host/connection/sdcomconnection.h"

#include <malloc.h>

#include <QFile>
#include <QLoggingCategory>

#include <arpa/inet.h>

#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>

#include "host/connection/connectionerror.h"
#include "host/connection/embeddedchannel.h"
#include "host/connection/serveraddresslist.h"
#include "proto/quenda.grpc.pb.h"
#include "proto/variantcodec.h"

namespace quenda {
namespace {

Q_LOGGING_CATEGORY(lcConnection, "quenda.connection")

constexpr const char* kSessionKey = "quenda-session";
constexpr int kConnectTimeoutMs = 15000;
constexpr int kLogoutTimeoutMs = 2000;

// An unset variable and any text outside this list count as false; blanks and letter case do not
// matter.
bool envFlag(const char* name) {
    const QString v = qEnvironmentVariable(name).trimmed().toLower();
    return v == u"1" || v == u"true" || v == u"yes" || v == u"si" || v == u"sí";
}

// Communication failures get a text of their own, since gRPC's would mean little to a user. Other
// codes pass the received message through unchanged, and the code is kept in the error in every
// case.
ConnectionError errorOf(const grpc::Status& status, const QString& where) {
    const QString message = QString::fromStdString(status.error_message());
    switch (status.error_code()) {
    case grpc::StatusCode::UNAVAILABLE:
        return {status.error_code(),
                QStringLiteral("No se pudo comunicar con el servidor de aplicaciones %1: %2").arg(where, message)};
    case grpc::StatusCode::DEADLINE_EXCEEDED:
        return {status.error_code(), QStringLiteral("El servidor de aplicaciones %1 no respondió a tiempo").arg(where)};
    case grpc::StatusCode::CANCELLED:
        return {status.error_code(), QStringLiteral("La llamada al servidor de aplicaciones fue cancelada")};
    default:
        return {status.error_code(), message};
    }
}

}  // namespace

TlsSettings TlsSettings::fromEnvironment() {
    TlsSettings t;
    t.rootCertificatesFile = qEnvironmentVariable("QUENDA_TLS_ROOTS").trimmed();
    t.targetNameOverride = qEnvironmentVariable("QUENDA_TLS_NAME").trimmed();
    // Naming a root certificate file or a target name is enough to turn TLS on: with only
    // QUENDA_TLS_NAME set, enabled is true.
    t.enabled = envFlag("QUENDA_TLS") || !t.rootCertificatesFile.isEmpty() || !t.targetNameOverride.isEmpty();
    t.allowPlaintextRemote = envFlag("QUENDA_INSECURE");
    return t;
}

// Writes the settings so that fromEnvironment reads them back in connections created later. The
// file and the name are removed when TLS is off, because their mere presence would turn it on
// again.
void TlsSettings::toEnvironment(const TlsSettings& t) {
    auto put = [](const char* name, const QString& value) {
        if (value.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, value.toUtf8());
    };
    put("QUENDA_TLS", t.enabled ? QStringLiteral("1") : QString());
    put("QUENDA_TLS_ROOTS", t.enabled ? t.rootCertificatesFile : QString());
    put("QUENDA_TLS_NAME", t.enabled ? t.targetNameOverride : QString());
    put("QUENDA_INSECURE", t.allowPlaintextRemote ? QStringLiteral("1") : QString());
}

// Decides whether an address stays on this machine, without any name lookup: a host name other
// than localhost counts as remote. Address lists are left to ServerAddressList, and one it cannot
// parse counts as remote too.
bool isLoopbackAddress(const QString& hostAndPort) {
    if (hostAndPort.contains(u',') || hostAndPort.contains(u';') || hostAndPort.trimmed().contains(u' ')) {
        try {
            return ServerAddressList::parse(hostAndPort).isLoopback();
        } catch (const ConnectionError&) {
            return false;
        }
    }
    QString host = hostAndPort.trimmed();
    if (host.startsWith(u"dns:///")) host = host.mid(7);
    if (host.startsWith(u'[')) {
        // For "[::1]:50051" the bracket closes at index 4, so three characters from index 1 are
        // taken: "::1".
        host = host.mid(1, host.indexOf(u']') - 1);
    } else if (host.count(u':') == 1) {
        host = host.left(host.indexOf(u':'));
    }
    if (host.compare(u"localhost", Qt::CaseInsensitive) == 0) return true;
    const QByteArray text = host.toLatin1();
    unsigned char v4[4];
    if (inet_pton(AF_INET, text.constData(), v4) == 1) return v4[0] == 127;
    in6_addr v6;
    return inet_pton(AF_INET6, text.constData(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

SDCOMConnection::SDCOMConnection(QObject* parent) : QObject(parent), tls_(TlsSettings::fromEnvironment()) {}

SDCOMConnection::~SDCOMConnection() {
    abortCall();
    SetConnected(false);
}

// A different name closes the open connection, and with it the session; the next opening goes to
// the new server. Setting the same name again leaves both alone.
void SDCOMConnection::SetComputerName(const QString& name) {
    if (name == computerName_) return;
    if (Connected()) SetConnected(false);
    computerName_ = name;
}

// The stub doubles as the open flag, which is why SetConnected assigns it only after a successful
// Identify.
bool SDCOMConnection::Connected() const { return stub_ != nullptr; }

bool SDCOMConnection::HasSession() const { return !sessionToken_.empty(); }

static QString describeTarget(const QString& computerName) {
    return computerName.trimmed().isEmpty() ? QStringLiteral("local") : computerName.trimmed();
}

void SDCOMConnection::SetConnected(bool connected) {
    if (connected == Connected()) return;
    if (!connected) {
        // Log-out comes first because it still needs the stub and the token. Resetting the
        // dispatch object afterwards invalidates references obtained earlier from AppServer().
        Logout();
        stub_.reset();
        channel_.reset();
        dispatch_.reset();
        sessionId_ = 0;
        sessionToken_.clear();
        servedModule_.clear();
        emit afterDisconnect();
        return;
    }
    const QString target = computerName_.trimmed();
    const ServerAddressList addresses = ServerAddressList::parse(target);
    std::shared_ptr<grpc::Channel> channel;
    if (addresses.isEmpty()) {
        channel = embeddedChannel();
        if (!channel)
            throw ConnectionError(static_cast<int>(grpc::StatusCode::UNAVAILABLE),
                                  QStringLiteral("No hay un servidor de aplicaciones local en este proceso"));
    } else {
        // Passwords would cross the network in clear text without TLS, so a remote target is
        // refused unless plaintext was expressly allowed, and even then a warning is logged. The
        // embedded channel never reaches this check.
        if (!tls_.enabled && !addresses.isLoopback()) {
            if (!tls_.allowPlaintextRemote)
                throw ConnectionError(
                    static_cast<int>(grpc::StatusCode::FAILED_PRECONDITION),
                    QStringLiteral("La conexión con el servidor de aplicaciones %1 no estaría cifrada: configure TLS "
                                   "(--tls-roots, --tls-name) o permita expresamente la conexión sin cifrar (--insecure)")
                        .arg(target));
            qCWarning(lcConnection).noquote() << "plaintext connection to the application server" << target
                                              << "(allowed explicitly): passwords and data travel unencrypted";
        }
        grpc::ChannelArguments args;
        // -1 removes the size limit; gRPC's default of 4 MB for received messages would make
        // larger data packets fail.
        args.SetMaxReceiveMessageSize(-1);
        args.SetMaxSendMessageSize(-1);
        // Calls spread over every instance that answers; one that is down is left out.
        args.SetLoadBalancingPolicyName(ServerAddressList::kLoadBalancingPolicy);
        if (!addresses.authority().isEmpty())
            args.SetString(GRPC_ARG_DEFAULT_AUTHORITY, addresses.authority().toStdString());
        std::shared_ptr<grpc::ChannelCredentials> credentials;
        if (tls_.enabled) {
            grpc::SslCredentialsOptions ssl;
            // Without a file the options stay empty and gRPC falls back to its default root
            // certificates.
            if (!tls_.rootCertificatesFile.isEmpty()) {
                QFile roots(tls_.rootCertificatesFile);
                if (!roots.open(QIODevice::ReadOnly))
                    throw ConnectionError(static_cast<int>(grpc::StatusCode::FAILED_PRECONDITION),
                                          QStringLiteral("No se pudo leer el certificado %1").arg(tls_.rootCertificatesFile));
                ssl.pem_root_certs = roots.readAll().toStdString();
            }
            // The server's certificate is checked against this name instead of the one in the
            // target, for servers reached by an address their certificate does not list.
            if (!tls_.targetNameOverride.isEmpty()) args.SetSslTargetNameOverride(tls_.targetNameOverride.toStdString());
            credentials = grpc::SslCredentials(ssl);
        } else {
            credentials = grpc::InsecureChannelCredentials();
        }
        channel = grpc::CreateCustomChannel(addresses.channelTarget(), credentials, args);
    }
    // Stub and channel stay in local variables until the server has answered; if Identify fails,
    // the object is still closed and can be opened again.
    auto stub = wire::AppServer::NewStub(channel);

    wire::IdentifyRequest request;
    auto* id = request.mutable_identity();
    id->set_server_guid(serverGuid_.toStdString());
    id->set_server_name(serverName_.toStdString());
    id->set_own_server_guid(ownServerGuid_.toStdString());
    id->set_own_server_name(ownServerName_.toStdString());
    id->set_public_key_token(publicToken_.toStdString());
    wire::IdentifyReply reply;
    grpc::ClientContext context;
    // Creating a channel does not contact the server, so Identify is the first real exchange. It
    // has its own 15 second limit, independent of callTimeoutMs_.
    context.set_deadline(std::chrono::system_clock::now() + std::chrono::milliseconds(kConnectTimeoutMs));
    grpc::Status status;
    run(context, [&] { status = stub->Identify(&context, request, &reply); });
    if (!status.ok()) throw errorOf(status, describeTarget(target));

    channel_ = std::move(channel);
    stub_ = std::move(stub);
    dispatch_ = std::make_unique<AppServerDispatch>(*this);
    servedModule_ = QString::fromStdString(reply.served_name());
    emit afterConnect();
}

// Gives access to the open stub and is the common guard of the remote calls: on a closed
// connection it throws before anything is sent.
wire::AppServer::StubInterface& SDCOMConnection::stub() {
    if (!stub_)
        throw ConnectionError(static_cast<int>(grpc::StatusCode::FAILED_PRECONDITION),
                              QStringLiteral("La conexión con el servidor de aplicaciones no está abierta"));
    return *stub_;
}

AppServerDispatch& SDCOMConnection::AppServer() {
    // Called only for its check: dispatch_ is null while the connection is closed.
    stub();
    return *dispatch_;
}

// Must run before the call starts, since a gRPC context takes metadata and deadline only until
// then. Without a token the call travels with no session; a timeout of zero or less means no
// deadline.
void SDCOMConnection::prepare(grpc::ClientContext& context, bool withSession) const {
    if (withSession && !sessionToken_.empty()) context.AddMetadata(kSessionKey, sessionToken_);
    if (callTimeoutMs_ > 0)
        context.set_deadline(std::chrono::system_clock::now() + std::chrono::milliseconds(callTimeoutMs_));
}

// Runs one blocking call with its context registered for abortCall. There is a single slot, so
// calls on one connection must not overlap. The lock is released before the call starts; otherwise
// abortCall would wait until the call had ended.
template <typename Call>
void SDCOMConnection::run(grpc::ClientContext& context, Call&& call) {
    {
        std::lock_guard lock(inFlightMutex_);
        inFlight_ = &context;
    }
    // A destructor does the clearing, so the pointer is also withdrawn when the call throws,
    // before the caller's context is destroyed.
    struct Clear {
        SDCOMConnection* self;
        ~Clear() {
            std::lock_guard lock(self->inFlightMutex_);
            self->inFlight_ = nullptr;
        }
    } clear{this};
    call();
}

// Holding the lock keeps the context alive during TryCancel, because run must take the same lock
// before its caller can destroy it. Only a call already registered is reached; an abort between
// calls has no later effect.
void SDCOMConnection::abortCall() {
    std::lock_guard lock(inFlightMutex_);
    if (inFlight_) inFlight_->TryCancel();
}

// Ends the session on this side whatever the server answers. The 2 second deadline keeps closing
// from hanging on an unreachable server, and a failure is logged rather than thrown because the
// destructor comes through here.
void SDCOMConnection::Logout() {
    if (sessionToken_.empty() || !stub_) {
        sessionId_ = 0;
        sessionToken_.clear();
        return;
    }
    wire::LogoutRequest request;
    wire::LogoutReply reply;
    grpc::ClientContext context;
    context.AddMetadata(kSessionKey, sessionToken_);
    context.set_deadline(std::chrono::system_clock::now() + std::chrono::milliseconds(kLogoutTimeoutMs));
    grpc::Status status;
    auto& s = *stub_;
    run(context, [&] { status = s.Logout(&context, request, &reply); });
    if (!status.ok())
        qCInfo(lcConnection).noquote() << "the server did not take the log-out:"
                                       << QString::fromStdString(status.error_message());
    sessionId_ = 0;
    sessionToken_.clear();
}

// An equal token is not logged out, as that would end the very session being adopted. Log-out runs
// before the assignments because it clears both fields.
void SDCOMConnection::adoptSession(int id, const std::string& token) {
    // A new login on this connection (another company) replaces the session it had.
    if (!sessionToken_.empty() && sessionToken_ != token) Logout();
    sessionId_ = id;
    sessionToken_ = token;
}

// A refused login does not throw: the non-zero result and the server's text go back to the caller,
// and a session already held stays in place. Only a failed call throws.
int SDCOMConnection::Login(const QString& user, const QString& password, int company, const QString& program,
                           QString* errorText) {
    wire::LoginRequest request;
    request.set_user(user.toStdString());
    request.set_password(password.toStdString());
    request.set_company(company);
    request.set_program(program.toStdString());
    wire::LoginReply reply;
    grpc::ClientContext context;
    // The login travels without the old token; adoptSession ends the old session once the new one
    // exists.
    prepare(context, false);
    grpc::Status status;
    auto& s = stub();
    run(context, [&] { status = s.Login(&context, request, &reply); });
    if (!status.ok()) throw errorOf(status, describeTarget(computerName_));
    if (errorText) *errorText = QString::fromStdString(reply.error_text());
    if (reply.result() == 0) adoptSession(reply.session_id(), reply.session_token());
    return reply.result();
}

// By-reference arguments also send their current value, so the server can read them as input. If
// the call fails, the throw comes before any write-back and the caller's variables keep their
// values.
Variant AppServerDispatch::call(const QString& method, const std::vector<LateBoundArg>& args) {
    wire::CallRequest request;
    request.set_method(method.toStdString());
    for (const LateBoundArg& a : args) {
        auto* arg = request.add_args();
        arg->set_by_ref(a.isByRef());
        wire::toWire(a.value(), arg->mutable_value());
    }
    wire::CallReply reply;
    grpc::ClientContext context;
    connection_.prepare(context, true);
    grpc::Status status;
    auto& s = connection_.stub();
    connection_.run(context, [&] { status = s.Call(&context, request, &reply); });
    if (!status.ok()) throw errorOf(status, describeTarget(connection_.computerName_));
    // Answers are matched by position and the loop stops at the shorter list. By-value arguments
    // have a null target and are skipped.
    for (std::size_t i = 0; i < args.size() && static_cast<int>(i) < reply.args_size(); ++i)
        if (Variant* target = args[i].target()) *target = wire::fromWire(reply.args(static_cast<int>(i)));
    Variant result = wire::fromWire(reply.result());
    if (!reply.session_token().empty() && method.trimmed().compare(u"ProgramLogin", Qt::CaseInsensitive) == 0) {
        // The session number is the first element of the login's output.
        int id = 0;
        // This reads the second argument after the write-back above, so it already holds the
        // server's output: an array starting with 57 gives session 57. If it is not a by-reference
        // array with elements, the number stays 0 and the token is still adopted.
        if (args.size() > 1 && args[1].target() && args[1].target()->arrayLength() > 0)
            id = args[1].target()->at(0).toInt();
        connection_.adoptSession(id, reply.session_token());
    }
    return result;
}

namespace {
// 8 << 20 is 8,388,608 bytes, that is 8 MiB.
constexpr std::size_t kLargeAnswerBytes = 8 << 20;
}  // namespace

DataPacket SDCOMConnection::GetRecords(const QString& providerName, Params& params, const QString& commandText) {
    wire::GetRecordsRequest request;
    request.set_provider(providerName.toStdString());
    request.set_command_text(commandText.toStdString());
    for (const Param& p : params) {
        auto* out = request.add_params();
        out->set_name(p.Name().toStdString());
        wire::toWire(p.Value(), out->mutable_value());
    }
    wire::GetRecordsReply reply;
    grpc::ClientContext context;
    prepare(context, true);
    grpc::Status status;
    auto& s = stub();
    run(context, [&] { status = s.GetRecords(&context, request, &reply); });
    if (!status.ok()) throw errorOf(status, describeTarget(computerName_));
    // A large answer arrives in many buffers that are freed by now; the allocator keeps their
    // pages unless told, and the packet's rows would be built beside them.
    if (reply.data_packet().size() > kLargeAnswerBytes) malloc_trim(0);
    // The view borrows the reply's bytes without copying them, so reply must live until decoding
    // has finished.
    return decodeDataPacket(QByteArrayView(reply.data_packet().data(), static_cast<qsizetype>(reply.data_packet().size())));
}

ApplyUpdatesResult SDCOMConnection::ApplyUpdates(const QString& providerName, const DataPacket& delta, int maxErrors) {
    wire::ApplyUpdatesRequest request;
    request.set_provider(providerName.toStdString());
    const QByteArray bytes = encodeDataPacket(delta);
    // The length is passed explicitly because the encoded packet is binary and may contain zero
    // bytes.
    request.set_delta(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    request.set_max_errors(maxErrors);
    wire::ApplyUpdatesReply reply;
    grpc::ClientContext context;
    prepare(context, true);
    grpc::Status status;
    auto& s = stub();
    run(context, [&] { status = s.ApplyUpdates(&context, request, &reply); });
    if (!status.ok()) throw errorOf(status, describeTarget(computerName_));
    ApplyUpdatesResult result;
    result.committed = reply.committed();
    // Errors of single rows are returned in the result, not thrown; a caller must look at errors
    // and committed even when no exception came.
    for (const auto& e : reply.errors()) result.errors.push_back({e.row(), QString::fromStdString(e.message())});
    return result;
}

}  // namespace quenda
