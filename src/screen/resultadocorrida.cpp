/*
 * Gathers the answers of a run's threads and of its close, and words the outcome. Each thread's
 * call adds to the counts and appends its errors to one list, so threads appear in the order of
 * the calls; the close then sets the lot's data. The error packet and the summary are built from
 * these fields on demand and change nothing. A new run has to start from a reset object, because
 * counts and errors accumulate.
 */
#include "screen/resultadocorrida.h"

#include <algorithm>
#include <cmath>

#include "platform/data/datapacket.h"
#include "platform/format/textformat.h"
#include "remote/tsvparametros.h"

namespace quenda {
namespace {

// The value of a named parameter without adding it to the list; unassigned when absent.
Variant valor(const TsvParametros& lista, const QString& nombre) {
    for (int i = 0; i < lista.Count(); ++i) {
        const TsvParametro* p = lista.ByIndex(i);
        // Only the stored name is trimmed, so nombre must come without surrounding blanks.
        if (p->Nombre().trimmed().compare(nombre, Qt::CaseInsensitive) == 0)
            return p->Valor();
    }
    return Variant();
}

int entero(const Variant& v) {
    return v.isUnset() ? 0 : v.toInt();
}

double numero(const Variant& v) {
    return v.isUnset() ? 0.0 : v.toDouble();
}

QString cantidad(int n) {
    return formatFloat(QStringLiteral("#,##0"), double(n));
}

QString importe(double v) {
    return formatFloat(QStringLiteral("#,##0.00"), v);
}

}  // namespace

void ResultadoCorrida::Reiniciar() {
    *this = ResultadoCorrida();
}

// The counts are added before the list is looked at, so a thread that reports no errors still
// counts as a thread and adds its rejected records.
void ResultadoCorrida::AgregarHilo(const TsvParametros& psvParams) {
    ++FHilos;
    FRechazados += entero(valor(psvParams, QStringLiteral("gInRegRech")));
    FYaContabilizados += entero(valor(psvParams, QStringLiteral("gInRegPrev")));
    const Variant lista = valor(psvParams, QStringLiteral("gSlErrores"));
    if (lista.isUnset() || lista.toString().trimmed().isEmpty())
        return;
    const DataPacket paquete = decodeDataPacket(QStringView(lista.toString()));
    const int columnaNumero = paquete.fieldIndex(u"REG_ERRO");
    const int columnaMensaje = paquete.fieldIndex(u"MSG_ERRO");
    if (columnaMensaje < 0)
        return;
    std::vector<std::pair<int, QString>> filas;
    for (std::size_t i = 0; i < paquete.rows.size(); ++i) {
        if (paquete.rowState(i) & RowState::Deleted)
            continue;
        const auto& fila = paquete.rows[i];
        const Variant& texto = fila[std::size_t(columnaMensaje)];
        // Without a number column the row's position serves as the key, which leaves the packet's
        // order as it is.
        filas.emplace_back(columnaNumero >= 0 ? entero(fila[std::size_t(columnaNumero)]) : int(i),
                           texto.isUnset() ? QString() : texto.toString());
    }
    // The stable sort keeps rows with equal numbers in packet order. It runs on this thread's rows
    // alone; sorting the merged list would mix the threads, since each numbers from 1.
    std::stable_sort(filas.begin(), filas.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& fila : filas) FErrores.push_back(std::move(fila.second));
}

// Replaces the lot's data rather than adding to it. Input that is no parameter array leaves the
// local list empty, so the lot becomes "" and the totals 0.
void ResultadoCorrida::AgregarCierre(const Variant& pDataCierre) {
    TsvParametros cierre;
    cierre.AssignFromVarArray(pDataCierre);
    const Variant lote = valor(cierre, QStringLiteral("gStNumLote"));
    FLote = lote.isUnset() ? QString() : lote.toString().trimmed();
    FDebitos = numero(valor(cierre, QStringLiteral("gDoTotDebi")));
    FCreditos = numero(valor(cierre, QStringLiteral("gDoTotCred")));
    FLineas = entero(valor(cierre, QStringLiteral("gInCanLine")));
    const Variant estado = valor(cierre, QStringLiteral("gStEstLote"));
    FEstado = estado.isUnset() ? QString() : estado.toString().trimmed();
}

QString ResultadoCorrida::ErroresXML() const {
    DataPacket paquete;
    paquete.fields = {FieldDef{QStringLiteral("REG_ERRO"), FieldType::Integer},
                      FieldDef{QStringLiteral("MSG_ERRO"), FieldType::String, 2048}};
    int n = 0;
    // Numbers are given afresh: threads with 2 and 3 errors yield 1 to 5. The text is cut to the
    // width declared for the field above.
    for (const QString& mensaje : FErrores)
        paquete.rows.push_back({Variant::fromInt32(++n), Variant(mensaje.left(2048))});
    return encodeDataPacketText(paquete);
}

bool ResultadoCorrida::LoteCuadra() const {
    // Totals are doubles, so they are compared within half a cent: a rounding trace passes, a
    // difference of 0.01 does not. State "D" fails even with equal totals. With no lot the result
    // is true, so ask TieneLote first.
    return std::abs(FDebitos - FCreditos) < 0.005 && FEstado != QLatin1String("D");
}

QString ResultadoCorrida::Resumen(int pInContabilizados, bool pBoValidacion) const {
    QString texto = (pBoValidacion ? QStringLiteral("\rRegistros a contabilizar: ")
                                   : QStringLiteral("\rRegistros contabilizados: ")) +
                    cantidad(pInContabilizados) +
                    QStringLiteral("\rRegistros rechazados: ") + cantidad(FRechazados) +
                    QStringLiteral("\rRegistros ya contabilizados antes: ") +
                    cantidad(FYaContabilizados);
    if (TieneLote()) {
        texto += QStringLiteral("\rLote ") + FLote + QStringLiteral(": ") + cantidad(FLineas) +
                 QStringLiteral(" líneas, débitos ") + importe(FDebitos) +
                 QStringLiteral(", créditos ") + importe(FCreditos);
        if (!LoteCuadra())
            texto += QStringLiteral("\rATENCIÓN: el lote ") + FLote +
                     QStringLiteral(" no cuadra. La diferencia entre débitos y créditos es ") +
                     importe(FDebitos - FCreditos) + QStringLiteral(".");
    }
    // A check posts nothing by design, so this statement is kept for real runs. A count of records
    // posted before adds the likely reason.
    if (pInContabilizados == 0 && !pBoValidacion) {
        texto += QStringLiteral("\rNo se contabilizó ningún registro en esta ejecución.");
        if (FYaContabilizados > 0)
            texto += QStringLiteral(" Los registros seleccionados ya estaban contabilizados.");
    }
    return texto;
}

}  // namespace quenda
