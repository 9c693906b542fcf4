/*
 * Creates the two helpers that a process component holds and passes a change of debug mode on to
 * the subclass.
 */
#include "process/tsvproceso.h"

#include "library/tdtmgnlibre.h"
#include "remote/tsvparametros.h"

namespace quenda {

TsvProceso::TsvProceso(QObject* AOwner)
    : QObject(AOwner),
      FDtmLibre(new TDtmGnLibre(this)),
      FsvParams(std::make_unique<TsvParametros>()) {}

TsvProceso::~TsvProceso() = default;

void TsvProceso::SetDebugMode(bool pValor) {
    FDebugMode = pValor;
    // Called after the value is stored, because an override may read FDebugMode, as
    // TsvProcesoClient does.
    AplicarDebugMode();
}

qint32 TsvProceso::GetInCodiEmpr() {
    return FInCodiEmpr;
}

}  // namespace quenda
