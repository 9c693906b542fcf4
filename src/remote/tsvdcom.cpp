/*
 * Holds the state around a remote call, namely input, output, error text, parameters and log, and
 * gives bounds-checked access to the data arrays. Inicializar() resets the per-call part, while
 * the marker helpers pass straight on to TsvParametros.
 */
#include "remote/tsvdcom.h"

#include "diag/tsvdevlog.h"
#include "remote/tsvparametros.h"
#include "util/variantarrays.h"

namespace quenda {

TsvDCOM::TsvDCOM(QObject* AOwner)
    : QObject(AOwner),
      FsvLog(std::make_unique<TsvDevLog>()),
      FsvParams(std::make_unique<TsvParametros>()) {}

// Defined here because the unique_ptr members need the complete log and parameter types, which the
// header only forward-declares.
TsvDCOM::~TsvDCOM() = default;

void TsvDCOM::Inicializar() {
    vDataIn = Variant::array(0);
    vDataOut = Variant::array(0);
    FStError.clear();
    FJSONParams.clear();
    FsvParams->Clear();
}

Variant TsvDCOM::getDataIn(int pIndex, const Variant& pDefault) const {
    return getData(vDataIn, pIndex, pDefault);
}

Variant TsvDCOM::getDataOut(int pIndex, const Variant& pDefault) const {
    return getData(vDataOut, pIndex, pDefault);
}

Variant TsvDCOM::getData(const Variant& pData, int pIndex, const Variant& pDefault) {
    // With three elements, indexes 0 to 2 are read, while -1 and 3 give pDefault.
    if (pIndex < 0 || pIndex >= LongitudArray(pData))
        return pDefault;
    return pData.at(pIndex);
}

bool TsvDCOM::ContieneParams(const Variant& pVarArray) {
    if (LongitudArray(pVarArray) < 1)
        return false;
    const Variant& first = pVarArray.at(0);
    // The type is tested first because element 0 of an ordinary data array may hold something
    // other than text.
    return first.isString() && first.stringRef() == TsvParametros::MarcadorParametros();
}

int TsvDCOM::GetIndexParametro(const QString& pParametro, const Variant& pVarArray) {
    return TsvParametros::GetIndexParametro(pParametro, pVarArray);
}

QString TsvDCOM::ExtraerParametro(const QString& pParametro, Variant& pVarArray) {
    return TsvParametros::ExtractSpecialParam(pParametro, pVarArray);
}

void TsvDCOM::IncluirParametro(const QString& pParametro, const QString& pValor,
                               Variant& pVarArray) {
    TsvParametros::IncludeSpecialParam(pParametro, pValor, pVarArray);
}

}  // namespace quenda
