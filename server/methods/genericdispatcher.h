#pragma once
// The generic remote function: the call array holds the function name and its data; the answer
// array holds the error text and the output, with the special elements the client reads
// ("<%TEXTOLOG%>", "<%XMLERRORS%>", "<%REGPROC%>", "<%CANCELADO%>"). Built in: "&Ping",
// "&SolicitarCancelacion", "&CerrarProceso"; every other name goes to the process registry.
// Stateless; one call per thread.

#include "platform/variant/variant.h"

namespace quenda::server {

struct CallContext;

struct GenericAnswer {
    int code = 0;
    Variant answer = Variant::array(0);
};

// Throws ServerError for a call array that is not an array of a function name and data, an
// unknown function, or a run that is not the caller's.
GenericAnswer runGeneric(CallContext& call, const Variant& callArray);

// The late-bound "Procesar": the program's process function "Procesar" with the data as sent;
// the output carries "<%REGPROC%>" and "<%CANCELADO%>" but no trace or error list.
struct ProcesarAnswer {
    int code = 0;
    Variant dataOut = Variant::array(0);
    QString errorText;
};
ProcesarAnswer runProcesar(CallContext& call, const Variant& dataIn);

}  // namespace quenda::server
