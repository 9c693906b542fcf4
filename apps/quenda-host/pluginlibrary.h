#pragma once
// PluginLibrary: one process plug-in loaded with dlopen, and its exported functions. Loading finds
// the load, unload and resize exports by name; the library stays loaded until the object ends.
// Destroy it only after the application object has freed the plug-in's modules (their code lives
// in the library). Threading: user-interface thread only.

#include <QString>

#include "host/package/pluginexports.h"

namespace quenda {

struct LoadArguments {
    QString protocol;
    QString alias;
    QString server;  // address "host:port", empty for the embedded server
    QString user;
    QString password;  // handed to the plug-in as data, never logged
    QString company;
    QString hostParameters;
    QString versionAndDate;  // "version;date"
};

class PluginLibrary {
public:
    PluginLibrary() = default;
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    // Throws Exception when the file cannot be loaded or lacks QOpLoadDllW or QOpUnLoadDll, or
    // when another library is open; the same one again after its unload is kept as it is.
    void open(const QString& path);
    bool isOpen() const { return handle_ != nullptr; }
    const QString& path() const { return path_; }

    // QOpLoadDllW with the nine arguments; returns the form's window handle. The plug-in's errors
    // go on to the caller.
    quintptr load(const LoadArguments& arguments);
    // QOpUnLoadDll, when a load happened and no unload followed.
    void unload();
    bool loaded() const { return loaded_; }
    // CambiarTamanoW when exported (the texts in decimal), else CambiarTamano.
    void resize(int width, int height);
    // CambiarAltura, when exported.
    void changeHeight(int height);

private:
    void* symbol(const char* name) const;

    void* handle_ = nullptr;
    QString path_;
    QOpLoadDllWFunction load_ = nullptr;
    QOpUnLoadDllFunction unload_ = nullptr;
    CambiarTamanoFunction resize_ = nullptr;
    CambiarTamanoWFunction resizeW_ = nullptr;
    CambiarAlturaFunction changeHeight_ = nullptr;
    bool loaded_ = false;
};

}  // namespace quenda
