#pragma once
// TsvDCOMClient: calls a named server function through the application server's generic method
// `Generic` and never raises. The call array is the function name followed by the input data's
// elements; the answer array is the error text followed by the output data. The server's trace
// ("<%TEXTOLOG%>" + text) goes into svLog() as an attached block and its error list
// ("<%XMLERRORS%>" + XML) into svLog()'s error log; both elements are taken out of the output,
// other special elements stay for the caller. Result 0 is success; every failure on this side
// gives 1 and the text "Error al llamar la función remota 'name'" CR LF "Error: " + reason.
//
// Typical use: Init() then ExecRemoteFunction("&Ping"); or svParams().Clear().SetParam(…) then
// ExecRemoteFunction(name). The connection (or caller) is not owned; it must outlive the calls.
// Threading: one thread only; each worker thread makes its own client on its own connection.

#include <QString>

#include <memory>

#include "platform/variant/variant.h"
#include "remote/tsvdcom.h"

namespace quenda {

class LateBoundCaller;
class SDCOMConnection;

class TsvDCOMClient : public TsvDCOM {
    Q_OBJECT

public:
    // The trace log is set to the client environment ("[CLI …]" lines).
    TsvDCOMClient(QObject* AOwner, SDCOMConnection* pDCOM);
    // The same through any late-bound caller (tests hand in a fake).
    TsvDCOMClient(QObject* AOwner, LateBoundCaller* pCaller);
    ~TsvDCOMClient() override;

    // The caller the calls go through; nullptr when the client was given no connection.
    LateBoundCaller* DCOM() const { return FDCOM; }

    TsvDCOMClient& Init();
    // Inicializar (which also clears the parameters), then vDataIn := pData.
    TsvDCOMClient& setDataIn(const Variant& pData);

    // Calls pFunctionName with pDataIn; pDataOut and pStError receive the output data and the
    // error text. Returns the server's result code, or 1 for a failure on this side.
    int ExecRemoteFunction(const QString& pFunctionName, const Variant& pDataIn, Variant& pDataOut,
                           QString& pStError);
    // Traces the call, sends the parameter array when svParams() holds parameters (else
    // vDataIn), and leaves the output in vDataOut and the error text in StError().
    int ExecRemoteFunction(const QString& pFunctionName);
    // Element pIndex of the output of a successful call, else pDefault.
    Variant getValueFrom(const QString& pFunctionName, const Variant& pDefault, int pIndex);

private:
    std::unique_ptr<LateBoundCaller> ownCaller_;  // the adapter of a given connection
    LateBoundCaller* FDCOM;
};

}  // namespace quenda
