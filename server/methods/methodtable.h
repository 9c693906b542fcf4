#pragma once
// The late-bound methods of the application server by name (matched without regard to letter
// case, as automation late binding does): each with its argument count and whether it needs a
// session. A handler reads its arguments and writes the by-reference ones in place; it returns
// the method's result. Filled at start-up, then read-only.

#include <QHash>
#include <QString>

#include <functional>
#include <vector>

#include "platform/variant/variant.h"

namespace quenda::server {

struct CallContext;

class MethodTable {
public:
    using Handler = std::function<Variant(CallContext&, std::vector<Variant>& args)>;
    struct Method {
        QString name;
        int argumentCount = 0;
        bool needsSession = true;
        Handler handler;
    };

    void add(Method method);
    // Throws ServerError: unimplemented for an unknown name, invalid argument for a wrong count,
    // unauthenticated when the method needs a session and the call has none.
    Variant invoke(CallContext& call, const QString& name, std::vector<Variant>& args) const;
    const Method* find(const QString& name) const;

    // ProgramLogin, Set_Appserver, Procesar, BuscarFechaServidor, EjecutarSQL, DiviPol,
    // BuscarPathProgramaArreglo and Generic.
    static MethodTable standard();

private:
    QHash<QString, Method> methods_;  // upper-case name → method
};

}  // namespace quenda::server
