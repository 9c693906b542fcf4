#pragma once
// The suite's text settings file ("Textos.ini"): where it is, and reading one value of it the
// way the suite's INI reader does (section and key names without regard to case, the value
// trimmed, one pair of surrounding quotes removed). The path is the setting QUENDA_TEXTOS_INI,
// by default /etc/quenda/Version/Textos.ini. Reads the file at every call; any thread.

#include <QString>
#include <QtGlobal>

#include "platform/format/datetime.h"

namespace quenda {

QString RutaTextosIni();

// The value, or `pStDefecto` when the file, the section or the key is missing.
QString LeerTextosIni(const QString& pStSeccion, const QString& pStClave,
                      const QString& pStDefecto);

// "MSSQL" of section "VERSION" as a number: 65 when missing or not an integer.
qint16 VersionMSSQL();

// The date by the pattern "Formato" of section "FormatoFechaServidor". Throws Exception
// "No se ha configurado un formato para fecha de servidor" when there is none.
QString FechaServidor(TDateTime pDTFecha);

}  // namespace quenda
