/*
 * Assembles the server's shared parts (database, session store, method table, statement
 * allow-list) and registers the data providers that clients address by name. Several providers are
 * fixed SELECT statements written out in the constructor, so a client names one and supplies
 * parameters rather than SQL. Lookups then go through provider() for data and identify() for
 * modules. The CallContext methods at the end serve a single call: they check its session and its
 * right to a run, and report cancellation and the caller's address.
 */
#include "server/service/appservercore.h"

#include <grpcpp/server_context.h>

#include "server/common/servererror.h"
#include "server/providers/clienttextprovider.h"
#include "server/providers/fixedstatementprovider.h"
#include "server/providers/parametrosprovider.h"
#include "server/service/callcontext.h"

namespace quenda::server {
namespace {

std::unique_ptr<Provider> fixed(FixedStatementProvider::Definition definition) {
    return std::make_unique<FixedStatementProvider>(std::move(definition));
}

// Parameter names are written here without the colon they have in the SQL; the two spellings must
// agree.
const QString kEmpresa = QStringLiteral("COD_EMPR");

}  // namespace

// Members are initialised in the order the class declares them, not the order of this list. Since
// sessions_ receives *database_ and both read options_, the declarations must keep options_ first,
// then database_, then sessions_.
AppServerCore::AppServerCore(ServerOptions options, ProcessRegistry registry)
    : options_(std::move(options)),
      registry_(std::move(registry)),
      database_(std::make_unique<Database>(options_.database)),
      sessions_(std::make_unique<SessionStore>(*database_, options_.sessionLifetimeHours, options_.login,
                                               options_.sessionCache)),
      methods_(MethodTable::standard()),
      allowList_(StatementAllowList::standard()) {
    addProvider(std::make_unique<ClientTextProvider>(QStringLiteral("DtsPTemporal")));
    addProvider(std::make_unique<ClientTextProvider>(QStringLiteral("DtsPQBE")));
    addProvider(std::make_unique<ParametrosProvider>());
    // The program and user filters are optional: a null parameter makes its IS NULL test true and
    // every row passes. Otherwise the comparison ignores case and trailing blanks, so "nm01 "
    // finds "NM01". The CAST gives the parameter a type, which some databases cannot infer from IS
    // NULL alone.
    addProvider(fixed({QStringLiteral("DtsPGnRgpro"),
                       QStringLiteral("SELECT RMT_IPRO, COD_EMPR, COD_EMPL, NOM_EMPL, NRO_REGI, COD_USUA, COD_PROG, "
                                      "RES_RGPR, DES_RGPR, FEC_RGPR, NUM_RGPR FROM GN_RGPRO "
                                      "WHERE COD_EMPR = :PSM_COD_EMPR AND RMT_IPRO = :PIN_RMT_IPRO "
                                      "AND (CAST(:PST_COD_PROG AS VARCHAR(60)) IS NULL "
                                      "OR UPPER(RTRIM(COD_PROG)) = UPPER(RTRIM(CAST(:PST_COD_PROG AS VARCHAR(60))))) "
                                      "AND (CAST(:PST_COD_USUA AS VARCHAR(60)) IS NULL "
                                      "OR UPPER(RTRIM(COD_USUA)) = UPPER(RTRIM(CAST(:PST_COD_USUA AS VARCHAR(60))))) "
                                      "ORDER BY COD_EMPR, RMT_IPRO, COD_USUA, COD_PROG, RES_RGPR"),
                       QStringLiteral("GN_RGPRO"),
                       {QStringLiteral("PSM_COD_EMPR"), QStringLiteral("PIN_RMT_IPRO")},
                       QStringLiteral("PIN_RMT_IPRO"), QStringLiteral("PSM_COD_EMPR")}));
    // Only the program filter is optional here. Company and RMT_LOGP are compared with "=", so a
    // null in either matches no row.
    addProvider(fixed({QStringLiteral("DtsPGnDloge"),
                       QStringLiteral("SELECT COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG, RMT_THRD, RMT_ERRO, TXT_ERRO "
                                      "FROM GN_DLOGE WHERE COD_EMPR = :PSM_COD_EMPR AND RMT_LOGP = :PIN_RMT_LOGP "
                                      "AND (CAST(:PST_COD_PROG AS VARCHAR(60)) IS NULL "
                                      "OR UPPER(RTRIM(COD_PROG)) = UPPER(RTRIM(CAST(:PST_COD_PROG AS VARCHAR(60))))) "
                                      "ORDER BY COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG, RMT_THRD, RMT_ERRO"),
                       QStringLiteral("GN_DLOGE"),
                       {QStringLiteral("PSM_COD_EMPR"), QStringLiteral("PIN_RMT_LOGP")},
                       QStringLiteral("PIN_RMT_LOGP"), QStringLiteral("PSM_COD_EMPR")}));
    addProvider(fixed({QStringLiteral("DtsPNmNcipr"),
                       QStringLiteral("SELECT COD_EMPR, COD_IPRO, NOM_IPRO FROM NM_NCIPR WHERE COD_EMPR = :CODEMPR "
                                      "ORDER BY COD_EMPR, COD_IPRO"),
                       QStringLiteral("NM_NCIPR"), {QStringLiteral("CODEMPR")}, {}, QStringLiteral("CODEMPR")}));
    addProvider(fixed({QStringLiteral("DtsPNmNCcon"),
                       QStringLiteral("SELECT COD_EMPR, COD_CONT, NOM_CONT FROM NM_NCCON WHERE COD_EMPR = :CODEMPR "
                                      "ORDER BY COD_EMPR, COD_CONT"),
                       QStringLiteral("NM_NCCON"), {QStringLiteral("CODEMPR")}, {}, QStringLiteral("CODEMPR")}));
    addProvider(fixed({QStringLiteral("DtsPGnEmpre"),
                       QStringLiteral("SELECT cod_empr, nom_empr, emp_defa, dir_empr, tel_empr, nit_empr, nom_base, "
                                      "ini_empr, bmp_repo, act_usua, act_hora, act_esta, rif_empr, num_segu, num_ince, "
                                      "pai_empr, TIP_ENTI, IND_ESTA, GRU_EMPR, MAN_VIST, CHK_CODI, COD_MONE, COD_EMSE, "
                                      "COD_DIFL FROM GN_EMPRE WHERE cod_empr = :COD_EMPR ORDER BY cod_empr"),
                       QStringLiteral("GN_EMPRE"), {kEmpresa}, {}, kEmpresa}));
    // The stored connection password never leaves the server: the column travels empty.
    addProvider(fixed({QStringLiteral("DtsPNmDbcon"),
                       QStringLiteral("SELECT ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, USO_CONE, SQL_MOTO, CON_ADDR, "
                                      "CON_DATB, CON_USUA, CAST(NULL AS VARCHAR(40)) AS CON_PASS FROM NM_DBCON "
                                      "WHERE COD_EMPR = :COD_EMPR AND USO_CONE = 'I' ORDER BY COD_EMPR, USO_CONE"),
                       QStringLiteral("NM_DBCON"), {kEmpresa}, {}, kEmpresa}));
}

AppServerCore::~AppServerCore() = default;

void AppServerCore::addProvider(std::unique_ptr<Provider> provider) {
    // The key is read before the pointer is moved away on the next line. Registering a name again,
    // in whatever case, replaces the earlier provider.
    const QString key = provider->name().toUpper();
    providers_.insert(key, std::shared_ptr<Provider>(std::move(provider)));
}

Provider& AppServerCore::provider(const QString& name) {
    // Must normalise as addProvider() does, by upper case; the trim also accepts a name sent with
    // blanks around it. The core keeps ownership of the provider returned.
    const auto it = providers_.constFind(name.trimmed().toUpper());
    if (it == providers_.cend())
        throw ServerError::notFound(QStringLiteral("El servidor de aplicaciones no tiene el proveedor '%1'").arg(name));
    return **it;
}

std::optional<ServedModule> AppServerCore::identify(const ModuleRequest& r) const {
    // The own pair replaces the server pair as a whole: with only ownServerName filled, serverGuid
    // is ignored rather than mixed in, and the search goes by name alone.
    const bool own = !r.ownServerName.trimmed().isEmpty() || !r.ownServerGuid.trimmed().isEmpty();
    const QString name = (own ? r.ownServerName : r.serverName).trimmed();
    const QString guid = (own ? r.ownServerGuid : r.serverGuid).trimmed();
    if (name.isEmpty() && guid.isEmpty()) return std::nullopt;
    for (const ServedModule& m : registry_.modules()) {
        const bool nameOk = name.isEmpty() || m.name.compare(name, Qt::CaseInsensitive) == 0;
        // A module registered without a GUID accepts whatever GUID is asked for, so the name
        // decides.
        const bool guidOk = guid.isEmpty() || m.guid.isEmpty() || m.guid.compare(guid, Qt::CaseInsensitive) == 0;
        // The last condition stops a request that has only a GUID from matching a module without
        // one, for which both tests above are true. The first match in registry order wins.
        if (nameOk && guidOk && (!name.isEmpty() || !m.guid.isEmpty())) return m;
    }
    return std::nullopt;
}

const Session& CallContext::requireSession() const {
    if (!session)
        throw ServerError::unauthenticated(
            QStringLiteral("Se requiere una sesión válida: inicie sesión en el servidor de aplicaciones"));
    return *session;
}

void CallContext::requireOwnRun(int runId) const {
    // Asking for the session first makes a caller without one get "unauthenticated" rather than
    // "denied".
    const Session& s = requireSession();
    if (!core.sessions().runBelongsTo(s, runId))
        throw ServerError::denied(
            QStringLiteral("El proceso %1 no pertenece al usuario ni a la empresa de la sesión").arg(runId));
}

// Without an RPC context there is nothing to cancel, so the answer is false.
bool CallContext::callCancelled() const { return rpc && rpc->IsCancelled(); }

QString CallContext::peerAddress() const {
    if (!rpc) return {};
    const QString peer = QString::fromStdString(rpc->peer());
    // "ipv4:10.0.0.7:53122", "ipv6:[::1]:53122": the port changes with every connection.
    if (peer.startsWith(u"ipv4:") || peer.startsWith(u"ipv6:")) {
        // The last colon is the one before the port, since an IPv6 address holds colons of its
        // own. The prefix's colon is at index 4, so the test against 5 leaves a peer without a
        // port whole instead of cutting it down to "ipv4".
        const qsizetype colon = peer.lastIndexOf(u':');
        if (colon > 5) return peer.left(colon);
    }
    // Other kinds of peer are returned unchanged, as they do not have the address and port form
    // handled above.
    return peer;
}

}  // namespace quenda::server
