/*
 * Keeps process functions in a list and finds them by scanning it, with a program's own function
 * going before one registered for every program.
 */
#include "server/processes/processregistry.h"

namespace quenda::server {

void ProcessRegistry::add(const QString& program, const QString& name, ProcessFunction function) {
    for (Entry& e : entries_)
        if (e.program.compare(program, Qt::CaseInsensitive) == 0 && e.name.compare(name, Qt::CaseInsensitive) == 0) {
            e.function = std::move(function);
            return;
        }
    entries_.push_back({program.trimmed(), name.trimmed(), std::move(function)});
}

// Two passes give the program's own entry priority whatever the order of registration. The pointer
// leads into entries_, so a later add() may invalidate it.
const ProcessFunction* ProcessRegistry::find(const QString& program, const QString& name) const {
    const QString n = name.trimmed();
    for (const Entry& e : entries_)
        if (e.program.compare(program.trimmed(), Qt::CaseInsensitive) == 0 && e.name.compare(n, Qt::CaseInsensitive) == 0)
            return &e.function;
    for (const Entry& e : entries_)
        if (e.program.isEmpty() && e.name.compare(n, Qt::CaseInsensitive) == 0) return &e.function;
    return nullptr;
}

void ProcessRegistry::addModule(ServedModule module) { modules_.push_back(std::move(module)); }

}  // namespace quenda::server
