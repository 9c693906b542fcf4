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
// How many rows past the next range's nominal end are requested ahead of its cut: they cover
// this range growing by up to kVentanaProxima - kPrimerBloque - 1 siblings (and the range after
// it by about as many again).
constexpr int kVentanaProxima = 48;
constexpr int kVentanaLejana = 128;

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
    // Split by hand: a single name is kept as it is given, without QString::split's general
    // path, which costs more than a whole cut when the run starts with a cold cache.
    FCamposLlave.clear();
    for (qsizetype desde = 0; !pTexto.isEmpty();) {
        const qsizetype hasta = pTexto.indexOf(u';', desde);
        if (hasta < 0) {
            FCamposLlave.append(desde == 0 ? pTexto : pTexto.sliced(desde));
            break;
        }
        FCamposLlave.append(pTexto.sliced(desde, hasta - desde));
        desde = hasta + 1;
    }
    // The stored values are unassigned until AsignarValoresCampos; the array is made there.
    FArrayCampos = Variant();
}

void TCampos::AsignarValoresCampos() {
    VariantList valores;
    valores.reserve(FCamposLlave.size());
    for (const QString& nombre : FCamposLlave) {
        const Field* field = FDataset ? FDataset->FindField(nombre) : nullptr;
        valores.push_back(field ? field->AsVariant() : Variant::null());
    }
    FArrayCampos = Variant::fromList(std::move(valores));
}

bool TCampos::SonHermanos() const {
    if (FCamposLlave.isEmpty() || !FDataset)
        return false;
    static const Variant sinAsignar;
    for (int i = 0; i < FCamposLlave.size(); ++i) {
        const Field* field = FDataset->FindField(FCamposLlave.at(i));
        if (!field)
            continue;
        const Variant& guardado = FArrayCampos.isArray() ? FArrayCampos.at(i) : sinAsignar;
        if (!(guardado == field->AsVariant()))
            return false;
    }
    return true;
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
    if (!FCamposLlave.isEmpty() && fin < total) {
        // Keys the data set lacks are skipped, as SonHermanos does; without any, every record
        // is a sibling.
        QVarLengthArray<const Field*, 4> campos;
        for (const QString& nombre : FCamposLlave) {
            if (const Field* field = FDataset->FindField(nombre))
                campos.append(field);
        }
        if (campos.isEmpty()) {
            fin = total;
        } else {
            // The dispatcher cuts the threads in order, each range starting after the last:
            // what the next cuts will read is requested from memory a cut or two before they
            // read it, one level at a time (place in the view, record, values), so that those
            // misses overlap with this cut instead of following it. Only a hint: a caller that
            // cuts in another order gets the same ranges.
            const bool sigueOtroCorte = FThreadId + 1 < FNumHilos;
            const auto pedir = [&](std::int64_t desde, int filas, RowPrefetch hasta) {
                if (desde < total)
                    FDataset->prefetchRows(int(desde), filas, hasta, campos);
            };
            const std::int64_t proximoFin = std::int64_t(fin) + FRegistrosPorHilo;
            if (sigueOtroCorte) {
                pedir(proximoFin + FRegistrosPorHilo - 1, kVentanaLejana, RowPrefetch::Position);
                pedir(proximoFin - 1, kVentanaProxima, RowPrefetch::Record);
            }
            fin = FinTrasHermanos(fin, total, campos);
            if (sigueOtroCorte)
                pedir(std::int64_t(fin) + FRegistrosPorHilo - 1, kPrimerBloque + 1,
                      RowPrefetch::Values);
        }
    }
    FMinimo = inicio;
    FMaximo = fin;
}

int TCampos::FinTrasHermanos(int pFin, int pTotal, std::span<const Field* const> campos) const {
    // The copy is ordered by the keys, so the siblings of the end record follow it directly: the
    // range grows over them and stops at the first record with other key values. The rows are
    // read in place (the cursor does not move), in blocks whose values are requested together:
    // the rows around a cut are far apart in a large copy and rarely in the cache.
    const int referencia = pFin - 1;  // the end record's row
    int bloque = kPrimerBloque;
    FDataset->prefetchRows(referencia, bloque + 1, RowPrefetch::Values, campos);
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
            FDataset->prefetchRows(fin, bloque, RowPrefetch::Values, campos);
            pedidasHasta = fin + bloque;
        }
        if (!hermano(fin))
            break;
        ++fin;
    }
    return fin;
}

}  // namespace quenda
