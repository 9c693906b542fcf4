#pragma once
// "DtsPCdsParametros": the per-user parameter record of the caller's program (table GN_PARPR).
// It gives only the caller's own record of the session's company, and applies only changes to
// records of the caller's user in a company the user is granted; any other row of a delta is
// refused as a row error.

#include "server/providers/provider.h"

namespace quenda::server {

class ParametrosProvider final : public Provider {
public:
    QString name() const override { return QStringLiteral("DtsPCdsParametros"); }
    DataPacket getRecords(CallContext& call, const QString& commandText, const NamedValues& params) override;
    ApplyOutcome applyUpdates(CallContext& call, const DataPacket& delta, int maxErrors,
                                    const NamedValues& params) override;
};

}  // namespace quenda::server
