#pragma once
// ResultadoCorrida: what the threads of one run of the accounting interface answered, gathered
// for the outcome message and the error list.
//
// - The error lists: each thread answers its own "gSlErrores" (a data packet of REG_ERRO and
//   MSG_ERRO, numbered from 1 by that thread). They are merged into one list, in thread order and
//   within a thread in REG_ERRO order, and numbered again from 1, so that every REG_ERRO is
//   unique and there is one error per row.
// - The counts: the records each thread rejected ("gInRegRech") and found posted by an earlier
//   run ("gInRegPrev"); the records posted are the run's total (<%REGPROC%>), given at the end.
// - The lot: the close of the run ("&CerrarProceso") names the lot and gives its debit and
//   credit totals, lines and state ("C" balanced, "D" with a difference).
//
// A value object; the process form keeps one and restarts it with every run.
// Threading: user-interface thread only.

#include <QString>

#include <vector>

#include "platform/variant/variant.h"

namespace quenda {

class TsvParametros;

class ResultadoCorrida {
public:
    void Reiniciar();

    // One thread's answer, as the consolidation event hands it over.
    void AgregarHilo(const TsvParametros& psvParams);
    // An error of the run as a whole (a thread that could not start), as one more row.
    void AgregarError(const QString& pStMensaje) { FErrores.push_back(pStMensaje); }
    // The output of the run's close: a parameter array; anything else leaves no lot.
    void AgregarCierre(const Variant& pDataCierre);

    int Hilos() const { return FHilos; }
    int Errores() const { return int(FErrores.size()); }
    // The merged error list as a data packet text (REG_ERRO, MSG_ERRO).
    QString ErroresXML() const;
    int Rechazados() const { return FRechazados; }
    int YaContabilizados() const { return FYaContabilizados; }

    bool TieneLote() const { return !FLote.isEmpty(); }
    const QString& Lote() const { return FLote; }
    double Debitos() const { return FDebitos; }
    double Creditos() const { return FCreditos; }
    int Lineas() const { return FLineas; }
    // Debits equal credits to the cent (and the server did not close the lot as unbalanced).
    bool LoteCuadra() const;

    // The lines the outcome message adds to its first text, each led by "\r": the records
    // posted, rejected and posted before, the lot's totals, a warning when the lot does not
    // balance, and a plain statement when the run posted nothing. Amounts and counts in the
    // format settings. A check (pBoValidacion) posts nothing: it tells what would be posted.
    QString Resumen(int pInContabilizados, bool pBoValidacion = false) const;

private:
    int FHilos = 0;
    std::vector<QString> FErrores;
    int FRechazados = 0;
    int FYaContabilizados = 0;
    QString FLote;
    double FDebitos = 0;
    double FCreditos = 0;
    int FLineas = 0;
    QString FEstado;
};

}  // namespace quenda
