#pragma once
// GnLibreState: the state fields of the general library data module that its error log and run
// flags read and write (company, user, program, process date, log session, thread, error flag).
// The data module carries them as its own public fields; a server process that writes the log
// on its own connection keeps one of these of its own. Plain values; one thread at a time.

#include <QString>
#include <QtGlobal>

#include "platform/format/datetime.h"

namespace quenda {

struct GnLibreState {
    qint16 gSmCodigoEmpresa = 0;  // COD_EMPR
    bool gBoIndErro = false;      // an error was recorded since the last reset
    QString gStCodUsua;           // COD_USUA, ACT_USUA
    QString gStCodProg;           // COD_PROG
    TDateTime gDtFecProc = 0;     // FEC_PROC
    qint32 gInRmtLogP = 0;        // RMT_LOGP: the process session
    qint32 gInRmtThrd = 0;        // RMT_THRD
};

}  // namespace quenda
