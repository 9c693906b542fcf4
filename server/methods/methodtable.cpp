/*
 * Keeps methods under their upper-case names and checks session and argument count before handing
 * a call to its handler.
 */
#include "server/methods/methodtable.h"

#include "server/common/servererror.h"
#include "server/service/callcontext.h"

namespace quenda::server {

// Adding a name again, in whatever letter case, replaces the earlier method. Lookups trim the name
// but this does not, so register it without outer blanks.
void MethodTable::add(Method method) { methods_.insert(method.name.toUpper(), std::move(method)); }

const MethodTable::Method* MethodTable::find(const QString& name) const {
    const auto it = methods_.constFind(name.trimmed().toUpper());
    return it == methods_.cend() ? nullptr : &*it;
}

Variant MethodTable::invoke(CallContext& call, const QString& name, std::vector<Variant>& args) const {
    const Method* method = find(name);
    if (!method)
        throw ServerError::unimplemented(
            QStringLiteral("El servidor de aplicaciones no tiene el método '%1'").arg(name));
    if (method->needsSession) call.requireSession();
    // Handlers index args without checking its size and rely on this test.
    if (static_cast<int>(args.size()) != method->argumentCount)
        throw ServerError::invalid(QStringLiteral("El método %1 espera %2 argumentos y recibió %3")
                                       .arg(method->name)
                                       .arg(method->argumentCount)
                                       .arg(args.size()));
    return method->handler(call, args);
}

}  // namespace quenda::server
