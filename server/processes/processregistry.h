#pragma once
// The process functions that the generic remote function dispatches to, by program and name,
// and the remote modules the server serves (the identities connections ask for). A function
// registered for the program "" serves every program. Filled before the server starts, then
// read-only: any thread may look up.

#include <QList>
#include <QString>

#include "server/processes/processcontext.h"

namespace quenda::server {

struct ServedModule {
    QString name;  // programmatic identifier, e.g. "QPyvorin.QPyvorinDmr"
    QString guid;  // class identifier; empty when the module accepts any
};

class ProcessRegistry {
public:
    // Names are matched without regard to letter case. A later registration of the same program
    // and name replaces the earlier one. The name "&CerrarProceso" adds the program's own
    // closing step to the built-in one.
    void add(const QString& program, const QString& name, ProcessFunction function);
    const ProcessFunction* find(const QString& program, const QString& name) const;

    void addModule(ServedModule module);
    const QList<ServedModule>& modules() const { return modules_; }

private:
    struct Entry {
        QString program;
        QString name;
        ProcessFunction function;
    };
    QList<Entry> entries_;
    QList<ServedModule> modules_;
};

// Registers the process functions and modules that ship with the server. Every process issue
// adds its own registration here.
void registerBuiltinProcesses(ProcessRegistry& registry);

}  // namespace quenda::server
