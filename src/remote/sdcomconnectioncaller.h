#pragma once
// SDCOMConnectionCaller: the late-bound caller of a host server connection: each call goes to
// the connection's AppServer() with the by-reference arguments bound to the caller's variables.
// Does not own the connection, which must outlive it. Threading: the connection's thread.

#include "remote/lateboundcaller.h"

namespace quenda {

class SDCOMConnection;

class SDCOMConnectionCaller final : public LateBoundCaller {
public:
    explicit SDCOMConnectionCaller(SDCOMConnection& pConnection) : connection_(pConnection) {}

    // Throws ServidorNoDisponible when the connection is not open or the server does not
    // answer, and the connection's ConnectionError for a failure of the call itself.
    Variant Invoke(const QString& pMetodo, std::vector<CallArgument>& pArgumentos) override;

    SDCOMConnection& Connection() const { return connection_; }

private:
    SDCOMConnection& connection_;
};

}  // namespace quenda
