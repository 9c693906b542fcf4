/*
 * Supplies the refusal that read-only providers inherit; it names the provider and never looks at
 * the delta.
 */
#include "server/providers/provider.h"

#include "server/common/servererror.h"

namespace quenda::server {

ApplyOutcome Provider::applyUpdates(CallContext&, const DataPacket&, int, const NamedValues&) {
    throw ServerError::unimplemented(QStringLiteral("El proveedor %1 no admite actualizaciones").arg(name()));
}

}  // namespace quenda::server
