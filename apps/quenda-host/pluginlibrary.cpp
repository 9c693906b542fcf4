/*
 * Wraps the plug-in's exports behind checks on the current state. open() finds the functions,
 * load() marks an unload as due through loaded_, and unload() clears the mark while leaving the
 * library open. Size changes reach the plug-in only while loaded_ is set.
 */
#include "pluginlibrary.h"

#include <dlfcn.h>

#include <QFile>

#include "platform/core/errors.h"

namespace quenda {

namespace {
const char16_t* text16(const QString& text) {
    // The pointer is valid only while the string lives unchanged.
    return reinterpret_cast<const char16_t*>(text.utf16());  // zero-terminated
}
}  // namespace

PluginLibrary::~PluginLibrary() {
    if (handle_)
        dlclose(handle_);
}

void* PluginLibrary::symbol(const char* name) const {
    return dlsym(handle_, name);
}

void PluginLibrary::open(const QString& path) {
    if (handle_ && path == path_ && !loaded_)
        return;  // a new login after a failed one loads the same library again
    if (handle_)
        throw Exception(QStringLiteral("Ya hay un proceso cargado: %1").arg(path_));
    // RTLD_NOW resolves the library's undefined functions at once, so a missing one fails here and
    // not in the middle of a later call; RTLD_LOCAL keeps its symbols from libraries loaded later.
    void* handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        throw Exception(QStringLiteral("No se pudo cargar el proceso %1: %2")
                            .arg(path, QString::fromLocal8Bit(dlerror())));
    handle_ = handle;
    path_ = path;
    load_ = reinterpret_cast<QOpLoadDllWFunction>(symbol(pluginexports::kLoadW));
    unload_ = reinterpret_cast<QOpUnLoadDllFunction>(symbol(pluginexports::kUnload));
    resize_ = reinterpret_cast<CambiarTamanoFunction>(symbol(pluginexports::kCambiarTamano));
    resizeW_ = reinterpret_cast<CambiarTamanoWFunction>(symbol(pluginexports::kCambiarTamanoW));
    changeHeight_ = reinterpret_cast<CambiarAlturaFunction>(symbol(pluginexports::kCambiarAltura));
    if (!load_ || !unload_) {
        dlclose(handle_);
        // Back to null so that the destructor does not close the library a second time and open()
        // can be tried again.
        handle_ = nullptr;
        throw Exception(QStringLiteral("%1 no es un proceso: le falta la función %2.")
                            .arg(path, QString::fromLatin1(!load_ ? pluginexports::kLoadW
                                                                  : pluginexports::kUnload)));
    }
}

quintptr PluginLibrary::load(const LoadArguments& a) {
    if (!load_)
        throw Exception(QStringLiteral("No hay un proceso abierto."));
    // A load that fails part-way leaves modules behind that only the unload frees, so the unload
    // is due from here on, whatever happens next.
    loaded_ = true;
    return load_(0, text16(a.protocol), text16(a.alias), text16(a.server), text16(a.user),
                 text16(a.password), text16(a.company), text16(a.hostParameters),
                 text16(a.versionAndDate));
}

void PluginLibrary::unload() {
    if (!loaded_ || !unload_)
        return;
    // Cleared before the call, so an exception or a nested unload() cannot make the export run
    // twice.
    loaded_ = false;
    unload_();
}

void PluginLibrary::resize(int width, int height) {
    if (!loaded_)
        return;
    if (resizeW_) {
        // Named variables keep the digits alive during the call: 1024 and 720 go out as "1024" and
        // "720".
        const QString w = QString::number(width), h = QString::number(height);
        resizeW_(text16(w), text16(h));
    } else if (resize_) {
        resize_(width, height);
    }
}

void PluginLibrary::changeHeight(int height) {
    if (loaded_ && changeHeight_)
        changeHeight_(height);
}

}  // namespace quenda
