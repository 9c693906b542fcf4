#pragma once
// SClientDataSet: a client data set whose rows come from a provider of the application server
// through its remote server connection (an SDCOMConnection), and whose changes go back to it.
// The connection is not owned; it must outlive its use. Threading: the connection's thread.

#include "platform/data/clientdataset.h"

namespace quenda {

class SDCOMConnection;

class SClientDataSet : public ClientDataSet {
    Q_OBJECT

public:
    explicit SClientDataSet(QObject* parent = nullptr) : ClientDataSet(parent) {}

    SDCOMConnection* RemoteConnection() const { return connection_; }
    void SetRemoteServer(SDCOMConnection* connection);

private:
    SDCOMConnection* connection_ = nullptr;
};

}  // namespace quenda
