/*
 * Turns one call's raw data into the parts a process function works with. The constructor needs a
 * session, strips the thread markers, settles the run and checks that it belongs to the caller,
 * then reads the named parameters. Afterwards cancelRequested() polls for a cancellation of that
 * same run.
 */
#include "server/processes/processcontext.h"

#include "server/processes/variantarrays.h"
#include "server/security/sessionstore.h"
#include "server/service/appservercore.h"
#include "server/service/callcontext.h"

namespace quenda::server {
namespace {

bool flag(const QString& text) { return text.trimmed() == u"1"; }

// Text that is not a whole number, including the "NULL" of an empty marker, gives the fallback.
int number(const QString& text, int fallback = 0) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : fallback;
}

}  // namespace

ProcessContext::ProcessContext(CallContext& call, QString functionName, Variant dataIn)
    : call_(call), functionName_(std::move(functionName)), dataIn_(std::move(dataIn)) {
    const Session& s = call_.requireSession();
    // This one marker decides for all: without it the others stay in the data and markers_ keeps
    // its defaults.
    if (findSpecialElement(dataIn_, QStringLiteral("<%__THREADID%>")) >= 0) {
        markers_.present = true;
        // Taken out in reverse order of appending, so that each is found at the end.
        markers_.xmlData = extractSpecialElement(dataIn_, QStringLiteral("<%__XMLDADA%>"));
        if (markers_.xmlData == u"NULL") markers_.xmlData.clear();
        markers_.logCache = flag(extractSpecialElement(dataIn_, QStringLiteral("<%__LOGCACHE%>")));
        markers_.progressBuffer = number(extractSpecialElement(dataIn_, QStringLiteral("<%__PROGRESSBUFFER%>")), 1);
        markers_.trx = flag(extractSpecialElement(dataIn_, QStringLiteral("<%__TRX%>")));
        markers_.sql = extractSpecialElement(dataIn_, QStringLiteral("<%__SQL%>"));
        if (markers_.sql == u"NULL") markers_.sql.clear();
        markers_.debugMode = flag(extractSpecialElement(dataIn_, QStringLiteral("<%__DEBUGMODE%>")));
        markers_.idxMaximo = number(extractSpecialElement(dataIn_, QStringLiteral("<%__IDXMAXIMO%>")));
        markers_.idxMinimo = number(extractSpecialElement(dataIn_, QStringLiteral("<%__IDXMINIMO%>")));
        markers_.sessionId = number(extractSpecialElement(dataIn_, QStringLiteral("<%__SESSIONID%>")));
        markers_.threadId = number(extractSpecialElement(dataIn_, QStringLiteral("<%__THREADID%>")));
    }
    // A marker of 57 selects run 57; a missing, zero or unreadable one selects the session's own
    // id.
    runId_ = markers_.present && markers_.sessionId != 0 ? markers_.sessionId : s.id;
    call_.requireOwnRun(runId_);
    // Read after the markers are gone: with names "A;B" and a single value, a marker left behind
    // would be taken as the value of B.
    params_ = readParameterArray(dataIn_);
}

const Session& ProcessContext::session() const { return call_.requireSession(); }

Database& ProcessContext::database() { return call_.core.database(); }

// Once true, the answer stays true. The first call reads the database because the timer is not yet
// valid; with calls at 0, 100 and 260 ms, the one at 100 skips the database.
bool ProcessContext::cancelRequested() {
    if (cancelled_) return true;
    if (call_.callCancelled()) return cancelled_ = true;
    if (lastCancelCheck_.isValid() && lastCancelCheck_.elapsed() < 250) return false;
    lastCancelCheck_.start();
    cancelled_ = call_.core.sessions().cancelRequested(runId_);
    return cancelled_;
}

}  // namespace quenda::server
