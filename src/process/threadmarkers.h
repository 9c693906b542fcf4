#pragma once
// The thread-control markers that every worker thread appends to the data it sends: ten special
// elements "<%NAME%>" + value, in a fixed order that the server's process functions read back.
// Pure functions on values; any thread.

#include <QString>

#include "platform/variant/variant.h"

namespace quenda {

struct MarcadoresHilo {
    int ThreadId = 0;   // 1-based number of the thread within the run
    int SessionId = 0;  // the run (the client's session)
    int IdxMinimo = 0;  // first record number of the thread's range
    int IdxMaximo = 0;  // last record number of the thread's range
    bool DebugMode = false;
    QString Sql;  // text of the query that produced the records
    bool Trx = false;
    int ProgressBuffer = 1;
    bool LogCache = false;
    QString XMLData;  // the range's records as a data packet, or empty when not sent
};

// Appends the ten markers to pDataIn (an empty array becomes a one-element array first).
void AgregarMarcadoresHilo(Variant& pDataIn, const MarcadoresHilo& pMarcadores);

}  // namespace quenda
