/*
 * Runs a remote function named by the client for the current session and packs its result into the
 * answer. runGeneric takes the name off the call array, tries the built-in functions, then looks
 * in the process registry under the session's program; runProcesar goes straight to the registry
 * with a fixed name. Registered functions run through callFunction, which turns ordinary
 * exceptions into an error result, while a ServerError passes through and fails the call.
 */
#include "server/methods/genericdispatcher.h"

#include <QLoggingCategory>

#include <cstdio>
#include <ctime>

#include "server/common/servererror.h"
#include "server/processes/processregistry.h"
#include "server/processes/variantarrays.h"
#include "server/security/sessionstore.h"
#include "server/service/appservercore.h"
#include "server/service/callcontext.h"

namespace quenda::server {
namespace {

Q_LOGGING_CATEGORY(lcGeneric, "quenda.server.generic")

Variant tail(const Variant& array, int from) {
    // For ["&CerrarProceso", 41] and from 1 the result is [41]; for ["&Ping"] the loop does not
    // run and the result is an empty array.
    VariantList rest;
    for (int i = from; i < array.arrayLength(); ++i) rest.push_back(array.at(i));
    return Variant::fromList(std::move(rest));
}

int runArgument(const Variant& value, const QString& function) {
    try {
        return value.toInt();
    } catch (const VariantError&) {
        throw ServerError::invalid(QStringLiteral("El número de proceso enviado a %1 no es válido").arg(function));
    }
}

ProcessResult callFunction(CallContext& call, const ProcessFunction& function, const QString& name, const Variant& data) {
    // Where each call of a run was served: with several instances on one database, the logs
    // together show the run.
    qCInfo(lcGeneric).noquote() << QStringLiteral("función %1 de la sesión %2").arg(name).arg(call.session ? call.session->id : 0);
    ProcessContext context(call, name, data);
    try {
        return function(context);
    } catch (const ServerError&) {
        // Handlers are tried in order, so this one stands first: a ServerError must reach the
        // caller as such and not be folded into a result with code 1.
        throw;
    } catch (const Exception& e) {
        ProcessResult r;
        r.code = 1;
        r.errorText = e.message();
        return r;
    } catch (const std::exception& e) {
        qCWarning(lcGeneric) << "process function" << name << "failed:" << e.what();
        ProcessResult r;
        r.code = 1;
        r.errorText = QStringLiteral("Error interno en la función %1").arg(name);
        return r;
    }
}

void appendMarkers(Variant& out, const ProcessResult& r, bool withLogs) {
    // The test is for presence, not value: a count of 0 is still reported. Markers follow the
    // output, so out must already hold the function's elements.
    if (r.processedRecords) appendSpecialElement(out, QStringLiteral("<%REGPROC%>"), QString::number(*r.processedRecords));
    if (r.cancelled) appendSpecialElement(out, QStringLiteral("<%CANCELADO%>"), QString());
    if (withLogs && !r.textLog.isEmpty()) appendSpecialElement(out, QStringLiteral("<%TEXTOLOG%>"), r.textLog);
    if (withLogs && !r.xmlErrors.isEmpty()) appendSpecialElement(out, QStringLiteral("<%XMLERRORS%>"), r.xmlErrors);
}

GenericAnswer answerOf(const ProcessResult& r) {
    // Element 0 is the error text, then come the output elements, then the markers. With no error
    // text, output [7, 8] and 12 processed records, the answer starts "", 7, 8 and then carries
    // the marker with "12".
    VariantList elements{Variant(r.errorText)};
    for (const Variant& v : r.dataOut.elements()) elements.push_back(v);
    GenericAnswer a;
    a.code = r.code;
    a.answer = Variant::fromList(std::move(elements));
    appendMarkers(a.answer, r, true);
    return a;
}

// The server's local time as "dd/MM/yyyy HH:mm:ss". localtime_r uses the zone as last loaded,
// where QDateTime's local time has the C library look at /etc/localtime again on every call:
// that look was a good part of the cost of a ping.
QString localClockText() {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    char text[64];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d:%02d", local.tm_mday, local.tm_mon + 1,
                  local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
    return QString::fromLatin1(text);
}

ProcessResult ping(CallContext& call) {
    ProcessResult r;
    const Session& s = call.requireSession();
    // The status text travels in errorText because answerOf puts that field in the first element
    // of the answer.
    r.errorText = QStringLiteral("Servidor de aplicaciones Quenda activo.\r\nFecha y hora del servidor: %1\r\n"
                                 "Sesión %2 del usuario %3, empresa %4.")
                      .arg(localClockText())
                      .arg(s.id)
                      .arg(s.user)
                      .arg(s.company);
    return r;
}

ProcessResult requestCancellation(CallContext& call, const Variant& data) {
    const NamedValues params = readParameterArray(data);
    const Variant* run = params.find(QStringLiteral("gInSesionID"));
    ProcessResult r;
    if (!run || run->isUnset()) {
        r.code = 1;
        r.errorText = QStringLiteral("Falta el parámetro gInSesionID de la solicitud de cancelación");
        return r;
    }
    const int runId = runArgument(*run, QStringLiteral("&SolicitarCancelacion"));
    // The ownership check throws before the session store is touched, so a run that is not the
    // caller's gets no cancel request.
    call.requireOwnRun(runId);
    call.core.sessions().requestCancel(runId);
    qCInfo(lcGeneric) << "cancellation requested for run" << runId;
    return r;
}

ProcessResult closeProcess(CallContext& call, const Variant& data) {
    if (data.arrayLength() < 1)
        throw ServerError::invalid(QStringLiteral("&CerrarProceso espera el número de proceso"));
    const int runId = runArgument(data.at(0), QStringLiteral("&CerrarProceso"));
    call.requireOwnRun(runId);
    ProcessResult r;
    // The program's own closing step is optional; without it the answer is the default result. The
    // step receives data whole, with the run number still at position 0.
    if (const ProcessFunction* own = call.core.processes().find(call.requireSession().program,
                                                                QStringLiteral("&CerrarProceso")))
        r = callFunction(call, *own, QStringLiteral("&CerrarProceso"), data);
    // Cleared after the program's step, so a pending cancel request stays in place while that step
    // runs. An error result from the step does not stop the clearing.
    call.core.sessions().clearCancel(runId);
    return r;
}

}  // namespace

GenericAnswer runGeneric(CallContext& call, const Variant& callArray) {
    const Session& session = call.requireSession();
    if (callArray.arrayLength() < 1 || !callArray.at(0).isString())
        throw ServerError::invalid(
            QStringLiteral("Generic espera un arreglo cuyo primer elemento sea el nombre de la función"));
    const QString function = callArray.at(0).stringRef().trimmed();
    const Variant data = tail(callArray, 1);
    // Built-in names are tested before the registry, so a program cannot replace &Ping by
    // registering the same name.
    if (function.compare(u"&Ping", Qt::CaseInsensitive) == 0) return answerOf(ping(call));
    if (function.compare(u"&SolicitarCancelacion", Qt::CaseInsensitive) == 0)
        return answerOf(requestCancellation(call, data));
    if (function.compare(u"&CerrarProceso", Qt::CaseInsensitive) == 0) return answerOf(closeProcess(call, data));
    const ProcessFunction* target = call.core.processes().find(session.program, function);
    if (!target)
        throw ServerError::unimplemented(QStringLiteral("La función remota '%1' no existe para el programa %2")
                                             .arg(function, session.program));
    return answerOf(callFunction(call, *target, function, data));
}

ProcesarAnswer runProcesar(CallContext& call, const Variant& dataIn) {
    const Session& session = call.requireSession();
    const ProcessFunction* target = call.core.processes().find(session.program, QStringLiteral("Procesar"));
    if (!target)
        throw ServerError::unimplemented(
            QStringLiteral("El programa %1 no tiene la función de proceso 'Procesar'").arg(session.program));
    const ProcessResult r = callFunction(call, *target, QStringLiteral("Procesar"), dataIn);
    ProcesarAnswer a;
    a.code = r.code;
    a.errorText = r.errorText;
    // Output that is not an array becomes an empty one, so that appendMarkers has an array to add
    // to. The error text stays out of dataOut and goes back in its own field, unlike in answerOf.
    a.dataOut = r.dataOut.isArray() ? r.dataOut : Variant::array(0);
    appendMarkers(a.dataOut, r, false);
    return a;
}

}  // namespace quenda::server
