/*
 * Defines the shared variables and clears them in two groups: clearHostGlobals() empties the load
 * values and the program code, then calls clearLoginGlobals() for the rest.
 */
#include "host/package/hostglobals.h"

namespace quenda {

QString gStProtocolo;
QString gStAliasCnx;
QString gStParSrv;
QString gStParUsu;
QString gStParPas;
QString gStParEmp;
QString gStParHpv;
// Null again after clearHostGlobals(), so readers must check it before use.
std::unique_ptr<QStringList> gSlParams;
QString gStVersionCliente;
QString gStFechaCliente;
QString gStServerGUID;
QString gStServerName;
QString gStServerGUIDNet;
QString gStServerNameNet;
QString gStPublicKeyToken;

QString gStNombProg;

QString gStCodiUsua;
QString gStPassUsua;
QString gStTipoUsuario;
QString gStCodiEmpr;
qint32 gInSessionID = 0;
QString gStDirIP;

void clearLoginGlobals() {
    gStCodiUsua.clear();
    gStPassUsua.clear();
    gStTipoUsuario.clear();
    gStCodiEmpr.clear();
    gInSessionID = 0;
    gStDirIP.clear();
}

void clearHostGlobals() {
    // The loop goes over pointers so that the variables themselves are cleared, not copies; a new
    // load variable has to be added here.
    for (QString* text :
         {&gStProtocolo, &gStAliasCnx, &gStParSrv, &gStParUsu, &gStParPas, &gStParEmp, &gStParHpv,
          &gStVersionCliente, &gStFechaCliente, &gStServerGUID, &gStServerName, &gStServerGUIDNet,
          &gStServerNameNet, &gStPublicKeyToken, &gStNombProg})
        text->clear();
    gSlParams.reset();
    clearLoginGlobals();
}

}  // namespace quenda
