#pragma once
// What a process function receives for one call of the generic remote function (or of the
// late-bound "Procesar"): the caller's session, the run it works for, the named parameters, the
// thread-control markers, the database, and the cancellation signal. A function reports through
// a ProcessResult. One context per call, used on the thread that serves the call.

#include <QElapsedTimer>
#include <QString>

#include <functional>
#include <optional>

#include "platform/variant/variant.h"
#include "server/common/namedvalues.h"
#include "server/security/session.h"

namespace quenda::server {

class Database;
struct CallContext;

// The thread-control markers of a worker thread's call, as the client appends them.
struct ThreadMarkers {
    bool present = false;  // "<%__THREADID%>" was there
    int threadId = 0;
    int sessionId = 0;  // the run number ("<%__SESSIONID%>")
    int idxMinimo = 0;
    int idxMaximo = 0;
    bool debugMode = false;
    QString sql;
    bool trx = false;
    int progressBuffer = 1;
    bool logCache = false;
    QString xmlData;  // the thread's records as a data packet, when sent
};

struct ProcessResult {
    int code = 0;                          // 0 success
    QString errorText;                     // the answer's element 0
    Variant dataOut = Variant::array(0);   // output elements (a parameter array, or plain data)
    QString textLog;                       // returned as "<%TEXTOLOG%>" when not empty
    QString xmlErrors;                     // returned as "<%XMLERRORS%>" when not empty
    std::optional<int> processedRecords;   // returned as "<%REGPROC%>"
    bool cancelled = false;                // returned as "<%CANCELADO%>"
};

class ProcessContext {
public:
    ProcessContext(CallContext& call, QString functionName, Variant dataIn);

    const QString& functionName() const { return functionName_; }
    const Session& session() const;
    // The run: the "<%__SESSIONID%>" marker when sent (checked to belong to the caller), else the
    // caller's own session.
    int runId() const { return runId_; }
    // The data as sent, with the thread-control markers taken out.
    const Variant& dataIn() const { return dataIn_; }
    const NamedValues& params() const { return params_; }
    const ThreadMarkers& markers() const { return markers_; }
    Database& database();
    CallContext& call() { return call_; }

    // True once the run's cancellation was requested ("&SolicitarCancelacion", on any server
    // instance) or the client abandoned the call. Reads the database at most every 250 ms.
    bool cancelRequested();

private:
    CallContext& call_;
    QString functionName_;
    Variant dataIn_;
    NamedValues params_;
    ThreadMarkers markers_;
    int runId_ = 0;
    QElapsedTimer lastCancelCheck_;
    bool cancelled_ = false;
};

using ProcessFunction = std::function<ProcessResult(ProcessContext&)>;

}  // namespace quenda::server
