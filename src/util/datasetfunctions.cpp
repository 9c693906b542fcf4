/*
 * Reads and copies data-set records by field name. The functions that take a names text split it
 * through fieldList, and a closed or empty set counts as nothing to read or copy. CopiarRegistros
 * drives CopiarRegistro: it appends a row, lets CopiarRegistro fill the row already being edited,
 * and posts it itself. ControlsDisabled brackets the cursor moves, so controls come back on every
 * way out.
 */
#include "util/datasetfunctions.h"

#include "util/textfunctions.h"

namespace quenda {

namespace {

// Only an empty text falls back to all the field names. "A;;B" gives three entries with an empty
// one in the middle, so positions in a result still match the text.
QStringList fieldList(const DataSet& dataSet, const QString& names) {
    QStringList list;
    DividirTexto(list, names, QStringLiteral(";"));
    return list.isEmpty() ? dataSet.FieldNames() : list;
}

bool isEditing(const DataSet& dataSet) {
    return dataSet.State() == DataSetState::Edit || dataSet.State() == DataSetState::Insert;
}

// Suspends a data set's controls for its lifetime.
class ControlsDisabled {
public:
    explicit ControlsDisabled(DataSet& dataSet) : dataSet_(dataSet) { dataSet_.DisableControls(); }
    ~ControlsDisabled() { dataSet_.EnableControls(); }
    // A copy would call EnableControls a second time for a single DisableControls.
    ControlsDisabled(const ControlsDisabled&) = delete;
    ControlsDisabled& operator=(const ControlsDisabled&) = delete;

private:
    DataSet& dataSet_;
};

}  // namespace

QString RegistrosAXML(DataSet& pCdsOrigen, int pInMinimo, int pInMaximo) {
    try {
        if (!pCdsOrigen.Active())
            return QString();
        const ControlsDisabled disabled(pCdsOrigen);
        pCdsOrigen.CheckBrowseMode();
        // The rows are read straight from the view, so the cursor never leaves its record.
        DataPacket packet;
        packet.fields = pCdsOrigen.FieldDefs().list();
        // One index serves both the packet's definitions and Fields(), so the smaller count bounds
        // the loop; columns past it stay null.
        const int columns = std::min(int(packet.fields.size()), pCdsOrigen.FieldCount());
        // Record numbers start at 1. With 10 records, 0 to 50 becomes 1 to 10, while 12 to 20
        // becomes 12 to 10 and the loop adds no rows.
        const int first = std::max(pInMinimo, 1);
        const int last = std::min(pInMaximo, pCdsOrigen.RecordCount());
        for (int recNo = first; recNo <= last; ++recNo) {
            PacketRow row(std::size_t(packet.fields.size()), Variant::null());
            for (int i = 0; i < columns; ++i) {
                if (packet.fields[i].readOnly)
                    continue;
                row[std::size_t(i)] =
                    toFieldValue(pCdsOrigen.valueAt(recNo - 1, *pCdsOrigen.Fields()[i]), packet.fields[i]);
            }
            packet.rows.push_back(std::move(row));
        }
        return encodeDataPacketText(packet);
    } catch (...) {
        return QString();
    }
}

DataSet& ValoresCampos(DataSet& pDataSet, const QString& pStCampos, Variant& pVrValores) {
    if (!pDataSet.Active() || pDataSet.IsEmpty()) {
        pVrValores = Variant::array(0);
        return pDataSet;
    }
    const QStringList names = fieldList(pDataSet, pStCampos);
    Variant values = Variant::array(int(names.size()));
    for (int i = 0; i < names.size(); ++i) {
        const Field* field = pDataSet.FindField(names[i]);
        // The null keeps the slot of an unknown name, so element i still belongs to name i.
        values.setAt(i, field ? field->Value() : Variant::null());
    }
    pVrValores = values;
    return pDataSet;
}

QString CamposInexistentes(DataSet& pDataSet, const QString& pStCampos) {
    if (!pDataSet.Active() || pDataSet.IsEmpty())
        return QString();
    QStringList missing;
    for (const QString& name : fieldList(pDataSet, pStCampos)) {
        if (!pDataSet.FindField(name))
            missing.append(name);
    }
    return missing.join(u';');
}

DataSet& IrARegistro(DataSet& pDataSet, int pInRegistro) {
    if (pInRegistro <= 0 || pInRegistro == pDataSet.RecNo())
        return pDataSet;
    const ControlsDisabled disabled(pDataSet);
    // The step is relative: from record 7 to record 3 it is -4.
    pDataSet.MoveBy(pInRegistro - pDataSet.RecNo());
    return pDataSet;
}

DataSet& IrAlPrimero(DataSet& pDataSet) {
    pDataSet.First();
    return pDataSet;
}

DataSet& IrAlSiguiente(DataSet& pDataSet) {
    pDataSet.Next();
    return pDataSet;
}

void CopiarRegistro(DataSet& pTabla, DataSet& pOrigen, const QStringList& pSlOmitir) {
    if (!pOrigen.Active() || pOrigen.IsEmpty())
        return;
    // A target already in Edit or Insert is filled as it stands. CopiarRegistros depends on this,
    // as its freshly appended row must not be replaced by another.
    if (!isEditing(pTabla)) {
        if (pTabla.IsEmpty())
            pTabla.Append();
        else
            pTabla.Edit();
    }
    for (Field* target : pTabla.Fields()) {
        if (TextoEnLista(target->FieldName(), pSlOmitir))
            continue;
        const Field* source = pOrigen.FindField(target->FieldName());
        if (!source)
            continue;
        if (target->IsBlob()) {
            try {
                if (source->IsNull())
                    target->Clear();
                else
                    target->SetAsBytes(source->AsBytes());
            } catch (const Exception&) {
                // A large object that cannot be copied is left as it was.
            }
            continue;
        }
        if (!(target->Value() == source->Value()))
            target->SetValue(source->Value());
    }
}

void CopiarRegistros(DataSet& pTabla, DataSet& pOrigen, const QStringList& pSlOmitir) {
    if (!pOrigen.Active() || pOrigen.IsEmpty())
        return;
    // Unposted changes in the target are dropped here, but only once the source is known to have
    // records.
    if (isEditing(pTabla))
        pTabla.Cancel();
    // Both guards live outside the try block, so the source's position is restored while its
    // controls are still suspended, after success and after an error alike.
    const ControlsDisabled targetDisabled(pTabla);
    const ControlsDisabled sourceDisabled(pOrigen);
    // Must be taken before First() moves the source's cursor.
    const Bookmark position = pOrigen.GetBookmark();
    auto restoreSource = [&] {
        if (pOrigen.BookmarkValid(position))
            pOrigen.GotoBookmark(position);
    };
    try {
        for (pOrigen.First(); !pOrigen.Eof(); pOrigen.Next()) {
            pTabla.Append();
            CopiarRegistro(pTabla, pOrigen, pSlOmitir);
            // Each row is posted by itself, and nothing here removes the rows already posted when
            // a later one fails.
            pTabla.Post();
        }
        pTabla.First();
    } catch (...) {
        try {
            restoreSource();
        } catch (const Exception&) {
            // The copy's own error is the one the caller must see.
        }
        throw;
    }
    restoreSource();
}

}  // namespace quenda
