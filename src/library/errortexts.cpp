/*
 * Turns a driver's message and an error code into the text the log stores: markers are stripped
 * from the message, and the code is formatted and put in front of it in bold tags.
 */
#include "library/errortexts.h"

#include "library/numberutils.h"
#include "platform/format/textformat.h"

namespace quenda {

QString LimpiarMensajeDriver(const QString& pStMensaje) {
    static const char16_t* const kMarcadores[] = {
        u"[Phys]",
        u"[ODBC]",
        u"[Microsoft]",
        u"[SQL Server Native Client 10.0]",
        u"[SQL Server Native Client 11.0]",
        u"[SQL Server Native Client 12.0]",
        u"[SQL Server]",
        u"dbo.",
        u"[Firedac]",
    };
    QString mensaje = pStMensaje;
    // Each pass works on the result of the last: "[Microsoft][ODBC]Error in dbo.X" ends as "Error
    // in X".
    for (const char16_t* marcador : kMarcadores)
        mensaje.remove(QString::fromUtf16(marcador), Qt::CaseInsensitive);
    return mensaje;
}

QString TextoCodigoError(const Variant& pVaCodigo) {
    if (EsNumero(pVaCodigo))
        return formatFloat(QStringLiteral("0"), pVaCodigo.toDouble());
    return pVaCodigo.isNull() ? QString() : pVaCodigo.toString();
}

QString TextoErrorConCodigo(const Variant& pVaCodigo, const QString& pStMensaje) {
    return QStringLiteral("<b>") + TextoCodigoError(pVaCodigo) + QStringLiteral(":</b>  ") +
           pStMensaje;
}

}  // namespace quenda
