#pragma once
// SDCOMConnection: the connection to the application server. ComputerName is the server's
// "host:port", or a list of the instances of one deployment (ServerAddressList: the calls are
// balanced over them and an instance that is down is left out); an empty one means the server
// embedded in this process (in-process channel).
// TLS is used when configured; a new connection takes its TLS settings from the process's
// environment (TlsSettings::fromEnvironment), so every connection of a process (the form's, the
// worker threads') speaks the same way. A plaintext connection to an address other than loopback
// is refused unless it is explicitly allowed, and then logged as a warning. Opening checks that
// the server serves the remote module that the identity strings name. AppServer() is the late-bound object; the provider calls of client data
// sets go through the DataProvider interface. After a successful "ProgramLogin" every call carries
// the session it opened; closing the connection (or destroying it) logs that session out.
//
// Each connection owns its channel. Threading: one thread uses a connection (every worker thread
// opens its own); abortCall() may be called from any thread and ends the call in flight at once.

#include <QObject>
#include <QString>

#include <memory>
#include <mutex>

#include "host/connection/appserverdispatch.h"
#include "platform/data/dataprovider.h"
#include "proto/quenda.grpc.pb.h"

namespace quenda {

struct TlsSettings {
    bool enabled = false;
    QString rootCertificatesFile;  // PEM; empty: the system's roots
    QString targetNameOverride;    // the name the server's certificate must carry, when not the host
    bool allowPlaintextRemote = false;  // plaintext to a non-loopback address (warned)

    // From QUENDA_TLS_ROOTS (PEM file), QUENDA_TLS_NAME (certificate name) and QUENDA_TLS=1 (TLS
    // with the system's roots); either of the first two also turns TLS on. QUENDA_INSECURE=1
    // allows plaintext to a non-loopback address. quenda-host sets these from its options
    // before it loads a plug-in.
    static TlsSettings fromEnvironment();
    static void toEnvironment(const TlsSettings& settings);
};

// True for "localhost", 127.0.0.0/8 and ::1 (with or without a port and brackets); for a list of
// addresses, when every one is.
bool isLoopbackAddress(const QString& hostAndPort);

class SDCOMConnection : public QObject, public DataProvider {
    Q_OBJECT

public:
    explicit SDCOMConnection(QObject* parent = nullptr);
    ~SDCOMConnection() override;

    // ---- Where and what
    QString ComputerName() const { return computerName_; }
    void SetComputerName(const QString& name);
    // The standard server identity: class identifier and programmatic identifier.
    QString ServerGUID() const { return serverGuid_; }
    void SetStandardServerGUID(const QString& guid) { serverGuid_ = guid; }
    QString ServerName() const { return serverName_; }
    void SetStandardServerName(const QString& name) { serverName_ = name; }
    // The component's own identity, which takes precedence when set, and the further identity
    // string that is copied as a plain value.
    QString GetServerGUID() const { return ownServerGuid_; }
    void SetServerGUID(const QString& guid) { ownServerGuid_ = guid; }
    QString GetServerName() const { return ownServerName_; }
    void SetServerName(const QString& name) { ownServerName_ = name; }
    QString ServerPublicToken() const { return publicToken_; }
    void SetServerPublicToken(const QString& token) { publicToken_ = token; }
    TlsSettings Tls() const { return tls_; }
    void SetTls(const TlsSettings& tls) { tls_ = tls; }
    // Deadline of each call in milliseconds; 0 = none (process calls may run long).
    int CallTimeout() const { return callTimeoutMs_; }
    void SetCallTimeout(int ms) { callTimeoutMs_ = ms; }

    // ---- Connecting. Throws ConnectionError when the server cannot be reached or does not
    // serve the module asked for; the connection stays closed then.
    bool Connected() const;
    void SetConnected(bool connected);
    void Open() { SetConnected(true); }
    void Close() { SetConnected(false); }
    // The name of the module that answered.
    QString ServedModule() const { return servedModule_; }

    AppServerDispatch& AppServer();

    // ---- Session
    // Opens a session directly (the typed form of "ProgramLogin"); returns 0 and keeps the session,
    // or the refusal code with the reason in `errorText`.
    int Login(const QString& user, const QString& password, int company, const QString& program,
              QString* errorText = nullptr);
    int SessionID() const { return sessionId_; }
    bool HasSession() const;
    // Ends the session on the server (best effort, a short deadline) and forgets it. Close()
    // does it too.
    void Logout();

    // Ends the call in flight, if any; the caller gets ConnectionError (cancelled). Any thread.
    void abortCall();

    // ---- DataProvider (client data sets)
    DataPacket GetRecords(const QString& providerName, Params& params, const QString& commandText) override;
    ApplyUpdatesResult ApplyUpdates(const QString& providerName, const DataPacket& delta, int maxErrors) override;

signals:
    void afterConnect();
    void afterDisconnect();

private:
    friend class AppServerDispatch;
    wire::AppServer::StubInterface& stub();
    void prepare(grpc::ClientContext& context, bool withSession) const;
    // Runs one RPC with the in-flight registration for abortCall().
    template <typename Call>
    void run(grpc::ClientContext& context, Call&& call);
    void adoptSession(int id, const std::string& token);

    QString computerName_, serverGuid_, serverName_, ownServerGuid_, ownServerName_, publicToken_;
    TlsSettings tls_;
    int callTimeoutMs_ = 0;
    QString servedModule_;
    std::shared_ptr<grpc::Channel> channel_;
    std::unique_ptr<wire::AppServer::StubInterface> stub_;
    std::unique_ptr<AppServerDispatch> dispatch_;
    int sessionId_ = 0;
    std::string sessionToken_;

    std::mutex inFlightMutex_;
    grpc::ClientContext* inFlight_ = nullptr;
};

}  // namespace quenda
