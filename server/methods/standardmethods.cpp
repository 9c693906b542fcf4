// The late-bound methods that the process library calls on the application server.
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

#include "server/common/servererror.h"
#include "server/database/database.h"
#include "server/methods/genericdispatcher.h"
#include "server/methods/methodtable.h"
#include "server/methods/statementallowlist.h"
#include "server/security/sessionstore.h"
#include "server/security/sqltext.h"
#include "server/service/appservercore.h"
#include "server/service/callcontext.h"

namespace quenda::server {
namespace {

Q_LOGGING_CATEGORY(lcMethods, "quenda.server.methods")

[[noreturn]] void badArgument(const QString& method, int position, const QString& expected) {
    // position counts from 1, as the client numbers the method's arguments, while the handlers
    // index args from 0.
    throw ServerError::invalid(QStringLiteral("El argumento %1 de %2 debe ser %3").arg(position).arg(method, expected));
}

QString textArgument(const Variant& v, const QString& method, int position) {
    // An unset value counts as empty text and other simple values are converted; an array is
    // refused with an exception.
    if (v.isArray()) badArgument(method, position, QStringLiteral("un texto"));
    return v.isUnset() ? QString() : v.toString();
}

Variant programLogin(CallContext& call, std::vector<Variant>& args) {
    const Variant& data = args[0];
    // Six elements are the minimum because index 5 is read below: 1 is the user, 2 the password, 4
    // the company and 5 the program. Index 6, the workstation, is optional. Errors about these
    // elements name argument 1, since they all sit inside it.
    if (!data.isArray() || data.arrayLength() < 6)
        badArgument(QStringLiteral("ProgramLogin"), 1, QStringLiteral("un arreglo con los datos de inicio de sesión"));
    int company = 0;
    try {
        company = data.at(4).toInt();
    } catch (const VariantError&) {
        badArgument(QStringLiteral("ProgramLogin"), 1, QStringLiteral("un arreglo cuyo quinto elemento sea la empresa"));
    }
    const QString user = textArgument(data.at(1), QStringLiteral("ProgramLogin"), 1);
    const QString password = textArgument(data.at(2), QStringLiteral("ProgramLogin"), 1);
    const QString program = textArgument(data.at(5), QStringLiteral("ProgramLogin"), 1);
    const QString workstation = data.arrayLength() > 6 ? textArgument(data.at(6), QStringLiteral("ProgramLogin"), 1) : QString();
    const LoginResult r = call.core.sessions().login(user, password, company, program, workstation, call.peerAddress());
    // A refused login is a normal answer, not an exception: the method returns 1 with an empty
    // array and the reason in the third argument, and no token is issued.
    if (!r.ok) {
        args[1] = Variant::array(0);
        args[2] = Variant(r.errorText);
        return Variant::fromInt32(1);
    }
    qCInfo(lcMethods) << "session" << r.session.id << "opened for user" << r.session.user << "company" << company;
    // The token leaves through the call context and not through the by-reference arguments, which
    // carry the session number, user type and user.
    call.issuedToken = r.token;
    args[1] = Variant::fromList({Variant::fromInt32(r.session.id), Variant(r.session.userType), Variant(r.session.user)});
    args[2] = Variant(QString());
    return Variant::fromInt32(0);
}

Variant generic(CallContext& call, std::vector<Variant>& args) {
    // A ServerError thrown in here passes through before args[1] is written; error results from
    // the function itself come back as a code and an answer.
    GenericAnswer a = runGeneric(call, args[0]);
    args[1] = std::move(a.answer);
    return Variant::fromInt32(a.code);
}

Variant procesar(CallContext& call, std::vector<Variant>& args) {
    ProcesarAnswer a = runProcesar(call, args[0]);
    args[1] = std::move(a.dataOut);
    args[2] = Variant(a.errorText);
    return Variant::fromInt32(a.code);
}

Variant ejecutarSql(CallContext& call, std::vector<Variant>& args) {
    const Session& s = call.requireSession();
    const Variant& data = args[0];
    // Writes both output arguments and yields code 1, so a refusal can be returned in one step.
    // Malformed arguments and values foreign to the session are thrown as ServerError instead.
    auto refuse = [&](const QString& text) {
        args[1] = Variant::array(0);
        args[2] = Variant(text);
        return Variant::fromInt32(1);
    };
    if (!data.isArray() || data.arrayLength() < 1 || !data.at(0).isString())
        badArgument(QStringLiteral("EjecutarSQL"), 1, QStringLiteral("un arreglo cuyo primer elemento sea la sentencia"));
    const QString sql = data.at(0).stringRef();
    // The client's text serves as the lookup key; from here on the statement that is parsed and
    // run is the list's own allowed->text.
    const AllowedStatement* allowed = call.core.allowedStatements().find(sql);
    if (!allowed) {
        qCWarning(lcMethods) << "EjecutarSQL refused a statement outside the allow-list from session" << s.id;
        return refuse(QStringLiteral("La sentencia no está permitida por el servidor de aplicaciones"));
    }
    const QStringList names = placeholderNames(allowed->text);
    // The first element is the statement, so two placeholder names need an array of three: 3 - 1 =
    // 2. Values are matched to names by order, with names[0] taking element 1.
    if (data.arrayLength() - 1 != names.size())
        return refuse(QStringLiteral("La sentencia espera %1 valores y recibió %2").arg(names.size()).arg(data.arrayLength() - 1));
    NamedValues values;
    for (int i = 0; i < names.size(); ++i) {
        if (data.at(i + 1).isArray()) badArgument(QStringLiteral("EjecutarSQL"), 1, QStringLiteral("un arreglo de valores simples"));
        values.set(names[i], data.at(i + 1));
    }
    try {
        // These checks tie the statement to the session and must come before it is prepared and
        // run. An entry with an empty parameter name skips that check. The user value is trimmed
        // and upper-cased, so " ana " matches a session user ANA. A ServerError from here goes to
        // the caller; a value that does not convert ends in the refusal below.
        if (!allowed->companyParam.isEmpty() && values.value(allowed->companyParam).toInt() != s.company)
            throw ServerError::denied(QStringLiteral("La empresa de la sentencia no es la de la sesión"));
        if (!allowed->userParam.isEmpty() && values.value(allowed->userParam).toString().trimmed().toUpper() != s.user)
            throw ServerError::denied(QStringLiteral("El usuario de la sentencia no es el de la sesión"));
        if (!allowed->runParam.isEmpty()) call.requireOwnRun(values.value(allowed->runParam).toInt());
    } catch (const VariantError&) {
        return refuse(QStringLiteral("Valores no válidos para la sentencia"));
    }
    Database& db = call.core.database();
    const PositionalSql positional = toPositionalPlaceholders(allowed->text);
    QSqlQuery q(db.connection());
    if (!q.prepare(positional.text)) return refuse(q.lastError().text());
    // Values are looked up by name for each position, so binding follows the order of the
    // positional text and not the order in which the client sent them.
    for (int i = 0; i < positional.names.size(); ++i)
        q.bindValue(i, db.dialect().bindValue(values.value(positional.names[i])));
    if (!q.exec()) return refuse(q.lastError().text());
    // The client gets a row count and no result rows. Qt gives -1 when the count cannot be
    // determined.
    args[1] = Variant::fromList({Variant::fromInt32(q.numRowsAffected())});
    args[2] = Variant(QString());
    return Variant::fromInt32(0);
}

QString placeName(Database& db, const QString& sql, const QVariantList& values) {
    QSqlQuery q(db.connection());
    prepareOrThrow(q, sql, QStringLiteral("DiviPol"));
    for (int i = 0; i < values.size(); ++i) q.bindValue(i, values[i]);
    execOrThrow(q, QStringLiteral("DiviPol"));
    // No matching row and a null or blank name both give an empty string, which diviPol turns into
    // its "NO EXISTE" text. The values must be in the order of the question marks in the
    // statement.
    return q.next() ? q.value(0).toString().trimmed() : QString();
}

Variant diviPol(CallContext& call, std::vector<Variant>& args) {
    call.requireSession();
    const Variant& data = args[0];
    if (!data.isArray() || data.arrayLength() < 3) {
        args[1] = Variant::array(0);
        args[2] = Variant(QStringLiteral("DiviPol espera los códigos de país, departamento, municipio y localidad"));
        return Variant::fromInt32(1);
    }
    // The fourth code may be left out and unset codes count as 0. For [1, 5, 20] the array becomes
    // {1, 5, 20, 0}, so the locality lookup is skipped.
    int codes[4] = {0, 0, 0, 0};
    try {
        for (int i = 0; i < 4 && i < data.arrayLength(); ++i)
            codes[i] = data.at(i).isUnset() ? 0 : data.at(i).toInt();
    } catch (const VariantError&) {
        args[1] = Variant::array(0);
        args[2] = Variant(QStringLiteral("Los códigos de la división política deben ser números"));
        return Variant::fromInt32(1);
    }
    Database& db = call.core.database();
    const QString missing = QStringLiteral("NO EXISTE");
    auto orMissing = [&](const QString& v) { return v.isEmpty() ? missing : v; };
    const QString pais = orMissing(placeName(db, QStringLiteral("SELECT nom_pais FROM gn_paise WHERE cod_pais = ?"), {codes[0]}));
    // Departments, municipalities and localities share one table, and a zero marks the levels
    // below the row. Codes 1, 5, 20 read row (1, 5, 0, 0) for the department and (1, 5, 20, 0) for
    // the municipality. A name not found is still answered with code 0.
    const QString dpto = orMissing(placeName(
        db, QStringLiteral("SELECT nom_mpio FROM gn_divip WHERE cod_pais = ? AND cod_dpto = ? AND cod_mpio = 0 AND cod_loca = 0"),
        {codes[0], codes[1]}));
    const QString mpio = orMissing(placeName(
        db, QStringLiteral("SELECT nom_mpio FROM gn_divip WHERE cod_pais = ? AND cod_dpto = ? AND cod_mpio = ? AND cod_loca = 0"),
        {codes[0], codes[1], codes[2]}));
    // Locality 0 is "no locality": an empty name, as the client's own lookup gives.
    QString loca;
    if (codes[3] != 0)
        loca = orMissing(placeName(db,
                                   QStringLiteral("SELECT nom_mpio FROM gn_divip WHERE cod_pais = ? AND cod_dpto = ? "
                                                  "AND cod_mpio = ? AND cod_loca = ?"),
                                   {codes[0], codes[1], codes[2], codes[3]}));
    args[1] = Variant::fromList({Variant(pais), Variant(dpto), Variant(mpio), Variant(loca)});
    args[2] = Variant(QString());
    return Variant::fromInt32(0);
}

// The programs of a comma text as the suite writes it: items separated by commas or blanks, in
// double quotes when they contain them.
QStringList commaItems(const QString& text) {
    QStringList items;
    // Group 1 is the inside of a quoted item, where a doubled quote stands for one; group 2 is a
    // bare item.
    static const QRegularExpression item(QStringLiteral(R"re("((?:[^"]|"")*)"|([^,\s"]+))re"));
    auto it = item.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        // A null group 1 means the item was bare, while an empty quoted item gives an empty
        // string. The text A1, "B ""2"" C" yields A1 and B "2" C.
        items.push_back(m.captured(1).isNull() ? m.captured(2) : m.captured(1).replace(QStringLiteral("\"\""), QStringLiteral("\"")));
    }
    return items;
}

Variant buscarPathProgramaArreglo(CallContext& call, std::vector<Variant>& args) {
    const Session& s = call.requireSession();
    // Argument 2 carries the client's login text; the session already says who calls, so it is
    // neither read nor logged.
    QString requested;
    // The list may come as the first element of an array or as a plain string; other kinds of
    // value are refused.
    if (args[0].isArray() && args[0].arrayLength() > 0)
        requested = textArgument(args[0].at(0), QStringLiteral("BuscarPathProgramaArreglo"), 1);
    else if (args[0].isString())
        requested = args[0].stringRef();
    else
        badArgument(QStringLiteral("BuscarPathProgramaArreglo"), 1, QStringLiteral("un arreglo con la lista de programas"));
    Database& db = call.core.database();
    QStringList answer;
    for (const QString& program : commaItems(requested)) {
        QSqlQuery q(db.connection());
        prepareOrThrow(q,
                       QStringLiteral("SELECT P.COD_PROG, P.RUT_PROG FROM GN_PROGR P JOIN GN_USPRG G ON G.COD_PROG = P.COD_PROG "
                                      "WHERE UPPER(P.COD_PROG) = UPPER(?) AND G.COD_USUA = ?"),
                       QStringLiteral("BuscarPathProgramaArreglo"));
        q.bindValue(0, program.trimmed());
        q.bindValue(1, s.user);
        execOrThrow(q, QStringLiteral("BuscarPathProgramaArreglo"));
        // A program that does not exist, or that the session's user has no row for in GN_USPRG, is
        // left out of the answer without an error, so the client may get fewer entries than it
        // asked for.
        if (!q.next()) continue;
        QString entry = q.value(0).toString().trimmed() + u'=' + q.value(1).toString().trimmed();
        // Quoting mirrors what commaItems reads: inner quotes are doubled and the whole entry is
        // wrapped, so a comma or blank in a path does not split it.
        answer.push_back(u'"' + entry.replace(u'"', QStringLiteral("\"\"")) + u'"');
    }
    args[2] = Variant(s.userType);
    args[3] = Variant(s.user);
    // The entries travel as one comma-joined string in an array of one element; when no program
    // matched, that string is empty.
    args[4] = Variant::fromList({Variant(answer.join(u','))});
    return Variant::fromInt32(0);
}

}  // namespace

MethodTable MethodTable::standard() {
    // The count given for a method includes its by-reference outputs and must cover the highest
    // index its handler uses: Generic writes args[1] and so needs 2, BuscarPathProgramaArreglo
    // writes args[4] and needs 5.
    MethodTable t;
    // Needs no session because a successful call is what opens one.
    t.add({QStringLiteral("ProgramLogin"), 3, false, &programLogin});
    // Called before the login; the protocol and server parameter choose nothing on this server.
    t.add({QStringLiteral("Set_Appserver"), 2, false, [](CallContext&, std::vector<Variant>&) { return Variant(); }});
    t.add({QStringLiteral("Generic"), 2, true, &generic});
    t.add({QStringLiteral("Procesar"), 3, true, &procesar});
    t.add({QStringLiteral("BuscarFechaServidor"), 0, true,
           [](CallContext&, std::vector<Variant>&) { return Variant::fromDate(now()); }});
    t.add({QStringLiteral("EjecutarSQL"), 3, true, &ejecutarSql});
    t.add({QStringLiteral("DiviPol"), 3, true, &diviPol});
    t.add({QStringLiteral("BuscarPathProgramaArreglo"), 5, true, &buscarPathProgramaArreglo});
    return t;
}

}  // namespace quenda::server
