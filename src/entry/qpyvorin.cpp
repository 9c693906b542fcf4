// The exported entry points of libQPyvorin.so: load (BSTR and UTF-16 forms), unload, the .NET
// server identity in both forms, and the resize calls the host forwards to the process form.
// The host calls them on its user-interface thread; none catches an error.
#include <QString>
#include <QStringList>

#include <memory>
#include <type_traits>

#include "entry/crearmodulos.h"
#include "entry/separarparametros.h"
#include "host/package/hostglobals.h"
#include "host/package/pluginexports.h"
#include "host/package/traduccionesqt.h"
#include "host/package/workerthreads.h"
#include "platform/core/errors.h"
#include "platform/format/textformat.h"
#include "screen/pyvorinmodulos.h"
#include "screen/tfrmpyvorin.h"

namespace {

// These arrays have static storage, which lets the UTF-16 getters below hand out plain pointers to
// them.
constexpr char16_t kServerGuid[] = u"{6B1D2C4E-0F3A-4B5C-9D7E-1A2B3C4D5E6F}";
constexpr char16_t kServerName[] = u"QPyvorin.QPyvorinDmr";
constexpr char16_t kServerGuidNet[] = u"{3F8A6C21-94B7-4E0D-A5C3-7B2E19D04F68}";
constexpr char16_t kServerNameNet[] = u"QPyvorinBD.QPyvorin";
constexpr char16_t kPublicKeyToken[] = u"7c3e90a1d4f25b68";

using quenda::fromBstr;

// Reads up to the terminating zero; a null pointer gives a null string instead of being
// dereferenced.
QString fromW(const char16_t* text) {
    return text ? QString::fromUtf16(text) : QString();
}

// Common body of both load forms. The globals are filled before CrearModulos runs, so the modules
// can read them while they are being created. The result is the native window handle of the
// process form, through which the host can reach it.
quintptr cargar(const QString& protocolo, const QString& alias, const QString& servidor,
                const QString& usuario, const QString& clave, const QString& empresa,
                const QString& parametros, const QString& versionFecha) {
    using namespace quenda;
    gStParSrv = servidor;
    gStParUsu = usuario;
    gStParPas = clave;
    gStParEmp = empresa;
    gStParHpv = parametros;
    gStAliasCnx = alias;
    // SepararParametros rewrites its argument as well as returning the entries. With 10 "A B"
    // ANDX=1 the list becomes 10 and A B, and gStParHpv is left holding ANDX=1; without an AND
    // entry it ends empty.
    if (!gStParHpv.trimmed().isEmpty())
        gSlParams = std::make_unique<QStringList>(SepararParametros(gStParHpv));
    gStProtocolo = protocolo;
    gStServerGUID = QString::fromUtf16(kServerGuid);
    gStServerName = QString::fromUtf16(kServerName);
    gStServerGUIDNet = QString::fromUtf16(kServerGuidNet);
    gStServerNameNet = QString::fromUtf16(kServerNameNet);
    gStPublicKeyToken = QString::fromUtf16(kPublicKeyToken);
    // Version and date arrive as one text: "2.1;20240105" gives 2.1 and 20240105. Without a
    // semicolon the whole text is the version and the date stays empty, because value() returns an
    // empty string past the end.
    const QStringList campos = versionFecha.split(u';');
    gStVersionCliente = campos.value(0);
    gStFechaCliente = campos.value(1);
    InstalarTraduccionesQt();  // the host may not have done it; Qt's own texts in Spanish
    CrearModulos();
    return quintptr(FormaProceso->winId());
}

// Frees the string the variable held and stores a newly allocated copy, which then belongs to the
// caller. The variable must therefore hold null or a valid BSTR on entry; an uninitialised pointer
// would be freed.
void entregarBstr(BSTR* variable, const char16_t* texto) {
    if (!variable)
        return;
    SysFreeString(*variable);
    *variable = SysAllocString(texto);
}

// Parses in 64 bits first and checks the range afterwards, so 2147483648 is refused with an error
// instead of wrapping to a negative size.
int aEntero(const char16_t* texto) {
    const QString valor = fromW(texto);
    qint64 numero = 0;
    if (!quenda::tryStrToInt64(valor, numero) || numero < INT32_MIN || numero > INT32_MAX)
        throw quenda::ConvertError(QStringLiteral("'%1' no es un valor entero válido").arg(valor));
    return int(numero);
}

}  // namespace

extern "C" {

// The first argument is ignored. The strings are converted to QString here, so nothing keeps a
// pointer to the caller's BSTRs after the call.
__attribute__((visibility("default"))) quintptr QOpLoadDll(qint32, BSTR protocolo, BSTR alias,
                                                           BSTR servidor, BSTR usuario, BSTR clave,
                                                           BSTR empresa, BSTR parametros,
                                                           BSTR versionFecha) {
    return cargar(fromBstr(protocolo), fromBstr(alias), fromBstr(servidor), fromBstr(usuario),
                  fromBstr(clave), fromBstr(empresa), fromBstr(parametros),
                  fromBstr(versionFecha));
}

__attribute__((visibility("default"))) quintptr QOpLoadDllW(
    qint32, const char16_t* protocolo, const char16_t* alias, const char16_t* servidor,
    const char16_t* usuario, const char16_t* clave, const char16_t* empresa,
    const char16_t* parametros, const char16_t* versionFecha) {
    return cargar(fromW(protocolo), fromW(alias), fromW(servidor), fromW(usuario), fromW(clave),
                  fromW(empresa), fromW(parametros), fromW(versionFecha));
}

// The modules are released first and the wait for worker threads comes last, just before control
// goes back to the host.
__attribute__((visibility("default"))) void QOpUnLoadDll() {
    quenda::LiberarModulos();
    // Worker threads that a forced end let go run this library's code: a host may free it once
    // the unload returns.
    quenda::WorkerThreads::waitForAll(quenda::WorkerThreads::kExitLimitMs);
}

__attribute__((visibility("default"))) void getServerGuidNet(BSTR* variable) {
    entregarBstr(variable, kServerGuidNet);
}
__attribute__((visibility("default"))) void getServerNameNet(BSTR* variable) {
    entregarBstr(variable, kServerNameNet);
}
__attribute__((visibility("default"))) void getServerPublicT(BSTR* variable) {
    entregarBstr(variable, kPublicKeyToken);
}

// The caller gets a pointer into this library's constant data: it must not free it, nor use it
// after the library is unloaded. The other two UTF-16 getters follow the same rule.
__attribute__((visibility("default"))) void getServerGuidNetW(const char16_t** variable) {
    if (variable)
        *variable = kServerGuidNet;
}
__attribute__((visibility("default"))) void getServerNameNetW(const char16_t** variable) {
    if (variable)
        *variable = kServerNameNet;
}
__attribute__((visibility("default"))) void getServerPublicTW(const char16_t** variable) {
    if (variable)
        *variable = kPublicKeyToken;
}

// Does nothing while no form exists, that is before a load and after an unload.
__attribute__((visibility("default"))) void CambiarTamano(qint32 ancho, qint32 alto) {
    if (quenda::FormaProceso)
        quenda::FormaProceso->CambiarTamano(ancho, alto);
}

// Both texts are converted before the form is touched, so an invalid height does not leave a width
// already applied.
__attribute__((visibility("default"))) void CambiarTamanoW(const char16_t* ancho,
                                                           const char16_t* alto) {
    const int valorAncho = aEntero(ancho);
    const int valorAlto = aEntero(alto);
    CambiarTamano(valorAncho, valorAlto);
}

__attribute__((visibility("default"))) void CambiarAltura(qint32 alto) {
    if (quenda::FormaProceso)
        quenda::FormaProceso->CambiarAltura(alto);
}

}  // extern "C"

// Exported C names carry no type information, so a changed signature would still be found by name
// and then be called wrongly. These checks turn such a mismatch with the host's function types
// into a compile error.
static_assert(std::is_same_v<decltype(&QOpLoadDll), QOpLoadDllFunction>);
static_assert(std::is_same_v<decltype(&QOpLoadDllW), QOpLoadDllWFunction>);
static_assert(std::is_same_v<decltype(&QOpUnLoadDll), QOpUnLoadDllFunction>);
static_assert(std::is_same_v<decltype(&getServerGuidNet), ServerIdentityFunction>);
static_assert(std::is_same_v<decltype(&getServerGuidNetW), ServerIdentityWFunction>);
static_assert(std::is_same_v<decltype(&CambiarTamano), CambiarTamanoFunction>);
static_assert(std::is_same_v<decltype(&CambiarTamanoW), CambiarTamanoWFunction>);
static_assert(std::is_same_v<decltype(&CambiarAltura), CambiarAlturaFunction>);
