#pragma once
// MemTable: an in-memory table with the same store as ClientDataSet, kept as a data-packet XML
// text (XMLData, SaveToFile, LoadFromFile) and with cached updates: with CachedUpdates on, edits
// are kept as pending changes that ApplyUpdates hands to an update handler (a database writer)
// and CommitUpdates makes part of the table; the log stays pending until committed, so an apply
// that failed can be repeated. Threading: one thread at a time.

#include <functional>

#include "platform/data/dataprovider.h"
#include "platform/data/dataset.h"

namespace quenda {

class MemTable : public DataSet {
    Q_OBJECT

public:
    // Applies a delta; returns what took effect (see DataProvider::ApplyUpdates).
    using UpdateHandler = std::function<ApplyUpdatesResult(const DataPacket& delta, int maxErrors)>;

    explicit MemTable(QObject* parent = nullptr);

    QString XMLData() const { return xmlData(); }
    void SetXMLData(const QString& xml) { setXmlData(xml); }
    DataPacket Data() const { return dataPacket(); }
    void SetData(DataPacket packet) { openWithPacket(std::move(packet)); }
    void SaveToFile(const QString& path) const { saveXmlFile(path); }
    void LoadFromFile(const QString& path) { loadXmlFile(path); }

    void CreateDataSet() { createDataSet(); }
    void EmptyDataSet() { emptyDataSet(); }

    bool CachedUpdates() const { return logChanges(); }
    // Switching cached updates off commits what is pending.
    void SetCachedUpdates(bool cached);
    void SetUpdateHandler(UpdateHandler handler) { updateHandler_ = std::move(handler); }
    // Hands the pending changes to the update handler; returns the number of errors. Nothing
    // leaves the log here (CommitUpdates does that).
    int ApplyUpdates(int maxErrors = -1);
    const ApplyUpdatesResult& LastApplyResult() const { return lastApply_; }
    void CommitUpdates();
    void CancelUpdates();
    bool UpdatesPending() const { return store().changeCount() > 0; }
    int ChangeCount() const { return store().changeCount(); }
    DataPacket Delta() const { return deltaPacket(); }

protected:
    // Opening a table that is not loaded creates it empty from its field definitions.
    void doOpen() override { loadEmpty(); }

private:
    UpdateHandler updateHandler_;
    ApplyUpdatesResult lastApply_;
};

}  // namespace quenda
