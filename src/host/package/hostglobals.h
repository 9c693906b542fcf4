#pragma once
// The login globals of the host package. The load functions of a process plug-in write the first
// group before any of its modules exists; the base process form's creation fills the login group
// when it logs in. Plain variables of this shared library, so that the host program and every
// plug-in it loads see the same values.
//
// Threading: written on the user-interface thread only (loading, login, company change); worker
// threads may read them while a run is under way, when nothing writes them.

#include <QString>
#include <QStringList>

#include <memory>

namespace quenda {

// ---- Written by the load functions from their arguments
extern QString gStProtocolo;  // protocol of the server connection ("DCOM": straight to the server)
extern QString gStAliasCnx;   // connection alias
extern QString gStParSrv;     // server parameter: the server address "host:port", empty = embedded
extern QString gStParUsu;     // user as the host sent it
extern QString gStParPas;     // the user's password as the host sent it; never logged or shown
extern QString gStParEmp;     // company as the host sent it
extern QString gStParHpv;     // host parameter string; after the split its condition entry
// The entries of the host parameter string. A load that splits a new string replaces the list
// (the package owns it); a blank string leaves it as it was, and it is null before the first split.
extern std::unique_ptr<QStringList> gSlParams;
extern QString gStVersionCliente;  // client version
extern QString gStFechaCliente;    // client date
extern QString gStServerGUID;      // identity of the plug-in's remote module
extern QString gStServerName;
extern QString gStServerGUIDNet;
extern QString gStServerNameNet;
extern QString gStPublicKeyToken;

// ---- Set by the process form before the base form's creation
extern QString gStNombProg;  // program code

// ---- Filled by the base form's login
extern QString gStCodiUsua;     // user code
extern QString gStPassUsua;     // the user's password (sent to the server as data, never shown)
extern QString gStTipoUsuario;  // user type the server reported
extern QString gStCodiEmpr;     // current company code in decimal (also the application tag)
extern qint32 gInSessionID;     // server session number; 0 while not logged in
extern QString gStDirIP;        // workstation address

// Forgets the login group (user, password, user type, company, session, address), as after a
// failed login; the load group stays.
void clearLoginGlobals();
// Forgets everything (tests).
void clearHostGlobals();

}  // namespace quenda
