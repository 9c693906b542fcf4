#pragma once
// TregParamCNX: what a worker thread needs of the host's login to open its own session. The
// process client copies it from the host globals once, when it is created. The password is sent
// to the server as login data only; it is never traced (the logs register it as a secret).
// A plain value: copied into each worker thread before it starts.

#include <QString>

namespace quenda {

struct TregParamCNX {
    QString FStAliasCnx;     // connection alias
    QString FStPassUsua;     // user password
    QString FStTipoUsuario;  // user type
    QString FStDirIP;        // workstation address
    QString FStParSrv;       // server parameter: the server address, empty = embedded server
    QString FStProtocolo;    // protocol name; "DCOM" goes straight to the base connection's server
};

}  // namespace quenda
