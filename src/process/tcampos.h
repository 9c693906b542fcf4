#pragma once
// TCampos: cuts the record copy of a run into contiguous ranges of record numbers, one per worker
// thread, so that records with the same key values ("hermanos") never fall into two ranges: the
// end of a nominal range moves forward over the siblings of its last record. The copy is expected
// to be ordered by the key fields (setConsulta orders it so when the source has no order of its
// own); the walk stops at the first record with other key values, so cutting every range of a run
// reads each record about once. The records are read in place: cutting leaves the cursor where
// it is. A copy of many records is rarely in the cache when a run starts, so the first cut of a
// run also requests from memory the rows around where the later cuts will fall, all cuts at once
// and one level at a time (DataSet::prefetchRow); that is only a hint and changes no range.
//
// RangoIgual (the equal split) is the cut used without key fields or with one thread.
//
// Ownership: the data set is not owned; the trace log is not owned. Threading: the thread of the
// data set (the user-interface thread during a dispatch).

#include <QObject>
#include <QString>

#include <span>

#include "platform/variant/variant.h"

namespace quenda {

class DataSet;
class Field;
enum class RowPrefetch;
class TsvDevLog;

// A range of 1-based record numbers; [0, 0] when there is nothing to process.
struct RangoRegistros {
    int Minimo = 0;
    int Maximo = 0;
    friend bool operator==(const RangoRegistros&, const RangoRegistros&) = default;
};

// The equal split: thread pThreadId of pNumHilos takes pRegistrosPorHilo records, the last one up
// to pTotal. With one thread the whole copy, [1, pTotal], or [0, 0] when it has no records.
RangoRegistros RangoIgual(int pThreadId, int pNumHilos, int pRegistrosPorHilo, int pTotal);

class TCampos : public QObject {
    Q_OBJECT

public:
    explicit TCampos(QObject* AOwner = nullptr);

    int NumHilos() const { return FNumHilos; }
    void SetNumHilos(int pValor) { FNumHilos = pValor; }
    DataSet* Dataset() const { return FDataset; }
    void SetDataset(DataSet* pValor) { FDataset = pValor; }
    int RegistrosPorHilo() const { return FRegistrosPorHilo; }
    void SetRegistrosPorHilo(int pValor) { FRegistrosPorHilo = pValor; }
    int Maximo() const { return FMaximo; }
    void SetMaximo(int pValor) { FMaximo = pValor; }
    int Minimo() const { return FMinimo; }
    void SetMinimo(int pValor) { FMinimo = pValor; }
    int ThreadId() const { return FThreadId; }
    void SetThreadId(int pValor) { FThreadId = pValor; }
    QString CamposLlave() const { return FCamposLlave; }
    void SetCamposLlave(const QString& pTexto);

    // Cuts the range of thread ThreadId(): it starts after Maximo() and ends RegistrosPorHilo()
    // later (at the last record for the last thread), then past the siblings of its end record.
    // Nothing changes while the data set is closed or empty.
    void GetNextMaxMin();
    // Stores the key values of the current record (null for a key the data set lacks).
    void AsignarValoresCampos();
    // The current record has the stored key values; keys the data set lacks are skipped.
    bool SonHermanos() const;

    TsvDevLog* svDevLog = nullptr;

private:
    // The end of a range that would end at record pFin of pTotal, moved past pFin's siblings,
    // with the rows of later cuts requested ahead; FinTrasHermanos walks the siblings.
    int FinDelCorte(int pFin, int pTotal);
    int FinTrasHermanos(int pFin, int pTotal, std::span<const Field* const> campos) const;
    // Requests, to depth pHasta, the rows where the cuts after the one of nominal end pFin
    // should fall: each ends pAvance records after the one before and reads pFilas rows from
    // its end record on.
    void PedirCortesSiguientes(int pFin, int pAvance, int pFilas, RowPrefetch pHasta,
                               std::span<const Field* const> campos) const;

    QString FCamposLlave;  // the key names separated by ";", as given
    Variant FArrayCampos;
    DataSet* FDataset = nullptr;
    int FMaximo = 0;
    int FMinimo = 0;
    int FRegistrosPorHilo = 0;
    int FThreadId = 0;
    int FNumHilos = 0;
    // The rows requested ahead for later cuts: the thread of the last cut that grew over
    // siblings, how many records it grew, and how many levels of the later cuts' rows the
    // cuts since the first in order have asked for.
    int FHiloAnterior = 0;
    int FCrecimiento = 0;
    int FEtapa = 0;
};

}  // namespace quenda
