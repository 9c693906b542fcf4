/*
 * Turns a thread's settings into ten tagged values, all as text whatever their type in the struct,
 * and adds them one after the other to the data that the thread sends.
 */
#include "process/threadmarkers.h"

#include "remote/tsvparametros.h"

namespace quenda {
namespace {

QString bandera(bool valor) {
    return valor ? QStringLiteral("1") : QStringLiteral("0");
}

}  // namespace

void AgregarMarcadoresHilo(Variant& pDataIn, const MarcadoresHilo& m) {
    // The array is captured by reference, so each call extends what the previous one left.
    const auto agregar = [&pDataIn](const char* tag, const QString& valor) {
        TsvParametros::IncludeSpecialParam(QString::fromLatin1(tag), valor, pDataIn);
    };
    agregar("<%__THREADID%>", QString::number(m.ThreadId));
    agregar("<%__SESSIONID%>", QString::number(m.SessionId));
    agregar("<%__IDXMINIMO%>", QString::number(m.IdxMinimo));
    agregar("<%__IDXMAXIMO%>", QString::number(m.IdxMaximo));
    agregar("<%__DEBUGMODE%>", bandera(m.DebugMode));
    agregar("<%__SQL%>", m.Sql);
    agregar("<%__TRX%>", bandera(m.Trx));
    agregar("<%__PROGRESSBUFFER%>", QString::number(m.ProgressBuffer));
    agregar("<%__LOGCACHE%>", bandera(m.LogCache));
    agregar("<%__XMLDADA%>", m.XMLData);
}

}  // namespace quenda
