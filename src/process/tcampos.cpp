#include "process/tcampos.h"

#include <QVarLengthArray>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "platform/data/dataset.h"
#include "platform/data/field.h"

namespace quenda {

namespace {

// Rows whose values one request asks for at first while a range grows over siblings; every
// further request doubles, up to the largest.
constexpr int kPrimerBloque = 16;
constexpr int kMayorBloque = 256;
// How many later cuts the first cuts of a run request rows for, and at most how many rows each.
constexpr int kCortesPedidos = 32;
constexpr int kFilasPorCorte = 16;

// Calls pHacer with each name of a list separated by ";", empty names included; nothing for an
// empty list.
template <typename Hacer>
void paraCadaNombre(QStringView pLista, Hacer&& pHacer) {
    if (pLista.isEmpty())
        return;
    qsizetype desde = 0;
    for (qsizetype i = 0; i < pLista.size(); ++i) {
        if (pLista[i] == u';') {
            pHacer(pLista.sliced(desde, i - desde));
            desde = i + 1;
        }
    }
    pHacer(pLista.sliced(desde));
}

}  // namespace

RangoRegistros RangoIgual(int pThreadId, int pNumHilos, int pRegistrosPorHilo, int pTotal) {
    if (pNumHilos > 1) {
        RangoRegistros rango{(pThreadId - 1) * pRegistrosPorHilo + 1,
                             pThreadId * pRegistrosPorHilo};
        if (pThreadId == pNumHilos)
            rango.Maximo = pTotal;
        return rango;
    }
    if (pTotal > 0)
        return {1, pTotal};
    return {};
}

TCampos::TCampos(QObject* AOwner) : QObject(AOwner) {}

void TCampos::SetCamposLlave(const QString& pTexto) {
    // Kept as given (a list split at ";" and joined again is the same text); the names are
    // read from it where they are used. The stored values are unassigned until
    // AsignarValoresCampos, which makes the array.
    FCamposLlave = pTexto;
    FArrayCampos = Variant();
}

void TCampos::AsignarValoresCampos() {
    VariantList valores;
    paraCadaNombre(FCamposLlave, [&](QStringView nombre) {
        const Field* field = FDataset ? FDataset->FindField(nombre) : nullptr;
        valores.push_back(field ? field->AsVariant() : Variant::null());
    });
    FArrayCampos = Variant::fromList(std::move(valores));
}

bool TCampos::SonHermanos() const {
    if (FCamposLlave.isEmpty() || !FDataset)
        return false;
    static const Variant sinAsignar;
    bool hermanos = true;
    int i = 0;
    paraCadaNombre(FCamposLlave, [&](QStringView nombre) {
        const int indice = i++;
        const Field* field = hermanos ? FDataset->FindField(nombre) : nullptr;
        if (!field)
            return;
        const Variant& guardado = FArrayCampos.isArray() ? FArrayCampos.at(indice) : sinAsignar;
        hermanos = guardado == field->AsVariant();
    });
    return hermanos;
}

void TCampos::GetNextMaxMin() {
    if (!FDataset || !FDataset->Active() || FDataset->IsEmpty())
        return;
    // A pending edit is written first, as moving the cursor would.
    FDataset->CheckBrowseMode();
    const int total = FDataset->RecordCount();
    const int inicio = FMaximo + 1;
    int fin = FMaximo + FRegistrosPorHilo;
    if (fin > total || FThreadId >= FNumHilos)
        fin = total;
    if (!FCamposLlave.isEmpty() && fin < total)
        fin = FinDelCorte(fin, total);
    FMinimo = inicio;
    FMaximo = fin;
}

int TCampos::FinDelCorte(int pFin, int pTotal) {
    // The dispatcher cuts the threads in order, each range starting after the one before, and
    // the rows of a large copy are rarely in the cache when a run starts: each miss costs a
    // walk of the page tables as well. So the first cuts of a run ask for the rows where the
    // later ones should fall, one level per cut (their places in the view, their records, their
    // values), each level for all those cuts together, so that their misses overlap; and each
    // cut asks for its own rows before it looks up the key fields. Later cuts are taken to grow
    // over as many siblings as the last one. Only hints: any order of calls cuts the same ranges.
    if (FThreadId != FHiloAnterior + 1)
        FEtapa = 0;
    const bool adelantar = FThreadId + 1 < FNumHilos && FEtapa < 3;
    const int referencia = pFin - 1;  // the end record's row
    const auto pedirSiguientes = [&](RowPrefetch pHasta, std::span<const Field* const> pCampos) {
        PedirCortesSiguientes(pFin, FRegistrosPorHilo + FCrecimiento,
                              std::clamp(FCrecimiento + 2, 2, kFilasPorCorte), pHasta, pCampos);
    };
    FDataset->prefetchRow(referencia, RowPrefetch::Position);
    FDataset->prefetchRow(referencia + kPrimerBloque, RowPrefetch::Position);
    if (adelantar && FEtapa == 0)
        PedirCortesSiguientes(pFin, FRegistrosPorHilo, 1, RowPrefetch::Position, {});

    // Keys the data set lacks are skipped, as SonHermanos does; without any, every record is a
    // sibling.
    QVarLengthArray<const Field*, 4> campos;
    paraCadaNombre(FCamposLlave, [&](QStringView nombre) {
        if (const Field* field = FDataset->FindField(nombre))
            campos.append(field);
    });
    if (campos.isEmpty())
        return pTotal;

    for (int fila = referencia; fila <= referencia + kPrimerBloque; ++fila)
        FDataset->prefetchRow(fila, RowPrefetch::Record);
    if (adelantar && FEtapa > 0)
        pedirSiguientes(FEtapa == 1 ? RowPrefetch::Record : RowPrefetch::Values, campos);
    const int fin = FinTrasHermanos(pFin, pTotal, campos);
    FCrecimiento = fin - pFin;
    FHiloAnterior = FThreadId;
    if (adelantar && FEtapa == 0)
        pedirSiguientes(RowPrefetch::Position, {});  // once more, where this cut's growth puts them
    FEtapa = std::min(FEtapa + 1, 3);
    return fin;
}

int TCampos::FinTrasHermanos(int pFin, int pTotal, std::span<const Field* const> campos) const {
    // The copy is ordered by the keys, so the siblings of the end record follow it directly: the
    // range grows over them and stops at the first record with other key values. The rows are
    // read in place (the cursor does not move), in blocks whose values are requested together.
    const int referencia = pFin - 1;
    const auto pedir = [&](int desde, int filas) {
        for (int fila = desde; fila < desde + filas; ++fila) {
            for (const Field* field : campos)
                FDataset->prefetchRow(fila, RowPrefetch::Values, field);
        }
    };
    int bloque = kPrimerBloque;
    pedir(referencia, bloque + 1);
    int pedidasHasta = pFin + bloque;
    QVarLengthArray<const Variant*, 4> valores;
    for (const Field* field : campos)
        valores.append(&FDataset->valueAt(referencia, *field));
    const auto hermano = [&](int fila) {
        for (std::size_t i = 0; i < campos.size(); ++i) {
            if (!(FDataset->valueAt(fila, *campos[i]) == *valores[qsizetype(i)]))
                return false;
        }
        return true;
    };
    int fin = pFin;
    while (fin < pTotal) {
        if (fin == pedidasHasta) {
            bloque = std::min(bloque * 2, kMayorBloque);
            pedir(fin, bloque);
            pedidasHasta = fin + bloque;
        }
        if (!hermano(fin))
            break;
        ++fin;
    }
    return fin;
}

void TCampos::PedirCortesSiguientes(int pFin, int pAvance, int pFilas, RowPrefetch pHasta,
                                    std::span<const Field* const> campos) const {
    // The end rows of all cuts first, each a miss of its own, and only then the rows after
    // them, mostly on the same pages: few instructions between the misses let the processor
    // have them all outstanding together.
    const int total = FDataset->RecordCount();
    const int cortes = std::min(kCortesPedidos, FNumHilos - FThreadId - 1);
    const auto pasada = [&](int desde, int hasta) {  // rows [end + desde, end + hasta) of each cut
        std::int64_t referencia = std::int64_t(pFin) - 1;
        for (int corte = 1; corte <= cortes; ++corte) {
            referencia += pAvance;
            if (referencia >= total)
                break;
            if (referencia < 0)
                continue;
            const int ultima = int(std::min<std::int64_t>(referencia + hasta, total));
            for (int fila = int(referencia) + desde; fila < ultima; ++fila) {
                if (pHasta != RowPrefetch::Values) {
                    FDataset->prefetchRow(fila, pHasta);
                    continue;
                }
                for (const Field* field : campos)
                    FDataset->prefetchRow(fila, pHasta, field);
            }
        }
    };
    pasada(0, 1);
    if (pFilas > 1)
        pasada(1, pFilas);
}

}  // namespace quenda
