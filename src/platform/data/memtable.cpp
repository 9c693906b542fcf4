/*
 * Switches change logging on for cached updates, hands the pending changes to a handler, and
 * merges or drops the log on request.
 */
#include "platform/data/memtable.h"

namespace quenda {

MemTable::MemTable(QObject* parent) : DataSet(parent) {
    setLogChanges(false);
}

void MemTable::SetCachedUpdates(bool cached) {
    // Pending changes of an open table are merged before logging stops.
    if (!cached && Active())
        CommitUpdates();
    setLogChanges(cached);
}

int MemTable::ApplyUpdates(int maxErrors) {
    checkActive();
    CheckBrowseMode();
    // Cleared first, so an early return or a throw does not leave the previous result behind.
    lastApply_ = ApplyUpdatesResult();
    if (!UpdatesPending())
        return 0;
    if (!updateHandler_)
        throw Exception(QStringLiteral("%1 no tiene a dónde aplicar los cambios pendientes.")
                            .arg(objectName().isEmpty() ? QStringLiteral("La tabla") : objectName()));
    lastApply_ = updateHandler_(deltaPacket(), maxErrors);
    return lastApply_.ErrorCount();
}

void MemTable::CommitUpdates() {
    checkActive();
    CheckBrowseMode();
    store().mergeChangeLog();
    storeChanged();
}

void MemTable::CancelUpdates() {
    checkActive();
    Cancel();
    store().cancelUpdates();
    storeChanged();
}

}  // namespace quenda
