/*
 * Packs a function name and its input into one array, sends it through a LateBoundCaller to the
 * server's "Generic" method and unpacks the answer. The short ExecRemoteFunction() works on the
 * client's own fields and delegates to the long one, which turns exceptions into code 1 and an
 * error text. Trace and error-list elements move from the output into the log before the caller
 * sees the data.
 */
#include "remote/tsvdcomclient.h"

#include <exception>

#include "diag/tsvdevlog.h"
#include "remote/lateboundcaller.h"
#include "remote/sdcomconnectioncaller.h"
#include "remote/tsvparametros.h"
#include "util/variantarrays.h"

namespace quenda {

namespace {

const QString kTextoLog = QStringLiteral("<%TEXTOLOG%>");
const QString kXmlErrors = QStringLiteral("<%XMLERRORS%>");

// Doubles inner quotes: O'Neil becomes 'O''Neil'.
QString quotedName(const QString& name) {
    QString inner = name;
    inner.replace(u'\'', QStringLiteral("''"));
    return u'\'' + inner + u'\'';
}

QString messageOf(const std::exception& error) {
    if (const auto* own = dynamic_cast<const Exception*>(&error))
        return own->message();
    return QString::fromUtf8(error.what());
}

}  // namespace

TsvDCOMClient::TsvDCOMClient(QObject* AOwner, SDCOMConnection* pDCOM)
    : TsvDCOM(AOwner),
      ownCaller_(pDCOM ? std::make_unique<SDCOMConnectionCaller>(*pDCOM) : nullptr),
      FDCOM(ownCaller_.get()) {
    svLog().SetEntorno(teCliente);
}

TsvDCOMClient::TsvDCOMClient(QObject* AOwner, LateBoundCaller* pCaller)
    : TsvDCOM(AOwner), FDCOM(pCaller) {
    svLog().SetEntorno(teCliente);
}

TsvDCOMClient::~TsvDCOMClient() = default;

TsvDCOMClient& TsvDCOMClient::Init() {
    Inicializar();
    return *this;
}

TsvDCOMClient& TsvDCOMClient::setDataIn(const Variant& pData) {
    const Variant data = pData;  // pData may be this client's own vDataOut
    Inicializar();
    vDataIn = data;
    return *this;
}

int TsvDCOMClient::ExecRemoteFunction(const QString& pFunctionName, const Variant& pDataIn,
                                      Variant& pDataOut, QString& pStError) {
    const Variant dataIn = pDataIn;  // the arguments may be this client's own fields
    vDataIn = dataIn;
    pDataOut = Variant();
    pStError.clear();
    try {
        const int length = LongitudArray(dataIn);
        // For "Sumar" with input [4, 7] the array sent is ["Sumar", 4, 7].
        Variant callArray = Variant::array(length + 1);
        callArray.setAt(0, Variant(pFunctionName));
        for (int i = 0; i < length; ++i) callArray.setAt(i + 1, dataIn.at(i));

        // From here on a failure leaves an empty array in pDataOut; an earlier one leaves it
        // unset.
        pDataOut = Variant::array(0);
        std::vector<CallArgument> arguments{{callArray, true}, {Variant::array(0), true}};
        // Thrown inside the outer try, so the caller gets code 1 and this text, not an exception.
        if (!FDCOM)
            throw Exception(QStringLiteral("No hay conexión con el servidor de aplicaciones"));
        Variant result;
        try {
            result = FDCOM->Invoke(QStringLiteral("Generic"), arguments);
        } catch (const ServidorNoDisponible&) {
            // The call never reached the dispatch: the connection's own text, without the prefix.
            throw;
        } catch (const std::exception& error) {
            throw Exception(QStringLiteral("[AppServer.Generic].") + messageOf(error));
        }
        const int code = result.toInt();

        // The second argument went by reference, so the server's answer is now in it. An answer of
        // ["aviso", 10, 20] gives error text "aviso" and output [10, 20]; a single element leaves
        // the output empty.
        const Variant& answer = arguments[1].value;
        const int answerLength = LongitudArray(answer);
        if (answerLength > 0) {
            const Variant& errorText = answer.at(0);
            pStError = errorText.isUnset() ? QString() : errorText.toString();
            if (answerLength > 1) {
                VariantList output(answer.elements().begin() + 1, answer.elements().end());
                pDataOut = Variant::fromList(std::move(output));
            }
        }

        const QString textoLog = ExtraerParametro(kTextoLog, pDataOut);
        if (!textoLog.isEmpty())
            svLog().AttachLog(textoLog);
        svLog().AppendErrors(ExtraerParametro(kXmlErrors, pDataOut));
        // The server's code is returned as it came, so a non-zero result can still carry output
        // and log text.
        return code;
    } catch (const std::exception& error) {
        pStError = QStringLiteral("Error al llamar la función remota ") +
                   quotedName(pFunctionName) + QStringLiteral("\r\nError: ") + messageOf(error);
        return 1;
    } catch (...) {
        pStError = QStringLiteral("Error al llamar la función remota ") +
                   quotedName(pFunctionName) + QStringLiteral("\r\nError: ");
        return 1;
    }
}

int TsvDCOMClient::ExecRemoteFunction(const QString& pFunctionName) {
    svLog().Add(QStringLiteral("Ejecutando función Remota: ") + pFunctionName);
    if (svParams().Count() > 0)
        svParams().AssignToVarArray(vDataIn);
    // Passes the client's own fields as both input and output, which is why the other overload
    // copies its input before clearing anything.
    return ExecRemoteFunction(pFunctionName, vDataIn, vDataOut, errorTextRef());
}

Variant TsvDCOMClient::getValueFrom(const QString& pFunctionName, const Variant& pDefault,
                                    int pIndex) {
    // Any non-zero code gives pDefault, even if the server also returned data.
    if (ExecRemoteFunction(pFunctionName) != 0)
        return pDefault;
    return getData(vDataOut, pIndex, pDefault);
}

}  // namespace quenda
