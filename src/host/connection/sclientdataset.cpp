/*
 * Keeps the connection under its own type besides handing it to the base class.
 */
#include "host/connection/sclientdataset.h"

#include "host/connection/sdcomconnection.h"

namespace quenda {

void SClientDataSet::SetRemoteServer(SDCOMConnection* connection) {
    connection_ = connection;
    ClientDataSet::SetRemoteServer(connection);
}

}  // namespace quenda
