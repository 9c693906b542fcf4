#pragma once
// The exported functions of a process plug-in, as the host program finds them by name in the
// shared library (C linkage, undecorated names). A plug-in defines them with exactly these
// signatures; the host resolves them with dlsym and calls them on its user-interface thread.
//
// Texts: the BSTR forms take length-prefixed strings from SysAllocString; the W forms take
// zero-terminated UTF-16. The window handle is the form's WId; the host finds the widget with
// QWidget::find. An error raised while loading leaves the load function as a C++ exception
// (the host catches it and shows it).

#include <QtGlobal>

#include "platform/bstr/bstr.h"

extern "C" {

// 1 is ignored; then protocol, alias, server, user, password, company, host parameter string, and
// "version;date".
using QOpLoadDllFunction = quintptr (*)(qint32, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR);
using QOpLoadDllWFunction = quintptr (*)(qint32, const char16_t*, const char16_t*, const char16_t*,
                                         const char16_t*, const char16_t*, const char16_t*,
                                         const char16_t*, const char16_t*);
using QOpUnLoadDllFunction = void (*)();
// getServerGuidNet, getServerNameNet, getServerPublicT: the variable receives a new BSTR (the
// caller frees it); whatever it held is freed first.
using ServerIdentityFunction = void (*)(BSTR*);
// getServerGuidNetW, getServerNameNetW, getServerPublicTW: the variable receives a pointer to the
// plug-in's constant text, valid while the plug-in is loaded.
using ServerIdentityWFunction = void (*)(const char16_t**);
using CambiarTamanoFunction = void (*)(qint32, qint32);
using CambiarTamanoWFunction = void (*)(const char16_t*, const char16_t*);  // decimal texts
using CambiarAlturaFunction = void (*)(qint32);
}

namespace quenda::pluginexports {

inline constexpr const char* kLoad = "QOpLoadDll";
inline constexpr const char* kLoadW = "QOpLoadDllW";
inline constexpr const char* kUnload = "QOpUnLoadDll";
inline constexpr const char* kServerGuidNet = "getServerGuidNet";
inline constexpr const char* kServerNameNet = "getServerNameNet";
inline constexpr const char* kServerPublicT = "getServerPublicT";
inline constexpr const char* kServerGuidNetW = "getServerGuidNetW";
inline constexpr const char* kServerNameNetW = "getServerNameNetW";
inline constexpr const char* kServerPublicTW = "getServerPublicTW";
inline constexpr const char* kCambiarTamano = "CambiarTamano";
inline constexpr const char* kCambiarTamanoW = "CambiarTamanoW";
inline constexpr const char* kCambiarAltura = "CambiarAltura";

}  // namespace quenda::pluginexports
