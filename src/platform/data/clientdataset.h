#pragma once
// ClientDataSet: a data set whose rows come from a provider (DataProvider: the remote server,
// a provider name, a command text and its parameters) or from a data packet, and whose edits go
// into a change log. The log travels to the provider as a delta (ApplyUpdates), or is merged
// locally (MergeChangeLog). XMLData is the whole content with its change log as packet text.
// The provider is not owned and must outlive its use. Threading: one thread at a time.

#include "platform/data/dataprovider.h"
#include "platform/data/dataset.h"
#include "platform/data/params.h"

namespace quenda {

class ClientDataSet : public DataSet {
    Q_OBJECT

public:
    explicit ClientDataSet(QObject* parent = nullptr);

    DataProvider* RemoteServer() const { return remoteServer_; }
    void SetRemoteServer(DataProvider* provider) { remoteServer_ = provider; }
    const QString& ProviderName() const { return providerName_; }
    void SetProviderName(const QString& name) { providerName_ = name; }
    const QString& CommandText() const { return commandText_; }
    void SetCommandText(const QString& text) { commandText_ = text; }
    quenda::Params& Params() { return params_; }
    const quenda::Params& Params() const { return params_; }
    Param& ParamByName(QStringView name) { return params_.ParamByName(name); }

    // The content with its change log as data-packet text ("" when closed). Writing replaces
    // the content and opens; a malformed packet leaves the data set closed (DataPacketError).
    QString XMLData() const { return xmlData(); }
    void SetXMLData(const QString& xml) { setXmlData(xml); }
    // The same as a packet, without the text step (copies between data sets).
    DataPacket Data() const { return dataPacket(); }
    void SetData(DataPacket packet) { openWithPacket(std::move(packet)); }
    DataPacket Delta() const { return deltaPacket(); }
    int ChangeCount() const { return store().changeCount(); }
    bool LogChanges() const { return logChanges(); }
    void SetLogChanges(bool log) { setLogChanges(log); }

    // Empty storage from the field definitions (or the persistent fields), opened.
    void CreateDataSet() { createDataSet(); }
    void EmptyDataSet() { emptyDataSet(); }

    // Sends the delta to the provider; the changes that took effect leave the log, the failed
    // ones stay (LastApplyResult tells which and why). Returns the number of errors.
    int ApplyUpdates(int maxErrors);
    const ApplyUpdatesResult& LastApplyResult() const { return lastApply_; }
    void MergeChangeLog();
    void CancelUpdates();

    void SaveToFile(const QString& path) const { saveXmlFile(path); }
    void LoadFromFile(const QString& path) { loadXmlFile(path); }

protected:
    // From the provider when one is named; otherwise there is nothing to open.
    void doOpen() override;

private:
    DataProvider* remoteServer_ = nullptr;
    QString providerName_;
    QString commandText_;
    quenda::Params params_;
    ApplyUpdatesResult lastApply_;
};

}  // namespace quenda
