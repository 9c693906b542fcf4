#include "process/tcampos.h"

#include <QVarLengthArray>

#include <utility>

#include "platform/data/dataset.h"
#include "platform/data/field.h"

namespace quenda {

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
    FCamposLlave = pTexto.isEmpty() ? QStringList() : pTexto.split(u';');
    FArrayCampos = Variant::array(int(FCamposLlave.size()));
}

void TCampos::AsignarValoresCampos() {
    FArrayCampos = Variant::array(int(FCamposLlave.size()));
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
    for (int i = 0; i < FCamposLlave.size(); ++i) {
        const Field* field = FDataset->FindField(FCamposLlave.at(i));
        if (!field)
            continue;
        if (!(FArrayCampos.at(i) == field->AsVariant()))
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
        // The copy is ordered by the keys, so the siblings of the end record follow it directly:
        // the range grows over them and stops at the first record with other key values. The
        // rows are read in place; the cursor does not move.
        const int referencia = fin - 1;  // the end record's row
        // Keys the data set lacks are skipped, as SonHermanos does.
        QVarLengthArray<std::pair<const Field*, const Variant*>, 4> llaves;
        for (const QString& nombre : FCamposLlave) {
            if (const Field* field = FDataset->FindField(nombre))
                llaves.append({field, &FDataset->valueAt(referencia, *field)});
        }
        const auto hermano = [&](int fila) {
            for (const auto& [field, valor] : llaves) {
                if (!(FDataset->valueAt(fila, *field) == *valor))
                    return false;
            }
            return true;
        };
        while (fin < total && hermano(fin))
            ++fin;
    }
    FMinimo = inicio;
    FMaximo = fin;
}

}  // namespace quenda
