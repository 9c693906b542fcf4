/*
 * Fills a data set from a provider and settles its change log by sending, merging or cancelling
 * it. ApplyUpdates needs the provider when there are changes; the other two work on the local
 * store. Each calls storeChanged() after altering the store.
 */
#include "platform/data/clientdataset.h"

#include <set>

namespace quenda {

ClientDataSet::ClientDataSet(QObject* parent) : DataSet(parent) {}

void ClientDataSet::doOpen() {
    if (!remoteServer_ || providerName_.isEmpty()) {
        DataSet::doOpen();
        return;
    }
    loadPacket(remoteServer_->GetRecords(providerName_, params_, commandText_));
}

int ClientDataSet::ApplyUpdates(int maxErrors) {
    checkActive();
    CheckBrowseMode();
    // Cleared first, so an early return or a throw leaves no errors from the call before.
    lastApply_ = ApplyUpdatesResult();
    if (ChangeCount() == 0)
        return 0;
    if (!remoteServer_ || providerName_.isEmpty())
        throw Exception(QStringLiteral("%1 no tiene proveedor al que enviar los cambios.")
                            .arg(objectName().isEmpty() ? QStringLiteral("El conjunto de datos")
                                                        : objectName()));
    std::vector<std::pair<int, int>> changes;  // (record, first delta row)
    DataPacket delta = store().packet(dataDefinitions(), RecordStore::Content::Delta, &changes);
    lastApply_ = remoteServer_->ApplyUpdates(providerName_, delta, maxErrors);
    // Without a commit the whole log stays.
    if (lastApply_.committed) {
        std::set<int> failedRows;
        for (const UpdateError& error : lastApply_.errors)
            failedRows.insert(error.row);
        // Errors are matched by a record's first delta row: with pairs (4, 0) and (7, 2) and an
        // error on row 2, record 4 is accepted and 7 stays.
        for (const auto& [record, row] : changes) {
            if (!failedRows.count(row))
                store().acceptChange(record);
        }
        storeChanged();
    }
    return lastApply_.ErrorCount();
}

void ClientDataSet::MergeChangeLog() {
    checkActive();
    CheckBrowseMode();
    store().mergeChangeLog();
    storeChanged();
}

void ClientDataSet::CancelUpdates() {
    checkActive();
    Cancel();
    store().cancelUpdates();
    storeChanged();
}

}  // namespace quenda
