#pragma once
// TsvDCOM: what every remote function client holds: the input data of the next call, the output
// data and error text of the last one, the named parameters (TsvParametros) and the trace log
// (TsvDevLog, which keeps the error log). The class-level helpers read elements of data arrays
// and add or take out the special "<%NAME%>" elements (the thread-control tags).
//
// Owns its parameter list and trace log. Threading: not synchronised and no shared state; one
// client per thread (each worker thread makes its own).

#include <QObject>
#include <QString>

#include <memory>

#include "platform/variant/variant.h"

namespace quenda {

class TsvDevLog;
class TsvParametros;

class TsvDCOM : public QObject {
    Q_OBJECT

public:
    explicit TsvDCOM(QObject* AOwner = nullptr);
    ~TsvDCOM() override;

    // Input and output to arrays with no elements; error text, JSON text and parameters empty.
    // The trace log and the error log keep what they hold.
    virtual void Inicializar();

    Variant getDataIn(int pIndex, const Variant& pDefault) const;
    Variant getDataOut(int pIndex, const Variant& pDefault) const;
    // Element pIndex of pData, or pDefault when pData has no such element.
    static Variant getData(const Variant& pData, int pIndex, const Variant& pDefault);
    // The array is a parameter array (element 0 is "<%PARAMETROS%>").
    static bool ContieneParams(const Variant& pVarArray);
    // TsvParametros::GetIndexParametro, ExtractSpecialParam and IncludeSpecialParam.
    static int GetIndexParametro(const QString& pParametro, const Variant& pVarArray);
    static QString ExtraerParametro(const QString& pParametro, Variant& pVarArray);
    static void IncluirParametro(const QString& pParametro, const QString& pValor,
                                 Variant& pVarArray);

    const QString& StError() const { return FStError; }
    void SetStError(const QString& pValor) { FStError = pValor; }
    const QString& wErrorText() const { return FStError; }
    void SetwErrorText(const QString& pValor) { FStError = pValor; }
    // A JSON parameter text kept for the caller; the generic call does not send it.
    const QString& JSONParams() const { return FJSONParams; }
    void SetJSONParams(const QString& pValor) { FJSONParams = pValor; }

    TsvParametros& svParams() { return *FsvParams; }
    const TsvParametros& svParams() const { return *FsvParams; }
    TsvDevLog& svLog() { return *FsvLog; }
    const TsvDevLog& svLog() const { return *FsvLog; }

    Variant vDataIn = Variant::array(0);
    Variant vDataOut = Variant::array(0);

protected:
    QString& errorTextRef() { return FStError; }

private:
    QString FJSONParams;
    QString FStError;
    // Declared log first, so that the parameter list goes first when the client is freed.
    std::unique_ptr<TsvDevLog> FsvLog;
    std::unique_ptr<TsvParametros> FsvParams;
};

}  // namespace quenda
